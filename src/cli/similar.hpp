#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Jaro similarity of two words, 0 (nothing alike) to 1 (equal).
double jaro(std::string_view a, std::string_view b);

// The candidates that look like `word` (similarity above 0.7), most similar first.
std::vector<std::string> similar_words(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace cli
