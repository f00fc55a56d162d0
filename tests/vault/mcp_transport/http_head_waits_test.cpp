// The connections waiting for a request head give way oldest first, and only while they wait:
// a descriptor whose connection left the list is never shut down, even once its number has been
// taken by another socket.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "vault/mcp_transport/http_head_waits.hpp"

namespace {

using vault::mcp_transport::HeadWaits;

// A connected pair of sockets: `server` is put on the list, `client` sees what becomes of it.
struct Pair {
  int server = -1;
  int client = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      server = fds[0];
      client = fds[1];
    }
  }
  ~Pair() {
    if (server >= 0) ::close(server);
    if (client >= 0) ::close(client);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  // Whether the server side still carries bytes both ways (shut down: neither).
  bool open() const {
    char byte = 'x';
    if (::send(server, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return false;
    return ::recv(client, &byte, 1, MSG_DONTWAIT) == 1;
  }
};

TEST(HeadWaits, TheLongestWaitingGivesWayFirstAndOnlyWhileWaiting) {
  HeadWaits list;
  Pair first, second, third, left;
  std::optional<HeadWaits::Waiting> waiting_first(std::in_place, list, first.server);
  std::optional<HeadWaits::Waiting> waiting_left(std::in_place, list, left.server);
  HeadWaits::Waiting waiting_second(list, second.server);
  HeadWaits::Waiting waiting_third(list, third.server);
  waiting_left.reset();  // its head came whole

  ASSERT_TRUE(list.close_oldest());
  EXPECT_FALSE(first.open());
  EXPECT_TRUE(second.open());
  waiting_first.reset();  // its worker ends the connection: it is off the list already

  ASSERT_TRUE(list.close_oldest());
  EXPECT_FALSE(second.open());
  EXPECT_TRUE(third.open());
  ASSERT_TRUE(list.close_oldest());
  EXPECT_FALSE(third.open());
  EXPECT_FALSE(list.close_oldest()) << "nobody is left waiting";
  EXPECT_TRUE(left.open());
}

// The worst order for a descriptor: its connection leaves the list and closes it, and a new
// socket gets the same number (the lowest free one) before the list is asked to make room.
TEST(HeadWaits, ADescriptorClosedAfterLeavingIsNeverShutDownUnderItsNextOwner) {
  HeadWaits list;
  int number = -1;
  {
    Pair gone;
    HeadWaits::Waiting waiting(list, gone.server);
    number = gone.server;
  }
  Pair next;
  ASSERT_TRUE(next.server == number || next.client == number) << "the number was taken again";
  EXPECT_FALSE(list.close_oldest());
  EXPECT_TRUE(next.open());
}

// Connections joining, leaving and closing their descriptors on many threads while room is made
// again and again: every shut-down is of a connection still on the list (a socket never put on
// it, holding a freed number, stays open), and each room made is one connection shut down.
TEST(HeadWaits, RoomIsMadeWhileConnectionsComeAndGo) {
  constexpr int kThreads = 8, kRounds = 400;
  HeadWaits list;
  std::atomic<bool> done{false};
  std::atomic<int> bystanders_shut{0}, gave_way{0}, closed{0};
  std::thread maker([&] {
    while (!done) closed += list.close_oldest() ? 1 : 0;
  });
  std::vector<std::thread> connections;
  for (int t = 0; t < kThreads; ++t) {
    connections.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        {
          Pair pair;
          {
            HeadWaits::Waiting waiting(list, pair.server);
            std::this_thread::yield();
          }
          if (!pair.open()) ++gave_way;
        }
        Pair bystander;  // likely the numbers just freed
        if (!bystander.open()) ++bystanders_shut;
      }
    });
  }
  for (auto& thread : connections) thread.join();
  done = true;
  maker.join();
  EXPECT_EQ(bystanders_shut.load(), 0);
  EXPECT_EQ(gave_way.load(), closed.load());
  EXPECT_GT(closed.load(), 0) << "room was never made while a connection waited";
}

}  // namespace
