// keld mcp on a vault whose storage fails: the storage-fault layer (tests/support/storage_faults)
// is preloaded into the server and fails one call of a kind (an open, read, write, sync, lock
// taken or released, journal removal or truncation), or every one from then on, while tool
// calls write. Whatever fails, an ok answer is a write that is in the vault file afterwards and
// an error answer one that is not; every call is answered, and the server serves the next call.
// A vault file replaced while a group's transaction is open takes none of that group's writes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcp_child.hpp"
#include "mcp_process.hpp"
#include "support/storage_faults/faults.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace mcp_test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace faults = test_support::storage_faults;

constexpr auto kPatience = 60s;

// ---- the vault as another program sees it afterwards ----

// A connection of its own (SQLite's library, not keld's layer), opened read-write as the desktop
// application opens the vault: a hot journal left beside the file is played into it here.
class FreshReader {
 public:
  explicit FreshReader(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
    }
    sqlite3_busy_timeout(db_, 10000);
  }
  ~FreshReader() { sqlite3_close(db_); }
  FreshReader(const FreshReader&) = delete;
  FreshReader& operator=(const FreshReader&) = delete;

  // The first column of each row, as bytes; the error message as the only row when it fails.
  std::vector<std::string> column(const std::string& sql, const std::string& bound = "") {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return {std::string("error: ") + sqlite3_errmsg(db_)};
    }
    if (!bound.empty()) sqlite3_bind_text(statement, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_TRANSIENT);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      values.emplace_back(bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))) : "");
    }
    if (rc != SQLITE_DONE) values = {std::string("error: ") + sqlite3_errmsg(db_)};
    sqlite3_finalize(statement);
    return values;
  }

 private:
  sqlite3* db_ = nullptr;
};

// ---- the tools under test: a call that writes one row, and how to find that row ----

struct Tool {
  const char* name;
  std::function<json(const std::string& key)> arguments;
  // The stored value of the call for `key`: its row's encrypted column, decrypted; nothing when
  // there is no row.
  const char* stored_sql;  // one parameter: the key
  // The value an ok call must have stored (empty: any non-empty value, for generated ones).
  std::function<std::string(const std::string& key)> expected;
};

const Tool kSecretsSet{
    "secrets_set",
    [](const std::string& key) { return json{{"project_id", "p1"}, {"key", key}, {"value", "value of " + key}}; },
    "SELECT encrypted_value FROM secrets WHERE project_id = 'p1' AND key_name = ?",
    [](const std::string& key) { return "value of " + key; }};
const Tool kGenerate{
    "generate_and_store_secret",
    [](const std::string& key) { return json{{"project_id", "p1"}, {"key", key}, {"generator_type", "password"}}; },
    "SELECT encrypted_value FROM secrets WHERE project_id = 'p1' AND key_name = ?",
    [](const std::string&) { return std::string(); }};
const Tool kSchemasCreate{
    "schemas_create",
    [](const std::string& key) {
      return json{{"project_id", "p1"}, {"name", key}, {"schema_type", "database"},
                  {"content", "CREATE TABLE " + key + " (id INTEGER)"}};
    },
    "SELECT encrypted_content FROM schema_definitions WHERE project_id = 'p1' AND name = ?",
    [](const std::string& key) { return "CREATE TABLE " + key + " (id INTEGER)"; }};

// A vault with the project p1 and a read-write token for it, writes allowed without asking.
void writable(vault_test::VaultFixture& vault) {
  vault.project({.id = "p1"});
  vault.agent_token({.token = kToken, .id = "t1", .project_id = "p1", .permissions = "rw"});
  vault.settings({.mcp_write_policy = "allow"});
}

// One call a run sent: its key, and the reply.
struct Sent {
  std::string key;
  Reply reply;
  bool must_succeed = false;  // sent after the fault was healed
  bool warm_up = false;       // sent before any fault or rename could fall
};

// A server under the layer, the calls it was sent, and the counts at the end of each step.
struct ServerRun {
  std::vector<Sent> sent;
  faults::Counts after_warm_up;
  faults::Counts after_burst;
  faults::Counts at_end;
  std::optional<int> exit_status;
};

// Starts keld mcp on `vault` under `plan` and sends: one call (the warm-up: the server opens the
// vault and has served once), `in_flight` calls in one write, then, after the fault is healed,
// one more call.
ServerRun run_server(vault_test::VaultFixture& vault, const Tool& tool, int in_flight, faults::Plan plan,
               const std::string& key_prefix) {
  ServerRun run;
  auto child = std::make_unique<McpChild>(
      std::vector<std::string>{"mcp", "--token", kToken, "--db-path", vault.path().string()},
      faults::with_faults(vault_test::VaultFixture::with_key_env(test_support::base_env()), plan));
  EXPECT_TRUE(child->write(handshake()));
  if (!child->read_line(kPatience)) {
    ADD_FAILURE() << "no answer to initialize; stderr: " << child->err();
    return run;
  }
  int id = 0;
  const auto send = [&](int count, bool must_succeed, bool warm_up = false) {
    std::string lines;
    std::map<int, std::string> keys;
    for (int i = 0; i < count; ++i) {
      ++id;
      keys[id] = key_prefix + "_" + std::to_string(id);
      lines += tool_call(id, tool.name, tool.arguments(keys[id]));
    }
    auto replies = replies_by_id(*child, lines, count, kPatience);
    for (const auto& [call, key] : keys) {
      const auto reply = replies.find(call);
      if (reply == replies.end()) {
        ADD_FAILURE() << key << " was not answered";
        continue;
      }
      run.sent.push_back({key, reply->second, must_succeed, warm_up});
    }
  };
  send(1, false, true);
  run.after_warm_up = faults::read_counts(plan.counts);
  send(in_flight, false);
  run.after_burst = faults::read_counts(plan.counts);
  if (!plan.heal.empty()) std::ofstream(plan.heal) << "healed\n";
  send(1, true);
  child->close_stdin();
  run.exit_status = child->wait(kPatience);
  run.at_end = faults::read_counts(plan.counts);
  return run;
}

// Whether `text` holds `word`, in any letter case.
bool mentions(std::string text, const std::string& word) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find(word) != std::string::npos;
}

// Holds "answered ok <=> stored" for every call of `run`, reading the file at `path` afresh, and
// that the file is intact. `past_warm_up`: the file is not the one the warm-up call wrote (it
// replaced that one), so that call is not looked for in it.
void expect_answers_are_what_is_stored(const std::filesystem::path& path, const vault_test::VaultFixture& keys_of,
                                       const Tool& tool, const ServerRun& run, const std::string& error_mark = "",
                                       bool past_warm_up = false) {
  FreshReader reader(path);
  EXPECT_EQ(reader.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  for (const Sent& sent : run.sent) {
    if (past_warm_up && sent.warm_up) continue;
    SCOPED_TRACE(sent.key + (sent.reply.ok ? " answered ok" : " answered " + std::to_string(sent.reply.code) + " " +
                                                                   sent.reply.error));
    const auto rows = reader.column(tool.stored_sql, sent.key);
    if (sent.must_succeed) {
      EXPECT_TRUE(sent.reply.ok) << "the call after the fault";
    }
    if (!sent.reply.ok) {
      EXPECT_EQ(sent.reply.code, -32603);
      if (!error_mark.empty()) {
        EXPECT_TRUE(mentions(sent.reply.error, error_mark));
      }
      EXPECT_EQ(rows.size(), 0u) << "an error answer for a write that stayed";
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << "an ok answer for a write that is not in the vault";
    const std::string value = keys_of.decrypt(std::vector<std::uint8_t>(rows[0].begin(), rows[0].end()));
    const std::string expected = tool.expected(sent.key);
    if (expected.empty()) {
      EXPECT_FALSE(value.empty());
    } else {
      EXPECT_EQ(value, expected);
    }
  }
}

// The sweep's cases: which call fails, how, and for how long.
struct FaultCase {
  faults::Kind kind;
  int error;
  bool from_then_on = false;
  bool short_write = false;
};

std::string describe(const FaultCase& c) {
  return faults::name_of(c.kind) + (c.short_write ? " cut short" : " " + std::string(strerrorname_np(c.error))) +
         (c.from_then_on ? " from then on" : " once");
}

// At most `samples` values of first..last, the ends among them, spread evenly.
std::vector<std::uint64_t> sampled(std::uint64_t first, std::uint64_t last, std::uint64_t samples) {
  std::vector<std::uint64_t> values;
  if (last < first) return values;
  const std::uint64_t size = last - first + 1;
  if (size <= samples) {
    for (std::uint64_t n = first; n <= last; ++n) values.push_back(n);
    return values;
  }
  for (std::uint64_t i = 0; i < samples; ++i) values.push_back(first + i * (size - 1) / (samples - 1));
  return values;
}

// Runs `jobs` on a few threads at once: each run is a server of its own on a vault of its own.
void run_all(const std::vector<std::function<void()>>& jobs) {
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t job = next++; job < jobs.size(); job = next++) jobs[job]();
    });
  }
  for (auto& worker : workers) worker.join();
}

// The layer reaches the vault's I/O in keld mcp: each kind the sweep fails is among a write's
// calls, and a vault that cannot be written answers a call with an error, and the next call once
// it can.
TEST(McpStorageFaults, TheLayerSeesAndFailsTheVaultsIo) {
  vault_test::VaultFixture vault;
  writable(vault);
  test_support::TempDir work;
  const ServerRun counted = run_server(vault, kSecretsSet, 1, {.prefix = vault.dir(), .counts = work.path() / "counts"}, "K");
  EXPECT_EQ(counted.exit_status, 0);
  for (const faults::Kind kind : {faults::Kind::SF_OPEN, faults::Kind::SF_READ, faults::Kind::SF_WRITE,
                                  faults::Kind::SF_JOURNAL_WRITE, faults::Kind::SF_SYNC, faults::Kind::SF_WRLOCK,
                                  faults::Kind::SF_RDLOCK, faults::Kind::SF_UNLOCK, faults::Kind::SF_UNLINK}) {
    EXPECT_GT(counted.after_burst.of(kind), counted.after_warm_up.of(kind)) << faults::name_of(kind);
  }
  expect_answers_are_what_is_stored(vault.path(), vault, kSecretsSet, counted);

  vault_test::VaultFixture unwritable;
  writable(unwritable);
  const ServerRun refused =
      run_server(unwritable, kSecretsSet, 1,
                 {.prefix = unwritable.dir(),
                  .counts = work.path() / "refused",
                  .fault = faults::Fault{.kind = faults::Kind::SF_WRITE, .at = 1, .from_then_on = true, .error = EROFS},
                  .heal = work.path() / "healed"},
                 "K");
  EXPECT_EQ(refused.exit_status, 0);
  ASSERT_EQ(refused.sent.size(), 3u);
  EXPECT_FALSE(refused.sent[0].reply.ok);
  EXPECT_FALSE(refused.sent[1].reply.ok);
  EXPECT_GT(refused.at_end.injected(), 0u);
  expect_answers_are_what_is_stored(unwritable.path(), unwritable, kSecretsSet, refused);
}

// The sweep: for each kind of call, N taken over the calls of that kind a burst makes (from the
// first to the last, sampled where there are many), with 1 and with 16 calls in flight. One
// counting run per tool and burst size finds the range: the counts after the warm-up call and
// after the burst. With 16 in flight the groups (and so the counts) vary from run to run; a
// fault that lands outside the burst is then healed before it fires, or falls on the warm-up,
// whose answer is held to the same rule.
TEST(McpStorageFaults, EveryAnswerIsWhatTheCommitDid) {
  const FaultCase cases[] = {
      {faults::Kind::SF_OPEN, EIO},
      {faults::Kind::SF_OPEN, EROFS, true},
      {faults::Kind::SF_READ, EIO},
      {faults::Kind::SF_WRITE, EIO},
      {faults::Kind::SF_WRITE, ENOSPC, true},
      {faults::Kind::SF_WRITE, ENOSPC, true, true},
      {faults::Kind::SF_SYNC, EIO},
      {faults::Kind::SF_SYNC, EIO, true},
      {faults::Kind::SF_WRLOCK, ENOLCK},
      {faults::Kind::SF_RDLOCK, EIO},
      {faults::Kind::SF_RDLOCK, ENOLCK, true},
      {faults::Kind::SF_UNLOCK, EIO},
      {faults::Kind::SF_UNLOCK, ENOLCK, true},
      {faults::Kind::SF_UNLINK, EIO},
      {faults::Kind::SF_UNLINK, EROFS, true},
      {faults::Kind::SF_TRUNCATE, EIO},
  };
  struct Sweep {
    const Tool* tool;
    std::uint64_t samples;  // values of N for each case and burst size
  };
  // secrets_set is swept most densely; the other two writers share its path through the commit
  // group and are sampled at the ends of each range. Under a sanitizer, where a server runs
  // several times slower, secrets_set alone, at the ends of each range.
  std::vector<Sweep> sweeps = {{&kSecretsSet, 6}, {&kGenerate, 2}, {&kSchemasCreate, 2}};
  if (faults::sanitizer_build()) sweeps = {{&kSecretsSet, 2}};

  test_support::TempDir work;
  std::atomic<int> run_number{0};
  std::vector<std::function<void()>> jobs;
  // By case that has runs: the faults made across them.
  std::map<std::string, std::atomic<std::uint64_t>> injected;
  for (const Sweep& sweep : sweeps) {
    for (const int in_flight : {1, 16}) {
      vault_test::VaultFixture counted_vault;
      writable(counted_vault);
      const auto counts = work.path() / ("counts-" + std::string(sweep.tool->name) + std::to_string(in_flight));
      const ServerRun counted = run_server(counted_vault, *sweep.tool, in_flight, {.prefix = counted_vault.dir(), .counts = counts}, "K");
      ASSERT_EQ(counted.exit_status, 0);
      for (const FaultCase& c : cases) {
        const auto first = counted.after_warm_up.of(c.kind) + 1;
        const auto last = counted.after_burst.of(c.kind);
        for (const std::uint64_t at : sampled(first, last, sweep.samples)) {
          injected[describe(c)];
          jobs.push_back([&, tool = sweep.tool, in_flight, c, at] {
            const int number = ++run_number;
            SCOPED_TRACE(std::string(tool->name) + ", " + std::to_string(in_flight) + " in flight, " + describe(c) +
                         " at call " + std::to_string(at));
            vault_test::VaultFixture vault;
            writable(vault);
            const auto name = std::to_string(number);
            const ServerRun run = run_server(vault, *tool, in_flight,
                                       {.prefix = vault.dir(),
                                        .counts = work.path() / ("counts-" + name),
                                        .fault = faults::Fault{.kind = c.kind,
                                                               .at = at,
                                                               .from_then_on = c.from_then_on,
                                                               .error = c.error,
                                                               .short_write = c.short_write},
                                        .heal = work.path() / ("healed-" + name)},
                                       "K");
            EXPECT_EQ(run.exit_status, 0);
            injected.at(describe(c)) += run.at_end.injected();
            expect_answers_are_what_is_stored(vault.path(), vault, *tool, run);
          });
        }
      }
    }
  }
  run_all(jobs);
  // A case whose faults never fired would have tested nothing.
  for (const auto& [name, made] : injected) EXPECT_GT(made.load(), 0u) << name;
}

// Another valid vault is renamed over the vault's path while a group's transaction is open (just
// before that group's first write to its journal). The group takes no write: its calls are
// answered -32603 with a text that says the vault was replaced, and nothing of them is in the new
// file, whose own rows stay as they were and which serves the next call. Also when that group's
// COMMIT and then its ROLLBACK fail as well (the journal cannot be deleted; the database file
// cannot be written): a journal of the old file must never be played into the new one.
TEST(McpStorageFaults, AVaultReplacedDuringAGroupTakesNoneOfItsWrites) {
  struct Case {
    const char* name;
    int in_flight;
    // The fault that follows the rename, from the counts of a run without one.
    std::function<std::optional<faults::Fault>(const ServerRun& counted)> fault;
  };
  const auto none = [](const ServerRun&) { return std::optional<faults::Fault>(); };
  const auto journal_kept = [](const ServerRun& counted) {
    return std::optional<faults::Fault>(faults::Fault{
        .kind = faults::Kind::SF_UNLINK, .at = counted.after_warm_up.of(faults::Kind::SF_UNLINK) + 1,
        .from_then_on = true, .error = EIO});
  };
  // The writes of the database file itself: those after the group's journal writes.
  const auto database_unwritable = [](const ServerRun& counted) {
    const auto journal_writes = counted.after_burst.of(faults::Kind::SF_JOURNAL_WRITE) -
                                counted.after_warm_up.of(faults::Kind::SF_JOURNAL_WRITE);
    return std::optional<faults::Fault>(faults::Fault{
        .kind = faults::Kind::SF_WRITE, .at = counted.after_warm_up.of(faults::Kind::SF_WRITE) + journal_writes + 1,
        .from_then_on = true, .error = EIO});
  };
  const Case cases[] = {
      {"replaced", 1, none},
      {"replaced", 16, none},
      {"replaced, its journal cannot be deleted", 1, journal_kept},
      {"replaced, its journal cannot be deleted", 16, journal_kept},
      {"replaced, the database cannot be written", 1, database_unwritable},
  };
  const std::string markers_sql =
      "SELECT group_concat(key_name || '=' || hex(encrypted_value), ',') FROM "
      "(SELECT * FROM secrets WHERE key_name LIKE 'MARKER%' ORDER BY key_name)";
  test_support::TempDir work;
  std::map<int, ServerRun> counted_runs;
  for (const int in_flight : {1, 16}) {
    vault_test::VaultFixture vault;
    writable(vault);
    counted_runs[in_flight] = run_server(vault, kSecretsSet, in_flight,
                                         {.prefix = vault.dir(), .counts = work.path() / ("counted" + std::to_string(in_flight))},
                                         "K");
    ASSERT_EQ(counted_runs[in_flight].exit_status, 0);
  }
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.in_flight) + " in flight");
    const auto name = std::to_string(++number);
    vault_test::VaultFixture vault;
    writable(vault);
    vault_test::VaultFixture replacement;
    writable(replacement);
    for (int i = 1; i <= 3; ++i) {
      replacement.secret({.project_id = "p1", .key_name = "MARKER_" + std::to_string(i), .value = "kept " + std::to_string(i)});
    }
    const auto markers = FreshReader(replacement.path()).column(markers_sql);
    const ServerRun& counted = counted_runs.at(c.in_flight);
    const ServerRun run = run_server(
        vault, kSecretsSet, c.in_flight,
        {.prefix = vault.dir(),
         .counts = work.path() / ("counts-" + name),
         .fault = c.fault(counted),
         .rename = faults::Rename{.kind = faults::Kind::SF_JOURNAL_WRITE,
                                  .at = counted.after_warm_up.of(faults::Kind::SF_JOURNAL_WRITE) + 1,
                                  .from = replacement.path(),
                                  .to = vault.path()},
         .heal = work.path() / ("healed-" + name)},
        "K");
    ASSERT_TRUE(run.at_end.renamed());
    EXPECT_EQ(run.exit_status, 0);
    // The file at the vault's path is the replacement now: every ok answer is in it, every error
    // answer is not, and it is intact, as the next program to open it finds it.
    expect_answers_are_what_is_stored(vault.path(), replacement, kSecretsSet, run,
                                      c.fault(counted) ? "" : "replaced", true);
    EXPECT_EQ(FreshReader(vault.path()).column(markers_sql), markers);
    // The group the rename fell in was answered so, whatever else failed.
    const bool told = std::any_of(run.sent.begin(), run.sent.end(), [](const Sent& sent) {
      return !sent.reply.ok && sent.reply.code == -32603 && mentions(sent.reply.error, "replaced");
    });
    EXPECT_TRUE(told) << "no call was answered that the vault was replaced";
  }
}

}  // namespace

