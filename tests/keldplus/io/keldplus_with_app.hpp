#pragma once
// keldplus run as a process against the fake desktop application on one of its fixed ports,
// with the fixed-ports lock held for the fixture's whole life.

#include <memory>
#include <string>
#include <vector>

#include "support/fake_app/fake_app.hpp"
#include "support/fixed_ports_lock.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace keldplus_test {

// The port the fake application takes: the third of the list, so that every run also shows that
// refused ports before it are passed over.
inline constexpr std::uint16_t kAppPort = 18182;

class KeldplusWithApp {
 public:
  // `app_up` false: the lock is held and nothing listens on any of the ports.
  explicit KeldplusWithApp(bool app_up = true);

  fake_app::FakeApp& app() { return *app_; }
  const test_support::TempDir& dir() const { return dir_; }

  // keldplus in the temporary folder, with the minimal environment plus `env`.
  test_support::RunResult keldplus(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env = {},
                                   const std::string& stdin_data = {}) const;
  // keldplus called as "$0" "$@" by `script` (run_in_shell), in the same folder and environment.
  test_support::RunResult keldplus_in_shell(const std::string& script,
                                            const std::vector<std::string>& args) const;

 private:
  test_support::FixedPortsLock lock_;
  test_support::TempDir dir_;
  std::unique_ptr<fake_app::FakeApp> app_;
};

// The text without its colour sequences.
std::string plain(std::string text);

// The request bytes the application receives for `project`.
std::string request_for(const std::string& project);

}  // namespace keldplus_test
