/*
 * Holds one level's values as (id, values) pairs, one pair per id and searched linearly, plus an
 * owned child Matches for the chosen subcommand. The parser fills it through slot() and
 * set_subcommand(); the reader drains it, and each take removes what it returns, so a second take
 * finds nothing.
 */
#include "cli/matches.hpp"

#include <algorithm>

namespace cli {

bool Matches::given(std::string_view id) const {
  const ArgValues* v = find(id);
  // A slot filled only from the environment or a default has no occurrences, so it is not given.
  return v != nullptr && v->occurrences > 0;
}

ArgValues& Matches::slot(const std::string& id) {
  if (ArgValues* v = find(id)) return *v;
  args_.emplace_back(id, ArgValues{});
  return args_.back().second;
}

ArgValues* Matches::find(std::string_view id) {
  auto it = std::find_if(args_.begin(), args_.end(), [&](const auto& p) { return p.first == id; });
  return it == args_.end() ? nullptr : &it->second;
}

const ArgValues* Matches::find(std::string_view id) const {
  auto it = std::find_if(args_.begin(), args_.end(), [&](const auto& p) { return p.first == id; });
  return it == args_.end() ? nullptr : &it->second;
}

std::optional<std::vector<Value>> Matches::take_values(std::string_view id) {
  auto it = std::find_if(args_.begin(), args_.end(), [&](const auto& p) { return p.first == id; });
  if (it == args_.end()) return std::nullopt;
  std::vector<Value> values = std::move(it->second.values);
  // Erasing the pair is what makes each value readable only once.
  args_.erase(it);
  return values;
}

std::expected<std::optional<std::vector<std::string>>, TypeMismatch> Matches::take_many_texts(
    std::string_view id) {
  const ArgValues* found = find(id);
  if (found == nullptr) return std::optional<std::vector<std::string>>();
  // All values are checked first, so a mismatch leaves the slot whole.
  for (const Value& v : found->values) {
    if (!std::holds_alternative<std::string>(v)) {
      return std::unexpected(TypeMismatch{
          std::string(id),
          "Could not downcast to text, need to downcast to " + std::string(value_type_name(v))});
    }
  }
  std::vector<std::string> out;
  std::vector<Value> values = *take_values(id);
  for (Value& v : values) out.push_back(std::move(std::get<std::string>(v)));
  return std::optional<std::vector<std::string>>(std::move(out));
}

std::optional<std::pair<std::string, Matches>> Matches::take_subcommand() {
  if (!sub_) return std::nullopt;
  auto taken = std::move(*sub_);
  // Moving from *sub_ leaves an empty pair behind, not a null pointer; reset() makes the next take
  // return nothing.
  sub_.reset();
  return taken;
}

void Matches::set_subcommand(std::string name, Matches m) {
  sub_ = std::make_unique<std::pair<std::string, Matches>>(std::move(name), std::move(m));
}

}  // namespace cli
