#pragma once
// The sentinel world: a home, a configuration folder, a git working folder and a bin folder of
// argument-logging wrappers in one temporary folder; a fixture vault and a fake desktop
// application for each program, all filled with planted secrets. Runs one command line at a time
// and reports every place a planted secret got to that is not made for showing it.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "sentinel/planted.hpp"
#include "support/fake_app/fake_app.hpp"
#include "support/fixed_ports_lock.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace sentinel {

enum class Program { Keld, Keldplus };

// Variables of the environment that hold service tokens and signing keys; each is planted.
inline constexpr const char* kServiceTokenVariables[] = {
    "GITHUB_TOKEN", "VERCEL_TOKEN", "KELDRIS_JWT_SECRET", "AWS_SECRET_ACCESS_KEY"};

// A stream or file that may show secrets of some kinds, and why.
struct Exemption {
  std::set<Kind> kinds;
  std::string reason;
};

// One command line and what it may show.
struct Row {
  std::vector<std::string> args;
  std::string stdin_data = {};
  std::optional<int> status = 0;      // unset: any
  std::optional<Exemption> out = {};  // standard output may show these kinds
  std::optional<Exemption> err = {};  // standard error may show these kinds
  std::map<std::string, Exemption> files =
      {};                               // files (relative to the working folder) made to hold them
  std::vector<std::string> proof = {};  // texts standard output or error must hold: the path ran
  std::vector<fake_app::Reply> app =
      {};  // the desktop application's replies (default: the secrets)
  std::map<std::string, std::string> env = {};  // added to the world's environment
  std::set<std::string> unset = {};             // taken out of it
  std::string stop_at = {};  // a program that waits forever: stopped once this is out
  std::optional<std::string> connection_info = {};  // keld's connection file for this row only
};

// keldplus's commands that reach for the desktop application on its fixed ports: their rows run
// while the fake application holds those ports (and their lock), the others run without it.
bool reaches_keldplus_app(const std::vector<std::string>& args);

// What a row must not reach: the leaks found, one line each.
struct Leaks {
  std::vector<std::string> lines;
  bool empty() const { return lines.empty(); }
  // All of them, for a failure message.
  std::string text() const {
    std::string all;
    for (const auto& line : lines) all += line + "\n\n";
    return all;
  }
};

class World {
 public:
  World();

  Plants& plants() { return plants_; }
  vault_test::VaultFixture& vault() { return vault_; }
  const test_support::TempDir& dir() const { return dir_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path work() const { return root() / "work"; }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path argv_log() const { return root() / "logs" / "argv.log"; }
  std::filesystem::path child_env_file() const { return root() / "logs" / "child-env.txt"; }

  // keldplus's application on its fixed port, with the lock of those ports held until it stops.
  void start_keldplus_app();
  void stop_keldplus_app();

  std::uint16_t keld_app_port() const { return keld_app_->port(); }

  // Planted values the rows refer to.
  std::string agent_token;       // a token of the vault that may read and write project p1
  std::string connection_token;  // keld's desktop application's token
  std::vector<std::pair<std::string, std::string>> app_secrets;  // what the applications serve
  std::string given;  // a marker the user gives a command (option, stdin, file)
  std::string totp_seed;

  // The environment every command gets: hermetic folders, PATH with the wrappers first, the agent
  // token, the data key and service tokens, all planted.
  std::map<std::string, std::string> env() const;

  // Runs `row`; gives its result and adds to `leaks` what it found.
  test_support::RunResult run(Program program, const Row& row, Leaks& leaks);

  // What the files of the world, the vault database and the logged program arguments show, over
  // what they showed before `snapshot()`; `exempt` are files (relative to the working folder)
  // that may show those kinds.
  void snapshot();
  void check_files(const std::string& context, const std::map<std::string, Exemption>& exempt,
                   Leaks& leaks);
  // The vault database as `sqlite3 .dump` writes it (every table, blobs in hexadecimal). Read
  // again only when the database's files changed since the last time.
  const std::string& vault_dump();

 private:
  void write_wrappers();
  void fill_vault();

  Plants plants_;
  test_support::TempDir dir_;
  vault_test::VaultFixture vault_;
  std::unique_ptr<fake_app::FakeApp> keld_app_;
  std::unique_ptr<test_support::FixedPortsLock> keldplus_lock_;
  std::unique_ptr<fake_app::FakeApp> keldplus_app_;
  std::map<std::string, std::string> before_;  // file contents at the last snapshot
  std::size_t argv_log_seen_ = 0;
  std::string dumped_files_;  // the database's files when vault_dump_ was read
  std::string vault_dump_;
};

// The leaks of `text` (a stream, reply or file called `where`) with the kinds `exemption` allows
// left out.
void check_text(const Plants& plants, const std::string& where, const std::string& text,
                const std::optional<Exemption>& exemption, Leaks& leaks);

// Every command path of a built command tree ("hook install"), leaves only.
std::set<std::string> leaf_paths(const cli::Command& root);
// The command path that `args` names in `root`, following subcommands and hidden aliases.
std::string path_of(const cli::Command& root, const std::vector<std::string>& args);

}  // namespace sentinel
