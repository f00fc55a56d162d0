#pragma once
// The two report formats of a scan.

#include <functional>
#include <string>
#include <string_view>

#include "keld/scanner/finding.hpp"

namespace keld::scanner {

// Where a report goes, piece by piece: a large report is never held whole.
using ReportSink = std::function<void(std::string_view)>;

// The findings as a pretty-printed JSON array, members in declared order, and a line feed.
void write_json_report(const Findings& findings, const ReportSink& sink);
std::string json_report(const Findings& findings);

// The coloured text report.
void write_text_report(const Findings& findings, const ReportSink& sink);
std::string text_report(const Findings& findings);

// "🔍 Scanning N files for secrets..." and an empty line, printed before either report.
std::string scanning_line(std::size_t file_count);

}  // namespace keld::scanner
