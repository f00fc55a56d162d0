/*
 * Generates random passwords over Unicode code points. Each enabled class (upper, lower, digits,
 * symbols) is decoded from UTF-8 and stripped of excluded and, optionally, ambiguous characters.
 * Its minimum count is drawn first, and the rest of the length is filled from the union of all
 * enabled classes. A shuffle then mixes the order, and the code points are encoded back to UTF-8.
 * The entropy is the length times log2 of that union's size.
 */
#include "vault/generator/password.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "text/utf8.hpp"

namespace vault::generator {
namespace {

// A byte that code_point_length rejects becomes U+FFFD and advances by one byte. For example,
// "a\xFFb" decodes to a, U+FFFD, b.
CharClass decode(std::string_view s) {
  CharClass out;
  for (std::size_t pos = 0; pos < s.size();) {
    if (!text::code_point_length(s, pos)) {
      out.push_back(U'\uFFFD');
      ++pos;
      continue;
    }
    out.push_back(text::next_code_point(s, pos));
  }
  return out;
}

// Standard UTF-8 in one to four bytes, chosen by the range of the code point. For example, U+00E9
// gives 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A disabled class needs nothing even when a minimum is given. An enabled class with no minimum
// given needs 1, and an explicit 0 is kept as 0.
std::size_t effective_minimum(bool on, const std::optional<std::uint8_t>& given) {
  if (!on) return 0;
  return given ? *given : 1;
}

// One row per character class, pairing its enabled flag and filtered characters with its minimum
// count and the error text used when it is enabled but empty.
struct ClassRule {
  bool on;
  const CharClass* chars;
  std::size_t minimum;
  const char* empty_error;
};

}  // namespace

CharClass build_char_class(std::string_view defining, const PasswordOptions& options) {
  const CharClass excluded = options.exclude_chars ? decode(*options.exclude_chars) : CharClass{};
  const CharClass ambiguous = decode(AMBIGUOUS_CHARS);
  CharClass out;
  for (char32_t c : decode(defining)) {
    // A character listed twice in `defining` stays twice. It is then drawn more often and counted
    // twice in the pool size.
    if (options.exclude_ambiguous && std::ranges::find(ambiguous, c) != ambiguous.end()) continue;
    if (std::ranges::find(excluded, c) != excluded.end()) continue;
    out.push_back(c);
  }
  return out;
}

std::expected<void, std::string> draw_required_chars(CharClass& password, const CharClass& char_class,
                                                     std::size_t count, RandomSource& rng) {
  // Returning before the emptiness check lets disabled or zero-minimum classes, whose sets may be
  // empty, pass without error.
  if (count == 0) return {};
  if (char_class.empty()) return std::unexpected("A required character set is empty");
  for (std::size_t i = 0; i < count; ++i) password.push_back(char_class[random_below(rng, char_class.size())]);
  return {};
}

void shuffle_chars(CharClass& chars, RandomSource& rng) {
  // Fisher–Yates from the end: each position i, from size−1 down to 1, swaps with an index drawn
  // below i + 1. Sizes 0 and 1 leave the loop at once.
  for (std::size_t i = chars.size(); i-- > 1;) {
    std::swap(chars[i], chars[random_below(rng, i + 1)]);
  }
}

std::string collect_chars(const CharClass& chars) {
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

namespace {

std::expected<GeneratedSecret, std::string> generate_random_password_drawn(const PasswordOptions& options,
                                                                     RandomSource& rng) {
  if (options.length < 4) return std::unexpected("Password length must be at least 4 characters");
  if (options.length > 128) return std::unexpected("Password length cannot exceed 128 characters");

  const CharClass upper = build_char_class(UPPERCASE_CHARS, options);
  const CharClass lower = build_char_class(LOWERCASE_CHARS, options);
  const CharClass digits = build_char_class(NUMBER_CHARS, options);
  const CharClass symbols = build_char_class(options.custom_symbols ? std::string_view(*options.custom_symbols)
                                                                    : DEFAULT_SYMBOLS,
                                             options);
  const std::array<ClassRule, 4> rules{{
      {options.uppercase, &upper, effective_minimum(options.uppercase, options.min_uppercase),
       "Uppercase character set is empty after exclusions"},
      {options.lowercase, &lower, effective_minimum(options.lowercase, options.min_lowercase),
       "Lowercase character set is empty after exclusions"},
      {options.numbers, &digits, effective_minimum(options.numbers, options.min_numbers),
       "Number character set is empty after exclusions"},
      {options.symbols, &symbols, effective_minimum(options.symbols, options.min_symbols),
       "Symbol character set is empty after exclusions"},
  }};

  for (const auto& rule : rules) {
    // An enabled class emptied by exclusions fails here, before the minimum sum is checked.
    if (rule.on && rule.chars->empty()) return std::unexpected(rule.empty_error);
  }
  std::size_t required = 0;
  for (const auto& rule : rules) required += rule.minimum;
  // For example, length 4 with all four classes on and each minimum set to 2 gives required = 8 >
  // 4, which is an error.
  if (required > options.length) {
    return std::unexpected("Minimum required characters (" + std::to_string(required) +
                           ") exceed password length (" + std::to_string(options.length) + ")");
  }
  CharClass pool;
  for (const auto& rule : rules) {
    // The classes are concatenated without removing duplicates, so a custom symbol that is also a
    // letter appears twice in the pool.
    if (rule.on) pool.insert(pool.end(), rule.chars->begin(), rule.chars->end());
  }
  // Each enabled class was shown to be non-empty above, so the pool is empty only when no class is
  // enabled.
  if (pool.empty()) return std::unexpected("At least one character set must be enabled");

  CharClass password;
  password.reserve(options.length);
  // The required characters are appended class by class. Without the shuffle below they would sit
  // at the front in upper, lower, digit, symbol order.
  for (const auto& rule : rules) {
    if (auto drawn = draw_required_chars(password, *rule.chars, rule.minimum, rng); !drawn) {
      return std::unexpected(drawn.error());
    }
  }
  while (password.size() < options.length) password.push_back(pool[random_below(rng, pool.size())]);
  shuffle_chars(password, rng);
  std::string value = collect_chars(password);
  // This wipes only the code-point buffer; the encoded copy in `value` is returned.
  OPENSSL_cleanse(password.data(), password.size() * sizeof(char32_t));
  // For example, 16 characters from upper, lower and digits alone (a pool of 62) give 16 × 5.954 ≈
  // 95.3 bits, rated Strong. The forced minimum draws are not counted separately.
  return rated(std::move(value), options.length * std::log2(static_cast<double>(pool.size())));
}

}  // namespace

std::expected<GeneratedSecret, std::string> generate_random_password(const PasswordOptions& options,
                                                                     RandomSource& rng) {
  return unless_random_failed(rng, generate_random_password_drawn(options, rng));
}

}  // namespace vault::generator
