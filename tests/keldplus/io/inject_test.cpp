// keldplus inject: the format from the option or the file's extension, the JSON merge, the dry
// run, and files left alone when there is nothing sound to write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "keldplus/io/keldplus_with_app.hpp"
#include "support/python_oracle.hpp"
#include "support/raw_controls.hpp"

namespace {

using fake_app::Reply;
using keldplus_test::KeldplusWithApp;
using keldplus_test::plain;

// Returns only the permission bits, e.g. 0600; a failed stat is recorded as a test failure and
// leaves `st` zeroed, so the result is then 0.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// The format comes from `--format`, matched without regard to case ("YAML"), else from the
// extension (.yml and .YAML alike); anything else, and `--format csv` for inject, gives env
// content.
TEST(KeldplusInject, FormatFromOptionOrExtension) {
  KeldplusWithApp k;
  k.app().script({Reply::secrets({{"A", "x y"}, {"B", "2"}})});
  // YAML quotes every value, while env quotes only the value holding a space.
  const std::string yaml = "A: \"x y\"\nB: \"2\"\n";
  const std::string env = "A=\"x y\"\nB=2\n";
  struct Case {
    std::string target;
    std::vector<std::string> format;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"app.yml", {}, yaml},          {"app.YAML", {}, yaml},         {".env", {}, env},
      {"config.txt", {}, env},        {"noextension", {}, env},       {"out.txt", {"--format", "YAML"}, yaml},
      {"data.csv", {"--format", "csv"}, env},
      {"new.json", {}, "{\n  \"A\": \"x y\",\n  \"B\": \"2\"\n}"},
  };
  for (const auto& c : cases) {
    // Each target starts with other text, so the expected content also shows the old bytes are
    // replaced, not appended to.
    k.dir().write(c.target, "old content that must go\n");
    // Removing new.json right after it is written means the JSON case creates a fresh file rather
    // than merging into the old text.
    std::filesystem::remove(k.dir().path() / "new.json");
    std::vector<std::string> args = {"inject", "-p", "p", "-t", c.target};
    args.insert(args.end(), c.format.begin(), c.format.end());
    auto r = k.keldplus(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // With a file as target, the progress lines go to standard output.
    EXPECT_EQ(plain(r.out), "✓ Fetched 2 secrets from project 'p'\n✓ Injected 2 secrets into " + c.target + "\n");
    EXPECT_EQ(k.dir().read(c.target), c.content) << c.target;
    // Every file ends up with mode 0600, including one that already existed before the run.
    EXPECT_EQ(mode_of(k.dir().path() / c.target), 0600u) << c.target;
  }
}

// A secret replaces the member of the same name even when that member was an object ("nested");
// other members stay, and the output is sorted by key, indented by two spaces, with no trailing
// newline.
TEST(KeldplusInject, MergesIntoTheJsonObjectSorted) {
  KeldplusWithApp k;
  k.app().script({Reply::secrets({{"API_KEY", "new"}, {"nested", "flat now"}})});
  k.dir().write("settings.json", R"({"port": 8080, "API_KEY": "old", "nested": {"a": [1, 2]}, "keep": {"x": 1.5}})");
  auto r = k.keldplus({"inject", "-p", "p", "-t", "settings.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(k.dir().read("settings.json"),
            "{\n  \"API_KEY\": \"new\",\n  \"keep\": {\n    \"x\": 1.5\n  },\n  \"nested\": \"flat now\",\n  \"port\": 8080\n}");
  // Python's own JSON reader confirms the replaced key and the untouched port.
  EXPECT_EQ(test_support::python_output("import json,sys\nd=json.load(sys.stdin)\nprint(d['API_KEY'], d['port'])",
                   k.dir().read("settings.json")),
            "new 8080\n");
}

TEST(KeldplusInject, ATargetThatIsNoJsonObjectIsLeftAlone) {
  KeldplusWithApp k;
  k.app().script({Reply::secrets({{"A", "1"}})});
  // Refused inputs: an array, broken syntax, a UTF-8 byte-order mark before {}, an invalid UTF-8
  // byte inside a string, and a bare number; each fails with "Failed to write" and keeps its
  // bytes.
  for (const std::string& content : {std::string("[1, 2]"), std::string("{broken"), std::string("\xef\xbb\xbf{}"),
                                    std::string("{\"a\": \"\xff\"}"), std::string("42")}) {
    k.dir().write("c.json", content);
    auto r = k.keldplus({"inject", "-p", "p", "-t", "c.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(plain(r.err).starts_with("✗ Failed to write c.json: ")) << r.err;
    EXPECT_EQ(plain(r.out).find("Injected"), std::string::npos);
    EXPECT_EQ(k.dir().read("c.json"), content);
  }
}

// The members no secret names keep their numbers: every number the reader holds exactly is written
// back with its value, and a file holding one it cannot hold (a whole number beyond 64 bits, more
// digits than a double keeps) is refused and left as it was.
TEST(KeldplusInject, TheMergeKeepsEveryNumberOrChangesNothing) {
  KeldplusWithApp k;
  k.app().script({Reply::secrets({{"API_KEY", "new"}})});
  // Edge values a double or 64-bit integer still holds exactly: the largest unsigned and smallest
  // signed 64-bit integers, a trailing zero, an upper-case exponent, the smallest subnormal, and
  // -0.0.
  const std::string exact =
      R"({"u64": 18446744073709551615, "i64": -9223372036854775808, "half": 1.50, "e": 1E2, "tiny": 5e-324, )"
      R"("list": [0.1, -0.0, 2.5e-3]})";
  k.dir().write("ok.json", exact);
  auto r = k.keldplus({"inject", "-p", "p", "-t", "ok.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(plain(r.out).ends_with("✓ Injected 1 secrets into ok.json\n")) << r.out;
  // Python reads the numbers as written, whole numbers of any size exactly.
  const std::string same =
      "import json,sys\nfrom decimal import Decimal\n"
      "a=json.loads(sys.argv[1], parse_float=Decimal)\n"
      "b=json.load(sys.stdin, parse_float=Decimal)\n"
      "b.pop('API_KEY')\nprint(a==b)";
  // The comparison is by Decimal value, not text, so 1.50 equals 1.5 and 1E2 equals 100; once
  // API_KEY is popped, every other member must match the input.
  const auto check = test_support::run_python(same, {exact}, k.dir().read("ok.json"));
  EXPECT_EQ(check.out, "True\n") << k.dir().read("ok.json") << check.err;

  // Each number here cannot be held exactly: too many digits for 64 bits, one below the signed
  // minimum, more digits than a double keeps, an underflow, and one past the unsigned maximum.
  for (const std::string number : {"123456789012345678901234567890", "-9223372036854775809",
                                   "0.30000000000000001", "1e-400", "18446744073709551616"}) {
    const std::string content = "{\"id\": " + number + ", \"API_KEY\": \"old\"}";
    k.dir().write("big.json", content);
    r = k.keldplus({"inject", "-p", "p", "-t", "big.json"});
    EXPECT_EQ(r.status, 1);
    // The message quotes the number exactly as it stood in the file.
    EXPECT_EQ(plain(r.err), "✗ Failed to write big.json: the number " + number +
                                " would not be written back exactly\n");
    EXPECT_EQ(k.dir().read("big.json"), content) << number;
  }
}

// A merge writes back what it does not set as it was read: a whole number written "-0" stays
// "-0" wherever it stands, beside a plain 0 and a fractional -0.0 that keep their own forms.
TEST(KeldplusInject, TheMergeKeepsANegativeZeroAsWritten) {
  KeldplusWithApp k;
  const struct {
    std::string read;
    std::string written;
  } cases[] = {
      {R"({"z": -0})", "{\n  \"API_KEY\": \"new\",\n  \"z\": -0\n}"},
      {R"({"list": [0, -0, -0.0, -0e0, 1]})",
       "{\n  \"API_KEY\": \"new\",\n  \"list\": [\n    0,\n    -0,\n    -0.0,\n    -0.0,\n    1\n  ]\n}"},
      {R"({"a": {"b": [{"c": -0}], "e": {}, "f": []}})",
       "{\n  \"API_KEY\": \"new\",\n  \"a\": {\n    \"b\": [\n      {\n        \"c\": -0\n      }\n"
       "    ],\n    \"e\": {},\n    \"f\": []\n  }\n}"},
      {R"({"API_KEY": -0, "s": "-0"})", "{\n  \"API_KEY\": \"new\",\n  \"s\": \"-0\"\n}"},
  };
  for (const auto& c : cases) {
    k.app().script({Reply::secrets({{"API_KEY", "new"}})});
    k.dir().write("c.json", c.read);
    const auto r = k.keldplus({"inject", "-p", "p", "-t", "c.json"});
    EXPECT_EQ(r.status, 0) << c.read << ": " << r.err;
    EXPECT_EQ(k.dir().read("c.json"), c.written) << c.read;
  }
}

// An env target is left alone when a pair cannot be written, and the failure says which and why.
TEST(KeldplusInject, APairThatWouldBreakTheEnvFileIsRefused) {
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"A=B", "1"}, "✗ Failed to write .env: Secret key \"A=B\" cannot be written in env format\n"},
      {{"NUL_VALUE", std::string("a\0b", 3)},
       "✗ Failed to write .env: The value of secret key \"NUL_VALUE\" holds a NUL byte and cannot be written in "
       "env format\n"},
      {{"export A", "1"}, "✗ Failed to write .env: Secret key \"export A\" cannot be written in env format\n"},
      {{"PATH_VALUE", "C:\\Program Files\\ #x\\"},
       "✗ Failed to write .env: The value of secret key \"PATH_VALUE\" ends with a backslash and cannot be "
       "written in env format\n"},
  };
  for (const auto& [pair, message] : cases) {
    // A fresh fixture per case, so each refusal is seen against its own untouched .env.
    KeldplusWithApp k;
    k.app().script({Reply::secrets({{"OK", "1"}, pair})});
    k.dir().write(".env", "OLD=1\n");
    auto r = k.keldplus({"inject", "-p", "p", "-t", ".env"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(plain(r.err), message);
    EXPECT_EQ(k.dir().read(".env"), "OLD=1\n");
  }
}

// Nothing fetched is a failure (status 1); a project without secrets is not.
TEST(KeldplusInject, NothingToInjectTouchesNoFile) {
  const std::string original = "KEEP=me\n";
  struct Case {
    bool app_up;
    std::optional<Reply> reply;
    std::map<std::string, std::string> env;
    int status;
  };
  // An empty project exits 0 but still prints the warning and writes nothing; every fetch failure,
  // the Agent Share token case included, exits 1.
  const std::vector<Case> cases = {
      {false, std::nullopt, {}, 1},
      {true, Reply::secrets({}), {}, 0},
      {true, Reply::error("locked"), {}, 1},
      {true, Reply::close_after_request(), {}, 1},
      {true, std::nullopt, {{"KELDRIS_TOKEN", "kldr_agt_" + std::string(40, 'a')}}, 1},
  };
  for (const auto& c : cases) {
    KeldplusWithApp k(c.app_up);
    if (c.reply) k.app().script({*c.reply});
    k.dir().write(".env", original);
    auto r = k.keldplus({"inject", "-p", "p", "-t", ".env"}, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The warning ends standard output in every case, success or failure.
    EXPECT_TRUE(plain(r.out).ends_with("⚠ No secrets to inject\n")) << r.out;
    EXPECT_EQ(k.dir().read(".env"), original);
  }
}

TEST(KeldplusInject, DryRunMasksAndWritesNothing) {
  KeldplusWithApp k;
  // The four-character value is masked whole; the longer one shows its first two and last two
  // characters: "sk" + "****" + "89".
  k.app().script({Reply::secrets({{"SHORT", "abcd"}, {"LONG", "sk-live-0123456789"}})});
  auto r = k.keldplus({"inject", "-p", "p", "-t", "app.json", "--dry-run"});
  EXPECT_EQ(r.status, 0);
  // Without `-f` the format is shown as "auto", and a dry run creates no target file.
  EXPECT_EQ(plain(r.out),
            "✓ Fetched 2 secrets from project 'p'\n"
            "Dry run - would inject the following secrets:\n"
            "Target: app.json\nFormat: auto\n\n"
            "  SHORT=****\n  LONG=sk****89\n");
  EXPECT_FALSE(std::filesystem::exists(k.dir().path() / "app.json"));
}

TEST(KeldplusInject, AnUnwritableTargetIsReportedWithStatusOne) {
  KeldplusWithApp k;
  k.app().script({Reply::secrets({{"A", "1"}})});
  // The parent folders do not exist, so the write itself fails after a successful fetch.
  auto r = k.keldplus({"inject", "-p", "p", "-t", "missing/dir/.env"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(plain(r.err).starts_with("✗ Failed to write missing/dir/.env: ")) << r.err;
}

// What inject prints for a person to read shows the controls of the project, the target, the
// format, the keys and the values escaped; the file written holds them as they are.
TEST(KeldplusInject, PrintedTextShowsControlsEscaped) {
  KeldplusWithApp k;
  const std::string controls(test_support::kEveryControl);
  // The escaped form every printed line must show in place of the raw controls.
  const std::string shown =
      "\\x1B[2J\\x1B]0;t\\x07\\x85\\x9B\\x7F\\u061C\\u200E\\u200F\\u202A"
      "\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069";
  const std::string target = "out" + controls + ".env";
  const std::string folder = "dir" + controls;
  std::filesystem::create_directory(k.dir().path() / folder);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  };
  // A key holds every control but NEL, a line break that no env file can hold in a key.
  std::string key_controls = controls;
  // NEL is two bytes in UTF-8, so two are erased from the raw text and four characters ("\x85")
  // from its escaped form.
  key_controls.erase(key_controls.find("\u0085"), 2);
  std::string key_shown = shown;
  key_shown.erase(key_shown.find("\\x85"), 4);
  const std::vector<Case> cases = {
      {{"-p", "p" + controls, "-t", target, "-f", "env" + controls, "--dry-run"},
       {"Fetched 1 secrets from project 'p" + shown + "'\n", "Target: out" + shown + ".env\n",
        "Format: env" + shown + "\n\n  KEY" + key_shown + "=va****\\u2068\\u2069\n"}},
      {{"-p", "p", "-t", target}, {"Injected 1 secrets into out" + shown + ".env\n"}},
      {{"-p", "p", "-t", folder}, {"Failed to write dir" + shown + ": "}},
  };
  for (const auto& c : cases) {
    k.app().script({Reply::secrets({{"KEY" + key_controls, "value-" + controls}})});
    std::vector<std::string> args = {"inject"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = k.keldplus(args);
    // Neither standard output nor standard error may carry any raw control in any case.
    EXPECT_THAT(test_support::raw_controls(r.out + r.err), ::testing::IsEmpty())
        << ::testing::PrintToString(c.args);
    for (const auto& text : c.shown) EXPECT_THAT(r.out + r.err, ::testing::HasSubstr(text));
  }
  // The data itself holds key and value byte for byte, with no escaping, ending in one line feed.
  EXPECT_EQ(k.dir().read(target), "KEY" + key_controls + "=value-" + controls + "\n");
}

}  // namespace
