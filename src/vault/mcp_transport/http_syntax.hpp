#pragma once
// The character classes of HTTP's grammar that the HTTP server's own parsers share (the request
// head check and the Content-Type check). ASCII only, as HTTP's grammar is.

#include <cstddef>
#include <string_view>

namespace vault::mcp_transport::http_syntax {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A character of a token: a method, a header field name, a media type.
inline bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace vault::mcp_transport::http_syntax
