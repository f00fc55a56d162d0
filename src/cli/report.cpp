/*
 * Turns the ways a parse can end into an Exit (status, stream, text), builds the messages of
 * reader errors, and maps an Exit to a console outcome. Error reports pass the quoted command-line
 * words through terminal_safe. Reader errors other than a mismatch are rendered as an error report
 * carrying the root's full usage.
 */
#include "cli/report.hpp"

#include "cli/usage.hpp"
#include "console/output.hpp"
#include "text/terminal_safe.hpp"

namespace cli {

Exit error_exit(const ErrorReport& r) {
  // The message and the tips quote the words of the command line.
  using text::terminal_safe;
  std::string text = "error: " + terminal_safe(r.message) + "\n";
  for (const auto& line : r.extra_lines) text += terminal_safe(line) + "\n";
  if (!r.tips.empty()) {
    text += "\n";
    for (const auto& tip : r.tips) text += "  tip: " + terminal_safe(tip) + "\n";
  }
  if (r.usage) text += "\nUsage: " + *r.usage + "\n";
  text += "\nFor more information, try '--help'.\n";
  // Every error report goes to stderr with status 2.
  return Exit{kUsageStatus, true, std::move(text)};
}

ReaderError missing_subcommand_error() {
  return {ReaderErrorKind::MissingSubcommand, "a subcommand is required but one was not provided"};
}

ReaderError invalid_subcommand_error(std::string_view name) {
  return {ReaderErrorKind::InvalidSubcommand,
          "the subcommand '" + std::string(name) + "' wasn't recognized"};
}

ReaderError missing_argument_error(std::string_view id) {
  return {ReaderErrorKind::MissingRequiredArgument,
          "the following required argument was not provided: " + std::string(id)};
}

ReaderError mismatch_error(const TypeMismatch& m) {
  return {ReaderErrorKind::Mismatch,
          "Mismatch between definition and access of `" + m.id + "`. " + m.reason};
}

Exit reader_error_exit(const Command& root, std::string_view bin_name, const ReaderError& error) {
  if (error.kind == ReaderErrorKind::Mismatch) {
    // A mismatch is a disagreement between the declarations and the records, not a usage error. It
    // gets no usage line and takes the console's fatal status.
    return Exit{console::kFatalStatus, true, "fatal error: " + error.message + "\n"};
  }
  return error_exit(ErrorReport{.message = error.message,
                                .usage = full_usage(root, std::string(bin_name))});
}

console::Outcome outcome_of(const Exit& exit) {
  // A failing exit bound for stderr hands its text to the failure instead of printing it here.
  // Otherwise the text is printed now, and a nonzero status is carried with an empty text.
  if (exit.to_stderr && exit.status != 0) return std::unexpected(console::Failure{exit.status, exit.text});
  if (exit.to_stderr)
    console::err(exit.text);
  else
    console::out(exit.text);
  if (exit.status != 0) return std::unexpected(console::Failure{exit.status, {}});
  return {};
}

}  // namespace cli
