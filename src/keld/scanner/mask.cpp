/*
 * Masks a matched secret for reports, keeping at most four bytes at each end of a long value
 * without splitting a UTF-8 character.
 */
#include "keld/scanner/mask.hpp"

#include "text/utf8.hpp"

namespace keld::scanner {
namespace {

constexpr std::size_t kShown = 4;
constexpr std::size_t kMaskedAbove = 12;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string mask_secret(std::string_view s) {
  // Twelve bytes or fewer become all asterisks. A 13-byte ASCII match keeps its last four bytes
  // after "***".
  if (s.size() <= kMaskedAbove) return std::string(s.size(), '*');
  const std::string_view head = text::truncate_at_boundary(s, kShown);
  std::size_t tail_start = s.size() - kShown;
  while (tail_start < s.size() && is_continuation(s[tail_start])) ++tail_start;
  std::string out(head);
  out += "***";
  out += s.substr(tail_start);
  return out;
}

}  // namespace keld::scanner
