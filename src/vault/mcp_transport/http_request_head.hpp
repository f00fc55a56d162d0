#pragma once
// The head of a request (request line and header fields), checked before the HTTP library reads
// it. The library is lenient where a proxy in front of it could read the same bytes otherwise
// (a line ended by a bare line feed, a second Content-Length, a Transfer-Encoding it does not
// know), and it would answer any web page. Whatever this check refuses is answered here and
// the connection is closed; what it lets through, the library reads as it was meant.
//
// Refused:
//   431  a head longer than kMaxHeadBytes
//   400  a malformed request line or header field (bare CR or LF, a folded line, a space before
//        the colon, control characters), no Host or more than one, a Content-Length that is
//        not a number or that differs from another one, Content-Length with Transfer-Encoding
//   403  a Host that names neither this machine's loopback nor the address the request reached,
//        an Origin that is no such page (DNS rebinding: a web page elsewhere that resolves its
//        own name to 127.0.0.1 must not call the server)
//   411  a POST, PUT or PATCH with neither Content-Length nor Transfer-Encoding
//   413  a Content-Length over the body cap, before any of the body is read
//   501  a Transfer-Encoding other than chunked

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ip_address.hpp"

namespace vault::mcp_transport {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Where the head ends in the bytes received so far.
struct HeadEnd {
  enum class State {
    Complete,    // `length` bytes, up to and with the empty line
    Incomplete,  // no end yet: read on
    Malformed,   // a CR not followed by LF, or an LF without its CR
  };
  State state = State::Incomplete;
  std::size_t length = 0;
};

// Looks for the end of the head in `data`. `scanned` is how far an earlier call on the same
// bytes got; it is advanced, so a head that arrives a byte at a time is scanned once.
HeadEnd find_head_end(std::string_view data, std::size_t& scanned);

// The addresses that a request may name as its host, besides "localhost" and loopback addresses.
struct LocalAddresses {
  std::optional<platform::IpAddress> bound;    // the address the server is bound to (0.0.0.0 and :: included)
  std::optional<platform::IpAddress> reached;  // the local address of the connection
};

// True for "localhost", a loopback address or one of `local`, with or without a port; IPv6 in
// brackets. Host names other than "localhost" are refused: a DNS rebinding page has one.
bool is_local_host(std::string_view host_and_port, const LocalAddresses& local);

// True for an Origin "http://" or "https://" followed by a local host as above and an optional port.
bool is_local_origin(std::string_view origin, const LocalAddresses& local);

// A request answered by a refusal.
struct HeadRefusal {
  int status = 400;
  std::string_view body;
  bool head_method = false;  // the request was HEAD: the answer carries no body
};

// Checks a complete head (HeadEnd::Complete, the empty line included); nothing when the
// request may go on to the HTTP library.
std::optional<HeadRefusal> check_request_head(std::string_view head, const LocalAddresses& local);

// The refusal of a head longer than kMaxHeadBytes.
HeadRefusal head_too_large();
// The refusal of a head with a bare CR or LF.
HeadRefusal head_malformed();

// The whole answer to send: status line, Content-Type text/plain, Content-Length,
// "Connection: close" and the body.
std::string refusal_response(const HeadRefusal& refusal);

}  // namespace vault::mcp_transport
