#pragma once
// How the process's allocator gives memory back to the system. A long-running server that now and
// then holds a very large message should shrink back once the message is gone; the allocator's
// defaults keep freed memory for reuse instead.

#include <cstddef>

namespace platform {

// Blocks of `threshold` bytes or more get mappings of their own, returned to the system the moment
// they are freed, whatever sizes were freed before (the allocator's own threshold would grow to the
// largest block freed, keeping later blocks of that size in its pools). Call before other threads
// start.
void map_large_blocks_apart(std::size_t threshold);

// Returns the free memory of the allocator's pools to the system.
void release_free_memory();

}  // namespace platform
