// A request head as the HTTP transport reads it off a connection: find_head_end over the bytes,
// whole and in two pieces, then check_request_head on a complete head and the refusal it
// answers with. Input: the bytes a client sends.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "vault/mcp_transport/http_request_head.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mt = vault::mcp_transport;
  auto bytes = fuzz::as_text(data, size);
  std::size_t scanned = 0;
  auto whole = mt::find_head_end(bytes, scanned);
  // Arriving in two pieces, the bytes end the head at the same place.
  std::size_t resumed = 0;
  auto first = mt::find_head_end(bytes.substr(0, size / 2), resumed);
  auto second = first.state == mt::HeadEnd::State::Incomplete ? mt::find_head_end(bytes, resumed) : first;
  if (second.state != whole.state || second.length != whole.length) fuzz::broken("the head ends elsewhere in pieces");
  if (whole.state != mt::HeadEnd::State::Complete) return 0;

  auto head = bytes.substr(0, whole.length);
  if (!head.ends_with("\r\n\r\n")) fuzz::broken("a complete head does not end with an empty line");
  const mt::LocalAddresses local{platform::IpAddress::parse("0.0.0.0", false), platform::IpAddress::parse("192.0.2.7", false)};
  auto refusal = mt::check_request_head(head, local);
  if (!refusal) return 0;
  switch (refusal->status) {
    case 400: case 403: case 411: case 413: case 501: break;
    default: fuzz::broken("an unexpected refusal status");
  }
  auto answer = mt::refusal_response(*refusal);
  auto body_at = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 " + std::to_string(refusal->status) + " ") || body_at == std::string::npos)
    fuzz::broken("the refusal is no HTTP answer");
  if (answer.find("\r\nContent-Length: " + std::to_string(refusal->body.size()) + "\r\n") == std::string::npos)
    fuzz::broken("the refusal's length is not its body's");
  if (answer.size() - body_at - 4 != (refusal->head_method ? 0 : refusal->body.size()))
    fuzz::broken("the refusal carries the wrong body");
  return 0;
}
