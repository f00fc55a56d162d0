/*
 * Plain records for keld's parsed command line. Commands holds exactly one subcommand record. The
 * hook, generate and ssh records each nest a further variant for their own subcommand. Fields of
 * std::optional type may be absent, while the bools and numbers start at false or zero until they
 * are filled.
 */
#pragma once
// The parsed command line of keld: one record per subcommand, filled from the matches.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace keld::args {

struct Run {
  std::string project;
  std::vector<std::string> command;
};

struct Export {
  std::string project;
  std::string format;
};

struct Inject {
  std::string project;
  std::string target;
  std::optional<std::string> format;
  std::optional<std::string> repo;
  std::optional<std::string> vercel_project;
  std::optional<std::string> aws_secret;
  bool dry_run = false;
  // The trailing underscore is there because namespace is a C++ keyword.
  std::string namespace_;
  std::optional<std::string> secret_name;
};

// These commands take no options, so only which alternative Commands holds carries meaning.
struct Guide {};
struct Status {};
struct Projects {};

struct Mcp {
  std::optional<std::string> token;
  std::optional<std::string> db_path;
  std::string transport;
  std::string bind;
  std::optional<std::string> client;
  bool cors = false;
};

struct Scan {
  std::string path;
  std::string format;
  bool staged = false;
  double entropy_threshold = 0.0;
  bool fail_on_found = false;
};

struct HookInstall {
  bool strict = false;
};
struct HookUninstall {};
struct HookStatus {};
using HookCommands = std::variant<HookInstall, HookUninstall, HookStatus>;
// The chosen hook action is the active alternative of subcommand, and only install carries an
// option.
struct Hook {
  HookCommands subcommand;
};

struct Diff {
  std::optional<std::string> project;
  std::vector<std::string> env;
  std::string format;
  bool show_values = false;
};

struct GeneratePassword {
  std::uint64_t length = 0;
  bool alphanumeric = false;
  bool secure = false;
  bool verbose = false;
};
struct GenerateUuid {
  std::string format;
  std::uint64_t count = 0;
};
struct GenerateJwt {
  std::string subject;
  std::string issuer;
  // A signed type, so the field itself can hold a negative number of hours.
  std::int64_t expire_hours = 0;
  std::optional<std::string> claims;
  std::optional<std::string> secret;
};
using GenerateCommands = std::variant<GeneratePassword, GenerateUuid, GenerateJwt>;
// The chosen generator and its options are the active alternative of subcommand.
struct Generate {
  GenerateCommands subcommand;
};

struct Health {
  std::string format;
};

struct SshStart {};
struct SshStop {};
struct SshStatus {};
struct SshListKeys {};
using SshCommands = std::variant<SshStart, SshStop, SshStatus, SshListKeys>;
// None of the four ssh actions has fields, so only the alternative chosen tells them apart.
struct Ssh {
  SshCommands subcommand;
};

struct Doctor {
  std::string format;
};

}  // namespace keld::args

namespace keld {

using Commands = std::variant<args::Run, args::Export, args::Inject, args::Guide, args::Status,
                              args::Projects, args::Mcp, args::Scan, args::Hook, args::Diff,
                              args::Generate, args::Health, args::Ssh, args::Doctor>;

}  // namespace keld
