#pragma once
// Reads typed fields out of one level's matches into a plain record. The first field that has no
// value is remembered as the reader error to report; a value stored with another type than the
// field's is the definition/access mismatch stop.

#include <cstdint>
#include <expected>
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
    note(id);
    auto r = m_.take_many_texts(id);
    if (!r) mismatch_stop(r.error());
    return r->value_or(std::vector<std::string>{});
  }

  // Records every id asked for into `sink`, so a test can hold a reader against the declarations
  // it reads (a field whose id is declared nowhere would otherwise just read as absent).
  void trace_into(std::vector<std::string>* sink) { trace_ = sink; }

  const std::optional<ReaderError>& error() const { return error_; }
  void fail(ReaderError e) {
    if (!error_) error_ = std::move(e);
  }

  // A nested level's record: its reader's error becomes this level's error.
  template <class T>
  T nested(std::expected<T, ReaderError> result) {
    if (!result) {
      fail(std::move(result.error()));
      return T{};
    }
    return std::move(*result);
  }

 private:
  template <class T>
  std::optional<T> optional(std::string_view id) {
    note(id);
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

  void note(std::string_view id) {
    if (trace_ != nullptr) trace_->emplace_back(id);
  }

  Matches& m_;
  std::optional<ReaderError> error_;
  std::vector<std::string>* trace_ = nullptr;
};

// Reads one command level: takes the chosen subcommand out of `m` and hands its declared name,
// its matches and a field reader over them to `read`, which returns the record, or nothing for a
// name it does not know. `trace`, when given, receives every id the fields ask for.
template <class Result, class ReadSub>
std::expected<Result, ReaderError> read_level(Matches& m, ReadSub read,
                                                   std::vector<std::string>* trace = nullptr) {
  auto sub = m.take_subcommand();
  if (!sub) return std::unexpected(missing_subcommand_error());
  FieldReader r(sub->second);
  r.trace_into(trace);
  std::optional<Result> result = read(sub->first, sub->second, r);
  if (!result) return std::unexpected(invalid_subcommand_error(sub->first));
  if (r.error()) return std::unexpected(*r.error());
  return std::move(*result);
}

}  // namespace cli
