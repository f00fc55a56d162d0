#include <string>

#include "console/output.hpp"
#include "keld/commands/app_secrets.hpp"
#include "keld/commands/commands.hpp"
#include "keld/commands/secret_formats.hpp"

namespace keld::commands {

void export_secrets(const args::Export& a) {
  // Fetched before the format is looked at: nothing is printed unless the fetch succeeded.
  const auto secrets = fetch_secrets(a.project);
  std::string text;
  if (a.format == "json") {
    text = pretty_json_object(secrets) + "\n";
  } else if (a.format == "yaml") {
    for (const auto& [key, value] : secrets) text += yaml_line(key, value);
  } else {
    for (const auto& [key, value] : secrets) text += env_line(key, value);
  }
  console::out(text);
}

}  // namespace keld::commands
