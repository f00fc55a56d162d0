/*
 * Lowercases a copy byte by byte, and multibyte UTF-8 bytes never fall in A to Z.
 */
#include "text/ascii.hpp"

namespace text {

std::string ascii_lower(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace text
