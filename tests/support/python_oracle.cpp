/*
 * Runs scripts in one long-lived Python helper over a line protocol and turns each reply into a
 * RunResult. A request is one line of space-separated lowercase hex fields: the script, the input,
 * then each argument. The reply is a decimal status and two hex fields. The Oracle, held as a
 * static in run_python, starts the helper on first use. When a request gets no answer, it stops
 * the helper, reports its standard error and drops it, so the next call starts a fresh one.
 */
#include "support/python_oracle.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace test_support {
namespace {

// Each byte becomes two lowercase digits, high nibble first (0xA7 gives "a7"), so no space or line
// feed in a field can break the one-line request.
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

// Accepts only an even length of lowercase digits: "A7" or "a7b" gives nothing, which run()
// reports as a malformed answer.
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
  RunResult run(const std::string& script, const std::vector<std::string>& args, const std::string& input) {
    RunResult result;
    if (!python_)
      python_.emplace(std::vector<std::string>{KELD_TEST_PYTHON, KELD_SOURCE_DIR "/tests/support/python_oracle.py"},
                      base_env());
    std::string request = hex(script) + " " + hex(input);
    for (const auto& arg : args) request += " " + hex(arg);
    const auto answer = python_->ask(request);
    // The status stays -1 here, so a caller checking for 0 sees the failure.
    if (!answer) {
      result.err = "the Python oracle ended: " + python_->stop();
      python_.reset();
      return result;
    }
    // "STATUS STDOUT STDERR", the outputs in hexadecimal.
    const auto first = answer->find(' '), second = answer->find(' ', first + 1);
    std::optional<std::string> out, err;
    if (second != std::string::npos) {
      out = unhex(std::string_view(*answer).substr(first + 1, second - first - 1));
      err = unhex(std::string_view(*answer).substr(second + 1));
    }
    // A malformed answer leaves the helper running, unlike a missing one.
    if (!out || !err) {
      result.err = "the Python oracle answered: " + *answer;
      return result;
    }
    result.status = std::stoi(answer->substr(0, first));
    result.out = std::move(*out);
    result.err = std::move(*err);
    return result;
  }

 private:
  std::optional<LineProcess> python_;
};

}  // namespace

RunResult run_python(const std::string& script, const std::vector<std::string>& args, const std::string& input) {
  // One helper per test program, shared by every call and ended when this static is destroyed at
  // exit.
  static Oracle oracle;
  return oracle.run(script, args, input);
}

std::string python_output(const std::string& script, const std::string& input) {
  auto result = run_python(script, {}, input);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

}  // namespace test_support
