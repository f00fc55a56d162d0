#pragma once
// Runs a short script on Debian's own python3, which carries the independent implementations the
// vault's results are checked against (python3-cryptography, python3-jwt).

#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace vault_test {

// Standard output of `script` fed with `input`; fails the test when the script does.
inline std::string run_python(const std::string& script, const std::string& input = {}) {
  test_support::RunOptions options;
  options.stdin_data = input;
  auto result = test_support::run_program(KELD_TEST_PYTHON, {"-c", script}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

}  // namespace vault_test
