#include "vault/generator/random_source.hpp"

#include <gtest/gtest.h>

#include <set>

#include "scripted_random.hpp"
#include "vault/generator/basic_secrets.hpp"
#include "vault/generator/jwt.hpp"
#include "vault/generator/passphrase.hpp"
#include "vault/generator/password.hpp"
#include "vault/generator/word_list.hpp"

namespace {

using namespace vault::generator;
using vault_test::ScriptedRandom;

TEST(RandomBelow, RejectsDrawsOutsideTheZone) {
  // n = 10: zone 2,684,354,559. 0xFFFFFFFF * 10 leaves 0xFFFFFFF6 in the low half: rejected.
  ScriptedRandom rng;
  rng.u32(0xFFFFFFFFu).u32(0x80000000u);
  EXPECT_EQ(random_below(rng, 10), 5u);
  EXPECT_EQ(rng.taken(), 2u);
}

TEST(RandomBelow, ZoneBoundaryIsInclusive) {
  // n = 3: zone 0xBFFFFFFF. Pick draws whose product's low half is exactly the zone, and one more.
  const std::uint32_t inverse_of_3 = 0xAAAAAAABu;
  const std::uint32_t at_zone = 0xBFFFFFFFu * inverse_of_3;
  const std::uint32_t past_zone = 0xC0000000u * inverse_of_3;
  ScriptedRandom rng;
  rng.u32(past_zone).u32(at_zone);
  EXPECT_EQ(random_below(rng, 3), (std::uint64_t{at_zone} * 3) >> 32);
  EXPECT_EQ(rng.remaining(), 0u);
}

TEST(RandomBelow, UsesWideDrawsOnlyAbove32Bits) {
  ScriptedRandom rng;
  rng.u32(0x80000000u);
  EXPECT_EQ(random_below(rng, 0xFFFFFFFFu), 0x7FFFFFFFu);
  // 2^32: zone 2^63 - 1... shifted: n << 31 = 2^63, zone 2^63 - 1. y = 2^63 gives low half 0.
  rng.u64(0xFFFFFFFFFFFFFFFFull).u64(std::uint64_t{1} << 63);
  EXPECT_EQ(random_below(rng, std::uint64_t{1} << 32), std::uint64_t{1} << 31);
  EXPECT_EQ(rng.remaining(), 0u);
}

TEST(RandomBelow, WideFormAlwaysDrawsSixtyFourBits) {
  ScriptedRandom rng;
  rng.u64(std::uint64_t{1} << 63);
  EXPECT_EQ(random_below_wide(rng, 4), 2u);
}

TEST(RandomBelow, NeverReachesN) {
  ScriptedRandom rng;
  for (int i = 0; i < 64; ++i) rng.u32(0xFFFFFFFFu - static_cast<std::uint32_t>(i));
  rng.u32(0);
  EXPECT_LT(random_below(rng, 7), 7u);
}

TEST(RandomByte, KeepsTheLowEightBitsOfA32BitDraw) {
  ScriptedRandom rng;
  rng.u32(0x123456ABu);
  EXPECT_EQ(random_byte(rng), 0xAB);
}

TEST(SystemRandom, GivesFreshDrawsAndCoversTheRange) {
  auto& rng = system_random();
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 2000; ++i) seen.insert(random_below(rng, 6));
  EXPECT_EQ(seen, (std::set<std::uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_NE(rng.next_u64(), rng.next_u64());
}

}  // namespace

namespace {

// The operating system refusing every draw, as getrandom does when it fails: zero bytes and the
// system's error, kept until collected.
class RefusingRandom final : public vault::generator::RandomSource {
 public:
  std::uint32_t next_u32() override { return static_cast<std::uint32_t>(refuse()); }
  std::uint64_t next_u64() override { return refuse(); }
  void fill_random_bytes(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(refuse());
  }
  std::error_code take_failure() override { return std::exchange(failure_, {}); }

 private:
  std::uint64_t refuse() {
    failure_ = std::make_error_code(std::errc::function_not_supported);
    return 0;
  }
  std::error_code failure_;
};

// A generator's value, or its error.
template <class T>
std::expected<std::string, std::string> shown(const std::expected<T, std::string>& result, std::string T::*member) {
  if (!result) return std::unexpected(result.error());
  return (*result).*member;
}

// No generator hands out a value made while the system refused its draws: each returns the
// system's error instead, and the source is left clear for the next caller.
TEST(RandomFailure, EveryGeneratorReturnsTheSystemsErrorInsteadOfAValue) {
  RefusingRandom rng;
  const auto words = init_word_list("alpha\nbravo\ncharlie\ndelta\necho\n");
  const std::vector<std::pair<std::string, std::expected<std::string, std::string>>> results = {
      {"pin", shown(generate_pin(6, rng), &GeneratedSecret::value)},
      {"hex", shown(generate_hex_secret(16, rng), &GeneratedSecret::value)},
      {"base64", shown(generate_base64_secret(32, rng), &GeneratedSecret::value)},
      {"password", shown(generate_random_password({}, rng), &GeneratedSecret::value)},
      {"passphrase", shown(generate_passphrase({}, words, rng), &GeneratedSecret::value)},
      {"jwt", shown(generate_jwt({}, rng), &GeneratedJwt::token)},
  };

  for (const auto& [name, result] : results) {
    ASSERT_FALSE(result.has_value()) << name << " gave " << *result;
    EXPECT_EQ(result.error().rfind("Error: ", 0), 0u) << name << ": " << result.error();
    EXPECT_NE(result.error().find(std::make_error_code(std::errc::function_not_supported).message()),
              std::string::npos)
        << name << ": " << result.error();
    EXPECT_FALSE(rng.take_failure()) << name;
  }
}

}  // namespace
