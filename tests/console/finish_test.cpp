#include "console/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.hpp"

namespace {

// Standard output and standard error pointed at files (or a pipe) for one test, put back after.
class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(console::init());
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    redirect(STDERR_FILENO, "err");
  }
  void TearDown() override {
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
    ::close(saved_out_);
    ::close(saved_err_);
  }
  void redirect(int stream, const std::string& name) {
    const int fd = ::open((dir_.path() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, stream);
    ::close(fd);
  }
  // Standard output as a pipe whose reading end is already closed: every write fails (EPIPE).
  void close_out() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
  }
  std::string read(const std::string& name) const { return dir_.read(name); }

  test_support::TempDir dir_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

TEST_F(Streams, SuccessFlushesOutputAndGivesZero) {
  redirect(STDOUT_FILENO, "out");
  EXPECT_EQ(console::finish([] {
              console::out("held back, ");
              console::outln("then written");
              return console::Outcome{};
            }),
            0);
  EXPECT_EQ(read("out"), "held back, then written\n");
  EXPECT_EQ(read("err"), "");
}

// A failure's text is the last thing on standard error, after what the command printed; a
// failure without text gives only its status; every fatal stop is status 101.
TEST_F(Streams, FailuresEndWithTheirTextAndStatus) {
  struct Case {
    console::Failure failure;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {console::failed("✗ it failed\n"), 1, "progress\n✗ it failed\n"},
      {console::Failure{7, {}}, 7, "progress\n"},
      {console::fatal_stop("Failed to write file", "No space left on device"), 101,
       "progress\nfatal error: Failed to write file: No space left on device\n"},
      {console::fatal_stop("Invalid port"), 101, "progress\nfatal error: Invalid port\n"},
      // What another program said, or a path, cannot act on the terminal.
      {console::fatal_stop("Failed to read x\x1b[2J", "bad \u202Eline\u0085"), 101,
       "progress\nfatal error: Failed to read x\\x1B[2J: bad \\u202Eline\\x85\n"},
  };
  for (const auto& c : cases) {
    redirect(STDOUT_FILENO, "out");
    redirect(STDERR_FILENO, "err");
    const int status = console::finish([&]() -> console::Outcome {
      console::out("partial report\n");
      console::err("progress\n");
      return std::unexpected(c.failure);
    });
    EXPECT_EQ(status, c.status) << c.err;
    EXPECT_EQ(read("err"), c.err);
    EXPECT_EQ(read("out"), "partial report\n") << c.err;
  }
}

// A write to a closed standard output stops the command where it was: what it holds is released
// on the way out, nothing after the failed write runs, and the stop is status 101.
TEST_F(Streams, AFailedWriteUnwindsToTheEndWithStatus101) {
  close_out();
  bool released = false;
  bool went_on = false;
  struct Held {
    bool& released;
    ~Held() { released = true; }
  };
  const int status = console::finish([&]() -> console::Outcome {
    Held held{released};
    console::outln("lost");
    console::flush_out();
    went_on = true;
    return {};
  });
  EXPECT_EQ(status, console::kFatalStatus);
  EXPECT_TRUE(released);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(read("err").rfind("fatal error: failed printing to stdout: ", 0), 0u) << read("err");
}

// Output still held when the command ends is written then; if that write fails, the command's
// success becomes the stop.
TEST_F(Streams, TheLastFlushCanStillFail) {
  close_out();
  EXPECT_EQ(console::finish([] {
              console::out("held back");
              return console::Outcome{};
            }),
            console::kFatalStatus);
  EXPECT_EQ(read("err").rfind("fatal error: failed printing to stdout: ", 0), 0u) << read("err");
}

}  // namespace
