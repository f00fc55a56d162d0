// The one rule for environment-file keys and the double-quoted value form.

#include "text/dotenv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DotenvKey, ALineBreakOfAnyKindEqualsOrNulDoesNotFitALine) {
  for (const std::string& key :
       std::vector<std::string>{"A\nB", "A\vB", "A\fB", "A\rB", "A\u0085B", "A\u2028B", "A\u2029B",
                                "A=B", "=", std::string("A\0B", 3)}) {
    EXPECT_FALSE(text::dotenv_key_fits_line(key)) << key;
  }
  // White space that is no line break, other controls and other characters are the reader's
  // business; an empty key is the caller's.
  for (const std::string& key :
       std::vector<std::string>{"", "API_KEY", "a b", "a\tb", "a\u00a0b", "a\x1b[2Jb", "a\u0084b",
                                "a\u2027b", "grüße", "\xc2", "\xe2\x80"}) {
    EXPECT_TRUE(text::dotenv_key_fits_line(key)) << key;
  }
}

TEST(DotenvQuoted, QuotesAndBackslashesAreEscapedAndACarriageReturnAsAsked) {
  EXPECT_EQ(text::dotenv_quoted("say \"hi\" C:\\x"), "\"say \\\"hi\\\" C:\\\\x\"");
  EXPECT_EQ(text::dotenv_quoted("a\rb\nc"), "\"a\rb\nc\"");
  EXPECT_EQ(text::dotenv_quoted("a\rb\nc", text::CarriageReturn::Escaped), "\"a\\rb\nc\"");
  EXPECT_EQ(text::dotenv_quoted(""), "\"\"");
}

}  // namespace
