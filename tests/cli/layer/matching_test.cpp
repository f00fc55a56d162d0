/*
 * Runs cli::parse over the shared sample tree and checks the Matches or the error report it gives.
 * The cases cover aliases, global flags, shared short letters, enum values, options with two
 * values per occurrence, positionals, the "--" separator, suggestions, version and environment
 * binding. The later tests read values back out of Matches, where each take removes what it
 * returns. error_of insists on usage errors, status 2 on standard error; help and version replies
 * come back on the same error side with status 0.
 */
#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "cli/report.hpp"
#include "platform/environment.hpp"
#include "tree.hpp"

namespace {

using Words = std::vector<std::string>;

std::expected<cli::Matches, cli::Exit> parse(const Words& words) {
  // Static, so it is built on the first call. Whatever CLI_TEST_TOKEN held then is what every
  // later parse in this file sees. The environment test builds its own trees for that reason.
  static const cli::Command tree = cli_test::sample_tree();
  return cli::parse(tree, "tool", words);
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The text of the error report for `words`; fails the test when the parse succeeds.
std::string error_of(const Words& words) {
  auto m = parse(words);
  EXPECT_FALSE(m.has_value());
  if (m) return {};
  EXPECT_EQ(m.error().status, 2);
  EXPECT_TRUE(m.error().to_stderr);
  return m.error().text;
}

// False when the id is missing or has no values. A front value that is not a bool makes std::get
// throw.
bool flag(const cli::Matches& m, const char* id) {
  const auto* v = m.find(id);
  return v && !v->values.empty() && std::get<bool>(v->values.front());
}

TEST(Matching, HiddenAliasSelectsTheCanonicalSubcommand) {
  auto m = parse({"r", "-p", "my-api", "--", "npm", "start"});
  ASSERT_TRUE(m);
  ASSERT_NE(m->subcommand_name(), nullptr);
  EXPECT_EQ(*m->subcommand_name(), "run");
}

TEST(Matching, GlobalFlagAnywhereOnThePathSetsItEverywhere) {
  for (const Words& words : {Words{"-v", "run", "-p", "x", "--", "a"},
                             Words{"run", "--verbose", "-p", "x", "--", "a"},
                             Words{"-v", "run", "-v", "-p", "x", "--", "a"}}) {
    auto m = parse(words);
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_TRUE(flag(*m, "verbose"));
    // However the flag was placed, run's own matches report it too.
    EXPECT_TRUE(flag(*m->subcommand_matches(), "verbose"));
  }
  auto quiet = parse({"run", "-p", "x", "--", "a"});
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(flag(*quiet, "verbose"));
}

TEST(Matching, GlobalFlagOncePerLevel) {
  // Twice at one level is refused. Once at the root and once in run, as in the case above, is
  // allowed.
  EXPECT_EQ(first_line(error_of({"-v", "-v", "run", "-p", "x", "--", "a"})),
            "error: the argument '--verbose' cannot be used multiple times");
}

TEST(Matching, LocalFlagOfTheGlobalIdSetsTheGlobalToo) {
  auto m = parse({"group", "list", "--verbose"});
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_TRUE(flag(*m, "verbose"));
  auto root_given = parse({"-v", "group", "list"});
  ASSERT_TRUE(root_given);
  // A global given at the root also reaches the grandchild "list".
  EXPECT_TRUE(flag(*root_given->subcommand_matches()->subcommand_matches(), "verbose"));
}

// "-v" under set is the short of --value, so "-v x" fills value with "x" and leaves verbose false.
// The long --verbose still reaches the global.
TEST(Matching, TakenShortLetterBelongsToTheLocalOption) {
  auto m = parse({"group", "set", "-v", "x"});
  ASSERT_TRUE(m) << m.error().text;
  const cli::Matches& set = *m->subcommand_matches()->subcommand_matches();
  EXPECT_EQ(std::get<std::string>(set.find("value")->values.front()), "x");
  EXPECT_FALSE(flag(*m, "verbose"));
  auto both = parse({"group", "set", "--verbose", "-v", "x"});
  ASSERT_TRUE(both);
  EXPECT_TRUE(flag(*both, "verbose"));
}

// export declares -t for both target and token, and the one declared first, target, takes it.
TEST(Matching, TwoArgumentsSharingAShortNameFirstDeclaredWins) {
  auto m = parse({"export", "-t", "file.env"});
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->subcommand_matches()->given("target"));
  EXPECT_FALSE(m->subcommand_matches()->given("token"));
}

TEST(Matching, EnumMatchesExactlyAndListsPossibleValues) {
  auto defaulted = parse({"export"});
  ASSERT_TRUE(defaulted);
  // The default is stored as an EnumValue, the same as a typed one.
  EXPECT_EQ(std::get<cli::EnumValue>(defaulted->subcommand_matches()->find("format")->values[0]).text,
            "env");
  // Matching is case-sensitive, so "JSON" is refused with the full list of values.
  EXPECT_EQ(error_of({"export", "--format", "JSON"}),
            "error: invalid value 'JSON' for '--format <FORMAT>'\n"
            "  [possible values: env, json, yaml, csv]\n\n"
            "For more information, try '--help'.\n");
  EXPECT_EQ(error_of({"export", "--format="}),
            "error: a value is required for '--format <FORMAT>' but none was supplied\n"
            "  [possible values: env, json, yaml, csv]\n\n"
            "For more information, try '--help'.\n");
}

TEST(Matching, ExactlyTwoValuesPerOccurrenceAppended) {
  // Two occurrences of two values each are appended in order, giving four values.
  auto m = parse({"diff", "--env", "dev", "prod", "-e", "staging", "production"});
  ASSERT_TRUE(m) << m.error().text;
  // take_many_texts gives an expected holding an optional, and both layers must be present here.
  auto values = m->subcommand_mut()->take_many_texts("env");
  ASSERT_TRUE(values && *values);
  EXPECT_EQ(**values, (Words{"dev", "prod", "staging", "production"}));

  EXPECT_EQ(first_line(error_of({"diff", "--env", "dev"})),
            "error: 2 values required for '--env <ENV> <ENV>' but 1 was provided");
  // A word that starts with a hyphen never fills the second slot, so "-n" leaves the occurrence
  // one value short.
  EXPECT_EQ(first_line(error_of({"diff", "--env", "dev", "-n", "2"})),
            "error: 2 values required for '--env <ENV> <ENV>' but 1 was provided");
  // Once two values are taken, "c" falls to the positionals, and diff has none.
  EXPECT_EQ(first_line(error_of({"diff", "--env", "a", "b", "c"})),
            "error: unexpected argument 'c' found");
}

TEST(Matching, PositionalsStandBeforeBetweenOrAfterOptions) {
  for (const Words& words : {Words{"get", "ID", "--folder", "f", "-c"},
                             Words{"get", "--folder", "f", "ID", "-c"},
                             Words{"get", "-c", "--folder=f", "ID"}}) {
    auto m = parse(words);
    ASSERT_TRUE(m) << m.error().text;
    const cli::Matches& get = *m->subcommand_matches();
    EXPECT_EQ(std::get<std::string>(get.find("id")->values[0]), "ID");
    EXPECT_EQ(std::get<std::string>(get.find("folder")->values[0]), "f");
    EXPECT_TRUE(flag(get, "copy"));
  }
  // get has one positional, so a second word is unexpected.
  EXPECT_EQ(first_line(error_of({"get", "ID", "OTHER"})), "error: unexpected argument 'OTHER' found");
}

TEST(Matching, MissingSubcommandListsNamesWithAliasesAndHelp) {
  // Each alias follows its name, and the implicit help subcommand is listed too.
  EXPECT_EQ(error_of({"-v"}),
            "error: 'tool' requires a subcommand but one was not provided\n"
            "  [subcommands: run, r, export, e, diff, get, group, help]\n\n"
            "Usage: tool [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

// With help_when_bare, a bare group replies with its own help page as a usage error. Asking for
// the same page through help gives identical text with status 0 on standard output.
TEST(Matching, BareGroupShowsItsHelpAsAnError) {
  auto m = parse({"group"});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().status, 2);
  EXPECT_TRUE(m.error().to_stderr);
  EXPECT_EQ(first_line(m.error().text), "A group");
  auto asked = parse({"help", "group"});
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().status, 0);
  EXPECT_FALSE(asked.error().to_stderr);
  EXPECT_EQ(asked.error().text, m.error().text);
}

TEST(Matching, SimilarSubcommandsAreSuggestedAliasesIncluded) {
  // Aliases are matched too, so "exprt" suggests both export and e.
  EXPECT_EQ(error_of({"exprt"}),
            "error: unrecognized subcommand 'exprt'\n\n"
            "  tip: some similar subcommands exist: 'export', 'e'\n\n"
            "Usage: tool [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

TEST(Matching, UnknownOptionTipsForSimilarNameAndForPositionals) {
  EXPECT_EQ(error_of({"run", "-p", "x", "--agent-shar"}),
            "error: unexpected argument '--agent-shar' found\n\n"
            "  tip: a similar argument exists: '--agent-share'\n"
            "  tip: to pass '--agent-shar' as a value, use '-- --agent-shar'\n\n"
            "Usage: tool run --project <PROJECT> -- <COMMAND>...\n\n"
            "For more information, try '--help'.\n");
}

// The same result from four spellings: a cluster whose last letter takes the next word, a value
// attached inside a cluster, "-p=", and the long form with "=".
TEST(Matching, ClustersAttachedAndEqualsForms) {
  for (const Words& words : {Words{"run", "-ap", "my-api", "--", "x"},
                             Words{"run", "-apmy-api", "--", "x"},
                             Words{"run", "-a", "-p=my-api", "--", "x"},
                             Words{"run", "--agent-share", "--project=my-api", "--", "x"}}) {
    auto m = parse(words);
    ASSERT_TRUE(m) << m.error().text;
    const cli::Matches& run = *m->subcommand_matches();
    EXPECT_TRUE(flag(run, "agent_share"));
    EXPECT_EQ(std::get<std::string>(run.find("project")->values[0]), "my-api");
  }
}

TEST(Matching, AWordBeginningWithAHyphenIsNeverAValue) {
  // "-x" is not taken as the project, even though it names no option of run.
  EXPECT_EQ(first_line(error_of({"run", "-p", "-x", "--", "a"})),
            "error: a value is required for '--project <PROJECT>' but none was supplied");
  // A lone "-" does count as a value, and "--project=" gives an empty string rather than an error.
  auto dash = parse({"run", "-p", "-", "--", "a"});
  ASSERT_TRUE(dash);
  auto empty = parse({"run", "--project=", "--", "a"});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<std::string>(empty->subcommand_matches()->find("project")->values[0]), "");
}

TEST(Matching, TrailingListTakesEveryWordAfterTheSeparator) {
  // Every word after the first "--", including later "--" and "--help", goes to the trailing list.
  auto m = parse({"run", "-p", "x", "--", "sh", "-c", "--", "--help"});
  ASSERT_TRUE(m);
  auto words = m->subcommand_mut()->take_many_texts("command");
  EXPECT_EQ(**words, (Words{"sh", "-c", "--", "--help"}));
}

TEST(Matching, FlagRefusesAValueAndRepeats) {
  EXPECT_EQ(first_line(error_of({"get", "ID", "--copy=yes"})),
            "error: unexpected value 'yes' for '--copy' found; no more were expected");
  EXPECT_EQ(first_line(error_of({"get", "ID", "-cc"})),
            "error: the argument '--copy' cannot be used multiple times");
}

// Only the root has a version, so under get both -V and --version are unknown arguments.
TEST(Matching, VersionOnlyAtTheRoot) {
  auto v = parse({"-V"});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text, "tool 1.2.3\n");
  EXPECT_EQ(v.error().status, 0);
  EXPECT_EQ(first_line(error_of({"get", "--version"})), "error: unexpected argument '--version' found");
  EXPECT_EQ(first_line(error_of({"get", "-V"})), "error: unexpected argument '-V' found");
}

// The environment is read when the tree is built. An empty value set before the build survives a
// later change and still counts as given. An explicit -t overrides it, and a variable unset at
// build time leaves the token absent.
TEST(EnvironmentBinding, ReadWhenTheTreeIsBuiltAndEmptyCounts) {
  platform::set_env("CLI_TEST_TOKEN", "");
  const cli::Command tree = cli_test::sample_tree();
  platform::set_env("CLI_TEST_TOKEN", "changed-after-build");
  auto m = cli::parse(tree, "tool", {"run", "-p", "x", "--", "a"});
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<std::string>(m->subcommand_matches()->find("token")->values[0]), "");
  auto given = cli::parse(tree, "tool", {"run", "-p", "x", "-t", "cli", "--", "a"});
  ASSERT_TRUE(given);
  EXPECT_EQ(std::get<std::string>(given->subcommand_matches()->find("token")->values[0]), "cli");

  platform::unset_env("CLI_TEST_TOKEN");
  const cli::Command unset_tree = cli_test::sample_tree();
  auto absent = cli::parse(unset_tree, "tool", {"run", "-p", "x", "--", "a"});
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->subcommand_matches()->find("token"), nullptr);
}

TEST(Reader, TypedTakesMissingValuesAndMismatches) {
  auto m = parse({"diff", "-n", "7"});
  ASSERT_TRUE(m);
  // take_subcommand moves the child out, so a second call finds nothing.
  auto sub = m->take_subcommand();
  ASSERT_TRUE(sub);
  EXPECT_FALSE(m->take_subcommand());
  cli::Matches& diff = sub->second;

  // Asking for the wrong type fails, naming the id, and the value stays there for the typed take
  // below.
  auto wrong = diff.take_one<std::string>("count");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().id, "count");
  auto count = diff.take_one<std::uint64_t>("count");
  ASSERT_TRUE(count && *count);
  EXPECT_EQ(**count, 7u);
  // The second take returns an expected with an empty optional, not an error. The same holds for
  // an id never given, like env.
  auto again = diff.take_one<std::uint64_t>("count");  // each value is read once
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto absent = diff.take_many_texts("env");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
}

TEST(Reader, ReaderErrorsRenderAgainstTheRoot) {
  const cli::Command tree = cli_test::sample_tree();
  // Reader errors made outside any parse render with the root's usage line.
  EXPECT_EQ(cli::reader_error_exit(tree, "tool", cli::invalid_subcommand_error("runx")).text,
            "error: the subcommand 'runx' wasn't recognized\n\n"
            "Usage: tool [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

TEST(Utf8, InvalidArgumentIsAUsageError) {
  // A lone byte 0xFF is not valid UTF-8, and any such word is a usage error before matching.
  EXPECT_EQ(first_line(error_of({"get", "\xff"})),
            "error: invalid UTF-8 was detected in one or more arguments");
}

}  // namespace
