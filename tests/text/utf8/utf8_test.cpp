#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/unicode.hpp"

namespace {

struct Case {
  std::string bytes;
  bool valid;
};

// Strict UTF-8 at every edge: the shortest and longest forms of each length, and the overlong
// forms, surrogates, code points beyond U+10FFFF, stray and missing continuation bytes around
// them. Long ASCII runs around a fault check that skipping ASCII a word at a time misses nothing.
const Case kCases[] = {
    {"", true},
    {"plain ascii text, longer than one word", true},
    {"\x7F", true},
    {"\xC2\x80", true},
    {"\xDF\xBF", true},
    {"\xE0\xA0\x80", true},
    {"\xED\x9F\xBF", true},          // U+D7FF, just below the surrogates
    {"\xEE\x80\x80", true},          // U+E000, just above them
    {"\xEF\xBF\xBF", true},
    {"\xF0\x90\x80\x80", true},
    {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
    {"12345678\xE2\x82\xAC" "12345678", true},
    {"\x80", false},                  // a continuation byte alone
    {"\xC0\x80", false},              // overlong NUL
    {"\xC1\xBF", false},
    {"\xE0\x9F\xBF", false},          // overlong three-byte form
    {"\xED\xA0\x80", false},          // U+D800
    {"\xED\xBF\xBF", false},          // U+DFFF
    {"\xF0\x8F\xBF\xBF", false},      // overlong four-byte form
    {"\xF4\x90\x80\x80", false},      // U+110000
    {"\xF5\x80\x80\x80", false},
    {"\xFF", false},
    {"\xE2\x82", false},              // cut short at the end
    {"\xE2\x82" "abcdefgh", false},   // cut short by ASCII
    {"abcdefgh\xC3" "abcdefgh", false},
    {"abcdefghabcdefgh\xF0\x9F\x98", false},
};

TEST(Utf8, StrictCheckOverTheWholeText) {
  for (const auto& c : kCases) EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << text::to_utf8_lossy(c.bytes);
}

// Fed in two pieces split at any byte, or a byte at a time, the check gives the verdict of the
// whole text.
TEST(Utf8, CheckInPiecesAgreesWithTheWholeWhereverTheTextIsSplit) {
  for (const auto& c : kCases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      text::Utf8Check check;
      const bool ok = check.feed(std::string_view(c.bytes).substr(0, split)) &&
                      check.feed(std::string_view(c.bytes).substr(split)) && check.complete();
      EXPECT_EQ(ok, c.valid) << text::to_utf8_lossy(c.bytes) << " split at " << split;
    }
    text::Utf8Check bytewise;
    bool ok = true;
    for (char b : c.bytes) ok = ok && bytewise.feed(std::string_view(&b, 1));
    EXPECT_EQ(ok && bytewise.complete(), c.valid) << text::to_utf8_lossy(c.bytes);
  }
}

// The one lossy rule: each maximal ill-formed subpart becomes one U+FFFD; valid text is kept.
TEST(Utf8, LossyTextReplacesEachMaximalIllFormedSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(text::to_utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(text::to_utf8_lossy("/tmp/\xFF\xFE"), "/tmp/" + r + r);
  EXPECT_EQ(text::to_utf8_lossy("a\xE2\x82z"), "a" + r + "z");
  EXPECT_EQ(text::to_utf8_lossy("\xED\xA0\x80"), r + r + r);
}

}  // namespace
