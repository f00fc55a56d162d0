// The rule table's translation for RE2: Unicode white space, line feeds kept out of block forms,
// and the rule set that picks the rules worth trying.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keld/scanner/patterns.hpp"

namespace keld::scanner {
namespace {

const SecretPatterns& table() {
  static const SecretPatterns patterns = build_secret_patterns();
  return patterns;
}

bool full_match(const std::string& pattern, LineBreaks mode, const std::string& text) {
  RE2 re(to_re2_syntax(pattern, mode));
  EXPECT_TRUE(re.ok()) << re.error();
  return RE2::FullMatch(text, re);
}

// Every White_Space code point, as UTF-8.
const std::vector<std::string> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
// Look-alikes that are not white space: zero-width space, Mongolian vowel separator, BOM.
const std::vector<std::string> kNotWhiteSpace = {"\xE2\x80\x8B", "\xE1\xA0\x8E", "\xEF\xBB\xBF", "x"};

TEST(ToRe2Syntax, BackslashSIsUnicodeWhiteSpaceEverywhere) {
  for (const auto& pattern : {std::string(R"(a\sb)"), std::string(R"(a[\s]b)"), std::string(R"(a[x\s]b)")}) {
    for (const auto& ws : kWhiteSpace) EXPECT_TRUE(full_match(pattern, LineBreaks::Allowed, "a" + ws + "b")) << pattern << " " << ws;
    for (const auto& other : kNotWhiteSpace) {
      if (other == "x" && pattern.find('x') != std::string::npos) continue;
      EXPECT_FALSE(full_match(pattern, LineBreaks::Allowed, "a" + other + "b")) << pattern << " " << other;
    }
  }
}

TEST(ToRe2Syntax, NegatedClassExcludesAllWhiteSpace) {
  for (const auto& ws : kWhiteSpace) EXPECT_FALSE(full_match(R"([^\s]+)", LineBreaks::Allowed, "ab" + ws)) << ws;
  for (const auto& other : kNotWhiteSpace) EXPECT_TRUE(full_match(R"([^\s]+)", LineBreaks::Allowed, "ab" + other)) << other;
}

TEST(ToRe2Syntax, BlockFormKeepsLineFeedOutOfEveryClass) {
  EXPECT_TRUE(full_match(R"(a[^:]b)", LineBreaks::Allowed, "a\nb"));
  EXPECT_FALSE(full_match(R"(a[^:]b)", LineBreaks::Excluded, "a\nb"));
  EXPECT_FALSE(full_match(R"(a\sb)", LineBreaks::Excluded, "a\nb"));
  EXPECT_FALSE(full_match(R"(a[\s]b)", LineBreaks::Excluded, "a\nb"));
  // The other white space and a bare carriage return still match.
  EXPECT_TRUE(full_match(R"(a\s\sb)", LineBreaks::Excluded, "a\r\xC2\xA0" "b"));
  EXPECT_TRUE(full_match(R"(a[^:]b)", LineBreaks::Excluded, "a\rb"));
}

TEST(ToRe2Syntax, LeavesEscapesAndOtherClassesAlone) {
  EXPECT_EQ(to_re2_syntax(R"(a\\s)", LineBreaks::Allowed), R"(a\\s)");  // a backslash, then "s"
  EXPECT_EQ(to_re2_syntax(R"([_\-]?\.\+[]x])", LineBreaks::Allowed), R"([_\-]?\.\+[]x])");
  EXPECT_EQ(to_re2_syntax(R"([^]x])", LineBreaks::Excluded), R"([^\n]x])");
}

TEST(SecretPatterns, TableOrderAndNames) {
  const auto& rules = table().rules();
  ASSERT_EQ(rules.size(), 27u);
  EXPECT_EQ(rules.front().id, "aws_access_key");
  EXPECT_EQ(rules[19].id, "api_key_generic");
  EXPECT_EQ(rules.back().id, "mailchimp_key");
  EXPECT_EQ(rules[3].display_name, "GCP Service Account");
}

TEST(SecretPatterns, CaseInsensitiveRulesFoldTheUnicodeWay) {
  const auto& rules = table().rules();
  auto matches = [&](std::size_t rule, const std::string& text) { return RE2::PartialMatch(text, *rules[rule].pattern); };
  EXPECT_TRUE(matches(0, "akiaabcdefghijklmnop"));  // the class [0-9A-Z] folds too
  // U+212A KELVIN SIGN folds to k, U+017F LONG S to s.
  EXPECT_TRUE(matches(0, "A\xE2\x84\xAAIAABCDEFGHIJKLMNOP"));
  EXPECT_TRUE(matches(20, "pa\xC5\xBF\xC5\xBFword=hunter22"));
  // Rules without the flag stay case-sensitive.
  EXPECT_FALSE(matches(2, "aiza" + std::string(35, 'x')));
}

TEST(SecretPatterns, CandidatesNameTheRulesWhoseGatesMatch) {
  const std::string block = "first line\nconst k = \"AKIA0123456789ABCDEF\";\npassword = x\n"
                            "-----BEGIN EC PRIVATE KEY-----";
  // "password = x" is no match of its rule, but its gate lets the rule be tried.
  EXPECT_EQ(table().candidates(block), (std::vector<int>{0, 12, 20}));
  EXPECT_TRUE(table().candidates("nothing to see here\n").empty());
}

TEST(SecretPatterns, EveryGateIsInEveryMatchOfItsRule) {
  // One plain match per rule; the differential test checks the same over a large corpus.
  const std::vector<std::string> samples = {
      "AKIAABCDEFGHIJKLMNOP", "aws_secret_access_key=" + std::string(40, 'A'), "AIza" + std::string(35, 'x'),
      R"("type" : "service_account")", "AccountKey=" + std::string(88, 'a'), "ghp_" + std::string(36, 'a'),
      "github_pat_" + std::string(22, 'a'), "sk_live_" + std::string(24, 'a'), "rk_live_" + std::string(24, 'a'),
      "xoxb-1234567890-" + std::string(24, 'a'), "https://hooks.slack.com/services/TA/BB/" + std::string(24, 'c'),
      "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN EC PRIVATE KEY-----", "-----BEGIN OPENSSH PRIVATE KEY-----",
      "-----BEGIN PGP PRIVATE KEY BLOCK-----", "postgresql://u:p@h/d", "mysql://u:p@h/d", "mongodb+srv://u:p@h",
      "eyJaaaaaaaaaa.eyJbbbbbbbbbb.cccccccccc", "API-KEY:" + std::string(20, 'a'), "PASSWORD=hunter22",
      "secret:" + std::string(16, 'a'), "AC" + std::string(32, 'a'), "twilio_auth_token=" + std::string(32, 'a'),
      "SG." + std::string(22, 'a') + "." + std::string(43, 'b'), "//registry.npmjs.org/:_authToken=" + std::string(36, 'a'),
      std::string(32, 'a') + "-us1"};
  ASSERT_EQ(samples.size(), kRuleCount);
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    ASSERT_TRUE(RE2::PartialMatch(samples[r], *table().rules()[r].pattern)) << kPatternSources[r].id;
    const std::vector<int> named = table().candidates(samples[r]);
    EXPECT_NE(std::find(named.begin(), named.end(), static_cast<int>(r)), named.end()) << kPatternSources[r].id;
  }
}

}  // namespace
}  // namespace keld::scanner
