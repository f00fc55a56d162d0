// The one rule for environment-file keys, held against python-dotenv, and the double-quoted value
// form.

#include "text/dotenv.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/dotenv_shapes.hpp"
#include "support/python_oracle.hpp"

namespace {

// For each key, whether python-dotenv reads "KEY=v" followed by another pair back as that key
// and value, and the other pair as well.
std::vector<bool> read_back_by_dotenv(const std::vector<std::string>& keys) {
  const std::string out = test_support::python_output(
      "import io, json, sys\n"
      "from dotenv import dotenv_values\n"
      "keys = json.loads(sys.stdin.read())\n"
      "print(json.dumps([dict(dotenv_values(stream=io.StringIO(k + '=v\\nNEXT=n\\n'),\n"
      "                                     interpolate=False)) == {k: 'v', 'NEXT': 'n'}\n"
      "                  for k in keys]))\n",
      nlohmann::json(keys).dump());
  return nlohmann::json::parse(out).get<std::vector<bool>>();
}

TEST(DotenvKey, RefusesWhatReadersDropOrReadAsAnotherKeyAndNothingElse) {
  std::vector<std::string> refused = test_support::dotenv_misread_keys();
  for (const auto& key : test_support::dotenv_line_break_keys()) refused.push_back(key);
  refused.push_back("A=B");
  const auto refused_read = read_back_by_dotenv(refused);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const std::string shown = nlohmann::json(refused[i]).dump();
    EXPECT_FALSE(refused_read[i]) << shown << " reads back: the rule need not refuse it";
    EXPECT_TRUE(text::dotenv_key_refusal(refused[i])) << shown;
  }
  const auto kept = test_support::dotenv_kept_keys();
  const auto kept_read = read_back_by_dotenv(kept);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string shown = nlohmann::json(kept[i]).dump();
    EXPECT_TRUE(kept_read[i]) << shown << " does not read back";
    EXPECT_EQ(text::dotenv_key_refusal(kept[i]), std::nullopt) << shown;
  }
  // python-dotenv takes only a single quote for the start of a quoted key and reads "A back, but
  // a reader that treats both quotes alike, as all do in values, would not: refused as well.
  EXPECT_TRUE(text::dotenv_key_refusal("\"A"));
  // NUL, which C readers take for the end; a byte outside UTF-8 is no white space; an empty key
  // is the caller's to refuse.
  EXPECT_TRUE(text::dotenv_key_refusal(std::string("A\0B", 3)));
  EXPECT_EQ(text::dotenv_key_refusal("A\xC2"), std::nullopt);
  EXPECT_EQ(text::dotenv_key_refusal(""), std::nullopt);
}

TEST(DotenvKey, TheRefusalSaysWhy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A\nB", "it holds a line break, '=' or NUL"},
      {"A=B", "it holds a line break, '=' or NUL"},
      {"A\u2028B", "it holds a line break, '=' or NUL"},
      {"A B", "it holds white space or '#'"},
      {"export\tA", "it holds white space or '#'"},
      {"A#B", "it holds white space or '#'"},
      {"A\x1F", "it holds white space or '#'"},
      {"'A'", "it begins with a quote"},
      {"\"A", "it begins with a quote"},
  };
  for (const auto& [key, why] : cases) EXPECT_EQ(text::dotenv_key_refusal(key), why) << key;
}

TEST(DotenvWhiteSpace, IsPythonsOwnWhiteSpace) {
  // Python's str.isspace over every code point, against the rule.
  const auto python = nlohmann::json::parse(test_support::python_output(
      "import json\nprint(json.dumps([c for c in range(0x110000) if chr(c).isspace()]))\n"));
  std::vector<std::uint32_t> ours;
  for (std::uint32_t c = 0; c < 0x110000; ++c) {
    if (text::dotenv_white_space(static_cast<char32_t>(c))) ours.push_back(c);
  }
  EXPECT_EQ(python.get<std::vector<std::uint32_t>>(), ours);
}

TEST(DotenvQuoted, QuotesBackslashesAndCarriageReturnsAreEscaped) {
  EXPECT_EQ(text::dotenv_quoted("say \"hi\" C:\\x"), "\"say \\\"hi\\\" C:\\\\x\"");
  EXPECT_EQ(text::dotenv_quoted("a\rb\nc"), "\"a\\rb\nc\"");
  EXPECT_EQ(text::dotenv_quoted(""), "\"\"");
}

// The form a value is written in, for either preference; a value that ends with a backslash is
// bare whichever is asked for, and has no form when it does not read back bare or holds a NUL.
TEST(DotenvValue, ATrailingBackslashIsBareOrNothing) {
  using text::DotenvForm;
  for (const auto& [key, value] : test_support::dotenv_value_shapes()) {
    if (!value.ends_with('\\')) {
      EXPECT_EQ(text::dotenv_value(value, DotenvForm::Quoted), text::dotenv_quoted(value)) << key;
      EXPECT_EQ(text::dotenv_value(value, DotenvForm::Bare), value) << key;
    } else {
      EXPECT_EQ(text::dotenv_value(value, DotenvForm::Quoted), value) << key;
      EXPECT_EQ(text::dotenv_value(value, DotenvForm::Bare), value) << key;
    }
    EXPECT_EQ(text::dotenv_value_fault(value), std::nullopt) << key;
  }
  for (const auto& value : test_support::dotenv_unwritable_backslash_values()) {
    EXPECT_EQ(text::dotenv_value_fault(value), text::DotenvValueFault::TrailingBackslash) << value;
    EXPECT_EQ(text::dotenv_value(value, DotenvForm::Quoted), std::nullopt) << value;
    EXPECT_EQ(text::dotenv_value(value, DotenvForm::Bare), std::nullopt) << value;
  }
  // A NUL byte, wherever it is, before the trailing backslash is looked at.
  for (const std::string& value : {std::string("a\0b", 3), std::string("\0", 1), std::string("a\0b\\", 4)}) {
    EXPECT_EQ(text::dotenv_value_fault(value), text::DotenvValueFault::Nul);
    EXPECT_EQ(text::dotenv_value(value, DotenvForm::Quoted), std::nullopt);
  }
}

}  // namespace
