/*
 * Builds passphrases. It picks word_count words from a WordList by random index, shapes each
 * word's letter case, can insert a number from 0 to 999 at a random position, and joins the parts
 * with the separator. The entropy counts log2 of the list size for each word, plus 10 bits for the
 * number. Case choices under WordCase::Random and the number's position add nothing to it.
 */
#include "vault/generator/passphrase.hpp"

#include <cmath>

#include "text/unicode.hpp"
#include "text/unicode_properties.hpp"

namespace vault::generator {
namespace {

std::string shape(const std::string& word, WordCase word_case, RandomSource& rng) {
  switch (word_case) {
    case WordCase::Lower: return text::to_lower(word);
    case WordCase::Capitalize: return text::capitalize_first(word);
    case WordCase::Upper: return text::to_upper_full(word);
    case WordCase::Random:
      return (rng.next_u64() >> 63) != 0 ? text::to_lower(word) : text::capitalize_first(word);
  }
  return word;
}

// A number from 0 to 999, each equally likely: draws whose product with 1000 falls into the
// last, incomplete stretch of the 32-bit range are drawn again.
std::uint32_t draw_number(RandomSource& rng) {
  // 2^32 mod 1000 is 296, so 296 values of the low word are rejected out of 2^32.
  constexpr std::uint32_t kLastAccepted = 4294966999u;  // 2^32 - (2^32 mod 1000) - 1
  for (;;) {
    const std::uint64_t product = std::uint64_t{rng.next_u32()} * 1000u;
    // The high word of draw × 1000 is floor(draw × 1000 / 2^32), which lies in 0..999. For
    // example, a draw of 2^31 yields 500.
    if (static_cast<std::uint32_t>(product) <= kLastAccepted) return static_cast<std::uint32_t>(product >> 32);
  }
}

}  // namespace

std::string separator_or_default(const std::optional<std::string>& separator) {
  return separator ? *separator : std::string("-");
}

namespace {

std::expected<GeneratedSecret, std::string> generate_passphrase_drawn(const PassphraseOptions& options,
                                                                const WordList& words, RandomSource& rng) {
  if (options.word_count < 3) return std::unexpected("Passphrase must have at least 3 words");
  if (options.word_count > 12) return std::unexpected("Passphrase cannot exceed 12 words");
  // The word count is checked before the list, so a bad count is reported even for an empty list.
  if (words.empty()) return std::unexpected("Word list is empty");

  std::vector<std::string> parts;
  parts.reserve(options.word_count + 1u);
  for (std::uint8_t i = 0; i < options.word_count; ++i) {
    const std::string& word = words[random_below(rng, words.size())];
    parts.push_back(shape(word, options.word_case, rng));
  }
  // Five words from a 7776-word list give 5 × 12.925 ≈ 64.6 bits, rated Good. The number adds 10,
  // a little above log2(1000) ≈ 9.97.
  double entropy = options.word_count * std::log2(static_cast<double>(words.size()));
  if (options.include_number) {
    const std::uint32_t number = draw_number(rng);
    // The position ranges from 0 to word_count, so the number can come first, last or between any
    // two words.
    const std::uint64_t position = random_below_wide(rng, options.word_count + 1u);
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(position), std::to_string(number));
    entropy += 10.0;
  }
  std::string value;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes only between parts, never at either end, so an empty separator runs the
    // parts together.
    if (i > 0) value += options.separator;
    value += parts[i];
  }
  return rated(std::move(value), entropy);
}

}  // namespace

std::expected<GeneratedSecret, std::string> generate_passphrase(const PassphraseOptions& options,
                                                                const WordList& words, RandomSource& rng) {
  return unless_random_failed(rng, generate_passphrase_drawn(options, words, rng));
}

}  // namespace vault::generator
