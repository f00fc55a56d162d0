/*
 * Parses the word list text into words and caches one list for the process. init_word_list walks
 * the text line by line, trims each line, splits it with fields, and keeps the word after a
 * leading dice number or else the first field. If fewer than kMinimumWords come out, it returns
 * the FALLBACK_WORDS array instead. word_list builds the list once from embedded_word_list_text
 * and hands the same list to every caller.
 */
#include "vault/generator/word_list.hpp"

#include <algorithm>

#include "text/utf8.hpp"
#include "text/unicode_properties.hpp"

namespace vault::generator {
namespace {

// A parsed list shorter than this is dropped in favour of FALLBACK_WORDS.
constexpr std::size_t kMinimumWords = 1024;

// The line split into runs of non-white-space characters.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  // Walks by code point, so multi-byte white space such as U+3000 also splits fields.
  for (std::size_t pos = 0; pos < line.size();) {
    std::size_t next = pos;
    bool blank = false;
    if (auto len = text::code_point_length(line, pos)) {
      blank = text::is_white_space(text::next_code_point(line, next));
    } else {
      // A byte that starts no valid code point is stepped over alone and counts as non-blank, so
      // it stays inside its field.
      next = pos + 1;
    }
    // A blank closes an open field and the first non-blank after blanks opens one; "12345\tword"
    // gives "12345" and "word".
    if (blank && start != std::string_view::npos) {
      out.push_back(line.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = pos;
    }
    pos = next;
  }
  // A field that runs to the end of the line has no blank after it, so it is closed here.
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

// True for an empty string, but fields never yields an empty field.
bool all_ascii_digits(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

const std::array<std::string_view, 180> FALLBACK_WORDS = {
    "abandon", "ability", "able", "about", "above", "absent", "absorb", "abstract", "absurd", "abuse",
    "access", "accident", "account", "accuse", "achieve", "acid", "acoustic", "acquire", "across", "act",
    "action", "actor", "actress", "actual", "adapt", "add", "addict", "address", "adjust", "admit",
    "adult", "advance", "advice", "aerobic", "affair", "afford", "afraid", "again", "age", "agent",
    "agree", "ahead", "aim", "air", "airport", "aisle", "alarm", "album", "alcohol", "alert",
    "alien", "all", "alley", "allow", "almost", "alone", "alpha", "already", "also", "alter",
    "always", "amateur", "amazing", "among", "amount", "amused", "analyst", "anchor", "ancient", "anger",
    "angle", "angry", "animal", "ankle", "announce", "annual", "another", "answer", "antenna", "antique",
    "anxiety", "any", "apart", "apology", "appear", "apple", "approve", "april", "arch", "arctic",
    "area", "arena", "argue", "arm", "armed", "armor", "army", "around", "arrange", "arrest",
    "arrive", "arrow", "art", "artefact", "artist", "artwork", "ask", "aspect", "assault", "asset",
    "assist", "assume", "asthma", "athlete", "atom", "attack", "attend", "attitude", "attract", "auction",
    "audit", "august", "aunt", "author", "auto", "autumn", "average", "avocado", "avoid", "awake",
    "aware", "away", "awesome", "awful", "awkward", "axis", "baby", "bachelor", "bacon", "badge",
    "bag", "balance", "balcony", "ball", "bamboo", "banana", "banner", "bar", "barely", "bargain",
    "barrel", "base", "basic", "basket", "battle", "beach", "bean", "beauty", "because", "become",
    "beef", "before", "begin", "behave", "behind", "believe", "below", "belt", "bench", "benefit",
    "best", "betray", "better", "between", "beyond", "bicycle", "zebra", "zero", "zone", "zoo",
};

WordList init_word_list(std::string_view text) {
  WordList words;
  std::size_t start = 0;
  // Using <= runs one more pass after a final newline; that empty last line, like empty text,
  // yields no word.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto parts = fields(text::trim_white_space(text.substr(start, end - start)));
    if (!parts.empty()) {
      // "12345 apple" gives "apple", "12345" alone gives nothing, and "apple pie" gives "apple".
      if (!all_ascii_digits(parts[0])) {
        words.emplace_back(parts[0]);
      } else if (parts.size() > 1) {
        words.emplace_back(parts[1]);
      }
    }
    // Past the end when the last line had no newline, which ends the loop.
    start = end + 1;
  }
  // A text of 1,023 usable lines yields the 180 fallback words, not those 1,023.
  if (words.size() >= kMinimumWords) return words;
  return WordList(FALLBACK_WORDS.begin(), FALLBACK_WORDS.end());
}

const WordList& word_list() {
  // A function-local static is built exactly once, and concurrent first callers wait for it.
  static const WordList words = init_word_list(embedded_word_list_text());
  // The static lives for the whole process, so the returned reference never dangles.
  return words;
}

}  // namespace vault::generator
