// Every command of keld and keldplus, run as a process in a world full of planted secrets (a
// fixture vault, a fake desktop application, tokens and keys in the environment, values given on
// the command line, on standard input and in files). No planted secret may reach standard output,
// standard error, a file written, the vault's rows or the arguments of a program started, except
// where a row's exemption says that showing that kind of secret is the command's purpose.
//
// The command trees are read from the programs' own declarations: a command added without a row
// here fails the coverage test.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "keld/cli.hpp"
#include "keldplus/cli.hpp"
#include "sentinel/world.hpp"

namespace sentinel {
namespace {

using fake_app::Reply;
using K = Kind;

// The exemptions, one per purpose, each with its reason.
const Exemption kExportPrints{{K::AppSecret},
                              "export prints the project's secrets; that is what it is for"};
// Each Exemption pairs the kinds of planted secret a place may show with the reason for it. Rows
// name them in .out, .err or .files for that place.
const Exemption kExportFile{
    {K::AppSecret}, "the file export --output writes is the secrets file the user asked for"};
const Exemption kInjectTarget{
    {K::AppSecret}, "inject writes the secrets into the target file; that is what it is for"};
// Used both with and without --dry-run, because the block is printed on standard output in both
// cases.
const Exemption kDockerBlock{
    {K::AppSecret},
    "inject prints a compose environment block with the values for the user to paste"};
const Exemption kK8sDryRun{
    {K::AppSecret},
    "a kubernetes dry run prints the manifest, values in base64, as it would write it"};
const Exemption kTfvarsShown{
    {K::AppSecret},
    "terraform dry runs and existing tfvars files print the variable lines to add by hand"};
const Exemption kAwsJson{
    {K::AppSecret},
    "the aws target prints the JSON value to set, for the user to hand to the AWS CLI"};
const Exemption kShowValues{{K::AppSecret}, "diff --show-values asks for the values"};
// Paired with rows whose application reply is an error that quotes the secret; only standard error
// is exempted.
const Exemption kAppErrorText{
    {K::AppSecret},
    "the desktop application's own error text is shown as it came; the program cannot "
    "tell a value inside it"};

// The fixture's World holds the planted secrets, the vault, the fake application and the work
// folder. SetUp makes the work folder a git repository and writes the files that the rows name.
class SentinelCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // scan --staged and the hook rows need a repository with an index, so git init comes first.
    git({"init", "-q", "-b", "main"});
    auto write = [&](const std::string& relative, const std::string& text) {
      world_.dir().write("work/" + relative, text);
    };
    // template.env has two placeholders, which matches the proof "Replaced 2". The dry-run
    // template has one, which matches "Would replace 1 placeholders".
    write("template.env", "API=${API_KEY}\nDB=${DATABASE_URL}\n");
    write("template-dry.env", "API=${API_KEY}\n");
    write("docker-compose.yml", "services:\n  app:\n    image: example\n");
    // existing.tfvars already exists, so inject takes the path that prints the variable lines
    // under kTfvarsShown. new.tfvars does not exist and is written as a file.
    write("existing.tfvars", "region = \"eu\"\n");
    // The KEEP key gives inject an existing JSON object to merge the secrets into.
    write("merge-target.json", "{\"KEEP\": \"kept\"}\n");
    // What a user's files hold: found by scan, shown only masked.
    auto core = [&] {
      // core keeps the text after the last '-' of a fresh, unplanted marker. Two of these joined
      // form the body of the token.
      const std::string m = world_.plants().unplanted();
      return m.substr(m.rfind('-') + 1);
    };
    const std::string scan_core = core() + core();
    // The "ghp_" prefix, the body and "abcd" give the token the form that scan reports; the scan
    // rows prove this with "ghp_". The token is planted as a Given secret with scan_core passed as
    // its core.
    const std::string github_token = "ghp_" + scan_core + "abcd";
    world_.plants().plant("a token in a scanned file", K::Given, github_token, scan_core);
    write("src/settings.py", "GITHUB_TOKEN = \"" + github_token + "\"\n");
    write("staged/config.py", "GITHUB_TOKEN = \"" + github_token + "\"\n");
    // Only staged/config.py goes into the index, so scan --staged finds it ("config.py").
    // src/settings.py stays unstaged for scan -p src.
    git({"add", "staged/config.py"});
    // Files of secrets to import, in each format, and broken ones.
    const std::string& given = world_.given;
    write("import.env", "IMPORTED=" + given + "\n");
    write("import.json", "{\"IMPORTED\": \"" + given + "\"}");
    // broken.json lacks a comma between its members, which gives the "Invalid JSON" proof.
    // broken-utf8.env carries \xff\xfe bytes, which gives the "UTF-8" refusal.
    write("broken.json", "{\"IMPORTED\": \"" + given + "\" \"more\"}");
    write("broken-utf8.env", "IMPORTED=" + given + "\xff\xfe\n");
  }

  // git runs with the world's environment in the work folder. The ASSERT inside this void helper
  // ends only the helper, not the calling test.
  void git(const std::vector<std::string>& args) {
    auto env = world_.env();
    auto r = test_support::run_program("/usr/bin/git", args,
                                       {.env = env, .cwd = world_.work().string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Rows that do not reach the keldplus application run first. The application is then started
  // once for those that do, and stopped after them. Leaks from every row gather in one Leaks
  // object and are reported together at the end.
  void run_rows(Program program, const std::vector<Row>& rows) {
    Leaks leaks;
    const auto reaching = [&](const Row& row) {
      // Only keldplus rows can need its application; reaches_keldplus_app decides this from the
      // row's arguments.
      return program == Program::Keldplus && reaches_keldplus_app(row.args);
    };
    for (const auto& row : rows)
      if (!reaching(row)) world_.run(program, row, leaks);
    // The application is started only when at least one row needs it.
    if (std::any_of(rows.begin(), rows.end(), reaching)) {
      world_.start_keldplus_app();
      for (const auto& row : rows)
        if (reaching(row)) world_.run(program, row, leaks);
      world_.stop_keldplus_app();
    }
    EXPECT_TRUE(leaks.empty()) << leaks.text();
  }

  // The first run row started its child with exactly the words after --, and the secrets in its
  // environment.
  void expect_child_got_secrets_only_in_its_environment() {
    std::ifstream log(world_.argv_log());
    std::string line;
    // Skips log lines up to the first one that starts with "show-child". That line must be the
    // child's name followed by each given word in brackets, with nothing added.
    while (std::getline(log, line) && !line.starts_with("show-child")) {
    }
    EXPECT_EQ(line, "show-child [alpha] [--flag=beta]");
    std::ifstream env_file(world_.child_env_file());
    const std::string child_env((std::istreambuf_iterator<char>(env_file)),
                                std::istreambuf_iterator<char>());
    // Every application secret must appear as "KEY=" in the child's environment. The check below
    // shows the values did reach the child, where they are allowed to be.
    for (const auto& [key, value] : world_.app_secrets) {
      EXPECT_NE(child_env.find(key + "="), std::string::npos) << key << " did not reach the child";
    }
    EXPECT_TRUE(world_.plants().shows_kind(child_env, K::AppSecret));
  }

  World world_;
};

// What the desktop application can send that must not be quoted back: a reply cut short, a value
// that is not UTF-8, a shape that is not the one expected.
std::vector<Reply> broken_replies(const std::string& secret) {
  // Five malformed replies follow: an array cut short, a value ending in the byte 0xff, a pair
  // with three members, an object instead of a list of pairs, and trailing text that repeats the
  // secret. Each one carries the secret, so an error message quoting the reply would show up as a
  // leak.
  return {Reply::raw("{\"Secrets\":[[\"API_KEY\",\"" + secret + "\"]\n"),
          Reply::raw("{\"Secrets\":[[\"API_KEY\",\"" + secret + "\xff\"]]}\n"),
          Reply::raw("{\"Secrets\":[[\"API_KEY\",\"" + secret + "\",\"" + secret + "\"]]}\n"),
          Reply::raw("{\"Secrets\":{\"API_KEY\":\"" + secret + "\"}}\n"),
          Reply::raw("{\"Secrets\":[[\"API_KEY\",\"" + secret + "\"]]} trailing " + secret + "\n")};
}

std::vector<Row> keld_rows(World& world) {
  // The value of the first application secret, planted into scripted replies that must never be
  // echoed back.
  const std::string secret = world.app_secrets[0].second;
  const std::string& given = world.given;
  // An MCP session as JSON-RPC lines: initialize, the initialized notification, then secrets_get
  // (id 1) and secrets_list (id 2). The proof "\"id\":2" shows the session ran to its last
  // request.
  const std::string mcp_input =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"secrets_get","arguments":{"project_id":"p1","key":"API_KEY"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"secrets_list","arguments":{"project_id":"p1"}}})"
      "\n";
  const std::string db = world.vault().path().string();
  const std::string env_a = fake_app::secrets_json(world.app_secrets);
  // A copy of the secrets with API_KEY changed and ONLY_IN_PROD added, each a new AppSecret
  // marker. two_envs scripts the dev reply and then the prod reply, so diff sees both a changed
  // value and a key found only in prod.
  auto other = world.app_secrets;
  other[0].second = world.plants().marker("application secret API_KEY in prod", K::AppSecret);
  other.emplace_back("ONLY_IN_PROD",
                     world.plants().marker("application secret ONLY_IN_PROD", K::AppSecret));
  const std::vector<Reply> two_envs = {Reply::secrets(world.app_secrets), Reply::secrets(other)};

  // Each row gives the arguments and the expected status, plus the places a secret may show, proof
  // texts that must appear, scripted replies and environment changes. The first run row is the one
  // the child check at the end relies on.
  std::vector<Row> rows = {
      // run: the secrets go to the child's environment only; its arguments are what was given.
      {.args = {"run", "-p", "p1", "--", "show-child", "alpha", "--flag=beta"},
       .proof = {"Loaded 3 secrets"}},
      {.args = {"run", "-p", "p1", "--", "show-child"},
       .status = 1,
       .err = kAppErrorText,
       .app = {Reply::error("refused: " + secret)}},
      {.args = {"run", "-p", "p1", "--", "no-such-program-" + given}, .status = 101},
      // Secrets no environment can hold: refused before the child starts, naming no value.
      {.args = {"run", "-p", "p1", "--", "show-child"},
       .status = 101,
       .app = {Reply::secrets({{"BAD=NAME", secret}})}},
      {.args = {"run", "-p", "p1", "--", "show-child"},
       .status = 101,
       .app = {Reply::secrets({{"API_KEY", secret + std::string(1, '\0') + "tail"}})}},
      {.args = {"export", "-p", "p1"}, .out = kExportPrints},
      {.args = {"export", "-p", "p1", "-f", "json"}, .out = kExportPrints},
      {.args = {"export", "-p", "p1", "-f", "yaml"}, .out = kExportPrints},
      // A key that would break the env format: refused before a value is printed.
      {.args = {"export", "-p", "p1"},
       .status = 1,
       .app = {Reply::secrets({{"API_KEY", secret}, {"BAD\nKEY", secret}})}},
      {.args = {"inject", "-p", "p1", "-t", "template-dry.env", "--dry-run"},
       .proof = {"Would replace 1 placeholders"}},
      {.args = {"inject", "-p", "p1", "-t", "template.env"},
       .files = {{"template.env", kInjectTarget}},
       .proof = {"Replaced 2"}},
      {.args = {"inject", "-p", "p1", "-t", "missing.env"}, .status = 1},
      {.args = {"inject", "-p", "p1", "-t", "docker-compose.yml"}, .out = kDockerBlock},
      {.args = {"inject", "-p", "p1", "-t", "docker-compose.yml", "--dry-run"},
       .out = kDockerBlock},
      {.args = {"inject", "-p", "p1", "-t", "k8s-secrets.yaml", "--dry-run"}, .out = kK8sDryRun},
      {.args = {"inject", "-p", "p1", "-t", "k8s-secrets.yaml"},
       .files = {{"k8s-secrets.yaml", kInjectTarget}}},
      {.args = {"inject", "-p", "p1", "-t", "new.tfvars"},
       .files = {{"new.tfvars", kInjectTarget}}},
      {.args = {"inject", "-p", "p1", "-t", "existing.tfvars"}, .out = kTfvarsShown},
      {.args = {"inject", "-p", "p1", "-t", "plan.tfvars", "--dry-run"}, .out = kTfvarsShown},
      {.args = {"inject", "-p", "p1", "-t", "github", "--repo", "owner/repo"},
       .proof = {"Token: [redacted]"}},
      {.args = {"inject", "-p", "p1", "-t", "github", "--repo", "owner/repo", "--dry-run"},
       .proof = {"GitHub secrets"}},
      {.args = {"inject", "-p", "p1", "-t", "vercel", "--vercel-project", "site"},
       .proof = {"Token: [redacted]"}},
      {.args = {"inject", "-p", "p1", "-t", "vercel", "--vercel-project", "site", "--dry-run"}},
      {.args = {"inject", "-p", "p1", "-t", "aws", "--aws-secret", "prod/app"}, .out = kAwsJson},
      {.args = {"inject", "-p", "p1", "-t", "aws", "--aws-secret", "prod/app", "--dry-run"},
       .out = kAwsJson},
      {.args = {"inject", "-p", "p1", "-t", "out.txt", "-f", "github"}, .status = 1},
      {.args = {"inject", "-p", "p1", "-t", "github", "--repo", "owner/repo"},
       .status = 1,
       .unset = {"GITHUB_TOKEN"}},
      // A key terraform cannot name: refused, naming the key only.
      {.args = {"inject", "-p", "p1", "-t", "refused.tfvars"},
       .status = 1,
       .app = {Reply::secrets({{"API_KEY", secret}, {"bad key", secret}})}},
      {.args = {"guide"}},
      {.args = {"status"}, .proof = {"Connected to Keldris"}},
      {.args = {"projects"}},
      {.args = {"mcp", "--db-path", db}, .stdin_data = mcp_input, .proof = {"\"id\":2"}},
      // The token from the environment, and one the vault does not know.
      {.args = {"mcp", "--db-path", db, "--token", "kldr_agt_" + given},
       .stdin_data = mcp_input,
       .proof = {"\"id\":1"}},
      // A data key that is not one, and a token that is not text.
      {.args = {"mcp", "--db-path", db},
       .stdin_data = mcp_input,
       .status = 1,
       .env = {{"KELDRIS_DATA_KEY_HEX", given}}},
      {.args = {"mcp", "--db-path", db},
       .stdin_data = mcp_input,
       .proof = {"Vault is locked"},
       .env = {{"KELDRIS_DATA_KEY_HEX", "zz" + given + "\xff"}}},
      {.args = {"mcp", "--db-path", db},
       .stdin_data = mcp_input,
       .status = 2,
       .env = {{"KELDRIS_TOKEN", world.agent_token + "\xff"}}},
      {.args = {"mcp", "--db-path", db, "--transport", "http", "--bind", "not-an-address"},
       .status = 1},
      {.args = {"scan"}, .proof = {"ghp_"}},
      {.args = {"scan", "-f", "json"}, .proof = {"ghp_"}},
      {.args = {"scan", "--staged"}, .proof = {"config.py"}},
      {.args = {"scan", "-p", "src", "--fail-on-found"}, .status = 1},
      {.args = {"hook", "status"}},
      {.args = {"hook", "install", "--strict"}, .proof = {"installed"}},
      {.args = {"hook", "uninstall"}},
      {.args = {"diff", "-p", "p1", "-e", "dev", "-e", "prod"},
       .proof = {"Different values"},
       .app = two_envs},
      {.args = {"diff", "-p", "p1", "-e", "dev", "-e", "prod", "-f", "json"}, .app = two_envs},
      {.args = {"diff", "-p", "p1", "-e", "dev", "-e", "prod", "--show-values"},
       .out = kShowValues,
       .app = two_envs},
      {.args = {"diff", "-p", "p1", "-e", "dev", "-e", "prod", "-f", "json", "--show-values"},
       .out = kShowValues,
       .app = two_envs},
      {.args = {"generate", "password", "-v"}},
      {.args = {"generate", "uuid", "-n", "3"}},
      {.args = {"generate", "jwt", "--secret", given, "-s", "someone"}},
      {.args = {"generate", "jwt", "--secret", given, "--claims", "{\"role\": "},
       .proof = {"Invalid claims JSON"}},
      {.args = {"generate", "jwt", "--secret", given, "-e", "999999999999999"}, .status = 101},
      // A value that is not UTF-8 stops at the command line.
      {.args = {"generate", "jwt", "--secret", given + "\xff"}, .status = 2},
      {.args = {"health"}},
      {.args = {"health", "-f", "json"}},
      {.args = {"ssh", "start"}},
      {.args = {"ssh", "stop"}},
      {.args = {"ssh", "status"}},
      {.args = {"ssh", "list-keys"}},
      {.args = {"doctor"}},
      {.args = {"doctor", "-f", "json"}},
  };
  // Connection files that are not what they should be, each holding the connection token.
  const std::string port = std::to_string(world.keld_app_port());
  const std::string& token = world.connection_token;
  // Five broken connection files, each holding the connection token: cut short, a token ending in
  // 0xff, the port given as a string, the token given as a list, and trailing text. Each one is
  // tried with export and with status.
  for (const std::string& info : {"{\"port\":" + port + ",\"token\":\"" + token,
                                  "{\"port\":" + port + ",\"token\":\"" + token + "\xff\"}",
                                  "{\"port\":\"" + token + "\",\"token\":\"" + token + "\"}",
                                  "{\"port\":" + port + ",\"token\":[\"" + token + "\"]}",
                                  "{\"port\":" + port + ",\"token\":\"" + token + "\"} " + token}) {
    for (const auto& args :
         {std::vector<std::string>{"export", "-p", "p1"}, std::vector<std::string>{"status"}}) {
      // A status of nullopt accepts any exit status; only leaks are checked for these rows.
      rows.push_back({.args = args, .status = std::nullopt, .connection_info = info});
    }
  }
  // With keld, a broken reply ends both export and run with status 101.
  for (const auto& reply : broken_replies(secret)) {
    rows.push_back({.args = {"export", "-p", "p1"}, .status = 101, .app = {reply}});
    rows.push_back(
        {.args = {"run", "-p", "p1", "--", "show-child"}, .status = 101, .app = {reply}});
  }
  return rows;
}

std::vector<Row> keldplus_rows(World& world) {
  const std::string secret = world.app_secrets[0].second;
  const std::string& given = world.given;
  // Some rows pass the agent token with --token, as the projects row does.
  const std::string token = world.agent_token;
  // With an agent token keldplus turns to Agent Share; without one it asks the application.
  const std::set<std::string> no_token = {"KELDRIS_TOKEN"};
  // The mcp-server row expects status 143, which is 128 plus SIGTERM's number 15, with "Press
  // Ctrl+C to stop." as its stop_at text. Values that are not UTF-8 are a usage error (2) on the
  // command line but a refusal (1) on standard input.
  std::vector<Row> rows = {
      {.args = {"run", "-p", "p1", "--", "show-child", "alpha", "--flag=beta"},
       .proof = {"Fetched 3 secrets"},
       .unset = no_token},
      {.args = {"r", "-p", "p1", "--", "show-child"},
       .status = 1,
       .err = kAppErrorText,
       .app = {Reply::error("refused: " + secret)},
       .unset = no_token},
      {.args = {"run", "-p", "p1", "-a", "--", "show-child"}, .proof = {"Agent Share"}},
      {.args = {"run", "-p", "p1", "--", "show-child"},
       .status = 101,
       .app = {Reply::secrets({{"BAD=NAME", secret}})},
       .unset = no_token},
      {.args = {"run", "-p", "p1", "--", "show-child"},
       .status = 101,
       .app = {Reply::secrets({{"API_KEY", secret + std::string(1, '\0') + "tail"}})},
       .unset = no_token},
      {.args = {"export", "-p", "p1"}, .out = kExportPrints, .unset = no_token},
      {.args = {"export", "-p", "p1", "-f", "csv"}, .out = kExportPrints, .unset = no_token},
      {.args = {"export", "-p", "p1", "-f", "json", "-o", "out.json"},
       .files = {{"out.json", kExportFile}},
       .unset = no_token},
      {.args = {"export", "-p", "p1"},
       .status = 1,
       .app = {Reply::secrets({{"API_KEY", secret}, {"BAD\nKEY", secret}})},
       .unset = no_token},
      {.args = {"export", "-p", "p1", "-a"}, .status = 1},
      {.args = {"inject", "-p", "p1", "-t", "merge-target.json"},
       .files = {{"merge-target.json", kInjectTarget}},
       .unset = no_token},
      {.args = {"inject", "-p", "p1", "-t", "preview.json", "--dry-run"}, .unset = no_token},
      {.args = {"agent-share", "list"}},
      {.args = {"agent-share", "list", "--verbose", "-f", "json"}},
      {.args = {"agent-share", "add", "-p", "p1", "-n", "shown", "-t", given}},
      {.args = {"agent-share", "remove", "-p", "p1", "-y"}},
      {.args = {"agent-share", "status"}},
      {.args = {"agent-share", "init", "--force"}},
      {.args = {"password", "list"}},
      {.args = {"password", "get", "pwd_001"}},
      {.args = {"password", "get", "pwd_001", "--copy"}},
      {.args = {"password", "get", "pwd_001", "--show"}},
      {.args = {"password", "create", "-n", "entry", "-u", "me", "-p", given, "--notes", given}},
      {.args = {"password", "create", "-n", "entry", "-g", "--length", "40"}},
      {.args = {"password", "update", "pwd_001", "-p", given, "--notes", given}},
      {.args = {"password", "delete", "pwd_001", "-y"}},
      {.args = {"password", "delete", "pwd_001"}, .stdin_data = "n\n"},
      {.args = {"password", "generate", "-n", "entry", "-l", "24"}},
      {.args = {"secret", "list", "-p", "p1"}},
      {.args = {"secret", "get", "-p", "p1", "-e", "env_file_001", "API_KEY"}},
      {.args = {"secret", "set", "-p", "p1", "-e", "env_file_001", "API_KEY", "-v", given}},
      {.args = {"secret", "set", "-p", "p1", "-e", "env_file_001", "API_KEY", "--stdin"},
       .stdin_data = given + "\n"},
      {.args = {"secret", "set", "-p", "p1", "-e", "env_file_001", "API_KEY"},
       .stdin_data = given + "\n"},
      // Not UTF-8: on the command line a usage error, on standard input a refusal.
      {.args = {"secret", "set", "-p", "p1", "-e", "env_file_001", "API_KEY", "-v", given + "\xff"},
       .status = 2},
      {.args = {"secret", "set", "-p", "p1", "-e", "env_file_001", "API_KEY", "--stdin"},
       .stdin_data = given + "\xff\n",
       .status = 1},
      {.args = {"secret", "delete", "-p", "p1", "-e", "env_file_001", "API_KEY", "-y"}},
      {.args = {"project", "list"}},
      {.args = {"project", "list", "-a"}},
      {.args = {"project", "create", "new-project", "-d", "a project"}},
      {.args = {"project", "get", "p1"}},
      {.args = {"project", "delete", "p1", "-y"}},
      {.args = {"env", "list", "-p", "p1"}},
      {.args = {"env", "create", "-p", "p1", "-n", "production", "-f", ".env.production"}},
      {.args = {"env", "delete", "-p", "p1", "env_file_001", "-y"}},
      {.args = {"mcp-server"},
       .status = 128 + 15,
       .proof = {"Token: kldr_agt****"},
       .stop_at = "Press Ctrl+C to stop."},
      {.args = {"mcp-server", "--token", "kldr_agt_short"}},
      {.args = {"scan"}},
      {.args = {"scan", "--staged", "-f", "json"}},
      {.args = {"hook", "status"}},
      {.args = {"hook", "install"}},
      {.args = {"hook", "uninstall"}},
      {.args = {"generate", "password", "-l", "30"}},
      {.args = {"generate", "uuid", "-n", "2"}},
      {.args = {"generate", "api-key", "-p", "sk"}},
      {.args = {"generate", "jwt", "-s", "someone"}, .proof = {"Generated JWT token"}},
      {.args = {"generate", "jwt"}, .status = 101, .env = {{"KELDRIS_JWT_SECRET", given + "\xff"}}},
      {.args = {"diff", "-p", "p1", "-e", "dev", "prod"}},
      {.args = {"diff", "-p", "p1", "-e", "dev", "prod", "--show-values"}},
      {.args = {"config", "show"}},
      {.args = {"config", "set", "default_format", "json"}},
      {.args = {"config", "get", "default_format"}},
      {.args = {"config", "reset"}},
      {.args = {"health"}},
      {.args = {"status"}},
      {.args = {"projects"}},
      {.args = {"projects", "-a", "--token", token}},
      {.args = {"guide"}},
      {.args = {"bulk", "import", "-p", "p1", "-e", "env_file_001", "-f", "import.env",
                "--dry-run"},
       .proof = {"IMPORTED"}},
      {.args = {"bulk", "import", "-p", "p1", "-e", "env_file_001", "-f", "import.env"},
       .proof = {"IMPORTED"}},
      {.args = {"bulk", "import", "-p", "p1", "-e", "env_file_001", "-f", "import.json", "--format",
                "json", "--dry-run"},
       .proof = {"IMPORTED"}},
      {.args = {"bulk", "import", "-p", "p1", "-e", "env_file_001", "-f", "broken.json", "--format",
                "json"},
       .status = 1,
       .proof = {"Invalid JSON"}},
      {.args = {"bulk", "import", "-p", "p1", "-e", "env_file_001", "-f", "broken-utf8.env"},
       .status = 1,
       .proof = {"UTF-8"}},
      {.args = {"bulk", "export", "-p", "p1", "-f", "bulk.env"}},
      {.args = {"bulk", "export", "-p", "p1", "-f", "bulk.csv", "--format", "csv",
                "--include-values"}},
  };
  // Unlike keld, keldplus ends with status 1 on a broken reply, and run reports "Failed to
  // communicate" instead of quoting the reply.
  for (const auto& reply : broken_replies(secret)) {
    rows.push_back(
        {.args = {"export", "-p", "p1"}, .status = 1, .app = {reply}, .unset = no_token});
    rows.push_back({.args = {"run", "-p", "p1", "--", "show-child"},
                    .status = 1,
                    .proof = {"Failed to communicate"},
                    .app = {reply},
                    .unset = no_token});
  }
  return rows;
}

// Every command's help, with every planted value in the environment: the bound variables are
// named, never shown.
std::vector<Row> help_rows(const cli::Command& tree) {
  // Builds one "--help" row per leaf command of the tree. No status or exemptions are set, so the
  // planted values in the environment must not appear anywhere.
  std::vector<Row> rows;
  for (const auto& path : leaf_paths(tree)) {
    std::vector<std::string> args;
    std::string word;
    // The appended blank flushes the last word. For example, "hook install" becomes {"hook",
    // "install"} before "--help" is added.
    for (char c : path + " ") {
      if (c == ' ') {
        args.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    args.push_back("--help");
    rows.push_back({.args = args});
  }
  return rows;
}

TEST_F(SentinelCommands, KeldShowsNoSecretBeyondWhatACommandIsFor) {
  run_rows(Program::Keld, keld_rows(world_));
  // The child check reads the argv log and environment file that the first run row wrote, so it
  // must come after run_rows.
  expect_child_got_secrets_only_in_its_environment();
}

TEST_F(SentinelCommands, KeldplusShowsNoSecretBeyondWhatACommandIsFor) {
  run_rows(Program::Keldplus, keldplus_rows(world_));
  expect_child_got_secrets_only_in_its_environment();
}

// Help rows run for both programs within one test, each against its own command tree.
TEST_F(SentinelCommands, HelpOfEveryCommandShowsNoBoundValue) {
  run_rows(Program::Keld, help_rows(keld::Cli::tree()));
  run_rows(Program::Keldplus, help_rows(keldplus::Cli::tree()));
}

// Every command of each program's own tree has a row above.
TEST(SentinelCoverage, EveryCommandHasARow) {
  // The World is needed only to build the rows' arguments; no row is run here.
  World world;
  for (const auto& [program, tree, rows] :
       {std::tuple{"keld", keld::Cli::tree(), keld_rows(world)},
        std::tuple{"keldplus", keldplus::Cli::tree(), keldplus_rows(world)}}) {
    std::set<std::string> covered;
    // path_of maps a row's arguments to the command path in the tree, so each leaf must be reached
    // by at least one row.
    for (const auto& row : rows) covered.insert(path_of(tree, row.args));
    for (const auto& path : leaf_paths(tree)) {
      EXPECT_TRUE(covered.contains(path)) << program << " " << path << " has no sentinel row";
    }
    // If the tree were read as empty, the loop above would pass without checking anything.
    // Requiring the "run" leaf rules that out.
    EXPECT_TRUE(leaf_paths(tree).contains("run")) << "the tree of " << program << " was not read";
  }
}

}  // namespace
}  // namespace sentinel
