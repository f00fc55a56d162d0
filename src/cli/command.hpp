#pragma once
// Declarations of a command tree. Programs declare their trees as tables of these records with
// designated initialisers, each argument naming the record member it fills; the layer matches,
// types, reads into the records, renders and reports.

#include <optional>
#include <string>
#include <vector>

#include "cli/binding.hpp"

namespace cli {

enum class Kind {
  Flag,        // no value; true when given
  Option,      // takes a value after --long, --long=, -s, -sVALUE
  Positional,  // filled from bare words in declaration order
};

struct Arg {
  std::string id;
  Field field;                     // the member it fills; a bool member makes it a flag
  Kind kind = Kind::Option;
  char short_name = 0;             // 0: no short form
  std::string long_name;           // empty: the id with '_' turned into '-'
  std::string value_name;          // empty: the id in upper case
  ValueType type = ValueType::Text;          // taken from the member when there is one
  std::vector<std::string> possible_values;  // for ValueType::Enum, matched exactly; an
                                             // enumeration member's names when not given
  bool required = false;
  std::optional<std::string> default_value;  // converted like a given value
  std::string env;                 // environment binding, read when the tree is built
  bool append = false;             // may be repeated; values are appended
  int values_per_occurrence = 1;   // options only
  bool trailing = false;           // positional: one or more words, only after `--`
  bool global = false;             // copied into every subcommand below
  std::string help;

  // Filled when the tree is built.
  std::optional<std::string> env_value;
  bool propagated = false;  // a copy of an ancestor's global argument
};

struct Command {
  std::string name;
  Record record;                     // the record it makes; when not named, the one its first
                                     // argument's member belongs to
  std::vector<std::string> aliases;  // hidden: never listed in help
  std::string about;
  std::string version;               // root only
  bool subcommand_required = false;
  bool help_when_bare = false;       // no argument at all: help on stderr, status 2
  std::vector<Arg> args;
  std::vector<Command> subcommands;
  std::string after_help;
};

// Completes a declared tree: derives long and value names and what the members say (a flag, the
// value type, an enumeration's values), copies global arguments into every subcommand (dropping
// a short form that the subcommand already uses), and reads the environment bindings. Call once
// on the root before parsing.
Command build_tree(Command root);

// What in a built tree cannot be read into its records, one line each: an argument that fills
// no member or a member of another record than its command's, a flag whose member is not a
// `bool`, a parent without a member for its chosen subcommand or whose member cannot hold a
// subcommand's record. Empty for a sound tree.
std::vector<std::string> binding_faults(const Command& root);

// The text an argument shows in usage lines and error messages: "--project <PROJECT>",
// "--dry-run", "<COMMAND>...".
std::string arg_usage(const Arg& arg);

const Arg* find_arg(const Command& cmd, std::string_view id);

}  // namespace cli
