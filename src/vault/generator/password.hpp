#pragma once
// Random passwords from up to four character classes, with a guaranteed least number of
// characters of each class that is on, shuffled so those sit at random positions.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/generator/generated_secret.hpp"
#include "vault/generator/random_source.hpp"

namespace vault::generator {

inline constexpr std::string_view DEFAULT_SYMBOLS = "!@#$%^&*()_+-=[]{}|;:,.<>?";
// Zero, capital O, one, small L, capital I, five, capital S, two, capital Z.
inline constexpr std::string_view AMBIGUOUS_CHARS = "0O1lI5S2Z";

inline constexpr std::string_view UPPERCASE_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view LOWERCASE_CHARS = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view NUMBER_CHARS = "0123456789";

struct PasswordOptions {
  std::uint8_t length = 16;
  bool uppercase = true;
  bool lowercase = true;
  bool numbers = true;
  bool symbols = true;
  bool exclude_ambiguous = false;
  std::optional<std::string> exclude_chars;
  std::optional<std::string> custom_symbols;  // the symbol class; absent: DEFAULT_SYMBOLS
  // Least counts; absent means 1 for a class that is on. A class that is off has none.
  std::optional<std::uint8_t> min_uppercase;
  std::optional<std::uint8_t> min_lowercase;
  std::optional<std::uint8_t> min_numbers;
  std::optional<std::uint8_t> min_symbols;
};

using CharClass = std::vector<char32_t>;

// The characters of `defining` in order (duplicates kept), less the excluded ones. Text that is
// not UTF-8 yields U+FFFD for each bad sequence.
CharClass build_char_class(std::string_view defining, const PasswordOptions& options);

// Appends `count` characters drawn uniformly from `char_class`.
std::expected<void, std::string> draw_required_chars(CharClass& password, const CharClass& char_class,
                                                     std::size_t count, RandomSource& rng);

// Uniform Fisher-Yates shuffle.
void shuffle_chars(CharClass& chars, RandomSource& rng);

std::string collect_chars(const CharClass& chars);

std::expected<GeneratedSecret, std::string> generate_random_password(const PasswordOptions& options,
                                                                     RandomSource& rng = system_random());

}  // namespace vault::generator
