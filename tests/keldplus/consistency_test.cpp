// Every leaf of keldplus's tree goes through its reader twice: once with only its required
// arguments (defaults and flags must fill every other field), once with every argument given.
// The reader must ask for exactly the ids the leaf declares, each under its declared type (a type
// that differs stops the program), so a declaration and its reader cannot drift apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/parser.hpp"
#include "keldplus/cli.hpp"
#include "platform/environment.hpp"

namespace {

using Words = std::vector<std::string>;

struct Leaf {
  Words path;
  const cli::Command* command;
};

void collect(const cli::Command& cmd, Words path, std::vector<Leaf>& out) {
  if (cmd.subcommands.empty()) {
    out.push_back({path, &cmd});
    return;
  }
  for (const cli::Command& sub : cmd.subcommands) {
    Words next = path;
    next.push_back(sub.name);
    collect(sub, next, out);
  }
}

std::string sample_value(const cli::Arg& arg) {
  switch (arg.type) {
    case cli::ValueType::U64:
    case cli::ValueType::I64:
      return "7";
    case cli::ValueType::F64:
      return "0.5";
    case cli::ValueType::Enum:
      return arg.possible_values.back();
    case cli::ValueType::Text:
      break;
  }
  return "x";
}

// The leaf's command line: its path, then its options and positionals, then any trailing list.
Words command_line(const Leaf& leaf, bool everything) {
  Words words = leaf.path;
  Words trailing;
  for (const cli::Arg& arg : leaf.command->args) {
    if (arg.propagated || !(everything || arg.required)) continue;
    switch (arg.kind) {
      case cli::Kind::Flag:
        words.push_back("--" + arg.long_name);
        break;
      case cli::Kind::Option:
        words.push_back("--" + arg.long_name);
        for (int i = 0; i < arg.values_per_occurrence; ++i) words.push_back(sample_value(arg));
        break;
      case cli::Kind::Positional:
        (arg.trailing ? trailing : words).push_back(sample_value(arg));
        break;
    }
  }
  if (!trailing.empty()) {
    words.emplace_back("--");
    words.insert(words.end(), trailing.begin(), trailing.end());
  }
  return words;
}

std::string joined(const Words& words) {
  std::string s;
  for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

TEST(KeldplusConsistency, EveryLeafIsReadByExactlyTheIdsItDeclares) {
  platform::unset_env("KELDRIS_TOKEN");
  const cli::Command root = keldplus::build_cli();
  std::vector<Leaf> leaves;
  collect(root, {}, leaves);
  ASSERT_EQ(leaves.size(), 45u) << "10 plain commands and the 35 leaves of the nine groups";

  for (const Leaf& leaf : leaves) {
    std::set<std::string> declared;
    for (const cli::Arg& arg : leaf.command->args)
      if (!arg.propagated) declared.insert(arg.id);

    for (bool everything : {false, true}) {
      const Words words = command_line(leaf, everything);
      SCOPED_TRACE(joined(words));
      auto matches = cli::parse(root, "keldplus", words);
      ASSERT_TRUE(matches.has_value()) << matches.error().text;
      keldplus::ReadTrace trace;
      auto command = keldplus::from_arg_matches(*matches, &trace);
      ASSERT_TRUE(command.has_value()) << command.error().message;
      EXPECT_EQ(std::set<std::string>(trace.begin(), trace.end()), declared);
      EXPECT_EQ(trace.size(), declared.size()) << "an id read twice";
    }
  }
}

TEST(KeldplusConsistency, FieldsAreReadInDeclarationOrder) {
  // A missing value names the first field in reading order, which the declarations list in the
  // same order; help lists them that way too.
  const cli::Command root = keldplus::build_cli();
  std::vector<Leaf> leaves;
  collect(root, {}, leaves);
  for (const Leaf& leaf : leaves) {
    Words declared;
    for (const cli::Arg& arg : leaf.command->args)
      if (!arg.propagated) declared.push_back(arg.id);
    auto matches = cli::parse(root, "keldplus", command_line(leaf, true));
    ASSERT_TRUE(matches.has_value());
    keldplus::ReadTrace trace;
    ASSERT_TRUE(keldplus::from_arg_matches(*matches, &trace).has_value());
    EXPECT_EQ(trace, declared) << joined(leaf.path);
  }
}

}  // namespace
