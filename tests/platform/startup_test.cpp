// The start of both programs, seen from outside: a standard descriptor that was closed at start is
// given a device, so nothing either program opens takes its place: standard input the null
// device, standard output and error /dev/full, so that what is written there fails as a write to
// a full disk does (101) instead of vanishing; a file-size limit on standard output is a failed
// write reported like a full disk, not death by a signal, while the programs they start get the
// signal's default back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "support/fake_app/fake_app.hpp"
#include "support/fake_app/keld_with_app.hpp"
#include "support/fixed_ports_lock.hpp"
#include "support/foreign_listener.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using fake_app::Reply;
using test_support::RunResult;

// Each program with the desktop application it talks to: keld's finds it through its connection
// file, keldplus's on a fixed port.
class BothPrograms : public ::testing::Test {
 protected:
  struct Program {
    std::string name;
    std::string bin;
    std::map<std::string, std::string> env;
    fake_app::FakeApp* app;
  };

  BothPrograms() : keldplus_app_(fake_app::FixedPort{18182}) {}

  std::vector<Program> programs() {
    return {{"keld", KELD_BIN, keld_.env(), &keld_.app()},
            {"keldplus", KELDPLUS_BIN, test_support::base_env(), &keldplus_app_}};
  }

  // `program args...` started by the shell with `redirections` ("0<&- 2>&-") applied first.
  RunResult run_with(const Program& program, const std::string& redirections,
                     const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", "exec \"$@\" " + redirections, "sh", program.bin};
    all.insert(all.end(), args.begin(), args.end());
    return test_support::run_program("/bin/sh", all,
                                     {.env = program.env, .cwd = dir_.path().string()});
  }

  test_support::FixedPortsLock lock_;
  fake_app::KeldWithApp keld_;
  fake_app::FakeApp keldplus_app_;
  test_support::TempDir dir_;
};

// With standard input closed, run still starts its program, and that program finds the null
// device there.
TEST_F(BothPrograms, AClosedStandardInputIsTheNullDevice) {
  for (const auto& program : programs()) {
    program.app->script({Reply::secrets({{"A", "1"}})});
    const std::string fds = "fds-" + program.name;
    const auto r = run_with(program, "0<&-",
                            {"run", "-p", "p", "--", KELD_TEST_PYTHON, "-c",
                             "import os, sys\n"
                             "open(sys.argv[1], 'w').write(os.readlink('/proc/self/fd/0'))",
                             fds});
    EXPECT_EQ(r.status, 0) << program.name << ": " << r.err;
    EXPECT_EQ(dir_.read(fds), "/dev/null") << program.name;
  }
}

// A standard output (or error) closed at start is a failed write like any other (status 101): the
// secrets of `export >&-` went nowhere, so the command did not succeed, and run does not start its
// program. Nothing else took the descriptor: the application got the request alone back.
TEST_F(BothPrograms, AClosedStandardOutputOrErrorIsAFailedWrite) {
  const std::string no_space =
      "fatal error: failed printing to stdout: No space left on device (os error 28)\n";
  const std::string loaded = "\x1b[32m✓\x1b[0m Loaded 1 secrets from project 'p'\n\n";
  const std::string fetched = "\x1b[32m✓\x1b[0m Fetched 1 secrets from project 'p'\n";
  const struct {
    std::string program;
    std::string redirect;
    std::vector<std::string> args;
    std::string err;  // empty where standard error is the one closed
  } cases[] = {
      {"keld", ">&-", {"export", "-p", "p"}, no_space},
      {"keld", ">&-", {"export", "-p", "p", "-f", "json"}, no_space},
      // With standard output itself as the target, the lines for a person went to standard error.
      {"keld", ">&-", {"inject", "-p", "p", "-f", "k8s", "-t", "/dev/stdout"}, loaded + no_space},
      {"keld", ">&-", {"run", "-p", "p", "--", "touch", "ran"}, no_space},
      {"keldplus", ">&-", {"export", "-p", "p", "-o", "/dev/stdout"}, fetched + no_space},
      {"keldplus", ">&-", {"inject", "-p", "p", "-t", "/dev/stdout"}, fetched + no_space},
      {"keldplus", ">&-", {"run", "-p", "p", "--", "touch", "ran"}, no_space},
      {"keldplus", "2>&-", {"export", "-p", "p"}, ""},
  };
  for (const auto& program : programs()) {
    for (const auto& c : cases) {
      if (c.program != program.name) continue;
      const std::string shown = c.program + " " + c.args.front() + " " + c.redirect;
      program.app->script({Reply::secrets({{"API_KEY", "s3cr3t"}})});
      const auto before = program.app->requests().size();
      const auto r = run_with(program, c.redirect, c.args);
      EXPECT_EQ(r.status, 101) << shown << ": " << r.err;
      if (!c.err.empty()) {
        EXPECT_EQ(r.err, c.err) << shown;
      }
      EXPECT_EQ(r.out, "") << shown;
      EXPECT_FALSE(std::filesystem::exists(dir_.path() / "ran")) << shown;
      const auto requests = program.app->requests();
      ASSERT_EQ(requests.size(), before + 1) << shown;
      EXPECT_EQ(requests.back().find("s3cr3t"), std::string::npos) << shown;
    }
  }
}

// Another user's program on the application's port gets nothing, not even the refusal meant for a
// standard error that was closed.
TEST_F(BothPrograms, ARefusalForAClosedStandardErrorReachesNoSocket) {
  for (auto program : programs()) {
    std::unique_ptr<test_support::ForeignListener> listener;
    if (program.name == "keld") {
      listener = std::make_unique<test_support::ForeignListener>();
      fake_app::write_connection_info(
          keld_.app_data(), "{\"port\":" + std::to_string(listener->port()) + ",\"token\":\"t\"}");
    } else {
      listener = std::make_unique<test_support::ForeignListener>(1420);
    }
    if (!listener->available()) GTEST_SKIP() << "needs root to listen as another user";
    const auto r = run_with(program, "2>&-", {"export", "-p", "p1"});
    EXPECT_NE(r.status, 0) << program.name;
    EXPECT_EQ(listener->bytes_received(), 0u) << program.name;
  }
}

// Standard output is a file under a size limit (ulimit -f): writing past it is the failure line
// and status 101, as on a full disk; a program started by run gets the signal's default back.
// Python ignores the signal itself, and a child would inherit that: the program gets the default
// first, as from a shell.
TEST_F(BothPrograms, AFileSizeLimitOnStandardOutputIsAFailedWrite) {
  const char* limited = R"PY(
import os, resource, signal, sys
signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
os.dup2(os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 1)
resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))
os.execv(sys.argv[2], sys.argv[2:])
)PY";
  for (const auto& program : programs()) {
    const auto out = (dir_.path() / ("big-" + program.name)).string();
    const auto r = test_support::run_program(
        KELD_TEST_PYTHON,
        {"-c", limited, out, program.bin, "generate", "password", "-l", "1048576"},
        {.env = program.env});
    EXPECT_EQ(r.status, 101) << program.name;
    EXPECT_EQ(r.err, "fatal error: failed printing to stdout: File too large (os error 27)\n")
        << program.name;

    // What the program starts does not inherit the ignored signal (nor the ignored SIGPIPE).
    program.app->script({Reply::secrets({})});
    const auto child = run_with(
        program, "", {"run", "-p", "p", "--", "sh", "-c", "grep ^SigIgn: /proc/$$/status"});
    EXPECT_EQ(child.status, 0) << program.name << child.err;
    const auto at = child.out.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << child.out;
    const unsigned long long ignored = std::stoull(child.out.substr(at + 7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << program.name;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << program.name;
  }
}

}  // namespace
