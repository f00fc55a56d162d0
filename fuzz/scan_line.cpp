// The secret scanner on one line: scan_line with every rule and the high-entropy pass. Input: the
// line's bytes up to the first line feed (the scanner never hands a line feed to scan_line).
// For valid UTF-8 lines of at most kMaxLineBytes bytes, scan_text over the same line must report
// exactly the same findings, and every masked match must be valid UTF-8.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "keld/scanner/matcher.hpp"
#include "keld/scanner/patterns.hpp"
#include "text/utf8.hpp"

namespace {

constexpr double kDefaultThreshold = 0.75;  // `keld scan`'s default

const keld::scanner::SecretPatterns& patterns() {
  static const keld::scanner::SecretPatterns built = keld::scanner::build_secret_patterns();
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sc = keld::scanner;
  std::string_view line = fuzz::as_text(data, size);
  line = line.substr(0, line.find('\n'));
  for (const double threshold : {kDefaultThreshold, 0.0}) {
    sc::Findings by_line;
    sc::scan_line(patterns(), "f", 7, line, threshold, by_line);
    for (const auto& finding : by_line) {
      if (finding.line != 7 || finding.column < 1 || finding.column > line.size())
        fuzz::broken("a finding outside the line");
    }
    if (line.size() > sc::kMaxLineBytes || !text::is_valid_utf8(line)) continue;
    for (const auto& finding : by_line) {
      if (!text::is_valid_utf8(finding.matched_text))
        fuzz::broken("a masked match is not valid UTF-8");
    }
    sc::Findings by_text;
    sc::scan_text(patterns(), "f", line, threshold, by_text, 7);
    if (by_text != by_line) fuzz::broken("scan_text and scan_line disagree on one line");
  }
  return 0;
}
