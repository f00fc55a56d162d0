// The commands that look whether the desktop application runs, with a stand-in for it on one of
// its fixed ports and with nothing there. A look connects and sends nothing.

#include <gtest/gtest.h>

#include <optional>

#include "keldplus/demo/marks.hpp"
#include "keldplus/demo/run_case.hpp"
#include "support/fake_app/fake_app.hpp"
#include "support/fixed_ports_lock.hpp"
#include "support/foreign_listener.hpp"

namespace demo_test {
namespace {

// This message appears either as a warning or as an error, depending on the command.
const std::string kNotRunning = "Keldris desktop app is not running";

// The title is underlined with eight '=' characters, one for each letter of "Projects".
const std::string kProjectsHead = cyan("Projects") + "========\n\n";
// The table pads IDs to 21 columns and names to 26. The missing description of proj_003 is shown
// as "-".
const std::string kProjectTable = kProjectsHead +
                                  "ID                   Name                      Description\n" +
                                  std::string(80, '-') +
                                  "\n"
                                  "proj_001             My API                    Production API\n"
                                  "proj_002             Website                   Main website\n"
                                  "proj_003             Mobile App                -\n";

// Only the Desktop App line and the Overall verdict depend on app_up. The other three checks are
// ok in both states.
std::string health_text(bool app_up) {
  return cyan("Keldris Health Check") + std::string(21, '=') + "\n\n" +
         (app_up ? ok("Desktop App") : bad("Desktop App")) + ok("Agent Share") + ok("Token Valid") +
         ok("Database") +
         "\nOverall: " + (app_up ? "\x1b[32mHealthy\x1b[0m\n" : "\x1b[31mUnhealthy\x1b[0m\n");
}

// The top-level "healthy" always equals the Desktop App check, so the app being down makes the
// whole report unhealthy.
std::string health_json(bool app_up) {
  const std::string first = app_up ? "true" : "false";
  return "{\n"
         "  \"checks\": [\n"
         "    {\n      \"component\": \"Desktop App\",\n      \"healthy\": " +
         first +
         "\n    },\n"
         "    {\n      \"component\": \"Agent Share\",\n      \"healthy\": true\n    },\n"
         "    {\n      \"component\": \"Token Valid\",\n      \"healthy\": true\n    },\n"
         "    {\n      \"component\": \"Database\",\n      \"healthy\": true\n    }\n"
         "  ],\n"
         "  \"healthy\": " +
         first +
         "\n"
         "}\n";
}

// These counters are printed whether the app is up or down.
const std::string kShareCounters =
    "Agent Share: " + ok("Enabled") + "  Folder: Agent Vault\n  Projects: 5\n  Passwords: 12\n";
const std::string kShareStatusHead = cyan("Agent Share Status") + std::string(18, '=') + "\n\n";
// Init prints this line before anything else, even when the app is down.
const std::string kInitStart = info("Initializing Agent Share workspace...");
const std::string kNextSteps =
    ok("Agent Share workspace initialized") +
    "\nNext steps:\n"
    "  1. Create agent tokens: keld token create --name 'My Agent'\n"
    "  2. Add projects: Open desktop app \u2192 Project \u2192 Add to Agent Share\n"
    "  3. Start using: keld agent-share list --token <TOKEN>\n";

// app_ starts empty, so every test begins with nothing listening until start_app is called.
class DesktopProbe : public testing::Test {
 protected:
  // Held for the whole test: other tests listen on the same ports.
  test_support::FixedPortsLock lock_;
  std::optional<fake_app::FakeApp> app_;

  // The tests start the app on 18181, 18182 and 18183 and keld finds it on each, so it looks at
  // more than the default 1420.
  void start_app(std::uint16_t port = 1420) { app_.emplace(fake_app::FixedPort{port}); }

  // Every connection the stand-in saw closed without a byte.
  void expect_nothing_sent() {
    // This check is valid only after start_app. Each recorded connection must be an empty string.
    ASSERT_TRUE(app_);
    for (const auto& request : app_->requests()) EXPECT_EQ(request, "");
  }
};

TEST_F(DesktopProbe, HealthFollowsTheDesktopApp) {
  // With no app, health exits 1. "JSON" in upper case is not taken as json, so plain text is
  // printed.
  check({
      {{"health"}, health_text(false), "", 1},
      {{"health", "--format", "json"}, health_json(false), "", 1},
      {{"health", "--format", "JSON"}, health_text(false), "", 1},
  });
  start_app(18183);
  check({
      {{"health"}, health_text(true)},
      {{"health", "-f", "json"}, health_json(true)},
  });
  // Two health runs reached the app, and both must have sent nothing.
  app_->wait_for_requests(2);
  expect_nothing_sent();
}

// Another user's program on the first port is not the desktop application: each look says so and
// goes on as when nothing runs, and that program is sent nothing.
TEST_F(DesktopProbe, AnotherUsersListenerIsNotTheApp) {
  // The refusal always goes to standard error. Standard output continues as if the app were down.
  const std::string refusal =
      bad("Port 1420 is held by another user's program, not the Keldris app; nothing was sent.");
  const std::vector<Case> cases = {
      {{"health"}, health_text(false), refusal, 1},
      {{"health", "-f", "json"}, health_json(false), refusal, 1},
      {{"agent-share", "status"},
       kShareStatusHead + "Desktop App: " + warn("Not running") + kShareCounters + "\n" +
           info("Start the desktop app for full status information"),
       refusal},
      {{"project", "list"}, "", refusal + warn(kNotRunning)},
      {{"projects"},
       "",
       refusal + warn(kNotRunning) + "   Please start the desktop app to list projects\n"},
  };
  for (const auto& c : cases) {
    // A new listener is made for each case, so its byte count covers only that run.
    test_support::ForeignListener listener(1420);
    if (!listener.available()) GTEST_SKIP() << "needs root to listen as another user";
    check({c});
    EXPECT_EQ(listener.bytes_received(), 0u);
  }
}

TEST_F(DesktopProbe, AgentShareWithTheAppDown) {
  const std::string adding = info("Adding project 'my-api' to Agent Share...");
  check({
      {{"agent-share", "add", "-p", "my-api"}, adding, bad(kNotRunning)},
      // Nothing is asked when the app is down, so the waiting answer stays unread.
      {{"agent-share", "remove", "-p", "my-api"}, "", bad(kNotRunning), 0, "y\n"},
      {{"agent-share", "status"},
       kShareStatusHead + "Desktop App: " + warn("Not running") + kShareCounters + "\n" +
           info("Start the desktop app for full status information")},
      {{"agent-share", "init", "--force"},
       kInitStart,
       bad(kNotRunning) + "   Please start the desktop app first\n",
       0,
       "y\n"},
  });
}

TEST_F(DesktopProbe, AgentShareWithTheAppUp) {
  start_app(18181);
  const std::string adding = info("Adding project 'my-api' to Agent Share...");
  const std::string would = info("Would add project to Agent Share:") + "  Project ID: my-api\n";
  const std::string connect = "\n" + ok("Connect to desktop app to complete this operation");
  const std::string question = ask("Remove project 'my-api' from Agent Share?");
  const std::string removed = ok("Removed project 'my-api' from Agent Share");
  const std::string reset_question = warn("Force reinitialization requested") +
                                     ask("This will reset Agent Share settings. Continue?");
  // The "as" alias reaches the same subcommands as "agent-share".
  check({
      {{"as", "add", "-p", "my-api"}, adding + would + "  Display Name: my-api\n" + connect},
      {{"as", "add", "-p", "my-api", "-n", "My API", "-d", "Prod secrets"},
       adding + would + "  Display Name: My API\n  Description: Prod secrets\n" + connect},
      {{"as", "remove", "-p", "my-api", "--yes"}, removed},
      {{"as", "remove", "-p", "my-api"}, question + removed, "", 0, "y\n"},
      {{"as", "remove", "-p", "my-api"}, question + info("Cancelled"), "", 0, "n\n"},
      {{"as", "status"}, kShareStatusHead + "Desktop App: " + ok("Connected") + kShareCounters},
      // Without --force nothing is asked: the answer waiting on standard input is not read.
      {{"as", "init"}, kInitStart + kNextSteps, "", 0, "n\n"},
      {{"as", "init", "--force"}, kInitStart + reset_question + info("Cancelled"), "", 0, "n\n"},
      {{"as", "init", "--force"}, kInitStart + reset_question + kNextSteps, "", 0, "Y\n"},
  });
  // The test waits for eight recorded connections before checking that all were empty.
  app_->wait_for_requests(8);
  expect_nothing_sent();
}

TEST_F(DesktopProbe, ProjectsWithTheAppDown) {
  check({
      {{"project", "list"}, "", warn(kNotRunning)},
      {{"project", "list", "--agent-share"}, kShareListing},
      {{"project", "create", "New"}, "", bad(kNotRunning)},
      {{"project", "delete", "proj_001"}, "", bad(kNotRunning), 0, "y\n"},
      {{"projects"}, "", warn(kNotRunning) + "   Please start the desktop app to list projects\n"},
      {{"projects", "-a"}, kShareListing},
  });
}

TEST_F(DesktopProbe, ProjectsWithTheAppUp) {
  start_app(18182);
  // The JSON form sorts keys alphabetically and writes the missing description as null, where the
  // table shows "-".
  const std::string json =
      kProjectsHead +
      "[\n"
      "  {\n    \"description\": \"Production API\",\n    \"id\": \"proj_001\",\n"
      "    \"name\": \"My API\"\n  },\n"
      "  {\n    \"description\": \"Main website\",\n    \"id\": \"proj_002\",\n"
      "    \"name\": \"Website\"\n  },\n"
      "  {\n    \"description\": null,\n    \"id\": \"proj_003\",\n"
      "    \"name\": \"Mobile App\"\n  }\n"
      "]\n";
  const std::string question = ask("Delete project 'proj_002'? This cannot be undone!");
  const std::string deleted = ok("Project 'proj_002' deleted");
  check({
      {{"project", "list"}, kProjectTable},
      {{"proj", "list", "--token", kShortToken}, kProjectTable},
      {{"project", "list", "-f", "json"}, json},
      {{"projects"}, kProjectTable},
      {{"project", "delete", "proj_002", "-y"}, deleted},
      {{"project", "delete", "proj_002"}, question + deleted, "", 0, "y\n"},
      {{"project", "delete", "proj_002"}, question + info("Cancelled")},
  });

  // The same create runs twice: --agent-share only adds the final "Added to Agent Share" line.
  for (const bool share : {false, true}) {
    std::vector<std::string> args = {"project", "create", "New App", "-d", "Fresh"};
    if (share) args.push_back("--agent-share");
    // The created id must fall between two clock readings taken around the run. Comparing them as
    // strings requires same-length ids whose string order follows time.
    const std::string before = clock_id_now();
    const auto r = run({args, ""});
    const std::string after = clock_id_now();
    // The id suffix is taken from the output, because its value depends on the moment of creation.
    const std::string id = id_after(r.out, "Project created: proj_");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, info("Creating project 'New App'...") + "  Description: Fresh\n\n" +
                         ok("Project created: proj_" + id) +
                         (share ? ok("Added to Agent Share") : ""));
    EXPECT_LE(before, id);
    EXPECT_LE(id, after);
  }
  // Without -d no Description line appears, but the blank line before the result remains.
  const auto bare = run({{"project", "create", "Bare"}, ""});
  const std::string bare_id = id_after(bare.out, "Project created: proj_");
  EXPECT_EQ(bare.out,
            info("Creating project 'Bare'...") + "\n" + ok("Project created: proj_" + bare_id));
  // The id after "proj_" is always eight characters long.
  EXPECT_EQ(bare_id.size(), 8u);
  // Ten runs reached the app: seven in the table, two in the loop and the bare create.
  app_->wait_for_requests(10);
  expect_nothing_sent();
}

}  // namespace
}  // namespace demo_test
