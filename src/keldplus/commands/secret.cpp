// secret: the secrets of a project's environment files as demonstration output. `set` reads a
// value but reports only its length; nothing is stored or deleted.

#include <optional>
#include <string>

#include "cli/overloaded.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/answer_line.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/listing.hpp"
#include "keldplus/commands/workspace.hpp"
#include "platform/terminal.hpp"
#include "text/unicode_properties.hpp"

namespace keldplus::commands {
namespace {

namespace a = args::secret;

struct DemoSecret {
  const char* key;
  const char* masked_value;
  const char* env_file;
};

const DemoSecret kDemoSecrets[] = {
    {"DATABASE_URL", "postgres://user:****@localhost/db", "env_file_001"},
    {"API_KEY", "sk_****xxxx", "env_file_001"},
    {"JWT_SECRET", "****", "env_file_002"},
};

constexpr std::string_view kDemoValue = "plain_dummy_words";

Outcome list(const a::List& x) {
  if (!check_optional_agent_token(x.token)) return {};
  console::out(listing_head("Secrets for Project: " + terminal_safe(x.project), 40));
  std::vector<const DemoSecret*> kept;
  for (const auto& s : kDemoSecrets)
    if (!x.env_file || *x.env_file == s.env_file) kept.push_back(&s);

  if (is_json_format(x.format)) {
    auto list = nlohmann::ordered_json::array();
    for (const auto* s : kept) list.push_back({{"key", s->key}, {"value", s->masked_value}});
    console::out(json_text(list));
    return {};
  }
  if (kept.empty()) {
    console::outln(console::warning_line("No secrets found"));
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto* s : kept) rows.push_back({s->key, s->masked_value, s->env_file});
  console::out(table({{"Key", 30}, {"Value", 40}, {"Env File"}}, 100, rows));
  return {};
}

Outcome get(const a::Get& x) {
  if (!check_optional_agent_token(x.token)) return {};
  console::outln(console::info_line("Getting secret '" + terminal_safe(x.key) + "'..."));
  if (x.copy) {
    console::outln(console::warning_line(kNothingCopied));
    console::outln("  " + terminal_safe(x.key) + "=****");
    return {};
  }
  console::outln(console::success_line("Retrieved secret '" + terminal_safe(x.key) + "' from '" +
                                       terminal_safe(x.project) + "/" + terminal_safe(x.env_file) +
                                       "'"));
  console::outln("  Value: " + ends_shown(kDemoValue));
  console::outln("  (Use --copy to copy to clipboard)");
  return {};
}

// The value typed at the prompt. On a terminal it is not echoed; the line feed that the
// terminal would have shown is written afterwards.
std::expected<std::string, console::Failure> prompt_value(const std::string& key) {
  const platform::StdinEchoOff no_echo;
  console::out("Enter value for " + terminal_safe(key) + ": ");
  console::flush_out();
  auto line = read_answer_line();
  if (no_echo.active()) console::outln();
  return line;
}

Outcome set(const a::Set& x) {
  if (!check_optional_agent_token(x.token)) return {};
  std::string value;
  if (x.stdin || !x.value) {
    auto line = x.stdin ? read_answer_line() : prompt_value(x.key);
    if (!line) return std::unexpected(line.error());
    value = text::trim_white_space(*line);
  } else {
    value = *x.value;
  }
  console::outln(console::info_line("Setting secret '" + terminal_safe(x.key) + "' in '" +
                                    terminal_safe(x.project) + "/" + terminal_safe(x.env_file) +
                                    "'..."));
  console::outln("  Value length: " + std::to_string(value.size()) + " characters");
  console::outln(console::success_line("Secret '" + terminal_safe(x.key) + "' set successfully"));
  return {};
}

Outcome remove(const a::Delete& x) {
  if (!check_optional_agent_token(x.token)) return {};
  const std::string where = "'" + terminal_safe(x.project) + "/" + terminal_safe(x.env_file) + "'";
  if (!confirmed_unless_yes(x.yes,
                            "Delete secret '" + terminal_safe(x.key) + "' from " + where + "?"))
    return {};
  console::outln(
      console::success_line("Secret '" + terminal_safe(x.key) + "' deleted from " + where));
  return {};
}

}  // namespace

Outcome secret(const args::SecretAction& action) {
  return std::visit(cli::Overloaded{
                        [](const a::List& x) { return list(x); },
                        [](const a::Get& x) { return get(x); },
                        [](const a::Set& x) { return set(x); },
                        [](const a::Delete& x) { return remove(x); },
                    },
                    action);
}

}  // namespace keldplus::commands
