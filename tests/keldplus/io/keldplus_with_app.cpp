/*
 * Runs the keldplus binary as a child process in the fixture's temporary folder, against a fake
 * desktop application on kAppPort when `app_up` is true. Both runners start from `base_env` with
 * the folder as working directory; `keldplus` lays the caller's `env` entries over it, so a key
 * given there replaces the base value.
 */
#include "keldplus/io/keldplus_with_app.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace keldplus_test {

// With `app_up` false `app_` stays null, and `app()` dereferences it, so `app()` is only usable
// when the application was started.
KeldplusWithApp::KeldplusWithApp(bool app_up) {
  if (app_up) app_ = std::make_unique<fake_app::FakeApp>(fake_app::FixedPort{kAppPort});
}

test_support::RunResult KeldplusWithApp::keldplus(const std::vector<std::string>& args,
                                                  const std::map<std::string, std::string>& env,
                                                  const std::string& stdin_data) const {
  auto all = test_support::base_env();
  for (const auto& [k, v] : env) all[k] = v;
  return test_support::run_program(KELDPLUS_BIN, args,
                                   {.env = all, .stdin_data = stdin_data, .cwd = dir_.path().string()});
}

test_support::RunResult KeldplusWithApp::keldplus_in_shell(const std::string& script,
                                                           const std::vector<std::string>& args) const {
  return test_support::run_in_shell(script, KELDPLUS_BIN, args,
                                    {.env = test_support::base_env(), .cwd = dir_.path().string()});
}

std::string plain(std::string text) {
  // Matches only ESC [ digits-and-semicolons m (colour codes); any other escape sequence stays in
  // the returned text.
  static const std::regex colour("\x1b\\[[0-9;]*m");
  return std::regex_replace(text, colour, "");
}

std::string request_for(const std::string& project) {
  return "{\"GetSecrets\":{\"project_id\":\"" + project + "\"}}\n";
}

}  // namespace keldplus_test
