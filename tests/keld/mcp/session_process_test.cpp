// keld mcp as a process, talked to while it runs: a quick request beside one that waits for the
// vault, and a client that closes its end of standard output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "mcp_child.hpp"
#include "mcp_process.hpp"

namespace {

using namespace mcp_test;
using namespace std::chrono_literals;
using nlohmann::json;

// Long enough for a loaded machine; only a reply or an exit that never comes runs into it.
constexpr auto kPatience = 60s;

std::string ping(int id) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump() + "\n";
}

// keld mcp on `vault`, unlocked, with a read-write token for the project p1, past its handshake.
std::unique_ptr<McpChild> started(vault_test::VaultFixture& vault) {
  vault.project({.id = "p1"});
  vault.agent_token({.token = kToken, .project_id = "p1", .permissions = "rw"});
  auto child = std::make_unique<McpChild>(
      std::vector<std::string>{"mcp", "--token", kToken, "--db-path", vault.path().string()},
      vault_test::VaultFixture::with_key_env(test_support::base_env()));
  EXPECT_TRUE(child->write(initialize_line()));
  EXPECT_TRUE(child->read_line(kPatience).has_value());
  EXPECT_TRUE(child->write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                           "\n"));
  return child;
}

// Another connection holds the vault under an exclusive lock, so a tool call sits in SQLite's
// busy wait; a ping sent with it in one write is answered meanwhile, round after round.
TEST(McpSessionProcess, APingIsAnsweredWhileAToolCallWaitsForTheVault) {
  vault_test::VaultFixture vault;
  auto child = started(vault);
  // The server's own statements may still hold a lock for a moment after a reply.
  sqlite3_busy_timeout(vault.db().handle(), 30000);
  const std::chrono::microseconds pauses[] = {0us, 100us, 1ms};
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::this_thread::sleep_for(pauses[static_cast<std::size_t>(round) % std::size(pauses)]);
    vault.exec("BEGIN EXCLUSIVE");
    ASSERT_TRUE(child->write(
        tool_call("list-" + std::to_string(round), "secrets_list", {{"project_id", "p1"}}) +
        ping(round)));
    const auto first = child->read_line(kPatience);
    vault.exec("COMMIT");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(json::parse(*first)["id"], round) << "the ping waited for the tool call";
    const auto second = child->read_line(kPatience);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(json::parse(*second)["id"], "list-" + std::to_string(round));
  }
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
}

// 40 tool calls wait for a vault that another connection holds under BEGIN EXCLUSIVE (more
// calls than there are workers): ping and tools/list, which need no vault, are answered within
// 100 ms of being written, and every waiting call is answered once the lock is gone. Each is
// asked three times: the fastest answer of each must come within 100 ms and every answer within
// ten times that, so that one stall of a machine busy with other tests is not taken for a wait
// behind the vault (which would last until the lock is gone). The sanitizer builds, several times
// slower at everything, get more time: they look for races, the release build for the delay.
TEST(McpSessionProcess, RequestsThatNeedNoVaultAreAnsweredWhileCallsWaitForIt) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr auto kAtOnce = 1000ms;
#else
  constexpr auto kAtOnce = 100ms;
#endif
  constexpr int kStuck = 40;
  vault_test::VaultFixture vault;
  auto child = started(vault);
  vault.secret({.project_id = "p1", .key_name = "ALPHA", .value = "alpha-value"});
  ASSERT_TRUE(child->write(ping(0)));  // the server is up and reading
  ASSERT_TRUE(child->read_line(kPatience).has_value());

  sqlite3_busy_timeout(vault.db().handle(), 30000);
  vault.exec("BEGIN EXCLUSIVE");
  std::string calls;
  for (int i = 1; i <= kStuck; ++i) calls += tool_call("list-" + std::to_string(i), "secrets_list", {{"project_id", "p1"}});
  ASSERT_TRUE(child->write(calls));
  std::this_thread::sleep_for(300ms);  // the calls reach the vault and wait there

  const std::string tools_list = json{{"jsonrpc", "2.0"}, {"id", "tools"}, {"method", "tools/list"}}.dump() + "\n";
  // The fastest answer to a ping, and to tools/list.
  std::map<bool, std::chrono::steady_clock::duration> fastest;
  for (int round = 1; round <= 3; ++round) {
    for (const auto& [request, id] : {std::pair{ping(round), json(round)}, std::pair{tools_list, json("tools")}}) {
      SCOPED_TRACE(request);
      const auto sent = std::chrono::steady_clock::now();
      ASSERT_TRUE(child->write(request));
      const auto reply = child->read_line(kPatience);
      const auto took = std::chrono::steady_clock::now() - sent;
      ASSERT_TRUE(reply.has_value());
      const json answer = json::parse(*reply);
      EXPECT_EQ(answer["id"], id) << "a stuck call was answered while the vault was locked";
      EXPECT_TRUE(answer.contains("result"));
      EXPECT_LE(took, 10 * kAtOnce) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
      const bool is_ping = id.is_number();
      if (!fastest.contains(is_ping) || took < fastest[is_ping]) fastest[is_ping] = took;
    }
  }
  for (const auto& [is_ping, took] : fastest) {
    EXPECT_LE(took, kAtOnce) << (is_ping ? "ping: " : "tools/list: ")
                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }

  vault.exec("COMMIT");
  std::set<std::string> answered;
  for (int i = 1; i <= kStuck; ++i) {
    const auto reply = child->read_line(kPatience);
    ASSERT_TRUE(reply.has_value()) << answered.size() << " calls answered";
    const json answer = json::parse(*reply);
    answered.insert(answer["id"].get<std::string>());
    ASSERT_TRUE(answer.contains("result")) << answer;
    EXPECT_THAT(answer["result"]["content"][0]["text"].get<std::string>(), ::testing::HasSubstr("ALPHA")) << answer;
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kStuck));
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
}

// The client closes its end of standard output and goes on sending writes: the first reply that
// cannot be written ends the server with the fatal stop of a failed write, without waiting for the
// end of its input; only calls already running when it failed get to write to the vault.
TEST(McpSessionProcess, AClosedStandardOutputEndsTheServerAndNoFurtherCallRuns) {
  vault_test::VaultFixture vault;
  auto child = started(vault);
  ASSERT_TRUE(child->write(ping(1)));
  ASSERT_TRUE(child->read_line(kPatience).has_value());

  child->close_stdout();
  std::string calls;
  for (int i = 1; i <= 2000; ++i) {
    calls += tool_call(i, "secrets_set",
                       {{"project_id", "p1"}, {"key", "KEY_" + std::to_string(i)}, {"value", "v"}});
  }
  (void)child->write(calls);  // fails once the server has stopped reading and exited
  const auto status = child->wait(kPatience);  // standard input stays open
  ASSERT_TRUE(status.has_value()) << "keld mcp still runs; standard error:\n" << child->err();
  EXPECT_EQ(*status, 101);
  EXPECT_EQ(lines_of(child->err()).back(),
            "fatal error: failed printing to stdout: Broken pipe (os error 32)");
  const auto written = vault.count("secrets");
  EXPECT_GE(written, 1);   // the call whose reply failed
  EXPECT_LE(written, 16);  // at most one call a worker was running then
}

}  // namespace
