#pragma once
// The wall clock, as whole seconds since the Unix epoch (UTC): the one clock of the access checks,
// the tools' stored and reported times and the generated tokens. Code that reads the time takes
// a UnixClock, so that a test can hand it a fixed one.

#include <cstdint>
#include <functional>

namespace platform {

using UnixClock = std::function<std::int64_t()>;

// Now, rounded down to the whole second.
std::int64_t unix_now();

}  // namespace platform
