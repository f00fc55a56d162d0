#pragma once
// Runs the built keld as a process against a fake desktop application in a temporary app-data
// folder, and reads its output back through independent readers (Debian's python3).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_app/fake_app.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace fake_app {

// A temporary folder holding the app-data folder ("appdata/") and a working folder ("work/"),
// with a fake application serving from it.
class KeldWithApp {
 public:
  KeldWithApp();

  FakeApp& app() { return *app_; }
  // Stops the application (its connection info stays behind: nothing listens any more).
  void stop_app() { app_.reset(); }
  std::filesystem::path app_data() const { return dir_.path() / "appdata"; }
  std::filesystem::path work() const { return dir_.path() / "work"; }
  const test_support::TempDir& dir() const { return dir_; }

  // keld's environment: the minimal one plus XDG_CONFIG_HOME at the app-data folder.
  std::map<std::string, std::string> env() const;
  test_support::RunResult keld(const std::vector<std::string>& args,
                               std::map<std::string, std::string> extra_env = {},
                               const std::string& stdin_data = {}) const;

 private:
  test_support::TempDir dir_;
  std::unique_ptr<FakeApp> app_;
};

}  // namespace fake_app
