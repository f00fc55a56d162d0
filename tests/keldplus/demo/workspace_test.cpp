// The workspace commands that never look at the desktop application: secret, env, project get
// and agent-share list, with their token checks and confirmations.

#include <gtest/gtest.h>

#include "keldplus/demo/marks.hpp"
#include "keldplus/demo/run_case.hpp"

namespace demo_test {
namespace {

const std::string kSecretsHead =
    cyan("Secrets for Project: my-api") + std::string(40, '=') + "\n\n";
const std::string kSecretsHeader =
    "Key                            Value                                    Env File\n" +
    std::string(100, '-') + "\n";
const std::string kDatabaseRow =
    "DATABASE_URL                   postgres://user:****@localhost/db        env_file_001\n";
const std::string kApiKeyRow =
    "API_KEY                        sk_****xxxx                              env_file_001\n";
const std::string kJwtRow =
    "JWT_SECRET                     ****                                     env_file_002\n";

TEST(KeldplusSecretCommands, ListFiltersByEnvironmentFile) {
  const std::string jwt_json =
      "[\n  {\n    \"key\": \"JWT_SECRET\",\n    \"value\": \"****\"\n  }\n]\n";
  check({
      {{"secret", "list", "-p", "my-api"},
       kSecretsHead + kSecretsHeader + kDatabaseRow + kApiKeyRow + kJwtRow},
      {{"s", "list", "-p", "my-api", "-e", "env_file_002"},
       kSecretsHead + kSecretsHeader + kJwtRow},
      {{"s", "list", "-p", "my-api", "-e", "env_file_001"},
       kSecretsHead + kSecretsHeader + kDatabaseRow + kApiKeyRow},
      // The file is compared byte for byte.
      {{"s", "list", "-p", "my-api", "-e", "ENV_FILE_002"},
       kSecretsHead + warn("No secrets found")},
      {{"s", "list", "-p", "my-api", "-e", "none", "-f", "json"}, kSecretsHead + "[]\n"},
      {{"s", "list", "-p", "my-api", "-e", "env_file_002", "--format", "json"},
       kSecretsHead + jwt_json},
      {{"s", "list", "-p", "my-api", "-e", "env_file_002", "--format", "Json"},
       kSecretsHead + kSecretsHeader + kJwtRow},
      {{"s", "list", "-p", "my-api", "-t", kGoodToken, "-e", "env_file_002"},
       kSecretsHead + kSecretsHeader + kJwtRow},
  });
}

TEST(KeldplusSecretCommands, ListJsonHoldsOnlyKeyAndValue) {
  check({{{"s", "list", "-p", "my-api", "-f", "json"},
          kSecretsHead + "[\n"
                         "  {\n    \"key\": \"DATABASE_URL\",\n    \"value\": "
                         "\"postgres://user:****@localhost/db\"\n  },\n"
                         "  {\n    \"key\": \"API_KEY\",\n    \"value\": \"sk_****xxxx\"\n  },\n"
                         "  {\n    \"key\": \"JWT_SECRET\",\n    \"value\": \"****\"\n  }\n"
                         "]\n"}});
}

TEST(KeldplusSecretCommands, GetShowsTheDemonstrationValueMaskedAndCopiesNothing) {
  const std::string getting = info("Getting secret 'STRIPE_KEY'...");
  check({
      {{"secret", "get", "-p", "my-api", "-e", "dev", "STRIPE_KEY"},
       getting + ok("Retrieved secret 'STRIPE_KEY' from 'my-api/dev'") + "  Value: pl****ds\n" +
           "  (Use --copy to copy to clipboard)\n"},
      // --copy says that nothing was copied, with the key asked for.
      {{"secret", "get", "-p", "my-api", "-e", "dev", "STRIPE_KEY", "--copy"},
       getting + warn("Not copied: keldplus does not use the clipboard") + "  STRIPE_KEY=****\n"},
  });
}

TEST(KeldplusSecretCommands, SetReportsOnlyTheLengthOfItsValue) {
  const std::string setting = info("Setting secret 'API_KEY' in 'my-api/dev'...");
  auto report = [&](int n) {
    return setting + "  Value length: " + std::to_string(n) + " characters\n" +
           ok("Secret 'API_KEY' set successfully");
  };
  const std::vector<std::string> set = {"secret", "set", "-p", "my-api", "-e", "dev", "API_KEY"};
  auto with = [&](std::vector<std::string> extra) {
    auto args = set;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  check({
      {with({"--value", "s3cr3t-value"}), report(12)},
      // An option value is taken unchanged; the same blanks typed in are trimmed away.
      {with({"--value", "   "}), report(3)},
      {with({"--value", ""}), report(0)},
      {with({"--value", "\u00e9t\u00e9"}), report(5)},
      {with({"--stdin"}), report(6), "", 0, "  s3cr3t  \nsecond line\n"},
      {with({"--stdin"}), report(0)},
      {with({"--stdin", "--value", "ignored-option"}), report(10), "", 0, "from-stdin"},
      // Without a value the prompt reads one line (standard input is no terminal here).
      {set, "Enter value for API_KEY: " + report(5), "", 0, " \t typed\r\n"},
      {set, "Enter value for API_KEY: " + report(0), "", 0, "   \n"},
  });
}

TEST(KeldplusSecretCommands, SetRefusesInputThatIsNotText) {
  check({
      {{"secret", "set", "-p", "P", "-e", "E", "K", "--stdin"},
       "",
       bad("Input is not valid UTF-8 text"),
       1,
       "ab\xff\n"},
      // A line without end (a stream of one byte, say) is refused instead of held whole.
      {{"secret", "set", "-p", "P", "-e", "E", "K", "--stdin"},
       "",
       bad("Input line is longer than 1048576 bytes"),
       1,
       std::string((1 << 20) + 1, 'a')},
  });
}

TEST(KeldplusSecretCommands, DeleteAsksUnlessTold) {
  const std::vector<std::string> del = {"secret", "delete", "-p", "my-api", "-e", "dev", "API_KEY"};
  const std::string question = ask("Delete secret 'API_KEY' from 'my-api/dev'?");
  const std::string deleted = ok("Secret 'API_KEY' deleted from 'my-api/dev'");
  const std::string cancelled = question + info("Cancelled");
  check({
      {{"secret", "delete", "-p", "my-api", "-e", "dev", "API_KEY", "--yes"}, deleted},
      {{"s", "delete", "-p", "my-api", "-e", "dev", "API_KEY", "-y"}, deleted},
      {del, question + deleted, "", 0, "y\n"},
      {del, question + deleted, "", 0, "  Y \r\n"},
      {del, question + deleted, "", 0, "y"},
      {del, cancelled, "", 0, "yes\n"},
      {del, cancelled, "", 0, "YES\n"},
      {del, cancelled, "", 0, "n\n"},
      {del, cancelled, "", 0, "\n"},
      {del, cancelled},  // end of input
  });
}

TEST(KeldplusEnvCommands, FixedFilesAndConfirmation) {
  const std::string listing = cyan("Environment Files for: any project") + std::string(40, '=') +
                              "\n\n"
                              "ID                   File Name                      Secrets\n" +
                              std::string(70, '-') +
                              "\n"
                              "env_dev              .env.development               8\n"
                              "env_staging          .env.staging                   12\n"
                              "env_prod             .env.production                15\n";
  const std::string question = ask("Delete environment file 'env_dev' from 'my-api'?");
  const std::string deleted = ok("Environment file 'env_dev' deleted from 'my-api'");
  check({
      {{"env", "list", "-p", "any project"}, listing},
      {{"env", "list", "-p", "any project", "--token", kGoodToken}, listing},
      {{"env", "delete", "-p", "my-api", "env_dev", "--yes"}, deleted},
      {{"env", "delete", "-p", "my-api", "env_dev"}, question + deleted, "", 0, "Y\n"},
      {{"env", "delete", "-p", "my-api", "env_dev"}, question + info("Cancelled")},
  });
}

TEST(KeldplusEnvCommands, CreateNamesAnIdentifierFromTheClock) {
  const std::string before = clock_id_now();
  const auto r =
      run({{"env", "create", "-p", "my-api", "-n", "Staging", "-f", "no/valid\\name"}, ""});
  const std::string after = clock_id_now();
  const std::string id = id_after(r.out, "Environment file created: env_");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, info("Creating environment file in 'my-api'...") +
                       "  Name: Staging\n  File: no/valid\\name\n\n" +
                       ok("Environment file created: env_" + id));
  // Hexadecimal texts of one length order like their numbers.
  EXPECT_LE(before, id);
  EXPECT_LE(id, after);
}

// Every command that checks an optional token refuses a malformed one, also from KELDRIS_TOKEN,
// before it reads or prints anything else.
TEST(KeldplusWorkspaceTokens, MalformedTokensAreRefusedFirst) {
  const std::vector<std::vector<std::string>> commands = {
      {"env", "list", "-p", "P"},
      {"env", "create", "-p", "P", "-n", "N", "-f", "F"},
      {"env", "delete", "-p", "P", "E"},
      {"secret", "list", "-p", "P"},
      {"secret", "get", "-p", "P", "-e", "E", "K"},
      {"secret", "set", "-p", "P", "-e", "E", "K"},
      {"secret", "set", "-p", "P", "-e", "E", "K", "--stdin"},
      {"secret", "delete", "-p", "P", "-e", "E", "K"},
      {"project", "get", "proj_001"},
  };
  std::vector<Case> cases;
  for (const auto& args : commands) {
    for (const auto& bad_token : {kShortToken, kWrongCaseToken, std::string("")}) {
      auto with_option = args;
      with_option.insert(with_option.end(), {"--token", bad_token});
      // Standard input holds an answer that must stay unread.
      cases.push_back({with_option, "", kInvalidToken, 0, "y\n"});
    }
    cases.push_back({args, "", kInvalidToken, 0, "y\n", {{"KELDRIS_TOKEN", kShortToken}}});
  }
  check(cases);
}

const std::string kProjectDetails = cyan("Project Details: whatever-id") + std::string(40, '=') +
                                    "\n\n"
                                    "ID: whatever-id\n"
                                    "Name: Example Project\n"
                                    "Description: Sample project description\n"
                                    "Created: 2024-01-15\n"
                                    "Updated: 2024-02-01\n"
                                    "\n"
                                    "Environment Files:\n"
                                    "  - env_dev\n"
                                    "  - env_staging\n"
                                    "  - env_production\n"
                                    "\n"
                                    "Secrets Count: 12\n";

TEST(KeldplusProjectCommands, GetShowsFixedDetails) {
  const std::string via_share = kProjectDetails + "\n" + info("Viewed via Agent Share");
  check({
      {{"project", "get", "whatever-id"}, kProjectDetails},
      {{"proj", "get", "whatever-id", "--token", kGoodToken}, via_share},
      {{"project", "get", "whatever-id"}, via_share, "", 0, "", {{"KELDRIS_TOKEN", kGoodToken}}},
  });
}

TEST(KeldplusAgentShareCommands, ListIsTheOneDemonstrationRecord) {
  const std::string json = cyan("Agent Share Projects") + std::string(20, '=') +
                           "\n\n"
                           "[\n"
                           "  {\n"
                           "    \"id\": \"asp_001\",\n"
                           "    \"project_id\": \"proj_001\",\n"
                           "    \"display_name\": \"My API\",\n"
                           "    \"description\": \"Production API secrets\",\n"
                           "    \"created_at\": 1700000000\n"
                           "  }\n"
                           "]\n";
  check({
      {{"agent-share", "list"}, kShareListing},
      {{"as", "list", "--token", kShortToken, "--verbose"}, kShareListing},
      {{"as", "list", "-f", "JSON"}, kShareListing},
      {{"as", "list", "-f", "json"}, json},
      {{"project", "list", "--agent-share", "--format", "json"}, json},
      {{"projects", "--agent-share"}, kShareListing},
      {{"projects", "--token", "anything at all"}, kShareListing},
      {{"projects"}, kShareListing, "", 0, "", {{"KELDRIS_TOKEN", "not-a-token"}}},
  });
}

TEST(KeldplusAgentShareCommands, AddRefusesEveryToken) {
  const std::string adding = info("Adding project 'my-api' to Agent Share...");
  check({
      {{"agent-share", "add", "-p", "my-api", "--token", kGoodToken},
       adding + "\nTo add a project:\n  1. Open Keldris desktop app\n  2. Navigate to the project\n"
                "  3. Click 'Add to Agent Share'\n",
       bad("Projects must be added to Agent Share via the desktop app")},
      {{"agent-share", "add", "-p", "my-api", "-t", kShortToken}, adding, kInvalidToken},
      {{"agent-share", "add", "-p", "my-api", "-t", ""}, adding, kInvalidToken},
  });
}

}  // namespace
}  // namespace demo_test
