// The per-resource overrides of an agent token (the `resource_permissions` column, JSON text):
// read_resource_permissions, then each override text the way access checks read it. Input: the
// column's text.

#include "vault/agent_permissions/resource_permissions.hpp"

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "vault/agent_permissions/permission.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ap = vault::agent_permissions;
  auto read = ap::read_resource_permissions(fuzz::as_text(data, size));
  if (!read) return 0;
  for (std::size_t i = 0; i < ap::ResourcePermissions::kFieldNames.size(); ++i) {
    if (const auto& field = read->field(i)) (void)ap::parse_permissions(*field);
  }
  if (read->field(ap::ResourcePermissions::kFieldNames.size()))
    fuzz::broken("a field beyond the eight is present");
  return 0;
}
