// keldplus bulk: import reads a file of secrets and reports what it found (nothing is stored);
// export writes the demonstration pairs in one of the secret formats.

#include <string>

#include "app_link/json_reader.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/secret_output.hpp"
#include "keldplus/commands/workspace.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "text/unicode_properties.hpp"
#include "text/utf8.hpp"

namespace keldplus::commands {
namespace {

// An import file is read whole; a larger one is refused rather than filling memory.
constexpr std::size_t kMaxImportFile = 64 * 1024 * 1024;
// Owner read and write only, used when real values are exported; masked exports are written with
// 0644.
constexpr unsigned kSecretFileMode = 0600;

// The pairs every export writes, before any masking.
const SecretList kBulkDemoPairs = {
    {"DATABASE_URL", "postgres://localhost/db"},
    {"API_KEY", "xq_demo_80417"},
    {"JWT_SECRET", "our-hmac-word"},
};

// Strips one pair of matching outer quotes. Single-quoted text is kept verbatim; in double-quoted
// text only \" is unescaped, so "a\"b" gives a"b, while a backslash before any other character
// stays. A one-character value or mismatched quotes come back unchanged.
std::string unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    const std::string_view inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
      out += inner[i];
    }
    return out;
  }
  return std::string(value);
}

// Reads KEY=VALUE lines, tolerating CRLF endings and skipping blank, #-prefixed and '='-less
// lines. Both sides are trimmed and the value unquoted, so "  A = 'x y' " gives ("A", "x y").
// Duplicate keys are all kept, in file order.
SecretList parse_env_lines(std::string_view text) {
  SecretList pairs;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.empty() || line.starts_with('#')) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    pairs.emplace_back(std::string(text::trim_white_space(line.substr(0, eq))),
                       unquoted(text::trim_white_space(line.substr(eq + 1))));
  }
  return pairs;
}

// Any non-string value rejects the whole file rather than being skipped; the key is dumped as JSON
// so quotes and control characters in it come out escaped in the message.
std::expected<SecretList, std::string> parse_json_object(std::string_view text) {
  auto document = app_link::parse_json(text);
  if (!document) return std::unexpected(document.error().text());
  if (!document->value.is_object()) {
    return std::unexpected(std::string("expected a JSON object, found ") + document->value.type_name());
  }
  SecretList pairs;
  for (const auto& [name, value] : document->value.items()) {
    if (!value.is_string()) {
      return std::unexpected("the value of " + nlohmann::json(name).dump() + " is not a string");
    }
    pairs.emplace_back(name, value.get<std::string>());
  }
  return pairs;
}

Outcome import_file(const args::bulk::Import& a) {
  // The token is checked before anything is printed or read.
  if (!check_optional_agent_token(a.token)) return std::unexpected(console::failed());
  console::outln(console::info_line("Importing secrets to '" + terminal_safe(a.project) + "/" + terminal_safe(a.env_file) + "'..."));
  console::outln("  Source: " + terminal_safe(a.file));
  console::outln("  Format: " + terminal_safe(a.format));
  // The file is read whole, up to the 64 MiB cap above.
  auto content = platform::read_regular_file(a.file, kMaxImportFile);
  if (!content)
    return reported_failure("Failed to read file: " + platform::os_error_text(content.error()));
  if (!text::is_valid_utf8(*content))
    return reported_failure("Failed to read file: stream did not contain valid UTF-8");
  SecretList pairs;
  // Only "json" selects JSON parsing; every other format falls through to the KEY=VALUE reader.
  if (a.format == "json") {
    auto parsed = parse_json_object(*content);
    if (!parsed) return reported_failure("Invalid JSON: " + terminal_safe(parsed.error()));
    pairs = std::move(*parsed);
  } else {
    pairs = parse_env_lines(*content);
  }
  if (pairs.empty()) {
    console::outln(console::warning_line("No secrets found in file"));
    return {};
  }
  const std::string count = std::to_string(pairs.size());
  // The report is built in one string and written once.
  std::string out = "\n";
  // Neither branch stores anything: the dry run lists masked values, the other only names the
  // keys.
  if (a.dry_run) {
    out += console::info_line("Dry run - would import " + count + " secrets:") + "\n";
    for (const auto& [key, value] : pairs) out += "  " + terminal_safe(key + "=" + mask_value(value)) + "\n";
  } else {
    out += console::info_line("Importing " + count + " secrets...") + "\n";
    for (const auto& [key, value] : pairs) out += "  Importing: " + terminal_safe(key) + "\n";
    out += "\n" + console::success_line("Successfully imported " + count + " secrets") + "\n";
  }
  console::out(out);
  return {};
}

Outcome export_file(const args::bulk::Export& a) {
  if (!check_optional_agent_token(a.token)) return std::unexpected(console::failed());
  console::outln(console::info_line("Exporting secrets from '" + terminal_safe(a.project) + "'..."));
  console::outln("  Environment: " + terminal_safe(a.env_file.value_or("(all)")));
  console::outln("  Destination: " + terminal_safe(a.file));
  console::outln("  Format: " + terminal_safe(a.format));
  SecretList pairs = kBulkDemoPairs;
  // Masking happens before formatting, so the written file holds "****" for every value.
  if (!a.include_values) {
    for (auto& pair : pairs) pair.second = "****";
  }
  const auto text = format_secrets(pairs, a.format);
  std::error_code ec;
  // The file is written only when formatting succeeded; the failure text then comes from the
  // formatter's error or from the OS code, whichever failed.
  if (text) {
    ec = a.include_values
             ? console::write_output_file(a.file, *text, kSecretFileMode, /*force_mode=*/true)
             : console::write_output_file(a.file, *text, 0644, /*force_mode=*/false);
  }
  if (!text || ec) {
    return reported_failure("Failed to write file: " +
                            (text ? platform::os_error_text(ec) : text.error()));
  }
  console::outln(console::success_line("Exported " + std::to_string(pairs.size()) + " secrets to " + terminal_safe(a.file)));
  if (!a.include_values) console::outln("  (Values masked - use --include-values to export actual values)");
  return {};
}

}  // namespace

Outcome bulk(const args::BulkAction& a) {
  // Any alternative other than Import is Export, the variant's only other one.
  if (const auto* import = std::get_if<args::bulk::Import>(&a)) return import_file(*import);
  return export_file(std::get<args::bulk::Export>(a));
}

}  // namespace keldplus::commands
