/*
 * Builds a command's record recursively. For a parent record it first takes the chosen subcommand
 * out of the matches, finds that subcommand's declaration by name, reads its record and places it
 * into the parent. It then fills each of the command's own non-propagated arguments into the
 * record. A missing piece, or any disagreement between a declaration and its record, stops the
 * read with a reader error.
 */
#include "cli/reader.hpp"

namespace cli {

std::expected<std::any, ReaderError> read_record(const Command& cmd, Matches& matches) {
  if (!cmd.record) return std::unexpected(mismatch_error({cmd.name, "it makes no record"}));
  std::any record = cmd.record.make();
  if (cmd.record.is_parent()) {
    auto chosen = matches.take_subcommand();
    if (!chosen) return std::unexpected(missing_subcommand_error());
    const Command* sub = nullptr;
    // No break, so if two subcommands share the name, the last one wins.
    for (const Command& c : cmd.subcommands)
      if (c.name == chosen->first) sub = &c;
    if (sub == nullptr) return std::unexpected(invalid_subcommand_error(chosen->first));
    auto sub_record = read_record(*sub, chosen->second);
    if (!sub_record) return std::unexpected(std::move(sub_record.error()));
    if (!cmd.record.place(record, *sub_record)) {
      return std::unexpected(
          mismatch_error({sub->name, "its record does not fit its parent's member"}));
    }
  }
  for (const Arg& arg : cmd.args) {
    // A copy of an ancestor's global argument fills the ancestor's record.
    if (arg.propagated) continue;
    if (!arg.field) return std::unexpected(mismatch_error({arg.id, "it fills no member"}));
    if (auto error = arg.field.fill(record, arg.id, matches)) return std::unexpected(std::move(*error));
  }
  return record;
}

}  // namespace cli
