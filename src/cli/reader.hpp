#pragma once
// Reads typed fields out of one level's matches into a plain record. The first field that has no
// value is remembered as the reader error to report; a value stored with another type than the
// field's is the definition/access mismatch stop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/matches.hpp"
#include "cli/report.hpp"

namespace cli {

class FieldReader {
 public:
  explicit FieldReader(Matches& matches) : m_(matches) {}

  std::string text(std::string_view id) { return required<std::string>(id); }
  std::optional<std::string> optional_text(std::string_view id) { return optional<std::string>(id); }
  bool flag(std::string_view id) { return required<bool>(id); }
  std::uint64_t u64(std::string_view id) { return required<std::uint64_t>(id); }
  std::int64_t i64(std::string_view id) { return required<std::int64_t>(id); }
  double f64(std::string_view id) { return required<double>(id); }
  std::string enum_text(std::string_view id) { return required<EnumValue>(id).text; }
  std::vector<std::string> texts(std::string_view id) {
    auto r = m_.take_many_texts(id);
    if (!r) mismatch_stop(r.error());
    return r->value_or(std::vector<std::string>{});
  }

  const std::optional<ReaderError>& error() const { return error_; }
  void fail(ReaderError e) {
    if (!error_) error_ = std::move(e);
  }

 private:
  template <class T>
  std::optional<T> optional(std::string_view id) {
    auto r = m_.take_one<T>(id);
    if (!r) mismatch_stop(r.error());
    return std::move(*r);
  }

  template <class T>
  T required(std::string_view id) {
    auto v = optional<T>(id);
    if (!v) {
      fail(missing_argument_error(id));
      return T{};
    }
    return std::move(*v);
  }

  Matches& m_;
  std::optional<ReaderError> error_;
};

}  // namespace cli
