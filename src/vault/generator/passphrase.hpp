#pragma once
// Passphrases: 3 to 12 words drawn from the word list, each in a chosen letter case, optionally
// with a number from 0 to 999 as one more word at a random position, joined by a separator.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "vault/generator/generated_secret.hpp"
#include "vault/generator/random_source.hpp"
#include "vault/generator/word_list.hpp"

namespace vault::generator {

enum class WordCase : std::uint8_t {
  Lower = 0,       // the whole word lower-cased
  Capitalize = 1,  // the first character upper-cased, the rest as listed
  Upper = 2,       // the whole word upper-cased
  Random = 3,      // per word, one 64-bit draw: highest bit set gives Lower, else Capitalize
};

struct PassphraseOptions {
  std::uint8_t word_count = 5;
  std::string separator = "-";  // used exactly as given, also when empty
  bool include_number = false;
  WordCase word_case = WordCase::Capitalize;
};

// The given separator, even an empty one; "-" when none was given.
std::string separator_or_default(const std::optional<std::string>& separator);

std::expected<GeneratedSecret, std::string> generate_passphrase(const PassphraseOptions& options,
                                                                const WordList& words,
                                                                RandomSource& rng = system_random());

}  // namespace vault::generator
