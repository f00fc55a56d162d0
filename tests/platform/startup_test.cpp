// The start of both programs, seen from outside: a standard descriptor that was closed at start is
// the null device, so nothing either program opens takes its place; a file-size limit on standard
// output is a failed write reported like a full disk, not death by a signal, while the programs
// they start get the signal's default back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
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

// With all three standard descriptors closed, run still starts its program, and that program
// finds the null device on them.
TEST_F(BothPrograms, ClosedStandardDescriptorsAreTheNullDevice) {
  for (const auto& program : programs()) {
    program.app->script({Reply::secrets({{"A", "1"}})});
    const std::string fds = "fds-" + program.name;
    const auto r = run_with(program, "0<&- 1>&- 2>&-",
                            {"run", "-p", "p", "--", KELD_TEST_PYTHON, "-c",
                             "import os, sys\n"
                             "links = [os.readlink('/proc/self/fd/%d' % n) for n in range(3)]\n"
                             "open(sys.argv[1], 'w').write(' '.join(links))",
                             fds});
    EXPECT_EQ(r.status, 0) << program.name;
    EXPECT_EQ(dir_.read(fds), "/dev/null /dev/null /dev/null") << program.name;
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
