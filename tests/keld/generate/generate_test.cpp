// keld generate: the generators and score as functions, the command as a real process, and the
// UUIDs and tokens checked by Debian's python3 (uuid, python3-jwt) as independent readers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keld/commands/generate.hpp"
#include "support/process.hpp"
#include "support/python_oracle.hpp"

namespace {

namespace gen = keld::generate;
using test_support::run_program;
using test_support::RunResult;
using ::testing::HasSubstr;

// Every refusal checked in this file starts with these exact bytes: the word wrapped in the escape
// sequences that colour it red, then a blank and the message.
const std::string kErrorWord = "\x1b[31mError:\x1b[0m";
// The prefix of the warning a bad `--claims` argument produces, coloured yellow; the command still
// exits 0 after it.
const std::string kWarningWord = "\x1b[33mWarning:\x1b[0m";
// Every successful `generate jwt` run ends its standard error with this note, also after a claims
// warning, so tests compare it whole or as a suffix.
const std::string kNote =
    "\x1b[33mNote:\x1b[0m This is a test JWT token. Do not use in production without proper key "
    "management.\n";

// Runs the built binary as a separate process and returns its exit status and what it wrote to
// standard output and standard error.
RunResult keld(const std::vector<std::string>& args) { return run_program(KELD_BIN, args); }

// Splits on line feeds with getline. A final line feed adds no empty element, so "a\nb\n" gives
// {"a", "b"}. An empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True when every character of `s` occurs in `set`. An empty `s` is always true, so callers check
// the length separately.
bool all_in(std::string_view s, std::string_view set) {
  return std::all_of(s.begin(), s.end(), [&](char c) { return set.find(c) != set.npos; });
}

// ---- draws -------------------------------------------------------------------------------

TEST(RandomDraws, StayInRangeAndFavourNoValue) {
  // One source of draws feeds every call in this test, so the counts cover a long run of its
  // bytes, not many fresh starts.
  vault::generator::BufferedRandom draws;
  // 88 does not divide 256: taking a byte modulo 88 would make the first 80 values half again as
  // likely as the rest, which these counts would show plainly.
  std::array<int, 88> counts{};
  // 880,000 draws over 88 values give about 10,000 each. With a plain modulo, 256 = 2 × 88 + 80,
  // so values 0–79 would be hit by three byte values and 80–87 by two. That is a ratio of 1.5,
  // well past the 1.2 allowed here.
  for (int i = 0; i < 880'000; ++i) {
    const auto v = vault::generator::random_below(draws, 88);
    ASSERT_LT(v, 88u);
    ++counts[v];
  }
  // If some value were never drawn, `*lo` would be 0 and the double division would give infinity,
  // so the check would fail rather than crash.
  const auto [lo, hi] = std::minmax_element(counts.begin(), counts.end());
  EXPECT_LT(static_cast<double>(*hi) / *lo, 1.2);

  // Bounds on both sides of one-, two- and three-byte edges, plus 1, where 0 is the only allowed
  // result, and the largest password length.
  for (std::uint32_t n : {1u, 2u, 255u, 256u, 257u, 65'537u, 1'048'576u}) {
    for (int i = 0; i < 200; ++i) ASSERT_LT(vault::generator::random_below(draws, n), n) << n;
  }
}

// ---- passwords -------------------------------------------------------------------------------

TEST(Charsets, HaveTheDocumentedShape) {
  // The 62 letters and digits plus the 26 symbols below make the 88 characters of the full set.
  EXPECT_EQ(gen::kFullCharset.size(), 88u);
  EXPECT_EQ(gen::kAlphanumericCharset.size(), 62u);
  EXPECT_EQ(gen::kSymbolCharset, "!@#$%^&*()_+-=[]{}|;:,.<>?");
}

TEST(SecurePassword, ShortestHoldsOneOfEachClassInAnyOrder) {
  vault::generator::BufferedRandom draws;
  std::set<std::string> orders;
  // Each order is drawn with chance 1/24: after n passwords one of them is still missing with
  // chance 24 * (23/24)^n, about 7e-5 for n = 300 but below 1e-30 for n = 2000.
  for (int i = 0; i < 2000; ++i) {
    // Length 4 is the shortest the command accepts, so each of the four classes must appear
    // exactly once.
    const std::string p = gen::secure_password(4, draws);
    ASSERT_EQ(p.size(), 4u);
    std::string shape;
    for (char c : p) {
      // Each byte is cast to unsigned char before the ctype calls, since a negative char there is
      // undefined. Anything that is not upper, lower or digit counts as a symbol.
      shape += std::isupper(static_cast<unsigned char>(c))   ? 'U'
               : std::islower(static_cast<unsigned char>(c)) ? 'l'
               : std::isdigit(static_cast<unsigned char>(c)) ? 'd'
                                                             : 's';
    }
    // Sorting drops the order. In ASCII 'U' sorts before 'd', 'l' and 's', so "Udls" means exactly
    // one character of each class.
    std::string sorted = shape;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, "Udls") << p;
    ASSERT_TRUE(all_in(p, gen::kFullCharset)) << p;
    // The unsorted shape is kept so the set counts distinct positions of the classes.
    orders.insert(shape);
  }
  // The shuffle moves the four classes around: all 24 orders turn up.
  EXPECT_EQ(orders.size(), 24u);
}

// One row of expected strength: the numeric score, its label, and the entropy as printed to one
// decimal.
struct ScoreCase {
  std::string password;
  int score;
  std::string label;
  std::string entropy;
};

TEST(PasswordScore, FollowsLengthAndClasses) {
  // The expected entropies equal length × log2 of the pool of classes present. "Aa1!Aa1!" is 8 ×
  // log2 94 = 52.4, "Aa1Aa1…" is 16 × log2 62 = 95.3, and four blanks are 4 × log2 32 = 20.0. The
  // scores fit one point per class present, plus one at length 8 and one more at 16.
  const std::vector<ScoreCase> cases = {
      {"Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!", 6, "Strong", "209.7"},
      {"Aa1!Aa1!", 5, "Good", "52.4"},
      {"Aa1!Aa1!Aa1!Aa1", 5, "Good", "98.3"},
      {"Aa1Aa1Aa1Aa1Aa1A", 5, "Good", "95.3"},
      {"Aa1!Aa1", 4, "Fair", "45.9"},
      {"Abc1", 3, "Fair", "23.8"},
      {"abcdefgh", 2, "Weak", "37.6"},
      {"ABCD", 1, "Weak", "18.8"},
      {"    ", 1, "Weak", "20.0"},
      {"", 0, "Weak", "0.0"},
  };
  // The score and label come from score_password. The entropy is only checked through the report
  // line that prints it.
  for (const auto& c : cases) {
    const auto s = gen::score_password(c.password);
    EXPECT_EQ(s.score, c.score) << c.password;
    EXPECT_EQ(s.label, c.label) << c.password;
    const std::string report = gen::password_report(c.password, false);
    EXPECT_THAT(report, HasSubstr("  Entropy:   " + c.entropy + " bits\n")) << c.password;
  }
}

// The `true` argument selects "alphanumeric" on the Charset line. The label colour follows the
// strength: green for Good, red for Weak, yellow for Fair.
TEST(PasswordReport, HasItsFixedLines) {
  EXPECT_EQ(gen::password_report("Aa1!Aa1!", true),
            "\x1b[36mGenerated Password:\x1b[0m\n"
            "  Length:    8\n"
            "  Strength:  \x1b[32mGood\x1b[0m\n"
            "  Entropy:   52.4 bits\n"
            "  Charset:   alphanumeric\n"
            "\n");
  EXPECT_THAT(gen::password_report("ABCD", false),
              HasSubstr("  Strength:  \x1b[31mWeak\x1b[0m\n"));
  EXPECT_THAT(gen::password_report("Abc1", false),
              HasSubstr("  Strength:  \x1b[33mFair\x1b[0m\n"));
}

TEST(GeneratePasswordCommand, RefusesLengthsOutsideItsRange) {
  // The range edges 3 and 0 are below the minimum of 4, and 1048577 is one past the maximum. The
  // last value is 2^64 − 1, which must be refused, not wrapped into range.
  for (const std::string length : {"3", "0", "1048577", "18446744073709551615"}) {
    const auto r = keld({"generate", "password", "--length", length});
    EXPECT_EQ(r.status, 1) << length;
    EXPECT_EQ(r.out, "") << length;
    // The message depends on which end of the range was crossed.
    const std::string expected = length == "3" || length == "0"
                                     ? " Password length must be at least 4\n"
                                     : " Password length must be at most 1048576\n";
    EXPECT_EQ(r.err, kErrorWord + expected) << length;
  }
}

TEST(GeneratePasswordCommand, PrintsOnlyThePasswordOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::size_t length;
    std::string_view charset;
  };
  // The default is 32 characters from the full set. `--secure` alone keeps the full set, and only
  // `--alphanumeric` narrows it.
  const std::vector<Case> cases = {
      {{}, 32, gen::kFullCharset},
      {{"-l", "4"}, 4, gen::kFullCharset},
      {{"--length", "1048576"}, 1'048'576, gen::kFullCharset},
      {{"--alphanumeric", "--secure", "-l", "200"}, 200, gen::kAlphanumericCharset},
      {{"--secure", "-l", "9"}, 9, gen::kFullCharset},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"generate", "password"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = keld(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Standard output holds the password and one line feed, nothing else, so it can be piped as
    // is.
    ASSERT_EQ(r.out.size(), c.length + 1);
    EXPECT_EQ(r.out.back(), '\n');
    // The substring leaves out the final line feed, which is not in either set.
    EXPECT_TRUE(all_in(std::string_view(r.out).substr(0, c.length), c.charset));
  }
}

TEST(GeneratePasswordCommand, VerboseReportGoesToStandardError) {
  auto r = keld({"generate", "password", "--alphanumeric", "--secure", "--verbose"});
  ASSERT_EQ(r.status, 0);
  // With `--verbose`, standard output still holds only the password line.
  ASSERT_EQ(lines_of(r.out).size(), 1u);
  const std::string password = lines_of(r.out)[0];
  // The report goes to standard error and matches what password_report gives for the printed
  // password, with `true` because the run used `--alphanumeric`.
  EXPECT_EQ(r.err, gen::password_report(password, true));
  EXPECT_THAT(r.err, HasSubstr("  Charset:   alphanumeric\n"));

  // Twelve characters of the full set with `--secure` are expected to score Good, as 4 classes
  // plus 1 point for length 8 make 5.
  r = keld({"generate", "password", "--secure", "--verbose", "-l", "12"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, gen::password_report(lines_of(r.out).at(0), false));
  EXPECT_THAT(r.err, HasSubstr("  Charset:   full\n"));
  EXPECT_THAT(r.err, HasSubstr("  Strength:  \x1b[32mGood\x1b[0m\n"));
}

// ---- UUIDs ---------------------------------------------------------------------------------

TEST(UuidFormat, StampsVersionAndVariantInEveryForm) {
  gen::UuidBytes all_ones;
  // All bits set makes every stamped bit visible: ff becomes 4f at the version byte and bf at the
  // variant byte. With zero bytes, those bytes become 40 and 80.
  all_ones.fill(0xFF);
  const auto stamped = gen::stamp_uuid_v4(all_ones);
  EXPECT_EQ(gen::format_uuid(stamped, "standard"), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(gen::format_uuid(gen::stamp_uuid_v4({}), "compact"), "00000000000040008000000000000000");
  EXPECT_EQ(gen::format_uuid(stamped, "urn"), "urn:uuid:ffffffff-ffff-4fff-bfff-ffffffffffff");
  // Form names are exact. "URN" and any unknown name such as "braces" give the standard form.
  EXPECT_EQ(gen::format_uuid(stamped, "URN"), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(gen::format_uuid(stamped, "braces"), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

// Python's uuid module reads each line as version 4 with the RFC variant, and the form matches.
const char* kUuidOracle = R"PY(
import sys, uuid
form, text = sys.argv[1], sys.argv[2]
lines = text.split("\n")
assert lines[-1] == "", "missing final line feed"
for line in lines[:-1]:
    u = uuid.UUID(line)
    assert u.version == 4, line
    assert u.variant == uuid.RFC_4122, line
    want = {"urn": u.urn, "compact": u.hex}.get(form, str(u))
    assert line == want, (line, want)
print(len(lines) - 1)
)PY";

TEST(GenerateUuidCommand, PythonReadsEveryFormAsVersion4) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"standard", "100"}, {"compact", "7"}, {"urn", "3"}, {"URN", "2"}, {"anything", "1"}};
  for (const auto& [form, count] : cases) {
    const auto r = keld({"generate", "uuid", "--format", form, "--count", count});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto check = test_support::run_python(kUuidOracle, {form, r.out});
    EXPECT_EQ(check.status, 0) << form << ": " << check.err;
    EXPECT_EQ(check.out, count + "\n") << form;
  }
  const auto one = keld({"generate", "uuid"});
  // One UUID is 36 characters plus its line feed.
  EXPECT_EQ(one.out.size(), 37u);
  const auto many = keld({"generate", "uuid", "-n", "100"});
  const auto lines = lines_of(many.out);
  // All 100 lines of one run are distinct.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 100u);
}

TEST(GenerateUuidCommand, RefusesCountsOutsideOneToHundred) {
  // 0 and 101 lie just outside the range, and 2^64 − 1 must not wrap into it.
  for (const std::string count : {"0", "101", "18446744073709551615"}) {
    const auto r = keld({"generate", "uuid", "--count", count});
    EXPECT_EQ(r.status, 1) << count;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kErrorWord + " Count must be between 1 and 100\n");
  }
}

// ---- JSON Web Tokens ---------------------------------------------------------------------------

// Verifies the token with python3-jwt under the given secret and prints its claims and header.
const char* kJwtOracle = R"PY(
import json, sys, jwt
token, secret = sys.argv[1], sys.argv[2]
claims = jwt.decode(token, secret, algorithms=["HS256"],
                    options={"verify_exp": False, "verify_iat": False, "verify_aud": False})
print(json.dumps(claims, sort_keys=True))
print(json.dumps(jwt.get_unverified_header(token)))
)PY";

// A generated token, with the claims and header as python3-jwt decoded them. The JSON fields stay
// empty when the check failed.
struct Token {
  std::string text;
  std::string claims_json;  // as python read them, sorted
  std::string header_json;
};

// Runs `generate jwt` with the secret and extra arguments, then has Python verify the HS256
// signature with that same secret. Expiry, issued-at and audience checks are off so past or fixed
// times still decode. It uses EXPECT rather than ASSERT because gtest's ASSERT only works in
// functions returning void.
Token verified_token(const std::vector<std::string>& extra, const std::string& secret) {
  std::vector<std::string> args{"generate", "jwt", "--secret", secret};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto r = keld(args);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  EXPECT_EQ(lines.size(), 1u);
  // With no output line the text is empty, so the Python check fails visibly instead of indexing
  // past the end.
  Token t{lines.empty() ? "" : lines[0], "", ""};
  const auto check = test_support::run_python(kJwtOracle, {t.text, secret});
  EXPECT_EQ(check.status, 0) << check.err;
  const auto out = lines_of(check.out);
  // The fields are filled only when Python printed both lines. Otherwise they stay empty and the
  // callers' substring checks fail.
  if (out.size() == 2) t.claims_json = out[0], t.header_json = out[1];
  return t;
}

// "exp" is taken from a second reading of the clock, which may have moved on by a second.
MATCHER_P(SecondsApart, expected, "") { return arg == expected || arg == expected + 1; }

// Looks for `"name": ` as json.dumps writes it, with a blank after the colon, then skips the name
// plus its two quotes, colon and blank before parsing the number. For `{"exp": 90, …}` and "exp",
// it skips 7 characters and reads 90. It returns -1 when the claim is absent.
long long claim_number(const std::string& json, const std::string& name) {
  const auto at = json.find("\"" + name + "\": ");
  return at == std::string::npos ? -1 : std::stoll(json.substr(at + name.size() + 4));
}

TEST(GenerateJwtCommand, DefaultTokenVerifiesWithPython) {
  const auto r = keld({"generate", "jwt", "--secret", "s3cret"});
  ASSERT_EQ(r.status, 0);
  // Standard error holds only the note.
  EXPECT_EQ(r.err, kNote);
  // A second run is verified by Python; the first one only checked standard error.
  const Token t = verified_token({}, "s3cret");
  EXPECT_THAT(t.claims_json, HasSubstr(R"("iss": "keldris-cli")"));
  EXPECT_THAT(t.claims_json, HasSubstr(R"("sub": "test-user")"));
  // The default lifetime is 24 hours, that is 86,400 seconds, or 86,401 if the clock ticked
  // between readings.
  EXPECT_THAT(claim_number(t.claims_json, "exp") - claim_number(t.claims_json, "iat"),
              SecondsApart(24 * 3600));
  EXPECT_EQ(t.header_json, R"({"typ": "JWT", "alg": "HS256"})");
  // The header part is fixed, and the claims are written in ascending name order.
  const std::string header = t.text.substr(0, t.text.find('.'));
  // The first segment is fixed text because the header is always the same.
  EXPECT_EQ(header, "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9");
  // Decodes the payload segment, restoring the padding base64url drops. Python's `-len(p) % 4`
  // gives 2 for a length of 10.
  const std::string decoded = lines_of(
      test_support::run_python("import base64,sys; p=sys.argv[1].split('.')[1]; "
             "print(base64.urlsafe_b64decode(p + '=' * (-len(p) % 4)).decode())",
             {t.text}).out).at(0);
  // The raw payload is compact JSON with its names in ascending order.
  EXPECT_THAT(decoded, ::testing::MatchesRegex(
      R"(\{"exp":[0-9]+,"iat":[0-9]+,"iss":"keldris-cli","sub":"test-user"\})"));
}

TEST(GenerateJwtCommand, OptionsAndClaimsShapeThePayload) {
  // `--expire-hours=-1` attaches the negative number to its option. The claims JSON has blanks
  // around it and names "role" twice.
  const Token t = verified_token({"--subject", "ana", "--issuer", "ci", "--expire-hours=-1", "--claims",
                                  R"( {"sub":"override","role":["admin"],"n":{"x":null},"iss":1,"role":"dup"} )"},
                                 "k");
  // Claims given with `--claims` replace `--subject` and `--issuer`. A non-string "iss" stays a
  // number, the later "role" wins, and a nested null is kept.
  EXPECT_THAT(t.claims_json, HasSubstr(R"("sub": "override")"));
  EXPECT_THAT(t.claims_json, HasSubstr(R"("iss": 1)"));
  EXPECT_THAT(t.claims_json, HasSubstr(R"("role": "dup")"));
  EXPECT_THAT(t.claims_json, HasSubstr(R"("n": {"x": null})"));
  // A negative expiry puts "exp" an hour before "iat".
  EXPECT_THAT(claim_number(t.claims_json, "exp") - claim_number(t.claims_json, "iat"),
              SecondsApart(-3600));

  // "iat" and "exp" given as claims replace the computed times.
  const Token times = verified_token({"--claims", R"({"iat":5,"exp":6})"}, "k");
  EXPECT_EQ(claim_number(times.claims_json, "iat"), 5);
  EXPECT_EQ(claim_number(times.claims_json, "exp"), 6);
}

TEST(GenerateJwtCommand, EmptySecretSignsWithAnEmptyKey) {
  // An empty secret still signs, and Python verifies the token with an empty key.
  const Token t = verified_token({}, "");
  EXPECT_THAT(t.claims_json, HasSubstr(R"("sub": "test-user")"));
}

// Builds `depth` nested objects around 1: depth 2 gives {"a":{"a":1}}.
std::string nested_object(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += R"({"a":)";
  return s + "1" + std::string(depth, '}');
}

TEST(GenerateJwtCommand, BadClaimsWarnAndStillGiveAToken) {
  // An array, trailing text, empty input, an unclosed object, a bare string, a byte-order mark
  // before {}, and 129 levels of nesting. Each one gives the warning, still exits 0, and yields a
  // valid token with the default claims.
  for (const std::string& claims : std::vector<std::string>{"[1,2]", R"({"a":1} trailing)", "", "{", "\"text\"",
                                   "\xEF\xBB\xBF{}", nested_object(129)}) {
    const auto r = keld({"generate", "jwt", "--secret", "k", "--claims", claims});
    EXPECT_EQ(r.status, 0) << claims;
    EXPECT_THAT(r.err, ::testing::StartsWith(kWarningWord + " Invalid claims JSON: ")) << claims;
    EXPECT_THAT(r.err, ::testing::EndsWith(kNote)) << claims;
    const auto check = test_support::run_python(kJwtOracle, {lines_of(r.out).at(0), "k"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_THAT(check.out, HasSubstr(R"("sub": "test-user")"));
  }
}

TEST(GenerateJwtCommand, ClaimsNestedToTheLimitAreKept) {
  // 128 levels of nesting are still accepted as claims.
  const Token t = verified_token({"--claims", nested_object(128)}, "k");
  // Python prints the innermost levels with blanks after the colons.
  EXPECT_THAT(t.claims_json, HasSubstr(R"("a": {"a": {"a": 1}}})"));
}

TEST(GenerateJwtCommand, RandomKeysDifferEveryRun) {
  // Without `--secret` each run signs with its own random key. Fixed times make the header and
  // payload equal, so only the part after the last '.' may differ.
  const auto a = keld({"generate", "jwt", "--claims", R"({"iat":1,"exp":2})"});
  const auto b = keld({"generate", "jwt", "--claims", R"({"iat":1,"exp":2})"});
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  const auto body = [](const std::string& t) { return t.substr(0, t.rfind('.')); };
  EXPECT_EQ(body(a.out), body(b.out));
  EXPECT_NE(a.out, b.out);
}

TEST(GenerateJwtCommand, ExpiryOutsideTheCalendarIsAFatalStop) {
  // 3,000,000,000 hours is 1.08e13 seconds, past the latest allowed instant of about 8.2e12. The
  // 64-bit extremes must stop the run rather than overflow when multiplied by 3600.
  for (const std::string hours : {"3000000000", "-3000000000", "9223372036854775807",
                                  "-9223372036854775808"}) {
    const auto r = keld({"generate", "jwt", "--secret", "k", "--expire-hours=" + hours});
    // A fatal stop exits with 101 and writes nothing on standard output.
    EXPECT_EQ(r.status, 101) << hours;
    EXPECT_EQ(r.out, "") << hours;
    EXPECT_THAT(r.err, HasSubstr("hours")) << hours;
  }
}

// expiry_after(start, hours) gives start + hours × 3600 when the result stays inside the calendar
// and nothing otherwise. One hour from latest − 3600 lands exactly on latest, while from latest −
// 3599 it lands one second past.
TEST(ExpiryAfter, AcceptsTheCalendarEdges) {
  // 262143-12-31T23:59:59Z and -262144-01-01T00:00:00Z, the outermost instants a claim may name.
  constexpr std::int64_t latest = 8'210'298'412'799;
  constexpr std::int64_t earliest = -8'334'632'851'200;
  EXPECT_EQ(gen::expiry_after(latest - 3600, 1).value(), latest);
  EXPECT_FALSE(gen::expiry_after(latest - 3599, 1).has_value());
  EXPECT_EQ(gen::expiry_after(earliest + 3600, -1).value(), earliest);
  EXPECT_FALSE(gen::expiry_after(earliest + 3599, -1).has_value());
  // Zero hours from 0 stays 0.
  EXPECT_EQ(gen::expiry_after(0, 0).value(), 0);
}

}  // namespace
