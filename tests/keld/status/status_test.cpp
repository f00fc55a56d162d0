// keld status reads connection_info.json leniently and only tries to connect.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/fake_app/keld_with_app.hpp"
#include "support/foreign_listener.hpp"

namespace {

using fake_app::KeldWithApp;

// This message covers a file that parses but yields no usable port, and also a port with nothing
// listening. Both exit 1 with the message on standard output.
const std::string kNotResponding =
    "\x1b[33m⚠\x1b[0m Connection info found but app not responding\n"
    "  Try restarting the Keldris desktop app.\n";

TEST(Status, ConnectsWithoutSendingAnything) {
  KeldWithApp k;
  // A stale token does not matter: status never sends it.
  fake_app::write_connection_info(
      k.app_data(), "{\"port\":" + std::to_string(k.app().port()) + ",\"token\":5}");
  auto r = k.keld({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\x1b[32m✓\x1b[0m Connected to Keldris (port " + std::to_string(k.app().port()) +
                       ")\n  Ready to inject secrets!\n");
  EXPECT_EQ(r.err, "");
  // The test waits for one recorded connection before reading requests(). The single empty entry
  // shows status connected and closed without writing a byte.
  k.app().wait_for_requests(1);
  EXPECT_EQ(k.app().requests(), std::vector<std::string>{""});
}

// The cases map file states to messages. Unreadable states give "Could not read": a folder, a
// non-UTF-8 token, a fifo, or /dev/zero. Content that fails to parse gives "Invalid": not JSON,
// empty, or the out-of-range 1e999. Parsed content without an integer port in 0..65535 gives not
// responding.
TEST(Status, Failures) {
  struct Case {
    std::string content;  // "<none>": no file, "<folder>": a folder of that name
    std::string out;
  };
  std::vector<Case> cases = {
      {"<none>", "\x1b[31m✗\x1b[0m Keldris app is not running\n  Please launch the desktop application first.\n"},
      {"<folder>", "\x1b[31m✗\x1b[0m Could not read connection info\n"},
      {"{\"port\":1,\"token\":\"\xff\"}", "\x1b[31m✗\x1b[0m Could not read connection info\n"},
      {"not json", "\x1b[31m✗\x1b[0m Invalid connection info\n"},
      {"", "\x1b[31m✗\x1b[0m Invalid connection info\n"},
      {"{\"token\":\"t\"}", kNotResponding},
      {"{\"port\":\"8080\"}", kNotResponding},
      {"{\"port\":-1}", kNotResponding},
      {"{\"port\":8080.0}", kNotResponding},
      {"{\"port\":70000}", kNotResponding},
      {"[]", kNotResponding},
      {"42", kNotResponding},
      {"{\"port\":1e999}", "\x1b[31m✗\x1b[0m Invalid connection info\n"},
      {"<fifo>", "\x1b[31m✗\x1b[0m Could not read connection info\n"},
      {"<zero>", "\x1b[31m✗\x1b[0m Could not read connection info\n"},
  };
  // One app and one app-data folder serve every case.
  KeldWithApp k;
  auto path = fake_app::connection_info_path(k.app_data());
  for (const auto& c : cases) {
    // remove_all clears a leftover folder, fifo or symlink from the previous case, so each case
    // starts from nothing.
    std::filesystem::remove_all(path);
    if (c.content == "<folder>") std::filesystem::create_directories(path);
    else if (c.content == "<fifo>") ::mkfifo(path.c_str(), 0600);
    else if (c.content == "<zero>") std::filesystem::create_symlink("/dev/zero", path);
    else if (c.content != "<none>") fake_app::write_connection_info(k.app_data(), c.content);
    // Every failure exits 1 and prints on standard output, leaving standard error empty.
    auto r = k.keld({"status"});
    EXPECT_EQ(r.status, 1) << c.content;
    EXPECT_EQ(r.out, c.out) << c.content;
    EXPECT_EQ(r.err, "") << c.content;
  }
}

// Another user's program on the port is not the application: status says what a request would.
TEST(Status, AnotherUsersListenerIsNotTheApp) {
  test_support::ForeignListener listener;
  // ForeignListener needs root to listen as another user, so the test is skipped rather than
  // failed when that is not possible.
  if (!listener.available()) GTEST_SKIP() << "needs root to listen as another user";
  KeldWithApp k;
  fake_app::write_connection_info(k.app_data(), "{\"port\":" + std::to_string(listener.port()) + ",\"token\":\"t\"}");
  auto r = k.keld({"status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\x1b[31m✗\x1b[0m Port " + std::to_string(listener.port()) +
                       " is held by another user's program, not the Keldris app; nothing was sent.\n");
  // The listener must have received nothing: keld refuses before sending any data.
  EXPECT_EQ(listener.bytes_received(), 0u);
}

TEST(Status, NothingListening) {
  KeldWithApp k;
  // The app is stopped, but its connection info stays, so keld parses a port and then fails to
  // connect.
  k.stop_app();
  auto r = k.keld({"status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kNotResponding);
}

TEST(Status, NoAppDataFolderIsAFatalStop) {
  auto env = test_support::base_env();
  // An empty HOME leaves no config dir. Status stops with 101 and this exact message, unlike the
  // lenient handling of file contents.
  env["HOME"] = "";
  auto r = test_support::run_program(KELD_BIN, {"status"}, {.env = env});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "fatal error: Could not find config dir\n");
}

}  // namespace
