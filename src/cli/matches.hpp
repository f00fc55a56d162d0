#pragma once
// What the parser matched at one command level: the values recorded per argument id (given,
// from the environment, or from a default) and at most one chosen subcommand. The reader takes
// values out by id and type; each value is read at most once.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/values.hpp"

namespace cli {

struct ArgValues {
  std::vector<Value> values;
  int occurrences = 0;  // on the command line
};

// A declaration and the member it fills disagree on a value's type: a programming error.
struct TypeMismatch {
  std::string id;
  std::string reason;
};

class Matches {
 public:
  Matches() = default;
  Matches(const Matches&) = delete;
  Matches& operator=(const Matches&) = delete;
  Matches(Matches&&) noexcept = default;
  Matches& operator=(Matches&&) noexcept = default;

  // True when the argument was given on the command line at this level.
  bool given(std::string_view id) const;

  // Takes the one value of `id` as `T`: nothing when no value is recorded, a mismatch when the
  // value is stored with another type.
  template <class T>
  std::expected<std::optional<T>, TypeMismatch> take_one(std::string_view id);

  // Takes every value of `id` as texts, in command-line order.
  std::expected<std::optional<std::vector<std::string>>, TypeMismatch> take_many_texts(
      std::string_view id);

  // Takes the chosen subcommand out: its declared name and its matches.
  std::optional<std::pair<std::string, Matches>> take_subcommand();
  const Matches* subcommand_matches() const { return sub_ ? &sub_->second : nullptr; }
  const std::string* subcommand_name() const { return sub_ ? &sub_->first : nullptr; }

  // Used by the parser.
  ArgValues& slot(const std::string& id);
  ArgValues* find(std::string_view id);
  const ArgValues* find(std::string_view id) const;
  void set_subcommand(std::string name, Matches m);
  Matches* subcommand_mut() { return sub_ ? &sub_->second : nullptr; }

 private:
  std::optional<std::vector<Value>> take_values(std::string_view id);

  std::vector<std::pair<std::string, ArgValues>> args_;
  std::unique_ptr<std::pair<std::string, Matches>> sub_;
};

template <class T>
std::expected<std::optional<T>, TypeMismatch> Matches::take_one(std::string_view id) {
  const ArgValues* found = find(id);
  if (found == nullptr || found->values.empty()) return std::optional<T>();
  if (!std::holds_alternative<T>(found->values.front())) {
    return std::unexpected(TypeMismatch{
        std::string(id), "Could not downcast to " + std::string(value_type_name(Value(T{}))) +
                             ", need to downcast to " +
                             std::string(value_type_name(found->values.front()))});
  }
  auto values = take_values(id);
  return std::optional<T>(std::move(std::get<T>(values->front())));
}

}  // namespace cli
