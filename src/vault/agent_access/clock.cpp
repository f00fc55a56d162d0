/*
 * Gives the current wall-clock time as whole seconds since the Unix epoch.
 */
#include <chrono>

#include "vault/agent_access/access_error.hpp"

namespace vault::agent_access {

std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vault::agent_access
