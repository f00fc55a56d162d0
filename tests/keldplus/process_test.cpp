// keldplus's command line as a user meets it: the built program run as a process.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/process.hpp"

namespace {

using Words = std::vector<std::string>;
using test_support::run_program;

// The stream a case expects its text on. The other stream must stay empty.
enum class Stream { Out, Err };

struct Case {
  Words args;
  int status;
  Stream stream;
  std::string first_line;
  // Defaulted to empty, so one-line cases omit it.
  std::string second_line = {};  // checked when not empty
};

// Reads index + 1 lines and returns the last one read, zero-based. It returns "" when the text has
// fewer lines. For "a\nb\n", index 1 gives "b" and index 2 gives "". An empty line and a missing
// one look the same to the caller.
std::string line_at(const std::string& s, std::size_t index) {
  std::istringstream in(s);
  std::string line;
  for (std::size_t i = 0; i <= index; ++i)
    if (!std::getline(in, line)) return {};
  return line;
}

// Reads a whole file from GOLDEN_DIR. If the file cannot be opened, nothing is copied and the
// result is "", so the comparison fails instead of throwing.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(GOLDEN_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Used only to label failures. For example, {"run", "-p"} shows as "keldplus 'run' '-p'".
std::string shown(const Words& args) {
  std::string s = "keldplus";
  for (const auto& a : args) s += " '" + a + "'";
  return s;
}

// Runs the built program once per case. The expected stream must start with first_line, and
// second_line is checked when given. The other stream must be entirely empty, so a message printed
// on the wrong stream fails. A status mismatch also prints standard error to show why.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = run_program(KELDPLUS_BIN, c.args);
    const std::string& text = c.stream == Stream::Out ? r.out : r.err;
    const std::string& other = c.stream == Stream::Out ? r.err : r.out;
    EXPECT_EQ(r.status, c.status) << shown(c.args) << "\n" << r.err;
    EXPECT_EQ(line_at(text, 0), c.first_line) << shown(c.args);
    if (!c.second_line.empty()) {
      EXPECT_EQ(line_at(text, 1), c.second_line) << shown(c.args);
    }
    EXPECT_EQ(other, "") << shown(c.args);
  }
}

// The first line of the top-level help.
const std::string kAbout = "Keldris CLI - Secure secrets management and agent workspace";
// The first line of a missing-argument error. The second line names the missing argument, indented
// by two spaces.
const std::string kMissing = "error: the following required arguments were not provided:";

// Help that was asked for goes to standard output with status 0. A bare command, or a command
// group given without a subcommand, prints its help to standard error with status 2. "--version"
// and "-V" exist only at the top level, so under run or status they are unexpected arguments.
TEST(KeldplusCommandLine, HelpVersionAndBareCommands) {
  check({
      {{}, 2, Stream::Err, kAbout},
      {{"--help"}, 0, Stream::Out, kAbout},
      {{"-h"}, 0, Stream::Out, kAbout},
      {{"help"}, 0, Stream::Out, kAbout},
      {{"--version"}, 0, Stream::Out, "keld 2.2.0"},
      {{"-V"}, 0, Stream::Out, "keld 2.2.0"},
      {{"help", "export"}, 0, Stream::Out, "Export secrets in various formats"},
      {{"agent-share", "help", "list"}, 0, Stream::Out, "List projects in Agent Share workspace"},
      {{"env", "help", "delete"}, 0, Stream::Out, "Delete an environment file"},
      {{"help", "pw", "get"}, 0, Stream::Out, "Get password details"},
      {{"project"}, 2, Stream::Err, "Project management"},
      {{"project", "--help"}, 0, Stream::Out, "Project management"},
      {{"hook"}, 2, Stream::Err, "Git hook management"},
      {{"config"}, 2, Stream::Err, "Configuration management"},
      {{"generate"}, 2, Stream::Err, "Generate passwords, UUIDs, tokens"},
      {{"bulk"}, 2, Stream::Err, "Bulk operations (import/export)"},
      {{"password"}, 2, Stream::Err, "Password management (Agent Share)"},
      {{"secret"}, 2, Stream::Err, "Secret management within projects"},
      {{"env"}, 2, Stream::Err, "Environment/file management"},
      {{"run", "--version"}, 2, Stream::Err, "error: unexpected argument '--version' found"},
      {{"status", "-V"}, 2, Stream::Err, "error: unexpected argument '-V' found"},
  });
}

TEST(KeldplusCommandLine, GoldenHelpPages) {
  auto root = run_program(KELDPLUS_BIN, {"--help"});
  // The bare call's standard error must match the "--help" page byte for byte.
  EXPECT_EQ(root.out, golden("root_help.txt"));
  auto bare = run_program(KELDPLUS_BIN, {});
  EXPECT_EQ(bare.err, golden("root_help.txt"));

  // The help never shows the variable's value, only its name.
  auto env = test_support::base_env();
  env["KELDRIS_TOKEN"] = "kldr_agt_do_not_show";
  auto run = run_program(KELDPLUS_BIN, {"run", "--help"}, {.env = env});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, golden("run_help.txt"));
  // "r" reaches run and "-h" is short for "--help", so both give the same golden page.
  EXPECT_EQ(run_program(KELDPLUS_BIN, {"r", "-h"}).out, golden("run_help.txt"));

  // A bare group prints its full help on standard error with status 2. "help agent-share" prints
  // the same text on standard output with status 0.
  auto share = run_program(KELDPLUS_BIN, {"agent-share"});
  EXPECT_EQ(share.status, 2);
  EXPECT_EQ(share.err, golden("agent_share_help.txt"));
  auto share_help = run_program(KELDPLUS_BIN, {"help", "agent-share"});
  EXPECT_EQ(share_help.status, 0);
  EXPECT_EQ(share_help.out, golden("agent_share_help.txt"));

  // The global "-v" alone gives no subcommand. The error goes to standard error with status 2 and
  // matches its own golden text.
  auto missing = run_program(KELDPLUS_BIN, {"-v"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, golden("missing_subcommand.txt"));
}

// Each help page must name the token variable beside the options that read it, and must never
// contain the planted value.
TEST(KeldplusCommandLine, NoEnvironmentValueInAnyHelp) {
  auto env = test_support::base_env();
  env["KELDRIS_TOKEN"] = "kldr_agt_do_not_show";
  for (const Words& args : std::vector<Words>{{"mcp-server", "--help"}, {"projects", "-h"},
                                              {"agent-share", "list", "--help"},
                                              {"secret", "get", "--help"}, {"bulk", "help", "export"}}) {
    auto r = run_program(KELDPLUS_BIN, args, {.env = env});
    EXPECT_EQ(r.status, 0) << shown(args);
    EXPECT_NE(r.out.find("[env: KELDRIS_TOKEN]"), std::string::npos) << shown(args);
    EXPECT_EQ(r.out.find("do_not_show"), std::string::npos) << shown(args);
  }
}

// "-v" is accepted both before and after the subcommand. Both runs must match a plain "status" run
// in status and in both streams.
TEST(KeldplusCommandLine, VerboseChangesNoOutput) {
  auto plain = run_program(KELDPLUS_BIN, {"status"});
  for (const Words& args : std::vector<Words>{{"-v", "status"}, {"status", "--verbose"}}) {
    auto verbose = run_program(KELDPLUS_BIN, args);
    EXPECT_EQ(verbose.status, plain.status);
    EXPECT_EQ(verbose.out, plain.out);
    EXPECT_EQ(verbose.err, plain.err);
  }
}

// Every usage error ends with status 2 and nothing on standard output. A "-v" given before and
// another after the subcommand still count as repeats. run needs "--" before the program: "npm
// start" without it is unexpected. After "--", the "-p x" belongs to the program, so the project
// is missing. Format values are case-sensitive, so "JSON" is refused. An empty value counts as
// none supplied. "diff -e" takes exactly two values.
TEST(KeldplusCommandLine, UsageErrors) {
  check({
      {{"runx"}, 2, Stream::Err, "error: unrecognized subcommand 'runx'"},
      {{"-v", "-v", "status"}, 2, Stream::Err,
       "error: the argument '--verbose' cannot be used multiple times"},
      {{"status", "-v", "-v"}, 2, Stream::Err,
       "error: the argument '--verbose' cannot be used multiple times"},
      {{"run", "-p", "x"}, 2, Stream::Err, kMissing, "  <COMMAND>..."},
      {{"run", "-p", "x", "--"}, 2, Stream::Err, kMissing, "  <COMMAND>..."},
      {{"run", "--", "npm", "start", "-p", "x"}, 2, Stream::Err, kMissing, "  --project <PROJECT>"},
      {{"run", "-p", "my-api", "npm", "start"}, 2, Stream::Err, "error: unexpected argument 'npm' found"},
      {{"run", "--project", "a", "--project", "b", "--", "x"}, 2, Stream::Err,
       "error: the argument '--project <PROJECT>' cannot be used multiple times"},
      {{"run", "-a", "-a", "-p", "x", "--", "y"}, 2, Stream::Err,
       "error: the argument '--agent-share' cannot be used multiple times"},
      {{"export"}, 2, Stream::Err, kMissing, "  --project <PROJECT>"},
      {{"export", "-p", "my-api", "--format", "JSON"}, 2, Stream::Err,
       "error: invalid value 'JSON' for '--format <FORMAT>'", "  [possible values: env, json, yaml, csv]"},
      {{"export", "-p", "my-api", "-f", ""}, 2, Stream::Err,
       "error: a value is required for '--format <FORMAT>' but none was supplied",
       "  [possible values: env, json, yaml, csv]"},
      {{"export", "-p", "x", "--format", "json", "-f", "csv"}, 2, Stream::Err,
       "error: the argument '--format <FORMAT>' cannot be used multiple times"},
      {{"inject", "-p", "my-api", "--token", "abc"}, 2, Stream::Err, kMissing, "  --target <TARGET>"},
      {{"e", "list"}, 2, Stream::Err, "error: unexpected argument 'list' found"},
      {{"agent-share", "-v"}, 2, Stream::Err,
       "error: 'keldplus agent-share' requires a subcommand but one was not provided",
       "  [subcommands: list, add, remove, status, init, help]"},
      {{"agent-share", "--foo"}, 2, Stream::Err, "error: unexpected argument '--foo' found"},
      {{"mcp-server", "--cors=yes"}, 2, Stream::Err,
       "error: unexpected value 'yes' for '--cors' found; no more were expected"},
      {{"mcp-server", "--token"}, 2, Stream::Err,
       "error: a value is required for '--token <TOKEN>' but none was supplied"},
      {{"scan", "--staged", "--staged"}, 2, Stream::Err,
       "error: the argument '--staged' cannot be used multiple times"},
      {{"scan", "src"}, 2, Stream::Err, "error: unexpected argument 'src' found"},
      {{"diff", "-e", "dev"}, 2, Stream::Err,
       "error: 2 values required for '--env <ENV> <ENV>' but 1 was provided"},
      {{"diff", "-e", "dev", "prod", "qa"}, 2, Stream::Err, "error: unexpected argument 'qa' found"},
      {{"diff", "-e"}, 2, Stream::Err,
       "error: a value is required for '--env <ENV> <ENV>' but none was supplied"},
      {{"hook", "install", "--strict", "--strict"}, 2, Stream::Err,
       "error: the argument '--strict' cannot be used multiple times"},
      {{"hook", "install", "--strict=on"}, 2, Stream::Err,
       "error: unexpected value 'on' for '--strict' found; no more were expected"},
      {{"hook", "remove"}, 2, Stream::Err, "error: unrecognized subcommand 'remove'"},
      {{"hook", "uninstall", "--strict"}, 2, Stream::Err, "error: unexpected argument '--strict' found"},
      {{"config", "set", "theme"}, 2, Stream::Err, kMissing, "  <VALUE>"},
      {{"config", "get"}, 2, Stream::Err, kMissing, "  <KEY>"},
      {{"config", "reset", "x"}, 2, Stream::Err, "error: unexpected argument 'x' found"},
      {{"config", "show", "x"}, 2, Stream::Err, "error: unexpected argument 'x' found"},
      {{"config", "set", "a", "b", "c"}, 2, Stream::Err, "error: unexpected argument 'c' found"},
      {{"status", "x"}, 2, Stream::Err, "error: unexpected argument 'x' found"},
      {{"guide", "--format", "x"}, 2, Stream::Err, "error: unexpected argument '--format' found"},
      {{"health", "--format"}, 2, Stream::Err,
       "error: a value is required for '--format <FORMAT>' but none was supplied"},
      {{"health", "--token", "x"}, 2, Stream::Err, "error: unexpected argument '--token' found"},
      {{"projects", "--agent-share=x"}, 2, Stream::Err,
       "error: unexpected value 'x' for '--agent-share' found; no more were expected"},
      {{"projects", "-a", "-a"}, 2, Stream::Err,
       "error: the argument '--agent-share' cannot be used multiple times"},
  });
}

// The aliases "as", "pw" and "s" reach the same subcommands, as the errors under them show.
// 18446744073709551616 is 2^64, one more than the largest unsigned 64-bit number.
// 9223372036854775808 is 2^63, one more than the largest signed 64-bit number. Lengths refuse "-5"
// as a bad digit. Under generate password, the separate word "-8" is taken for an option, so "-l"
// gets no value. Under password generate, "-l-8" attaches "-8" as the value and fails as a bad
// digit.
TEST(KeldplusCommandLine, NestedUsageErrors) {
  check({
      {{"agent-share", "lst"}, 2, Stream::Err, "error: unrecognized subcommand 'lst'"},
      {{"as", "open"}, 2, Stream::Err, "error: unrecognized subcommand 'open'"},
      {{"agent-share", "add"}, 2, Stream::Err, kMissing, "  --project <PROJECT>"},
      {{"agent-share", "add", "-p", "x", "--format", "json"}, 2, Stream::Err,
       "error: unexpected argument '--format' found"},
      {{"agent-share", "remove", "--yes"}, 2, Stream::Err, kMissing, "  --project <PROJECT>"},
      {{"agent-share", "list", "-v"}, 2, Stream::Err, "error: unexpected argument '-v' found"},
      {{"agent-share", "list", "x"}, 2, Stream::Err, "error: unexpected argument 'x' found"},
      {{"agent-share", "status", "--force"}, 2, Stream::Err, "error: unexpected argument '--force' found"},
      {{"agent-share", "init", "-f"}, 2, Stream::Err, "error: unexpected argument '-f' found"},
      {{"password", "get"}, 2, Stream::Err, kMissing, "  <ID>"},
      {{"password", "get", "E1", "E2"}, 2, Stream::Err, "error: unexpected argument 'E2' found"},
      {{"password", "get", "E1", "-o", "json"}, 2, Stream::Err, "error: unexpected argument '-o' found"},
      {{"password", "list", "-g"}, 2, Stream::Err, "error: unexpected argument '-g' found"},
      {{"password", "create", "-u", "me"}, 2, Stream::Err, kMissing, "  --name <NAME>"},
      {{"password", "create", "-n", "Mail", "-l", "20"}, 2, Stream::Err,
       "error: unexpected argument '-l' found"},
      {{"password", "create", "-n", "Mail", "extra"}, 2, Stream::Err,
       "error: unexpected argument 'extra' found"},
      {{"password", "create", "-n", "Mail", "--query", "q"}, 2, Stream::Err,
       "error: unexpected argument '--query' found"},
      {{"password", "create", "-n", "Mail", "--length", "18446744073709551616"}, 2, Stream::Err,
       "error: invalid value '18446744073709551616' for '--length <LENGTH>': number too large to "
       "fit in target type"},
      {{"password", "create", "-n", "Mail", "--length=-5"}, 2, Stream::Err,
       "error: invalid value '-5' for '--length <LENGTH>': invalid digit found in string"},
      {{"password", "create", "-n", "Mail", "--length", "2.5"}, 2, Stream::Err,
       "error: invalid value '2.5' for '--length <LENGTH>': invalid digit found in string"},
      {{"password", "create", "-n", "Mail", "--length="}, 2, Stream::Err,
       "error: invalid value '' for '--length <LENGTH>': cannot parse integer from empty string"},
      {{"password", "update", "E1", "--tags", "a"}, 2, Stream::Err,
       "error: unexpected argument '--tags' found"},
      {{"password", "update", "E1", "--length", "3"}, 2, Stream::Err,
       "error: unexpected argument '--length' found"},
      {{"password", "update"}, 2, Stream::Err, kMissing, "  <ID>"},
      {{"password", "delete", "E1", "E2"}, 2, Stream::Err, "error: unexpected argument 'E2' found"},
      {{"password", "delete", "E1", "-n", "x"}, 2, Stream::Err, "error: unexpected argument '-n' found"},
      {{"password", "generate", "-a", "-l", "3"}, 2, Stream::Err, kMissing, "  --name <NAME>"},
      {{"password", "generate", "-n", "x", "--password", "p"}, 2, Stream::Err,
       "error: unexpected argument '--password' found"},
      {{"password", "generate", "-n", "x", "extra"}, 2, Stream::Err,
       "error: unexpected argument 'extra' found"},
      {{"password", "generate", "-n", "x", "-l-8"}, 2, Stream::Err,
       "error: invalid value '-8' for '--length <LENGTH>': invalid digit found in string"},
      {{"pw", "unlock"}, 2, Stream::Err, "error: unrecognized subcommand 'unlock'"},
      {{"secret", "get", "-p", "P", "K"}, 2, Stream::Err, kMissing, "  --env-file <ENV_FILE>"},
      {{"secret", "get", "-p", "P", "-e", "E"}, 2, Stream::Err, kMissing, "  <KEY>"},
      {{"secret", "get", "-p", "P", "-e", "E", "K1", "K2"}, 2, Stream::Err,
       "error: unexpected argument 'K2' found"},
      {{"secret", "set", "-p", "P", "-e", "E", "K", "-s"}, 2, Stream::Err,
       "error: unexpected argument '-s' found"},
      {{"secret", "list"}, 2, Stream::Err, kMissing, "  --project <PROJECT>"},
      {{"project", "create"}, 2, Stream::Err, kMissing, "  <NAME>"},
      {{"project", "get", "a", "b"}, 2, Stream::Err, "error: unexpected argument 'b' found"},
      {{"project", "delete", "a", "--project", "b"}, 2, Stream::Err,
       "error: unexpected argument '--project' found"},
      {{"project", "list", "x"}, 2, Stream::Err, "error: unexpected argument 'x' found"},
      {{"env", "delete", "-p", "P"}, 2, Stream::Err, kMissing, "  <ENV_FILE>"},
      {{"env", "delete", "-p", "P", "a", "b"}, 2, Stream::Err, "error: unexpected argument 'b' found"},
      {{"env", "create", "-p", "P", "-n", "N"}, 2, Stream::Err, kMissing, "  --file-name <FILE_NAME>"},
      {{"env", "create", "-p", "P", "-n", "N", "-f", "F", "--format", "x"}, 2, Stream::Err,
       "error: unexpected argument '--format' found"},
      {{"env", "list", "-p", "P", "x"}, 2, Stream::Err, "error: unexpected argument 'x' found"},
      {{"env", "list", "-p", "P", "--yes"}, 2, Stream::Err, "error: unexpected argument '--yes' found"},
      {{"generate", "password", "-l", "-8"}, 2, Stream::Err,
       "error: a value is required for '--length <LENGTH>' but none was supplied"},
      {{"generate", "password", "-l", "18446744073709551616"}, 2, Stream::Err,
       "error: invalid value '18446744073709551616' for '--length <LENGTH>': number too large to "
       "fit in target type"},
      {{"generate", "password", "--prefix", "x"}, 2, Stream::Err,
       "error: unexpected argument '--prefix' found"},
      {{"generate", "password", "-s", "x"}, 2, Stream::Err, "error: unexpected argument 'x' found"},
      {{"generate", "uuid", "--length", "3"}, 2, Stream::Err,
       "error: unexpected argument '--length' found"},
      {{"generate", "jwt", "-e", "1.5"}, 2, Stream::Err,
       "error: invalid value '1.5' for '--expire-hours <EXPIRE_HOURS>': invalid digit found in string"},
      {{"generate", "jwt", "--expire-hours=9223372036854775808"}, 2, Stream::Err,
       "error: invalid value '9223372036854775808' for '--expire-hours <EXPIRE_HOURS>': number too "
       "large to fit in target type"},
      {{"generate", "pin"}, 2, Stream::Err, "error: unrecognized subcommand 'pin'"},
      {{"bulk", "import", "-p", "P", "-f", "F"}, 2, Stream::Err, kMissing, "  --env-file <ENV_FILE>"},
      {{"bulk", "export", "-p", "P", "--format", "csv"}, 2, Stream::Err, kMissing, "  --file <FILE>"},
      {{"bulk", "export", "-p", "P", "-f", "F", "--dry-run"}, 2, Stream::Err,
       "error: unexpected argument '--dry-run' found"},
      {{"bulk", "import", "-p", "P", "-e", "E", "-f", "F", "--include-values"}, 2, Stream::Err,
       "error: unexpected argument '--include-values' found"},
      {{"bulk", "import", "-p", "P", "-e", "E", "-f", "F", "extra"}, 2, Stream::Err,
       "error: unexpected argument 'extra' found"},
      {{"bulk", "sync"}, 2, Stream::Err, "error: unrecognized subcommand 'sync'"},
  });
}

// A full report reads: the error, a blank line, an optional tip, a blank line, the usage line, a
// blank line, and the pointer to "--help". The invalid-value report has no usage line. Its tip
// suggests the near value, "yaml" for "yml", just as "list" is suggested for "lst".
TEST(KeldplusCommandLine, FullErrorReports) {
  auto foo = run_program(KELDPLUS_BIN, {"run", "-p", "x", "--foo"});
  EXPECT_EQ(foo.status, 2);
  EXPECT_EQ(foo.err,
            "error: unexpected argument '--foo' found\n\n"
            "  tip: to pass '--foo' as a value, use '-- --foo'\n\n"
            "Usage: keldplus run --project <PROJECT> -- <COMMAND>...\n\n"
            "For more information, try '--help'.\n");

  auto missing = run_program(KELDPLUS_BIN, {"run", "-p", "x"});
  EXPECT_EQ(missing.err,
            "error: the following required arguments were not provided:\n"
            "  <COMMAND>...\n\n"
            "Usage: keldplus run --project <PROJECT> -- <COMMAND>...\n\n"
            "For more information, try '--help'.\n");

  auto lst = run_program(KELDPLUS_BIN, {"agent-share", "lst"});
  EXPECT_EQ(lst.err,
            "error: unrecognized subcommand 'lst'\n\n"
            "  tip: a similar subcommand exists: 'list'\n\n"
            "Usage: keldplus agent-share [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");

  auto format = run_program(KELDPLUS_BIN, {"export", "-p", "x", "--format", "yml"});
  EXPECT_EQ(format.err,
            "error: invalid value 'yml' for '--format <FORMAT>'\n"
            "  [possible values: env, json, yaml, csv]\n\n"
            "  tip: a similar value exists: 'yaml'\n\n"
            "For more information, try '--help'.\n");
}

TEST(KeldplusCommandLine, ArgumentsThatAreNotValidTextAreRefused) {
  // The literal is split in two because a hex escape takes every hex digit after it. Written as
  // "\xffapi", the escape would absorb the "a".
  auto r = run_program(KELDPLUS_BIN, {"run", "-p", "my\xff" "api", "--", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
  EXPECT_EQ(r.out, "");
}

// The usage shown is that of the deepest command reached before the bad argument. A bad first word
// gives the top-level usage, and the alias "s" is shown as "secret".
TEST(KeldplusCommandLine, TextThatIsNotUtf8IsRefusedUnderTheUsageOfItsCommand) {
  struct Case {
    Words args;
    std::string usage;
  };
  const Case cases[] = {
      {{"secret", "list", "-p", "\xff"}, "Usage: keldplus secret list [OPTIONS] --project <PROJECT>"},
      {{"s", "get", "-p", "P", "-e", "E", "k\xfe"},
       "Usage: keldplus secret get [OPTIONS] --project <PROJECT> --env-file <ENV_FILE> <KEY>"},
      {{"secret", "\xff"}, "Usage: keldplus secret [OPTIONS] <COMMAND>"},
      {{"\xff", "list"}, "Usage: keldplus [OPTIONS] <COMMAND>"},
  };
  for (const auto& c : cases) {
    auto r = run_program(KELDPLUS_BIN, c.args);
    EXPECT_EQ(r.status, 2) << c.usage;
    EXPECT_EQ(r.out, "");
    // Status 2, empty standard output, and one fixed message followed by the usage line and the
    // "--help" pointer.
    EXPECT_EQ(r.err, "error: invalid UTF-8 was detected in one or more arguments\n\n" + c.usage +
                         "\n\nFor more information, try '--help'.\n");
  }
}

}  // namespace
