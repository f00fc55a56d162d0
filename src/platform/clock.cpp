/*
 * Reads the system wall clock as whole seconds since the Unix epoch.
 */
#include "platform/clock.hpp"

#include <chrono>

namespace platform {

std::int64_t unix_now() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

}  // namespace platform
