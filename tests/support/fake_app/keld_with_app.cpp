/*
 * Gives each test a temporary folder with a fake application serving from its app-data subfolder,
 * and runs KELD_BIN from the work subfolder with XDG_CONFIG_HOME pointing at that app-data folder.
 */
#include "support/fake_app/keld_with_app.hpp"

#include <gtest/gtest.h>

namespace fake_app {

KeldWithApp::KeldWithApp() {
  std::filesystem::create_directories(work());
  // The app creates its own subfolders under app-data when it writes the connection file.
  app_ = std::make_unique<FakeApp>(app_data(), "secret-token");
}

std::map<std::string, std::string> KeldWithApp::env() const {
  auto env = test_support::base_env();
  env["XDG_CONFIG_HOME"] = app_data().string();
  return env;
}

test_support::RunResult KeldWithApp::keld(const std::vector<std::string>& args,
                                          std::map<std::string, std::string> extra_env,
                                          const std::string& stdin_data) const {
  auto environment = env();
  // Entries in extra_env override the defaults, XDG_CONFIG_HOME included.
  for (auto& [k, v] : extra_env) environment[k] = v;
  return test_support::run_program(KELD_BIN, args,
                                   {.env = environment, .stdin_data = stdin_data,
                                    .cwd = work().string()});
}

}  // namespace fake_app
