#pragma once
// Reads the matches into the records the declarations name: the chosen subcommand's record
// first, then each level's own arguments in declaration order, so a missing value names the
// first member in the order help lists them.

#include <any>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "cli/parser.hpp"
#include "cli/report.hpp"

namespace cli {

// The record of `cmd`, read out of its matches (which it empties of what it reads).
std::expected<std::any, ReaderError> read_record(const Command& cmd, Matches& matches);

// read_record() for a root whose record is an R.
template <class R>
std::expected<R, ReaderError> read(const Command& root, Matches& matches) {
  auto record = read_record(root, matches);
  if (!record) return std::unexpected(std::move(record.error()));
  R* read = std::any_cast<R>(&*record);
  if (read == nullptr) {
    return std::unexpected(mismatch_error({root.name, "the tree makes another record"}));
  }
  return std::move(*read);
}

// Matches `args` (the words after the program name) against `root`, a tree from build_tree, and
// reads the root's record; on help, version or any usage error returns how the process must end.
template <class R>
std::expected<R, Exit> parse_into(const Command& root, std::string_view bin_name,
                                  const std::vector<std::string>& args) {
  auto matches = parse(root, bin_name, args);
  if (!matches) return std::unexpected(std::move(matches.error()));
  auto record = read<R>(root, *matches);
  if (!record) return std::unexpected(reader_error_exit(root, bin_name, record.error()));
  return std::move(*record);
}

}  // namespace cli
