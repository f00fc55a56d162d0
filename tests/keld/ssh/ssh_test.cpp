// keld ssh as a real process over a temporary app-data folder: the desktop application counts as
// running exactly when its connection_info.json exists there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::run_program;
using test_support::RunResult;

// Every colored fragment in keld's output ends with this reset, so expected strings built with
// cyan match the output byte for byte, escape codes included.
const std::string kReset = "\x1b[0m";
std::string cyan(const std::string& s) { return "\x1b[36m" + s + kReset; }

// Each test gets a fresh TempDir that becomes XDG_CONFIG_HOME. The app folder therefore starts
// absent, and keld sees the app as stopped until app_running writes the marker file.
class SshCommand : public ::testing::Test {
 protected:
  test_support::TempDir config;
  // The expected socket path is derived from the temp dir rather than hard-coded, so the
  // assertions follow whatever path TempDir chose and check that keld builds its paths under
  // XDG_CONFIG_HOME.
  std::string app_folder() const { return (config.path() / "com.keldris.app").string(); }
  std::string socket() const { return app_folder() + "/ssh-agent.sock"; }

  // The tests rely only on the file existing: its content is a bare empty object and is never
  // varied here.
  void app_running() const { config.write("com.keldris.app/connection_info.json", "{}"); }

  // XDG_CONFIG_HOME always points at this fixture's temp dir. SSH_AUTH_SOCK is set only when a
  // value is passed, and otherwise is whatever base_env supplies.
  RunResult keld(const std::string& sub, std::optional<std::string> auth_sock = std::nullopt) const {
    auto env = test_support::base_env();
    env["XDG_CONFIG_HOME"] = config.path().string();
    if (auth_sock) env["SSH_AUTH_SOCK"] = *auth_sock;
    return run_program(KELD_BIN, {"ssh", sub}, {.env = env});
  }
};

const std::string kStop =
    "\x1b[33m⚠\x1b[0m SSH Agent is managed by the Keldris desktop app.\n"
    "  To stop: Open Keldris > SSH Agent > Stop\n"
    "\n"
    "  The agent automatically stops when you close the Keldris app.\n";

// The frame is 50 rule characters between the corners, and the title row is padded to the same 50
// columns. For "SSH Agent Status" (16 bytes) that is 14 spaces, the title, then 36 - 16 = 20
// spaces. The padding counts bytes, so a title must be single-byte text of at most 36 bytes.
std::string box(const std::string& title) {
  std::string rule;
  for (int i = 0; i < 50; ++i) rule += "═";
  return "╔" + rule + "╗\n║" + std::string(14, ' ') + title + std::string(36 - title.size(), ' ') +
         "║\n╚" + rule + "╝\n";
}

// Stop runs first without and then with the marker, since app_running cannot be undone inside one
// fixture. Both runs must print the same hint and exit 0.
TEST_F(SshCommand, StopPrintsItsHintWhetherOrNotTheAppRuns) {
  for (bool running : {false, true}) {
    if (running) app_running();
    const auto r = keld("stop");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kStop);
    EXPECT_EQ(r.err, "");
  }
}

// Without the marker, start fails with status 1, and its whole message goes to standard error.
TEST_F(SshCommand, StartWithoutTheAppFailsOnStandardError) {
  const auto r = keld("start");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "\x1b[31m✗\x1b[0m Keldris app is not running.\n"
            "  The SSH agent runs as part of the Keldris desktop app.\n"
            "  Please launch the desktop app and start the agent from Settings > SSH Agent.\n");
}

// The socket path appears three times: once as information and once in each of the PowerShell and
// Git Bash commands.
TEST_F(SshCommand, StartWithTheAppShowsTheSocket) {
  app_running();
  const auto r = keld("start");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "\x1b[32m✓\x1b[0m SSH Agent is managed by the Keldris desktop app.\n"
                   "\n"
                   "  To start: Open Keldris > SSH Agent > Start\n"
                   "  Socket:   " + socket() + "\n"
                   "\n"
                   "  Set this environment variable to use the agent:\n"
                   "\n"
                   "  " + cyan("$env:SSH_AUTH_SOCK = \"" + socket() + "\"") + "  (PowerShell)\n"
                   "  " + cyan("export SSH_AUTH_SOCK=\"" + socket() + "\"") + "  (Git Bash)\n"
                   "\n"
                   "  Then verify with: " + cyan("ssh-add -l") + "\n");
}

TEST_F(SshCommand, StatusComparesSshAuthSockExactly) {
  // The two headers differ only in the colored status word. The socket line that follows is the
  // same in both states.
  const std::string head_stopped = box("SSH Agent Status") + "\n  Status:  \x1b[31m● Stopped\x1b[0m\n";
  const std::string head_running = box("SSH Agent Status") + "\n  Status:  \x1b[32m● Running\x1b[0m\n";
  const std::string socket_line = "  Socket:  " + socket() + "\n\n";

  // With no marker and no SSH_AUTH_SOCK passed, status still exits 0. It reports Stopped and
  // suggests the export line.
  auto r = keld("status");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head_stopped + socket_line +
                       "  \x1b[33m⚠\x1b[0m SSH_AUTH_SOCK is not set\n"
                       "    Run: export SSH_AUTH_SOCK=\"" + socket() + "\"\n");

  // The socket itself is never looked at: only connection_info.json decides "Running".
  app_running();
  // SSH_AUTH_SOCK equal to the expected path byte for byte is the only value reported as correctly
  // set.
  r = keld("status", socket());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head_running + socket_line + "  \x1b[32m✓\x1b[0m SSH_AUTH_SOCK is correctly set\n");

  // Swapping the 9-character "ssh-agent" for "SSH-Agent" gives a path that differs only in letter
  // case.
  std::string other_case = socket();
  other_case.replace(other_case.find("ssh-agent"), 9, "SSH-Agent");
  // The case-changed path, the empty string and a trailing slash are each reported as a different
  // path. So no case folding or normalising is done, and an empty value counts as set, not as
  // unset.
  for (const std::string& value : {other_case, std::string(""), socket() + "/"}) {
    r = keld("status", value);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, head_running + socket_line +
                         "  \x1b[33m⚠\x1b[0m SSH_AUTH_SOCK is set to a different path:\n"
                         "    Current: " + value + "\n"
                         "    Expected: " + socket() + "\n");
  }
}

TEST_F(SshCommand, StatusTreatsNonUtf8SshAuthSockAsNotSet) {
  // An SSH_AUTH_SOCK whose bytes are not valid UTF-8 gets the same message as an absent variable.
  // It is not reported as a different path.
  const auto r = keld("status", "/tmp/\xff\xfe");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, ::testing::HasSubstr("SSH_AUTH_SOCK is not set\n"));
}

// List-keys fails with status 1 on standard error without the marker. With the marker it prints
// only guidance, never actual keys.
TEST_F(SshCommand, ListKeysExplainsAndListsNothing) {
  auto r = keld("list-keys");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\x1b[31m✗\x1b[0m Keldris app is not running.\n"
                   "  Launch the desktop app to list agent keys.\n");

  app_running();
  r = keld("list-keys");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, box("SSH Agent Keys") +
                       "\n"
                       "  Key listing requires the Keldris app to be running\n"
                       "  with the SSH agent enabled.\n"
                       "\n"
                       "  Use " + cyan("ssh-add -l") + " to list keys via the agent protocol.\n"
                       "  Use the Keldris desktop app to manage which keys\n"
                       "  are enabled for the SSH agent.\n");
}

TEST(SshWithoutAppData, StartAndListKeysStopWhileStatusReportsStopped) {
  // No XDG_CONFIG_HOME and a relative HOME: there is no app-data folder to look in.
  auto env = test_support::base_env();
  // This HOME is relative and XDG_CONFIG_HOME is not set, so keld has no usable config dir.
  env["HOME"] = "relative-home";
  // Start and list-keys both stop with status 101 and an error on standard error, and nothing on
  // standard output.
  for (const std::string sub : {"start", "list-keys"}) {
    const auto r = run_program(KELD_BIN, {"ssh", sub}, {.env = env});
    EXPECT_EQ(r.status, 101) << sub;
    EXPECT_EQ(r.out, "") << sub;
    EXPECT_THAT(r.err, ::testing::HasSubstr("Could not find config dir")) << sub;
  }
  // Status needs no config dir to answer: it still exits 0, reporting Stopped and an unset
  // SSH_AUTH_SOCK.
  const auto r = run_program(KELD_BIN, {"ssh", "status"}, {.env = env});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, ::testing::HasSubstr("● Stopped"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("SSH_AUTH_SOCK is not set\n"));
  // Stop prints its fixed hint even here, so it never looks for the app folder.
  EXPECT_EQ(run_program(KELD_BIN, {"ssh", "stop"}, {.env = env}).out, kStop);
}

}  // namespace
