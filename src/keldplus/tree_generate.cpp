/*
 * Builds the `generate` command group for passwords, UUIDs, API keys and JWTs. None of its
 * subcommands declares a project or token option. Each option writes into a field of
 * args::generate::Password, Uuid, ApiKey or Jwt, and the chosen subcommand is recorded through
 * args::Generate::action.
 */
#include "keldplus/tree_parts.hpp"

namespace keldplus::tree {

// The generators' options carry no help lines.
cli::Command generate_command() {
  using namespace args::generate;
  cli::Command generate{.name = "generate", .record = cli::record(&args::Generate::action)};
  // Defaults are given as text, for example "32" for --length and "true" for --secure. Converting
  // them into the fields' types is left to the cli reader.
  generate.subcommands.push_back(
      {.name = "password",
       .about = "Generate a secure random password",
       .args = {{.id = "length", .field = &Password::length, .short_name = 'l',
                 .default_value = "32"},
                {.id = "alphanumeric", .field = &Password::alphanumeric, .short_name = 'a'},
                {.id = "secure", .field = &Password::secure, .short_name = 's',
                 .default_value = "true"},
                {.id = "copy", .field = &Password::copy}}});
  generate.subcommands.push_back(
      {.name = "uuid",
       .about = "Generate a UUID v4",
       .args = {{.id = "count", .field = &Uuid::count, .short_name = 'n', .default_value = "1"},
                {.id = "format", .field = &Uuid::format, .short_name = 'f',
                 .default_value = "standard"}}});
  // --prefix defaults to "sk" and --length to "32". The short forms -p and -l are free because
  // nothing in this group takes a project.
  generate.subcommands.push_back(
      {.name = "api-key",
       .about = "Generate an API key",
       .args = {{.id = "prefix", .field = &ApiKey::prefix, .short_name = 'p',
                 .default_value = "sk"},
                {.id = "length", .field = &ApiKey::length, .short_name = 'l',
                 .default_value = "32"}}});
  generate.subcommands.push_back(
      {.name = "jwt",
       .about = "Generate a JWT token (for testing)",
       .args = {{.id = "subject", .field = &Jwt::subject, .short_name = 's',
                 .default_value = "test-user"},
                {.id = "expire_hours", .field = &Jwt::expire_hours, .short_name = 'e',
                 .default_value = "24"}}});
  return group(std::move(generate), "Generate passwords, UUIDs, tokens");
}

}  // namespace keldplus::tree
