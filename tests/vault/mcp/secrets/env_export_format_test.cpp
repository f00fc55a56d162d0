/*
 * Tests that check how stored secrets are decrypted and written out as dotenv lines, shell export
 * lines or a JSON object, and which keys and values each form refuses. Pure checks compare exact
 * output strings and error messages. Other checks hand the output to real readers: python-dotenv
 * and Python's json, and bash sourcing the export lines. Those readers must return every value
 * byte for byte and run nothing, which is proved by touch marker files that must never appear.
 * Refusals fail the whole export with -32602 and name the key, never the value.
 */
#include "vault/mcp/secrets/env_export_format.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/dotenv_shapes.hpp"
#include "support/process.hpp"
#include "support/python_oracle.hpp"
#include "support/temp_dir.hpp"
#include "vault/crypto/cipher.hpp"

namespace {

using vault::mcp::ExportFormat;
using vault::mcp::SecretPairs;

// Builds the object a reader should hand back. A repeated key keeps its last value, so this
// matches only readers where a later line wins.
nlohmann::json as_object(const SecretPairs& pairs) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

// Values a careless format would let a reader expand, run or split.
SecretPairs hostile_pairs(const std::filesystem::path& marker_dir) {
  // COMMAND and BACKTICK point touch at files in marker_dir, so a test learns whether anything ran
  // by checking whether those files exist. Each key appears once, so as_object loses nothing.
  return {
      {"PLAIN", "value"},
      {"EMPTY", ""},
      {"SPACES", "  two  words  "},
      {"HASH", "a # not a comment"},
      {"DOUBLE_QUOTES", "say \"hi\" \""},
      {"SINGLE_QUOTES", "it's 'quoted''"},
      {"COMMAND", "$(touch " + (marker_dir / "command").string() + ")"},
      {"BACKTICK", "`touch " + (marker_dir / "backtick").string() + "`"},
      {"EXPANSION", "${HOME} $HOME $$ !! ~ *"},
      {"MULTI_LINE", "line one\nline two\n"},
      {"CARRIAGE", "before\rafter"},
      {"EQUALS", "a=b=c"},
      {"UNICODE", "grüße ☃ \u2028"},
      {"TAB", "a\tb"},
  };
}

// A data key whose kDataKeySize bytes all equal fill. Two different fills give two different keys,
// so a value sealed under one cannot be opened with the other.
vault::crypto::DataKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, vault::crypto::kDataKeySize> bytes{};
  bytes.fill(fill);
  return vault::crypto::DataKey(bytes);
}

// decrypt_pairs keeps the rows' order and repeated names, and silently drops rows that fail to
// decrypt. Here A vanishes while both C rows stay in order, and no rows give no pairs rather than
// an error.
TEST(EnvExportFormat, DecryptsRowsInOrderAndLeavesOutTheOnesThatDoNotDecrypt) {
  const auto key = key_of(1);
  const auto foreign = key_of(7);  // a value sealed under it fails authentication under `key`
  const auto row = [](std::string name, std::string_view plain, const vault::crypto::DataKey& under) {
    return vault::mcp::StoredSecretRow{std::move(name), vault::crypto::encrypt_value(plain, under).value()};
  };
  const std::vector<vault::mcp::StoredSecretRow> rows{
      row("B", "bee", key), row("A", "lost", foreign), row("C", "first", key), row("C", "second", key)};
  EXPECT_EQ(vault::mcp::decrypt_pairs(rows, key), (SecretPairs{{"B", "bee"}, {"C", "first"}, {"C", "second"}}));
  EXPECT_EQ(vault::mcp::decrypt_pairs({}, key), SecretPairs{});
}

// Matching ignores case, and "env" and "bash" are taken as other names for dotenv and shell. A
// space before or after the word, an unknown word or an empty word gives nullopt.
TEST(EnvExportFormat, FormatWordIsLowerCasedButNotTrimmed) {
  const std::pair<const char*, std::optional<ExportFormat>> cases[] = {
      {"dotenv", ExportFormat::Dotenv}, {"ENV", ExportFormat::Dotenv}, {"Dotenv", ExportFormat::Dotenv},
      {"JSON", ExportFormat::Json},     {"Bash", ExportFormat::Shell}, {"SHELL", ExportFormat::Shell},
      {" json", std::nullopt},          {"json ", std::nullopt},       {"yaml", std::nullopt},
      {"yml", std::nullopt},            {"", std::nullopt},
  };
  for (const auto& [word, format] : cases) EXPECT_EQ(vault::mcp::parse_export_format(word), format) << word;
}

// Dotenv wraps each value in double quotes and backslash-escapes inner quotes, while shell wraps
// it in single quotes. Lines are joined by \n with none after the last one, a repeated key is
// written again in its place, and empty input gives an empty string.
TEST(EnvExportFormat, LineFormsInOrderWithoutFinalLineFeed) {
  const SecretPairs pairs{{"B", "2"}, {"A", "say \"1\""}, {"A", "again"}};
  EXPECT_EQ(vault::mcp::format_dotenv(pairs).value(), "B=\"2\"\nA=\"say \\\"1\\\"\"\nA=\"again\"");
  EXPECT_EQ(vault::mcp::format_shell_exports(pairs).value(), "export B='2'\nexport A='say \"1\"'\nexport A='again'");
  EXPECT_EQ(vault::mcp::format_dotenv({}).value(), "");
  EXPECT_EQ(vault::mcp::format_shell_exports({}).value(), "");
}

TEST(EnvExportFormat, JsonObjectKeepsTheLaterValueAndEscapesControls) {
  const SecretPairs pairs{{"A", "1"}, {"B", "x\\y\n\"z\"\x01\x7f/"}, {"A", "2"}};
  EXPECT_EQ(vault::mcp::format_json_object(pairs).value(),
            "{\n  \"A\": \"2\",\n  \"B\": \"x\\\\y\\n\\\"z\\\"\\u0001\x7f/\"\n}");
  EXPECT_EQ(vault::mcp::format_json_object({}).value(), "{}");
}

// Each bad key fails the whole export even though OK comes first. The error uses code -32602 and a
// message built from quoted_name(key) plus a reason. VT, FF, NEL, LS and PS count as line breaks,
// a no-break space counts as white space, and a leading quote has its own reason.
TEST(EnvExportFormat, KeysThatDotenvReadersWouldNotReadBackAreRefusedByName) {
  const std::string line_break = " cannot be written in dotenv format: it holds a line break, '=' or NUL";
  const std::string white_space = " cannot be written in dotenv format: it holds white space or '#'";
  const std::string quote = " cannot be written in dotenv format: it begins with a quote";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A=B", line_break},      {"LINE\nBREAK", line_break},   {"CR\rKEY", line_break},
      {std::string("NUL\0KEY", 7), line_break},                {"VT\vKEY", line_break},
      {"FF\fKEY", line_break},  {"NEL\u0085KEY", line_break},   {"LS\u2028KEY", line_break},
      {"PS\u2029KEY", line_break},
      {"has space", white_space}, {"export A", white_space},   {"A\u00A0B", white_space},
      {"A#B", white_space},       {"A: B", white_space},       {"'A'", quote},
  };
  for (const auto& [key, why] : cases) {
    auto out = vault::mcp::format_dotenv({{"OK", "1"}, {key, "secret-value"}});
    ASSERT_FALSE(out) << key;
    EXPECT_EQ(out.error().code, -32602);
    EXPECT_EQ(out.error().message, "Key " + vault::mcp::quoted_name(key) + why);
  }
  // An empty key names nothing: a reader drops the line, or refuses the whole file.
  auto empty = vault::mcp::format_dotenv({{"OK", "1"}, {"", "secret-value"}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, -32602);
  EXPECT_EQ(empty.error().message, "Key \"\" cannot be written in dotenv format: it is empty");
  // Ordinary keys are written as they are.
  EXPECT_EQ(vault::mcp::format_dotenv({{"db.host", "1"}, {"my-key", "2"}, {"ÄÖ", "3"}, {"_", "4"}}).value(),
            "db.host=\"1\"\nmy-key=\"2\"\nÄÖ=\"3\"\n_=\"4\"");
}

// A value that ends with a backslash is written bare, the one form python-dotenv reads back
// without taking the next pair with it; one that does not read back bare, or that holds a NUL, is
// refused by its key, and nothing of the export is written. A carriage return is the escape \r,
// which a reader of the file in text mode does not turn into a line feed.
TEST(EnvExportFormat, ValuesWithoutAFormDotenvReadersReadBackAreRefusedByTheirKey) {
  // A value ending in a backslash is written bare and unquoted, as with BS, C and D. E's carriage
  // return stays inside quotes as the two characters \r.
  EXPECT_EQ(vault::mcp::format_dotenv({{"A", "before"}, {"BS", "x y\\"}, {"C", "C:\\Program Files\\"},
                                       {"D", "\\\\"}, {"E", "a\rb"}})
                .value(),
            "A=\"before\"\nBS=x y\\\nC=C:\\Program Files\\\nD=\\\\\nE=\"a\\rb\"");
  // Each value from dotenv_unwritable_backslash_values fails the whole export, with the
  // surrounding A and Z pairs. The message names TRAIL but never shows the value.
  for (const auto& value : test_support::dotenv_unwritable_backslash_values()) {
    auto out = vault::mcp::format_dotenv({{"A", "before"}, {"TRAIL", value}, {"Z", "after"}});
    ASSERT_FALSE(out) << value;
    EXPECT_EQ(out.error().code, -32602);
    EXPECT_EQ(out.error().message,
              "Key \"TRAIL\" cannot be written in dotenv format: its value ends with a backslash and has no "
              "unquoted form dotenv readers read back");
  }
  // No environment holds a NUL: Node's dotenv would keep what comes before it, python-dotenv's
  // load_dotenv fails on it.
  auto nul = vault::mcp::format_dotenv({{"A", "before"}, {"NUL", std::string("secret\0value", 12)}});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().code, -32602);
  EXPECT_EQ(nul.error().message, "Key \"NUL\" cannot be written in dotenv format: its value holds a NUL byte");
}

// The accepted and refused names here pin down the shell name rule: an ASCII letter or underscore
// first, then letters, digits or underscores. A refusal must name the key and must never contain
// the value.
TEST(EnvExportFormat, ShellFormAcceptsOnlyShellVariableNames) {
  for (const std::string key : {"A", "a_1", "_X9", "PATH", "HOME", "HOSTNAME", "PS3"}) {
    EXPECT_TRUE(vault::mcp::format_shell_exports({{key, "v"}})) << key;
  }
  for (const std::string key : {"", "1A", "A-B", "A B", "A=B", "A;B", "Ä", "$(x)"}) {
    auto out = vault::mcp::format_shell_exports({{key, "secret-value"}});
    ASSERT_FALSE(out) << key;
    EXPECT_EQ(out.error().code, -32602);
    EXPECT_NE(out.error().message.find(vault::mcp::quoted_name(key)), std::string::npos);
    EXPECT_EQ(out.error().message.find("secret-value"), std::string::npos);
  }
}

// A pair the shell would not hold as written: a value with a NUL (bash keeps the bytes around it),
// a variable bash sets itself or acts on. Each is refused by its key, and the value is not shown.
TEST(EnvExportFormat, ShellFormRefusesWhatBashWouldNotHoldAsWritten) {
  // Only this reason is expected for every key listed below, from _ and PWD to BASH_ENV and
  // SHELLOPTS.
  const std::string owned = " cannot be written in shell format: it is one of bash's own variables, which bash sets or "
                            "acts on itself";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"_", owned},         {"PWD", owned},      {"OLDPWD", owned}, {"RANDOM", owned},         {"SHLVL", owned},
      {"UID", owned},       {"SECONDS", owned},  {"BASH_ENV", owned}, {"PROMPT_COMMAND", owned}, {"PS1", owned},
      {"PS4", owned},       {"ENV", owned},      {"SHELLOPTS", owned},
  };
  // The valid A pair before the bad key does not save the export: the whole call fails.
  for (const auto& [key, why] : cases) {
    auto out = vault::mcp::format_shell_exports({{"A", "1"}, {key, "secret-value"}});
    ASSERT_FALSE(out) << key;
    EXPECT_EQ(out.error().code, -32602);
    EXPECT_EQ(out.error().message, "Key " + vault::mcp::quoted_name(key) + why);
  }
  auto nul = vault::mcp::format_shell_exports({{"A", "1"}, {"S", std::string("secret\0value", 12)}});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().code, -32602);
  EXPECT_EQ(nul.error().message, "Key \"S\" cannot be written in shell format: its value holds a NUL byte");
  // Case matters: only bash's own spelling is its variable.
  EXPECT_TRUE(vault::mcp::format_shell_exports({{"pwd", "v"}, {"Random", "v"}}));
}

// Each variable the shell form refuses for being bash's own does not come back from a bash that
// sources its line, or a bash started from that one; or bash runs what it holds.
TEST(EnvExportFormat, BashsOwnVariablesDoNotReadBack) {
  // Checks against real bash why those keys are refused. The value carries a command substitution
  // that creates "ran" if it is ever evaluated.
  test_support::TempDir dir;
  const std::string value = "probe value $(touch " + (dir.path() / "ran").string() + ")";
  // LINENO and BASHPID are checked here as well. A key passes this check as long as at least one
  // of the two readers fails to get the exact value back.
  for (const std::string key : {"_", "PWD", "OLDPWD", "RANDOM", "SHLVL", "UID", "SECONDS", "LINENO", "BASHPID"}) {
    const std::string line = "export " + key + "='" + value + "'\n";
    const auto file = dir.write("exports.sh", line);
    const std::string dump = KELD_TEST_PYTHON " -c 'import os, sys; sys.stdout.write(os.environ.get(sys.argv[1], \"\"))'";
    bool read_back_by_both = true;
    // The first reader sources the file with set -a and then hands off to Python directly. The
    // second first goes through a child bash, which may reset the variable on its own.
    for (const std::string& reader : {"set -a; . \"$1\"; exec " + dump + " \"$2\"",
                                      "set -a; . \"$1\"; exec /bin/bash -c 'exec " + dump + " \"$0\"' \"$2\""}) {
      // "bash" fills $0, so the file becomes $1 and the key becomes $2 inside the reader script.
      const auto result = test_support::run_program("/bin/bash", {"-c", reader, "bash", file.string(), key});
      read_back_by_both = read_back_by_both && result.out == value;
    }
    EXPECT_FALSE(read_back_by_both) << key;
  }
  // Bash expands PS4 each time set -x traces a command, and a non-interactive child bash reads the
  // file that BASH_ENV names. Either way the value's command substitution runs and creates "ran".
  for (const std::string key : {"BASH_ENV", "PS4"}) {
    const auto file = dir.write("exports.sh", "export " + key + "='" + value + "'\n");
    test_support::run_program("/bin/bash", {"-c", ". \"$1\"; set -x; /bin/bash -c true", "bash", file.string()});
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "ran")) << key << " ran nothing";
    // Removing the marker lets the next key prove on its own that it runs code.
    std::filesystem::remove(dir.path() / "ran");
  }
}

// Round-trips the hostile pairs, plus backslash cases, through python-dotenv with interpolation
// off and through json.loads. Each reader prints JSON, which must equal as_object(pairs).
TEST(EnvExportFormat, PythonReadersReadTheValuesBackExactly) {
  struct Case {
    const char* name;
    // format_dotenv and format_json_object share this signature, so one loop can drive both
    // formats.
    std::expected<std::string, vault::mcp::RpcError> (*format)(const SecretPairs&);
    const char* reader;
  };
  const Case cases[] = {
      {"dotenv", vault::mcp::format_dotenv,
       "from dotenv import dotenv_values\n"
       "print(json.dumps(dotenv_values(stream=io.StringIO(text), interpolate=False)))\n"},
      {"json", vault::mcp::format_json_object, "print(json.dumps(json.loads(text)))\n"},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    SecretPairs pairs = hostile_pairs(dir.path());
    // Inside double quotes dotenv readers decode backslash escapes: "\\n" must stay two bytes.
    pairs.emplace_back("BACKSLASH", "C:\\new\\table\\ x");
    // A backslash followed by a quote: the reader must not take the pair as an escaped quote.
    pairs.emplace_back("ESCAPED_QUOTE", "\\\"");
    pairs.emplace_back("TRAILING_BACKSLASH", "C:\\Program Files\\");
    // Reading stdin as bytes and then decoding as UTF-8 keeps values such as the carriage return
    // and U+2028 exactly as written.
    const std::string script = std::string("import io, json, sys\ntext = sys.stdin.buffer.read().decode('utf-8')\n") + c.reader;
    EXPECT_EQ(nlohmann::json::parse(test_support::python_output(script, c.format(pairs).value())), as_object(pairs)) << c.name;
  }
}

// Sources the shell form in bash and checks, through Python's os.environ, that every variable
// holds its exact value and that no marker file was created.
TEST(EnvExportFormat, SourcingTheShellFormSetsExactValuesAndRunsNothing) {
  test_support::TempDir dir;
  SecretPairs pairs = hostile_pairs(dir.path());
  pairs.emplace_back("BACKSLASH", "C:\\new\\table\\");
  // A single quote cannot appear inside a single-quoted bash word, so this value tests how the
  // form handles one at the end.
  pairs.emplace_back("TRAILING_QUOTE", "end'");
  const auto file = dir.write("exports.sh", vault::mcp::format_shell_exports(pairs).value());

  // set -a exports each assignment the file makes, and shift drops the file path so "$@" is just
  // the list of keys for Python to print.
  std::vector<std::string> args{"-c",
                                "set -a; . \"$1\"; shift; exec " KELD_TEST_PYTHON
                                " -c 'import json, os, sys; print(json.dumps({k: os.environ.get(k) for k in sys.argv[1:]}))' "
                                "\"$@\"",
                                "bash", file.string()};
  for (const auto& [key, value] : pairs) args.push_back(key);
  const auto result = test_support::run_program("/bin/bash", args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(nlohmann::json::parse(result.out), as_object(pairs));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "command"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "backtick"));
  // Empty stderr shows that sourcing raised no warning or error for any line.
  EXPECT_EQ(result.err, "");
}

}  // namespace
