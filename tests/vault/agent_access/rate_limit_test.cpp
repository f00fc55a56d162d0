#include "vault/agent_access/rate_limit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using vault::agent_access::check_rate_limit;
using vault::agent_access::RateLimiter;

// A clock the test moves by hand.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);
  vault::agent_access::UnixClock clock() const {
    return [now = now] { return now->load(); };
  }
  void set(std::int64_t t) { now->store(t); }
};

// A limiter on a clock the test sets, starting at t0.
class RateLimiterAt : public ::testing::Test {
 protected:
  static constexpr std::int64_t t0 = 1'800'000'000;
  std::string call(std::string_view key) {
    auto checked = limiter.check(key);
    return checked ? "ok" : checked.error().message;
  }
  void fill(std::string_view key) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(call(key), "ok") << i;
  }
  ManualClock clock;
  RateLimiter limiter{clock.clock()};
};

TEST_F(RateLimiterAt, TenCallsAKeyWithinSixtySeconds) {
  for (int i = 0; i < 10; ++i) {
    clock.set(t0 + i);
    ASSERT_EQ(call("get_totp"), "ok") << i;
  }
  const auto refused = limiter.check("get_totp");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, vault::agent_access::AccessError::Kind::Refused);
  EXPECT_EQ(refused.error().message, "Rate limit exceeded: max 10 get_totp calls per minute");
  EXPECT_EQ(call("get_credential"), "ok");  // keys are counted apart
  clock.set(t0 + 59);
  EXPECT_NE(call("get_totp"), "ok");
  clock.set(t0 + 60);  // the first entry has aged out, the other nine remain
  EXPECT_EQ(call("get_totp"), "ok");
  EXPECT_NE(call("get_totp"), "ok");
}

TEST_F(RateLimiterAt, RefusedCallsDoNotExtendTheBlockade) {
  fill("get_totp");
  for (int s = 10; s < 60; ++s) {
    clock.set(t0 + s);
    EXPECT_NE(call("get_totp"), "ok") << s;
  }
  clock.set(t0 + 60);
  fill("get_totp");
  EXPECT_NE(call("get_totp"), "ok");
}

TEST_F(RateLimiterAt, EntriesFromAClockSetBackAreDropped) {
  fill("get_totp");
  clock.set(t0 - 1);
  EXPECT_EQ(call("get_totp"), "ok");
}

TEST(RateLimiter, TheProcessListCountsEveryCaller) {
  const std::string key = "process-wide test key";
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(check_rate_limit(key).has_value()) << i;
  EXPECT_EQ(check_rate_limit(key).error().message, "Rate limit exceeded: max 10 process-wide test key calls per minute");
}

// 16 callers at once, each trying many times within one second: the prune, count and append are
// one step, so exactly ten calls of the key pass in total.
TEST(RateLimiter, SixteenConcurrentCallersShareTenSlots) {
  ManualClock clock;
  RateLimiter limiter(clock.clock());
  std::atomic<int> passed{0}, other_passed{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 16; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (limiter.check("get_credential")) ++passed;
        if (t % 4 == 0 && i == 0 && limiter.check("key " + std::to_string(t))) ++other_passed;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(passed.load(), 10);
  EXPECT_EQ(other_passed.load(), 4);
}

}  // namespace
