// keldplus generate: passwords and keys from the right alphabets, UUIDs of version 4, JWTs that an
// independent library verifies, and bounds refused with a line rather than a crash.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "keldplus/commands/generators.hpp"
#include "support/process.hpp"
#include "support/python_oracle.hpp"

namespace {

using keldplus::commands::kAlphanumericAlphabet;
using keldplus::commands::kPasswordAlphabet;
using keldplus::commands::random_string;
using test_support::run_program;

test_support::RunResult keldplus(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  auto all = test_support::base_env();
  for (auto& [k, v] : env) all[k] = v;
  return run_program(KELDPLUS_BIN, args, {.env = all});
}

TEST(RandomString, EveryCharacterOfTheAlphabetAndNothingElse) {
  for (bool alphanumeric : {true, false}) {
    const std::string_view alphabet = alphanumeric ? kAlphanumericAlphabet : kPasswordAlphabet;
    auto s = random_string(20000, alphanumeric);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 20000u);
    const std::set<char> seen(s->begin(), s->end());
    EXPECT_EQ(seen, std::set<char>(alphabet.begin(), alphabet.end()));
  }
  EXPECT_EQ(random_string(0, false).value(), "");
}

TEST(KeldplusGenerate, PasswordsAndKeys) {
  auto r = keldplus({"generate", "password"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), 33u);
  EXPECT_EQ(r.out.substr(0, 32).find_first_not_of(kPasswordAlphabet), std::string::npos);

  r = keldplus({"generate", "password", "--length", "0"});
  EXPECT_EQ(r.out, "\n");

  r = keldplus({"generate", "password", "--length", "500", "--alphanumeric", "--copy"});
  ASSERT_GT(r.out.size(), 501u);
  EXPECT_EQ(r.out.substr(0, 500).find_first_not_of(kAlphanumericAlphabet), std::string::npos);
  EXPECT_EQ(r.out.substr(500), "\n\n\x1b[33m⚠\x1b[0m Not copied: keldplus does not use the clipboard\n");

  r = keldplus({"generate", "api-key"});
  ASSERT_EQ(r.out.size(), 35u);
  EXPECT_TRUE(r.out.starts_with("sk"));
  EXPECT_EQ(r.out.substr(2, 32).find_first_not_of(kAlphanumericAlphabet), std::string::npos);

  r = keldplus({"generate", "api-key", "--prefix", "", "--length", "5"});
  EXPECT_EQ(r.out.size(), 6u);
}

TEST(KeldplusGenerate, BoundsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"generate", "password", "--length", "1048577"}, "Length must be at most 1048576"},
      {{"generate", "api-key", "--length", "18446744073709551615"}, "Length must be at most 1048576"},
      {{"generate", "uuid", "--count", "1048577"}, "Count must be at most 1048576"},
  };
  for (const auto& c : cases) {
    auto r = keldplus(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\x1b[31m✗\x1b[0m " + c.err + "\n");
  }
  auto r = keldplus({"generate", "password", "--length", "1048576"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 1048577u);
}

TEST(KeldplusGenerate, UuidsAreVersionFourOfTheStandardVariant) {
  const std::string check =
      "import sys,uuid\n"
      "lines=sys.stdin.read().split('\\n')\n"
      "assert lines[-1]==''\n"
      "for l in lines[:-1]:\n"
      "  u=uuid.UUID(l)\n"
      "  assert u.version==4 and u.variant==uuid.RFC_4122, l\n"
      "  assert l in (str(u), str(u).upper(), u.hex), l\n"
      "print(len(lines)-1)";
  struct Case {
    std::string format;
    std::string shape;  // 'l' lower hyphenated, 'U' upper, 'h' no hyphens
  };
  for (const Case& c : std::vector<Case>{{"standard", "l"}, {"upper", "U"}, {"uppercase", "U"},
                                         {"UPPER", "l"}, {"nohyphen", "h"}, {"nohyphens", "h"}}) {
    auto r = keldplus({"generate", "uuid", "--count", "50", "--format", c.format});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test_support::python_output(check, r.out), "50\n") << c.format;
    const std::string first = r.out.substr(0, r.out.find('\n'));
    if (c.shape == "h") {
      EXPECT_EQ(first.size(), 32u) << c.format;
    } else {
      EXPECT_EQ(first.size(), 36u);
      EXPECT_EQ(first.find_first_of(c.shape == "U" ? "abcdef" : "ABCDEF"), std::string::npos) << c.format;
    }
  }
  EXPECT_EQ(keldplus({"generate", "uuid", "--count", "0"}).out, "\n");
}

TEST(KeldplusGenerate, JwtsVerifyWithAnIndependentLibrary) {
  const std::string verify =
      "import sys,jwt,json\n"
      "key,tok=sys.stdin.read().split('\\n')[:2]\n"
      "c=jwt.decode(tok,key,algorithms=['HS256'],options={'verify_exp':False})\n"
      "h=jwt.get_unverified_header(tok)\n"
      "print(json.dumps([h,c['sub'],c['exp']-c['iat'],len(c['jti']),sorted(c)]))";
  struct Case {
    std::string key;
    std::vector<std::string> extra;
    std::string subject;
    std::string span;
  };
  const std::vector<Case> cases = {
      {"s3cret", {}, "test-user", "86400"},
      {"", {"--expire-hours", "0"}, "test-user", "0"},
      {std::string(100, 'k'), {"--subject", "a \"quoted\" é\\", "--expire-hours=-5"}, "a \"quoted\" é\\", "-18000"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"generate", "jwt"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = keldplus(args, {{"KELDRIS_JWT_SECRET", c.key}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string token = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(token.substr(0, token.find('.')), "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9");
    EXPECT_EQ(token.size() - token.rfind('.') - 1, 43u);
    EXPECT_EQ(test_support::python_output(verify, c.key + "\n" + token + "\n"),
              "[{\"alg\": \"HS256\", \"typ\": \"JWT\"}, \"" +
                  test_support::python_output("import json,sys\nprint(json.dumps(sys.stdin.read())[1:-1],end='')", c.subject) + "\", " +
                  c.span + ", 8, [\"exp\", \"iat\", \"jti\", \"sub\"]]\n");
  }
}

TEST(KeldplusGenerate, JwtFailures) {
  auto r = keldplus({"generate", "jwt"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "fatal error: KELDRIS_JWT_SECRET environment variable must be set: environment variable not found\n");

  r = keldplus({"generate", "jwt"}, {{"KELDRIS_JWT_SECRET", "a\xff"}});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err,
            "fatal error: KELDRIS_JWT_SECRET environment variable must be set: environment variable was not valid unicode\n");

  for (const std::string hours : {"9223372036854775807", "-9223372036854775808", "2562047788015216"}) {
    r = keldplus({"generate", "jwt", "--expire-hours=" + hours}, {{"KELDRIS_JWT_SECRET", "k"}});
    EXPECT_EQ(r.status, 1) << hours;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\x1b[31m✗\x1b[0m An expiry of " + hours + " hours is out of range\n");
  }
}

// The report after the token shows the subject for a person to read: its controls escaped, so an
// escape sequence, a window title or a bidirectional override in it does not reach the terminal;
// the token carries the subject as it was given. The printed bytes, whole.
TEST(KeldplusGenerate, TheJwtReportShowsTheSubjectEscaped) {
  struct Case {
    std::string subject;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"user\x1B[2J", "user\\x1B[2J"},
      {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"invoice\u202Efdp.exe", "invoice\\u202Efdp.exe"},
      {"a\u0085b\x7F\u2066c\u2069", "a\\x85b\\x7F\\u2066c\\u2069"},
      {"plain é ☃", "plain é ☃"},
  };
  for (const auto& c : cases) {
    auto r =
        keldplus({"generate", "jwt", "-s", c.subject, "-e", "2"}, {{"KELDRIS_JWT_SECRET", "k"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string token = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(r.out.substr(token.size()),
              "\n\n\x1b[32m✓\x1b[0m Generated JWT token\n  Subject: " + c.shown +
                  "\n  Expires: 2 hours\n  Algorithm: HS256\n")
        << c.shown;
    EXPECT_EQ(
        test_support::python_output(
            "import sys, jwt\ntok = sys.stdin.read().strip()\n"
            "sys.stdout.buffer.write(jwt.decode(tok, 'k', algorithms=['HS256'])['sub'].encode())",
            token),
        c.subject);
  }
}

}  // namespace
