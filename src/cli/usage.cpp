/*
 * Renders usage lines from a command's arguments in a fixed order: the options group, the required
 * options, the positionals, and then a subcommand placeholder.
 */
#include "cli/usage.hpp"

namespace cli {
namespace {

std::string positional_usage(const Arg& arg) {
  // A trailing positional is shown after "--". An optional non-trailing one is bracketed, e.g.
  // "[FILE]..." when it may repeat.
  if (arg.trailing) return "-- " + arg_usage(arg);
  if (arg.required) return arg_usage(arg);
  std::string s = "[" + arg.value_name + "]";
  if (arg.append) s += "...";
  return s;
}

std::string subcommand_usage(const Command& cmd) {
  if (cmd.subcommands.empty()) return {};
  return cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
}

}  // namespace

std::string full_usage(const Command& cmd, const std::string& path) {
  std::string s = path;
  for (const Arg& a : cmd.args) {
    if (a.kind != Kind::Positional && !a.required) {
      s += " [OPTIONS]";
      break;
    }
  }
  for (const Arg& a : cmd.args)
    if (a.kind != Kind::Positional && a.required) s += " " + arg_usage(a);
  for (const Arg& a : cmd.args)
    if (a.kind == Kind::Positional) s += " " + positional_usage(a);
  return s + subcommand_usage(cmd);
}

std::string reduced_usage(const Command& cmd, const std::string& path, const Matches& given) {
  bool any_given = false;
  for (const Arg& a : cmd.args) any_given = any_given || given.given(a.id);
  // If nothing at this level was given, the full usage is shown. Otherwise optional arguments that
  // were not given are dropped, and no " [OPTIONS]" appears.
  if (!any_given) return full_usage(cmd, path);

  std::string s = path;
  for (const Arg& a : cmd.args)
    if (a.kind != Kind::Positional && (a.required || given.given(a.id))) s += " " + arg_usage(a);
  for (const Arg& a : cmd.args)
    if (a.kind == Kind::Positional && (a.required || given.given(a.id)))
      s += " " + positional_usage(a);
  return s + subcommand_usage(cmd);
}

}  // namespace cli
