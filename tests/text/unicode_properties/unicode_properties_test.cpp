/*
 * Spot-checks the Unicode helpers in text: trimming White_Space from both ends, full case mappings
 * that can change the length, and single code-point property tests.
 */
#include "text/unicode_properties.hpp"

#include <gtest/gtest.h>

namespace {

using namespace text;

TEST(UnicodeProperties, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n\xc2\xa0\xe2\x80\x83x y\xe3\x80\x80\n"), "x y");
  EXPECT_EQ(trim_white_space(" \n "), "");
  EXPECT_EQ(trim_white_space(""), "");
  // U+200B ZERO WIDTH SPACE is not White_Space.
  EXPECT_EQ(trim_white_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  // A byte that is not UTF-8 is kept, while the spaces around it are trimmed.
  EXPECT_EQ(trim_white_space(" \xff "), "\xff");
}

TEST(UnicodeProperties, FullCaseMappings) {
  // Full mapping turns ß into SS, so the result is one byte longer than the input.
  EXPECT_EQ(to_upper_full("stra\xc3\x9f" "e"), "STRASSE");
  EXPECT_EQ(to_upper_full("hs256"), "HS256");
  EXPECT_EQ(to_upper_full("\xc4\xb1"), "I");
  EXPECT_EQ(capitalize_first("t-shirt"), "T-shirt");
  // capitalize_first also maps fully, so a leading ß becomes two letters.
  EXPECT_EQ(capitalize_first("\xc3\x9f" "ab"), "SSab");
  EXPECT_EQ(capitalize_first(""), "");
}

TEST(UnicodeProperties, Properties) {
  EXPECT_TRUE(is_uppercase(U'A'));
  EXPECT_TRUE(is_lowercase(U'\u00e9'));
  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_TRUE(is_numeric(U'\u00bd'));   // VULGAR FRACTION ONE HALF: No
  EXPECT_TRUE(is_numeric(U'\u2163'));   // ROMAN NUMERAL FOUR: Nl
  EXPECT_FALSE(is_alphabetic(U'!'));
  EXPECT_TRUE(is_alphabetic(U'\u6587'));
  EXPECT_FALSE(is_uppercase(U'\u6587'));
  EXPECT_FALSE(is_lowercase(U'\u6587'));
}

}  // namespace
