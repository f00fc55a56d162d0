#pragma once
// Unicode rules for reading outside input: White_Space trimming, full case mapping
// (a character may map to several), the letter/number properties of the entropy estimate and
// the identifier properties.

#include <string>
#include <string_view>

namespace text {

bool is_white_space(char32_t c);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);
bool is_alphabetic(char32_t c);
// The numeric general categories Nd, Nl and No.
bool is_numeric(char32_t c);
// The ID_Start and ID_Continue properties of identifiers (Unicode Standard Annex #31).
bool is_id_start(char32_t c);
bool is_id_continue(char32_t c);

// `text` without White_Space characters at either end. A byte that is not part of valid UTF-8
// counts as a non-blank character.
std::string_view trim_white_space(std::string_view text);

// Full upper-case mapping of UTF-8 text in the root locale (a character may become several).
// Lower-casing is text::to_lower.
std::string to_upper_full(std::string_view text);

// The first character replaced by its full upper-case mapping, the rest unchanged.
std::string capitalize_first(std::string_view text);

}  // namespace text
