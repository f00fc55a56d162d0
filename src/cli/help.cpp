/*
 * Builds a command's help page from its declaration alone: about text, the usage line, then
 * Commands, Arguments and Options sections, then the after-help text. Each section goes through
 * write_section, which lines descriptions up in one column; notes_of adds environment, default and
 * possible-value notes to an argument's help, and option_left builds an option's left column.
 */
#include "cli/help.hpp"

#include <utility>
#include <vector>

#include "cli/usage.hpp"
#include "text/utf8.hpp"

namespace cli {
namespace {

using Row = std::pair<std::string, std::string>;  // (left column, description)

// One section: a heading and rows whose descriptions start two columns after the widest left
// entry. A row without a description carries no padding.
void write_section(std::string& out, std::string_view heading, const std::vector<Row>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  // Widths are counted in code points, not bytes, so multi-byte text still lines up; with
  // "install" (7) the widest, "run" gets 7 - 3 + 2 = 6 blanks before its description.
  for (const auto& [left, _] : rows) width = std::max(width, text::code_point_count(left));
  out += "\n";
  out += heading;
  out += ":\n";
  for (const auto& [left, desc] : rows) {
    out += "  ";
    out += left;
    if (!desc.empty()) {
      out.append(width - text::code_point_count(left) + 2, ' ');
      out += desc;
    }
    out += "\n";
  }
}

std::string notes_of(const Arg& arg) {
  std::vector<std::string> notes;
  // The value of a bound variable (an agent token, say) is never shown.
  if (!arg.env.empty()) notes.push_back("[env: " + arg.env + "]");
  // A flag gets no default note; its default only decides its bool.
  if (arg.default_value && arg.kind != Kind::Flag)
    notes.push_back("[default: " + *arg.default_value + "]");
  if (!arg.possible_values.empty()) {
    std::string pv = "[possible values: ";
    for (std::size_t i = 0; i < arg.possible_values.size(); ++i)
      pv += (i ? ", " : "") + arg.possible_values[i];
    notes.push_back(pv + "]");
  }
  std::string s = arg.help;
  for (const auto& n : notes) s += (s.empty() ? "" : " ") + n;
  return s;
}

std::string option_left(const Arg& arg) {
  // Without a short form, four blanks take the place of "-x, ", so every long name starts in the
  // same column.
  std::string s = arg.short_name ? std::string("-") + arg.short_name + ", " : "    ";
  s += "--" + arg.long_name;
  // One value name per value an occurrence takes: two values per occurrence and the value name KEY
  // give "--set <KEY> <KEY>".
  if (arg.kind == Kind::Option)
    for (int i = 0; i < arg.values_per_occurrence; ++i) s += " <" + arg.value_name + ">";
  return s;
}

}  // namespace

std::string render_help(const Command& cmd, const std::string& path, bool is_root) {
  std::string out;
  if (!cmd.about.empty()) out += cmd.about + "\n\n";
  out += "Usage: " + full_usage(cmd, path) + "\n";

  if (!cmd.subcommands.empty()) {
    std::vector<Row> rows;
    for (const Command& sub : cmd.subcommands) rows.emplace_back(sub.name, sub.about);
    // "help" is listed last, after the declared subcommands.
    rows.emplace_back("help", kHelpSubcommandAbout);
    write_section(out, "Commands", rows);
  }

  std::vector<Row> positionals, options;
  for (const Arg& arg : cmd.args) {
    if (arg.kind == Kind::Positional)
      positionals.emplace_back(arg_usage(arg), notes_of(arg));
    else
      options.emplace_back(option_left(arg), notes_of(arg));
  }
  options.emplace_back("-h, --help", "Print help");
  if (is_root && !cmd.version.empty()) options.emplace_back("-V, --version", "Print version");
  write_section(out, "Arguments", positionals);
  write_section(out, "Options", options);

  if (!cmd.after_help.empty()) {
    std::string_view after = cmd.after_help;
    while (!after.empty() && after.back() == '\n') after.remove_suffix(1);
    out += "\n";
    out += after;
    out += "\n";
  }
  return out;
}

}  // namespace cli
