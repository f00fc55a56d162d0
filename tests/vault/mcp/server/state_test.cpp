// The shared state: its fair lock and the accessors the tools use.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "vault/fixture/vault_fixture.hpp"
#include "vault/mcp/state.hpp"

namespace vault::mcp {
// What the token gate keeps; a stand-in here.
struct PermissionCache {
  std::vector<std::string> rights;
};
}  // namespace vault::mcp

namespace {

using namespace vault::mcp;

TEST(FairSharedMutex, AWaitingWriterHoldsBackLaterReaders) {
  FairSharedMutex mutex;
  std::mutex log_mutex;
  std::vector<std::string> log;
  const auto note = [&](const char* what) {
    std::lock_guard lock(log_mutex);
    log.push_back(what);
  };
  mutex.lock_shared();  // the first reader
  std::thread writer([&] {
    mutex.lock();
    note("writer");
    mutex.unlock();
  });
  while (mutex.waiting() < 1) std::this_thread::yield();  // the writer is queued now
  std::thread late_reader([&] {
    mutex.lock_shared();
    note("late reader");
    mutex.unlock_shared();
  });
  while (mutex.waiting() < 2) std::this_thread::yield();  // and the late reader behind it
  note("first reader leaves");
  mutex.unlock_shared();
  writer.join();
  late_reader.join();
  EXPECT_EQ(log, (std::vector<std::string>{"first reader leaves", "writer", "late reader"}));
}

TEST(FairSharedMutex, ReadersShareTheLock) {
  FairSharedMutex mutex;
  mutex.lock_shared();
  std::thread other([&] {
    mutex.lock_shared();  // would never return if readers excluded each other
    mutex.unlock_shared();
  });
  other.join();
  mutex.unlock_shared();
  mutex.lock();
  mutex.unlock();
}

// Sixteen threads, half of them writers: a writer is alone inside, readers only ever see a
// finished write, and no write is lost.
TEST(FairSharedMutex, SixteenThreadsReadAndWriteConsistently) {
  FairSharedMutex mutex;
  constexpr int kThreads = 16, kRounds = 200;
  long first = 0, second = 0;  // equal outside a writer
  std::atomic<int> inside_writers{0}, inside_readers{0}, faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, writer = t % 2 == 0] {
      for (int i = 0; i < kRounds; ++i) {
        if (writer) {
          std::unique_lock lock(mutex);
          if (inside_writers.fetch_add(1) != 0 || inside_readers.load() != 0) ++faults;
          ++first;
          ++second;
          inside_writers.fetch_sub(1);
        } else {
          std::shared_lock lock(mutex);
          inside_readers.fetch_add(1);
          if (inside_writers.load() != 0 || first != second) ++faults;
          inside_readers.fetch_sub(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(first, kThreads / 2 * kRounds);
}

TEST(ServerState, PoolAndTokenAndKey) {
  McpHandler handler("kldr_agt_token", "/x/secrets.db", "cursor");
  EXPECT_EQ(pool_and_token(handler).error(), (RpcError{-32603, "Database not initialized"}));
  EXPECT_EQ(pool_and_data_key(handler).error(), (RpcError{-32603, "Database not initialized"}));

  vault_test::VaultFixture vault;
  auto pool = vault::db::Pool::open(vault.path().string());
  ASSERT_TRUE(pool);
  handler.write_state()->pool = *pool;
  auto with_token = pool_and_token(handler);
  ASSERT_TRUE(with_token);
  EXPECT_EQ(with_token->token.hash(), vault::agent_access::token_hash("kldr_agt_token"));
  EXPECT_TRUE(with_token->pool.acquire());
  EXPECT_EQ(pool_and_data_key(handler).error(), (RpcError{-32603, "Vault is locked"}));

  handler.write_state()->data_key = vault.key().copy();
  auto with_key = pool_and_data_key(handler);
  ASSERT_TRUE(with_key);
  EXPECT_TRUE(std::ranges::equal(with_key->key.bytes(), vault.key().bytes()));

  // Copies of the server object share one state.
  McpHandler copy = handler;
  EXPECT_EQ(copy.read_state()->client_name, "cursor");
  EXPECT_EQ(copy.read_state()->db_path, "/x/secrets.db");
  EXPECT_FALSE(copy.read_state()->permissions);
  cache_permissions(handler, std::make_shared<const PermissionCache>(PermissionCache{{"read"}}));
  ASSERT_TRUE(copy.read_state()->permissions);
  EXPECT_EQ(copy.read_state()->permissions->rights, std::vector<std::string>{"read"});
}

}  // namespace
