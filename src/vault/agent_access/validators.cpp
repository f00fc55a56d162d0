/*
 * Decides, from the row and the parsed list that the gate produced, whether a token's scope holds
 * a project and whether its rights grant the access needed. permission_refusal picks the effective
 * text, which is the override field for the kind or else the row's text. It hands that text to
 * grants, which reads it either as scoped entries or as letter codes. password_read_refusal
 * follows the same override rule for passwords, but otherwise looks only for a passwords entry in
 * the gate's list. Malformed overrides refuse through overrides_of before any text is tested.
 */
#include "vault/agent_access/validators.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "vault/agent_permissions/resource_permissions.hpp"

namespace vault::agent_access {
namespace {

using agent_permissions::AccessLevel;
using agent_permissions::PermissionResource;

// Only three kinds have a resource in the scoped notation. For the rest the filter is empty and
// counts never matches, so a scoped text grants them nothing.
std::optional<PermissionResource> permission_resource_of(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Secrets: return PermissionResource::Secrets;
    case ResourceKind::Schemas: return PermissionResource::Schemas;
    case ResourceKind::Passwords: return PermissionResource::Passwords;
    default: return std::nullopt;
  }
}

// Maps the need to the least level that covers it. The trailing return runs only for a value
// outside the enum.
AccessLevel level_of(RequiredAccess access) {
  switch (access) {
    case RequiredAccess::Read: return AccessLevel::Read;
    case RequiredAccess::Write: return AccessLevel::ReadWrite;
    case RequiredAccess::Delete: return AccessLevel::ReadWriteDelete;
  }
  return AccessLevel::ReadWriteDelete;
}

std::string_view letters_of(AccessLevel level) {
  switch (level) {
    case AccessLevel::Read: return "r";
    case AccessLevel::ReadWrite: return "rw";
    case AccessLevel::ReadWriteDelete: return "rwd";
  }
  return "";
}

// The letters a piece of unscoped text gives: an access word gives its level's letters, a piece
// of only r, w and d gives those, anything else (a longer word that merely holds a letter)
// gives nothing.
std::string_view piece_letters(std::string_view piece) {
  // For example, "read" gives "r" and "readwrite" gives "rw". "write" gives nothing, because it is
  // neither an access word nor made only of r, w and d.
  if (auto level = agent_permissions::access_level_from_word(piece)) return letters_of(*level);
  // Any mix of the three letters counts as given, so "dr" grants read and delete but not write.
  if (!piece.empty() && piece.find_first_not_of("rwd") == std::string_view::npos) return piece;
  return "";
}

// Which entries of a scoped text count: those of one resource, or any (the project filter asks
// whether the token may use the project at all).
struct AnyResource {};
using ResourceFilter = std::variant<std::optional<PermissionResource>, AnyResource>;

bool counts(const ResourceFilter& filter, PermissionResource resource) {
  if (std::holds_alternative<AnyResource>(filter)) return true;
  const auto& wanted = std::get<std::optional<PermissionResource>>(filter);
  // An empty optional, meaning a kind with no scoped resource, matches no entry.
  return wanted && *wanted == resource;
}

// Whether `text` grants `access`; `parsed`, when given, is `text` as the gate parsed it already.
bool grants(std::string_view text, const std::vector<agent_permissions::Permission>* parsed,
            const ResourceFilter& filter, RequiredAccess access) {
  // Uses the same ':' test as parse_permissions, so a given `parsed` is always this text's own
  // parse.
  if (text.find(':') != std::string_view::npos) {
    // The text is parsed here only when no list was passed, which means an override replaced the
    // row's text.
    const auto own = parsed ? std::vector<agent_permissions::Permission>() : agent_permissions::parse_permissions(text);
    for (const auto& permission : parsed ? *parsed : own) {
      // AccessLevel is ordered, so a ReadWriteDelete entry satisfies a Write need, which requires
      // ReadWrite.
      if (counts(filter, permission.resource) && permission.access >= level_of(access)) return true;
    }
    return false;
  }
  // Unscoped text: "r, rw" splits at white space into "r," and "rw", then at commas into "r", ""
  // and "rw". A Write need finds 'w' in "rw". The code "tooling" gives no letters here.
  const char letter = required_letter(access);
  for (const std::string_view chunk : agent_permissions::split_white_space(text)) {
    for (const std::string_view piece : agent_permissions::split_at(chunk, ',')) {
      if (piece_letters(piece).find(letter) != std::string_view::npos) return true;
    }
  }
  return false;
}

AccessError lacks(char letter, std::string_view kind_name, std::string_view has) {
  return refused(std::string("Token does not have '") + letter + "' permission for " + std::string(kind_name) +
                 " (has: '" + std::string(has) + "')");
}

// The token's per-resource overrides as read: null when it has none; an error when they are
// malformed.
std::expected<const agent_permissions::ResourcePermissions*, AccessError> overrides_of(const TokenRow& row) {
  // A malformed override refuses every check that names a kind, whatever the kind.
  if (std::holds_alternative<Malformed>(row.overrides)) return std::unexpected(refused(kMalformedRestriction));
  // Null when the row's overrides are Unrestricted.
  return std::get_if<agent_permissions::ResourcePermissions>(&row.overrides);
}

}  // namespace

std::string_view resource_kind_name(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Secrets: return "secrets";
    case ResourceKind::Schemas: return "schemas";
    case ResourceKind::Passwords: return "passwords";
    case ResourceKind::Notes: return "notes";
    case ResourceKind::Files: return "files";
    case ResourceKind::Cards: return "cards";
    case ResourceKind::Identities: return "identities";
    case ResourceKind::Autofill: return "autofill";
  }
  return "";
}

char required_letter(RequiredAccess access) {
  switch (access) {
    case RequiredAccess::Read: return 'r';
    case RequiredAccess::Write: return 'w';
    case RequiredAccess::Delete: return 'd';
  }
  return 'd';
}

ScopeTest test_scope(const TokenRow& row, std::string_view project_id) {
  const std::string scope = row.scope_type.value_or("project");
  // "project" and "branch" compare only with the row's own project_id. allowed_projects plays no
  // part.
  if (scope == "project" || scope == "branch") return row.project_id == project_id ? ScopeTest::Inside : ScopeTest::Outside;
  // An unknown scope text holds no project.
  if (scope != "global") return ScopeTest::Outside;
  if (std::holds_alternative<Malformed>(row.allowed)) return ScopeTest::Malformed;
  const auto* ids = std::get_if<std::vector<std::string>>(&row.allowed);
  // A global scope with no list holds every project.
  if (!ids) return ScopeTest::Inside;
  return std::ranges::find(*ids, project_id) != ids->end() ? ScopeTest::Inside : ScopeTest::Outside;
}

std::optional<AccessError> permission_refusal(const TokenRow& row,
                                              const std::vector<agent_permissions::Permission>& permissions,
                                              std::optional<ResourceKind> kind, RequiredAccess access) {
  // With no kind, no override is consulted, and the row's text is tested with the gate's own
  // parse.
  std::string_view effective = row.permissions;
  const std::vector<agent_permissions::Permission>* parsed = &permissions;
  if (kind) {
    auto overrides = overrides_of(row);
    if (!overrides) return overrides.error();
    if (*overrides) {
      // The enum's numbering selects the matching ResourcePermissions field. An empty string
      // override becomes the effective text and grants nothing.
      if (const auto& field = (*overrides)->field(static_cast<std::size_t>(*kind))) {
        effective = *field;
        // The gate's list belongs to the row's text and not to the override, so the override is
        // parsed afresh.
        parsed = nullptr;
      }
    }
  }
  const bool granted = kind ? grants(effective, parsed, permission_resource_of(*kind), access)
                            : grants(effective, parsed, AnyResource{}, access);
  if (granted) return std::nullopt;
  // The refusal quotes the effective text, so with an override it shows the override and not the
  // row's text.
  return lacks(required_letter(access), kind ? resource_kind_name(*kind) : "projects", effective);
}

std::optional<AccessError> password_read_refusal(const TokenRow& row,
                                                 const std::vector<agent_permissions::Permission>& permissions) {
  auto overrides = overrides_of(row);
  if (!overrides) return overrides.error();
  if (*overrides) {
    if (const auto& passwords = (*overrides)->passwords) {
      // The passwords override decides alone, and the row's text is not consulted.
      if (grants(*passwords, nullptr, PermissionResource::Passwords, RequiredAccess::Read)) return std::nullopt;
      return lacks('r', "passwords", *passwords);
    }
  }
  // Every access level includes read.
  for (const auto& permission : permissions) {
    // An entry at any level passes. Legacy codes and the default rights never name passwords, so
    // only a scoped entry reaches here.
    if (permission.resource == PermissionResource::Passwords) return std::nullopt;
  }
  return lacks('r', "passwords", row.permissions);
}

}  // namespace vault::agent_access
