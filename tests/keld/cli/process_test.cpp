// keld's command line as a user meets it: the built program run as a process.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Words = std::vector<std::string>;
using test_support::run_program;

// Names which of the process's two output streams a case expects to carry the message. The other
// stream must then be exactly empty.
enum class Stream { Out, Err };

// One command line with its expected exit status, the stream its message goes to, and the text
// expected on the first line of that stream.
struct Case {
  Words args;
  int status;
  Stream stream;
  std::string first_line;
  // An empty default means the second line is not compared, so a case needs to set it only when
  // the first line is shared with other outcomes.
  std::string second_line = {};  // checked when not empty
};

// When there is no line feed, find returns npos, so substr returns the whole string. For example,
// "a\nb" gives "a", "abc" gives "abc", and "" gives "".
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }
// Returns the text between the first and second line feeds. For example, "x\n  <COMMAND>...\n\n"
// gives "  <COMMAND>...". Text with no line feed gives "".
std::string second_line(const std::string& s) {
  auto nl = s.find('\n');
  return nl == std::string::npos ? "" : first_line(s.substr(nl + 1));
}

// Runs the built binary once per case. Usage errors and bare command groups that print their help
// unasked exit with 2 on standard error. Help and version asked for on purpose exit with 0 on
// standard output.
TEST(KeldCommandLine, OutcomesStreamsAndFirstLines) {
  const std::string about = "Keldris CLI - Securely inject environment secrets";
  // The cases separate similar inputs. "--expire-hours=-1" is handled elsewhere, but "-e -1"
  // treats "-1" as a flag, so the value counts as missing. "--length=" reaches the integer parser
  // as an empty string, while a bare "--project" at the end is reported as missing its value.
  const Case cases[] = {
      {{}, 2, Stream::Err, about},
      {{"--help"}, 0, Stream::Out, about},
      {{"help"}, 0, Stream::Out, about},
      {{"--version"}, 0, Stream::Out, "keld 2.2.0"},
      {{"-V"}, 0, Stream::Out, "keld 2.2.0"},
      {{"run", "--version"}, 2, Stream::Err, "error: unexpected argument '--version' found"},
      {{"hook"}, 2, Stream::Err, "Install git pre-commit hook for secret detection"},
      {{"ssh"}, 2, Stream::Err, "SSH agent management \u2014 start, stop, and manage keys"},
      {{"generate"}, 2, Stream::Err, "Generate passwords, UUIDs, and JWT tokens"},
      {{"hook", "help", "install"}, 0, Stream::Out, "Install pre-commit hook"},
      {{"help", "generate", "jwt"}, 0, Stream::Out, "Generate a JWT token (for testing purposes)"},
      {{"run", "-h"}, 0, Stream::Out, "Run a command with secrets injected as environment variables"},
      {{"run", "--project", "my-api", "npm", "start"}, 2, Stream::Err,
       "error: unexpected argument 'npm' found"},
      {{"run", "--project", "my-api", "--"}, 2, Stream::Err,
       "error: the following required arguments were not provided:", "  <COMMAND>..."},
      {{"run", "--project", "my-api"}, 2, Stream::Err,
       "error: the following required arguments were not provided:", "  <COMMAND>..."},
      {{"run"}, 2, Stream::Err, "error: the following required arguments were not provided:",
       "  --project <PROJECT>"},
      {{"inject", "-p", "x"}, 2, Stream::Err,
       "error: the following required arguments were not provided:", "  --target <TARGET>"},
      {{"run", "-p", "x", "--foo", "--", "a"}, 2, Stream::Err, "error: unexpected argument '--foo' found"},
      {{"diff", "--env", "dev", "prod"}, 2, Stream::Err, "error: unexpected argument 'prod' found"},
      {{"diff", "-p", "a", "-p", "b", "--env", "dev", "--env", "prod"}, 2, Stream::Err,
       "error: the argument '--project <PROJECT>' cannot be used multiple times"},
      {{"scan", "--staged", "--staged"}, 2, Stream::Err,
       "error: the argument '--staged' cannot be used multiple times"},
      {{"inject", "-p", "x", "-t", "y", "--dry-run=yes"}, 2, Stream::Err,
       "error: unexpected value 'yes' for '--dry-run' found; no more were expected"},
      {{"generate", "password", "--length", "abc"}, 2, Stream::Err,
       "error: invalid value 'abc' for '--length <LENGTH>': invalid digit found in string"},
      {{"generate", "password", "--length="}, 2, Stream::Err,
       "error: invalid value '' for '--length <LENGTH>': cannot parse integer from empty string"},
      {{"generate", "uuid", "-n", "18446744073709551616"}, 2, Stream::Err,
       "error: invalid value '18446744073709551616' for '--count <COUNT>': number too large to fit "
       "in target type"},
      {{"generate", "jwt", "--expire-hours=-9223372036854775809"}, 2, Stream::Err,
       "error: invalid value '-9223372036854775809' for '--expire-hours <EXPIRE_HOURS>': number too "
       "small to fit in target type"},
      {{"generate", "jwt", "-e", "-1"}, 2, Stream::Err,
       "error: a value is required for '--expire-hours <EXPIRE_HOURS>' but none was supplied"},
      {{"scan", "--entropy-threshold", "high"}, 2, Stream::Err,
       "error: invalid value 'high' for '--entropy-threshold <ENTROPY_THRESHOLD>': invalid float literal"},
      {{"scan", "--entropy-threshold="}, 2, Stream::Err,
       "error: invalid value '' for '--entropy-threshold <ENTROPY_THRESHOLD>': cannot parse float "
       "from empty string"},
      {{"export", "--project"}, 2, Stream::Err,
       "error: a value is required for '--project <PROJECT>' but none was supplied"},
      {{"expotr"}, 2, Stream::Err, "error: unrecognized subcommand 'expotr'"},
      {{"hook", "install", "uninstall"}, 2, Stream::Err, "error: unexpected argument 'uninstall' found"},
      {{"guide", "--strict"}, 2, Stream::Err, "error: unexpected argument '--strict' found"},
      {{"ssh", "restart"}, 2, Stream::Err, "error: unrecognized subcommand 'restart'"},
      {{"export", "-p", "\xff\xfe"}, 2, Stream::Err,
       "error: invalid UTF-8 was detected in one or more arguments"},
  };
  for (const auto& c : cases) {
    // Builds a label such as " run --version" that is attached to every failure, so a failing case
    // can be told apart from the others.
    std::string where;
    for (const auto& w : c.args) where += " " + w;
    auto r = run_program(KELD_BIN, c.args);
    // Standard error is appended, so a wrong status also shows what the program complained about.
    EXPECT_EQ(r.status, c.status) << where << "\n" << r.err;
    // Both names are references into the same result, chosen by the case's stream. The stream that
    // is not chosen must stay silent.
    const std::string& shown = c.stream == Stream::Out ? r.out : r.err;
    const std::string& silent = c.stream == Stream::Out ? r.err : r.out;
    EXPECT_EQ(first_line(shown), c.first_line) << where;
    // Most cases leave second_line empty. Only the missing-argument cases, whose first line is
    // shared, also pin the line that names what is missing.
    if (!c.second_line.empty()) {
      EXPECT_EQ(second_line(shown), c.second_line) << where;
    }
    // Compared with "" rather than only checked for the first line, so a message printed to both
    // streams, or any stray output, fails the case.
    EXPECT_EQ(silent, "") << where;
  }
}

// Pins the whole error report byte for byte. It is the error line, a blank line, an optional
// indented tip followed by a blank line, the usage line, a blank line, and the closing hint ending
// in one line feed.
TEST(KeldCommandLine, ErrorReportLayout) {
  auto unexpected = run_program(KELD_BIN, {"run", "--project", "my-api", "npm", "start"});
  EXPECT_EQ(unexpected.err,
            "error: unexpected argument 'npm' found\n\n"
            "Usage: keld run --project <PROJECT> -- <COMMAND>...\n\n"
            "For more information, try '--help'.\n");
  // An unknown flag after the required arguments gets a tip explaining how to pass it after "--"
  // as part of the command.
  auto tip = run_program(KELD_BIN, {"run", "-p", "x", "--foo"});
  EXPECT_EQ(tip.err,
            "error: unexpected argument '--foo' found\n\n"
            "  tip: to pass '--foo' as a value, use '-- --foo'\n\n"
            "Usage: keld run --project <PROJECT> -- <COMMAND>...\n\n"
            "For more information, try '--help'.\n");
  // A misspelt subcommand gets a tip naming the close match, and the report uses the root's usage
  // because no subcommand was reached.
  auto similar = run_program(KELD_BIN, {"expotr"});
  EXPECT_EQ(similar.err,
            "error: unrecognized subcommand 'expotr'\n\n"
            "  tip: a similar subcommand exists: 'export'\n\n"
            "Usage: keld <COMMAND>\n\n"
            "For more information, try '--help'.\n");
  // Every missing required argument is listed, one per line with two spaces of indent: the flag
  // first, then the positional command.
  auto missing = run_program(KELD_BIN, {"run"});
  EXPECT_EQ(missing.err,
            "error: the following required arguments were not provided:\n"
            "  --project <PROJECT>\n"
            "  <COMMAND>...\n\n"
            "Usage: keld run --project <PROJECT> -- <COMMAND>...\n\n"
            "For more information, try '--help'.\n");
}

// A bare invocation prints to standard error the same page, byte for byte, that an explicit
// request prints to standard output. This holds for the root and for the "hook" group reached
// through "help hook".
TEST(KeldCommandLine, BareAndAskedHelpAreTheSamePage) {
  auto bare = run_program(KELD_BIN, {});
  auto asked = run_program(KELD_BIN, {"--help"});
  EXPECT_EQ(bare.err, asked.out);
  auto bare_hook = run_program(KELD_BIN, {"hook"});
  auto asked_hook = run_program(KELD_BIN, {"help", "hook"});
  EXPECT_EQ(bare_hook.err, asked_hook.out);
}

// Reads in binary mode so the bytes compare exactly with the program's output. A file that cannot
// be opened gives an empty string, which the assertion at the call site rejects.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each listed help page must end with one empty line followed by the text of the file named after
// the page in AFTER_HELP_DIR. Pages without such a block must end at the option list.
TEST(KeldCommandLine, HelpEndsWithTheCommandsAfterHelpBlock) {
  const std::pair<Words, const char*> pages[] = {
      {{"--help"}, "root"},           {{"run", "--help"}, "run"},
      {{"export", "--help"}, "export"}, {{"inject", "--help"}, "inject"},
      {{"mcp", "--help"}, "mcp"},     {{"scan", "--help"}, "scan"},
      {{"hook", "--help"}, "hook"},   {{"diff", "--help"}, "diff"},
      {{"generate", "--help"}, "generate"}, {{"health", "--help"}, "health"},
      {{"ssh", "--help"}, "ssh"},     {{"doctor", "-h"}, "doctor"},
  };
  for (const auto& [args, name] : pages) {
    // The second member of each pair names both the page and its file. For example, "run" reads
    // run.txt.
    const std::string block = read_file(std::filesystem::path(AFTER_HELP_DIR) / (std::string(name) + ".txt"));
    ASSERT_FALSE(block.empty()) << name;
    auto r = run_program(KELD_BIN, args);
    EXPECT_EQ(r.status, 0) << name;
    // The size check must come first. Otherwise the unsigned subtraction on the next line would
    // wrap around and substr would throw. ASSERT ends the test there.
    ASSERT_GE(r.out.size(), block.size() + 2) << name;
    // The block follows the option list after one empty line and ends the page.
    EXPECT_EQ(r.out.substr(r.out.size() - block.size() - 2), "\n\n" + block) << name;
  }
  // These pages have no after-help block. Their last line is the help option's own description,
  // and no "EXAMPLES:" heading appears anywhere in them.
  for (const Words& args : {Words{"hook", "install", "--help"}, Words{"guide", "--help"},
                            Words{"generate", "uuid", "--help"}, Words{"ssh", "stop", "--help"}}) {
    auto r = run_program(KELD_BIN, args);
    // Only the first word is printed to name the page, so "generate uuid" shows as "generate".
    EXPECT_TRUE(r.out.ends_with("Print help\n")) << args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find("EXAMPLES:"), std::string::npos) << args[0];
  }
}

// The help for mcp names the environment variable that supplies the token but never prints that
// variable's value, even when it is set.
TEST(KeldCommandLine, HelpNeverShowsTheTokenValue) {
  auto env = test_support::base_env();
  // The variable is set only in the copied environment passed to this one child process, not in
  // the test's own environment.
  env["KELDRIS_TOKEN"] = "kldr_agt_super_secret_value";
  auto r = run_program(KELD_BIN, {"mcp", "--help"}, {.env = env});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("(can also use KELDRIS_TOKEN env var) [env: KELDRIS_TOKEN]\n"), std::string::npos)
      << r.out;
  // Searching for a fragment of the value also catches a partly printed or truncated token.
  EXPECT_EQ(r.out.find("super_secret"), std::string::npos);
}

// Invalid UTF-8 anywhere in the arguments, including inside an "=" value, a JSON value, or the
// words after "--", gives status 2. The report is the fixed error followed by the usage line of
// the deepest command named before the bad word.
TEST(KeldCommandLine, TextThatIsNotUtf8IsRefusedUnderTheUsageOfItsCommand) {
  struct Case {
    Words args;
    std::string usage;
  };
  const Case cases[] = {
      {{"export", "-p", "\xff\xfe"}, "Usage: keld export [OPTIONS] --project <PROJECT>"},
      {{"export", "--project=my\xff"}, "Usage: keld export [OPTIONS] --project <PROJECT>"},
      {{"generate", "jwt", "--claims", "{\"a\":\"\xc3\"}"}, "Usage: keld generate jwt [OPTIONS]"},
      {{"run", "-p", "x", "--", "env", "\xff"}, "Usage: keld run --project <PROJECT> -- <COMMAND>..."},
      // A command word that is not text belongs to no command: the root's usage.
      {{"\xff"}, "Usage: keld <COMMAND>"},
  };
  for (const auto& c : cases) {
    auto r = run_program(KELD_BIN, c.args);
    // The usage line is printed with a failing status, so the message shows which case failed.
    EXPECT_EQ(r.status, 2) << c.usage;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: invalid UTF-8 was detected in one or more arguments\n\n" + c.usage +
                         "\n\nFor more information, try '--help'.\n");
  }
}

// The usage lines use the name of the path the program was started through, here a symlink named
// "kx". The version line still reads "keld".
TEST(KeldCommandLine, UsageLinesUseTheProgramsFileName) {
  test_support::TempDir dir;
  const auto link = dir.path() / "kx";
  // create_symlink throws on failure, which fails the test before the program is run.
  std::filesystem::create_symlink(KELD_BIN, link);
  auto r = run_program(link.string(), {"run"});
  EXPECT_NE(r.err.find("\nUsage: kx run --project <PROJECT> -- <COMMAND>...\n"), std::string::npos) << r.err;
  auto v = run_program(link.string(), {"--version"});
  EXPECT_EQ(v.out, "keld 2.2.0\n");
}

// If standard output is closed before the help page is written, the failed write is fatal: the
// process exits with 101 and names the failure on standard error.
TEST(KeldCommandLine, FailedWriteToStdoutIsTheFatalStop) {
  auto r = run_program(KELD_BIN, {"--help"}, {.close_stdout_early = true});
  EXPECT_EQ(r.status, 101);
  EXPECT_NE(r.err.find("failed printing to stdout"), std::string::npos) << r.err;
}

}  // namespace
