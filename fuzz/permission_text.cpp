// The permission text of an agent token (the `permissions` column): parse_permissions and the
// splitting it is built on. Input: the column's text, any bytes.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "vault/agent_permissions/permission.hpp"

namespace {

// A piece handed out must lie inside the text it was cut from.
bool inside(std::string_view piece, std::string_view text) {
  return piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ap = vault::agent_permissions;
  const std::string_view text = fuzz::as_text(data, size);
  (void)ap::parse_permissions(text);
  for (const std::string_view word : ap::split_white_space(text)) {
    if (word.empty() || !inside(word, text))
      fuzz::broken("split_white_space gave an empty or foreign piece");
    (void)ap::resource_from_word(word);
    (void)ap::access_level_from_word(word);
  }
  const auto pieces = ap::split_at(text, ':');
  std::size_t total = pieces.size() - 1;  // the separators
  for (const std::string_view piece : pieces) {
    if (!inside(piece, text)) fuzz::broken("split_at gave a foreign piece");
    total += piece.size();
  }
  if (total != text.size()) fuzz::broken("split_at lost or invented bytes");
  return 0;
}
