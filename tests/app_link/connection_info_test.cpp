/*
 * Checks how the connection-info file under the app-data folder is found, read and turned into a
 * port and token. `read_connection_document` reads and parses the file, failing with a kind from
 * `InfoFailure`. From that document, `port_or_zero` takes the port leniently, and
 * `connection_info_from` requires both a valid port and a token. `read_connection_info` runs both
 * steps in one call. The cases cover duplicate keys, the types allowed for each field, which files
 * are read at all, and error texts that do not repeat the token.
 */
#include "app_link/connection_info.hpp"

#include <sys/stat.h>

#include "app_data_fixture.hpp"
#include "support/fake_app/fake_app.hpp"

namespace {

using namespace app_link;

using ConnectionInfoTest = AppDataTest;

TEST_F(ConnectionInfoTest, ReadsPortAndToken) {
  // The token key appears twice and the later value wins. The unknown "extra" member is ignored,
  // and the non-ASCII token is returned as written.
  fake_app::write_connection_info(app_data(),
                                  R"({"token":"first","port":51234,"extra":[1],"token":"t é"})");
  auto info = read_connection_info();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->port, 51234u);
  EXPECT_EQ(info->token, "t é");
  EXPECT_EQ(*connection_info_path(), app_data() / "com.keldris.app" / "connection_info.json");
}

// The strict check only requires a non-negative JSON integer. A port of 70000, or even UINT64_MAX,
// passes here, since the range is left to the connection attempt. Decimal points, exponents,
// strings, negative values and a missing key are all refused.
TEST_F(ConnectionInfoTest, StrictAndLenientPorts) {
  struct Case {
    std::string json;
    std::optional<InfoFailure> strict;  // nothing: accepted
    std::uint64_t lenient_port;
  };
  // Where the strict reading fails on the token, the lenient port is still the written one. Where
  // it fails on the port, the lenient port is 0. The "Token" case shows that key names are matched
  // case-sensitively.
  std::vector<Case> cases = {
      {R"({"port":8080,"token":""})", std::nullopt, 8080},
      {R"({"port":70000,"token":"x"})", std::nullopt, 70000},
      {R"({"port":18446744073709551615,"token":"x"})", std::nullopt, UINT64_MAX},
      {R"({"port":8080.0,"token":"x"})", InfoFailure::InvalidPort, 0},
      {R"({"port":8e3,"token":"x"})", InfoFailure::InvalidPort, 0},
      {R"({"port":"8080","token":"x"})", InfoFailure::InvalidPort, 0},
      {R"({"port":-1,"token":"x"})", InfoFailure::InvalidPort, 0},
      {R"({"token":"x"})", InfoFailure::InvalidPort, 0},
      {R"([])", InfoFailure::InvalidPort, 0},
      {R"(42)", InfoFailure::InvalidPort, 0},
      {R"({"port":8080})", InfoFailure::InvalidToken, 8080},
      {R"({"port":8080,"token":5})", InfoFailure::InvalidToken, 8080},
      {R"({"port":8080,"Token":"x"})", InfoFailure::InvalidToken, 8080},
  };
  for (const auto& c : cases) {
    fake_app::write_connection_info(app_data(), c.json);
    auto doc = read_connection_document();
    ASSERT_TRUE(doc.has_value()) << c.json;
    EXPECT_EQ(port_or_zero(*doc), c.lenient_port) << c.json;
    auto info = connection_info_from(*doc);
    if (c.strict) {
      ASSERT_FALSE(info.has_value()) << c.json;
      EXPECT_EQ(info.error().failure, *c.strict) << c.json;
    } else {
      EXPECT_TRUE(info.has_value()) << c.json;
    }
  }
}

TEST_F(ConnectionInfoTest, FileFailures) {
  // Before anything is written, the file does not exist.
  EXPECT_EQ(read_connection_document().error().failure, InfoFailure::Missing);

  fake_app::write_connection_info(app_data(), "");
  auto empty = read_connection_document();
  EXPECT_EQ(empty.error().failure, InfoFailure::NotJson);
  EXPECT_EQ(empty.error().detail, "EOF while parsing a value at line 1 column 0");

  // A leading byte-order mark is not valid JSON text, so the file is refused as not JSON.
  fake_app::write_connection_info(app_data(), "\xEF\xBB\xBF{\"port\":1,\"token\":\"x\"}");
  EXPECT_EQ(read_connection_document().error().failure, InfoFailure::NotJson);

  // A broken token is not quoted back in the message that reports it.
  fake_app::write_connection_info(app_data(), "{\"port\":1,\"token\":\"tok-secret\x01\"}");
  auto control = read_connection_document();
  EXPECT_EQ(control.error().failure, InfoFailure::NotJson);
  EXPECT_EQ(control.error().detail.find("tok-secret"), std::string::npos) << control.error().detail;

  // Invalid UTF-8 is refused while reading, before parsing starts, so it is `Unreadable` rather
  // than `NotJson`.
  fake_app::write_connection_info(app_data(), "{\"port\":1,\"token\":\"\xff\"}");
  auto bad_utf8 = read_connection_document();
  EXPECT_EQ(bad_utf8.error().failure, InfoFailure::Unreadable);
  EXPECT_EQ(bad_utf8.error().detail, "stream did not contain valid UTF-8");

  auto path = fake_app::connection_info_path(app_data());
  std::filesystem::remove(path);
  // A folder in place of the file is refused with the system's own error text.
  std::filesystem::create_directory(path);
  auto folder = read_connection_document();
  EXPECT_EQ(folder.error().failure, InfoFailure::Unreadable);
  EXPECT_EQ(folder.error().detail, "Is a directory (os error 21)");
}

// The file is read only when it is a regular file of at most 1 MiB: a FIFO would make the reader
// wait for a writer, a link to /dev/zero would never end.
TEST_F(ConnectionInfoTest, OnlyASmallRegularFileIsRead) {
  auto path = fake_app::connection_info_path(app_data());
  fake_app::write_connection_info(app_data(), "{}");
  std::filesystem::remove(path);
  // The fake app first writes the file so that its folder exists. The file is then removed and
  // replaced by a FIFO.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto fifo = read_connection_document();
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().failure, InfoFailure::Unreadable);
  EXPECT_EQ(fifo.error().detail, "not a regular file");

  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
  auto zero = read_connection_document();
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().detail, "not a regular file");

  std::filesystem::remove(path);
  std::string padded = R"({"port":1,"token":"t"})";
  // A file of exactly `kMaxConnectionInfoBytes`, padded with trailing blanks that JSON allows, is
  // accepted. One byte more is refused before it is parsed.
  fake_app::write_connection_info(app_data(), padded + std::string(kMaxConnectionInfoBytes - padded.size(), ' '));
  EXPECT_TRUE(read_connection_info().has_value());
  fake_app::write_connection_info(app_data(), padded + std::string(kMaxConnectionInfoBytes - padded.size() + 1, ' '));
  auto large = read_connection_document();
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().failure, InfoFailure::Unreadable);
  EXPECT_EQ(large.error().detail, "larger than 1048576 bytes");
}

// This test does not use the fixture: it unsets `XDG_CONFIG_HOME` and sets a relative `HOME`, so
// no app-data folder can be derived. Both variables are put back before any assertion, so a
// failing assertion cannot leave the environment changed.
TEST(ConnectionInfoNoFolder, NoAppDataFolder) {
  auto xdg = platform::get_env("XDG_CONFIG_HOME");
  auto home = platform::get_env("HOME");
  platform::unset_env("XDG_CONFIG_HOME");
  platform::set_env("HOME", "relative/home");
  auto doc = read_connection_document();
  if (xdg) platform::set_env("XDG_CONFIG_HOME", *xdg);
  if (home) platform::set_env("HOME", *home);
  else platform::unset_env("HOME");
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().failure, InfoFailure::NoAppFolder);
}

}  // namespace
