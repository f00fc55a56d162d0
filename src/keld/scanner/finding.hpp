#pragma once
// One reported hit of the scanner. The field order is also the member order of the JSON report.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keld::scanner {

struct ScanFinding {
  std::string file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;  // 1-based byte position in the line
  std::string pattern_type;
  std::string description;
  std::string matched_text;  // always masked: the clear text of a match is never kept
  std::optional<double> entropy;

  bool operator==(const ScanFinding&) const = default;
};

using Findings = std::vector<ScanFinding>;

}  // namespace keld::scanner
