#include "support/python_oracle.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace test_support {
namespace {

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> unhex(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

// The one Python process of this test program; started again after it has gone.
class Oracle {
 public:
  ~Oracle() { stop(); }

  RunResult run(const std::string& script, const std::vector<std::string>& args, const std::string& input) {
    RunResult result;
    if (started_.pid < 0)
      started_ = start_program({KELD_TEST_PYTHON, KELD_SOURCE_DIR "/tests/support/python_oracle.py"}, base_env());
    std::string request = hex(script) + " " + hex(input);
    for (const auto& arg : args) request += " " + hex(arg);
    request += "\n";
    std::string answer;
    if (!write_all(request) || !read_line(answer)) {
      result.err = "the Python oracle ended: " + rest_of_stderr();
      return result;
    }
    // "STATUS STDOUT STDERR", the outputs in hexadecimal.
    const auto first = answer.find(' '), second = answer.find(' ', first + 1);
    std::optional<std::string> out, err;
    if (second != std::string::npos) {
      out = unhex(std::string_view(answer).substr(first + 1, second - first - 1));
      err = unhex(std::string_view(answer).substr(second + 1));
    }
    if (!out || !err) {
      result.err = "the Python oracle answered: " + answer;
      return result;
    }
    result.status = std::stoi(answer.substr(0, first));
    result.out = std::move(*out);
    result.err = std::move(*err);
    return result;
  }

 private:
  bool write_all(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t w = write(started_.in, text.data() + written, text.size() - written);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      written += static_cast<std::size_t>(w);
    }
    return true;
  }

  bool read_line(std::string& line) {
    std::size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
      char buffer[65536];
      const ssize_t got = read(started_.out, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return true;
  }

  // What the process wrote on standard error, once it has gone; it is stopped, and the next
  // script starts another.
  std::string rest_of_stderr() {
    close(started_.in);
    started_.in = -1;
    std::string err;
    char buffer[65536];
    ssize_t got;
    while ((got = read(started_.err, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
      if (got > 0) err.append(buffer, static_cast<std::size_t>(got));
    stop();
    return err;
  }

  void stop() {
    if (started_.pid < 0) return;
    for (int fd : {started_.in, started_.out, started_.err})
      if (fd >= 0) close(fd);
    wait_for_exit(started_.pid);
    started_ = {};
    pending_.clear();
  }

  StartedProgram started_;
  std::string pending_;  // read, not yet answered
};

}  // namespace

RunResult run_python(const std::string& script, const std::vector<std::string>& args, const std::string& input) {
  static Oracle oracle;
  return oracle.run(script, args, input);
}

std::string python_output(const std::string& script, const std::string& input) {
  auto result = run_python(script, {}, input);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

}  // namespace test_support
