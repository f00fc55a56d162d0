// keld health as a real process over a temporary app-data folder and working folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "support/checks_fixture.hpp"
#include "support/fake_app/fake_app.hpp"
#include "support/foreign_listener.hpp"

namespace {

using ::testing::HasSubstr;
using checks_test::ChecksFixture;
using checks_test::expect_ordered_json;
using checks_test::kFail;
using checks_test::kOk;

// The text report indents each detail line under its check by 17 blanks.
const std::string kDetail(17, ' ');

// The heading box that begins every text report, built by the shared fixture helper with a cyan
// colour.
std::string health_box() { return checks_test::expected_box(62, 11, "Keldris Health Check", "\x1b[36m"); }

class Health : public ChecksFixture {
 protected:

  // The check named `name` from `health --format json`.
  nlohmann::json check(const std::string& name) const {
    // Each call runs a fresh process, so it sees the files as they are at that moment. If the name
    // is missing it records a failure and returns null, and the callers' `at` then throws.
    const auto r = keld({"health", "--format", "json"});
    const auto report = nlohmann::json::parse(r.out);
    for (const auto& entry : report.at("checks")) {
      if (entry.at("name") == name) return entry;
    }
    ADD_FAILURE() << "no check " << name << " in " << r.out;
    return {};
  }
};

TEST_F(Health, TextReportWithTheAppNotRunning) {
  // An empty database file is enough for the database check, which reports 0.00 MB.
  write_app_file("keldris.db", "");
  const auto r = keld({"health"});
  // One failing check makes the exit status 1. The whole report goes to standard output, with
  // nothing on standard error.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, health_box() + "\n" +
                       kFail + "desktop_app:    Desktop app not running\n" +
                       kDetail + "Connection info file not found\n" +
                       kOk + "database:       Accessible (0.00 MB)\n" +
                       kDetail + "Path: " + app_folder_text() + "/keldris.db\n" +
                       kOk + "configuration:  Valid\n" +
                       kDetail + "Config directory: " + app_folder_text() + "\n" +
                       kOk + "system:         OK\n" +
                       kDetail + "Platform: Linux\n" +
                       kDetail + "Working directory: " + cwd() + "\n" +
                       "\n\x1b[31m✗ Some checks failed\x1b[0m\n");
}

TEST_F(Health, AllHealthyWithTheAppListening) {
  write_app_file("keldris.db", "");
  fake_app::FakeApp app(config.path());
  const std::string port = std::to_string(app.port());
  auto r = keld({"health"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The port the fake app listens on appears in the message, and the desktop check comes first.
  EXPECT_THAT(r.out, HasSubstr(kOk + "desktop_app:    Connected (port " + port + ")\n" + kOk + "database:"));
  EXPECT_THAT(r.out, ::testing::EndsWith("\n\n\x1b[32m✓ All systems healthy\x1b[0m\n"));

  r = keld({"health", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  expect_ordered_json(r.out);
  const auto report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report.at("healthy"), true);
  EXPECT_EQ(report.at("checks").at(0),
            nlohmann::json({{"name", "desktop_app"}, {"healthy", true},
                            {"message", "Connected (port " + port + ")"}, {"details", nlohmann::json::array()}}));
  // The check only connects: it sends nothing, not even the token.
  app.wait_for_requests(2);
  for (const auto& request : app.requests()) EXPECT_EQ(request, "");
}

TEST_F(Health, DesktopAppCheckTurnsEveryProblemIntoAResult) {
  struct Case {
    std::string file;
    std::string message;
    std::string detail;
  };
  // Unreadable JSON gives "Invalid connection info". JSON without a usable numeric port still
  // leads to a refused connection. A port over 65535 and invalid UTF-8 each have their own
  // message.
  const std::vector<Case> cases = {
      {"", "Invalid connection info", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{\"port\":1}", "Invalid connection info", ""},
      {"{\"port\":1", "Invalid connection info", ""},
      {"{\"token\":\"t\"}", "Connection failed", "Connection refused (os error 111)"},
      {"{\"port\":\"1\"}", "Connection failed", "Connection refused (os error 111)"},
      {"[1,2]", "Connection failed", "Connection refused (os error 111)"},
      {"{\"port\":70000,\"token\":\"t\"}", "Connection failed", "invalid port value"},
      {"{\"port\":\"\xff\"}", "Could not read connection info", "stream did not contain valid UTF-8"},
      {"{\"port\":1e999}", "Invalid connection info", "number out of range at line 1 column 13"},
  };
  for (const auto& c : cases) {
    fake_app::write_connection_info(config.path(), c.file);
    const auto entry = check("desktop_app");
    EXPECT_EQ(entry.at("healthy"), false) << c.file;
    EXPECT_EQ(entry.at("message"), c.message) << c.file;
    ASSERT_EQ(entry.at("details").size(), 1u) << c.file;
    // An empty expected detail means only that exactly one detail exists, not its text.
    if (!c.detail.empty()) {
      EXPECT_EQ(entry.at("details").at(0), c.detail) << c.file;
    }
  }
  // Replacing the file by a folder makes the read fail with "Is a directory".
  std::filesystem::remove(fake_app::connection_info_path(config.path()));
  std::filesystem::create_directories(fake_app::connection_info_path(config.path()));
  const auto entry = check("desktop_app");
  EXPECT_EQ(entry.at("message"), "Could not read connection info");
  EXPECT_EQ(entry.at("details"), nlohmann::json({"Is a directory (os error 21)"}));
}

// A file caught half-written, or holding a character the reader refuses, must not have the
// reader quote the token back into the report.
TEST_F(Health, ABrokenConnectionInfoNeverShowsItsToken) {
  const std::string token = "kldr_agt_Zq8SECRETvalue0123456789";
  // The token is cut off inside its string, followed by a raw control character that JSON forbids
  // in strings, and left unquoted. None of these may reach either command's text or JSON output.
  const std::vector<std::string> files = {
      "{\"port\": 51234, \"token\": \"" + token,
      "{\"port\": 51234, \"token\": \"" + token + "\x01\"}",
      "{\"port\": 51234, \"token\": " + token + "}",
  };
  for (const auto& file : files) {
    fake_app::write_connection_info(config.path(), file);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"health"}, {"health", "--format", "json"}, {"doctor"}, {"doctor", "--format", "json"}}) {
      const auto r = keld(args);
      EXPECT_NE(r.out.find("Invalid connection info"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << args[0] << "\n" << r.out;
      EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err;
    }
  }
}

// A connection file that is not a regular file is reported, never waited on or read without end.
TEST_F(Health, OnlyARegularConnectionFileIsRead) {
  const auto path = fake_app::connection_info_path(config.path());
  fake_app::write_connection_info(config.path(), "{}");
  std::filesystem::remove(path);
  // A FIFO would block a plain open-and-read until a writer came, and /dev/zero below never ends.
  // Both must be refused before reading.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto entry = check("desktop_app");
  EXPECT_EQ(entry.at("message"), "Could not read connection info");
  EXPECT_EQ(entry.at("details"), nlohmann::json({"not a regular file"}));
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
  entry = check("desktop_app");
  EXPECT_EQ(entry.at("details"), nlohmann::json({"not a regular file"}));
}

// Another user's program on the port is not the application: the check says what a request
// would say, and sends nothing.
TEST_F(Health, AnotherUsersListenerIsNotTheApp) {
  test_support::ForeignListener listener;
  // Listening as another user needs root, so the test is skipped without it.
  if (!listener.available()) GTEST_SKIP() << "needs root to listen as another user";
  fake_app::write_connection_info(config.path(), "{\"port\":" + std::to_string(listener.port()) + "}");
  const auto entry = check("desktop_app");
  EXPECT_EQ(entry.at("healthy"), false);
  EXPECT_EQ(entry.at("message"), "Port " + std::to_string(listener.port()) +
                                     " is held by another user's program, not the Keldris app; nothing was sent.");
  // Nothing at all reaches the other program.
  EXPECT_EQ(listener.bytes_received(), 0u);
}

TEST_F(Health, JsonReportIsSortedAndComplete) {
  const auto r = keld({"health", "--format", "json"});
  EXPECT_EQ(r.status, 1);
  expect_ordered_json(r.out);
  const auto report = nlohmann::json::parse(r.out);
  // The top level holds exactly checks, healthy and timestamp.
  EXPECT_EQ(report.size(), 3u);
  EXPECT_EQ(report.at("healthy"), false);
  // A UTC time with offset +00:00 and an optional fraction of 3, 6 or 9 digits.
  const std::regex timestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  EXPECT_TRUE(std::regex_match(report.at("timestamp").get<std::string>(), timestamp)) << r.out;
  std::set<std::string> names;
  for (const auto& entry : report.at("checks")) {
    EXPECT_EQ(entry.size(), 4u);
    EXPECT_TRUE(entry.at("healthy").is_boolean());
    EXPECT_TRUE(entry.at("message").is_string());
    EXPECT_TRUE(entry.at("details").is_array());
    names.insert(entry.at("name").get<std::string>());
  }
  EXPECT_EQ(names, (std::set<std::string>{"desktop_app", "database", "configuration", "system"}));
  // Pretty-printed by two blanks a level; a check without details shows an empty array.
  EXPECT_THAT(r.out, ::testing::StartsWith("{\n  \"checks\": [\n    {\n      \"details\": [\n"));
}

TEST_F(Health, WithoutAnyAppDataFolder) {
  // With no XDG_CONFIG_HOME and a relative HOME, neither the config folder nor the data folder is
  // found, yet one check still reports Valid.
  env.erase("XDG_CONFIG_HOME");
  env["HOME"] = "relative";
  const auto r = keld({"health", "--format", "json"});
  EXPECT_EQ(r.status, 1);
  expect_ordered_json(r.out);
  EXPECT_THAT(r.out, HasSubstr(R"({
      "details": [],
      "healthy": false,
      "message": "Could not find config directory",
      "name": "desktop_app"
    })"));
  EXPECT_THAT(r.out, HasSubstr(R"("details": [],
      "healthy": false,
      "message": "Could not find data directory",)"));
  EXPECT_THAT(r.out, HasSubstr(R"("details": [],
      "healthy": true,
      "message": "Valid",)"));
}

TEST_F(Health, FormatOtherThanLowerCaseJsonGivesText) {
  // Only the exact lower-case "json" selects JSON. Every other value, even empty, gives the text
  // box. The status stays 1 because checks fail.
  for (const std::string format : {"JSON", "Json", "text", "yaml", ""}) {
    const auto r = keld({"health", "--format", format});
    EXPECT_EQ(r.status, 1) << format;
    EXPECT_THAT(r.out, ::testing::StartsWith(health_box())) << format;
  }
}

TEST_F(Health, DatabaseSizeInMebibytes) {
  // The size is bytes / 1,048,576 to two decimals: 1,572,864 bytes is exactly 1.50, and 131,072
  // bytes is 0.125, which prints 0.12.
  const std::vector<std::pair<std::uintmax_t, std::string>> cases = {
      {0, "Accessible (0.00 MB)"},
      {1'572'864, "Accessible (1.50 MB)"},
      {131'072, "Accessible (0.12 MB)"},  // 0.125: a tie, rounded to even
      {393'216, "Accessible (0.38 MB)"},  // 0.375: a tie, rounded to even
      {10'485'760, "Accessible (10.00 MB)"},
  };
  const auto path = app_folder() / "keldris.db";
  for (const auto& [size, message] : cases) {
    // The folder is made again on each pass. The empty file is created and then resized, so no
    // content is written.
    make_app_folder();
    { std::ofstream(path).close(); }
    std::filesystem::resize_file(path, size);
    const auto db = check("database");
    EXPECT_EQ(db.at("message"), message) << size;
    EXPECT_EQ(db.at("healthy"), true);
    EXPECT_EQ(db.at("details"), nlohmann::json({"Path: " + path.string()}));
  }
}

TEST_F(Health, DatabaseLooksOnlyForKeldrisDb) {
  // Only keldris.db counts. Another .db file in the folder leaves the check failing with the path
  // it expected.
  write_app_file("secrets.db", "x");
  auto db = check("database");
  EXPECT_EQ(db.at("healthy"), false);
  EXPECT_EQ(db.at("message"), "Database file not found");
  EXPECT_EQ(db.at("details"),
            nlohmann::json({"Expected at: " + (app_folder() / "keldris.db").string()}));

  // A folder of that name passes as an empty file.
  std::filesystem::create_directories(app_folder() / "keldris.db");
  db = check("database");
  EXPECT_EQ(db.at("healthy"), true);
  EXPECT_EQ(db.at("message"), "Accessible (0.00 MB)");
}

TEST_F(Health, ConfigurationLooksAtTheProjectFileAndTheAppFolder) {
  struct Case {
    bool project_file;
    bool app_folder;
    bool healthy;
    std::string message;
    std::vector<std::string> details;
  };
  // Health depends only on the app folder. A project file adds "Found .keldris.toml" before the
  // folder line.
  const std::vector<Case> cases = {
      {true, false, false, "Issues found", {"Found .keldris.toml", "Config directory missing"}},
      {false, true, true, "Valid", {"Config directory: " + app_folder_text()}},
      {true, true, true, "Valid", {"Found .keldris.toml", "Config directory: " + app_folder_text()}},
      {false, false, false, "Issues found", {"Config directory missing"}},
  };
  for (const auto& c : cases) {
    // Both are removed on each pass so no case inherits the previous case's files.
    std::filesystem::remove_all(app_folder());
    std::filesystem::remove_all(work.path() / ".keldris.toml");
    if (c.project_file) work.write(".keldris.toml", "");  // never read, only looked for
    if (c.app_folder) make_app_folder();
    const auto cfg = check("configuration");
    EXPECT_EQ(cfg.at("healthy"), c.healthy);
    EXPECT_EQ(cfg.at("message"), c.message);
    EXPECT_EQ(cfg.at("details"), nlohmann::json(c.details));
  }
  // A folder of that name counts as found too.
  std::filesystem::create_directories(work.path() / ".keldris.toml");
  EXPECT_EQ(check("configuration").at("details").at(0), "Found .keldris.toml");
}

TEST_F(Health, SystemNamesThePlatformAndWorkingDirectory) {
  const auto sys = check("system");
  EXPECT_EQ(sys.at("healthy"), true);
  EXPECT_EQ(sys.at("message"), "OK");
  // The details name the platform and the process's working directory, in that order.
  EXPECT_EQ(sys.at("details"), nlohmann::json({"Platform: Linux", "Working directory: " + cwd()}));
}

}  // namespace
