#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/fake_app/fake_app.hpp"
#include "support/foreign_listener.hpp"
#include "support/temp_dir.hpp"

namespace {

// A port that was free a moment ago and has no listener now.
std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(Tcp, ExchangesBytesWithALoopbackPeer) {
  test_support::TempDir dir;
  fake_app::FakeApp app(dir.path(), "tok");
  app.script({fake_app::Reply::raw("hello\n")});
  auto stream = platform::connect_loopback(app.port());
  ASSERT_TRUE(stream.has_value()) << stream.error().text;
  EXPECT_FALSE(stream->send_all("tok\nrequest\n"));
  std::string got;
  char buffer[3];
  while (true) {
    auto n = stream->read_some(buffer, sizeof buffer);
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    got.append(buffer, *n);
  }
  EXPECT_EQ(got, "hello\n");
  EXPECT_EQ(app.requests(), std::vector<std::string>{"tok\nrequest\n"});
}

TEST(Tcp, ConnectFailures) {
  struct Case {
    std::uint64_t port;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{closed_port(), "Connection refused (os error 111)"},
                                         {0, "Connection refused (os error 111)"},
                                         {65536, "invalid port value"},
                                         {70000, "invalid port value"},
                                         {UINT64_MAX, "invalid port value"}}) {
    auto stream = platform::connect_loopback(c.port);
    ASSERT_FALSE(stream.has_value()) << c.port;
    EXPECT_EQ(stream.error().text, c.text) << c.port;
  }
}

TEST(Tcp, SendToAClosedPeerIsAnErrorNotASignal) {
  test_support::TempDir dir;
  fake_app::FakeApp app(dir.path());
  app.script({fake_app::Reply::close_at_once()});
  auto stream = platform::connect_loopback(app.port());
  ASSERT_TRUE(stream.has_value());
  app.wait_for_requests(1);
  std::error_code ec;
  std::string chunk(64 * 1024, 'z');
  for (int i = 0; i < 200 && !ec; ++i) ec = stream->send_all(chunk);
  EXPECT_TRUE(ec);
}

}  // namespace

namespace {

// A listener of our own on 127.0.0.1, or on the IPv6 wildcard address taking IPv4 connections
// too (the accepted socket is then an IPv6 one).
struct OwnListener {
  explicit OwnListener(bool dual_stack) {
    if (dual_stack) {
      fd = ::socket(AF_INET6, SOCK_STREAM, 0);
      int off = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_any;
      socklen_t len = sizeof a;
      ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
           ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
      port = ntohs(a.sin6_port);
    } else {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
           ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
      port = ntohs(a.sin_port);
    }
  }
  ~OwnListener() { ::close(fd); }
  int fd = -1;
  bool ok = false;
  std::uint16_t port = 0;
};

// Whose program is on the other end is told right, whether or not it has accepted the connection
// yet, and for IPv6 listeners as for IPv4 ones.
TEST(Tcp, TellsWhoseProgramIsOnTheOtherEnd) {
  for (bool dual_stack : {false, true}) {
    OwnListener own(dual_stack);
    ASSERT_TRUE(own.ok) << dual_stack;
    auto before_accept = platform::connect_loopback(own.port);
    ASSERT_TRUE(before_accept.has_value());
    EXPECT_EQ(platform::peer_owner(*before_accept), platform::PeerOwner::Us) << dual_stack;
    int accepted = ::accept(own.fd, nullptr, nullptr);
    EXPECT_EQ(platform::peer_owner(*before_accept), platform::PeerOwner::Us) << dual_stack;
    ::close(accepted);
  }
  test_support::ForeignListener foreign;
  if (!foreign.available()) GTEST_SKIP() << "needs root to listen as another user";
  auto stream = platform::connect_loopback(foreign.port());
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(platform::peer_owner(*stream), platform::PeerOwner::OtherUser);
}

// A stream whose other end is in no TCP table (a local socket pair) or that is not connected at
// all has no owner to tell: it is never taken for ours.
TEST(Tcp, AnOwnerThatCannotBeToldIsUnknown) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  platform::TcpStream local(fds[0]);
  EXPECT_EQ(platform::peer_owner(local), platform::PeerOwner::Unknown);
  ::close(fds[1]);
  platform::TcpStream unconnected(::socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_EQ(platform::peer_owner(unconnected), platform::PeerOwner::Unknown);
  EXPECT_EQ(platform::peer_owner(platform::TcpStream()), platform::PeerOwner::Unknown);
}

}  // namespace
