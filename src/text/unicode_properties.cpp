/*
 * Unicode property tests handed to ICU, plus White_Space trimming and upper-casing of UTF-8 text
 * built on them and on the code-point walk of utf8.hpp. Trimming reads each code point with a
 * fallback for bytes outside UTF-8, so bad input never stops the scan.
 */
#include "text/unicode_properties.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "text/utf8.hpp"

namespace text {
namespace {

// The code point at `pos` and its byte length; a byte that starts no valid sequence is returned
// as U+FFFF (no property of interest) with length 1.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t pos) {
  auto len = code_point_length(s, pos);
  // 0xFFFF fails is_white_space, so a stray byte counts as content and trimming stops at it.
  if (!len) return {0xFFFF, 1};
  std::size_t p = pos;
  return {next_code_point(s, p), *len};
}

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_id_start(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START); }
bool is_id_continue(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE); }

bool is_numeric(char32_t c) {
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

std::string_view trim_white_space(std::string_view text) {
  // begin stays at size() until the first non-blank code point is seen; end is one past the last
  // one. For "  a " this gives begin 2 and end 3, so the result is "a". Empty or all-blank text
  // leaves begin above end, and the result is empty.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    auto [c, len] = code_point_at(text, pos);
    if (!is_white_space(c)) {
      if (begin == text.size()) begin = pos;
      end = pos + len;
    }
    pos += len;
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string to_upper_full(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return to_utf8(s.toUpper(icu::Locale::getRoot()));
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  // The first code point's byte length, or one byte when it is not UTF-8; for "ßx" the first two
  // bytes map to "SS", giving "SSx".
  const std::size_t first = code_point_length(text, 0).value_or(1);
  return to_upper_full(text.substr(0, first)) + std::string(text.substr(first));
}

}  // namespace text
