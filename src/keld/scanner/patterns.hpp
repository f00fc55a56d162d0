#pragma once
// The rule table of the scanner: known credential formats, compiled once per scan.

#include <re2/re2.h>
#include <re2/set.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keld::scanner {

// A rule as written, in the dialect the table was designed for: "(?i)" folds case the Unicode
// way and "\s" is Unicode white space.
struct PatternSource {
  std::string_view id;
  std::string_view display_name;
  std::string_view pattern;
  // A pattern that matches somewhere in every text the rule matches in: the cheap first test.
  std::string_view gate;
};

inline constexpr std::size_t kRuleCount = 27;
extern const std::array<PatternSource, kRuleCount> kPatternSources;

// How a pattern is translated for RE2.
enum class LineBreaks {
  Allowed,   // the pattern as written, for matching within one line
  Excluded,  // no class admits a line feed, so a match on a whole text never spans two lines
};

// Rewrites every "\s" (inside or outside brackets) into the White_Space code points, since RE2's
// own "\s" is ASCII only; with LineBreaks::Excluded also keeps the line feed out of every class.
std::string to_re2_syntax(std::string_view pattern, LineBreaks line_breaks);

struct SecretPattern {
  std::string_view id;
  std::string_view display_name;
  std::unique_ptr<RE2> pattern;  // matches within one line
};

// The rules of kPatternSources, in table order, plus the forms that let a whole file be searched at once.
class SecretPatterns {
 public:
  SecretPatterns();
  SecretPatterns(SecretPatterns&&) = default;
  SecretPatterns& operator=(SecretPatterns&&) = default;

  const std::vector<SecretPattern>& rules() const { return rules_; }

  // Rule `i` with line feeds excluded: it finds, in a run of whole lines, the lines in which the
  // rule matches.
  const RE2& block_pattern(std::size_t i) const { return *block_patterns_[i]; }

  // Indices, ascending, of the rules whose gate matches in `block` (a run of whole lines): every
  // rule that matches there is listed, and some that do not. When the set cannot decide, all are.
  std::vector<int> candidates(std::string_view block) const;

 private:
  std::vector<SecretPattern> rules_;
  std::vector<std::unique_ptr<RE2>> block_patterns_;
  std::unique_ptr<RE2::Set> prefilter_;
};

// Builds the table. A pattern that does not compile is a fault of the program: it throws.
SecretPatterns build_secret_patterns();

}  // namespace keld::scanner
