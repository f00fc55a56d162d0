#pragma once
// "Did you mean" for the command-line layer: how alike two words are, and the declared words
// (subcommands, long options, possible values) that look like a mistyped one, offered as tips
// in its error texts. Pure; byte-wise, so case and every byte count.

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Jaro similarity of two words, 0 (nothing alike) to 1 (equal).
double jaro(std::string_view a, std::string_view b);

// The candidates that look like `word` (similarity above 0.7), most similar first.
std::vector<std::string> similar_words(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace cli
