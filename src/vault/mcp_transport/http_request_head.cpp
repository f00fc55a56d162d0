/*
 * Checks a request head that ConnectionStream has buffered whole, before the HTTP library parses
 * it. find_head_end is called again as bytes arrive and locates the empty line, refusing any bare
 * CR or LF. check_request_head then parses the request line and fields into views over that head.
 * It requires exactly one Host naming this machine, at most one Origin, which must be local, and a
 * single body length. Any refusal becomes a status and text, and refusal_response turns that into
 * a whole closing answer. Every parsed view points into the caller's head, which must outlive
 * them.
 */
#include "vault/mcp_transport/http_request_head.hpp"

#include <cstdint>
#include <vector>

#include "vault/mcp_transport/http_syntax.hpp"
#include "vault/mcp_transport/http_transport.hpp"

namespace vault::mcp_transport {
namespace {

using http_syntax::equals_ignoring_case;
using http_syntax::is_blank;
using http_syntax::is_token_char;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_token_char(c)) return false;
  return true;
}

// A field value may hold visible ASCII, blanks and bytes of 0x80 and above; no other control.
bool is_field_value(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Tab is allowed, while other controls and DEL are refused, so a CR or LF can never sit inside
    // a value.
    if (byte != '\t' && (byte < 0x20 || byte == 0x7f)) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// An optional ":port" after a host: one to five digits.
bool is_port_suffix(std::string_view rest) {
  // No port suffix at all is accepted.
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  rest.remove_prefix(1);
  // Only the digit count is checked: ":8080" and ":99999" pass, while ":" and ":123456" are
  // refused.
  if (rest.empty() || rest.size() > 5) return false;
  for (char c : rest)
    if (!is_digit(c)) return false;
  return true;
}

struct Field {
  std::string_view name;
  std::string_view value;
};

struct ParsedHead {
  std::string_view method;
  std::vector<Field> fields;
};

// "METHOD SP target SP HTTP/1.x", then "name: value" lines; nothing when malformed.
std::optional<ParsedHead> parse_head(std::string_view head) {
  // find_head_end guarantees the head ends in CRLF CRLF. Removing two bytes therefore leaves every
  // line, the request line included, ending in CRLF.
  head.remove_suffix(2);  // the empty line's CRLF; every line below ends with CRLF
  ParsedHead parsed;
  auto line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  auto first_space = request_line.find(' ');
  auto last_space = request_line.rfind(' ');
  // A single space means there is no separate target and version.
  if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
  parsed.method = request_line.substr(0, first_space);
  // The target runs between the first and last space, so "GET /a b HTTP/1.1" gives "/a b", which
  // the visible-ASCII loop below refuses.
  std::string_view target = request_line.substr(first_space + 1, last_space - first_space - 1);
  std::string_view version = request_line.substr(last_space + 1);
  if (!is_token(parsed.method) || target.empty()) return std::nullopt;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  for (char c : target) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7f) return std::nullopt;  // visible ASCII only
  }

  // This skips the request line's CRLF; find never fails after it because every line ends in CRLF.
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    auto colon = line.find(':');
    // A name is a token right up to its colon: a blank before the colon or at the start of the
    // line (a folded continuation) is refused, as a proxy might join or split it differently.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    if (!is_field_value(value)) return std::nullopt;
    // Names are kept as sent; values_of matches them ignoring case.
    parsed.fields.push_back({line.substr(0, colon), trim_blanks(value)});
  }
  return parsed;
}

// Every value is returned in order, so a repeated header shows up as several entries.
std::vector<std::string_view> values_of(const ParsedHead& head, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& field : head.fields)
    if (equals_ignoring_case(field.name, name)) values.push_back(field.value);
  return values;
}

constexpr std::uint64_t kOverCap = kMaxJsonBodyBytes + 1;

// A Content-Length value: digits only, read up to just past the body cap.
std::optional<std::uint64_t> content_length(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    // The value saturates at kOverCap, so a thirty-digit value cannot overflow and still counts as
    // over the cap. "10" and "010" both read as 10.
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), kOverCap);
  }
  return value;
}

HeadRefusal refuse(int status, std::string_view body, const ParsedHead& head) {
  // For a HEAD request the refusal's answer is sent without its body.
  return {status, body, head.method == "HEAD"};
}

// Request framing: one body length the library and anything in front of it agree on.
std::optional<HeadRefusal> check_framing(const ParsedHead& head) {
  auto lengths = values_of(head, "Content-Length");
  auto codings = values_of(head, "Transfer-Encoding");
  if (!codings.empty()) {
    // Both headers together, or two Transfer-Encodings, leave the body's length open to more than
    // one reading.
    if (!lengths.empty()) return refuse(400, "Content-Length and Transfer-Encoding together", head);
    if (codings.size() > 1) return refuse(400, "More than one Transfer-Encoding", head);
    if (!equals_ignoring_case(codings.front(), "chunked")) return refuse(501, "Unsupported Transfer-Encoding", head);
    return std::nullopt;
  }
  if (lengths.empty()) {
    // Without any length, only POST, PUT and PATCH are refused; other methods are taken as having
    // no body.
    if (head.method == "POST" || head.method == "PUT" || head.method == "PATCH")
      return refuse(411, "Content-Length required", head);
    return std::nullopt;
  }
  std::optional<std::uint64_t> length;
  for (auto text : lengths) {
    auto value = content_length(text);
    if (!value) return refuse(400, "Invalid Content-Length", head);
    // Repeated Content-Length headers pass only when they read as the same number.
    if (length && *length != *value) return refuse(400, "Conflicting Content-Length", head);
    length = value;
  }
  // length is set here, because lengths was not empty and every entry either set it or returned.
  if (*length > kMaxJsonBodyBytes) return refuse(413, kBodyTooLargeText, head);
  return std::nullopt;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
  }
  // A status not listed gets the phrase "Error".
  return "Error";
}

}  // namespace

// Returns Incomplete by default. For "GET / HTTP/1.1\r\n\r\n", the LF at index 17 follows LF and
// CR at 15 and 14, which gives Complete with length 18.
HeadEnd find_head_end(std::string_view data, std::size_t& scanned) {
  for (std::size_t i = scanned; i < data.size(); ++i) {
    if (data[i] == '\r') {
      if (i + 1 == data.size()) {
        scanned = i;  // its LF may come with the next read
        return {};
      }
      if (data[i + 1] != '\n') return {HeadEnd::State::Malformed, 0};
    } else if (data[i] == '\n') {
      if (i == 0 || data[i - 1] != '\r') return {HeadEnd::State::Malformed, 0};
      if (i >= 3 && data[i - 2] == '\n' && data[i - 3] == '\r') return {HeadEnd::State::Complete, i + 1};
      if (i == 1) return {HeadEnd::State::Malformed, 0};  // an empty line before the request line
    }
  }
  // Everything is scanned and no head end found: the next call resumes from the end of these
  // bytes.
  scanned = data.size();
  return {};
}

bool is_local_host(std::string_view host_and_port, const LocalAddresses& local) {
  std::optional<platform::IpAddress> address;
  // A bracketed IPv6 literal has its port after the closing bracket.
  if (host_and_port.starts_with('[')) {
    auto close = host_and_port.find(']');
    if (close == std::string_view::npos || !is_port_suffix(host_and_port.substr(close + 1))) return false;
    address = platform::IpAddress::parse(host_and_port.substr(1, close - 1), true);
  } else {
    auto colon = host_and_port.find(':');
    std::string_view host = host_and_port.substr(0, colon);
    if (colon != std::string_view::npos && !is_port_suffix(host_and_port.substr(colon))) return false;
    // "localhost" in any letter case is accepted, with or without a port, and no name lookup is
    // made.
    if (equals_ignoring_case(host, "localhost")) return true;
    address = platform::IpAddress::parse(host, false);
  }
  if (!address) return false;
  // Loopback, the listener's bound address or the address this connection reached are accepted; an
  // empty bound matches nothing.
  return address->is_loopback() || address == local.bound || address == local.reached;
}

bool is_local_origin(std::string_view origin, const LocalAddresses& local) {
  auto separator = origin.find("://");
  if (separator == std::string_view::npos) return false;
  std::string_view scheme = origin.substr(0, separator);
  if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https")) return false;
  return is_local_host(origin.substr(separator + 3), local);
}

std::optional<HeadRefusal> check_request_head(std::string_view head, const LocalAddresses& local) {
  auto parsed = parse_head(head);
  // The checks run in this order: syntax first, then Host, Origin and framing.
  if (!parsed) return head_malformed();
  auto hosts = values_of(*parsed, "Host");
  if (hosts.size() != 1) return refuse(400, "Exactly one Host header is required", *parsed);
  if (!is_local_host(hosts.front(), local)) return refuse(403, "Forbidden: the Host is not this machine", *parsed);
  auto origins = values_of(*parsed, "Origin");
  if (origins.size() > 1 || (origins.size() == 1 && !is_local_origin(origins.front(), local)))
    return refuse(403, "Forbidden: the Origin is not a page of this machine", *parsed);
  return check_framing(*parsed);
}

// The method is unknown here, so head_method stays false and the body is always sent.
HeadRefusal head_too_large() { return {431, "Request header fields too large"}; }

HeadRefusal head_malformed() { return {400, "Malformed request head"}; }

std::string refusal_response(const HeadRefusal& refusal) {
  std::string response = "HTTP/1.1 " + std::to_string(refusal.status) + " ";
  response += reason_phrase(refusal.status);
  response += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
              std::to_string(refusal.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (!refusal.head_method) response += refusal.body;
  return response;
}

}  // namespace vault::mcp_transport
