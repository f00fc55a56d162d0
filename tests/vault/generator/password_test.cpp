/*
 * Tests generate_random_password: error order and messages with no draw taken before the checks
 * pass, entropy and strength by length, per-class minimums, exclusions and custom symbols, and the
 * exact draw order of required characters followed by a shuffle from the last position down. A
 * statistical test shows that the required characters can end up at any position. The helpers
 * count how many bytes of a value fall in each class constant, so a password's makeup can be
 * checked class by class.
 */
#include "vault/generator/password.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "scripted_random.hpp"

namespace {

using namespace vault::generator;

PasswordOptions defaults(std::uint8_t length) {
  // Keeps every other option at its default, which enables all four classes.
  PasswordOptions o;
  o.length = length;
  return o;
}

std::size_t count_of(const std::string& s, std::string_view set) {
  std::size_t n = 0;
  // Each byte of s is tested on its own, so a multi-byte character counts once per byte that is in
  // the set.
  for (char c : s) n += set.find(c) != std::string_view::npos;
  return n;
}

void expect_class_counts(const std::string& value, std::size_t upper, std::size_t lower, std::size_t digits,
                         std::size_t symbols) {
  EXPECT_EQ(count_of(value, UPPERCASE_CHARS), upper) << value;
  EXPECT_EQ(count_of(value, LOWERCASE_CHARS), lower) << value;
  EXPECT_EQ(count_of(value, NUMBER_CHARS), digits) << value;
  EXPECT_EQ(count_of(value, DEFAULT_SYMBOLS), symbols) << value;
}

TEST(Password, Errors) {
  struct Case {
    const char* name;
    PasswordOptions options;
    const char* error;
  };
  auto with = [](std::uint8_t length, auto change) {
    PasswordOptions o = defaults(length);
    change(o);
    return o;
  };
  // The default minimum is 1 for each class, so 10 uppercase plus three classes at 1 gives the 13
  // in the message. Excluding "0123" alongside the lowercase letters still leaves digits, so only
  // the lowercase class is reported.
  const Case cases[] = {
      {"length 3", defaults(3), "Password length must be at least 4 characters"},
      {"length 129", defaults(129), "Password length cannot exceed 128 characters"},
      {"upper excluded", with(16, [](auto& o) { o.exclude_chars = std::string(UPPERCASE_CHARS); }),
       "Uppercase character set is empty after exclusions"},
      {"lower excluded", with(16, [](auto& o) { o.exclude_chars = std::string(LOWERCASE_CHARS) + "0123"; }),
       "Lowercase character set is empty after exclusions"},
      {"digits excluded", with(16, [](auto& o) { o.exclude_chars = "0123456789"; }),
       "Number character set is empty after exclusions"},
      {"symbols custom empty", with(16, [](auto& o) { o.custom_symbols = ""; }),
       "Symbol character set is empty after exclusions"},
      {"symbols all ambiguous", with(16, [](auto& o) { o.custom_symbols = "0O"; o.exclude_ambiguous = true; }),
       "Symbol character set is empty after exclusions"},
      {"minimums over length", with(8, [](auto& o) { o.min_uppercase = 10; }),
       "Minimum required characters (13) exceed password length (8)"},
      {"all off", with(16, [](auto& o) {
         // With every class off, the exclusion list reaches no enabled set, and the error is that
         // no set is enabled.
         o.uppercase = o.lowercase = o.numbers = o.symbols = false;
         o.exclude_chars = "abc";
       }),
       "At least one character set must be enabled"},
      // Order: an empty class is reported before minimums that do not fit.
      {"empty before minimums", with(4, [](auto& o) { o.exclude_chars = "0123456789"; o.min_symbols = 9; }),
       "Number character set is empty after exclusions"},
  };
  for (const auto& c : cases) {
    vault_test::ScriptedRandom rng;
    auto result = generate_random_password(c.options, rng);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // Validation must finish before the first draw.
    EXPECT_EQ(rng.taken(), 0u) << c.name << ": drew before its checks passed";
  }
}

TEST(Password, EntropyFollowsLengthAndPool) {
  // Each row gives about 6.46 bits per character, log2 88, so the default pool holds 88
  // characters; e.g. 4 × 6.4594 ≈ 25.84.
  const std::tuple<std::uint8_t, double, const char*> cases[] = {
      {4, 25.84, "Weak"},      {8, 51.68, "Fair"},       {10, 64.59, "Good"}, {13, 83.97, "Strong"},
      {16, 103.35, "Excellent"}, {20, 129.19, "Excellent"}, {128, 826.81, "Excellent"},
  };
  for (auto [length, bits, strength] : cases) {
    auto result = generate_random_password(defaults(length));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value.size(), length);
    EXPECT_NEAR(result->entropy_bits, bits, 0.01) << int(length);
    EXPECT_EQ(strength_name(result->strength), strength) << int(length);
  }
}

TEST(Password, LengthFourHoldsOneOfEachClass) {
  for (int i = 0; i < 100; ++i) {
    // With length 4 and a default minimum of 1 per class, the required characters fill the whole
    // password.
    expect_class_counts(generate_random_password(defaults(4))->value, 1, 1, 1, 1);
  }
}

TEST(Password, MinimumsAddingUpToTheLength) {
  PasswordOptions o = defaults(10);
  o.min_uppercase = 4;
  o.min_lowercase = 3;
  o.min_numbers = 2;
  o.min_symbols = 1;
  // Minimums that add up to exactly the length leave no character for the free pool.
  expect_class_counts(generate_random_password(o)->value, 4, 3, 2, 1);
}

TEST(Password, ExclusionsAndCustomSymbols) {
  PasswordOptions ambiguous = defaults(128);
  ambiguous.exclude_ambiguous = true;
  PasswordOptions custom = defaults(128);
  custom.custom_symbols = "-_";
  PasswordOptions no_digits = defaults(64);
  no_digits.numbers = false;
  // Digits are disabled and all excluded; a class that is off may be empty without error.
  no_digits.exclude_chars = "0123456789";
  for (int i = 0; i < 20; ++i) {
    auto a = generate_random_password(ambiguous);
    EXPECT_EQ(a->value.find_first_of(AMBIGUOUS_CHARS), std::string::npos) << a->value;
    // Excluding ambiguous characters shrinks the pool from 88 to 79.
    EXPECT_NEAR(a->entropy_bits, 128 * std::log2(79.0), 1e-9);
    auto c = generate_random_password(custom);
    EXPECT_EQ(c->value.find_first_not_of(std::string(UPPERCASE_CHARS) + std::string(LOWERCASE_CHARS) + "0123456789-_"),
              std::string::npos);
    // 62 letters and digits plus the two custom symbols make a pool of 64, i.e. 6 bits per
    // character.
    EXPECT_NEAR(c->entropy_bits, 128 * 6.0, 1e-9);
    auto d = generate_random_password(no_digits);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(count_of(d->value, NUMBER_CHARS), 0u);
  }
}

TEST(Password, MinimumZeroKeepsTheClassInThePool) {
  PasswordOptions o = defaults(8);
  o.symbols = true;
  o.min_symbols = 0;
  o.uppercase = o.lowercase = o.numbers = false;
  // Only symbols are on, with no required ones: the whole password comes from the pool.
  const auto value = generate_random_password(o)->value;
  // A class with a minimum of 0 still feeds the free pool, so all 8 characters are symbols.
  EXPECT_EQ(count_of(value, DEFAULT_SYMBOLS), 8u);
}

TEST(Password, AnEmptyClassThatIsOffIsNoFailure) {
  PasswordOptions o = defaults(12);
  o.uppercase = false;
  o.exclude_chars = std::string(UPPERCASE_CHARS);
  EXPECT_TRUE(generate_random_password(o).has_value());
}

TEST(Password, DuplicateSymbolsCountTwiceInThePool) {
  PasswordOptions o = defaults(10);
  o.uppercase = o.lowercase = o.numbers = false;
  o.custom_symbols = "!!\xc3\xa9";  // a non-ASCII symbol too
  auto result = generate_random_password(o);
  ASSERT_TRUE(result.has_value());
  // The pool has 3 entries: '!' twice and the non-ASCII symbol once, not once per byte.
  EXPECT_NEAR(result->entropy_bits, 10 * std::log2(3.0), 1e-9);
}

// The draws of a length-4 password: one per class, then the shuffle from the last position down.
TEST(Password, DrawOrderIsRequiredThenShuffle) {
  vault_test::ScriptedRandom rng;
  // Each draw maps to draw × n >> 32, so 0x80000000 with n = 3 gives index 1.
  rng.u32(0)             // upper: A
      .u32(0)            // lower: a
      .u32(0)            // digit: 0
      .u32(0)            // symbol: !
      .u32(0)            // i = 3: j = 0 -> "!aA0"... swap positions 3 and 0
      .u32(0x80000000u)  // i = 2: j = 1 (of 3)
      .u32(0);           // i = 1: j = 0
  auto result = generate_random_password(defaults(4), rng);
  ASSERT_TRUE(result.has_value());
  // Start "Aa0!"; swap 3,0 -> "!a0A"; swap 2,1 -> "!0aA"; swap 1,0 -> "0!aA".
  EXPECT_EQ(result->value, "0!aA");
  // Exactly seven draws: four required characters and three swaps.
  EXPECT_EQ(rng.remaining(), 0u);
}

TEST(Password, RequiredCharactersAreNotAtTheFront) {
  // Over many passwords every position holds characters of every class.
  std::vector<std::set<int>> classes_at(6);
  for (int i = 0; i < 400; ++i) {
    const auto value = generate_random_password(defaults(6))->value;
    for (std::size_t p = 0; p < value.size(); ++p) {
      const char c = value[p];
      // Any byte that is not an uppercase letter, lowercase letter or digit counts as a symbol.
      const int cls = UPPERCASE_CHARS.find(c) != std::string_view::npos   ? 0
                      : LOWERCASE_CHARS.find(c) != std::string_view::npos ? 1
                      : NUMBER_CHARS.find(c) != std::string_view::npos    ? 2
                                                                          : 3;
      classes_at[p].insert(cls);
    }
  }
  // Each of the six positions must have shown all four classes.
  for (const auto& seen : classes_at) EXPECT_EQ(seen.size(), 4u);
}

TEST(Password, DrawRequiredCharsRefusesAnEmptyClass) {
  CharClass password;
  vault_test::ScriptedRandom rng;
  // A default CharClass has no characters: asking for none succeeds, while asking for one fails
  // with an error.
  EXPECT_TRUE(draw_required_chars(password, {}, 0, rng).has_value());
  auto failed = draw_required_chars(password, {}, 1, rng);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "A required character set is empty");
}

}  // namespace
