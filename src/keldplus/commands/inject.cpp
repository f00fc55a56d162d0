// keldplus inject: fetches a project's secrets and writes them into the target in the format
// --format or the target's extension names (env, yaml, or json merged into the object the file
// holds). The file ends 0600 and is replaced only by a text made whole; --dry-run shows masked
// values and writes nothing. A failed fetch, and the Agent Share workspace, end with 1; a project
// without secrets ends with 0.

#include <filesystem>
#include <string>

#include "app_link/json_reader.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/secret_output.hpp"
#include "keldplus/commands/secret_source.hpp"
#include "keldplus/commands/workspace.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace keldplus::commands {
namespace {

constexpr unsigned kSecretFileMode = 0600;

std::string effective_format(const args::Inject& a) {
  if (a.format) return text::to_lower(*a.format);
  // ".env" has no extension: a leading dot begins the name.
  const std::string extension = std::filesystem::path(a.target).filename().extension().string();
  if (extension.size() > 1 && text::is_valid_utf8(extension)) return text::to_lower(extension.substr(1));
  return "env";
}

// The target's JSON object with the secrets set in it, members in name order; or the reason it
// cannot be merged.
std::expected<std::string, std::string> merged_json(const std::string& target, const SecretList& secrets) {
  // A pipe, a device or a descriptor of ours (/dev/stdout) has no object to merge into: it gets
  // the secrets alone.
  if (!platform::path_exists(target) || platform::is_written_in_place(target))
    return render_json(secrets);
  auto content = platform::read_config_file(target);
  if (!content) return std::unexpected(platform::os_error_text(content.error()));
  if (!text::is_valid_utf8(*content)) return std::unexpected("the file is not UTF-8 text");
  auto document = app_link::parse_json(*content);
  if (!document) return std::unexpected("not JSON: " + document.error().text());
  if (!document->value.is_object()) return std::unexpected("the file does not hold one JSON object");
  // Written back, such a number would change: an identifier beyond 64 bits would lose digits.
  if (const std::string& number = document->first_inexact_number; !number.empty()) {
    constexpr std::size_t kShown = 40;
    const std::string shown = number.size() > kShown ? number.substr(0, kShown) + "..." : number;
    return std::unexpected("the number " + shown + " would not be written back exactly");
  }
  for (const auto& [key, value] : secrets) document->value[key] = value;
  return app_link::dump_as_read(document->value);
}

std::expected<std::string, std::string> rendered(const std::string& format, const args::Inject& a,
                                                 const SecretList& secrets) {
  if (format == "yml" || format == "yaml") return render_yaml(secrets);
  if (format == "json") return merged_json(a.target, secrets);
  return render_env(secrets);
}

}  // namespace

Outcome inject(const args::Inject& a) {
  // With the secrets written to standard output itself (-t /dev/stdout), the lines for a person
  // go to standard error; a dry run writes nothing, and its preview is what it prints.
  const console::NotesTo notes =
      a.dry_run ? console::NotesTo::Out : console::notes_beside(a.target);
  const auto secrets = fetch_project_secrets(a.project, a.agent_share, a.token, notes);
  if (!secrets || secrets->empty()) {
    console::noteln(notes, console::warning_line("No secrets to inject"));
    // A fetch that failed is a failure to the shell (`inject && deploy` must not deploy), and so
    // is the workspace, which hands out no secrets here; a project without secrets is not.
    if (!secrets || uses_agent_share(a.agent_share, a.token))
      return std::unexpected(console::failed());
    return {};
  }

  if (a.dry_run) {
    std::string text = console::paint(console::kCyan, "Dry run - would inject the following secrets:") + "\n";
    text += "Target: " + terminal_safe(a.target) + "\n";
    text += "Format: " + terminal_safe(a.format.value_or("auto")) + "\n\n";
    for (const auto& [key, value] : *secrets) {
      text += "  " + terminal_safe(key + "=" + mask_value(value)) + "\n";
    }
    console::out(text);
    return {};
  }

  // Nothing is written unless the whole text could be made: a file is replaced or left alone.
  const auto text = rendered(effective_format(a), a, *secrets);
  std::error_code ec;
  if (text) ec = console::write_output_file(a.target, *text, kSecretFileMode, /*force_mode=*/true);
  if (!text || ec) {
    const std::string why = text ? platform::os_error_text(ec) : text.error();
    return reported_failure("Failed to write " + terminal_safe(a.target) + ": " + terminal_safe(why));
  }
  console::noteln(notes, console::success_line("Injected " + std::to_string(secrets->size()) +
                                               " secrets into " + terminal_safe(a.target)));
  return {};
}

}  // namespace keldplus::commands
