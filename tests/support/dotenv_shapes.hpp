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
      // A value that ends with a backslash is written bare: quoted, python-dotenv would read the
      // escaped backslash and the closing quote as an escaped quote and run on into the next
      // pair. Each is followed by a quoted value, whose opening quote would end it.
      {"TRAILING_BACKSLASH_BLANK", "x y\\"},
      {"AFTER_BLANK", "p q"},
      {"WINDOWS_FOLDER", "C:\\Program Files\\"},
      {"AFTER_FOLDER", "say \"hi\""},
      {"TRAILING_BACKSLASH_EQUALS_HASH", "a=b#c\\"},
      {"AFTER_EQUALS", "a b"},
      {"TRAILING_BACKSLASHES", "\\\\"},
      {"AFTER_BACKSLASHES", "a b"},
      {"TRAILING_BACKSLASH_TAB_INSIDE", "a\t\u00A0b\\"},
      {"AFTER_TAB", "a b"},
  };
}

// Values that end with a backslash and have no bare form python-dotenv reads back: a line break,
// a quote or white space at the start, '#' after white space (a comment). Refused.
inline std::vector<std::string> dotenv_unwritable_backslash_values() {
  return {"a\nb\\", "a\rb\\", "'x\\", "\"x y\\", " x\\", "\u3000x\\", "a #b\\", "a\t#b\\"};
}

// Keys that python-dotenv drops, or reads as another key (` A`, `A#B`, `'A'` and `export A` come
// back as `A`): white space of any kind (Unicode's, and U+001C..U+001F), '#', a single quote at the
// start, ": " and "export " inside.
inline std::vector<std::string> dotenv_misread_keys() {
  return {"A B",      "A\tB",      "A\u00A0B",  "A\u3000B",   "A\u2003",      "\u00A0A",
          "A\x1C" "B", "A\x1F" "B",     " A",        "A ",         "'A",           "'A'",
          "#A",       "A#B",       "A#",        "A: B",       "export A",     "export\tA",
          "export\u00A0A", "EXPORT A", "export "};
}

// Keys python-dotenv reads back as they are, which are written unchanged.
inline std::vector<std::string> dotenv_kept_keys() {
  return {"API_KEY", "db.host", "my-key", "ÄÖ",     "A:B",        "A:",      "exportA",
          "export",  "A'",      "A\"B",  "`A`",    "A\u200BB",  "A$B",     "A\\B"};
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
