/*
 * Scores a string by the Shannon entropy of its characters, divided by 6 bits and capped at 1.
 * Counts come from a fixed table for ASCII, or otherwise from a sorted list of decoded code
 * points.
 */
#include "keld/scanner/entropy.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "text/utf8.hpp"

namespace keld::scanner {
namespace {

// Adds -p·log2(p) for one symbol. The count is never zero here, so log2 stays finite.
double add_term(double h, std::size_t count, double length) {
  const double p = static_cast<double>(count) / length;
  return h - p * std::log2(p);
}

}  // namespace

double entropy_score(std::string_view s) {
  if (s.empty()) return 0.0;
  const double length = static_cast<double>(s.size());
  double h = 0.0;
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::array<std::size_t, 128> counts{};
    for (char c : s) ++counts[static_cast<unsigned char>(c)];
    for (std::size_t count : counts)
      if (count != 0) h = add_term(h, count, length);
  } else {
    std::vector<char32_t> chars;
    for (std::size_t pos = 0; pos < s.size();) {
      if (text::code_point_length(s, pos)) {
        chars.push_back(text::next_code_point(s, pos));
      } else {
        chars.push_back(U'\uFFFD');  // a stray byte counts as one replacement character
        ++pos;
      }
    }
    // Sorting puts equal code points next to each other, so each run's length is that character's
    // count.
    std::sort(chars.begin(), chars.end());
    for (std::size_t i = 0; i < chars.size();) {
      std::size_t j = i;
      while (j < chars.size() && chars[j] == chars[i]) ++j;
      h = add_term(h, j - i, length);
      i = j;
    }
  }
  // For "aabb", two symbols at p = 0.5 give h = 1 and a score of 1/6 ≈ 0.167.
  return std::min(h / 6.0, 1.0);
}

}  // namespace keld::scanner
