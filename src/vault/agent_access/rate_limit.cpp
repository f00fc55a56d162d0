#include "vault/agent_access/rate_limit.hpp"

#include <algorithm>

namespace vault::agent_access {

std::expected<void, AccessError> RateLimiter::check(std::string_view key) {
  // Before 1970 the clock is of no use for a window; such a time counts as the epoch.
  const std::int64_t clock_now = clock_();
  const std::uint64_t now = clock_now < 0 ? 0 : static_cast<std::uint64_t>(clock_now);
  const std::lock_guard lock(mutex_);
  // An entry stamped later than now (the clock was set back) has a wrapped, huge age: it goes too.
  std::erase_if(log_, [now](const Entry& e) { return now - e.at >= RATE_LIMIT_WINDOW_SECS; });
  const auto calls = std::count_if(log_.begin(), log_.end(), [key](const Entry& e) { return e.key == key; });
  if (static_cast<std::uint64_t>(calls) >= RATE_LIMIT_MAX_CALLS) {
    return std::unexpected(refused("Rate limit exceeded: max " + std::to_string(RATE_LIMIT_MAX_CALLS) + " " +
                                   std::string(key) + " calls per minute"));
  }
  log_.push_back({std::string(key), now});
  return {};
}

RateLimiter& process_rate_limiter() {
  static RateLimiter limiter;
  return limiter;
}

std::expected<void, AccessError> check_rate_limit(std::string_view key) { return process_rate_limiter().check(key); }

}  // namespace vault::agent_access
