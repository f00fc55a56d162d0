// The passwords of keld generate password: draws from the command's own character sets, a
// "secure" password that holds every class, and the strength score its report shows.

#include <utility>

#include <fmt/format.h>

#include "console/marks.hpp"
#include "keld/commands/generate.hpp"
#include "vault/generator/jwt.hpp"

namespace keld::generate {
namespace {

// random_below gives an index below the set's size; the set must not be empty.
char pick(std::string_view set, RandomSource& draws) {
  return set[vault::generator::random_below(draws, set.size())];
}

std::string from_set(std::string_view set, std::size_t length, RandomSource& draws) {
  std::string out(length, '\0');
  // A length of 0 gives an empty string without any draw.
  for (auto& c : out) c = pick(set, draws);
  return out;
}

// ASCII only: each byte of a multi-byte UTF-8 character counts as other in the score.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string random_from_charset(std::size_t length, RandomSource& draws) {
  return from_set(kFullCharset, length, draws);
}

std::string random_alphanumeric(std::size_t length, RandomSource& draws) {
  return from_set(kAlphanumericCharset, length, draws);
}

std::string secure_password(std::size_t length, RandomSource& draws) {
  std::string out;
  out.reserve(length);
  // The slices rely on kFullCharset's order: 26 upper-case, 26 lower-case, then 10 digits.
  out += pick(kFullCharset.substr(0, 26), draws);
  out += pick(kFullCharset.substr(26, 26), draws);
  out += pick(kFullCharset.substr(52, 10), draws);
  out += pick(kSymbolCharset, draws);
  // Needs length of at least 4, which the command's minimum guarantees; below that the size_t
  // subtraction would wrap.
  out += from_set(kFullCharset, length - 4, draws);
  // A Fisher–Yates shuffle from the last index down to 1, so the four guaranteed characters end at
  // random places.
  for (std::size_t i = out.size() - 1; i >= 1; --i) {
    std::swap(out[i], out[vault::generator::random_below(draws, i + 1)]);
  }
  return out;
}

PasswordScore score_password(std::string_view password) {
  const std::size_t n = password.size();
  bool upper = false, lower = false, digit = false, other = false;
  for (char c : password) {
    if (is_upper(c)) upper = true;
    else if (is_lower(c)) lower = true;
    else if (is_digit(c)) digit = true;
    else other = true;
  }
  PasswordScore s;
  // For example, 12 characters of upper, lower and digits score 1 + 3 = 4, Fair; 20 characters
  // with all four classes score 2 + 4 = 6, Strong.
  s.score = (n >= 16 ? 2 : n >= 8 ? 1 : 0) + upper + lower + digit + other;
  if (s.score <= 2) {
    s.label = "Weak", s.colour = console::kRed;
  } else if (s.score <= 4) {
    s.label = "Fair", s.colour = console::kYellow;
  } else if (s.score == 5) {
    s.label = "Good", s.colour = console::kGreen;
  } else {
    s.label = "Strong", s.colour = console::kGreen;
  }
  // The entropy estimate comes from the vault generator and does not affect the score or label.
  s.entropy_bits = vault::generator::estimate_text_entropy(password);
  return s;
}

std::string password_report(std::string_view password, bool alphanumeric) {
  const PasswordScore s = score_password(password);
  std::string r = console::paint(console::kCyan, "Generated Password:") + "\n";
  r += fmt::format("  Length:    {}\n", password.size());
  r += "  Strength:  " + console::paint(s.colour, s.label) + "\n";
  r += fmt::format("  Entropy:   {:.1f} bits\n", s.entropy_bits);
  // The secure path also reports "full", since only alphanumeric is told apart.
  r += fmt::format("  Charset:   {}\n", alphanumeric ? "alphanumeric" : "full");
  r += "\n";
  return r;
}

}  // namespace keld::generate
