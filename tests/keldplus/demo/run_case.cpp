#include "keldplus/demo/run_case.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>

#include "support/process.hpp"

namespace demo_test {

test_support::RunResult run(const Case& c) {
  auto env = test_support::base_env();
  for (const auto& [k, v] : c.env) env[k] = v;
  return test_support::run_program(KELDPLUS_BIN, c.args, {.env = env, .stdin_data = c.stdin_data});
}

std::string id_after(const std::string& text, const std::string& before) {
  const auto at = text.find(before);
  if (at == std::string::npos) return {};
  const auto start = at + before.size();
  const auto end = text.find('\n', start);
  const std::string id = text.substr(start, end == std::string::npos ? end : end - start);
  if (id.size() != 8) return {};
  for (char ch : id)
    if (!std::isdigit(static_cast<unsigned char>(ch)) && (ch < 'a' || ch > 'f')) return {};
  return id;
}

std::string clock_id_now() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(ms));
  return std::string(hex).substr(0, 8);
}

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto r = run(c);
    std::string shown = "keldplus";
    for (const auto& a : c.args) shown += " '" + a + "'";
    if (!c.stdin_data.empty()) shown += " <<< '" + c.stdin_data + "'";
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
}

}  // namespace demo_test
