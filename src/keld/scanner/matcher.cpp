#include "keld/scanner/matcher.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

#include "keld/scanner/entropy.hpp"
#include "keld/scanner/mask.hpp"

namespace keld::scanner {
namespace {

constexpr std::array<std::string_view, 7> kPlaceholderMarkers = {
    "xxx", "XXX", "your-", "YOUR_", "example", "EXAMPLE", "placeholder"};

// A generic secret candidate: a maximal run of at least this many of the bytes below.
constexpr std::size_t kCandidateMinLength = 32;

constexpr std::array<bool, 256> candidate_bytes() {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (unsigned char c : std::string_view("+/=_-")) table[c] = true;
  return table;
}
constexpr std::array<bool, 256> kCandidateByte = candidate_bytes();

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_placeholder(std::string_view match) {
  for (auto marker : kPlaceholderMarkers)
    if (contains(match, marker)) return true;
  return false;
}

std::string without_mask_stars(std::string_view masked) {
  std::string out;
  for (std::size_t pos = 0; pos < masked.size();) {
    if (masked.substr(pos, 3) == "***") {
      pos += 3;
    } else {
      out += masked[pos++];
    }
  }
  return out;
}

std::size_t next_char_end(std::string_view line, std::size_t pos) {
  ++pos;
  while (pos < line.size() && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

void match_rule(const SecretPattern& rule, std::string_view file, std::uint64_t line_number,
                std::string_view line, Findings& out) {
  std::size_t pos = 0;
  while (pos <= line.size()) {
    re2::StringPiece match;
    if (!rule.pattern->Match(line, pos, line.size(), RE2::UNANCHORED, &match, 1)) return;
    const std::string_view text(match.data(), match.size());
    const auto start = static_cast<std::size_t>(match.data() - line.data());
    if (!is_placeholder(text)) {
      out.push_back({.file = std::string(file),
                     .line = line_number,
                     .column = start + 1,
                     .pattern_type = std::string(rule.id),
                     .description = std::string(rule.display_name),
                     .matched_text = mask_secret(text),
                     .entropy = entropy_score(text)});
    }
    // No rule matches the empty text, but a search must always move on.
    pos = text.empty() ? next_char_end(line, start) : start + text.size();
  }
}

// Whether a finding already made on this line covers the candidate. The comparison is with the
// masked text, as the reports show it.
// `file_begin` is where the findings of the file being scanned start in the list.
bool reported_on_line(const Findings& findings, std::size_t file_begin, std::uint64_t line_number,
                      std::string_view candidate) {
  for (std::size_t i = findings.size(); i > file_begin && findings[i - 1].line == line_number; --i)
    if (contains(candidate, without_mask_stars(findings[i - 1].matched_text))) return true;
  return false;
}

void consider_candidate(std::string_view file, std::uint64_t line_number, std::string_view line,
                        std::size_t start, std::size_t end, double entropy_threshold, Findings& out,
                        std::size_t file_begin) {
  const std::string_view candidate = line.substr(start, end - start);
  const double score = entropy_score(candidate);
  if (!(score >= entropy_threshold)) return;  // a threshold that is not a number accepts nothing
  if (reported_on_line(out, file_begin, line_number, candidate)) return;
  if (contains(candidate, "xxx") || contains(candidate, "example")) return;
  out.push_back({.file = std::string(file),
                 .line = line_number,
                 .column = start + 1,
                 .pattern_type = "high_entropy",
                 .description = fmt::format("High entropy string (entropy: {:.2f})", score),
                 .matched_text = mask_secret(candidate),
                 .entropy = score});
}

// Finds the maximal runs of candidate bytes that are long enough, left to right. A run of at
// least kCandidateMinLength bytes after position `e` must cover one of e + 32, e + 64, ..., so
// only those positions are probed, and a run is measured only around a probe that hits.
void generic_pass(std::string_view file, std::uint64_t line_number, std::string_view line,
                  double entropy_threshold, Findings& out, std::size_t file_begin) {
  auto is_candidate = [&](std::size_t i) { return kCandidateByte[static_cast<unsigned char>(line[i])]; };
  std::size_t floor = 0;  // where the part not yet looked at begins
  std::size_t probe = kCandidateMinLength - 1;
  while (probe < line.size()) {
    if (!is_candidate(probe)) {
      probe += kCandidateMinLength;
      continue;
    }
    std::size_t start = probe;
    while (start > floor && is_candidate(start - 1)) --start;
    std::size_t end = probe + 1;
    while (end < line.size() && is_candidate(end)) ++end;
    if (end - start >= kCandidateMinLength)
      consider_candidate(file, line_number, line, start, end, entropy_threshold, out, file_begin);
    floor = end;
    probe = end + kCandidateMinLength;
  }
}

struct LineSpan {
  std::uint64_t number;
  std::string_view text;
};

}  // namespace

void scan_line(const SecretPatterns& patterns, std::string_view file, std::uint64_t line_number,
               std::string_view line, double entropy_threshold, Findings& file_findings) {
  for (const auto& rule : patterns.rules()) match_rule(rule, file, line_number, line, file_findings);
  generic_pass(file, line_number, line, entropy_threshold, file_findings, 0);
}

namespace {

// Lines searched together. A bounded batch keeps the bookkeeping per line from growing with the
// file: a file of many short lines would otherwise need several times its own size.
constexpr std::size_t kBatchLines = 4096;

// Which rules match on which of `lines` (all of them scanned lines of one file, ascending), found
// by searching runs of consecutive lines at once: one pass of the rule set over the run, then
// only the rules it names. The block forms of the rules never match across a line feed, so every
// line on which a rule matches is found.
void scan_batch(const SecretPatterns& patterns, std::string_view file, const std::vector<LineSpan>& lines,
                double entropy_threshold, Findings& findings, std::size_t file_begin,
                std::vector<std::uint32_t>& rules_on_line) {
  rules_on_line.assign(lines.size(), 0);
  static_assert(kRuleCount <= 32);
  for (std::size_t first = 0; first < lines.size();) {
    std::size_t last = first;
    while (last + 1 < lines.size() && lines[last + 1].number == lines[last].number + 1) ++last;
    const char* begin = lines[first].text.data();
    const char* end = lines[last].text.data() + lines[last].text.size();
    const std::string_view block(begin, static_cast<std::size_t>(end - begin));
    for (int rule : patterns.candidates(block)) {
      const RE2& re = patterns.block_pattern(static_cast<std::size_t>(rule));
      std::size_t line = first;
      while (line <= last) {
        const auto from = static_cast<std::size_t>(lines[line].text.data() - begin);
        re2::StringPiece match;
        if (!re.Match(block, from, block.size(), RE2::UNANCHORED, &match, 1)) break;
        const char* at = match.data();
        // The line holding the match start: the last line that starts at or before it.
        while (line < last && lines[line + 1].text.data() <= at) ++line;
        rules_on_line[line] |= std::uint32_t{1} << rule;
        ++line;
      }
    }
    first = last + 1;
  }

  const auto& rules = patterns.rules();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto [number, line] = lines[i];
    for (std::size_t r = 0; r < rules.size(); ++r)
      if (rules_on_line[i] & (std::uint32_t{1} << r)) match_rule(rules[r], file, number, line, findings);
    generic_pass(file, number, line, entropy_threshold, findings, file_begin);
  }
}

}  // namespace

std::uint64_t scan_text(const SecretPatterns& patterns, std::string_view file, std::string_view text,
                        double entropy_threshold, Findings& findings, std::uint64_t first_line) {
  const std::size_t file_begin = findings.size();
  std::vector<LineSpan> lines;
  lines.reserve(kBatchLines);
  std::vector<std::uint32_t> rules_on_line;
  const auto flush = [&] {
    scan_batch(patterns, file, lines, entropy_threshold, findings, file_begin, rules_on_line);
    lines.clear();
  };
  const std::uint64_t count = for_each_line(text, [&](std::uint64_t number, std::string_view line) {
    if (line.size() > kMaxLineBytes) return;
    lines.push_back({number, line});
    if (lines.size() == kBatchLines) flush();
  }, first_line);
  if (!lines.empty()) flush();
  return count;
}

}  // namespace keld::scanner
