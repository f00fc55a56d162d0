// The behaviours of the shared command-line layer that keldplus relies on, on a small tree of
// the same shape: a global flag, a subcommand that declares the same id, a subcommand whose own
// option takes the global flag's letter, hidden aliases, an enumeration, and an option taking
// two values per occurrence.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/parser.hpp"

namespace {

using cli::Command;
using cli::Kind;

Command tree() {
  // The root requires a subcommand and shows help when called bare. `group` has the same two
  // settings and nests `list` and `set`, which reuse the global flag's id and letter respectively.
  return cli::build_tree(
      {.name = "prog",
       .version = "1.0",
       .subcommand_required = true,
       .help_when_bare = true,
       .args = {{.id = "verbose", .kind = Kind::Flag, .short_name = 'v', .global = true,
                 .help = "Global verbose output"}},
       .subcommands = {
           {.name = "group",
            .aliases = {"g"},
            .about = "A group",
            .subcommand_required = true,
            .help_when_bare = true,
            .subcommands = {{.name = "list",
                             .about = "Own verbose",
                             .args = {{.id = "verbose", .kind = Kind::Flag, .help = "Details"}}},
                            {.name = "set",
                             .about = "Own -v",
                             .args = {{.id = "value", .short_name = 'v', .help = "Value"}}}}},
           {.name = "export",
            .aliases = {"e"},
            .about = "Enumeration",
            .args = {{.id = "format", .short_name = 'f', .type = cli::ValueType::Enum,
                      .possible_values = {"env", "json", "yaml", "csv"},
                      .default_value = "env", .help = "Format"}}},
           {.name = "diff",
            .about = "Pairs",
            .args = {{.id = "env", .short_name = 'e', .append = true, .values_per_occurrence = 2,
                      .help = "Names"}}},
           {.name = "status", .about = "Nothing"}}});
}

std::expected<cli::Matches, cli::Exit> parse(const std::vector<std::string>& words) {
  return cli::parse(tree(), "prog", words);
}

std::string first_line(const cli::Exit& e) { return e.text.substr(0, e.text.find('\n')); }

// The value is false when the id was never matched or has no values. The first value is read as a
// bool, so it is only meaningful for flag ids.
bool flag_at(const cli::Matches& m, const char* id) {
  const cli::ArgValues* v = m.find(id);
  return v != nullptr && !v->values.empty() && std::get<bool>(v->values.front());
}

TEST(KeldplusBehaviours, GlobalFlagMergesAlongThePathAndIntoASameIdLocalFlag) {
  struct Case {
    std::vector<std::string> words;
    bool root, leaf;
  };
  const Case cases[] = {
      {{"group", "list"}, false, false},
      {{"-v", "group", "list"}, true, true},
      {{"group", "-v", "list"}, true, true},
      {{"group", "list", "--verbose"}, true, true},  // the local flag sets the global one too
      {{"status", "-v"}, true, true},
  };
  // Each case walks down to the deepest matched subcommand. It then checks the flag there and at
  // the root, showing that a global flag given at any level is seen at both.
  for (const auto& c : cases) {
    auto m = parse(c.words);
    ASSERT_TRUE(m.has_value()) << c.words.back();
    cli::Matches* level = &*m;
    while (level->subcommand_mut() != nullptr) level = level->subcommand_mut();
    EXPECT_EQ(flag_at(*level, "verbose"), c.leaf) << c.words.back();
    EXPECT_EQ(flag_at(*m, "verbose"), c.root) << c.words.back();
  }
}

TEST(KeldplusBehaviours, GlobalShortFormYieldsToALocalLetterAndToALocalId) {
  // In `set`, -v is the value; the global flag stays reachable by its long name.
  auto m = parse({"group", "set", "-v", "x", "--verbose"});
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(flag_at(*m, "verbose"));
  // `list` declares `verbose` itself, without a short form: -v is unknown there.
  auto bad = parse({"group", "list", "-v"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(first_line(bad.error()), "error: unexpected argument '-v' found");
}

TEST(KeldplusBehaviours, GlobalFlagOncePerLevel) {
  // Once at the root and once under `status` is accepted; the limit applies per level.
  EXPECT_TRUE(parse({"-v", "status", "-v"}).has_value());
  // The same flag twice at one level is refused, with the error naming its long form.
  auto twice = parse({"-v", "-v", "status"});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(first_line(twice.error()),
            "error: the argument '--verbose' cannot be used multiple times");
}

TEST(KeldplusBehaviours, HiddenAliasesSelectTheCanonicalNameAndAppearInTheMissingList) {
  // The alias `g` selects `group`, and the match reports the canonical name, not the alias.
  auto m = parse({"g", "list"});
  ASSERT_TRUE(m.has_value());
  ASSERT_NE(m->subcommand_name(), nullptr);
  EXPECT_EQ(*m->subcommand_name(), "group");

  auto missing = parse({"-v"});
  ASSERT_FALSE(missing.has_value());
  // In the missing-subcommand message, each alias is listed right after its command, and `help`
  // comes last.
  EXPECT_NE(missing.error().text.find("  [subcommands: group, g, export, e, diff, status, help]\n"),
            std::string::npos)
      << missing.error().text;
}

TEST(KeldplusBehaviours, EnumerationRefusalsListThePossibleValuesAndSuggestACloseOne) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
  };
  // Refusals exit with status 2 and list every possible value. A tip is added only when a value is
  // close to the input, and "JSON" gets none, since matching is case-sensitive. An empty value
  // after `=` counts as no value at all.
  const Case cases[] = {
      {{"export", "-f", "jsn"},
       "error: invalid value 'jsn' for '--format <FORMAT>'\n"
       "  [possible values: env, json, yaml, csv]\n\n"
       "  tip: a similar value exists: 'json'\n\n"
       "For more information, try '--help'.\n"},
      // No case folding, and nothing close enough to suggest.
      {{"export", "--format", "JSON"},
       "error: invalid value 'JSON' for '--format <FORMAT>'\n"
       "  [possible values: env, json, yaml, csv]\n\n"
       "For more information, try '--help'.\n"},
      {{"export", "--format="},
       "error: a value is required for '--format <FORMAT>' but none was supplied\n"
       "  [possible values: env, json, yaml, csv]\n\n"
       "For more information, try '--help'.\n"},
  };
  for (const auto& c : cases) {
    auto m = parse(c.words);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().status, 2);
    EXPECT_EQ(m.error().text, c.text);
  }
}

TEST(KeldplusBehaviours, TwoValuesPerOccurrenceAreAppendedInOrder) {
  auto m = parse({"diff", "-e", "dev", "prod", "--env", "staging", "production"});
  ASSERT_TRUE(m.has_value());
  auto sub = m->take_subcommand();
  // Both occurrences are stored in one list, two values each, in command-line order.
  auto env = sub->second.take_many_texts("env");
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(*env, (std::vector<std::string>{"dev", "prod", "staging", "production"}));

  // An occurrence with only one of its two values is refused, and the message counts what was
  // given.
  auto one = parse({"diff", "-e", "dev"});
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(first_line(one.error()),
            "error: 2 values required for '--env <ENV> <ENV>' but 1 was provided");
  auto third = parse({"diff", "-e", "dev", "prod", "qa"});
  ASSERT_FALSE(third.has_value());
  // A third value does not join the occurrence; it is read as a stray argument.
  EXPECT_EQ(first_line(third.error()), "error: unexpected argument 'qa' found");
}

}  // namespace
