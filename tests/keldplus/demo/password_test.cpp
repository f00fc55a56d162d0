// The password commands: fixed entries, and passwords that are drawn but only shown cut down.

#include <gtest/gtest.h>

#include <regex>

#include "keldplus/demo/marks.hpp"
#include "keldplus/demo/run_case.hpp"

namespace demo_test {
namespace {

const std::string kListHead = cyan("Password Entries") + std::string(16, '=') + "\n\n";

TEST(KeldplusPasswordCommands, ListIsTheOneDemonstrationEntry) {
  const std::string listing =
      kListHead +
      "ID                   Name                      Username                       URL\n" +
      std::string(100, '-') +
      "\n"
      "pwd_001              AWS Console               admin@example.com              "
      "https://aws.amazon.com\n";
  const std::string json = kListHead +
                           "[\n"
                           "  {\n"
                           "    \"id\": \"pwd_001\",\n"
                           "    \"name\": \"AWS Console\",\n"
                           "    \"username\": \"admin@example.com\",\n"
                           "    \"url\": \"https://aws.amazon.com\",\n"
                           "    \"folder_id\": \"folder_001\",\n"
                           "    \"tags\": [\n"
                           "      \"work\"\n"
                           "    ],\n"
                           "    \"created_at\": 1700000000,\n"
                           "    \"updated_at\": 1700100000\n"
                           "  }\n"
                           "]\n";
  check({
      {{"password", "list"}, listing},
      {{"pw", "list", "--token", kShortToken, "--query", "aws", "--folder", "none"}, listing},
      {{"pw", "list", "--format", "json"}, json},
      {{"pw", "list", "--format", "JSON"}, listing},
  });
}

TEST(KeldplusPasswordCommands, GetShowsOrCutsTheDemonstrationPassword) {
  const std::string full = cyan("Password Entry") +
                           "==============\n\nID: pwd_042\n"
                           "Username: admin@example.com\nPassword: Vx9%kTq4#Lm7zRw2Hn\n"
                           "URL: https://example.com\n";
  check({
      {{"password", "get", "pwd_042", "--show"}, full},
      {{"password", "get", "pwd_042", "--show", "--copy"}, full},
      {{"password", "get", "pwd_042", "--copy"},
       warn("Not copied: keldplus does not use the clipboard") +
           "  (Masked for security: Vx****Hn)\n"},
      {{"password", "get", "pwd_042"},
       ok("Password retrieved (use --show to display or --copy to copy)") +
           "  Username: admin@example.com\n  URL: https://example.com\n"},
      {{"password", "get", "pwd_042", "--show", "-t", kShortToken}, "", kInvalidToken},
  });
}

TEST(KeldplusPasswordCommands, UpdateListsWhatChangedWithoutShowingSecrets) {
  const std::string updating = info("Updating password entry 'pwd_001'...");
  const std::string updated = "\n" + ok("Password entry updated");
  check({
      {{"pw", "update", "pwd_001", "--password", "n3w-s3cret"},
       updating + "  Password: (updated)\n" + updated},
      {{"pw", "update", "pwd_001", "--notes", "secret notes", "--url", "https://x.test", "--name",
        "N", "--folder", "F", "--username", "u", "--password", "p"},
       updating +
           "  Name: N\n  Username: u\n  Password: (updated)\n  URL: https://x.test\n  Folder: F\n"
           "  Notes: (updated)\n" +
           updated},
      {{"pw", "update", "pwd_001"}, updating + warn("No changes specified")},
      {{"pw", "update", "pwd_001", "--password", "p", "-t", kWrongCaseToken}, "", kInvalidToken},
  });
}

TEST(KeldplusPasswordCommands, DeleteAsksUnlessTold) {
  const std::string question = ask("Delete password entry 'pwd_001'?");
  const std::string deleted = ok("Password entry 'pwd_001' deleted");
  check({
      {{"pw", "delete", "pwd_001", "-y"}, deleted},
      {{"pw", "delete", "pwd_001"}, question + deleted, "", 0, "y\n"},
      {{"pw", "delete", "pwd_001"}, question + info("Cancelled"), "", 0, "no\n"},
      {{"pw", "delete", "pwd_001", "-y"}, "", kInvalidToken, 0, "", {{"KELDRIS_TOKEN", "x"}}},
  });
}

// Output with each pattern of `shapes` matched in turn against one whole line of `out`.
void expect_lines(const std::string& out, const std::vector<std::string>& shapes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const auto end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), shapes.size()) << out;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(shapes[i])))
        << lines[i] << "\n  vs " << shapes[i];
}

const std::string kOk = "\x1b\\[32m\u2713\x1b\\[0m ";
const std::string kInfo = "\x1b\\[36m\u2139\x1b\\[0m ";
const std::string kAlnum = "[A-Za-z0-9]";
const std::string kAny = "[A-Za-z0-9!@#$%^&*_+=-]";

TEST(KeldplusPasswordCommands, CreateGeneratesOnlyWhenNeeded) {
  const std::string id = "[0-9a-f]{8}";
  auto cut = [](const std::string& set) { return set + "{2}\\*\\*\\*\\*" + set + "{2}"; };
  // A given password is never printed, not even cut down.
  auto given = run({{"pw", "create", "-n", "Mail", "--password", "hunter2hunter2", "--notes", "abc",
                     "--tags", "a,b", "--folder", "F", "--url", "https://mail.test", "-u", "me"},
                    ""});
  EXPECT_EQ(given.status, 0);
  EXPECT_EQ(given.out.find("hu"), std::string::npos) << given.out;
  expect_lines(given.out,
               {kInfo + "Creating password entry\\.\\.\\.", "  Name: Mail", "  Username: me",
                "  URL: https://mail\\.test", "  Folder: F", "  Tags: a,b",
                "  Notes: \\(3 characters\\)", "", kOk + "Password entry created: pwd_" + id});

  auto missing = run({{"pw", "create", "-n", "Mail"}, ""});
  EXPECT_EQ(missing.status, 0);
  expect_lines(missing.out, {kInfo + "Generated password: " + cut(kAlnum),
                             kInfo + "Creating password entry\\.\\.\\.", "  Name: Mail", "",
                             kOk + "Password entry created: pwd_" + id});

  // The given password is made of a character no drawn password holds: none of it may show.
  auto replaced =
      run({{"pw", "create", "-n", "Mail", "-p", "~~~~~~~~~~", "-g", "--length", "40"}, ""});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.out.find('~'), std::string::npos) << replaced.out;
  expect_lines(replaced.out, {kInfo + "Generated password: " + cut(kAny),
                              kInfo + "Creating password entry\\.\\.\\.", "  Name: Mail", "",
                              kOk + "Password entry created: pwd_" + id});
}

TEST(KeldplusPasswordCommands, GenerateShowsTheEndsOfANewPassword) {
  auto run_generate = [](std::vector<std::string> extra) {
    std::vector<std::string> args = {"pw", "generate", "-n", "CI"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run({args, ""});
  };
  auto two = run_generate({"-l", "2", "-a", "-u", "bot", "--url", "https://ci.test"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      two.out, m, std::regex("  Password: (" + kAlnum + "{2})\\*\\*\\*\\*(" + kAlnum + "{2})\n")))
      << two.out;
  EXPECT_EQ(m[1], m[2]) << "two characters are both the first and the last two";
  expect_lines(two.out, {kOk + "Generated password for 'CI'", "  Length: 2",
                         "  Alphanumeric only: true", "  Password: .*", "  Username: bot",
                         "  URL: https://ci\\.test", "", kOk + "Stored as entry: pwd_[0-9a-f]{8}"});

  auto three = run_generate({"--length", "3"});
  ASSERT_TRUE(std::regex_search(three.out, m,
                                std::regex("  Password: (" + kAny + ")(" + kAny + ")\\*\\*\\*\\*(" +
                                           kAny + ")(" + kAny + ")\n")))
      << three.out;
  EXPECT_EQ(m[2], m[3]) << "the middle character is shown on both sides";
  EXPECT_NE(three.out.find("  Alphanumeric only: false\n"), std::string::npos);

  for (const char* length : {"0", "1"}) {
    auto tiny = run_generate({"-l", length});
    EXPECT_EQ(tiny.status, 0) << length;
    EXPECT_NE(tiny.out.find("  Length: " + std::string(length) + "\n"), std::string::npos);
  }
}

TEST(KeldplusPasswordCommands, LengthsAboveTheBoundAndBadTokensDrawNothing) {
  const std::string too_long = bad("Length must be at most 1048576");
  check({
      {{"pw", "generate", "-n", "x", "-l", "1048577"}, "", too_long, 1},
      {{"pw", "create", "-n", "x", "--length", "1048577"}, "", too_long, 1},
      {{"pw", "generate", "-n", "x", "-t", kShortToken}, "", kInvalidToken},
      {{"pw", "create", "-n", "x", "-t", kShortToken}, "", kInvalidToken},
  });
  // The bound concerns drawn passwords only: a given one needs no length.
  auto given = run({{"pw", "create", "-n", "x", "-p", "pw", "--length", "99999999"}, ""});
  EXPECT_EQ(given.status, 0);
  EXPECT_EQ(given.err, "");
}

}  // namespace
}  // namespace demo_test
