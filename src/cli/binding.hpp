#pragma once
// What a declaration fills. Each argument names the record member its values go to
// (`.field = &Run::project`), and a command makes the record its arguments' members belong to.
// A parent names the variant member its chosen subcommand's record goes to (`.record =
// cli::record(&Hook::subcommand)`); a command without arguments names its record (`.record =
// cli::record<Status>()`). A command line is thus declared once and read by the layer.

#include <algorithm>
#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "cli/matches.hpp"
#include "cli/values.hpp"

namespace cli {

// Errors that reading the matches into records finds itself. Only hand-made matches or a
// declaration that disagrees with its record reach them; the parser reports everything else.
enum class ReaderErrorKind { MissingSubcommand, InvalidSubcommand, MissingRequiredArgument, Mismatch };
struct ReaderError {
  ReaderErrorKind kind;
  std::string message;
};

ReaderError missing_subcommand_error();
ReaderError invalid_subcommand_error(std::string_view name);
ReaderError missing_argument_error(std::string_view id);
ReaderError mismatch_error(const TypeMismatch& mismatch);

namespace binding_detail {

template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};
template <class T>
struct Unwrapped<std::vector<T>> {
  using type = T;
};

template <class T>
constexpr ValueType value_type_of() {
  if constexpr (std::is_same_v<T, std::uint64_t>) return ValueType::U64;
  else if constexpr (std::is_same_v<T, std::int64_t>) return ValueType::I64;
  else if constexpr (std::is_same_v<T, double>) return ValueType::F64;
  else if constexpr (std::is_enum_v<T>) return ValueType::Enum;
  else return ValueType::Text;
}

// The names of an enumeration's values, in the order of its enumerators, from the
// `enum_names(E)` that its own namespace declares.
template <class E>
std::vector<std::string> names_of() {
  std::vector<std::string> out;
  if constexpr (std::is_enum_v<E>) {
    for (std::string_view name : enum_names(E{})) out.emplace_back(name);
  }
  return out;
}

// Takes the one value of `id` as a T: nothing when none is recorded.
template <class T>
std::expected<std::optional<T>, ReaderError> take(Matches& m, std::string_view id) {
  if constexpr (std::is_enum_v<T>) {
    auto text = m.take_one<EnumValue>(id);
    if (!text) return std::unexpected(mismatch_error(text.error()));
    if (!*text) return std::optional<T>();
    const std::vector<std::string> names = names_of<T>();
    const auto it = std::find(names.begin(), names.end(), (*text)->text);
    if (it == names.end()) {
      return std::unexpected(mismatch_error(
          {std::string(id), "'" + (*text)->text + "' is not one of the enumeration's values"}));
    }
    return std::optional<T>(static_cast<T>(it - names.begin()));
  } else {
    auto value = m.take_one<T>(id);
    if (!value) return std::unexpected(mismatch_error(value.error()));
    return std::move(*value);
  }
}

template <class T>
std::optional<ReaderError> fill(T& member, std::string_view id, Matches& m) {
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    auto texts = m.take_many_texts(id);
    if (!texts) return mismatch_error(texts.error());
    member = std::move(*texts).value_or(std::vector<std::string>{});
  } else if constexpr (std::is_same_v<T, std::optional<typename Unwrapped<T>::type>>) {
    auto value = take<typename Unwrapped<T>::type>(m, id);
    if (!value) return value.error();
    member = std::move(*value);
  } else {
    auto value = take<T>(m, id);
    if (!value) return value.error();
    if (!*value) return missing_argument_error(id);
    member = std::move(**value);
  }
  return std::nullopt;
}

template <class A, class V>
bool place_if(V& target, std::any& chosen) {
  A* record = std::any_cast<A>(&chosen);
  if (record == nullptr) return false;
  target.template emplace<A>(std::move(*record));
  return true;
}

template <class V, std::size_t... I>
bool place_alternative(V& target, std::any& chosen, std::index_sequence<I...>) {
  return (place_if<std::variant_alternative_t<I, V>>(target, chosen) || ...);
}

template <class V, std::size_t... I>
std::vector<std::type_index> alternatives(std::index_sequence<I...>) {
  return {std::type_index(typeid(std::variant_alternative_t<I, V>))...};
}

}  // namespace binding_detail

class Record;
template <class R>
Record record();

// The record member one argument fills. A flag fills a `bool`; an option or positional fills
// text, a number or an enumeration, held in a `std::optional` when it may be absent; repeated
// and trailing values fill a `std::vector<std::string>`.
class Field {
 public:
  Field() = default;

  // Implicit, so that a declaration reads `.field = &Run::project`.
  template <class R, class T>
  Field(T R::*member)
      : record_(typeid(R)),
        type_(binding_detail::value_type_of<typename binding_detail::Unwrapped<T>::type>()),
        flag_(std::is_same_v<T, bool>),
        names_(binding_detail::names_of<typename binding_detail::Unwrapped<T>::type>()),
        owner_(&record<R>),
        fill_([member](std::any& record, std::string_view id, Matches& m) -> std::optional<ReaderError> {
          R* target = std::any_cast<R>(&record);
          if (target == nullptr) {
            return mismatch_error({std::string(id), "its member belongs to another record"});
          }
          return binding_detail::fill(target->*member, id, m);
        }) {}

  explicit operator bool() const { return static_cast<bool>(fill_); }
  std::type_index record_type() const { return record_; }
  ValueType value_type() const { return type_; }
  bool is_flag() const { return flag_; }
  // An enumeration member's value names; empty for every other member.
  const std::vector<std::string>& enum_names() const { return names_; }
  // The plain record the member belongs to.
  Record owner() const;

  // Moves the values of `id` out of `m` into the member of `record`. A member that must hold a
  // value and has none is the missing-argument error.
  std::optional<ReaderError> fill(std::any& record, std::string_view id, Matches& m) const {
    return fill_(record, id, m);
  }

 private:
  std::type_index record_ = typeid(void);
  ValueType type_ = ValueType::Text;
  bool flag_ = false;
  std::vector<std::string> names_;
  Record (*owner_)() = nullptr;
  std::function<std::optional<ReaderError>(std::any&, std::string_view, Matches&)> fill_;
};

// The record a command makes, and for a parent where its chosen subcommand's record goes.
class Record {
 public:
  Record() = default;

  explicit operator bool() const { return static_cast<bool>(make_); }
  std::type_index type() const { return type_; }
  std::any make() const { return make_(); }
  // True when the record has a member for a chosen subcommand.
  bool is_parent() const { return static_cast<bool>(place_); }
  // The record types that member can hold.
  const std::vector<std::type_index>& alternatives() const { return alternatives_; }
  // Puts `chosen` into the record's member for it; false when it is not one of its types.
  bool place(std::any& record, std::any& chosen) const { return place_(record, chosen); }

  template <class R>
  friend Record record();
  template <class R, class V>
  friend Record record(V R::*chosen);

 private:
  std::type_index type_ = typeid(void);
  std::function<std::any()> make_;
  std::function<bool(std::any&, std::any&)> place_;
  std::vector<std::type_index> alternatives_;
};

// A command whose record is a plain R.
template <class R>
Record record() {
  Record r;
  r.type_ = typeid(R);
  r.make_ = [] { return std::any(R{}); };
  return r;
}

// A parent whose record is an R, with the chosen subcommand's record held in the variant member
// `chosen`.
template <class R, class V>
Record record(V R::*chosen) {
  Record r = record<R>();
  r.alternatives_ =
      binding_detail::alternatives<V>(std::make_index_sequence<std::variant_size_v<V>>());
  r.place_ = [chosen](std::any& record, std::any& sub) {
    R* target = std::any_cast<R>(&record);
    return target != nullptr &&
           binding_detail::place_alternative(target->*chosen, sub,
                                             std::make_index_sequence<std::variant_size_v<V>>());
  };
  return r;
}

inline Record Field::owner() const { return owner_ != nullptr ? owner_() : Record(); }

}  // namespace cli
