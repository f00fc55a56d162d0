// Every rule, as RE2 runs it after the table's translation, against PCRE2 running the pattern as
// written (UTF + UCP: Unicode case folding and Unicode white space) on a generated corpus. The
// two engines must find the same successive leftmost-first matches at the same byte offsets.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "keld/scanner/patterns.hpp"

namespace keld::scanner {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

class Pcre2Rule {
 public:
  explicit Pcre2Rule(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
    if (code_) data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  }
  bool ok() const { return code_ != nullptr; }

  Spans matches(const std::string& line) const {
    Spans out;
    std::size_t pos = 0;
    while (pos <= line.size()) {
      const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), pos, 0,
                                 data_.get(), nullptr);
      if (rc < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
      out.emplace_back(ov[0], ov[1]);
      pos = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
    }
    return out;
  }

 private:
  struct FreeCode {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
  };
  struct FreeData {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
  };
  std::unique_ptr<pcre2_code, FreeCode> code_;
  std::unique_ptr<pcre2_match_data, FreeData> data_;
};

Spans re2_matches(const RE2& re, const std::string& line) {
  Spans out;
  std::size_t pos = 0;
  while (pos <= line.size()) {
    re2::StringPiece m;
    if (!re.Match(line, pos, line.size(), RE2::UNANCHORED, &m, 1)) break;
    const auto start = static_cast<std::size_t>(m.data() - line.data());
    out.emplace_back(start, start + m.size());
    pos = m.size() > 0 ? start + m.size() : start + 1;
  }
  return out;
}

// Pieces of lines: the rules' fixed words in several cases (some spelt with U+212A KELVIN SIGN,
// which folds to k, and U+017F LONG S, which folds to s), every White_Space character but the line
// feed, characters that look like white space but are not, separators and values near the rules'
// counted lengths. U+180E is left out: PCRE2 still counts it as white space, Unicode no longer does
// (since 6.3), and the scanner follows Unicode; the matcher test pins that case.
class Corpus {
 public:
  explicit Corpus(unsigned seed) : rng_(seed) {}

  std::string line() {
    if (uniform(0, 1) == 0) return shaped();
    std::string out;
    const int pieces = uniform(1, 12);
    for (int i = 0; i < pieces; ++i) {
      const int kind = uniform(0, 9);
      if (kind <= 3) out += pick(kWords);
      else if (kind <= 5) out += pick(kSeparators);
      else if (kind <= 8) out += value();
      else out += pick(kOddCharacters);
    }
    return out;
  }

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class List>
  const std::string& pick(const List& list) {
    return list[static_cast<std::size_t>(uniform(0, static_cast<int>(list.size()) - 1))];
  }

  std::string value() {
    static const std::vector<int> lengths = {8, 10, 12, 16, 20, 22, 24, 32, 35, 36, 40, 43, 88};
    const int length = std::max(1, pick_int(lengths) + uniform(-1, 1));
    const std::string& alphabet = pick(kAlphabets);
    std::string out;
    for (int i = 0; i < length; ++i) {
      if (uniform(0, 60) == 0) out += pick(kOddCharacters);
      else out += alphabet[static_cast<std::size_t>(uniform(0, static_cast<int>(alphabet.size()) - 1))];
    }
    return out;
  }
  int pick_int(const std::vector<int>& list) { return list[static_cast<std::size_t>(uniform(0, static_cast<int>(list.size()) - 1))]; }

  std::string run(const std::string& alphabet, int length) {
    std::string out;
    length = std::max(1, length + uniform(-1, 1));
    for (int i = 0; i < length; ++i) {
      if (uniform(0, 80) == 0) out += pick(kOddCharacters);
      else out += alphabet[static_cast<std::size_t>(uniform(0, static_cast<int>(alphabet.size()) - 1))];
    }
    return out;
  }
  std::string space() { return uniform(0, 2) == 0 ? "" : pick(kSeparators); }

  // A line shaped like one rule's format, with lengths and separators around the edges.
  std::string shaped() {
    const std::string hex = "0123456789abcdef", digits = "0123456789", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string& alnum = kAlphabets[4];
    const std::string& b64 = kAlphabets[5];
    const std::string& url = kAlphabets[6];
    std::string body;
    switch (uniform(0, 11)) {
      case 0: body = R"("type")" + space() + ":" + space() + R"("service_account")"; break;
      case 1: body = pick(kWords) + space() + "AccountKey" + space() + "=" + space() + run(b64, 88); break;
      case 2: body = "xox" + std::string(1, "baprsz"[uniform(0, 5)]) + "-" + run(digits, 11) + "-" + run(alnum, 25); break;
      case 3:
        body = "https://hooks.slack.com/services/T" + run(upper, 8) + "/B" + run(upper, 8) + "/" + run(alnum, 24);
        break;
      case 4:
        body = std::string(uniform(0, 1) ? "mysql://" : "postgresql://") + run(alnum, 5) + ":" + run(b64, 10) + "@" +
               run(alnum, 6) + space() + "/" + run(alnum, 4) + space() + run(alnum, 3);
        break;
      case 5: body = "mongodb+srv://" + run(alnum, 4) + ":" + run(alnum, 8) + "@" + run(alnum, 10) + space(); break;
      case 6: body = "eyJ" + run(url, 12) + ".eyJ" + run(url, 11) + "." + run(url, 10); break;
      case 7: body = "SG." + run(url, 22) + "." + run(url, 43); break;
      case 8: body = pick(kWords) + space() + std::string(uniform(0, 1) ? "=" : ":") + space() + "'" + run(b64, 40) + "'"; break;
      case 9: body = "TWILIO_auth_token" + space() + "=" + run(hex, 32); break;
      case 10: body = run(hex, 32) + "-us" + run(digits, 2); break;
      default: body = "//registry.npmjs.org/:_authToken=" + run(url, 36); break;
    }
    return pick(kSeparators) + body + space() + (uniform(0, 3) == 0 ? pick(kWords) : "");
  }

  std::mt19937 rng_;

  const std::vector<std::string> kWords = {
      "AKIA", "akia", "A\xE2\x84\xAAIA", "aws_secret_access_key", "AWS-SECRET-ACCESS-KEY", "awssecretaccesskey",
      "aws_\xC5\xBF" "ecret_access_\xE2\x84\xAA" "ey", "AIza", "aiza", "\"type\"", "\"service_account\"", "\"TYPE\"",
      "AccountKey", "ACCOUNTKEY", "Account\xE2\x84\xAA" "ey", "ghp_", "gho_", "ghs_", "ghx_", "GHP_", "github_pat_",
      "sk_live_", "rk_live_", "SK_LIVE_", "xoxb-", "xoxp-", "xoxz-", "https://hooks.slack.com/services/T",
      "/B", "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN EC PRIVATE KEY-----",
      "-----BEGIN OPENSSH PRIVATE KEY-----", "-----BEGIN PGP PRIVATE KEY BLOCK-----", "-----begin rsa private key-----",
      "postgres://", "postgresql://", "mysql://", "mongodb://", "mongodb+srv://", "MYSQL://", "eyJ", ".eyJ",
      "api_key", "API-KEY", "apikey", "Api_Key", "password", "PASSWORD", "pa\xC5\xBF\xC5\xBFword", "PA\xC5\xBFSWORD",
      "secret", "SECRET", "\xC5\xBF" "ecret", "AC", "twilio_auth_token", "TWILIO-AUTH-TOKEN", "twilioauthtoken",
      "SG.", "//registry.npmjs.org/:_authToken=", "-us", "-us1", "-us12", "xxx", "EXAMPLE", "your-"};
  const std::vector<std::string> kSeparators = {
      "=", ":", "\"", "'", "@", "/", "-", "_", ".", "+", " ", "  ", "\t", "\v", "\f", "\r",
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x83", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  const std::vector<std::string> kOddCharacters = {
      "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xC2\xAD", "\xC3\xA9", "\xC3\x9F", "\xE2\x84\xAA", "\xC5\xBF",
      "\xC4\xB0", "\xC4\xB1", "\xE2\x84\xAB", "\xE6\x97\xA5", "\xF0\x9F\x94\x91", "\xCE\xA3", "\xCF\x82"};
  const std::vector<std::string> kAlphabets = {
      "0123456789abcdef", "0123456789ABCDEF", "0123456789",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/=",
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"};
};

TEST(Differential, EveryRuleAgreesWithPcre2) {
  const SecretPatterns table = build_secret_patterns();
  std::vector<Pcre2Rule> oracle;
  for (const auto& source : kPatternSources) {
    oracle.emplace_back(source.pattern);
    ASSERT_TRUE(oracle.back().ok()) << source.id;
  }
  std::vector<std::unique_ptr<RE2>> gates;
  for (const auto& source : kPatternSources)
    gates.push_back(std::make_unique<RE2>(to_re2_syntax(source.gate, LineBreaks::Allowed)));
  Corpus corpus(20261212);
  std::vector<int> hits(kRuleCount, 0);
  int mismatches = 0;
  for (int n = 0; n < 40000 && mismatches < 20; ++n) {
    const std::string line = corpus.line();
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      const Spans expected = oracle[r].matches(line);
      const Spans actual = re2_matches(*table.rules()[r].pattern, line);
      hits[r] += !expected.empty();
      if (actual != expected) {
        ++mismatches;
        ADD_FAILURE() << kPatternSources[r].id << " differs on: " << line;
      }
      // The gate must let through every line the rule matches, or the rule would be skipped.
      if (!actual.empty() && !RE2::PartialMatch(line, *gates[r])) {
        ++mismatches;
        ADD_FAILURE() << kPatternSources[r].id << " matches where its gate does not: " << line;
      }
    }
  }
  // The corpus must actually exercise every rule, or agreement means nothing.
  for (std::size_t r = 0; r < kRuleCount; ++r) EXPECT_GT(hits[r], 0) << kPatternSources[r].id << " never matched";
}

}  // namespace
}  // namespace keld::scanner
