#pragma once
// What an environment file must carry, and how its real reader reads it: the value shapes that
// dotenv readers strip, split or decode, the keys a reader drops, and python-dotenv's
// dotenv_values on the file itself (opened as python-dotenv opens it, in text mode, where a raw
// carriage return becomes a line feed).

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/python_oracle.hpp"

namespace test_support {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// One value of every shape, each under a key of its own.
inline KeyValues dotenv_value_shapes() {
  return {
      {"PLAIN", "value"},
      {"EMPTY", ""},
      {"CARRIAGE_RETURN", "a\rb"},
      {"CRLF", "line\r\nnext"},
      {"LEADING_CR", "\rstart"},
      {"TRAILING_CR", "end\r"},
      {"LINE_FEED", "a\nb\n"},
      {"BLANK", "two words"},
      {"BLANK_EDGES", " x "},
      {"TAB_EDGES", "\tx\t"},
      {"TAB_INSIDE", "a\tb"},
      {"VT_FF_EDGES", "\vx\f"},
      {"NBSP_END", "x\u00A0"},
      {"NBSP_START", "\u00A0x"},
      {"IDEOGRAPHIC_SPACE_EDGES", "\u3000x\u3000"},
      {"EM_SPACE_END", "x\u2003"},
      {"NEL_END", "x\u0085"},
      {"NEL_INSIDE", "a\u0085b"},
      {"LINE_SEPARATOR_END", "x\u2028"},
      {"PARAGRAPH_SEPARATOR_START", "\u2029x"},
      {"FILE_SEPARATORS_EDGES", "\x1Cx\x1F"},
      {"HASH_AFTER_BLANK", "a #b"},
      {"HASH", "a#b"},
      {"EQUALS", "a=b=c"},
      {"DOUBLE_QUOTES", "say \"hi\""},
      {"APOSTROPHE", "it's"},
      {"LEADING_DOUBLE_QUOTE", "\"x"},
      {"LEADING_APOSTROPHE", "'x'"},
      {"BACKSLASHES", "C:\\new\\table"},
      {"BACKSLASHES_WITH_BLANK", "C:\\new dir\\table x"},
      {"ESCAPE_LOOKALIKES", "\\n \\r \\t \\\\ \\\" \\'"},
      {"DOLLAR", "$HOME ${HOME} $(id)"},
      {"UNICODE", "grüße ☃ 日本"},
      {"CONTROLS", "a\x1B[2J\x07\x7F\u009Bb"},
      {"BIDI", "a\u202Eb"},
  };
  // Left out: a quoted value that ends with a backslash ("a b\\"). python-dotenv (0.21, and
  // 1.0 alike) reads the escaped backslash and the closing quote as an escaped quote, so no
  // spelling inside double quotes reads back; the bare form is not quoted.
}

// Keys that a reader drops or splits at, each holding a line break of some kind.
inline std::vector<std::string> dotenv_line_break_keys() {
  return {"A\nB", "A\vB", "A\fB", "A\rB", "A\u0085B", "A\u2028B", "A\u2029B"};
}

// The pairs as python-dotenv's dotenv_values reads the file at `path` (without interpolation,
// which would expand "$HOME"); a key it drops is absent.
inline nlohmann::json dotenv_file_values(const std::string& path) {
  const RunResult r = run_python(
      "import json, sys\n"
      "from dotenv import dotenv_values\n"
      "print(json.dumps(dotenv_values(sys.argv[1], interpolate=False)))\n",
      {path});
  if (r.status != 0) return {{"python failed", r.err}};
  return nlohmann::json::parse(r.out);
}

inline nlohmann::json as_json_object(const KeyValues& pairs) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

}  // namespace test_support
