// The check of a request head before the HTTP library reads it: where a head ends, which hosts
// and origins are this machine's, and every refusal. The process tests drive the same checks
// through the running server.

#include <gtest/gtest.h>

#include <string>

#include "vault/mcp_transport/http_request_head.hpp"

namespace {

using namespace vault::mcp_transport;

platform::IpAddress ip(const std::string& text) {
  bool v6 = text.find(':') != std::string::npos;
  return *platform::IpAddress::parse(text, v6);
}

// Each case gives the state and length expected whether the bytes come at once or one at a time.
// The length covers the bytes up to and including the empty line, and is 0 unless Complete: "GET /
// HTTP/1.1\r\n\r\n" is 16 bytes of request line plus 2 of the empty line, 18.
TEST(HttpRequestHead, EndFoundWholeOrByteByByte) {
  struct Case {
    std::string data;
    HeadEnd::State state;
    std::size_t length;
  };
  const std::string head = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  // Bytes after the end, such as the start of a next request, stay out of the length. A lone \n, a
  // \r followed by anything but \n, or a line break before the request line make the head
  // Malformed. A trailing \r alone is still Incomplete, since its \n may follow.
  const std::vector<Case> cases = {
      {head, HeadEnd::State::Complete, head.size()},
      {head + "GET /next", HeadEnd::State::Complete, head.size()},
      {"GET / HTTP/1.1\r\n\r\n", HeadEnd::State::Complete, 18},
      {"GET / HTTP/1.1\r\nHost: a\r\n", HeadEnd::State::Incomplete, 0},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", HeadEnd::State::Incomplete, 0},
      {"GET / HTTP/1.1\nHost: a\r\n\r\n", HeadEnd::State::Malformed, 0},
      {"GET / HTTP/1.1\r\nHost: a\n\n", HeadEnd::State::Malformed, 0},
      {"GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", HeadEnd::State::Malformed, 0},
      {"\r\nGET / HTTP/1.1\r\n\r\n", HeadEnd::State::Malformed, 0},
      {"\n", HeadEnd::State::Malformed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    // scanned is passed by reference and carries where scanning stopped; starting it at 0 makes
    // the whole-buffer call scan from the first byte.
    std::size_t scanned = 0;
    auto whole = find_head_end(c.data, scanned);
    EXPECT_EQ(whole.state, c.state);
    EXPECT_EQ(whole.length, c.length);
    // The same bytes arriving one at a time, each call resuming where the last one stopped.
    scanned = 0;
    HeadEnd piecewise;
    // Grows the prefix one byte at a time and stops at the first answer other than Incomplete. A
    // Malformed byte or the final \n must be reported by the call that brings it. An Incomplete
    // case runs to its last byte and must still end Incomplete with length 0.
    for (std::size_t n = 1; n <= c.data.size(); ++n) {
      piecewise = find_head_end(std::string_view(c.data).substr(0, n), scanned);
      if (piecewise.state != HeadEnd::State::Incomplete) break;
    }
    EXPECT_EQ(piecewise.state, c.state);
    EXPECT_EQ(piecewise.length, c.length);
  }
}

TEST(HttpRequestHead, LocalHostsAndOrigins) {
  // Per the wildcard test below, the second address is the one a connection reached; with loopback
  // both are 127.0.0.1.
  const LocalAddresses loopback{ip("127.0.0.1"), ip("127.0.0.1")};
  const LocalAddresses wildcard{ip("0.0.0.0"), ip("192.0.2.7")};
  struct Case {
    std::string host;
    bool local;
  };
  const std::vector<Case> hosts = {
      {"localhost", true},
      {"LocalHost:8080", true},
      {"127.0.0.1", true},
      {"127.0.0.1:65535", true},
      {"127.3.4.5:1", true},
      {"[::1]", true},
      {"[::1]:80", true},
      {"[0:0:0:0:0:0:0:1]:80", true},
      {"[::ffff:127.0.0.1]", true},
      {"", false},
      {"evil.example", false},
      {"localhost.evil.example", false},
      {"localhost.", false},
      {"evil.localhost", false},
      {"127.0.0.1.nip.io", false},
      {"127.1", false},
      {"2130706433", false},
      {"localhost:", false},
      {"localhost:80:80", false},
      {"localhost:123456", false},
      {"localhost:8x", false},
      {"[::1", false},
      {"[::1]x", false},
      {"::1", false},
      {"[127.0.0.1]", false},
      {"[fe80::1%25lo]", false},
      {"user@localhost", false},
      {"192.0.2.7", false},
      {"0.0.0.0", false},
  };
  for (const auto& c : hosts) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_local_host(c.host, loopback), c.local);
  }
  // Bound to every address: the wildcard itself and the address a connection reached are this
  // machine too.
  for (const char* host : {"0.0.0.0:8080", "192.0.2.7", "192.0.2.7:8080", "[::ffff:192.0.2.7]", "localhost"})
    EXPECT_TRUE(is_local_host(host, wildcard)) << host;
  for (const char* host : {"192.0.2.8", "evil.example", "[::]"}) EXPECT_FALSE(is_local_host(host, wildcard)) << host;

  // An origin must be http or https in any case, then "://" and a host that is_local_host accepts,
  // with nothing after it: no path (not even "/"), no user info, no second origin. "null" is
  // refused.
  const std::vector<Case> origins = {
      {"http://localhost", true},
      {"https://localhost:3000", true},
      {"HTTP://LOCALHOST:5173", true},
      {"http://127.0.0.1:8080", true},
      {"https://[::1]:8443", true},
      {"http://[::1]", true},
      {"null", false},
      {"", false},
      {"http://evil.example", false},
      {"http://localhost.evil.example", false},
      {"file://localhost", false},
      {"ws://localhost", false},
      {"http://localhost/", false},
      {"http://localhost:3000/path", false},
      {"http://user@localhost", false},
      {"http:/localhost", false},
      {"localhost", false},
      {"http://localhost http://evil.example", false},
  };
  for (const auto& c : origins) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_local_origin(c.host, loopback), c.local);
  }
  // The reached address makes a page origin local at the wildcard as well.
  EXPECT_TRUE(is_local_origin("http://192.0.2.7:3000", wildcard));
}

// Heads are listed without the closing empty line, which the loop appends; status 0 means
// check_request_head returns no refusal.
TEST(HttpRequestHead, RefusalsAndWhatPasses) {
  const LocalAddresses local{ip("127.0.0.1"), ip("127.0.0.1")};
  struct Case {
    std::string head;  // without the final empty line
    int status;        // 0: passes
    std::string body;
  };
  const std::string get = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:8080";
  const std::string post = "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json";
  // Repeated Content-Length headers pass when their values agree, whatever the name's case. Tabs
  // and trailing spaces around the value are dropped. 2097152 is the largest length taken:
  // 2097153, and a value too long for any integer, get 413, not 400. Chunked matches in any case.
  // GET and DELETE need no length, while POST and PUT get 411. Non-ASCII bytes pass in header
  // values but not in the request target.
  const std::vector<Case> cases = {
      {get, 0, ""},
      {get + "\r\nOrigin: http://localhost:3000", 0, ""},
      {"GET /health HTTP/1.0\r\nHost: [::1]", 0, ""},
      {post + "\r\nContent-Length: 2", 0, ""},
      {post + "\r\nContent-Length: 2\r\ncontent-length:2", 0, ""},
      {post + "\r\nContent-Length:\t2097152 ", 0, ""},
      {post + "\r\nTransfer-Encoding: Chunked", 0, ""},
      {"DELETE /x HTTP/1.1\r\nHost: localhost", 0, ""},
      {get + "\r\nX-Note: caf\xc3\xa9", 0, ""},

      {"GET /health HTTP/1.1", 400, "Exactly one Host header is required"},
      {get + "\r\nHost: localhost", 400, "Exactly one Host header is required"},
      {"GET /health HTTP/1.1\r\nHost: evil.example", 403, "Forbidden: the Host is not this machine"},
      {get + "\r\nOrigin: http://evil.example", 403, "Forbidden: the Origin is not a page of this machine"},
      {get + "\r\nOrigin: null", 403, "Forbidden: the Origin is not a page of this machine"},
      {get + "\r\nOrigin: http://localhost\r\nOrigin: http://localhost", 403,
       "Forbidden: the Origin is not a page of this machine"},

      {post + "\r\nContent-Length: 2\r\nContent-Length: 3", 400, "Conflicting Content-Length"},
      {post + "\r\nContent-Length: -1", 400, "Invalid Content-Length"},
      {post + "\r\nContent-Length: +1", 400, "Invalid Content-Length"},
      {post + "\r\nContent-Length: 1e3", 400, "Invalid Content-Length"},
      {post + "\r\nContent-Length: 2, 2", 400, "Invalid Content-Length"},
      {post + "\r\nContent-Length: 0x10", 400, "Invalid Content-Length"},
      {post + "\r\nContent-Length:", 400, "Invalid Content-Length"},
      {post + "\r\nContent-Length: 2097153", 413, "Failed to buffer the request body: length limit exceeded"},
      {post + "\r\nContent-Length: 99999999999999999999999999", 413,
       "Failed to buffer the request body: length limit exceeded"},
      {post + "\r\nContent-Length: 2\r\nTransfer-Encoding: chunked", 400,
       "Content-Length and Transfer-Encoding together"},
      {post + "\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked", 400, "More than one Transfer-Encoding"},
      {post + "\r\nTransfer-Encoding: gzip, chunked", 501, "Unsupported Transfer-Encoding"},
      {post, 411, "Content-Length required"},
      {"PUT /mcp HTTP/1.1\r\nHost: localhost", 411, "Content-Length required"},

      {post + "\r\nContent-Length : 2", 400, "Malformed request head"},
      {post + "\r\n Content-Length: 2", 400, "Malformed request head"},
      {post + "\r\nContent-Length: 2\r\n  , 3", 400, "Malformed request head"},
      {post + "\r\nNo colon here", 400, "Malformed request head"},
      {post + "\r\n: empty name", 400, "Malformed request head"},
      {get + "\r\nX-Note: a\x01z", 400, "Malformed request head"},
      {get + std::string("\r\nX-Note: a\0z", 13), 400, "Malformed request head"},
      {"GET /health HTTP/2.0\r\nHost: localhost", 400, "Malformed request head"},
      {"GET /health\r\nHost: localhost", 400, "Malformed request head"},
      {"GET  /health HTTP/1.1\r\nHost: localhost", 400, "Malformed request head"},
      {"GET /he alth HTTP/1.1\r\nHost: localhost", 400, "Malformed request head"},
      {"GET /h\xc3\xa9 HTTP/1.1\r\nHost: localhost", 400, "Malformed request head"},
      {"G(T /health HTTP/1.1\r\nHost: localhost", 400, "Malformed request head"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    auto refusal = check_request_head(c.head + "\r\n\r\n", local);
    if (c.status == 0) {
      // An unexpected refusal is printed with its status and body so the failing case shows why.
      EXPECT_FALSE(refusal) << refusal->status << " " << refusal->body;
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, c.status);
    EXPECT_EQ(refusal->body, c.body);
    // None of these heads uses the HEAD method, so no refusal may be marked as one whose answer
    // drops its body.
    EXPECT_FALSE(refusal->head_method);
  }
}

// A refusal answer always ends with Connection: close. Content-Length 39 is the byte count of
// "Forbidden: the Host is not this machine": 10 for "Forbidden:" plus 29 for the rest.
TEST(HttpRequestHead, RefusalAnswerClosesTheConnection) {
  const LocalAddresses local{ip("127.0.0.1"), ip("127.0.0.1")};
  auto refusal = check_request_head("GET /health HTTP/1.1\r\nHost: evil.example\r\n\r\n", local);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal_response(*refusal),
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 39\r\n"
            "Connection: close\r\n\r\nForbidden: the Host is not this machine");
  // The answer to HEAD has the headers of the answer to GET and no body.
  auto head = check_request_head("HEAD /health HTTP/1.1\r\nHost: evil.example\r\n\r\n", local);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->head_method);
  EXPECT_EQ(refusal_response(*head),
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 39\r\n"
            "Connection: close\r\n\r\n");
  // head_too_large yields a refusal without any head being parsed; only its 431 status line is
  // fixed here.
  EXPECT_TRUE(refusal_response(head_too_large()).starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
}

}  // namespace
