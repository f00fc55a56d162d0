#pragma once
// The passphrase word list: the embedded EFF large wordlist, parsed once per process on first
// use and then shared read-only by every thread.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vault::generator {

using WordList = std::vector<std::string>;

// The embedded text: 7,776 lines of five dice digits, a tab and a word.
std::string_view embedded_word_list_text();

// Used instead of the parsed words should a text yield fewer than 1,024 of them.
extern const std::array<std::string_view, 180> FALLBACK_WORDS;

// The words of `text`, one per line: each line is trimmed of white space and split at runs of
// it; a first field of ASCII digits is a dice number and the word is the second field (a line
// without one gives nothing), otherwise the word is the first field. Fewer than 1,024 words:
// FALLBACK_WORDS instead.
WordList init_word_list(std::string_view text);

// The process-wide list, built from the embedded text by the first caller; others arriving
// meanwhile wait for it.
const WordList& word_list();

}  // namespace vault::generator
