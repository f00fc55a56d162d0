/*
 * Checks whole help pages rendered from the sample tree. help_of parses words that ask for help,
 * and the page comes back as the error side of cli::parse. The pages cover the root command list
 * and global options, option notes with defaults, possible values and environment names, and the
 * usage of positionals and required options. They also cover a global option whose short letter is
 * taken locally.
 */
#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "platform/environment.hpp"
#include "tree.hpp"

namespace {

// A help request yields no matches, so a success is a failed expectation and gives an empty page.
std::string help_of(const std::vector<std::string>& words) {
  const cli::Command tree = cli_test::sample_tree();
  auto m = cli::parse(tree, "tool", words);
  EXPECT_FALSE(m.has_value());
  return m ? std::string() : m.error().text;
}

TEST(Help, RootListsCommandsWithoutAliasesAndGlobalBeforeHelpAndVersion) {
  // Aliases r and e are left out of the command list. The global -v is placed before help and
  // version.
  EXPECT_EQ(help_of({"--help"}),
            "Sample tool\n\n"
            "Usage: tool [OPTIONS] <COMMAND>\n\n"
            "Commands:\n"
            "  run     Run a command\n"
            "  export  Export values\n"
            "  diff    Compare\n"
            "  get     Get one entry\n"
            "  group   A group\n"
            "  help    Print this message or the help of the given subcommand(s)\n\n"
            "Options:\n"
            "  -v, --verbose  Global verbose output\n"
            "  -h, --help     Print help\n"
            "  -V, --version  Print version\n");
}

TEST(Help, NotesInOrderAndNeverAnEnvironmentValue) {
  // Set before the tree is built so the token argument is bound to it. The page may name the
  // variable but must never show its value, and the variable is removed again afterwards.
  platform::set_env("CLI_TEST_TOKEN", "kldr_agt_do-not-print");
  const std::string page = help_of({"export", "-h"});
  platform::unset_env("CLI_TEST_TOKEN");
  EXPECT_EQ(page,
            "Export values\n\n"
            "Usage: tool export [OPTIONS]\n\n"
            "Options:\n"
            "  -f, --format <FORMAT>  Format [default: env] [possible values: env, json, yaml, csv]\n"
            "  -t, --target <TARGET>  Target\n"
            "  -t, --token <TOKEN>    Token [env: CLI_TEST_TOKEN]\n"
            "  -v, --verbose          Global verbose output\n"
            "  -h, --help             Print help\n");
  EXPECT_EQ(page.find("do-not-print"), std::string::npos);
}

TEST(Help, PositionalsRequiredOptionsAndDroppedGlobalShort) {
  EXPECT_EQ(help_of({"help", "run"}),
            "Run a command\n\n"
            "Usage: tool run [OPTIONS] --project <PROJECT> -- <COMMAND>...\n\n"
            "Arguments:\n"
            "  <COMMAND>...  The command\n\n"
            "Options:\n"
            "  -p, --project <PROJECT>  Project\n"
            "  -a, --agent-share        Share\n"
            "  -t, --token <TOKEN>      Token [env: CLI_TEST_TOKEN]\n"
            "  -v, --verbose            Global verbose output\n"
            "  -h, --help               Print help\n");
  // In "set" the short -v belongs to --value, so the global --verbose is listed without a short
  // letter, only its long name indented past the missing "-v,".
  const std::string set = help_of({"group", "help", "set"});
  EXPECT_NE(set.find("  -v, --value <VALUE>  Value\n"), std::string::npos) << set;
  EXPECT_NE(set.find("      --verbose        Global verbose output\n"), std::string::npos) << set;
  const std::string diff = help_of({"diff", "--help"});
  // Two values per occurrence are shown as two placeholders.
  EXPECT_NE(diff.find("  -e, --env <ENV> <ENV>  Environments\n"), std::string::npos) << diff;
}

}  // namespace
