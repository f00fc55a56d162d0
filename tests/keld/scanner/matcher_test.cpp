// scan_line on the cases that decide what users see, and scan_text against it.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "keld/scanner/matcher.hpp"

namespace keld::scanner {
namespace {

const SecretPatterns& table() {
  static const SecretPatterns patterns = build_secret_patterns();
  return patterns;
}

struct Hit {
  std::uint64_t column;
  std::string pattern_type;
  std::string matched_text;
  bool operator==(const Hit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Hit& h) {
  return os << "{" << h.column << ", " << h.pattern_type << ", " << h.matched_text << "}";
}

std::vector<Hit> hits(const std::string& line, double threshold = 0.75) {
  Findings findings;
  scan_line(table(), "f", 1, line, threshold, findings);
  std::vector<Hit> out;
  for (const auto& f : findings) out.push_back({f.column, f.pattern_type, f.matched_text});
  return out;
}

const std::string kAlnum32 = "abcdefghijklmnopqrstuvwxyz012345";

TEST(ScanLine, Cases) {
  struct Case {
    const char* what;
    std::string line;
    std::vector<Hit> expected;
  };
  const Case cases[] = {
      {"access key id", "AKIAABCDEFGHIJKLMNOP", {{1, "aws_access_key", "AKIA***MNOP"}}},
      {"access key id in lower case", "x=akiaabcdefghijklmnop", {{3, "aws_access_key", "akia***mnop"}}},
      {"placeholder marker in capitals", "AKIAIOSFODNN7EXAMPLE", {}},
      {"marker in another case is no marker", "AKIAIOSFODNN7Example", {{1, "aws_access_key", "AKIA***mple"}}},
      {"blank after the equals sign", "api_key = abcdefghijklmnopqrstuvwxyz", {}},
      {"blank after the equals sign", "password = hunter2hunter2", {}},
      {"white space before the equals sign", "password\xE2\x80\x83=hunter2hunter2", {{1, "password_in_config", "pass***ter2"}}},
      {"column counts bytes", "\xC3\xA9-----BEGIN RSA PRIVATE KEY-----", {{3, "private_key_rsa", "----***----"}}},
      {"same token twice",
       "AKIAABCDEFGHIJKLMNOP AKIAABCDEFGHIJKLMNOP",
       {{1, "aws_access_key", "AKIA***MNOP"}, {22, "aws_access_key", "AKIA***MNOP"}}},
      {"rule then generic candidate over the whole line",
       "APP_SECRET=" + kAlnum32,
       {{5, "secret_generic", "SECR***2345"}, {1, "high_entropy", "APP_***2345"}}},
      {"a token a rule reported is, as a rule, reported again",
       "ghp_" + kAlnum32 + "6789",
       {{1, "github_token", "ghp_***6789"}, {1, "high_entropy", "ghp_***6789"}}},
      {"a candidate holding a finding's shown ends side by side is dropped",
       "AKIAABCDEFGHIJKLMNOP AKIAMNOPqrstuvwxyz0123456789QRSTUV",
       {{1, "aws_access_key", "AKIA***MNOP"}, {22, "aws_access_key", "AKIA***yz01"}}},
      {"candidate with a lower-case marker is dropped", kAlnum32 + "example", {}},
      {"two letters repeated have low entropy", std::string(16, 'a') + std::string(16, 'b'), {}},
      {"service account", R"(  "type": "service_account")", {{3, "gcp_service_account", "\"typ***unt\""}}},
      {"service account with Unicode white space", "\"type\"\xC2\xA0:\xE3\x80\x80\"service_account\"",
       {{1, "gcp_service_account", "\"typ***unt\""}}},
      {"Mongolian vowel separator is not white space", "\"type\"\xE1\xA0\x8E:\"service_account\"", {}},
      {"connection string", "url=postgres://app:s3cr3t@db.local:5432/app more",
       {{5, "postgres_url", "post***/app"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(hits(c.line), c.expected) << c.what << ": " << c.line;
}

TEST(ScanLine, ReportsHighEntropyWithScoreInDescription) {
  Findings findings;
  scan_line(table(), "src/a.txt", 7, "k " + kAlnum32, 0.75, findings);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].file, "src/a.txt");
  EXPECT_EQ(findings[0].line, 7u);
  EXPECT_EQ(findings[0].column, 3u);
  EXPECT_EQ(findings[0].description, "High entropy string (entropy: 0.83)");
  EXPECT_NEAR(*findings[0].entropy, 0.8333, 5e-5);
}

TEST(ScanLine, ThresholdTurnsTheGenericPassOnAndOff) {
  const std::string low = std::string(16, 'a') + std::string(16, 'b');
  EXPECT_EQ(hits(low, 0.0).size(), 1u);
  EXPECT_TRUE(hits(kAlnum32, 1.01).empty());
  EXPECT_TRUE(hits(kAlnum32, std::nan("")).empty());
}

TEST(ScanLine, PemBodyLinesAreCandidates) {
  const std::string body = "MIIEowIBAAKCAQEAvRxk1bS3b0vYkQ8m7Jn2pXqZtL5cW9dUe4fGhA6sNoPrI3Vy";
  ASSERT_EQ(body.size(), 64u);
  const auto found = hits(body);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pattern_type, "high_entropy");
}

// A random text built from pieces that trip the rules, the candidate pass, line endings and long
// lines. scan_text searches whole runs of lines at once, so it must agree with scan_line line by
// line everywhere.
std::string random_text(std::mt19937& rng) {
  const std::vector<std::string> pieces = {
      "AKIAABCDEFGHIJKLMNOP", "akia0123456789abcdef", "password=", "PASSWORD:", "secret=", "api_key=",
      "postgres://", "mysql://", "mongodb+srv://", "u:p@h/db", "@", ":", "/", "\"", "'", " ", "\t",
      "\xC2\xA0", "\xE2\x80\x83", "\r", "\r\n", "\n", "\n", "\n", kAlnum32, "0123456789abcdef0123456789abcdef",
      "-us12", "eyJ", "eyJhbGciOiJIUzI1NiJ9", ".", "ghp_", "xoxb-", "1234567890-", "-----BEGIN EC PRIVATE KEY-----",
      "AccountKey=", "\"type\": \"service_account\"", "AC", "SG.", "//registry.npmjs.org/:_authToken=",
      "\xC3\xA9", "\xE6\x97\xA5", "xxx", "example", "+/=", "abc", "ZZZZZZZZ"};
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(0, 400);
  std::string text;
  const int n = count(rng);
  for (int i = 0; i < n; ++i) text += pieces[pick(rng)];
  if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) text += "\n" + std::string(1001, 'q') + kAlnum32 + "\n";
  return text;
}

TEST(ScanText, AgreesWithScanLineOverEveryLine) {
  std::mt19937 rng(42);
  for (int round = 0; round < 400; ++round) {
    const std::string text = random_text(rng);
    Findings expected;
    for_each_line(text, [&](std::uint64_t number, std::string_view line) {
      if (line.size() <= kMaxLineBytes) scan_line(table(), "f", number, line, 0.6, expected);
    });
    Findings actual{{.file = "earlier file", .line = 1, .matched_text = "a"}};
    scan_text(table(), "f", text, 0.6, actual);
    actual.erase(actual.begin());
    ASSERT_EQ(actual, expected) << "text: " << text;
  }
}

// Long texts are searched a bounded number of lines at a time; no line is lost or doubled where
// one group of lines ends and the next begins, whatever the lengths in between.
TEST(ScanText, AgreesWithScanLineOverManyThousandLines) {
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0: text += "key = AKIAABCDEFGHIJKLMNOP\n"; break;
      case 1: text += std::string(1001, 'q') + "\n"; break;
      case 2: text += std::string(kAlnum32) + "\r\n"; break;
      default: text += "x = 1\n";
    }
  }
  text += "AKIAABCDEFGHIJKLMNOQ";
  Findings expected;
  for_each_line(text, [&](std::uint64_t number, std::string_view line) {
    if (line.size() <= kMaxLineBytes) scan_line(table(), "f", number, line, 0.6, expected);
  });
  Findings actual;
  scan_text(table(), "f", text, 0.6, actual);
  ASSERT_GT(expected.size(), 3000u);
  EXPECT_EQ(actual, expected);
}

TEST(ForEachLine, SplitsAtLineFeedsOnly) {
  std::vector<std::string> lines;
  auto collect = [&](std::string_view text) {
    lines.clear();
    for_each_line(text, [&](std::uint64_t, std::string_view line) { lines.emplace_back(line); });
    return lines;
  };
  EXPECT_EQ(collect(""), std::vector<std::string>{});
  EXPECT_EQ(collect("a\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(collect("a\r\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(collect("a\rb\r\r\n\n"), (std::vector<std::string>{"a\rb\r", ""}));
}

TEST(ScanText, LongLinesAreSkippedButCounted) {
  Findings findings;
  const std::string key = "-----BEGIN RSA PRIVATE KEY-----";
  const std::string text = std::string(1000 - key.size(), ' ') + key + "\n" +   // exactly 1000: scanned
                           std::string(1001 - key.size(), ' ') + key + "\n" +   // 1001: passed over
                           key + "\r\n";
  scan_text(table(), "f", text, 0.75, findings);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].line, 1u);
  EXPECT_EQ(findings[0].column, 1000 - key.size() + 1);
  EXPECT_EQ(findings[1].line, 3u);
}

TEST(ScanText, ByteOrderMarkCountsInColumns) {
  Findings findings;
  scan_text(table(), "f", "\xEF\xBB\xBF" "AKIAABCDEFGHIJKLMNOP", 0.75, findings);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].column, 4u);
}

}  // namespace
}  // namespace keld::scanner
