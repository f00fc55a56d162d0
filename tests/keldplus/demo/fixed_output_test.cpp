// The keldplus commands whose output is fixed text: status, config, scan, diff and guide.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "keldplus/demo/marks.hpp"
#include "keldplus/demo/run_case.hpp"
#include "support/process.hpp"

namespace demo_test {
namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(DEMO_GOLDEN_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KeldplusFixedOutput, StatusIsTheSameWithAndWithoutVerbose) {
  const std::string block = info("Keldris CLI Status") + line(std::string(20, '=')) + "\n" +
                            "Status: " + ok("Ready") + line("Version: 2.2.0");
  check({
      {{"status"}, block},
      {{"-v", "status"}, block},
      {{"status", "--verbose"}, block},
  });
}

TEST(KeldplusFixedOutput, ConfigStoresNothing) {
  const std::string show = cyan("CLI Configuration") + line(std::string(17, '=')) + "\n" +
                           "default_format: env\nauto_copy: false\nshow_values: false\n";
  check({
      {{"config", "show"}, show},
      {{"cfg", "set", "theme", "dark"}, info("Setting theme = dark")},
      // Nothing was stored by the line above, and even the listed keys read as not set.
      {{"config", "get", "theme"}, info("theme = (not set)")},
      {{"config", "get", "auto_copy"}, info("auto_copy = (not set)")},
      {{"config", "set", "k", ""}, info("Setting k = ")},
      {{"config", "reset"}, ok("Configuration reset to defaults")},
      {{"config", "show"}, show},
  });
}

const std::string kScanHead = info("Scanning for hardcoded secrets...") + "  Path: .\n";
const std::string kFound = "\n" + warn("Found 2 potential secrets:");
const std::string kScanTable =
    "\n"
    "File                           Line       Type\n" +
    std::string(60, '-') + "\n" +
    "src/config.js                  15         AWS Access Key\n"
    "config.env                     3          API Key\n";
const std::string kScanJson =
    "[\n"
    "  {\n"
    "    \"file\": \"src/config.js\",\n"
    "    \"line\": 15,\n"
    "    \"type\": \"AWS Access Key\"\n"
    "  },\n"
    "  {\n"
    "    \"file\": \"config.env\",\n"
    "    \"line\": 3,\n"
    "    \"type\": \"API Key\"\n"
    "  }\n"
    "]\n";

TEST(KeldplusFixedOutput, ScanShowsFixedFindingsOnlyForTheCurrentFolder) {
  const std::string not_staged = "  Staged only: false\n";
  const std::string clean = "\n" + ok("No secrets found");
  check({
      {{"scan"}, kScanHead + not_staged + kFound + kScanTable},
      {{"scan", "--staged"}, kScanHead + "  Staged only: true\n" + kFound + kScanTable},
      {{"scan", "--format", "json"}, kScanHead + not_staged + kFound + kScanJson},
      {{"scan", "--format", "JSON"}, kScanHead + not_staged + kFound + kScanTable},
      {{"scan", "--fail-on-found"}, kScanHead + not_staged + kFound + kScanTable, "", 1},
      {{"scan", "-f", "json", "--fail-on-found"},
       kScanHead + not_staged + kFound + kScanJson,
       "",
       1},
      // The path is compared as text: nothing is read, and only "." has findings.
      {{"scan", "--path", "src", "--fail-on-found"},
       info("Scanning for hardcoded secrets...") + "  Path: src\n" + not_staged + clean},
      {{"scan", "-p", "./"},
       info("Scanning for hardcoded secrets...") + "  Path: ./\n" + not_staged + clean},
      {{"scan", "-p", "/no/such/folder"},
       info("Scanning for hardcoded secrets...") + "  Path: /no/such/folder\n" + not_staged +
           clean},
  });
}

TEST(KeldplusFixedOutput, DiffNeedsExactlyTwoEnvironments) {
  const std::string rule = std::string(40, '=') + "\n\n";
  auto comparison = [](const std::string& first, const std::string& second,
                       const std::string& values) {
    return "Comparing: " + first + " vs " + second + "\n\n" + cyan("Only in first environment:") +
           "  OLD_VAR\n\n" + cyan("Only in second environment:") + "  NEW_VAR\n\n" +
           cyan("Different values:") + values;
  };
  const std::string masked = "  API_URL: **** \u2192 **** (use --show-values to see)\n";
  const std::string usage =
      bad("Error: diff requires exactly 2 environments") + "  Usage: keld diff -e env1 -e env2\n";
  const std::string default_title = cyan("Environment Diff for: default") + rule;
  check({
      {{"diff", "--env", "dev", "prod"}, default_title + comparison("dev", "prod", masked)},
      {{"diff", "-p", "my-api", "-e", "a b", "c"},
       cyan("Environment Diff for: my-api") + rule + comparison("a b", "c", masked)},
      {{"diff"}, default_title, usage},
      {{"diff", "-e", "a", "b", "-e", "c", "d"}, default_title, usage},
  });

  auto shown =
      test_support::run_program(KELDPLUS_BIN, {"diff", "-e", "dev", "prod", "--show-values"});
  EXPECT_EQ(shown.status, 0);
  const auto arrow = shown.out.rfind("  API_URL: http://");
  ASSERT_NE(arrow, std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" \u2192 http://", arrow), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("****"), std::string::npos);
}

TEST(KeldplusFixedOutput, GuideIsTheFixedText) {
  const auto r = test_support::run_program(KELDPLUS_BIN, {"guide"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, golden("guide.txt"));
}

}  // namespace
}  // namespace demo_test
