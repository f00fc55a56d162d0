/*
 * Tests generate_totp_code, which makes a six-digit code from a base32 seed and a counter (seconds
 * divided by 30 in the TOTP cases). The codes are checked against RFC vectors, the oathtool
 * program and a Python HMAC script. Seeds may be written in any case, with blanks, hyphens and '='
 * anywhere, and are upper-cased by Unicode rules. Any other character outside base32 is refused
 * with an error that shows it. totp_seed_is_blank is checked against the seeds that decode to
 * nothing.
 */
#include "vault/crypto/totp.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/python_oracle.hpp"

namespace {

using vault::crypto::generate_totp_code;

// The RFC 4226 / RFC 6238 SHA-1 key "12345678901234567890" in base32.
const std::string kRfcSeed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// On failure this records the error and returns an empty string, so the comparison that follows
// fails as well.
std::string code(std::string_view seed, std::uint64_t counter) {
  auto result = generate_totp_code(seed, counter);
  EXPECT_TRUE(result.has_value()) << seed << ": " << result.error();
  return result.value_or("");
}

// oathtool's code(s) for a canonical upper-case seed; the seed goes in on standard input.
std::vector<std::string> oathtool(const std::string& seed, const std::vector<std::string>& args) {
  // -b marks the seed as base32 and the final "-" makes oathtool read it from standard input. Each
  // output line is one code.
  test_support::RunOptions options;
  options.stdin_data = seed + "\n";
  std::vector<std::string> argv{"-b"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-");
  auto result = test_support::run_program("/usr/bin/oathtool", argv, options);
  // A non-zero exit prints oathtool's standard error, and the codes are then likely missing.
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> codes;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) codes.push_back(line);
  return codes;
}

TEST(Totp, Rfc4226Vectors) {
  const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                            "254676", "287922", "162583", "399871", "520489"};
  // -c 0 -w 9 prints the codes for counters 0 through 9, which is why ten lines are expected.
  const auto oath = oathtool(kRfcSeed, {"--hotp", "-c", "0", "-w", "9"});
  ASSERT_EQ(oath.size(), 10u);
  for (std::uint64_t c = 0; c < 10; ++c) {
    EXPECT_EQ(code(kRfcSeed, c), expected[c]) << c;
    EXPECT_EQ(oath[c], expected[c]) << c;
  }
}

TEST(Totp, Rfc6238Sha1VectorsCutToSixDigits) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
  };
  for (auto [seconds, expected] : cases) {
    // The counter is seconds / 30, so 59 gives 1, and its code is the RFC 4226 vector for counter
    // 1, "287082".
    EXPECT_EQ(code(kRfcSeed, seconds / 30), expected) << seconds;
    // -N @seconds hands oathtool the time itself, so it derives the counter on its own.
    EXPECT_EQ(oathtool(kRfcSeed, {"--totp", "-N", "@" + std::to_string(seconds)}).at(0), expected) << seconds;
  }
}

TEST(Totp, SpellingsOfTheSameSeedMatchOathtool) {
  struct Case {
    std::string canonical;
    std::vector<std::string> spellings;
  };
  const Case cases[] = {
      {"JBSWY3DPEHPK3PXP",
       {"jbswy3dpehpk3pxp", "JBSW Y3DP EHPK 3PXP", "jbsw-y3dp-ehpk-3pxp", "JBSWY3DPEHPK3PXP======",
        "\tjbsw\xc2\xa0y3dp\xe2\x80\x83" "ehpk\n3pxp=", "J-B=S W"
                                                      "Y3DPEHPK3PXP"}},
      {kRfcSeed, {"gezdgnbvgy3tqojqgezdgnbvgy3tqojq", "GEZD-GNBV-GY3T-QOJQ GEZD-GNBV-GY3T-QOJQ===="}},
      {"MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43UOV3HO6DZPIYTEMZUGU3DOOBZGA",
       {"mfrggzdfmztwq2lknnwg23tpobyxe43uov3ho6dzpiytemzugu3doobzga"}},
  };
  // 4294967296 is 2^32, the first counter that needs more than 32 bits.
  const std::uint64_t counters[] = {0, 1, 56666666, 4294967296};
  for (const auto& c : cases) {
    for (std::uint64_t counter : counters) {
      // The expected code comes from oathtool on the canonical seed; every other spelling must
      // give the same code.
      const std::string expected = oathtool(c.canonical, {"--hotp", "-c", std::to_string(counter)}).at(0);
      EXPECT_EQ(code(c.canonical, counter), expected) << c.canonical;
      for (const auto& s : c.spellings) EXPECT_EQ(code(s, counter), expected) << s;
    }
  }
}

TEST(Totp, CounterExtremes) {
  // All 64 bits are set, the largest counter there is.
  const std::uint64_t max = ~std::uint64_t{0};
  EXPECT_EQ(code(kRfcSeed, max), oathtool(kRfcSeed, {"--hotp", "-c", std::to_string(max)}).at(0));
  EXPECT_EQ(code(kRfcSeed, 0), "755224");
}

TEST(Totp, LeftoverBitsDoNotMatter) {
  // "MZ" and "MY" differ only in the two bits that do not fill a byte.
  EXPECT_EQ(code("JBSWY3DPMZ", 7), code("JBSWY3DPMY", 7));
  // 17 base32 characters carry 85 bits: 10 whole bytes and 5 left over. 'B' and 'A' are the values
  // 1 and 0, so they differ only in a leftover bit.
  EXPECT_EQ(code("JBSWY3DPEHPK3PXPB", 7), code("JBSWY3DPEHPK3PXPA", 7));
}

TEST(Totp, SeedOfNothingIsTheEmptyKey) {
  // The empty seed decodes to no key bytes, and the script works out HOTP for counter 1 with an
  // empty HMAC key by hand.
  const std::string empty_key = code("", 1);
  const std::string script = R"(
import hashlib, hmac, struct
mac = hmac.new(b"", struct.pack(">Q", 1), hashlib.sha1).digest()
offset = mac[19] & 15
print("%06d" % ((struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF) % 1000000))
)";
  EXPECT_EQ(test_support::python_output(script), empty_key + "\n");
  // Blanks, hyphens and '=' are all dropped, so these seeds decode to the empty key too.
  EXPECT_EQ(code(" - = \t", 1), empty_key);
  EXPECT_EQ(code("====", 1), empty_key);
  EXPECT_EQ(empty_key.size(), 6u);
}

TEST(Totp, CodesKeepLeadingZeros) {
  // 1234567890 / 30 gives 005924 for the RFC key.
  EXPECT_EQ(code(kRfcSeed, 1234567890 / 30), "005924");
}

TEST(Totp, InvalidCharactersAndUnicodeCaseMapping) {
  // 0, 1 and 8 fall outside base32's A–Z and 2–7, so they are refused like '.'.
  const std::pair<std::string, std::string> bad[] = {
      {"JBSW1DP", "1"},
      {"JBSW8DP", "8"},
      {"JBSW0DP", "0"},
      {"JBSW.DP", "."},
      {"JBSW\xc3\xa9", "\xc3\x83"},  // é upper-cases to É (C3 89): its first byte shown as Ã
      {"AB\xe2\x82\xac", "\xc3\xa2"},  // € (E2 82 AC): first byte E2 shown as â
      {"AB\xff", "\xc3\xbf"},          // a byte outside UTF-8 shown the same way
  };
  for (const auto& [seed, shown] : bad) {
    auto result = generate_totp_code(seed, 0);
    ASSERT_FALSE(result.has_value()) << seed;
    EXPECT_EQ(result.error(), "Invalid TOTP secret: Invalid base32 character: " + shown);
  }
  // Dotless small i upper-cases to a plain I.
  EXPECT_EQ(code("JBSWY3DPEH\xc4\xb1"
                 "K3PXP",
                 5),
            code("JBSWY3DPEHIK3PXP", 5));
}

}  // namespace

namespace {

TEST(Totp, BlankSeedsAreThoseTheCleanUpEmpties) {
  // Blank means nothing is left once white space, hyphens and '=' are dropped. "==7==" keeps a 7
  // and "\xFF" keeps a byte, so neither counts.
  for (const char* seed : {"", " ", "-", "=", " -=\t\n", "\xE3\x80\x80"}) {
    EXPECT_TRUE(vault::crypto::totp_seed_is_blank(seed)) << seed;
  }
  for (const char* seed : {"A", " a ", "-1-", "\xFF", "==7=="}) {
    EXPECT_FALSE(vault::crypto::totp_seed_is_blank(seed)) << seed;
  }
}

}  // namespace
