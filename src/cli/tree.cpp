/*
 * Completes a declared command tree and checks it. build_tree fills in each argument's derived
 * names, type and possible values. It gives a command without a record the record that its first
 * member's field belongs to. It also copies each ancestor's global arguments into the descendants
 * as propagated copies. binding_faults walks the completed tree and lists each disagreement
 * between declarations and records as a message prefixed with its command path.
 */
#include "cli/command.hpp"

#include <algorithm>
#include <cctype>

#include "platform/environment.hpp"

namespace cli {
namespace {

// An option bound to a flag field becomes a flag. The id "dry_run", for example, gets the long
// name "dry-run" and the value name "DRY_RUN". Names and possible values that are already set are
// kept.
void complete_names(Arg& arg) {
  if (arg.field) {
    if (arg.field.is_flag() && arg.kind == Kind::Option) arg.kind = Kind::Flag;
    arg.type = arg.field.value_type();
    if (arg.possible_values.empty()) arg.possible_values = arg.field.enum_names();
  }
  if (arg.kind != Kind::Positional && arg.long_name.empty()) {
    arg.long_name = arg.id;
    std::replace(arg.long_name.begin(), arg.long_name.end(), '_', '-');
  }
  if (arg.value_name.empty()) {
    arg.value_name = arg.id;
    for (char& c : arg.value_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The environment variable is read once, while the tree is built.
  if (!arg.env.empty()) arg.env_value = platform::get_env(arg.env);
}

bool declares_id(const Command& cmd, const std::string& id) {
  return std::any_of(cmd.args.begin(), cmd.args.end(), [&](const Arg& a) { return a.id == id; });
}

bool uses_short(const Command& cmd, char s) {
  return std::any_of(cmd.args.begin(), cmd.args.end(),
                     [&](const Arg& a) { return a.short_name == s; });
}

void complete(Command& cmd, const std::vector<Arg>& inherited_globals) {
  for (Arg& arg : cmd.args) complete_names(arg);
  // A command that names no record makes the one its first member belongs to.
  if (!cmd.record && !cmd.args.empty() && cmd.args.front().field) {
    cmd.record = cmd.args.front().field.owner();
  }

  // These globals pass down to the subcommands: the inherited ones, with any of the same id
  // replaced by this command's own global declaration.
  std::vector<Arg> globals = inherited_globals;
  for (const Arg& own : cmd.args) {
    if (!own.global) continue;
    std::erase_if(globals, [&](const Arg& g) { return g.id == own.id; });
    globals.push_back(own);
  }
  // Only inherited globals are copied in, so a command's own globals reach its subcommands, not
  // itself. An id this command already declares is not copied. A copy whose short name is already
  // used here loses its short name.
  for (const Arg& g : inherited_globals) {
    if (declares_id(cmd, g.id)) continue;
    Arg copy = g;
    copy.propagated = true;
    if (copy.short_name != 0 && uses_short(cmd, copy.short_name)) copy.short_name = 0;
    cmd.args.push_back(std::move(copy));
  }
  for (Command& sub : cmd.subcommands) complete(sub, globals);
}

}  // namespace

Command build_tree(Command root) {
  complete(root, {});
  return root;
}

std::string arg_usage(const Arg& arg) {
  if (arg.kind == Kind::Positional) {
    std::string s = "<" + arg.value_name + ">";
    if (arg.trailing || arg.append) s += "...";
    return s;
  }
  // Options print their long name if they have one, otherwise their short one. The value name
  // repeats once per value, e.g. two values of FILE give "--pair <FILE> <FILE>".
  std::string s = arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
  if (arg.kind == Kind::Option) {
    for (int i = 0; i < arg.values_per_occurrence; ++i) s += " <" + arg.value_name + ">";
  }
  return s;
}

namespace {

void collect_faults(const Command& cmd, const std::string& path, std::vector<std::string>& out) {
  if (!cmd.record) out.push_back(path + ": makes no record");
  for (const Arg& arg : cmd.args) {
    if (arg.propagated) continue;
    const std::string where = path + " " + arg.id + ": ";
    if (!arg.field) {
      out.push_back(where + "fills no member");
      continue;
    }
    if (cmd.record && arg.field.record_type() != cmd.record.type())
      out.push_back(where + "fills a member of another record");
    if (arg.field.is_flag() != (arg.kind == Kind::Flag))
      out.push_back(where + (arg.field.is_flag() ? "a bool member on a non-flag" : "a flag on a non-bool member"));
    if (arg.type == ValueType::Enum && arg.possible_values.empty())
      out.push_back(where + "an enumeration without values");
  }
  if (cmd.subcommands.empty()) {
    if (cmd.record.is_parent()) out.push_back(path + ": a member for a subcommand it does not have");
    return;
  }
  if (cmd.record && !cmd.record.is_parent()) out.push_back(path + ": no member for its subcommand");
  for (const Command& sub : cmd.subcommands) {
    // A parent's member must be able to hold the subcommand's record type. A subcommand with no
    // record is skipped here; its own recursion reports it.
    const auto& held = cmd.record.alternatives();
    if (cmd.record.is_parent() && sub.record &&
        std::find(held.begin(), held.end(), sub.record.type()) == held.end()) {
      out.push_back(path + " " + sub.name + ": its record does not fit its parent's member");
    }
    collect_faults(sub, path + " " + sub.name, out);
  }
}

}  // namespace

std::vector<std::string> binding_faults(const Command& root) {
  std::vector<std::string> out;
  collect_faults(root, root.name, out);
  return out;
}

// Returns the first argument with the id, or null when there is none.
const Arg* find_arg(const Command& cmd, std::string_view id) {
  for (const Arg& a : cmd.args)
    if (a.id == id) return &a;
  return nullptr;
}

}  // namespace cli
