// keldplus command lines read into their records, in process.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "keldplus/cli.hpp"
#include "platform/environment.hpp"

namespace {

using Words = std::vector<std::string>;
using keldplus::Cli;
using keldplus::ExportFormat;
namespace a = keldplus::args;

// Name of the environment variable that check sets or clears before each parse. Rows that give it
// a value expect that value in the record's token field unless the words carry their own -t or
// --token.
constexpr const char* kTokenVariable = "KELDRIS_TOKEN";

// One table row: the words that follow the program name, the whole record the reader must produce,
// and an optional value for the token variable. Rows written with two elements leave the variable
// unset.
struct Case {
  // Words exclude the program name, which check passes to try_parse separately as "keldplus".
  Words words;
  // Compared with the parsed record by ==, so every field the words leave at its default must be
  // written here with that default, such as format "table" or length 32.
  Cli expected;
  std::optional<std::string> token_env = std::nullopt;  // KELDRIS_TOKEN while the tree is built
};

// Runs one row. The variable is set or removed before every parse because it persists in the
// process between rows. If a row without token_env skipped the unset, it would inherit "tok" from
// the row before and fail against an expected record whose token is empty.
void check(const Case& c) {
  if (c.token_env)
    platform::set_env(kTokenVariable, *c.token_env);
  else
    platform::unset_env(kTokenVariable);
  // Builds a readable echo of the words for failure messages, each one quoted so an empty word
  // still shows as ''. For example, {"run", "--project="} becomes 'run' '--project=' with a
  // trailing space.
  std::string shown;
  for (const auto& w : c.words) shown += "'" + w + "' ";
  // try_parse receives the program name and the word list and returns either a record or an error
  // whose text explains the rejection.
  auto cli = Cli::try_parse("keldplus", c.words);
  // A fatal assertion inside a helper returns only from check, so the loop in the calling test
  // goes on to the next row. It also keeps *cli from being read when parsing failed, and the error
  // text is printed beside the words.
  ASSERT_TRUE(cli.has_value()) << shown << "\n" << cli.error().text;
  // The record is compared as a whole. The token is added to the message only when the row set
  // one, since two rows with the same words can differ in nothing but the variable.
  EXPECT_TRUE(*cli == c.expected) << shown << (c.token_env ? " with token " + *c.token_env : "");
}

// Wraps a command record in a Cli whose global verbose flag defaults to false, so most rows name
// only the command.
Cli cmd(keldplus::CliCommand c, bool verbose = false) { return Cli{verbose, std::move(c)}; }

// The largest value a std::uint64_t can hold. Rows pass its decimal text to show that length
// options accept the full unsigned range without overflow.
constexpr std::uint64_t kMaxU64 = 18446744073709551615ULL;

// Covers every top-level command with its long name and aliases (r, e, i, mcp). It also covers how
// an explicit -t or --token and the variable combine: the words win, and the variable fills in
// only when no token word is given.
TEST(KeldplusRecords, TopLevelCommands) {
  // Shared by the long and the one-letter spellings, which must produce identical records.
  const a::Run npm_start{.project = "my-api", .command = {"npm", "start"}};
  const Case cases[] = {
      {{"run", "--project", "my-api", "--", "npm", "start"}, cmd(npm_start)},
      {{"r", "-p", "my-api", "--", "npm", "start"}, cmd(npm_start)},
      {{"run", "--project=my-api", "-a", "--", "npm", "start", "--port", "3000"},
       cmd(a::Run{.project = "my-api", .agent_share = true,
                  .command = {"npm", "start", "--port", "3000"}})},
      // A cluster of flags whose last letter takes the value; an empty value after `=` is kept.
      {{"run", "-ap", "my-api", "--", "x"},
       cmd(a::Run{.project = "my-api", .agent_share = true, .command = {"x"}})},
      {{"run", "--project=", "--", "x"}, cmd(a::Run{.project = "", .command = {"x"}})},
      // Every word after the first separator is a command word, a later `--` included.
      {{"run", "-p", "x", "--", "ls", "--", "-la"},
       cmd(a::Run{.project = "x", .command = {"ls", "--", "-la"}})},
      {{"run", "-p", "x", "--", "env"}, cmd(a::Run{.project = "x", .token = "tok", .command = {"env"}}),
       "tok"},
      {{"run", "-p", "x", "-t", "cli", "--", "env"},
       cmd(a::Run{.project = "x", .token = "cli", .command = {"env"}}), "tok"},
      // A set-but-empty variable still counts.
      {{"run", "-p", "x", "--", "env"}, cmd(a::Run{.project = "x", .token = "", .command = {"env"}}),
       ""},

      {{"export", "-p", "my-api"}, cmd(a::Export{.project = "my-api", .format = ExportFormat::Env})},
      {{"e", "-p", "my-api", "-f", "csv", "-o", "out.csv"},
       cmd(a::Export{.project = "my-api", .format = ExportFormat::Csv, .output = "out.csv"})},
      {{"export", "-p", "my-api", "--format", "json", "-a"},
       cmd(a::Export{.project = "my-api", .format = ExportFormat::Json, .agent_share = true})},
      {{"export", "-p", "my-api", "--format=yaml"},
       cmd(a::Export{.project = "my-api", .format = ExportFormat::Yaml, .token = "tok"}), "tok"},

      // -t is the target in inject; the token comes from --token or the variable.
      {{"inject", "-p", "my-api", "-t", "config.json"},
       cmd(a::Inject{.project = "my-api", .target = "config.json", .token = "tok"}), "tok"},
      {{"i", "-p", "my-api", "-t", "c.yaml", "--token", "abc", "-f", "yaml", "--dry-run", "-a"},
       cmd(a::Inject{.project = "my-api", .target = "c.yaml", .format = "yaml", .dry_run = true,
                     .agent_share = true, .token = "abc"})},

      {{"mcp-server"}, cmd(a::McpServer{.transport = "stdio", .bind = "127.0.0.1:8080"})},
      {{"mcp-server"},
       cmd(a::McpServer{.token = "tok", .transport = "stdio", .bind = "127.0.0.1:8080"}), "tok"},
      {{"mcp", "--transport", "http", "--cors"},
       cmd(a::McpServer{.transport = "http", .bind = "127.0.0.1:8080", .cors = true})},
      {{"mcp-server", "--transport", "tcp", "--bind", "0.0.0.0:1", "-c", "claude", "-t", "cli"},
       cmd(a::McpServer{.token = "cli", .transport = "tcp", .bind = "0.0.0.0:1", .client = "claude"}),
       "tok"},

      {{"scan"}, cmd(a::Scan{.path = ".", .format = "text"})},
      {{"scan", "-p", "src", "-f", "json", "--staged", "--fail-on-found"},
       cmd(a::Scan{.path = "src", .format = "json", .staged = true, .fail_on_found = true})},

      {{"diff"}, cmd(a::Diff{})},
      {{"diff", "-p", "my-api", "-e", "dev", "prod"},
       cmd(a::Diff{.project = "my-api", .env = {"dev", "prod"}})},
      {{"diff", "-e", "dev", "prod", "--env", "staging", "production", "--show-values"},
       cmd(a::Diff{.env = {"dev", "prod", "staging", "production"}, .show_values = true})},

      {{"health"}, cmd(a::Health{.format = "text"})},
      {{"health", "-f", "json"}, cmd(a::Health{.format = "json"})},
      {{"status"}, cmd(a::Status{})},
      {{"guide"}, cmd(a::Guide{})},
      {{"projects"}, cmd(a::Projects{})},
      {{"projects"}, cmd(a::Projects{.token = "tok"}), "tok"},
      {{"projects", "-a", "--token", "cli"}, cmd(a::Projects{.agent_share = true, .token = "cli"}),
       "tok"},
  };
  // Rows run in table order. This order does not matter, because check resets the variable for
  // each row.
  for (const auto& c : cases) check(c);
}

// Checks that -v and --verbose set the global flag whether they come before the command, after it,
// between a group and its action, or more than once. The flag stays true after repeats.
TEST(KeldplusRecords, GlobalVerboseFlagAtAnyLevel) {
  namespace as = a::agent_share;
  // The cases show that one short letter can mean different things by command. In secret set, -v
  // consumes "word" as the value, while secret list has no value option, so its -v is the global
  // flag.
  const Case cases[] = {
      {{"status"}, cmd(a::Status{}, false)},
      {{"-v", "status"}, cmd(a::Status{}, true)},
      {{"status", "--verbose"}, cmd(a::Status{}, true)},
      {{"-v", "status", "-v"}, cmd(a::Status{}, true)},
      {{"hook", "-v", "install", "-v"}, cmd(a::Hook{a::hook::Install{}}, true)},
      // agent-share list declares its own `verbose`: set before or after `list`, both are true.
      {{"agent-share", "list"}, cmd(a::AgentShare{as::List{.format = "table"}}, false)},
      {{"-v", "agent-share", "list"}, cmd(a::AgentShare{as::List{.format = "table", .verbose = true}}, true)},
      {{"as", "-v", "list"}, cmd(a::AgentShare{as::List{.format = "table", .verbose = true}}, true)},
      {{"agent-share", "list", "--verbose"},
       cmd(a::AgentShare{as::List{.format = "table", .verbose = true}}, true)},
      // In `secret set`, -v is the value and the global flag is --verbose.
      {{"secret", "set", "-p", "P", "-e", "E", "K", "-v", "word", "--verbose"},
       cmd(a::Secret{a::secret::Set{.project = "P", .env_file = "E", .key = "K", .value = "word"}},
           true)},
      {{"secret", "list", "-p", "P", "-v"},
       cmd(a::Secret{a::secret::List{.project = "P", .format = "table"}}, true)},
  };
  // Each row is checked in turn, with the verbose expectation carried by cmd's second argument.
  for (const auto& c : cases) check(c);
}

// Covers the agent-share group, spelled agent-share or as, and its list, add, remove, status and
// init actions.
TEST(KeldplusRecords, AgentShare) {
  namespace as = a::agent_share;
  // Turns an agent-share action into a full Cli record with verbose false, keeping the rows short.
  auto share = [](a::AgentShareAction x) { return cmd(a::AgentShare{std::move(x)}); };
  // The format of list is taken as written, with no check against a known set. The add row sets
  // the variable yet expects an empty token. For remove, -y may come before or after -p.
  const Case cases[] = {
      {{"agent-share", "list"}, share(as::List{.format = "table"})},
      {{"agent-share", "list"}, share(as::List{.token = "tok", .format = "table"}), "tok"},
      {{"as", "list", "-t", "cli", "-f", "json"}, share(as::List{.token = "cli", .format = "json"}),
       "tok"},
      {{"agent-share", "list", "--format", "no-such-format"},
       share(as::List{.format = "no-such-format"})},
      // The connection token of `add` never comes from the variable.
      {{"agent-share", "add", "--project", "P"}, share(as::Add{.project = "P"}), "tok"},
      {{"agent-share", "add", "-p", "P", "-n", "Name", "-d", "Desc", "-t", "conn"},
       share(as::Add{.project = "P", .name = "Name", .description = "Desc", .token = "conn"})},
      {{"agent-share", "remove", "--project", "P"}, share(as::Remove{.project = "P"})},
      {{"agent-share", "remove", "-y", "-p", "P"}, share(as::Remove{.project = "P", .yes = true})},
      {{"agent-share", "remove", "-p", "P", "--yes"}, share(as::Remove{.project = "P", .yes = true})},
      {{"agent-share", "status"}, share(as::Status{})},
      {{"agent-share", "init"}, share(as::Init{})},
      {{"agent-share", "init", "--force"}, share(as::Init{.force = true})},
  };
  // Each agent-share row is parsed and compared.
  for (const auto& c : cases) check(c);
}

// Covers the password group, spelled password or pw. Its letters differ from other groups: in
// list, -f is the folder and -o the format, and in create, -p is the password.
TEST(KeldplusRecords, Password) {
  namespace p = a::password;
  // Wraps a password action into a full Cli record with verbose false.
  auto pw = [](a::PasswordAction x) { return cmd(a::Password{std::move(x)}); };
  // Lengths default to 32 when not given. A leading plus is accepted, so "+20" reads as 20, and 0
  // and kMaxU64 are both kept. "-sc" is a cluster setting both show and copy. The id is positional
  // and may come before or after options.
  const Case cases[] = {
      {{"password", "list"}, pw(p::List{.format = "table"})},
      {{"pw", "list"}, pw(p::List{.token = "tok", .format = "table"}), "tok"},
      {{"password", "list", "-t", "cli"}, pw(p::List{.token = "cli", .format = "table"}), "tok"},
      {{"password", "list", "-q", "git", "-f", "Work", "-o", "json"},
       pw(p::List{.query = "git", .folder = "Work", .format = "json"})},
      // -f is the folder here, not the format.
      {{"password", "list", "-f", "json"}, pw(p::List{.folder = "json", .format = "table"})},
      {{"password", "get", "E1"}, pw(p::Get{.id = "E1"})},
      {{"password", "get", "-c", "E1", "-s"}, pw(p::Get{.id = "E1", .copy = true, .show = true})},
      {{"password", "get", "-sc", "E1"}, pw(p::Get{.id = "E1", .copy = true, .show = true})},
      {{"password", "create", "-n", "Mail"}, pw(p::Create{.name = "Mail", .length = 32})},
      {{"password", "create", "-n", "Mail", "-g"},
       pw(p::Create{.name = "Mail", .generate = true, .length = 32})},
      {{"password", "create", "-n", "Mail", "--length", "20"}, pw(p::Create{.name = "Mail", .length = 20})},
      {{"password", "create", "-n", "Mail", "--length", "+20"}, pw(p::Create{.name = "Mail", .length = 20})},
      {{"password", "create", "-n", "Mail", "--length", "0"}, pw(p::Create{.name = "Mail", .length = 0})},
      {{"password", "create", "-n", "Mail", "--length", "18446744073709551615"},
       pw(p::Create{.name = "Mail", .length = kMaxU64})},
      {{"password", "create", "-n", "Mail", "--tags", "a,b"},
       pw(p::Create{.name = "Mail", .tags = "a,b", .length = 32})},
      {{"password", "create", "-n", "N", "-u", "me", "-p", "pw", "--url", "u", "--notes", "n", "-f",
        "F", "-t", "cli"},
       pw(p::Create{.name = "N", .username = "me", .password = "pw", .url = "u", .notes = "n",
                    .folder = "F", .token = "cli", .length = 32})},
      {{"password", "update", "E1"}, pw(p::Update{.id = "E1"})},
      {{"password", "update", "E1"}, pw(p::Update{.id = "E1", .token = "tok"}), "tok"},
      {{"password", "update", "-t", "cli", "E1"}, pw(p::Update{.id = "E1", .token = "cli"}), "tok"},
      // An empty password is a value, not an absent one.
      {{"password", "update", "E1", "-p", ""}, pw(p::Update{.id = "E1", .password = ""})},
      {{"password", "update", "E1", "--password="}, pw(p::Update{.id = "E1", .password = ""})},
      {{"password", "delete", "E1"}, pw(p::Delete{.id = "E1"})},
      {{"pw", "delete", "-y", "E1"}, pw(p::Delete{.id = "E1", .yes = true})},
      {{"password", "delete", "E1", "--yes"}, pw(p::Delete{.id = "E1", .yes = true})},
      {{"password", "generate", "-n", "N"}, pw(p::Generate{.name = "N", .length = 32})},
      {{"password", "generate", "-n", "N", "-l", "0"}, pw(p::Generate{.name = "N", .length = 0})},
      {{"password", "generate", "-n", "N", "-l", "+16"}, pw(p::Generate{.name = "N", .length = 16})},
      {{"password", "generate", "-n", "N", "-l", "18446744073709551615", "-a", "-u", "me", "--url",
        "u"},
       pw(p::Generate{.name = "N", .username = "me", .length = kMaxU64, .alphanumeric = true,
                      .url = "u"})},
  };
  // Each password row is parsed and compared.
  for (const auto& c : cases) check(c);
}

// Covers the secret group, spelled secret or s. Its key is positional and may come before the
// options, as in "KEY -p P", and list keeps any format text.
TEST(KeldplusRecords, Secret) {
  namespace s = a::secret;
  // Wraps a secret action into a full Cli record with verbose false.
  auto secret = [](a::SecretAction x) { return cmd(a::Secret{std::move(x)}); };
  // Set with both --value and --stdin is accepted, and both fields are filled at once.
  const Case cases[] = {
      {{"secret", "list", "--project", "P"}, secret(s::List{.project = "P", .format = "table"})},
      {{"s", "list", "-p", "P"}, secret(s::List{.project = "P", .token = "tok", .format = "table"}),
       "tok"},
      {{"secret", "list", "-p", "P", "-t", "cli", "-e", "E", "--format", "anything"},
       secret(s::List{.project = "P", .env_file = "E", .token = "cli", .format = "anything"}), "tok"},
      {{"secret", "get", "-p", "P", "-e", "E", "KEY"},
       secret(s::Get{.project = "P", .env_file = "E", .key = "KEY"})},
      {{"secret", "get", "KEY", "-p", "P", "--copy", "-e", "E"},
       secret(s::Get{.project = "P", .env_file = "E", .key = "KEY", .copy = true})},
      {{"secret", "set", "-p", "P", "-e", "E", "KEY"},
       secret(s::Set{.project = "P", .env_file = "E", .key = "KEY"})},
      {{"secret", "set", "-p", "P", "-e", "E", "KEY", "--value", "v", "--stdin"},
       secret(s::Set{.project = "P", .env_file = "E", .key = "KEY", .value = "v", .stdin = true})},
      {{"secret", "delete", "-p", "P", "-e", "E", "KEY"},
       secret(s::Delete{.project = "P", .env_file = "E", .key = "KEY"})},
      {{"secret", "delete", "-p", "P", "-e", "E", "KEY", "-y"},
       secret(s::Delete{.project = "P", .env_file = "E", .key = "KEY", .yes = true})},
  };
  // Each secret row is parsed and compared.
  for (const auto& c : cases) check(c);
}

// Covers the project group, spelled project or proj. For create, the name is positional and -a is
// a plain flag, so in "-a N" the N is still read as the name.
TEST(KeldplusRecords, Project) {
  namespace p = a::project;
  // Wraps a project action into a full Cli record with verbose false.
  auto project = [](a::ProjectAction x) { return cmd(a::Project{std::move(x)}); };
  // Get and delete take the id as a positional word. Delete's -y may come before that id.
  const Case cases[] = {
      {{"project", "list"}, project(p::List{.format = "table"})},
      {{"proj", "list"}, project(p::List{.token = "tok", .format = "table"}), "tok"},
      {{"project", "list", "--token", "cli", "-a", "-f", "whatever"},
       project(p::List{.token = "cli", .agent_share = true, .format = "whatever"}), "tok"},
      {{"project", "create", "My Project"}, project(p::Create{.name = "My Project"})},
      {{"project", "create", "-a", "N", "-d", "D"},
       project(p::Create{.name = "N", .description = "D", .agent_share = true})},
      {{"project", "create", "N", "--agent-share"}, project(p::Create{.name = "N", .agent_share = true})},
      {{"project", "get", "ID"}, project(p::Get{.id = "ID"})},
      {{"project", "get", "ID"}, project(p::Get{.id = "ID", .token = "tok"}), "tok"},
      {{"project", "delete", "ID"}, project(p::Delete{.id = "ID"})},
      {{"project", "delete", "-y", "ID"}, project(p::Delete{.id = "ID", .yes = true})},
  };
  // Each project row is parsed and compared.
  for (const auto& c : cases) check(c);
}

// Covers the env group. In create, -f is the file name. In delete, the environment file is
// positional and may come before or after -p and -y.
TEST(KeldplusRecords, Env) {
  namespace e = a::env;
  // Wraps an env action into a full Cli record with verbose false.
  auto env = [](a::EnvAction x) { return cmd(a::Env{std::move(x)}); };
  // Only the rows that set the variable expect a non-empty token, since none of these words carry
  // -t.
  const Case cases[] = {
      {{"env", "list", "--project", "P"}, env(e::List{.project = "P"})},
      {{"env", "list", "-p", "P"}, env(e::List{.project = "P", .token = "tok"}), "tok"},
      {{"env", "list", "-p", "P", "-t", "cli"}, env(e::List{.project = "P", .token = "cli"}), "tok"},
      {{"env", "create", "-p", "P", "-n", "Prod Env", "-f", ".env.production"},
       env(e::Create{.project = "P", .name = "Prod Env", .file_name = ".env.production"})},
      {{"env", "create", "-p", "P", "--name", "N", "--file-name", "F"},
       env(e::Create{.project = "P", .name = "N", .file_name = "F", .token = "tok"}), "tok"},
      {{"env", "delete", "-p", "P", "prod"}, env(e::Delete{.project = "P", .env_file = "prod"})},
      {{"env", "delete", "prod", "-p", "P", "-y"},
       env(e::Delete{.project = "P", .env_file = "prod", .yes = true})},
      {{"env", "delete", "-p", "P", "--yes", "prod"},
       env(e::Delete{.project = "P", .env_file = "prod", .yes = true, .token = "tok"}), "tok"},
  };
  // Each env row is parsed and compared.
  for (const auto& c : cases) check(c);
}

// Covers the hook and config groups, which have no token field. For config, cfg is an alias, and
// an empty key is accepted as a value.
TEST(KeldplusRecords, HookAndConfig) {
  // Config set takes key and value as two positional words, in that order.
  const Case cases[] = {
      {{"hook", "install"}, cmd(a::Hook{a::hook::Install{}})},
      {{"hook", "install", "--strict"}, cmd(a::Hook{a::hook::Install{.strict = true}})},
      {{"hook", "uninstall"}, cmd(a::Hook{a::hook::Uninstall{}})},
      {{"hook", "status"}, cmd(a::Hook{a::hook::Status{}})},
      {{"config", "show"}, cmd(a::Config{a::config::Show{}})},
      {{"cfg", "show"}, cmd(a::Config{a::config::Show{}})},
      {{"config", "set", "theme", "dark"}, cmd(a::Config{a::config::Set{.key = "theme", .value = "dark"}})},
      {{"config", "set", "", "v"}, cmd(a::Config{a::config::Set{.key = "", .value = "v"}})},
      {{"config", "get", "theme"}, cmd(a::Config{a::config::Get{.key = "theme"}})},
      {{"config", "reset"}, cmd(a::Config{a::config::Reset{}})},
  };
  // Each hook and config row is parsed and compared.
  for (const auto& c : cases) check(c);
}

// Covers the generate group's password, uuid, api-key and jwt actions, and their defaults.
TEST(KeldplusRecords, Generate) {
  namespace g = a::generate;
  // Wraps a generate action into a full Cli record with verbose false.
  auto gen = [](a::GenerateAction x) { return cmd(a::Generate{std::move(x)}); };
  // secure is already true with no words, so passing -s or --secure yields the same record as the
  // bare command.
  const g::Password defaults{.length = 32, .secure = true};
  // A uuid count of 0 and an empty format are kept. expire_hours is signed, and -1 is given
  // attached, either after = or directly after -e. An api-key prefix may be empty.
  const Case cases[] = {
      {{"generate", "password"}, gen(defaults)},
      {{"generate", "password", "--secure"}, gen(defaults)},
      {{"generate", "password", "-s"}, gen(defaults)},
      {{"generate", "password", "-l", "0"}, gen(g::Password{.length = 0, .secure = true})},
      {{"generate", "password", "-l", "+8"}, gen(g::Password{.length = 8, .secure = true})},
      {{"generate", "password", "--length", "18446744073709551615"},
       gen(g::Password{.length = kMaxU64, .secure = true})},
      {{"generate", "password", "-a", "--copy"},
       gen(g::Password{.length = 32, .alphanumeric = true, .secure = true, .copy = true})},
      {{"generate", "uuid"}, gen(g::Uuid{.count = 1, .format = "standard"})},
      {{"generate", "uuid", "-n", "0", "-f", ""}, gen(g::Uuid{.count = 0, .format = ""})},
      {{"generate", "uuid", "--format", "urn"}, gen(g::Uuid{.count = 1, .format = "urn"})},
      {{"generate", "api-key"}, gen(g::ApiKey{.prefix = "sk", .length = 32})},
      {{"generate", "api-key", "-p", "", "-l", "5"}, gen(g::ApiKey{.prefix = "", .length = 5})},
      {{"generate", "jwt"}, gen(g::Jwt{.subject = "test-user", .expire_hours = 24})},
      {{"generate", "jwt", "--expire-hours=-1"}, gen(g::Jwt{.subject = "test-user", .expire_hours = -1})},
      {{"generate", "jwt", "-e-1"}, gen(g::Jwt{.subject = "test-user", .expire_hours = -1})},
      {{"generate", "jwt", "-e", "0", "-s", "alice"}, gen(g::Jwt{.subject = "alice", .expire_hours = 0})},
  };
  // Each generate row is parsed and compared.
  for (const auto& c : cases) check(c);
}

// Covers bulk import and export, where the format defaults to "env" and -f names the file.
TEST(KeldplusRecords, Bulk) {
  namespace b = a::bulk;
  // Wraps a bulk action into a full Cli record with verbose false.
  auto bulk = [](a::BulkAction x) { return cmd(a::Bulk{std::move(x)}); };
  // File names are taken as single words even with spaces, as in "my out.json".
  const Case cases[] = {
      {{"bulk", "import", "-p", "P", "-e", "E", "-f", "in.env"},
       bulk(b::Import{.project = "P", .env_file = "E", .file = "in.env", .format = "env"})},
      {{"bulk", "import", "-p", "P", "-e", "E", "-f", "in.env"},
       bulk(b::Import{.project = "P", .env_file = "E", .file = "in.env", .format = "env", .token = "tok"}),
       "tok"},
      {{"bulk", "import", "-p", "P", "-e", "E", "-f", "in.env", "-t", "cli", "--dry-run"},
       bulk(b::Import{.project = "P", .env_file = "E", .file = "in.env", .format = "env",
                      .token = "cli", .dry_run = true}),
       "tok"},
      // The four names in the help are not enforced, and -f is the file, not the format.
      {{"bulk", "import", "-p", "P", "-e", "E", "-f", "json", "--format", "toml"},
       bulk(b::Import{.project = "P", .env_file = "E", .file = "json", .format = "toml"})},
      {{"bulk", "export", "-p", "P", "-f", "my out.json"},
       bulk(b::Export{.project = "P", .file = "my out.json", .format = "env"})},
      {{"bulk", "export", "-p", "P", "-e", "E", "-f", "o", "--format", "csv", "--include-values"},
       bulk(b::Export{.project = "P", .env_file = "E", .file = "o", .format = "csv",
                      .include_values = true})},
  };
  // Each bulk row is parsed and compared.
  for (const auto& c : cases) check(c);
}

// Checks the declaration tree against the records rather than parsing any words.
TEST(KeldplusRecords, EveryDeclarationFillsAMemberOfItsCommandsRecord) {
  // binding_faults returns one string per fault found. Comparing with an empty vector, rather than
  // testing emptiness, makes a failure print every fault.
  EXPECT_EQ(cli::binding_faults(Cli::tree()), std::vector<std::string>{});
}

// The reader's own errors, reached with matches that do not fit the declarations.
TEST(KeldplusRecords, ReaderErrors) {
  // Feeds hand-built matches straight to from_matches, skipping word parsing, and reduces the
  // result to "ok" or the error message so rows can compare plain strings.
  auto read = [](cli::Matches& root) {
    auto r = Cli::from_matches(root);
    return r ? std::string("ok") : r.error().message;
  };
  // Matches with no subcommand at all give the missing-subcommand message.
  cli::Matches none;
  EXPECT_EQ(read(none), "a subcommand is required but one was not provided");

  // A subcommand name absent from the tree is reported by that name.
  cli::Matches runx;
  runx.set_subcommand("runx", cli::Matches{});
  EXPECT_EQ(read(runx), "the subcommand 'runx' wasn't recognized");

  // A known group with no action under it gets the same message as an empty root, so the check
  // applies at every level.
  cli::Matches bare_group;
  bare_group.set_subcommand("agent-share", cli::Matches{});
  EXPECT_EQ(read(bare_group), "a subcommand is required but one was not provided");

  // Here the group is known but its action is not, and the error names the inner word rather than
  // the group.
  cli::Matches open;
  {
    cli::Matches share;
    share.set_subcommand("open", cli::Matches{});
    open.set_subcommand("agent-share", std::move(share));
  }
  EXPECT_EQ(read(open), "the subcommand 'open' wasn't recognized");

  // The first missing field in reading order is named.
  cli::Matches get;
  {
    // Only env_file is filled, leaving both project and key missing.
    cli::Matches leaf;
    leaf.slot("env_file").values = {cli::Value(std::string("E"))};
    cli::Matches secret;
    secret.set_subcommand("get", std::move(leaf));
    get.set_subcommand("secret", std::move(secret));
  }
  // Although key is missing too, only project is named, which shows the reader stops at the first
  // gap.
  EXPECT_EQ(read(get), "the following required argument was not provided: project");

  // Env list with an empty leaf also fails on project, its one required field.
  cli::Matches env_list;
  {
    cli::Matches env;
    env.set_subcommand("list", cli::Matches{});
    env_list.set_subcommand("env", std::move(env));
  }
  EXPECT_EQ(read(env_list), "the following required argument was not provided: project");

  // The report is rendered against the root tree.
  auto exit = cli::reader_error_exit(Cli::tree(), "keldplus",
                                     cli::missing_subcommand_error());
  // Reader errors exit with status 2 and write to standard error rather than standard output.
  EXPECT_EQ(exit.status, 2);
  EXPECT_TRUE(exit.to_stderr);
  // The message is followed by the root command's usage line and a hint to try --help, each part
  // separated by a blank line.
  EXPECT_EQ(exit.text,
            "error: a subcommand is required but one was not provided\n\n"
            "Usage: keldplus [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

}  // namespace
