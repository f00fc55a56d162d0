#include "vault/agent_permissions/permission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vault::agent_permissions::AccessLevel;
using vault::agent_permissions::parse_permissions;
using vault::agent_permissions::Permission;
using R = vault::agent_permissions::PermissionResource;
using A = AccessLevel;

// No password read: the vault's credentials are reached only by a text that names them.
const std::vector<Permission> kDefault = {
    {R::Secrets, A::Read}, {R::Schemas, A::Read}, {R::Projects, A::Read}, {R::Audit, A::Read}};

struct ParseCase {
  std::string text;
  std::vector<Permission> expected;
};

TEST(ParsePermissions, ScopedAndLegacyNotations) {
  const ParseCase cases[] = {
      {"", kDefault},
      {"keldris:secrets:read", {{R::Secrets, A::Read}}},
      {"keldris:SECRETS:RW", {{R::Secrets, A::ReadWrite}}},
      {"keldris:ssh_keys:rwd keldris:audit:r", {{R::SshKeys, A::ReadWriteDelete}, {R::Audit, A::Read}}},
      {"keldris:secrets:read keldris:secrets:read", {{R::Secrets, A::Read}, {R::Secrets, A::Read}}},
      {"Keldris:secrets:read", {}},
      {"keldris:secrets:read:extra", {}},
      {"keldris:secrets:read other:secrets:rw", {{R::Secrets, A::Read}}},
      // A text with ':' is scoped or nothing: an unknown word grants nothing at all, never the
      // older notation's codes or its default list.
      {"keldris:secrets:admin", {}},
      {"keldris:vault:read keldris:secrets:rw", {}},
      {"keldris::read", {}},
      {"keldris:secrets:rw, rwd", {}},
      {"keldris:secrets:read keldris:passwords:none", {}},
      {"keldris:secrets:read, keldris:schemas:read", {}},
      {"keldris:secrets:read keldris:notes:read", {}},
      {"keldris:secrets:write", {}},
      // An entry without three parts is skipped, as before; it abandons nothing.
      {"rw, keldris:passwords:read", {{R::Passwords, A::Read}}},
      {"r", {{R::Secrets, A::Read}}},
      {"rw, tooling", {{R::Secrets, A::ReadWrite}, {R::Schemas, A::Read}, {R::Projects, A::Read}}},
      {"r,r", {{R::Secrets, A::Read}, {R::Secrets, A::Read}}},
      {"R", kDefault},
      {"read", kDefault},
      {"rwx", kDefault},
      {"none", kDefault},
      {"read-only", kDefault},
      // Every word of both tables, in the scoped notation.
      {"keldris:sshkeys:read_write keldris:tokens:readwritedelete keldris:agent_token:read keldris:setting:r "
       "keldris:projects:readwrite keldris:password:read_write_delete keldris:schema:rwd keldris:audits:rw",
       {{R::SshKeys, A::ReadWrite}, {R::Tokens, A::ReadWriteDelete}, {R::Tokens, A::Read}, {R::Settings, A::Read},
        {R::Projects, A::ReadWrite}, {R::Passwords, A::ReadWriteDelete}, {R::Schemas, A::ReadWriteDelete},
        {R::Audit, A::ReadWrite}}},
      // Unicode white space separates scoped entries and is trimmed from legacy codes.
      {"keldris:secrets:r\u3000keldris:schemas:rw\u2028", {{R::Secrets, A::Read}, {R::Schemas, A::ReadWrite}}},
      {"\u00a0rwd\u2003,\ttooling ", {{R::Secrets, A::ReadWriteDelete}, {R::Schemas, A::Read}, {R::Projects, A::Read}}},
      // Upper-case words are lower-cased by full Unicode rules, the product word is not.
      {"keldris:Secrets:Read_Write", {{R::Secrets, A::ReadWrite}}},
      {"KELDRIS:secrets:read", {}},
      // Only "tooling" among legacy codes reaches beyond secrets; an empty piece adds nothing.
      {",,tooling,", {{R::Schemas, A::Read}, {R::Projects, A::Read}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_permissions(c.text), c.expected) << "text: '" << c.text << "'";
}

TEST(ParsePermissions, NeverGrantsBeyondReadByDefault) {
  for (const auto& p : parse_permissions("anything at all")) {
    EXPECT_EQ(p.access, A::Read);
    EXPECT_NE(p.resource, R::SshKeys);
    EXPECT_NE(p.resource, R::Tokens);
    EXPECT_NE(p.resource, R::Settings);
  }
}

}  // namespace
