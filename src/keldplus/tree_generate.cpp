#include "keldplus/cli.hpp"

namespace keldplus {

using cli::Command;
using cli::Kind;
using cli::ValueType;

// The generators' options carry no help lines.
cli::Command augment_generate(Command parent) {
  parent.subcommands.push_back(
      {.name = "password",
       .about = "Generate a secure random password",
       .args = {{.id = "length", .short_name = 'l', .type = ValueType::U64, .default_value = "32"},
                {.id = "alphanumeric", .kind = Kind::Flag, .short_name = 'a'},
                {.id = "secure", .kind = Kind::Flag, .short_name = 's', .default_value = "true"},
                {.id = "copy", .kind = Kind::Flag}}});
  parent.subcommands.push_back(
      {.name = "uuid",
       .about = "Generate a UUID v4",
       .args = {{.id = "count", .short_name = 'n', .type = ValueType::U64, .default_value = "1"},
                {.id = "format", .short_name = 'f', .default_value = "standard"}}});
  parent.subcommands.push_back(
      {.name = "api-key",
       .about = "Generate an API key",
       .args = {{.id = "prefix", .short_name = 'p', .default_value = "sk"},
                {.id = "length", .short_name = 'l', .type = ValueType::U64, .default_value = "32"}}});
  parent.subcommands.push_back(
      {.name = "jwt",
       .about = "Generate a JWT token (for testing)",
       .args = {{.id = "subject", .short_name = 's', .default_value = "test-user"},
                {.id = "expire_hours", .short_name = 'e', .type = ValueType::I64,
                 .default_value = "24"}}});
  return parent;
}

}  // namespace keldplus
