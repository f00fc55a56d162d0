#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/fake_app/fake_app.hpp"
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
