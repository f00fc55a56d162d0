// The escaping of what is printed for a person to read: what is escaped, in which form, and the
// neighbours of each escaped range that are kept.

#include "text/terminal_safe.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TerminalSafe, EscapesControlsAndKeepsTheirNeighbours) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain ASCII ~", "plain ASCII ~"},
      {std::string("\0\x01\x1b\x1f", 4), "\\x00\\x01\\x1B\\x1F"},
      {"a\tb\nc\rd", "a\\x09b\\x0Ac\\x0Dd"},
      {"\x7f", "\\x7F"},
      {"\u0080\u0085\u009b\u009f", "\\x80\\x85\\x9B\\x9F"},
      {"\u00a0é€☃😀", "\u00a0é€☃😀"},
      {"\u061c\u200e\u200f", "\\u061C\\u200E\\u200F"},
      {"\u202a\u202b\u202c\u202d\u202e", "\\u202A\\u202B\\u202C\\u202D\\u202E"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u061b\u061d\u200d\u2010\u2029\u202f\u2065\u206a",
       "\u061b\u061d\u200d\u2010\u2029\u202f\u2065\u206a"},
      // Bytes that are not UTF-8 are kept, but for those a terminal reading bytes takes for C1
      // controls.
      {"\xff\xc2\xe2\xa0", "\xff\xc2\xe2\xa0"},
      {"\x85\x9b", "\\x85\\x9B"},
      {"\xe2\x80", "\xe2\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::terminal_safe(c.text), c.shown) << c.text;
}

TEST(TerminalSafe, TheLinesFormKeepsOnlyLineFeeds) {
  EXPECT_EQ(text::terminal_safe_lines("a = \"\x1b[2J\t\u202e\"\nb\r\n"),
            "a = \"\\x1B[2J\\x09\\u202E\"\nb\\x0D\n");
}

// For a JSON or HCL block: the same characters, in the escapes those languages' strings take,
// line feeds kept; a byte that is no character is still shown as a byte.
TEST(TerminalSafe, TheStringEscapesFormWritesJsonAndHclEscapes) {
  EXPECT_EQ(
      text::terminal_safe_string_escapes("a = \"\x1b[2J\t\x07\x7f\u0085\u009b\u202e\u2066\"\nb\n"),
      "a = \"\\u001b[2J\\t\\u0007\\u007f\\u0085\\u009b\\u202e\\u2066\"\nb\n");
  EXPECT_EQ(text::terminal_safe_string_escapes("\u00a0é☃😀\u2028"), "\u00a0é☃😀\u2028");
  EXPECT_EQ(text::terminal_safe_string_escapes("\x85\xff"), "\\x85\xff");
}

}  // namespace
