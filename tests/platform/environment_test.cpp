#include "platform/environment.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Bytes the heap has handed out and not taken back (0 where the allocator does not say, as
// under AddressSanitizer).
std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Secrets replaced in the environment do not stay in memory: the environment keeps only the
// strings of the variables it holds now, and the heap does not grow with every value set.
TEST(Environment, ReplacedValuesAreFreed) {
  const std::size_t before = platform::owned_env_bytes();
  constexpr std::size_t kValueSize = 64 * 1024;
  constexpr int kRounds = 1500;  // about 94 MiB if every value stayed
  const std::size_t heap_before = heap_in_use();
  for (int round = 0; round < kRounds; ++round) {
    const std::string value(kValueSize, static_cast<char>('a' + round % 26));
    ASSERT_TRUE(platform::set_env("KELD_TEST_BIG_SECRET", value));
    ASSERT_EQ(platform::get_env("KELD_TEST_BIG_SECRET"), value);
  }
  EXPECT_LE(platform::owned_env_bytes(), before + kValueSize + 64);
  if (heap_before > 0) {
    EXPECT_LT(heap_in_use(), heap_before + 16 * kValueSize);
  }
  platform::unset_env("KELD_TEST_BIG_SECRET");
  EXPECT_FALSE(platform::has_env("KELD_TEST_BIG_SECRET"));
  EXPECT_EQ(platform::owned_env_bytes(), before);
}

TEST(Environment, SetReplaceAndUnsetAsTheProcessSeesThem) {
  EXPECT_TRUE(platform::set_env("KELD_TEST_VAR", ""));
  EXPECT_EQ(platform::get_env("KELD_TEST_VAR"), "");
  EXPECT_TRUE(platform::set_env("KELD_TEST_VAR", "a=b c"));
  EXPECT_EQ(platform::get_env("KELD_TEST_VAR"), "a=b c");
  bool in_snapshot = false;
  for (const auto& [name, value] : platform::env_snapshot()) in_snapshot |= name == "KELD_TEST_VAR" && value == "a=b c";
  EXPECT_TRUE(in_snapshot);
  platform::unset_env("KELD_TEST_VAR");
  EXPECT_EQ(platform::get_env("KELD_TEST_VAR"), std::nullopt);
  // Refused names and values change nothing.
  for (const std::string_view name : {std::string_view(""), std::string_view("A=B"), std::string_view("A\0B", 3)}) {
    EXPECT_FALSE(platform::set_env(name, "x"));
  }
  EXPECT_FALSE(platform::set_env("KELD_TEST_VAR", std::string_view("a\0b", 3)));
  EXPECT_FALSE(platform::has_env("KELD_TEST_VAR"));
}

// Threads that set and read the same names at once each see a whole value, never a freed one.
TEST(Environment, ConcurrentSetsAndReadsSeeWholeValues) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      const std::string name = "KELD_TEST_SHARED_" + std::to_string(t % 2);
      for (int i = 0; i < 500; ++i) {
        const std::string value(100 + (i % 7) * 1000, static_cast<char>('a' + (t + i) % 26));
        ASSERT_TRUE(platform::set_env(name, value));
        const auto seen = platform::get_env(name);
        ASSERT_TRUE(seen.has_value());
        ASSERT_EQ(seen->find_first_not_of(seen->front()), std::string::npos);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  platform::unset_env("KELD_TEST_SHARED_0");
  platform::unset_env("KELD_TEST_SHARED_1");
}

}  // namespace
