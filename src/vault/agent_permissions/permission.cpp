/*
 * Turns a token's permissions text into a list of resource and level pairs. parse_permissions
 * chooses the notation by whether the text holds ':'. The scoped parser splits entries at Unicode
 * white space and each entry at ':', lower-casing the resource and access words before the table
 * lookups. The older parser splits at commas and trims each code. The word tables and the
 * splitters are also used by the validators, which reread texts by the same rules.
 */
#include "vault/agent_permissions/permission.hpp"

#include <string>
#include <utility>

#include "text/unicode.hpp"
#include "text/unicode_properties.hpp"
#include "text/utf8.hpp"

namespace vault::agent_permissions {
namespace {

using Resource = PermissionResource;

// Singular and plural forms map alike. Matching is exact, so callers lower-case first.
constexpr std::pair<std::string_view, Resource> kResourceWords[] = {
    {"secret", Resource::Secrets},       {"secrets", Resource::Secrets},
    {"schema", Resource::Schemas},       {"schemas", Resource::Schemas},
    {"password", Resource::Passwords},   {"passwords", Resource::Passwords},
    {"sshkey", Resource::SshKeys},       {"sshkeys", Resource::SshKeys},
    {"ssh_key", Resource::SshKeys},      {"ssh_keys", Resource::SshKeys},
    {"project", Resource::Projects},     {"projects", Resource::Projects},
    {"audit", Resource::Audit},          {"audits", Resource::Audit},
    {"token", Resource::Tokens},         {"tokens", Resource::Tokens},
    {"agent_token", Resource::Tokens},   {"agent_tokens", Resource::Tokens},
    {"setting", Resource::Settings},     {"settings", Resource::Settings},
};

constexpr std::pair<std::string_view, AccessLevel> kAccessWords[] = {
    {"r", AccessLevel::Read},
    {"read", AccessLevel::Read},
    {"rw", AccessLevel::ReadWrite},
    {"readwrite", AccessLevel::ReadWrite},
    {"read_write", AccessLevel::ReadWrite},
    {"rwd", AccessLevel::ReadWriteDelete},
    {"readwritedelete", AccessLevel::ReadWriteDelete},
    {"read_write_delete", AccessLevel::ReadWriteDelete},
};

// An entry's first part must equal this word exactly. Unlike the other two parts it is not
// lower-cased, so a capitalised prefix skips the entry.
constexpr std::string_view kProductWord = "keldris";

// What a token without a readable right gets. The password vault is left out: reading
// credentials and one-time codes is granted only where a token's text names it.
std::vector<Permission> default_permissions() {
  return {{Resource::Secrets, AccessLevel::Read},
          {Resource::Schemas, AccessLevel::Read},
          {Resource::Projects, AccessLevel::Read},
          {Resource::Audit, AccessLevel::Read}};
}

std::vector<Permission> parse_legacy(std::string_view text) {
  std::vector<Permission> out;
  for (const std::string_view piece : split_at(text, ',')) {
    // Trimming makes "r, rw" give the codes "r" and "rw".
    const std::string_view code = text::trim_white_space(piece);
    if (code == "r") {
      out.push_back({Resource::Secrets, AccessLevel::Read});
    } else if (code == "rw") {
      out.push_back({Resource::Secrets, AccessLevel::ReadWrite});
    } else if (code == "rwd") {
      out.push_back({Resource::Secrets, AccessLevel::ReadWriteDelete});
    } else if (code == "tooling") {
      out.push_back({Resource::Schemas, AccessLevel::Read});
      out.push_back({Resource::Projects, AccessLevel::Read});
    }
  }
  // Unknown codes are skipped without error. Both "x,y" and "" yield nothing and so become the
  // defaults.
  return out.empty() ? default_permissions() : out;
}

// An unknown resource or access word makes the whole text grant nothing: a text that says more
// than we understand (a "none", a "write", a resource of a newer vault) must not be read as a
// wider older notation.
std::vector<Permission> parse_scoped(std::string_view text) {
  std::vector<Permission> out;
  for (const std::string_view entry : split_white_space(text)) {
    const auto parts = split_at(entry, ':');
    // Entries with the wrong number of parts or another prefix are skipped, not fatal. If every
    // entry is skipped, the list is empty.
    if (parts.size() != 3 || parts[0] != kProductWord) continue;
    const auto resource = resource_from_word(text::to_lower(parts[1]));
    const auto access = access_level_from_word(text::to_lower(parts[2]));
    // One unknown word empties the whole list, even after earlier good entries.
    if (!resource || !access) return {};
    out.push_back({*resource, *access});
  }
  return out;
}

}  // namespace

std::optional<PermissionResource> resource_from_word(std::string_view word) {
  for (const auto& [w, resource] : kResourceWords) {
    if (w == word) return resource;
  }
  return std::nullopt;
}

std::optional<AccessLevel> access_level_from_word(std::string_view word) {
  for (const auto& [w, level] : kAccessWords) {
    if (w == word) return level;
  }
  return std::nullopt;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Each separator closes a piece, so "a,,b" gives "a", "" and "b".
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1) {
    pieces.push_back(text.substr(start, at - start));
  }
  // The piece after the last separator is always added, so "a," gives "a" and "".
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    bool blank = false;
    // A valid UTF-8 sequence is decoded and tested for White_Space. An invalid byte is stepped
    // over alone.
    if (text::code_point_length(text, pos)) {
      blank = text::is_white_space(text::next_code_point(text, pos));
    } else {
      ++pos;  // a byte that is not UTF-8 belongs to a piece
    }
    // A piece ends where the first blank after it starts.
    if (blank && piece_start != std::string_view::npos) {
      pieces.push_back(text.substr(piece_start, at - piece_start));
      piece_start = std::string_view::npos;
    } else if (!blank && piece_start == std::string_view::npos) {
      piece_start = at;
    }
  }
  // A piece still open at the end of the text has no closing blank, so it is added here.
  if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::vector<Permission> parse_permissions(std::string_view text) {
  // One ':' anywhere decides the notation, so "r,rw:x" is read as scoped. Its single entry splits
  // into two parts and is skipped, which leaves the list empty.
  if (text.find(':') != std::string_view::npos) return parse_scoped(text);
  return parse_legacy(text);
}

}  // namespace vault::agent_permissions
