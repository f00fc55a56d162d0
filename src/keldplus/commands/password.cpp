// password: the password entries of the Agent Share workspace as demonstration output. create
// and generate draw a real password, show it only cut down and store nothing.

#include <openssl/crypto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/overloaded.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/generators.hpp"
#include "keldplus/commands/listing.hpp"
#include "keldplus/commands/workspace.hpp"
#include "platform/os_error.hpp"

namespace keldplus::commands {
namespace {

namespace a = args::password;

struct PasswordEntry {
  std::string id;
  std::string name;
  std::optional<std::string> username;
  std::optional<std::string> url;
  std::optional<std::string> folder_id;
  std::vector<std::string> tags;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

constexpr const char* kDemoUser = "admin@example.com";
constexpr const char* kDemoGetUrl = "https://example.com";
constexpr std::string_view kDemoPassword = "Vx9%kTq4#Lm7zRw2Hn";

const PasswordEntry kDemoEntry{"pwd_001",    "AWS Console", kDemoUser,  "https://aws.amazon.com",
                               "folder_001", {"work"},      1700000000, 1700100000};

nlohmann::ordered_json to_json(const PasswordEntry& e) {
  nlohmann::ordered_json j;
  j["id"] = e.id;
  j["name"] = e.name;
  j["username"] = json_or_null(e.username);
  j["url"] = json_or_null(e.url);
  j["folder_id"] = json_or_null(e.folder_id);
  j["tags"] = e.tags;
  j["created_at"] = e.created_at;
  j["updated_at"] = e.updated_at;
  return j;
}

// A new password of `length` characters, shown cut down; the caller wipes it.
std::expected<std::string, console::Failure> new_password(std::uint64_t length, bool alphanumeric) {
  if (length > kMaxGenerated) {
    return std::unexpected(console::failed(
        console::failure_line("Length must be at most " + std::to_string(kMaxGenerated)) + "\n"));
  }
  auto value = random_string(static_cast<std::size_t>(length), alphanumeric);
  if (!value)
    return std::unexpected(console::fatal_stop("Error", platform::os_error_text(value.error())));
  return std::move(*value);
}

Outcome list(const a::List& x) {
  console::out(listing_head("Password Entries", 16));
  if (is_json_format(x.format)) {
    console::out(json_text(nlohmann::ordered_json::array({to_json(kDemoEntry)})));
    return {};
  }
  const auto& e = kDemoEntry;
  console::out(table({{"ID", 20}, {"Name", 25}, {"Username", 30}, {"URL"}}, 100,
                     {{e.id, e.name, e.username.value_or("-"), e.url.value_or("-")}}));
  return {};
}

Outcome get(const a::Get& x) {
  if (!check_optional_agent_token(x.token)) return {};
  if (x.show) {
    console::outln(heading("Password Entry"));
    console::out("==============\n\n");
    console::outln("ID: " + terminal_safe(x.id));
    console::outln(std::string("Username: ") + kDemoUser);
    console::outln("Password: " + std::string(kDemoPassword));
    console::outln(std::string("URL: ") + kDemoGetUrl);
  } else if (x.copy) {
    console::outln(console::warning_line(kNothingCopied));
    console::outln("  (Masked for security: " + ends_shown(kDemoPassword) + ")");
  } else {
    console::outln(
        console::success_line("Password retrieved (use --show to display or --copy to copy)"));
    console::outln(std::string("  Username: ") + kDemoUser);
    console::outln(std::string("  URL: ") + kDemoGetUrl);
  }
  return {};
}

Outcome create(const a::Create& x) {
  if (!check_optional_agent_token(x.token)) return {};
  // A missing password is made of letters and digits; --generate draws from the full set and
  // replaces a given one.
  if (!x.password || x.generate) {
    auto generated = new_password(x.length, /*alphanumeric=*/!x.generate);
    if (!generated) return std::unexpected(generated.error());
    console::outln(console::info_line("Generated password: " + ends_shown(*generated)));
    OPENSSL_cleanse(generated->data(), generated->size());
  }
  console::outln(console::info_line("Creating password entry..."));
  console::outln("  Name: " + terminal_safe(x.name));
  if (x.username) console::outln("  Username: " + terminal_safe(*x.username));
  if (x.url) console::outln("  URL: " + terminal_safe(*x.url));
  if (x.folder) console::outln("  Folder: " + terminal_safe(*x.folder));
  if (x.tags) console::outln("  Tags: " + terminal_safe(*x.tags));
  if (x.notes) console::outln("  Notes: (" + std::to_string(x.notes->size()) + " characters)");
  console::outln();
  console::outln(console::success_line("Password entry created: pwd_" + short_id()));
  return {};
}

Outcome update(const a::Update& x) {
  if (!check_optional_agent_token(x.token)) return {};
  console::outln(console::info_line("Updating password entry '" + terminal_safe(x.id) + "'..."));
  std::string changes;
  if (x.name) changes += "  Name: " + terminal_safe(*x.name) + "\n";
  if (x.username) changes += "  Username: " + terminal_safe(*x.username) + "\n";
  if (x.password) changes += "  Password: (updated)\n";
  if (x.url) changes += "  URL: " + terminal_safe(*x.url) + "\n";
  if (x.folder) changes += "  Folder: " + terminal_safe(*x.folder) + "\n";
  if (x.notes) changes += "  Notes: (updated)\n";
  if (changes.empty()) {
    console::outln(console::warning_line("No changes specified"));
    return {};
  }
  console::out(changes + "\n");
  console::outln(console::success_line("Password entry updated"));
  return {};
}

Outcome remove(const a::Delete& x) {
  if (!check_optional_agent_token(x.token)) return {};
  if (!confirmed_unless_yes(x.yes, "Delete password entry '" + terminal_safe(x.id) + "'?"))
    return {};
  console::outln(console::success_line("Password entry '" + terminal_safe(x.id) + "' deleted"));
  return {};
}

Outcome generate(const a::Generate& x) {
  if (!check_optional_agent_token(x.token)) return {};
  auto generated = new_password(x.length, x.alphanumeric);
  if (!generated) return std::unexpected(generated.error());
  const std::string shown = ends_shown(*generated);
  OPENSSL_cleanse(generated->data(), generated->size());
  console::outln(console::success_line("Generated password for '" + terminal_safe(x.name) + "'"));
  console::outln("  Length: " + std::to_string(x.length));
  console::outln(std::string("  Alphanumeric only: ") + (x.alphanumeric ? "true" : "false"));
  console::outln("  Password: " + shown);
  if (x.username) console::outln("  Username: " + terminal_safe(*x.username));
  if (x.url) console::outln("  URL: " + terminal_safe(*x.url));
  console::outln();
  console::outln(console::success_line("Stored as entry: pwd_" + short_id()));
  return {};
}

}  // namespace

Outcome password(const args::PasswordAction& action) {
  return std::visit(cli::Overloaded{
                        [](const a::List& x) { return list(x); },
                        [](const a::Get& x) { return get(x); },
                        [](const a::Create& x) { return create(x); },
                        [](const a::Update& x) { return update(x); },
                        [](const a::Delete& x) { return remove(x); },
                        [](const a::Generate& x) { return generate(x); },
                    },
                    action);
}

}  // namespace keldplus::commands
