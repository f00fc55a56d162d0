/*
 * Thin wrappers over ICU: a White_Space range table built once from an ICU set, root-locale
 * lower-casing through a UTF-16 string, and a byte-level UTF-8 repair that copies well-formed
 * sequences unchanged.
 */
#include "text/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <stdexcept>

namespace text {

const std::vector<std::pair<char32_t, char32_t>>& white_space_ranges() {
  // Built by the static's initializer on first call; if the ICU lookup throws, the static stays
  // unset and a later call tries again.
  static const auto ranges = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(u"[:White_Space:]"), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no White_Space property");
    std::vector<std::pair<char32_t, char32_t>> out;
    for (int32_t i = 0; i < set.getRangeCount(); ++i)
      out.emplace_back(static_cast<char32_t>(set.getRangeStart(i)),
                       static_cast<char32_t>(set.getRangeEnd(i)));
    return out;
  }();
  return ranges;
}

std::string to_lower(std::string_view utf8) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto n = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // U8_NEXT has already moved i past what it read; a negative c marks those bytes ill-formed, so
    // one U+FFFD replaces them all.
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

}  // namespace text
