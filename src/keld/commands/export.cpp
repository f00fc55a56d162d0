// keld export: fetches a project's secrets from the desktop application and prints them on
// standard output as JSON, YAML or (the default, and for any other format word) environment-file
// lines. Nothing is printed unless the fetch succeeded, and in the env format a key or value that
// a dotenv reader would not read back as it is refuses the whole output with a failure line that
// names it: a partial file is worse than none.

#include <string>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/app_secrets.hpp"
#include "keld/commands/commands.hpp"
#include "app_link/secret_formats.hpp"

namespace keld::commands {
using namespace app_link;  // the secret formats

Outcome export_secrets(const args::Export& a) {
  // Fetched before the format is looked at: nothing is printed unless the fetch succeeded.
  const auto fetched = fetch_secrets(a.project);
  if (!fetched) return std::unexpected(fetched.error());
  const auto& secrets = *fetched;
  std::string text;
  if (a.format == "json") {
    text = pretty_json_object(secrets) + "\n";
  } else if (a.format == "yaml") {
    for (const auto& [key, value] : secrets) text += yaml_line(key, value);
  } else {
    // A pair that would change other lines or be cut short is refused before anything is
    // printed: a partial file is worse than none.
    for (const auto& [key, value] : secrets) {
      if (auto refusal = env_refusal(key, value)) {
        return std::unexpected(console::failed(console::failure_line(*refusal) + "\n"));
      }
    }
    for (const auto& [key, value] : secrets) text += env_line(key, value);
  }
  console::out(text);
  return {};
}

}  // namespace keld::commands
