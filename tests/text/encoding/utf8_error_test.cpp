/*
 * Checks text::find_utf8_error against a table of byte strings. Valid ones give no error. Each
 * invalid one gives a message naming its first faulty sequence, that sequence's length in bytes
 * and its starting index.
 */
#include "text/utf8_error.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* name;
  std::string bytes;
  const char* message;  // nullptr: valid
};

TEST(Utf8Error, DescribesTheFirstFault) {
  using namespace std::string_literals;
  // The cases keep two outcomes apart. Input that stops in the middle of a sequence is
  // "incomplete". A wrong byte that is present is "invalid", counted over the bytes accepted
  // before it, so "\xe2\x82x" gives 2 bytes from index 0. "\xe0\x80" ends early but is still
  // "invalid", because 0x80 cannot follow 0xE0. The "s" literal keeps the NUL case at three bytes,
  // which a plain C string would cut short.
  const Case cases[] = {
      {"ascii", "abc", nullptr},
      {"two-byte", "\xc3\xa9", nullptr},
      {"four-byte", "\xf0\x9f\x94\x91", nullptr},
      {"stray FF", "ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"ends in lead", "ab\xc3", "incomplete utf-8 byte sequence from index 2"},
      {"ends inside three", "x\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"ends inside four", "\xf0\x9f\x94", "incomplete utf-8 byte sequence from index 0"},
      {"lone continuation", "a\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"overlong lead C0", "\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"overlong E0", "\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"bad second even at end", "\xe0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"surrogate", "\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"bad third", "\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"bad fourth", "ab\xf0\x9f\x94x", "invalid utf-8 sequence of 3 bytes from index 2"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"F5 lead", "\xf5\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"NUL is valid", "a\0b"s, nullptr},
  };
  for (const auto& c : cases) {
    auto error = text::find_utf8_error(c.bytes);
    // A null message means the input must pass, and continue skips the message check.
    if (!c.message) {
      EXPECT_FALSE(error.has_value()) << c.name;
      continue;
    }
    // ASSERT ends the test here rather than dereferencing an empty result below.
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->message(), c.message) << c.name;
  }
}

}  // namespace
