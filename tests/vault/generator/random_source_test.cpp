#include "vault/generator/random_source.hpp"

#include <gtest/gtest.h>

#include <set>

#include "scripted_random.hpp"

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
