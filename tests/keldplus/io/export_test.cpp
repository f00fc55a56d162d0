// keldplus export: every format reads back exactly with the usual readers, progress lines stay out
// of the data, and a failed fetch leaves an existing file as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "keldplus/io/keldplus_with_app.hpp"
#include "support/dotenv_shapes.hpp"
#include "support/python_oracle.hpp"
#include "support/raw_controls.hpp"
#include "support/yaml_keys.hpp"

namespace {

using fake_app::Reply;
using keldplus_test::KeldplusWithApp;
using keldplus_test::plain;

// Values that break naive writers of each format.
const fake_app::Pairs kAwkward = {
    {"PLAIN", "postgres://h/db"},
    {"BLANK", "a b"},
    {"QUOTES", "say \"hi\" 'there'"},
    {"HASH", "x#y=z"},
    {"BACKSLASH", "C:\\path\\n"},
    {"NEWLINE", "line1\nline2"},
    {"CR", "a\rb"},
    {"TAB", "\tt"},
    {"UNICODE", "é€😀 \u2028x"},
    {"EMPTY", ""},
    {"COLON", "key: value"},
    {"YES", "yes"},
};

const std::string kAsDict = "import json,sys\nprint(json.dumps(d, sort_keys=True))";

std::string expected_dict(const fake_app::Pairs& pairs) {
  return test_support::python_output("import json,sys\nd=dict(json.load(sys.stdin)['Secrets'])\n" + kAsDict, fake_app::secrets_json(pairs));
}

TEST(KeldplusExport, EveryFormatReadsBackExactly) {
  KeldplusWithApp k;
  k.app().script({Reply::secrets(kAwkward)});
  const std::string want = expected_dict(kAwkward);
  struct Case {
    std::string format;
    std::string reader;  // reads standard input into the dict d
  };
  const std::vector<Case> cases = {
      {"env", "import io,sys,dotenv\nd=dict(dotenv.dotenv_values(stream=io.StringIO(sys.stdin.read())))"},
      {"yaml", "import sys,yaml\nd=yaml.safe_load(sys.stdin.read())"},
      {"json", "import sys,json\nd=json.load(sys.stdin)"},
      {"csv",
       "import sys,csv,io\nrows=list(csv.reader(io.StringIO(sys.stdin.read(),newline='')))\n"
       "assert rows[0]==['key','value']\nd=dict(rows[1:])"},
  };
  for (const auto& c : cases) {
    auto r = k.keldplus({"export", "-p", "p", "--format", c.format, "-o", "out." + c.format});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(plain(r.out), "✓ Fetched 12 secrets from project 'p'\n✓ Exported 12 secrets to out." + c.format + "\n");
    const std::string file = k.dir().read("out." + c.format);
    EXPECT_EQ(test_support::python_output(c.reader + "\n" + kAsDict, file), want) << c.format << "\n" << file;

    struct stat st{};
    ASSERT_EQ(::stat((k.dir().path() / ("out." + c.format)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.format;
  }
}

TEST(KeldplusExport, ToStandardOutputTheDataStandsAlone) {
  KeldplusWithApp k;
  k.app().script({Reply::secrets({{"A", "1"}, {"A", "2"}, {"B", "x y"}})});
  auto r = k.keldplus({"export", "-p", "p", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"A\": \"2\",\n  \"B\": \"x y\"\n}\n");
  EXPECT_EQ(plain(r.err), "✓ Fetched 3 secrets from project 'p'\n");

  r = k.keldplus({"export", "-p", "p"});
  EXPECT_EQ(r.out, "A=1\nA=2\nB=\"x y\"\n\n");

  r = k.keldplus({"export", "-p", "p", "--format", "csv"}, {{"KELDRIS_TOKEN", "kldr_agt_" + std::string(40, 'a')}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Status 1 comes with its reason, whichever way the Agent Share path ends.
  EXPECT_EQ(plain(r.err),
            "ℹ Fetching secrets from Agent Share for project 'p'...\n"
            "✗ Agent Share gave no secrets for project 'p'; nothing was exported\n");
  r = k.keldplus({"export", "-p", "p", "--agent-share", "-o", "out.env"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(plain(r.err),
            "✗ Agent token required. Set KELDRIS_TOKEN environment variable\n"
            "✗ Agent Share gave no secrets for project 'p'; nothing was exported\n");
  EXPECT_FALSE(std::filesystem::exists(k.dir().path() / "out.env"));
}

// The desktop application's text is shown as it is, never acted on by the terminal: neither
// controls nor bidirectional overrides, which could show a name in another order than it has.
TEST(KeldplusExport, TheApplicationsErrorIsShownAsItIs) {
  KeldplusWithApp k;
  k.app().script({Reply::error("no project invoice\u202Efdp.exe\x1b[2J \u2067x\u2069")});
  auto r = k.keldplus({"export", "-p", "p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(plain(r.err),
            "✗ Desktop app error: no project invoice\\u202Efdp.exe\\x1B[2J \\u2067x\\u2069\n");
}

// The refusal names what is at fault: the key, or the value of a key that is itself fine.
TEST(KeldplusExport, APairThatWouldBreakTheEnvFileIsRefused) {
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"BAD\nINJECTED", "2"}, "✗ Secret key \"BAD\\nINJECTED\" cannot be written in env format\n"},
      {{"NUL_VALUE", std::string("a\0b", 3)},
       "✗ The value of secret key \"NUL_VALUE\" holds a NUL byte and cannot be written in env format\n"},
  };
  for (const auto& [pair, message] : cases) {
    KeldplusWithApp k;
    k.app().script({Reply::secrets({{"OK", "1"}, pair})});
    k.dir().write(".env", "OLD=1\n");
    auto r = k.keldplus({"export", "-p", "p", "-o", ".env"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(plain(r.err), message);
    EXPECT_EQ(k.dir().read(".env"), "OLD=1\n");
  }
}

// Whatever goes wrong with the fetch, the existing file keeps every byte and nothing claims an
// export.
TEST(KeldplusExport, AFailedFetchLeavesTheFileAlone) {
  const std::string original = "KEEP=me\nOTHER=\"x y\"\n";
  struct Case {
    std::string name;
    bool app_up;
    std::optional<Reply> reply;
    std::map<std::string, std::string> env;
  };
  const std::vector<Case> cases = {
      {"app down", false, std::nullopt, {}},
      {"closed", true, Reply::close_after_request(), {}},
      {"error reply", true, Reply::error("locked"), {}},
      {"agent share", true, std::nullopt, {{"KELDRIS_TOKEN", "kldr_agt_" + std::string(40, 'a')}}},
  };
  for (const auto& c : cases) {
    KeldplusWithApp k(c.app_up);
    if (c.reply) k.app().script({*c.reply});
    k.dir().write(".env", original);
    auto r = k.keldplus({"export", "-p", "p", "-o", ".env"}, c.env);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(k.dir().read(".env"), original) << c.name;
    EXPECT_EQ(plain(r.out).find("Exported"), std::string::npos) << c.name;
  }
}

// keldplus has sent its request and has no answer: it can only be waiting. Closing the connection
// then shows that it was still reading, and what it makes of a reply that never came.
TEST(KeldplusExport, APeerThatNeverAnswers) {
  KeldplusWithApp k;
  k.app().script({Reply::never()});
  k.dir().write(".env", "KEEP=1\n");
  test_support::RunResult r;
  std::thread keldplus([&] { r = k.keldplus({"export", "-p", "p", "-o", ".env"}); });
  k.app().wait_for_requests(1);
  k.app().release();
  keldplus.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(plain(r.err), "✗ Failed to communicate with desktop app: Connection closed\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(k.dir().read(".env"), "KEEP=1\n");
}

// A path that cannot be written is a handled failure, as it is for inject: the failure line,
// status 1, and no "Exported" line.
TEST(KeldplusExport, AnUnwritableOutputIsAFailure) {
  KeldplusWithApp k;
  k.dir().write("folder/keep", "kept\n");
  struct Case {
    std::string target;
    std::string why;
  };
  for (const Case& c :
       std::vector<Case>{{"no/such/folder/.env", "No such file or directory (os error 2)"},
                         {"folder", "Is a directory (os error 21)"}}) {
    k.app().script({Reply::secrets({{"A", "1"}})});
    auto r = k.keldplus({"export", "-p", "p", "-o", c.target});
    EXPECT_EQ(r.status, 1) << c.target;
    EXPECT_EQ(plain(r.out), "✓ Fetched 1 secrets from project 'p'\n") << c.target;
    EXPECT_EQ(plain(r.err), "✗ Failed to write " + c.target + ": " + c.why + "\n") << c.target;
  }
  EXPECT_EQ(k.dir().read("folder/keep"), "kept\n");
}

// The env file export -o and inject write, read by python-dotenv's dotenv_values from the file
// itself, gives back every value of every shape (a raw carriage return would come back as a line
// feed: it is written as the escape \r).
TEST(KeldplusExport, EnvFilesReadBackExactlyWithDotenv) {
  KeldplusWithApp k;
  const auto shapes = test_support::dotenv_value_shapes();
  const auto expected = test_support::as_json_object(shapes);
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"export", "-p", "p", "-o", "exported.env"},
                                             {"inject", "-p", "p", "-t", "injected.env"},
                                             {"inject", "-p", "p", "-t", ".env"}}) {
    k.app().script({Reply::secrets(shapes)});
    auto r = k.keldplus(args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    const auto loaded = test_support::dotenv_file_values((k.dir().path() / args[4]).string());
    for (const auto& [key, value] : expected.items())
      EXPECT_EQ(loaded[key], value) << args[4] << " " << key;
    EXPECT_EQ(loaded.size(), expected.size()) << args[4] << ": " << loaded.dump();
  }
}

// A key with a line break of any kind would be dropped by the reader (or split into another), one
// with white space, '#' or a leading quote dropped or read as another key (` A`, `export A` as
// `A`, whose value it would replace): refused by name, and the file is left as it was, by export
// and inject alike.
TEST(KeldplusExport, AKeyReadersWouldNotReadBackIsRefused) {
  KeldplusWithApp k;
  std::vector<std::string> keys = test_support::dotenv_line_break_keys();
  for (const auto& key : test_support::dotenv_misread_keys()) keys.push_back(key);
  for (const std::string& key : keys) {
    for (const std::string command : {"export", "inject"}) {
      k.app().script({Reply::secrets({{"OK", "1"}, {key, "v"}})});
      k.dir().write(".env", "OLD=1\n");
      auto r = k.keldplus({command, "-p", "p", command == "export" ? "-o" : "-t", ".env"});
      const std::string what = command + " " + nlohmann::json(key).dump();
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_NE(plain(r.err).find(" cannot be written in env format\n"), std::string::npos)
          << what << ": " << r.err;
      EXPECT_EQ(test_support::raw_controls(r.err), std::vector<std::string>{}) << what;
      EXPECT_EQ(k.dir().read(".env"), "OLD=1\n") << what;
    }
  }
}

// A key past YAML's 1024-character limit on implicit keys is written as an explicit entry, which
// readers take at any length, by export and by inject alike.
TEST(KeldplusExport, YamlKeysOfAnyLengthReadBack) {
  KeldplusWithApp k;
  fake_app::Pairs secrets = {{"BEFORE", "1"}};
  for (const auto& key : test_support::yaml_long_keys()) secrets.emplace_back(key, "v" + std::to_string(key.size()));
  secrets.emplace_back("AFTER", "2");
  const std::string want = expected_dict(secrets);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"export", "-p", "p", "--format", "yaml", "-o", "exported.yaml"},
           {"inject", "-p", "p", "-t", "injected.yml"}}) {
    k.app().script({Reply::secrets(secrets)});
    auto r = k.keldplus(args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(test_support::python_output("import sys,yaml\nd=yaml.safe_load(sys.stdin.read())\n" + kAsDict,
                                          k.dir().read(args.back())),
              want)
        << args[0];
  }
}

// With standard output itself as the path (-o /dev/stdout, -t /dev/stdout), standard output
// carries the data alone, as its reader takes it: the lines for a person ("Fetched", "Exported",
// "Injected") go to standard error, and a log the output is appended to gets the data only.
TEST(KeldplusExport, ToStandardOutputAsAPathTheDataStandsAlone) {
  KeldplusWithApp k;
  const fake_app::Pairs secrets = {{"API_KEY", "s3cr3t"}, {"MSG", "a b\rc"}};
  const std::string env = "API_KEY=s3cr3t\nMSG=\"a b\\rc\"\n";
  struct Case {
    std::vector<std::string> args;
    std::string data;
    std::string done;
  };
  const std::vector<Case> cases = {
      {{"export", "-p", "p", "-o", "/dev/stdout"}, env, "✓ Exported 2 secrets to /dev/stdout\n"},
      {{"inject", "-p", "p", "-t", "/dev/stdout"}, env, "✓ Injected 2 secrets into /dev/stdout\n"},
      {{"inject", "-p", "p", "-t", "/dev/stdout", "-f", "yaml"},
       "API_KEY: \"s3cr3t\"\nMSG: \"a b\\rc\"\n",
       "✓ Injected 2 secrets into /dev/stdout\n"},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    k.app().script({Reply::secrets(secrets)});
    auto r = k.keldplus(c.args);
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.out, c.data) << what;
    EXPECT_EQ(plain(r.err), "✓ Fetched 2 secrets from project 'p'\n" + c.done) << what;

    k.dir().write("log.txt", "EARLIER=1\n");
    k.app().script({Reply::secrets(secrets)});
    r = k.keldplus_in_shell("\"$0\" \"$@\" >> log.txt", c.args);
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(k.dir().read("log.txt"), "EARLIER=1\n" + c.data) << what;
  }
  // Read as their readers read them.
  k.dir().write("stdout.env", cases[0].data);
  EXPECT_EQ(test_support::dotenv_file_values((k.dir().path() / "stdout.env").string()),
            (nlohmann::json{{"API_KEY", "s3cr3t"}, {"MSG", "a b\rc"}}));
  EXPECT_EQ(nlohmann::json::parse(test_support::python_output(
                "import json, sys, yaml\nprint(json.dumps(yaml.safe_load(sys.stdin.read())))",
                cases[2].data)),
            (nlohmann::json{{"API_KEY", "s3cr3t"}, {"MSG", "a b\rc"}}));
}

}  // namespace
