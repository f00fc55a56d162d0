// keld export: the exact lines of each format, and each format read back by the tools that read
// it in practice (python3-yaml, python's json, python3-dotenv).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dotenv_shapes.hpp"
#include "support/fake_app/keld_with_app.hpp"
#include "support/python_oracle.hpp"
#include "support/yaml_keys.hpp"

namespace {

using fake_app::KeldWithApp;
using fake_app::Pairs;
using fake_app::Reply;

// Values a naive writer gets wrong.
const Pairs kHardValues = {
    {"DOUBLE_QUOTE", "say \"hi\""},
    {"BACKSLASH", "C:\\path\\to\\n"},
    {"NEWLINE", "line1\nline2"},
    {"CRLF", "a\r\nb"},
    {"TAB", "a\tb"},
    {"HASH", "#not a comment"},
    {"COLON", "key: value"},
    {"LEADING", "   leading blanks"},
    {"TRAILING", "trailing blanks   "},
    {"UNICODE", "grüße 日本 ☃ \u2028 \u0085"},
    {"EMPTY", ""},
    {"YAML_WORDS", "yes"},
    {"NUMBER", "0123"},
    {"DOLLAR", "${HOME} $HOME"},
    {"CONTROL", std::string("bell\x07nul-free\x1b[0m", 18)},
    {"APOS", "it's"},
};

class ExportTest : public ::testing::Test {
 protected:
  test_support::RunResult export_as(const Pairs& secrets, const std::string& format) {
    k.app().script({Reply::secrets(secrets)});
    std::vector<std::string> args = {"export", "-p", "my-api"};
    if (!format.empty()) args.insert(args.end(), {"--format", format});
    return k.keld(args);
  }
  KeldWithApp k;
};

nlohmann::json as_object(const Pairs& pairs) {
  nlohmann::json o = nlohmann::json::object();
  for (const auto& [key, value] : pairs) o[key] = value;
  return o;
}

TEST_F(ExportTest, EnvLines) {
  struct Case {
    std::string value;
    std::string line;
  };
  std::vector<Case> cases = {
      {"plain", "K=plain\n"},
      {"two words", "K=\"two words\"\n"},
      {"a=b", "K=\"a=b\"\n"},
      {"a#b", "K=\"a#b\"\n"},
      {"a\nb", "K=\"a\nb\"\n"},
      {"a\rb", "K=\"a\\rb\"\n"},       // python-dotenv reads a raw one in a file as a line feed
      {"x\u00A0", "K=\"x\u00A0\"\n"},  // white space at an end is stripped from a bare value
      {"\x1Cx", "K=\"\x1Cx\"\n"},
      {"say \"hi\"", "K=\"say \\\"hi\\\"\"\n"},
      {"q\"uote", "K=q\"uote\n"},
      {"back\\slash", "K=back\\slash\n"},
      {"back \\slash", "K=\"back \\\\slash\"\n"},
      {"\tpadded", "K=\"\tpadded\"\n"},
      {"padded\t", "K=\"padded\t\"\n"},
      {"\"quoted\"", "K=\"\\\"quoted\\\"\"\n"},
      {"'quoted'", "K=\"'quoted'\"\n"},
      {"tab\there", "K=tab\there\n"},
      {"$HOME", "K=$HOME\n"},
      {"", "K=\n"},
  };
  for (const auto& c : cases) {
    auto r = export_as({{"K", c.value}}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.line) << c.value;
  }
}

TEST_F(ExportTest, FormatsKeepOrderAndDuplicatesExceptJson) {
  Pairs pairs = {{"B", "1"}, {"A", "2"}, {"B", "3"}};
  EXPECT_EQ(export_as(pairs, "env").out, "B=1\nA=2\nB=3\n");
  EXPECT_EQ(export_as(pairs, "yaml").out, "B: \"1\"\nA: \"2\"\nB: \"3\"\n");
  EXPECT_EQ(nlohmann::json::parse(export_as(pairs, "json").out), (nlohmann::json{{"A", "2"}, {"B", "3"}}));
  // Format names are exact: capitals give environment lines.
  EXPECT_EQ(export_as(pairs, "JSON").out, "B=1\nA=2\nB=3\n");
  EXPECT_EQ(export_as(pairs, "Yaml").out, "B=1\nA=2\nB=3\n");
}

TEST_F(ExportTest, EmptyProject) {
  EXPECT_EQ(export_as({}, "env").out, "");
  EXPECT_EQ(export_as({}, "yaml").out, "");
  EXPECT_EQ(export_as({}, "json").out, "{}\n");
}

TEST_F(ExportTest, JsonIsPrettyAndReadsBack) {
  auto r = export_as({{"K", "v\u0001\t"}}, "json");
  EXPECT_EQ(r.out, "{\n  \"K\": \"v\\u0001\\t\"\n}\n");
  r = export_as(kHardValues, "json");
  ASSERT_EQ(r.status, 0);
  auto loaded = test_support::python_output("import json,sys; print(json.dumps(json.load(sys.stdin)))", r.out);
  EXPECT_EQ(nlohmann::json::parse(loaded), as_object(kHardValues));
}

TEST_F(ExportTest, YamlReadsBackExactlyWithSafeLoad) {
  auto r = export_as(kHardValues, "yaml");
  ASSERT_EQ(r.status, 0);
  auto loaded = test_support::python_output(
      "import yaml,sys,json; print(json.dumps(yaml.safe_load(sys.stdin.read())))", r.out);
  EXPECT_EQ(nlohmann::json::parse(loaded), as_object(kHardValues));
  // Each secret stays on one line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(kHardValues.size()));
}

// The env lines in a file, read by python-dotenv's dotenv_values as a user's program reads them:
// the file opened in text mode, where a raw carriage return would become a line feed.
TEST_F(ExportTest, EnvFileReadsBackExactlyWithDotenv) {
  Pairs values;
  for (const auto& pair : kHardValues) {
    if (pair.first != "CONTROL") values.push_back(pair);
  }
  const auto shapes = test_support::dotenv_value_shapes();
  values.insert(values.end(), shapes.begin(), shapes.end());
  // Dotenv readers end a line at a carriage return as at a line feed (and some take "KEY:<tab>v"
  // as well as "KEY=v", so a value needs no '=' or blank to start a variable of its own).
  values.insert(values.end(), {{"INJECTS", "a\rEVIL=1"}, {"AFTER", "2"}});
  // Keys that readers read back as they are, written unchanged.
  for (const auto& key : test_support::dotenv_kept_keys()) values.emplace_back(key, "kept " + key);
  auto r = export_as(values, "env");
  ASSERT_EQ(r.status, 0) << r.err;
  k.dir().write("work/exported.env", r.out);
  const auto loaded = test_support::dotenv_file_values((k.work() / "exported.env").string());
  const auto expected = test_support::as_json_object(values);
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(loaded[key], value) << key;
  EXPECT_EQ(loaded.size(), expected.size()) << loaded.dump();
}

// Keys that would change other lines or be read as another key, an empty key (which names
// nothing) and a value holding a NUL (which C readers would cut short) are all refused before
// anything is printed.
// The refusal names what is at fault: the key, or the value of a key that is itself fine.
TEST_F(ExportTest, EnvRefusesKeysThatWouldChangeOtherLines) {
  struct Case {
    std::string key, value, names;
  };
  std::vector<Case> cases = {
      {"A\nEVIL", "v", "Secret key \"A\\nEVIL\""},
      {"A\rEVIL", "v", "Secret key \"A\\rEVIL\""},
      {"A\vEVIL", "v", "Secret key \"A\\u000bEVIL\""},
      {"A\fEVIL", "v", "Secret key \"A\\fEVIL\""},
      {"A\u0085EVIL", "v", "Secret key \"A\\x85EVIL\""},
      {"A\u2028EVIL", "v", "Secret key \"A\u2028EVIL\""},
      {"A\u2029EVIL", "v", "Secret key \"A\u2029EVIL\""},
      {"A=B", "v", "Secret key \"A=B\""},
      {std::string("A\0B", 3), "v", "Secret key \"A\\u0000B\""},
      {"", "v", "Secret key \"\""},
      {"K", std::string("a\0b", 3), "The value of secret key \"K\" holds a NUL byte and"},
  };
  // Why a key with a line break of any kind is refused: written, dotenv readers drop it (or split
  // it into another key).
  for (const auto& key : test_support::dotenv_line_break_keys()) {
    k.dir().write("work/written.env", key + "=v\n");
    EXPECT_FALSE(
        test_support::dotenv_file_values((k.work() / "written.env").string()).contains(key))
        << nlohmann::json(key).dump();
  }
  // Keys that readers drop or read as another key (white space of any kind, '#', a leading
  // quote): a key read as another would replace that key's value.
  std::vector<std::string> misread = test_support::dotenv_misread_keys();
  misread.push_back("\"A\"");
  for (const auto& key : misread) cases.push_back({key, "v", "Secret key " + nlohmann::json(key).dump()});
  for (const auto& c : cases) {
    auto r = export_as({{"OK", "1"}, {c.key, c.value}}, "env");
    EXPECT_EQ(r.status, 1) << c.names;
    EXPECT_EQ(r.out, "") << c.names;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.names + " cannot be written in env format\n"));
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "key shown escaped: " << r.err;
  }
}

// A value that ends with a backslash never takes the next pair with it: written bare where
// python-dotenv reads it back so, else refused by the key's name with nothing printed.
TEST_F(ExportTest, EnvValueEndingInABackslashKeepsTheNextPair) {
  for (const std::string value : {"x y\\", "C:\\Program Files\\", "a=b\\", "\\"}) {
    const Pairs pairs = {{"A", value}, {"B", "p q"}, {"C", "r"}};
    auto r = export_as(pairs, "env");
    ASSERT_EQ(r.status, 0) << value << ": " << r.err;
    EXPECT_EQ(r.out, "A=" + value + "\nB=\"p q\"\nC=r\n");
    k.dir().write("work/exported.env", r.out);
    EXPECT_EQ(test_support::dotenv_file_values((k.work() / "exported.env").string()),
              test_support::as_json_object(pairs))
        << value;
  }
  for (const auto& value : test_support::dotenv_unwritable_backslash_values()) {
    auto r = export_as({{"A", value}, {"B", "p q"}, {"C", "r"}}, "env");
    const std::string shown = nlohmann::json(value).dump();
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err,
              "\x1b[31m✗\x1b[0m The value of secret key \"A\" ends with a backslash and cannot be "
              "written in env format\n")
        << shown;
  }
}

TEST_F(ExportTest, YamlKeysReadBackAsTheyAre) {
  const Pairs pairs = {{"A: B", "1"}, {"X\nINJECTED", "2"}, {"yes", "3"}, {"#C", "4"},
                       {"q\"uote", "5"}, {"- item", "6"}, {"PLAIN_KEY", "7"}};
  auto r = export_as(pairs, "yaml");
  ASSERT_EQ(r.status, 0);
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nPLAIN_KEY: \"7\"\n"));
  auto loaded = test_support::python_output(
      "import yaml,sys,json; print(json.dumps(yaml.safe_load(sys.stdin.read())))", r.out);
  EXPECT_EQ(nlohmann::json::parse(loaded), as_object(pairs));
}

// A key past YAML's 1024-character limit on implicit keys is written as an explicit entry
// ("? key" and ": value"), which readers take at any length; the pairs around it read back too.
TEST_F(ExportTest, YamlKeysOfAnyLengthReadBack) {
  Pairs pairs = {{"BEFORE", "1"}};
  for (const auto& key : test_support::yaml_long_keys()) pairs.emplace_back(key, "v" + std::to_string(key.size()));
  pairs.emplace_back("AFTER", "2");
  auto r = export_as(pairs, "yaml");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::HasSubstr("\n" + std::string(1024, 'K') + ": \"v1024\"\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\n? " + std::string(1025, 'L') + "\n: \"v1025\"\n"));
  auto loaded = test_support::python_output(
      "import yaml,sys,json; print(json.dumps(yaml.safe_load(sys.stdin.read())))", r.out);
  EXPECT_EQ(nlohmann::json::parse(loaded), as_object(pairs));
}

TEST_F(ExportTest, FailedFetchPrintsNothingOnStandardOutput) {
  k.app().script({Reply::error("locked")});
  auto r = k.keld({"export", "-p", "p", "--format", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\x1b[31m✗\x1b[0m Error from Keldris: locked\n");
}

}  // namespace
