#include "platform/memory.hpp"

#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void map_large_blocks_apart(std::size_t threshold) {
#if defined(__GLIBC__)
  // Setting the threshold also fixes it: the allocator no longer raises it as blocks are freed.
  (void)mallopt(M_MMAP_THRESHOLD, threshold > INT_MAX ? INT_MAX : static_cast<int>(threshold));
#else
  (void)threshold;
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace platform
