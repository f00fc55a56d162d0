#include "sentinel/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>

#include "keldplus/io/keldplus_with_app.hpp"
#include "text/encoding.hpp"

namespace sentinel {
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_script(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A shell word for `text`, for the wrapper scripts.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The line a wrapper appends to the log for each start: its name and each argument in brackets.
std::string logging_lines(const std::string& name, const fs::path& log) {
  return "{ printf '%s' " + quoted(name) +
         "; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> " + quoted(log.string()) +
         "\n";
}

}  // namespace

void check_text(const Plants& plants, const std::string& where, const std::string& text,
                const std::optional<Exemption>& exemption, Leaks& leaks) {
  const auto found = plants.shown_in(text, exemption ? exemption->kinds : std::set<Kind>{});
  if (!found.empty()) {
    leaks.lines.push_back(where + " shows:\n" + describe(found) + "--- text ---\n" + text +
                          "\n---");
  }
}

World::World() {
  for (const char* sub :
       {"work", "home", "config", "data", "cache", "state", "tmp", "logs", "bin"}) {
    fs::create_directories(root() / sub);
  }
  agent_token = "kldr_agt_" + plants_.unplanted();
  plants_.plant("the agent token", Kind::Token, agent_token,
                agent_token.substr(agent_token.rfind('-') + 1));
  connection_token = plants_.marker("the desktop application's connection token", Kind::Token);
  given = plants_.marker("a value given to a command", Kind::Given);
  totp_seed = plants_.base32_marker("a TOTP seed", Kind::Credential);
  for (const char* variable : kServiceTokenVariables) plants_.marker(variable, Kind::Token);
  // Values as the application serves them: a bare marker, one inside a URL and one on a line of
  // its own in a multi-line value.
  const std::string in_url = plants_.unplanted();
  const std::string in_lines = plants_.unplanted();
  app_secrets = {{"API_KEY", plants_.marker("application secret API_KEY", Kind::AppSecret)},
                 {"DATABASE_URL", "postgres://app:" + in_url + "@db.internal/app"},
                 {"MULTI_LINE", "first line\n" + in_lines + "\nlast line"}};
  plants_.plant("application secret DATABASE_URL", Kind::AppSecret, app_secrets[1].second,
                in_url.substr(in_url.rfind('-') + 1));
  plants_.plant("application secret MULTI_LINE", Kind::AppSecret, app_secrets[2].second,
                in_lines.substr(in_lines.rfind('-') + 1));
  // The data key, as hexadecimal text and as its raw bytes (which cover the other encodings).
  plants_.plant("the data key (hexadecimal)", Kind::DataKey, vault_test::kFixtureKeyHex,
                vault_test::kFixtureKeyHex);
  const std::string raw_key(reinterpret_cast<const char*>(vault_.key().bytes().data()),
                            vault_.key().bytes().size());
  plants_.plant("the data key (bytes)", Kind::DataKey, raw_key, raw_key);

  write_wrappers();
  fill_vault();
  // Where the desktop application keeps its vault; health and doctor look for it.
  fs::create_directories(root() / "config" / "com.keldris.app");
  fs::copy_file(vault_.path(), root() / "config" / "com.keldris.app" / "keldris.db");
  keld_app_ = std::make_unique<fake_app::FakeApp>(root() / "config", connection_token);
}

void World::write_wrappers() {
  // git is used by keld itself; the others are what a user might expect inject or ssh to call.
  // Every start is logged with its arguments before the real program (if any) runs.
  write_script(root() / "bin" / "git",
               "#!/bin/sh\n" + logging_lines("git", argv_log()) + "exec /usr/bin/git \"$@\"\n");
  for (const char* name : {"gh", "vercel", "aws", "kubectl", "docker", "ssh-add", "ssh-agent",
                           "xclip", "xsel", "wl-copy", "pbcopy", "open", "xdg-open"}) {
    write_script(root() / "bin" / name,
                 "#!/bin/sh\n" + logging_lines(name, argv_log()) + "exit 1\n");
  }
  // The program `run` starts: logs its arguments, and keeps its environment where the test can
  // see that the secrets did arrive there.
  write_script(root() / "bin" / "show-child",
               "#!/bin/sh\n" + logging_lines("show-child", argv_log()) + "env >> " +
                   quoted(child_env_file().string()) + "\n");
}

void World::fill_vault() {
  auto& v = vault_;
  v.settings({.mcp_prompt_injection_guard_enabled = 1,
              .agent_anomaly_detection_enabled = 1,
              .agent_auto_revoke_on_anomaly = 0});
  v.project({.id = "p1", .name = "sentinel-app", .root_path = work().string()});
  v.project({.id = "p2", .name = "other-app"});
  auto secret = [&](const std::string& project, const std::string& key, const std::string& type) {
    v.secret({.project_id = project,
              .key_name = key,
              .value = plants_.marker("vault secret " + project + "/" + key, Kind::VaultSecret),
              .secret_type = type});
  };
  secret("p1", "API_KEY", "env_var");
  secret("p1", "JWT_SIGNING", "jwt_signing_secret");
  secret("p2", "OTHER_KEY", "env_var");
  const std::string in_lines = plants_.unplanted();
  const std::string multi = "line one\n" + in_lines + "\n";
  plants_.plant("vault secret p1/MULTI", Kind::VaultSecret, multi,
                in_lines.substr(in_lines.rfind('-') + 1));
  v.secret({.project_id = "p1", .key_name = "MULTI", .value = multi});
  v.exec(
      "INSERT INTO secret_versions (id, secret_id, encrypted_value, version) VALUES ('sv1', "
      "'secret-1', x'" +
      text::hex_encode(
          v.encrypt(plants_.marker("an older version of p1/API_KEY", Kind::VaultSecret))) +
      "', 0)");

  v.agent_token({.token = agent_token,
                 .project_id = "p1",
                 .permissions = "keldris:secrets:rwd keldris:schemas:rwd keldris:passwords:rwd "
                                "keldris:projects:rwd keldris:audit:read"});

  v.password({.id = "cred-1",
              .name = "Sentinel Login",
              .url = "https://login.example",
              .username = "sentinel-user",
              .password = plants_.marker("password of cred-1", Kind::Credential),
              .totp_secret = totp_seed});
  // A seed that does not decode: the TOTP error must not quote it.
  v.password({.id = "cred-bad-seed",
              .name = "Broken Seed",
              .username = "someone",
              .password = plants_.marker("password of cred-bad-seed", Kind::Credential),
              .totp_secret = plants_.marker("a TOTP seed that does not decode", Kind::Credential)});
  // Stored data that is no JSON object: its reader's error must not quote it either.
  v.password({.id = "cred-raw",
              .name = "Raw Entry",
              .password = "",
              .raw_plaintext =
                  "not json " + plants_.marker("the plain text of cred-raw", Kind::Credential)});

  v.schema({.project_id = "p1",
            .name = "users",
            .content = "CREATE TABLE users (token TEXT DEFAULT '" +
                       plants_.marker("schema users", Kind::Schema) + "');",
            .id = "schema-1"});
  v.schema_version(
      {.schema_id = "schema-1",
       .version = 0,
       .content = "-- " + plants_.marker("an older version of schema users", Kind::Schema)});
}

std::map<std::string, std::string> World::env() const {
  auto env = vault_test::VaultFixture::with_key_env({});
  env["PATH"] = (root() / "bin").string() + ":/usr/bin:/bin";
  env["HOME"] = home().string();
  env["XDG_CONFIG_HOME"] = (root() / "config").string();
  env["XDG_DATA_HOME"] = (root() / "data").string();
  env["XDG_CACHE_HOME"] = (root() / "cache").string();
  env["XDG_STATE_HOME"] = (root() / "state").string();
  env["TMPDIR"] = (root() / "tmp").string();
  env["LC_ALL"] = "C.UTF-8";
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  env["GIT_AUTHOR_NAME"] = env["GIT_COMMITTER_NAME"] = "Sentinel";
  env["GIT_AUTHOR_EMAIL"] = env["GIT_COMMITTER_EMAIL"] = "sentinel@example.com";
  env["KELDRIS_TOKEN"] = agent_token;
  for (const auto& p : plants_.all()) {
    for (const char* variable : kServiceTokenVariables)
      if (p.label == variable) env[p.label] = p.value;
  }
  return env;
}

const std::string& World::vault_dump() {
  // Most commands leave the vault as it was: its dump is then the one read before.
  std::string files = read_all(vault_.path());
  for (const char* suffix : {"-wal", "-journal"}) {
    const fs::path beside = vault_.path().string() + suffix;
    files += '\0';
    if (fs::exists(beside)) files += read_all(beside);
  }
  if (!dumped_files_.empty() && files == dumped_files_) return vault_dump_;
  auto r =
      test_support::run_program("/usr/bin/sqlite3", {"-readonly", vault_.path().string(), ".dump"});
  EXPECT_EQ(r.status, 0) << r.err;
  dumped_files_ = r.status == 0 ? std::move(files) : std::string();
  vault_dump_ = std::move(r.out);
  return vault_dump_;
}

void World::snapshot() {
  before_.clear();
  for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator();
       ++it) {
    // git's object store is compressed, and holds only what the test itself staged.
    if (it->is_directory() && it->path().filename() == "objects" &&
        it->path().parent_path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) before_[it->path().string()] = read_all(it->path());
  }
}

void World::check_files(const std::string& context, const std::map<std::string, Exemption>& exempt,
                        Leaks& leaks) {
  const auto previous = before_;
  snapshot();
  for (const auto& [path, content] : before_) {
    const auto old = previous.find(path);
    if (old != previous.end() && old->second == content) continue;
    std::optional<Exemption> exemption;
    const auto relative = fs::path(path).lexically_relative(work()).string();
    if (auto e = exempt.find(relative); e != exempt.end()) exemption = e->second;
    if (path == child_env_file().string()) {
      // The environment of the program run started: where the secrets are meant to go.
      exemption =
          Exemption{{Kind::AppSecret, Kind::Token, Kind::DataKey}, "the child's environment"};
    }
    std::string new_text = content;
    // The argument log only grows: what this command added is what its programs were given.
    if (path == argv_log().string() && old != previous.end())
      new_text = content.substr(old->second.size());
    check_text(plants_, context + ": file " + path, new_text, exemption, leaks);
  }
  // Every table, audit and anomaly rows above all. Those made for values hold them encrypted only,
  // so no planted value may show in any table, in any of its forms.
  check_text(plants_, context + ": the vault database", vault_dump(), std::nullopt, leaks);
}

void World::start_keldplus_app() {
  keldplus_lock_ = std::make_unique<test_support::FixedPortsLock>();
  keldplus_app_ = std::make_unique<fake_app::FakeApp>(fake_app::FixedPort{keldplus_test::kAppPort});
}

void World::stop_keldplus_app() {
  keldplus_app_.reset();
  keldplus_lock_.reset();
}

bool reaches_keldplus_app(const std::vector<std::string>& args) {
  static const std::set<std::string> kReaching = {
      "run", "r",       "export", "e",        "inject", "i",     "agent-share",
      "as",  "project", "proj",   "projects", "health", "status"};
  return !args.empty() && kReaching.contains(args.front());
}

test_support::RunResult World::run(Program which, const Row& row, Leaks& leaks) {
  const auto replies = row.app.empty()
                           ? std::vector<fake_app::Reply>{fake_app::Reply::secrets(app_secrets)}
                           : row.app;
  keld_app_->script(replies);
  if (keldplus_app_) keldplus_app_->script(replies);
  std::string program = which == Program::Keld ? KELD_BIN : KELDPLUS_BIN;
  std::string context = which == Program::Keld ? "keld" : "keldplus";
  for (const auto& a : row.args) context += " " + a;
  auto environment = env();
  for (const auto& [k, v] : row.env) environment[k] = v;
  for (const auto& k : row.unset) environment.erase(k);

  const auto info_path = fake_app::connection_info_path(root() / "config");
  const std::string info = read_all(info_path);
  if (row.connection_info) fake_app::write_connection_info(root() / "config", *row.connection_info);
  snapshot();
  test_support::RunResult r;
  if (row.stop_at.empty()) {
    r = test_support::run_program(
        program, row.args,
        {.env = environment, .stdin_data = row.stdin_data, .cwd = work().string()});
  } else {
    // A program that runs until it is stopped: its output goes to files outside the world, and
    // it is stopped once `stop_at` is there.
    test_support::TempDir capture;
    const std::string script =
        "out=\"$1\"; err=\"$2\"; stop=\"$3\"; shift 3\n"
        "\"$@\" >\"$out\" 2>\"$err\" </dev/null & pid=$!\n"
        "while kill -0 \"$pid\" 2>/dev/null && ! grep -qF -- \"$stop\" \"$out\" \"$err\"; do sleep "
        "0.05; done\n"
        "kill \"$pid\" 2>/dev/null; wait \"$pid\"\n";
    std::vector<std::string> args = {"-c",
                                     script,
                                     "sh",
                                     (capture.path() / "out").string(),
                                     (capture.path() / "err").string(),
                                     row.stop_at,
                                     program};
    args.insert(args.end(), row.args.begin(), row.args.end());
    r = test_support::run_program("/bin/sh", args, {.env = environment, .cwd = work().string()});
    r.out = read_all(capture.path() / "out");
    r.err = read_all(capture.path() / "err");
  }

  if (row.status && r.status != *row.status) {
    leaks.lines.push_back(context + ": exit status " + std::to_string(r.status) + ", expected " +
                          std::to_string(*row.status) + "\n--- stdout ---\n" + r.out +
                          "--- stderr ---\n" + r.err);
  }
  for (const auto& text : row.proof) {
    if (r.out.find(text) == std::string::npos && r.err.find(text) == std::string::npos) {
      leaks.lines.push_back(context + ": did not take the path it is there for (no \"" + text +
                            "\")\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err);
    }
  }
  check_text(plants_, context + ": standard output", r.out, row.out, leaks);
  check_text(plants_, context + ": standard error", r.err, row.err, leaks);
  // A stream exempt for a kind must show it: else the exemption is not needed, or the row does not
  // reach what it is there for.
  for (const auto& [stream, text, exemption] : {std::tuple{"standard output", &r.out, &row.out},
                                                std::tuple{"standard error", &r.err, &row.err}}) {
    if (!*exemption) continue;
    bool shown = false;
    for (Kind k : (*exemption)->kinds) shown = shown || plants_.shows_kind(*text, k);
    if (!shown)
      leaks.lines.push_back(context + ": " + stream +
                            " is exempt but shows no secret of its kinds");
  }
  check_files(context, row.files, leaks);
  if (row.connection_info) fake_app::write_connection_info(root() / "config", info);
  return r;
}

std::set<std::string> leaf_paths(const cli::Command& root) {
  std::set<std::string> paths;
  auto walk = [&](auto& self, const cli::Command& cmd, const std::string& prefix) -> void {
    for (const auto& sub : cmd.subcommands) {
      const std::string path = prefix.empty() ? sub.name : prefix + " " + sub.name;
      if (sub.subcommands.empty())
        paths.insert(path);
      else
        self(self, sub, path);
    }
  };
  walk(walk, root, "");
  return paths;
}

std::string path_of(const cli::Command& root, const std::vector<std::string>& args) {
  std::string path;
  const cli::Command* at = &root;
  for (const auto& word : args) {
    const cli::Command* next = nullptr;
    for (const auto& sub : at->subcommands) {
      if (sub.name == word ||
          std::find(sub.aliases.begin(), sub.aliases.end(), word) != sub.aliases.end()) {
        next = &sub;
      }
    }
    if (!next) {
      if (word.starts_with('-')) continue;  // a global option before the subcommand
      break;
    }
    path += (path.empty() ? "" : " ") + next->name;
    at = next;
  }
  return path;
}

}  // namespace sentinel
