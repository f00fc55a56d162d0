// keldplus bulk: what import finds in env and JSON files, and export's files read back with the
// usual readers of each format.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/python_oracle.hpp"

namespace {

using test_support::TempDir;

// This strips SGR color sequences, so expectations compare plain text regardless of colors.
std::string plain(const std::string& s) { return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), ""); }

// Overrides are merged over base_env. The program runs with the temp dir as its working directory,
// so relative -f paths such as in.txt resolve there.
test_support::RunResult keldplus(const TempDir& dir, const std::vector<std::string>& args,
                                 std::map<std::string, std::string> env = {}) {
  auto all = test_support::base_env();
  for (auto& [k, v] : env) all[k] = v;
  return test_support::run_program(KELDPLUS_BIN, args, {.env = all, .cwd = dir.path().string()});
}

// Every import prints this header first, even when it then fails.
const std::string kHead = "ℹ Importing secrets to 'p/dev'...\n  Source: in.txt\n";

TEST(KeldplusBulkImport, EnvLines) {
  TempDir dir;
  // The input yields 7 secrets: A, B, C, X, Q, E and the empty key. The comment, the blank line
  // and "no equals sign" are skipped. Quotes and surrounding spaces are stripped. X keeps every
  // "=" after the first.
  dir.write("in.txt",
            "# comment\n\nA=1\n  B = 'xy inner blank zz'  \r\nC=\"ab \\\"q\\\" inner zz\"\nno equals sign\n"
            "X=a=b=c=d=e=f=g=h\nQ='\nE=''\n=empty key value\n");
  // Even with --format yaml the content is read as env lines. The dry run masks values, showing
  // the first and last two characters of long values and only **** for short or empty ones.
  auto r = keldplus(dir, {"bulk", "import", "-p", "p", "-e", "dev", "-f", "in.txt", "--dry-run", "--format", "yaml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(plain(r.out), kHead + "  Format: yaml\n\nℹ Dry run - would import 7 secrets:\n"
                                  "  A=****\n  B=xy****zz\n  C=ab****zz\n  X=a=****=h\n  Q=****\n  E=****\n  =em****ue\n");

  // Without --format, env is the default, and each secret is listed by key, including the empty
  // key.
  r = keldplus(dir, {"bulk", "import", "-p", "p", "-e", "dev", "-f", "in.txt"});
  EXPECT_EQ(plain(r.out), kHead + "  Format: env\n\nℹ Importing 7 secrets...\n"
                                  "  Importing: A\n  Importing: B\n  Importing: C\n  Importing: X\n  Importing: Q\n"
                                  "  Importing: E\n  Importing: \n\n✓ Successfully imported 7 secrets\n");
}

TEST(KeldplusBulkImport, JsonAndFailures) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string format;
    std::string out_tail;
    std::string err;  // a failure: status 1
  };
  // A repeated key yields a single secret. A non-string value, a non-object or truncated JSON is
  // rejected with a message. Invalid UTF-8 fails at reading, before any parsing.
  const std::vector<Case> cases = {
      {R"({"A":"1","A":"second value 12"})", "json", "\nℹ Importing 1 secrets...\n  Importing: A\n\n✓ Successfully imported 1 secrets\n", ""},
      {R"({"A":"1","B":2})", "json", "", "✗ Invalid JSON: the value of \"B\" is not a string\n"},
      {R"([1])", "json", "", "✗ Invalid JSON: expected a JSON object, found array\n"},
      {R"({"A":)", "json", "", "✗ Invalid JSON: EOF while parsing a value at line 1 column 5\n"},
      {"{}", "json", "⚠ No secrets found in file\n", ""},
      {R"({"A":"1"})", "JSON", "⚠ No secrets found in file\n", ""},  // read as env lines
      {"A=\xff\n", "env", "", "✗ Failed to read file: stream did not contain valid UTF-8\n"},
  };
  // All cases reuse in.txt, each overwriting the previous content.
  for (const auto& c : cases) {
    dir.write("in.txt", c.content);
    auto r = keldplus(dir, {"bulk", "import", "-p", "p", "-e", "dev", "-f", "in.txt", "--format", c.format});
    // The expected exit status follows from whether an error message is expected.
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.content;
    EXPECT_EQ(plain(r.out), kHead + "  Format: " + c.format + "\n" + c.out_tail) << c.content;
    EXPECT_EQ(plain(r.err), c.err) << c.content;
  }
  // A missing file is reported with the system's error text, so only the prefix is checked.
  auto r = keldplus(dir, {"bulk", "import", "-p", "p", "-e", "dev", "-f", "missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(plain(r.err).starts_with("✗ Failed to read file: ")) << r.err;
}

TEST(KeldplusBulk, AMalformedTokenStopsBothBeforeAnyOutput) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"bulk", "import", "-p", "p", "-e", "d", "-f", "x"},
        std::vector<std::string>{"bulk", "export", "-p", "p", "-f", "x"}}) {
    // A malformed KELDRIS_TOKEN stops both subcommands before any output, with exit status 1.
    auto r = keldplus(dir, args, {{"KELDRIS_TOKEN", "short"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(plain(r.err), "✗ Invalid agent token\n");
  }
  // Export never created its destination file, so the token check runs before any writing.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

// Each export is read back with a common Python reader for its format. The "yml" output parses
// with the dotenv reader, which means it is written as env lines.
TEST(KeldplusBulkExport, FilesReadBackWithTheirFormatsReaders) {
  TempDir dir;
  const std::string want =
      R"({"API_KEY": "xq_demo_80417", "DATABASE_URL": "postgres://localhost/db", "JWT_SECRET": "our-hmac-word"})"
      "\n";
  const std::string masked = R"({"API_KEY": "****", "DATABASE_URL": "****", "JWT_SECRET": "****"})"
                             "\n";
  struct Case {
    std::string format;
    std::string reader;
  };
  const std::vector<Case> cases = {
      {"env", "import io,sys,dotenv\nd=dict(dotenv.dotenv_values(stream=io.StringIO(sys.stdin.read())))"},
      {"yml", "import io,sys,dotenv\nd=dict(dotenv.dotenv_values(stream=io.StringIO(sys.stdin.read())))"},
      {"yaml", "import sys,yaml\nd=yaml.safe_load(sys.stdin.read())"},
      {"json", "import sys,json\nd=json.load(sys.stdin)"},
      {"csv", "import sys,csv,io\nrows=list(csv.reader(io.StringIO(sys.stdin.read(),newline='')))\nd=dict(rows[1:])"},
  };
  for (const auto& c : cases) {
    // Every reader's dict is printed as sorted JSON, so all five formats compare against the same
    // string.
    const std::string script = c.reader + "\nimport json\nprint(json.dumps(d,sort_keys=True))";
    auto r = keldplus(dir, {"bulk", "export", "-p", "p", "-f", "out", "--format", c.format, "--include-values"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(plain(r.out), "ℹ Exporting secrets from 'p'...\n  Environment: (all)\n  Destination: out\n  Format: " +
                                c.format + "\n✓ Exported 3 secrets to out\n");
    EXPECT_EQ(test_support::python_output(script, dir.read("out")), want) << c.format;
    struct stat st{};
    ASSERT_EQ(::stat((dir.path() / "out").c_str(), &st), 0);
    // Exported files must be readable only by their owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The file is removed so the masked export creates it anew rather than overwriting the
    // previous one.
    std::filesystem::remove(dir.path() / "out");
    // Without --include-values the values become ****. A given -e is echoed as the environment
    // instead of "(all)".
    r = keldplus(dir, {"bulk", "export", "-p", "p", "-e", "prod", "-f", "out", "--format", c.format});
    EXPECT_TRUE(plain(r.out).starts_with("ℹ Exporting secrets from 'p'...\n  Environment: prod\n"));
    EXPECT_TRUE(plain(r.out).ends_with("✓ Exported 3 secrets to out\n  (Values masked - use --include-values to export actual values)\n"));
    EXPECT_EQ(test_support::python_output(script, dir.read("out")), masked) << c.format;
  }
  // A destination inside a directory that does not exist fails with status 1 and a "Failed to
  // write file" prefix.
  auto r = keldplus(dir, {"bulk", "export", "-p", "p", "-f", "no/such/dir/out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(plain(r.err).starts_with("✗ Failed to write file: ")) << r.err;
}

}  // namespace
