// Declarations that name the members they fill: the records read out of a parse, the reader's
// own errors, and the faults a tree's bindings can have.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/reader.hpp"

namespace {

namespace rec {
// The two names match the two enumerators, and the test of argument types below expects exactly
// these as the possible values of --format, so "yaml" is refused at parse time.
enum class Format { Env, Json };
constexpr std::array<std::string_view, 2> kFormatNames = {"env", "json"};
constexpr const std::array<std::string_view, 2>& enum_names(Format) { return kFormatNames; }

// Filled by the local --verbose flag of "group list". That flag shares its id with the root's
// global flag, so one word sets both this and Root::verbose.
struct List {
  bool verbose = false;
  bool operator==(const List&) const = default;
};
// `value` is optional on the command line but not in the record: its absence is the reader's.
struct Set {
  std::string value;
  bool operator==(const Set&) const = default;
};
// Which alternative `action` holds is chosen by the subcommand word under "group": list or set.
struct Group {
  std::variant<List, Set> action;
  bool operator==(const Group&) const = default;
};
// These initialisers are not what a parse leaves behind. A bare "export" gets count 1 and ratio
// 0.5 from the declared default_value strings, and format Env from "env".
struct Export {
  Format format = Format::Env;
  // Stays empty unless --target is given, since that argument has no default.
  std::optional<std::string> target;
  std::uint64_t count = 0;
  double ratio = 0;
  bool operator==(const Export&) const = default;
};
// `command` is filled by the trailing positional, which takes every word after "--".
struct Run {
  std::string project;
  std::vector<std::string> command;
  bool operator==(const Run&) const = default;
};
// Has no members, so two Status values always compare equal. The test can then only tell whether
// this alternative was chosen.
struct Status {
  bool operator==(const Status&) const = default;
};
// The alternatives of `command` pair with the subcommands group, export, run and status. The
// subcommand word decides which one the reader builds.
struct Root {
  bool verbose = false;
  std::variant<Group, Export, Run, Status> command;
  bool operator==(const Root&) const = default;
};
}  // namespace rec

using cli::Command;
using cli::Kind;
using Words = std::vector<std::string>;

// Undeclared: returns the description before build_tree. Tests that build it call build_tree each
// time, and the fault test edits a copy. record(&Root::command) names the member that subcommand
// records fill, while record<T>() makes a leaf record.
Command declared() {
  using namespace rec;
  return {
      .name = "prog",
      .record = cli::record(&Root::command),
      .subcommand_required = true,
      .args = {{.id = "verbose", .field = &Root::verbose, .short_name = 'v', .global = true,
                .help = "Verbose"}},
      .subcommands = {
          {.name = "group",
           .record = cli::record(&Group::action),
           .subcommand_required = true,
           .subcommands = {{.name = "list",
                            .record = cli::record<List>(),
                            .args = {{.id = "verbose", .field = &List::verbose, .help = "More"}}},
                           {.name = "set",
                            .record = cli::record<Set>(),
                            .args = {{.id = "value", .field = &Set::value, .short_name = 'v',
                                      .help = "Value"}}}}},
          {.name = "export",
           .record = cli::record<Export>(),
           .args = {{.id = "format", .field = &Export::format, .short_name = 'f',
                     .default_value = "env", .help = "Format"},
                    {.id = "target", .field = &Export::target, .help = "Target"},
                    {.id = "count", .field = &Export::count, .default_value = "1", .help = "Count"},
                    {.id = "ratio", .field = &Export::ratio, .default_value = "0.5", .help = "Ratio"}}},
          {.name = "run",
           .record = cli::record<Run>(),
           .args = {{.id = "project", .field = &Run::project, .short_name = 'p', .required = true},
                    {.id = "command", .field = &Run::command, .kind = Kind::Positional,
                     .required = true, .trailing = true}}},
          {.name = "status", .record = cli::record<Status>()}}};
}

// Builds a new tree on every call, then parses and reads into Root in one step. A usage error or a
// reader error comes back as the same Exit.
std::expected<rec::Root, cli::Exit> parse(const Words& words) {
  return cli::parse_into<rec::Root>(cli::build_tree(declared()), "prog", words);
}

TEST(Binding, EveryKindOfMemberIsFilled) {
  using namespace rec;
  struct Case {
    Words words;
    Root expected;
  };
  // Traced case 1: the words {"export"} give verbose false, format Env, no target, count 1 and
  // ratio 0.5, all from the declared defaults.
  const Case cases[] = {
      {{"export"}, {.command = Export{.count = 1, .ratio = 0.5}}},
      {{"-v", "export", "-f", "json", "--target", "t", "--count", "3", "--ratio", "2"},
       {.verbose = true, .command = Export{Format::Json, "t", 3, 2.0}}},
      {{"run", "-p", "x", "--", "a", "-b"}, {.command = rec::Run{"x", {"a", "-b"}}}},
      // The local flag of the global id sets both.
      {{"group", "list", "--verbose"}, {.verbose = true, .command = Group{List{true}}}},
      {{"group", "set", "-v", "x"}, {.command = Group{Set{"x"}}}},
      {{"status", "--verbose"}, {.verbose = true, .command = Status{}}},
  };
  for (const auto& c : cases) {
    auto root = parse(c.words);
    // On the first failing case the loop stops, printing its first word and the report text.
    ASSERT_TRUE(root.has_value()) << c.words.front() << "\n" << root.error().text;
    EXPECT_TRUE(*root == c.expected) << c.words.front();
  }
}

TEST(Binding, MembersSayTheKindTypeAndValuesOfTheirArguments) {
  const Command tree = cli::build_tree(declared());
  // Index 1 is export, because subcommands keep their declared order: group, export, run, status.
  const Command& exp = tree.subcommands[1];
  EXPECT_EQ(cli::find_arg(exp, "format")->type, cli::ValueType::Enum);
  EXPECT_EQ(cli::find_arg(exp, "format")->possible_values, (Words{"env", "json"}));
  EXPECT_EQ(cli::find_arg(exp, "count")->type, cli::ValueType::U64);
  EXPECT_EQ(cli::find_arg(exp, "ratio")->type, cli::ValueType::F64);
  EXPECT_EQ(cli::find_arg(tree, "verbose")->kind, Kind::Flag);

  auto bad = parse({"export", "-f", "yaml"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text,
            "error: invalid value 'yaml' for '--format <FORMAT>'\n"
            "  [possible values: env, json]\n\n"
            "For more information, try '--help'.\n");
  auto count = parse({"export", "--count", "x"});
  ASSERT_FALSE(count.has_value());
  // Only the first line is compared. Its reason after the colon is the one parse_u64 gives for a
  // non-digit.
  EXPECT_EQ(count.error().text.substr(0, count.error().text.find('\n')),
            "error: invalid value 'x' for '--count <COUNT>': invalid digit found in string");
}

TEST(Binding, AMemberThatMustHoldAValueAndHasNoneIsAReaderError) {
  auto set = parse({"group", "set"});
  ASSERT_FALSE(set.has_value());
  // Status 2 puts this among usage errors, not fatal stops. The report shows the root's usage
  // line, not one for "prog group set".
  EXPECT_EQ(set.error().status, 2);
  EXPECT_EQ(set.error().text,
            "error: the following required argument was not provided: value\n\n"
            "Usage: prog [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

TEST(Binding, AValueOfAnotherTypeThanItsMemberIsTheFatalStop) {
  const Command tree = cli::build_tree(declared());
  // Matches built by hand, which no parse would produce. format and verbose hold values of their
  // members' types, but count holds text where the member is u64.
  cli::Matches root;
  {
    cli::Matches leaf;
    leaf.slot("format").values = {cli::Value(cli::EnumValue{"json"})};
    leaf.slot("count").values = {cli::Value(std::string("7"))};
    root.slot("verbose").values = {cli::Value(false)};
    root.set_subcommand("export", std::move(leaf));
  }
  // Reading stops at the first member whose value has another type, here `count`, and gives a
  // Mismatch.
  auto r = cli::read<rec::Root>(tree, root);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, cli::ReaderErrorKind::Mismatch);
  const cli::Exit exit = cli::reader_error_exit(tree, "prog", r.error());
  // A mismatch renders as a fatal stop on standard error with status 101, unlike the status 2 of
  // usage errors.
  EXPECT_EQ(exit.status, 101);
  EXPECT_TRUE(exit.to_stderr);
  EXPECT_TRUE(exit.text.starts_with("fatal error: Mismatch between definition and access of "
                                    "`count`. Could not downcast to u64"))
      << exit.text;
}

TEST(Binding, FaultsOfATreesBindings) {
  // The tree as declared has no faults, so the list is empty.
  EXPECT_EQ(cli::binding_faults(cli::build_tree(declared())), Words{});

  // A record outside the tree. Pointing an argument at its members makes that argument fill "a
  // member of another record".
  struct Other {
    bool flag = false;
    std::string text;
  };
  Command faulty = declared();
  Command& exp = faulty.subcommands[1];
  exp.args.push_back({.id = "other", .field = &Other::text});               // another record
  exp.args.push_back({.id = "loose"});                                       // no member
  exp.args.push_back({.id = "switch", .field = &Other::flag, .kind = Kind::Positional});
  exp.args.push_back({.id = "flagged", .field = &rec::Export::target, .kind = Kind::Flag});
  // The group now makes a whole Group record instead of naming its `action` member, so list and
  // set have nothing to fill.
  faulty.subcommands[0].record = cli::record<rec::Group>();                  // no member for it
  faulty.subcommands.push_back({.name = "stray", .record = cli::record<Other>()});
  faulty.subcommands.push_back({.name = "bare"});
  // Faults are listed by path, with subcommand faults before their arguments and arguments in
  // declared order. One argument can have several faults: "switch" fills a member of Other and
  // puts a bool on a positional.
  EXPECT_EQ(cli::binding_faults(cli::build_tree(faulty)),
            (Words{"prog group: no member for its subcommand",
                   "prog export other: fills a member of another record",
                   "prog export loose: fills no member",
                   "prog export switch: fills a member of another record",
                   "prog export switch: a bool member on a non-flag",
                   "prog export flagged: a flag on a non-bool member",
                   "prog stray: its record does not fit its parent's member",
                   "prog bare: makes no record"}));
}

}  // namespace
