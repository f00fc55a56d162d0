#include "app_link/json_reader.hpp"

#include <algorithm>
#include <array>

namespace app_link {
namespace {

struct DepthExceeded {};

void locate(std::string_view text, std::size_t consumed, JsonError& error) {
  consumed = std::min(consumed, text.size());
  std::size_t line_start = 0;
  error.line = 1;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++error.line;
      line_start = i + 1;
    }
  }
  error.column = consumed - line_start;
}

// The library quotes the text it was reading when it failed ("; last read: '...'"): inside a
// reply or the connection file that is a secret value or the token, which must not reach an
// error message. What follows the quote ("; expected <kind>") names a kind of token and is kept.
std::string without_last_read(const std::string& what) {
  static constexpr std::string_view kLastRead = "; last read: '";
  static constexpr std::array<std::string_view, 13> kExpected = {
      "true literal", "false literal", "null literal", "string literal", "number literal",
      "'['", "'{'", "']'", "'}'", "':'", "','", "end of input", "'[', '{', or a literal"};
  auto start = what.find(kLastRead);
  if (start == std::string::npos) return what;
  std::string kept = what.substr(0, start);
  for (auto expected : kExpected) {
    std::string tail = "'; expected " + std::string(expected);
    if (what.size() >= start + kLastRead.size() + tail.size() && what.ends_with(tail)) {
      return kept + tail.substr(1);
    }
  }
  return kept;
}

// The library's own wording, without its "[json.exception...] parse error at ...: " preamble.
std::string describe(const nlohmann::json::parse_error& e, std::string_view text) {
  std::string what = without_last_read(e.what());
  if (what.find("unexpected end of input") != std::string::npos && e.byte >= text.size()) {
    return "EOF while parsing a value";
  }
  if (what.find("; expected end of input") != std::string::npos) return "trailing characters";
  auto colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

}  // namespace

std::string JsonError::text() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<JsonDocument, JsonError> parse_json(std::string_view text, int max_depth) {
  JsonDocument doc;
  // The library would skip a byte-order mark; a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(JsonError{"expected value", 1, 1});
  }
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using E = nlohmann::json::parse_event_t;
    if ((event == E::object_start || event == E::array_start) && depth + 1 > max_depth) {
      throw DepthExceeded{};
    }
    if (event == E::key && depth == 1) ++doc.top_level_members;
    return true;
  };
  try {
    doc.value = nlohmann::json::parse(text.begin(), text.end(), callback, true, false);
  } catch (const nlohmann::json::parse_error& e) {
    JsonError error;
    error.description = describe(e, text);
    locate(text, e.byte, error);
    return std::unexpected(error);
  } catch (const DepthExceeded&) {
    // Find where the limit was crossed, for the position in the message.
    JsonError error;
    error.description = "recursion limit exceeded";
    int depth = 0;
    bool in_string = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (in_string) {
        if (c == '\\') ++i;
        else if (c == '"') in_string = false;
        continue;
      }
      if (c == '"') in_string = true;
      if (c == '[' || c == '{') {
        if (++depth > max_depth) break;
      }
      if (c == ']' || c == '}') --depth;
    }
    locate(text, i + 1, error);
    return std::unexpected(error);
  }
  if (!doc.value.is_object()) doc.top_level_members = 0;
  return doc;
}

}  // namespace app_link
