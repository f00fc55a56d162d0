/*
 * Declares the parsed command line as plain records: one struct per leaf command, grouped in
 * nested namespaces, with each group's choices gathered into a std::variant that the group struct
 * holds as its action. CliCommand is the variant over every top-level record, so a handler picks
 * its case with std::visit or std::get_if. Every record defaults operator==, so two parses compare
 * equal only when every member, nested variant included, does. Optional texts keep an absent value
 * apart from one given as empty text.
 */
#pragma once
// The parsed command line of keldplus: one record per command, filled by the members the tree's
// declarations name. The handlers get these records and nothing of the parser.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keldplus {

// The formats of `export --format`, in the order help and errors list them.
enum class ExportFormat { Env, Json, Yaml, Csv };
// Indexed by enumerator value: ExportFormat::Json is 1 and names "json". An enumerator added to
// the enum needs its name at the same position and a larger array.
inline constexpr std::array<std::string_view, 4> kExportFormatNames = {"env", "json", "yaml", "csv"};
// The names the command line matches, one per enumerator in order.
constexpr const std::array<std::string_view, 4>& enum_names(ExportFormat) { return kExportFormatNames; }

namespace args {

using OptText = std::optional<std::string>;

struct Run {
  std::string project;
  bool agent_share = false;
  // An absent token is std::nullopt, which stays distinct from an empty string.
  OptText token;
  std::vector<std::string> command;
  bool operator==(const Run&) const = default;
};

struct Export {
  std::string project;
  // Defaults to Env; Export is the only record here whose format is this enum, while the other
  // records keep format as text.
  ExportFormat format = ExportFormat::Env;
  bool agent_share = false;
  OptText token;
  OptText output;
  bool operator==(const Export&) const = default;
};

struct Inject {
  std::string project;
  std::string target;
  // Unlike Export, Inject's format is optional text, so no format given is held as nullopt.
  OptText format;
  bool dry_run = false;
  bool agent_share = false;
  OptText token;
  bool operator==(const Inject&) const = default;
};

namespace agent_share {
struct List {
  OptText token;
  std::string format;
  bool verbose = false;
  bool operator==(const List&) const = default;
};
struct Add {
  std::string project;
  OptText name;
  OptText description;
  OptText token;  // the desktop application's connection token: never from the environment
  bool operator==(const Add&) const = default;
};
struct Remove {
  std::string project;
  bool yes = false;
  bool operator==(const Remove&) const = default;
};
// Carries no data: the alternative alone chooses the action, and the defaulted == makes any two
// equal.
struct Status {
  bool operator==(const Status&) const = default;
};
struct Init {
  bool force = false;
  bool operator==(const Init&) const = default;
};
}  // namespace agent_share
using AgentShareAction = std::variant<agent_share::List, agent_share::Add, agent_share::Remove,
                                      agent_share::Status, agent_share::Init>;

namespace password {
struct List {
  OptText token;
  OptText query;
  OptText folder;
  std::string format;
  bool operator==(const List&) const = default;
};
struct Get {
  std::string id;
  OptText token;
  bool copy = false;
  bool show = false;
  bool operator==(const Get&) const = default;
};
// generate and length are independent members, both off or zero by default; length is unsigned
// 64-bit, so a negative length cannot be stored.
struct Create {
  std::string name;
  OptText username;
  OptText password;
  OptText url;
  OptText notes;
  OptText folder;
  OptText tags;
  OptText token;
  bool generate = false;
  std::uint64_t length = 0;
  bool operator==(const Create&) const = default;
};
struct Update {
  std::string id;
  OptText name;
  OptText username;
  OptText password;
  OptText url;
  OptText notes;
  OptText folder;
  OptText token;
  bool operator==(const Update&) const = default;
};
struct Delete {
  std::string id;
  bool yes = false;
  OptText token;
  bool operator==(const Delete&) const = default;
};
struct Generate {
  std::string name;
  OptText username;
  std::uint64_t length = 0;
  bool alphanumeric = false;
  OptText url;
  OptText token;
  bool operator==(const Generate&) const = default;
};
}  // namespace password
using PasswordAction = std::variant<password::List, password::Get, password::Create,
                                    password::Update, password::Delete, password::Generate>;

namespace secret {
struct List {
  std::string project;
  OptText env_file;
  OptText token;
  std::string format;
  bool operator==(const List&) const = default;
};
struct Get {
  std::string project;
  // env_file and key are required text here, while secret::List leaves env_file optional.
  std::string env_file;
  std::string key;
  OptText token;
  bool copy = false;
  bool operator==(const Get&) const = default;
};
// value is optional and stdin a separate flag, so a record can hold a value, the flag, both or
// neither.
struct Set {
  std::string project;
  std::string env_file;
  std::string key;
  OptText value;
  OptText token;
  bool stdin = false;
  bool operator==(const Set&) const = default;
};
struct Delete {
  std::string project;
  std::string env_file;
  std::string key;
  bool yes = false;
  OptText token;
  bool operator==(const Delete&) const = default;
};
}  // namespace secret
using SecretAction = std::variant<secret::List, secret::Get, secret::Set, secret::Delete>;

namespace project {
struct List {
  OptText token;
  bool agent_share = false;
  std::string format;
  bool operator==(const List&) const = default;
};
// Carries no token, unlike project::List and project::Get.
struct Create {
  std::string name;
  OptText description;
  bool agent_share = false;
  bool operator==(const Create&) const = default;
};
struct Get {
  std::string id;
  OptText token;
  bool operator==(const Get&) const = default;
};
struct Delete {
  std::string id;
  bool yes = false;
  bool operator==(const Delete&) const = default;
};
}  // namespace project
using ProjectAction = std::variant<project::List, project::Create, project::Get, project::Delete>;

namespace env {
struct List {
  std::string project;
  OptText token;
  bool operator==(const List&) const = default;
};
// All three names are required text; only the token is optional.
struct Create {
  std::string project;
  std::string name;
  std::string file_name;
  OptText token;
  bool operator==(const Create&) const = default;
};
struct Delete {
  std::string project;
  std::string env_file;
  bool yes = false;
  OptText token;
  bool operator==(const Delete&) const = default;
};
}  // namespace env
using EnvAction = std::variant<env::List, env::Create, env::Delete>;

namespace hook {
struct Install {
  bool strict = false;
  bool operator==(const Install&) const = default;
};
struct Uninstall {
  bool operator==(const Uninstall&) const = default;
};
struct Status {
  bool operator==(const Status&) const = default;
};
}  // namespace hook
using HookAction = std::variant<hook::Install, hook::Uninstall, hook::Status>;

namespace config {
struct Show {
  bool operator==(const Show&) const = default;
};
struct Set {
  std::string key;
  std::string value;
  bool operator==(const Set&) const = default;
};
struct Get {
  std::string key;
  bool operator==(const Get&) const = default;
};
struct Reset {
  bool operator==(const Reset&) const = default;
};
}  // namespace config
using ConfigAction = std::variant<config::Show, config::Set, config::Get, config::Reset>;

namespace generate {
// Four independent members; length is unsigned and 0 by default.
struct Password {
  std::uint64_t length = 0;
  bool alphanumeric = false;
  bool secure = false;
  bool copy = false;
  bool operator==(const Password&) const = default;
};
struct Uuid {
  std::uint64_t count = 0;
  std::string format;
  bool operator==(const Uuid&) const = default;
};
struct ApiKey {
  std::string prefix;
  std::uint64_t length = 0;
  bool operator==(const ApiKey&) const = default;
};
struct Jwt {
  std::string subject;
  // expire_hours is signed 64-bit, unlike the unsigned lengths and counts, so a negative value can
  // be held.
  std::int64_t expire_hours = 0;
  bool operator==(const Jwt&) const = default;
};
}  // namespace generate
using GenerateAction =
    std::variant<generate::Password, generate::Uuid, generate::ApiKey, generate::Jwt>;

namespace bulk {
struct Import {
  std::string project;
  std::string env_file;
  std::string file;
  std::string format;
  OptText token;
  bool dry_run = false;
  bool operator==(const Import&) const = default;
};
// env_file is optional here but required in bulk::Import; include_values defaults to false.
struct Export {
  std::string project;
  OptText env_file;
  std::string file;
  std::string format;
  OptText token;
  bool include_values = false;
  bool operator==(const Export&) const = default;
};
}  // namespace bulk
using BulkAction = std::variant<bulk::Import, bulk::Export>;

// The group commands carry their chosen nested action.
struct AgentShare {
  // Each group record holds only its chosen nested action; a default-constructed group holds the
  // variant's first alternative, e.g. AgentShare{} holds agent_share::List.
  AgentShareAction action;
  bool operator==(const AgentShare&) const = default;
};
struct Password {
  PasswordAction action;
  bool operator==(const Password&) const = default;
};
struct Secret {
  SecretAction action;
  bool operator==(const Secret&) const = default;
};
struct Project {
  ProjectAction action;
  bool operator==(const Project&) const = default;
};
struct Env {
  EnvAction action;
  bool operator==(const Env&) const = default;
};

// transport and bind are plain strings defaulting to empty; client is optional.
struct McpServer {
  OptText token;
  std::string transport;
  std::string bind;
  OptText client;
  bool cors = false;
  bool operator==(const McpServer&) const = default;
};

// path and format are text, staged and fail_on_found independent flags, both false by default.
struct Scan {
  std::string path;
  std::string format;
  bool staged = false;
  bool fail_on_found = false;
  bool operator==(const Scan&) const = default;
};

struct Hook {
  HookAction action;
  bool operator==(const Hook&) const = default;
};
struct Generate {
  GenerateAction action;
  bool operator==(const Generate&) const = default;
};

struct Diff {
  OptText project;
  std::vector<std::string> env;  // two names per --env, every occurrence appended
  bool show_values = false;
  bool operator==(const Diff&) const = default;
};

struct Config {
  ConfigAction action;
  bool operator==(const Config&) const = default;
};

struct Health {
  std::string format;
  bool operator==(const Health&) const = default;
};
struct Status {
  bool operator==(const Status&) const = default;
};
struct Projects {
  // Has the same agent_share and token members as project::List but no format.
  bool agent_share = false;
  OptText token;
  bool operator==(const Projects&) const = default;
};
// An empty record: choosing it is all it conveys.
struct Guide {
  bool operator==(const Guide&) const = default;
};
struct Bulk {
  BulkAction action;
  bool operator==(const Bulk&) const = default;
};

}  // namespace args

// One variant per top-level command, in dispatch order.
using CliCommand =
    std::variant<args::Run, args::Export, args::Inject, args::AgentShare, args::Password,
                 args::Secret, args::Project, args::Env, args::McpServer, args::Scan, args::Hook,
                 args::Generate, args::Diff, args::Config, args::Health, args::Status,
                 args::Projects, args::Guide, args::Bulk>;

}  // namespace keldplus
