#pragma once
// The layout of the listings and reports that the demonstration commands print: a cyan heading
// over a rule of "=", tables of left-aligned columns under a rule of "-", and JSON in the
// writer's pretty form.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldplus::commands {

// `text` between the cyan colour sequence and the reset.
std::string heading(std::string_view text);

// The heading line, a rule of `rule_width` "=" characters and an empty line.
std::string listing_head(std::string_view title, std::size_t rule_width);

struct Column {
  std::string_view title;
  std::size_t width = 0;  // ignored for the last column, which is never padded
};

// One row: every cell but the last padded with blanks to its column's width (counted in
// characters), cells separated by one blank. A longer cell is written whole.
std::string table_row(const std::vector<Column>& columns, const std::vector<std::string>& cells);

// The header row, a rule of `rule_width` "-" characters, then one row per record.
std::string table(const std::vector<Column>& columns, std::size_t rule_width,
                  const std::vector<std::vector<std::string>>& rows);

// The first two and the last two bytes of `value` around "****", whatever its length: the shape
// in which demonstration values and passwords that are never stored are shown. A value under
// two bytes shows what it has on each side.
std::string ends_shown(std::string_view value);

// Steps the workspace commands share around the helpers of workspace.hpp.
// True when `yes` was given or the user confirmed `question`; otherwise the information line
// "Cancelled" has been printed.
bool confirmed_unless_yes(bool yes, std::string_view question);
// True when the desktop application answers; otherwise the error line saying it is not running
// has gone to standard error.
bool desktop_app_running_or_said();

// Listings offer JSON only for the format written exactly "json".
bool is_json_format(std::string_view format);

// The text, or null for a missing optional value.
nlohmann::ordered_json json_or_null(const std::optional<std::string>& value);

// The pretty JSON text (two blanks per level, ": " after a key, "[]" when empty) and a line feed.
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace keldplus::commands
