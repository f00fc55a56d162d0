/*
 * Builds the `password` command group for password entries held in Agent Share: listing, reading,
 * creating, updating, deleting and generating them. Each subcommand binds its options to a struct
 * in args::password, and the chosen one is recorded through args::Password::action. Every
 * subcommand carries the token option. Short letters are picked per subcommand, so one letter can
 * mean different options in different subcommands.
 */
#include "keldplus/tree_parts.hpp"

namespace keldplus::tree {

cli::Command password_command() {
  using namespace args::password;
  cli::Command password{.name = "password", .record = cli::record(&args::Password::action)};
  // In `list`, -f is the folder, so the format takes -o.
  password.subcommands.push_back(
      {.name = "list",
       .about = "List passwords in Agent Share",
       .args = {bound_token(&List::token, "Agent token"),
                {.id = "query", .field = &List::query, .short_name = 'q', .help = "Search query"},
                {.id = "folder", .field = &List::folder, .short_name = 'f',
                 .help = "Filter by folder"},
                {.id = "format", .field = &List::format, .short_name = 'o',
                 .default_value = "table", .help = "Output format"}}});
  // The entry ID is positional, so the form is `password get ID -c`. --copy and --show are
  // separate flags, and both may be given.
  password.subcommands.push_back(
      {.name = "get",
       .about = "Get password details",
       .args = {{.id = "id", .field = &Get::id, .kind = cli::Kind::Positional, .required = true,
                 .help = "Password entry ID"},
                bound_token(&Get::token, "Agent token"),
                {.id = "copy", .field = &Get::copy, .short_name = 'c',
                 .help = "Copy password to clipboard"},
                {.id = "show", .field = &Get::show, .short_name = 's',
                 .help = "Show password value"}}});
  // Here -p is the password value, not a project, and -f is a folder ID. The password may be left
  // out; its help says it is then prompted for. --length defaults to "32" and has no short form,
  // and its help ties it to --generate.
  password.subcommands.push_back(
      {.name = "create",
       .about = "Create new password entry",
       .args = {{.id = "name", .field = &Create::name, .short_name = 'n', .required = true,
                 .help = "Entry name/title"},
                {.id = "username", .field = &Create::username, .short_name = 'u',
                 .help = "Username"},
                {.id = "password", .field = &Create::password, .short_name = 'p',
                 .help = "Password (prompt if not provided)"},
                {.id = "url", .field = &Create::url, .help = "URL/Website"},
                {.id = "notes", .field = &Create::notes, .help = "Notes"},
                {.id = "folder", .field = &Create::folder, .short_name = 'f', .help = "Folder ID"},
                {.id = "tags", .field = &Create::tags, .help = "Tags (comma-separated)"},
                bound_token(&Create::token, "Agent token"),
                {.id = "generate", .field = &Create::generate, .short_name = 'g',
                 .help = "Generate random password"},
                {.id = "length", .field = &Create::length, .default_value = "32",
                 .help = "Password length (with --generate)"}}});
  // Every field except the positional ID is optional, so an update names only what changes. Here
  // --folder's help reads "New folder", while create's reads "Folder ID".
  password.subcommands.push_back(
      {.name = "update",
       .about = "Update password entry",
       .args = {{.id = "id", .field = &Update::id, .kind = cli::Kind::Positional,
                 .required = true, .help = "Password entry ID"},
                {.id = "name", .field = &Update::name, .short_name = 'n', .help = "New name"},
                {.id = "username", .field = &Update::username, .short_name = 'u',
                 .help = "New username"},
                {.id = "password", .field = &Update::password, .short_name = 'p',
                 .help = "New password"},
                {.id = "url", .field = &Update::url, .help = "New URL"},
                {.id = "notes", .field = &Update::notes, .help = "New notes"},
                {.id = "folder", .field = &Update::folder, .short_name = 'f',
                 .help = "New folder"},
                bound_token(&Update::token, "Agent token")}});
  // Deletion takes the ID positionally and -y to skip confirmation, like the delete subcommands of
  // the other groups.
  password.subcommands.push_back(
      {.name = "delete",
       .about = "Delete password entry",
       .args = {{.id = "id", .field = &Delete::id, .kind = cli::Kind::Positional,
                 .required = true, .help = "Password entry ID"},
                {.id = "yes", .field = &Delete::yes, .short_name = 'y',
                 .help = "Skip confirmation"},
                bound_token(&Delete::token, "Agent token")}});
  // Unlike create, generate has no --password option. It gives --length the short form -l with a
  // default of "32" and adds -a for an alphanumeric-only password.
  password.subcommands.push_back(
      {.name = "generate",
       .about = "Generate and store a password",
       .args = {{.id = "name", .field = &Generate::name, .short_name = 'n', .required = true,
                 .help = "Entry name"},
                {.id = "username", .field = &Generate::username, .short_name = 'u',
                 .help = "Username"},
                {.id = "length", .field = &Generate::length, .short_name = 'l',
                 .default_value = "32", .help = "Password length"},
                {.id = "alphanumeric", .field = &Generate::alphanumeric, .short_name = 'a',
                 .help = "Use alphanumeric only"},
                {.id = "url", .field = &Generate::url, .help = "URL"},
                bound_token(&Generate::token, "Agent token")}});
  // `pw` is an alias of the group name. group() also makes the group require a subcommand and show
  // help when run bare.
  return group(std::move(password), "Password management (Agent Share)", {"pw"});
}

}  // namespace keldplus::tree
