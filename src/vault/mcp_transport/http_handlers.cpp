// The answers of the HTTP transport's routes and the refusals of its JSON body reader.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app_link/parser_message.hpp"
#include "product/constants.hpp"
#include "vault/mcp_transport/http_syntax.hpp"
#include "vault/mcp_transport/http_transport.hpp"

namespace vault::mcp_transport {
namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kPlainType = "text/plain; charset=utf-8";

HttpReply refusal(int status, std::string body) { return {status, std::string(kPlainType), std::move(body)}; }

// Compact, members in ascending key order (nlohmann::json keeps them sorted).
HttpReply json_reply(const nlohmann::json& document) { return {200, std::string(kJsonType), document.dump()}; }

using http_syntax::equals_ignoring_case;
using http_syntax::is_blank;
using http_syntax::is_token_char;

// Reads a token at `pos`; empty when there is none.
std::string_view take_token(std::string_view text, std::size_t& pos) {
  std::size_t start = pos;
  while (pos < text.size() && is_token_char(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

void skip_blanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
}

// A parameter value: a token, or a quoted string with backslash escapes.
bool take_parameter_value(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && text[pos] == '"') {
    for (++pos; pos < text.size(); ++pos) {
      if (text[pos] == '\\') {
        if (++pos == text.size()) return false;
      } else if (text[pos] == '"') {
        ++pos;
        return true;
      }
    }
    return false;
  }
  return !take_token(text, pos).empty();
}

// "type/subtype" followed by any "; name=value" parameters; true for a JSON media type.
bool is_json_media_type(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;  // not visible ASCII
  }
  std::size_t pos = 0;
  skip_blanks(text, pos);
  std::string_view type = take_token(text, pos);
  if (type.empty() || pos >= text.size() || text[pos] != '/') return false;
  ++pos;
  std::string_view subtype = take_token(text, pos);
  if (subtype.empty()) return false;
  skip_blanks(text, pos);
  while (pos < text.size()) {
    if (text[pos] != ';') return false;
    ++pos;
    skip_blanks(text, pos);
    if (pos == text.size()) break;  // a trailing ";" names no parameter
    if (take_token(text, pos).empty() || pos >= text.size() || text[pos] != '=') return false;
    ++pos;
    if (!take_parameter_value(text, pos)) return false;
    skip_blanks(text, pos);
  }
  if (equals_ignoring_case(type, "application") && equals_ignoring_case(subtype, "json")) return true;
  std::size_t plus = subtype.rfind('+');
  return plus != std::string_view::npos && plus > 0 && equals_ignoring_case(subtype.substr(plus + 1), "json");
}

// Checks that a text is one JSON value without building it: the value is never looked at, and
// a deeply nested body costs no more than a flat one.
class JsonChecker final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest names the place. The
    // body text the library quotes may be a secret, and is left out.
    std::string_view text = ex.what();
    if (auto tag_end = text.find("] "); !text.empty() && text.front() == '[' && tag_end != std::string_view::npos)
      text.remove_prefix(tag_end + 2);
    error = app_link::without_last_read(std::string(text));
    return false;
  }
};

}  // namespace

HttpReply health_handler() {
  return json_reply({
      {"status", "healthy"},
      {"service", "keldris-mcp"},
      {"version", std::string(product::kVersion)},
      {"transports", {"stdio", "http"}},
  });
}

HttpReply mcp_http_handler(std::string_view body) {
  JsonChecker checker;
  if (!nlohmann::json::sax_parse(body, &checker))
    return refusal(400, "Failed to parse the request body as JSON: " + checker.error);
  return json_reply({
      {"jsonrpc", "2.0"},
      {"id", nullptr},
      {"error",
       {{"code", -32601},
        {"message", "HTTP MCP JSON-RPC handling is unavailable in this runtime. Use stdio transport."}}},
  });
}

std::optional<HttpReply> refuse_content_type(const std::optional<std::string>& content_type) {
  if (content_type && is_json_media_type(*content_type)) return std::nullopt;
  return refusal(415, "Expected request with `Content-Type: application/json`");
}

HttpReply body_too_large() { return refusal(413, std::string(kBodyTooLargeText)); }

HttpReply body_unreadable(std::string_view reason) {
  return refusal(400, "Failed to buffer the request body: " + std::string(reason));
}

}  // namespace vault::mcp_transport
