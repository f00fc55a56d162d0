#pragma once
// The rate limit of the password-vault tools that reveal a credential's secret: at most 10 calls
// of one key within any 60 seconds, counted per server process, in memory only.

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/agent_access/access_error.hpp"

namespace vault::agent_access {

inline constexpr std::uint64_t RATE_LIMIT_MAX_CALLS = 10;
inline constexpr std::uint64_t RATE_LIMIT_WINDOW_SECS = 60;

class RateLimiter {
 public:
  explicit RateLimiter(UnixClock clock = unix_now) : clock_(std::move(clock)) {}

  // Drops the entries of every key that are 60 s old or more (or stamped later than now), then
  // refuses when 10 or more of `key` remain: the refusal "Rate limit exceeded: max 10 <key> calls per
  // minute", recording nothing; otherwise records (key, now). One indivisible step.
  std::expected<void, AccessError> check(std::string_view key);

 private:
  struct Entry {
    std::string key;
    std::uint64_t at;
  };
  UnixClock clock_;
  std::mutex mutex_;
  std::vector<Entry> log_;
};

// The one list of the process, on the system clock.
RateLimiter& process_rate_limiter();
std::expected<void, AccessError> check_rate_limit(std::string_view key);

}  // namespace vault::agent_access
