#pragma once
// The two report formats of a scan.

#include <string>

#include "keld/scanner/finding.hpp"

namespace keld::scanner {

// The findings as a pretty-printed JSON array, members in declared order, and a line feed.
std::string json_report(const Findings& findings);

// The coloured text report.
std::string text_report(const Findings& findings);

// "🔍 Scanning N files for secrets..." and an empty line, printed before either report.
std::string scanning_line(std::size_t file_count);

}  // namespace keld::scanner
