#pragma once
// The rights of an agent token, read from the free text of its `permissions` column. Two
// notations exist: scoped entries "keldris:<resource>:<access>" separated by white space, and
// the older comma-separated codes "r", "rw", "rwd" and "tooling".

#include <optional>
#include <string_view>
#include <vector>

namespace vault::agent_permissions {

enum class PermissionResource { Secrets, Schemas, Passwords, SshKeys, Projects, Audit, Tokens, Settings };

// Ordered: each level includes the ones before it.
enum class AccessLevel { Read, ReadWrite, ReadWriteDelete };

struct Permission {
  PermissionResource resource;
  AccessLevel access;
  bool operator==(const Permission&) const = default;
};

// The list in the order of the text, duplicates kept. Never fails. A text holding ':' is read only
// in the scoped notation: an entry with an unknown resource or access word makes the whole list
// empty, and so does a text whose every entry is skipped. A text without ':' in which the older
// notation finds nothing gives the default read rights (secrets, schemas, projects, audit; never
// passwords).
std::vector<Permission> parse_permissions(std::string_view text);

// The resource and access words of the scoped notation, compared as given (callers lower-case
// first where the notation asks for it).
std::optional<PermissionResource> resource_from_word(std::string_view word);
std::optional<AccessLevel> access_level_from_word(std::string_view word);

// `text` split at runs of Unicode White_Space, no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// `text` split at every `separator`; empty pieces are kept ("" gives one empty piece).
std::vector<std::string_view> split_at(std::string_view text, char separator);

}  // namespace vault::agent_permissions
