// The layout of the demonstration listings (headings, rules, aligned table rows, masked ends,
// pretty JSON) and the steps their commands share before printing: the --yes confirmation and
// the check that the desktop application answers.

#include "keldplus/commands/listing.hpp"

#include <algorithm>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/workspace.hpp"
#include "text/utf8.hpp"

namespace keldplus::commands {

std::string heading(std::string_view text) {
  return console::paint(console::kCyan, text);
}

std::string listing_head(std::string_view title, std::size_t rule_width) {
  return heading(title) + "\n" + std::string(rule_width, '=') + "\n\n";
}

std::string table_row(const std::vector<Column>& columns, const std::vector<std::string>& cells) {
  std::string row;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) row += ' ';
    row += cells[i];
    if (i + 1 == cells.size() || i >= columns.size()) continue;
    const std::string_view cell = cells[i];
    const std::size_t shown =
        text::is_valid_utf8(cell) ? text::code_point_count(cell) : cell.size();
    if (shown < columns[i].width) row.append(columns[i].width - shown, ' ');
  }
  return row + "\n";
}

std::string table(const std::vector<Column>& columns, std::size_t rule_width,
                  const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> titles;
  for (const auto& c : columns) titles.emplace_back(c.title);
  std::string out = table_row(columns, titles);
  out += std::string(rule_width, '-') + "\n";
  for (const auto& r : rows) out += table_row(columns, r);
  return out;
}

std::string ends_shown(std::string_view value) {
  const std::size_t n = std::min<std::size_t>(2, value.size());
  return std::string(value.substr(0, n)) + "****" + std::string(value.substr(value.size() - n));
}

bool confirmed_unless_yes(bool yes, std::string_view question) {
  if (yes || confirm_action(question)) return true;
  console::outln(console::info_line("Cancelled"));
  return false;
}

bool desktop_app_running_or_said() {
  if (probe_desktop_app()) return true;
  console::errln(console::failure_line("Keldris desktop app is not running"));
  return false;
}

bool is_json_format(std::string_view format) {
  return format == "json";
}

nlohmann::ordered_json json_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(2) + "\n";
}

}  // namespace keldplus::commands
