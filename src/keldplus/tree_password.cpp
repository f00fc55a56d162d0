#include "keldplus/cli.hpp"
#include "keldplus/tree_parts.hpp"

namespace keldplus {

using cli::Command;
using cli::Kind;
using cli::ValueType;

cli::Command augment_password(Command parent) {
  // In `list`, -f is the folder, so the format takes -o.
  parent.subcommands.push_back(
      {.name = "list",
       .about = "List passwords in Agent Share",
       .args = {tree::bound_token("Agent token"),
                {.id = "query", .short_name = 'q', .help = "Search query"},
                {.id = "folder", .short_name = 'f', .help = "Filter by folder"},
                {.id = "format", .short_name = 'o', .default_value = "table",
                 .help = "Output format"}}});
  parent.subcommands.push_back(
      {.name = "get",
       .about = "Get password details",
       .args = {{.id = "id", .kind = Kind::Positional, .required = true,
                 .help = "Password entry ID"},
                tree::bound_token("Agent token"),
                {.id = "copy", .kind = Kind::Flag, .short_name = 'c',
                 .help = "Copy password to clipboard"},
                {.id = "show", .kind = Kind::Flag, .short_name = 's', .help = "Show password value"}}});
  parent.subcommands.push_back(
      {.name = "create",
       .about = "Create new password entry",
       .args = {{.id = "name", .short_name = 'n', .required = true, .help = "Entry name/title"},
                {.id = "username", .short_name = 'u', .help = "Username"},
                {.id = "password", .short_name = 'p', .help = "Password (prompt if not provided)"},
                {.id = "url", .help = "URL/Website"},
                {.id = "notes", .help = "Notes"},
                {.id = "folder", .short_name = 'f', .help = "Folder ID"},
                {.id = "tags", .help = "Tags (comma-separated)"},
                tree::bound_token("Agent token"),
                {.id = "generate", .kind = Kind::Flag, .short_name = 'g',
                 .help = "Generate random password"},
                {.id = "length", .type = ValueType::U64, .default_value = "32",
                 .help = "Password length (with --generate)"}}});
  parent.subcommands.push_back(
      {.name = "update",
       .about = "Update password entry",
       .args = {{.id = "id", .kind = Kind::Positional, .required = true,
                 .help = "Password entry ID"},
                {.id = "name", .short_name = 'n', .help = "New name"},
                {.id = "username", .short_name = 'u', .help = "New username"},
                {.id = "password", .short_name = 'p', .help = "New password"},
                {.id = "url", .help = "New URL"},
                {.id = "notes", .help = "New notes"},
                {.id = "folder", .short_name = 'f', .help = "New folder"},
                tree::bound_token("Agent token")}});
  parent.subcommands.push_back(
      {.name = "delete",
       .about = "Delete password entry",
       .args = {{.id = "id", .kind = Kind::Positional, .required = true,
                 .help = "Password entry ID"},
                {.id = "yes", .kind = Kind::Flag, .short_name = 'y', .help = "Skip confirmation"},
                tree::bound_token("Agent token")}});
  parent.subcommands.push_back(
      {.name = "generate",
       .about = "Generate and store a password",
       .args = {{.id = "name", .short_name = 'n', .required = true, .help = "Entry name"},
                {.id = "username", .short_name = 'u', .help = "Username"},
                {.id = "length", .short_name = 'l', .type = ValueType::U64, .default_value = "32",
                 .help = "Password length"},
                {.id = "alphanumeric", .kind = Kind::Flag, .short_name = 'a',
                 .help = "Use alphanumeric only"},
                {.id = "url", .help = "URL"},
                tree::bound_token("Agent token")}});
  return parent;
}

}  // namespace keldplus
