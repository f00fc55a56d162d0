// keld guide and keld projects: fixed texts that need no desktop application.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/process.hpp"
#include "text/utf8.hpp"

namespace {

// Splits on line feeds. A final line feed adds no empty element, so the count below is the number
// of printed lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Guide, FixedTextAndLayout) {
  auto r = test_support::run_program(KELD_BIN, {"guide"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  auto lines = lines_of(r.out);
  // The guide is exactly 46 lines, with a blank line first and last.
  ASSERT_EQ(lines.size(), 46u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[45], "");
  // Box lines are measured in code points because the box-drawing characters take several bytes
  // each in UTF-8. All three are 64 wide.
  for (int i : {1, 2, 3}) EXPECT_EQ(text::code_point_count(lines[i]), 64u) << i;
  EXPECT_EQ(lines[2], "║           KELDRIS - Getting Started Guide                    ║");
  EXPECT_EQ(lines[5], "\x1b[4mSTEP 1: Launch the Desktop App\x1b[0m");
  EXPECT_EQ(lines[13], "  1. Click the '+' button next to \"Projects\"");
  EXPECT_EQ(lines[21], "  \x1b[32m$ keld run --project my-api -- npm start\x1b[0m");
  EXPECT_EQ(lines[29], "  \x1b[32m$ keld export --project my-api > .env\x1b[0m");
  const std::vector<std::string> descriptions = {
      "Check connection to desktop app", "List available projects",
      "Inject secrets and run a command", "Export secrets to stdout", "Show all available commands"};
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    // Each command's description starts at byte offset 27 of its line, so the descriptions form
    // one column.
    EXPECT_EQ(lines[33 + i].find(descriptions[i]), 27u) << lines[33 + i];
  }
  EXPECT_EQ(lines[44], "  • Never commit .env files to version control!");
}

TEST(Projects, FixedNotice) {
  auto r = test_support::run_program(KELD_BIN, {"projects"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\x1b[33m⚠\x1b[0m Project listing requires desktop app integration.\n"
                   "  Use the desktop app to view your projects.\n");
}

TEST(GuideAndProjects, FailedWriteIsAFatalStop) {
  for (const std::string command : {"guide", "projects"}) {
    // With standard output closed early, the write fails. Each command must then stop with status
    // 101 and say so on standard error, not exit quietly.
    auto r = test_support::run_program(KELD_BIN, {command}, {.close_stdout_early = true});
    EXPECT_EQ(r.status, 101) << command;
    EXPECT_THAT(r.err, ::testing::HasSubstr("failed printing to stdout")) << command;
  }
}

}  // namespace
