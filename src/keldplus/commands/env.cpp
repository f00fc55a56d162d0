// env: a project's environment files as demonstration output; nothing is read, created or
// deleted.

#include <string>

#include "cli/overloaded.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/listing.hpp"
#include "keldplus/commands/workspace.hpp"

namespace keldplus::commands {
namespace {

namespace a = args::env;

// The table rows are fixed; only the heading carries the project name given.
Outcome list(const a::List& x) {
  // When the optional token check returns false, the handler returns an empty Outcome at once, so
  // nothing after it is printed.
  if (!check_optional_agent_token(x.token)) return {};
  console::out(listing_head("Environment Files for: " + terminal_safe(x.project), 40));
  console::out(table({{"ID", 20}, {"File Name", 30}, {"Secrets"}}, 70,
                     {{"env_dev", ".env.development", "8"},
                      {"env_staging", ".env.staging", "12"},
                      {"env_prod", ".env.production", "15"}}));
  return {};
}

Outcome create(const a::Create& x) {
  if (!check_optional_agent_token(x.token)) return {};
  console::outln(
      console::info_line("Creating environment file in '" + terminal_safe(x.project) + "'..."));
  console::outln("  Name: " + terminal_safe(x.name));
  console::outln("  File: " + terminal_safe(x.file_name));
  console::outln();
  // The reported id is "env_" followed by short_id(); no file is made.
  console::outln(console::success_line("Environment file created: env_" + short_id()));
  return {};
}

Outcome remove(const a::Delete& x) {
  if (!check_optional_agent_token(x.token)) return {};
  // Without --yes the user is asked; a declined prompt returns an empty Outcome without the
  // "deleted" line.
  if (!confirmed_unless_yes(x.yes, "Delete environment file '" + terminal_safe(x.env_file) +
                                       "' from '" + terminal_safe(x.project) + "'?")) {
    return {};
  }
  console::outln(console::success_line("Environment file '" + terminal_safe(x.env_file) +
                                       "' deleted from '" + terminal_safe(x.project) + "'"));
  return {};
}

}  // namespace

// Each alternative is forwarded to its helper above, and that helper's Outcome is returned
// unchanged.
Outcome env(const args::EnvAction& action) {
  return std::visit(cli::Overloaded{
                        [](const a::List& x) { return list(x); },
                        [](const a::Create& x) { return create(x); },
                        [](const a::Delete& x) { return remove(x); },
                    },
                    action);
}

}  // namespace keldplus::commands
