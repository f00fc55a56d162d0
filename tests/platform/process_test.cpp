/*
 * Tests platform::run_inheriting and platform::capture by starting real programs, mostly through
 * sh -c. run_inheriting gives back the child's exit status, or 128 plus the signal number when a
 * signal ends the child, and otherwise an error whose text is checked word for word. capture
 * gathers the child's standard output, standard error and status. It can also feed standard input,
 * run the child in a given folder and add variables. The tests share no state; each one that needs
 * files makes its own temporary folder.
 */
#include "platform/process.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace {

using platform::EnvPairs;

// Writes a /bin/sh script with the given body and sets its permission bits. 0755 makes it
// runnable, and 0644 leaves it unrunnable for the refusal case below.
void write_script(const std::filesystem::path& path, const std::string& body, unsigned mode) {
  // The ofstream is a temporary, so it is flushed and closed at the end of this statement, before
  // chmod runs.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), mode);
}

TEST(RunInheriting, PassesOnExitStatusAndSignals) {
  struct Case {
    std::string script;
    int expected;
  };
  // A signal is reported the way a shell reports it: TERM (15) gives 143 and KILL (9) gives 137,
  // while exit codes up to 255 pass through unchanged.
  for (const auto& c : std::vector<Case>{{"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255},
                                         {"kill -TERM $$", 128 + 15},
                                         {"kill -KILL $$", 128 + 9}}) {
    auto status = platform::run_inheriting("sh", {"-c", c.script}, {});
    ASSERT_TRUE(status.has_value()) << c.script << ": " << status.error().text;
    EXPECT_EQ(*status, c.expected) << c.script;
  }
}

TEST(RunInheriting, ChildSeesAddedVariablesAndLaterPairsWin) {
  // KELD_T_A is given twice, and the script expects "second", so a later pair overrides an earlier
  // one. KELD_T_B holds a blank, '=', quotes and a newline, and must arrive byte for byte.
  EnvPairs env = {{"KELD_T_A", "first"},
                  {"KELD_T_B", "with blank and = and \"quote\"\nand a line"},
                  {"KELD_T_A", "second"}};
  auto status = platform::run_inheriting(
      "sh",
      {"-c", "test \"$KELD_T_A\" = second && test \"$KELD_T_B\" = \"$(printf 'with blank and = "
             "and \"quote\"\\nand a line')\""},
      env);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

TEST(RunInheriting, SurvivesInterruptsWhileWaiting) {
  // The child interrupts us the way a Ctrl-C on the shared terminal would; we must keep waiting
  // and pass on the child's own status.
  auto status = platform::run_inheriting("sh", {"-c", "kill -INT $PPID; kill -QUIT $PPID; exit 3"}, {});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 3);
}

TEST(RunInheriting, LooksUpProgramInTheChildsPath) {
  test_support::TempDir dir;
  write_script(dir.path() / "keld-test-tool", "exit 42", 0755);
  // The program is looked up on the PATH from the added pairs, not on the test's own PATH.
  auto status = platform::run_inheriting("keld-test-tool", {},
                                         {{"PATH", dir.path().string() + ":/usr/bin:/bin"}});
  ASSERT_TRUE(status.has_value()) << status.error().text;
  EXPECT_EQ(*status, 42);
  // Not on our own PATH: without the pair it is not found.
  auto missing = platform::run_inheriting("keld-test-tool", {}, {});
  ASSERT_FALSE(missing.has_value());
  // Start errors read as the system's message followed by "(os error N)", with N the errno value.
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST(RunInheriting, ArgumentsArriveUnchanged) {
  test_support::TempDir dir;
  auto out = dir.path() / "args";
  // sh -c takes the first word after the script as $0, so the output path lands in "$0" and the
  // other words in "$@". printf writes each word followed by '|', so the empty word shows as "||",
  // and "*" and "$HOME" must arrive unexpanded.
  std::vector<std::string> args = {"-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), "a b",
                                   "", "*", "$HOME", "'\"\\"};
  auto status = platform::run_inheriting("sh", args, {});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(dir.read("args"), "a b||*|$HOME|'\"\\|");
}

TEST(RunInheriting, RefusesWhatCannotStart) {
  test_support::TempDir dir;
  write_script(dir.path() / "not-executable", "exit 0", 0644);
  struct Case {
    std::string program;
    EnvPairs env;
    std::string error;
  };
  std::vector<Case> cases = {
      {"keld-no-such-program-x", {}, "No such file or directory (os error 2)"},
      {(dir.path() / "missing").string(), {}, "No such file or directory (os error 2)"},
      {"not-executable", {{"PATH", dir.path().string()}}, "Permission denied (os error 13)"},
      {"sh", {{"KEY", std::string("a\0b", 3)}}, "nul byte found in provided data"},
      {"sh", {{"A=B", "x"}}, "invalid environment variable name"},
      {"", {}, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto status = platform::run_inheriting(c.program, {"-c", "exit 0"}, c.env);
    ASSERT_FALSE(status.has_value()) << c.program;
    EXPECT_EQ(status.error().text, c.error) << c.program;
  }
}

TEST(Capture, CollectsOutputErrorAndStatus) {
  auto r = platform::capture("sh", {"-c", "printf 'out\\0put'; printf err >&2; exit 5"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, std::string("out\0put", 7));
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->status, 5);
}

TEST(Capture, FeedsLargeInputWhileDrainingLargeOutput) {
  // Larger than any pipe buffer in both directions: a naive write-then-read would deadlock.
  std::string input(4 * 1024 * 1024, 'x');
  // A newline at every 997th byte makes the input many lines of text rather than one long line.
  for (std::size_t i = 0; i < input.size(); i += 997) input[i] = '\n';
  auto r = platform::capture("cat", {}, {.stdin_data = input});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->out, input);
}

TEST(Capture, ChildThatIgnoresItsInputDoesNotHurtUs) {
  // true exits without reading any of its 8 MiB of input, so writes to its standard input fail.
  // capture must still return its status instead of failing or being killed.
  auto r = platform::capture("true", {}, {.stdin_data = std::string(8 * 1024 * 1024, 'y')});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
}

TEST(Capture, NoInputIsTheNullDevice) {
  // Without stdin_data the child's standard input is the null device, so cat sees end of input at
  // once and writes nothing.
  auto r = platform::capture("cat", {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->status, 0);
}

TEST(Capture, RunsInTheGivenFolderWithAddedVariables) {
  test_support::TempDir dir;
  auto r = platform::capture("sh", {"-c", "pwd; printf '%s' \"$KELD_T_X\""},
                             {.cwd = dir.path(), .added_env = {{"KELD_T_X", "v"}}});
  ASSERT_TRUE(r.has_value());
  // The expected path is the canonical one, because pwd in the child prints the folder with
  // symbolic links resolved.
  EXPECT_EQ(r->out, std::filesystem::canonical(dir.path()).string() + "\nv");
}

TEST(Capture, MissingProgramIsAStartError) {
  auto r = platform::capture("keld-no-such-program-x", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "No such file or directory (os error 2)");
}

}  // namespace
