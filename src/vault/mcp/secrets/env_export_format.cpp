#include "vault/mcp/secrets/env_export_format.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "text/dotenv.hpp"
#include "text/unicode.hpp"
#include "vault/crypto/cipher.hpp"

namespace vault::mcp {
namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool shell_identifier(std::string_view key) {
  if (key.empty() || !(ascii_letter(key.front()) || key.front() == '_')) return false;
  for (char c : key) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return false;
  }
  return true;
}

// Names bash gives values of its own, or acts on the value of: exported from a file it sources,
// such a pair would not read back (bash overwrites `_` at once, refuses to set `UID`, computes
// `RANDOM`, resets `SHLVL` and `PWD` in a bash started from it), or bash would run what it holds
// (`PROMPT_COMMAND`, the prompts it expands, the file `BASH_ENV` names).
constexpr std::array<std::string_view, 43> kBashOwnNames = {
    "_", "BASH", "BASHOPTS", "BASHPID", "BASH_ALIASES", "BASH_ARGC", "BASH_ARGV", "BASH_ARGV0",
    "BASH_CMDS", "BASH_COMMAND", "BASH_ENV", "BASH_LINENO", "BASH_SOURCE", "BASH_SUBSHELL",
    "BASH_VERSINFO", "BASH_VERSION", "COMP_WORDBREAKS", "DIRSTACK", "ENV", "EPOCHREALTIME",
    "EPOCHSECONDS", "EUID", "FUNCNAME", "GROUPS", "HISTCMD", "LINENO", "OLDPWD", "OPTERR", "OPTIND",
    "PIPESTATUS", "PPID", "PROMPT_COMMAND", "PS0", "PS1", "PS2", "PS4", "PWD", "RANDOM", "SECONDS",
    "SHELLOPTS", "SHLVL", "SRANDOM", "UID",
};

// A line, or why the pair cannot be one.
using Line = std::expected<std::string, std::string_view>;

Line dotenv_line(std::string_view key, std::string_view value) {
  if (key.empty()) return std::unexpected("it is empty");
  if (const auto why = text::dotenv_key_refusal(key)) return std::unexpected(*why);
  // Every value double-quoted, but one that ends with a backslash, which reads back only bare.
  if (auto written = text::dotenv_value(value, text::DotenvForm::Quoted)) return std::string(key) + "=" + *written;
  return std::unexpected(text::dotenv_value_fault(value) == text::DotenvValueFault::Nul
                             ? "its value holds a NUL byte"
                             : "its value ends with a backslash and has no unquoted form dotenv readers read back");
}

Line shell_line(std::string_view key, std::string_view value) {
  if (!shell_identifier(key)) return std::unexpected("it is not a shell variable name");
  if (std::ranges::find(kBashOwnNames, key) != kBashOwnNames.end()) {
    return std::unexpected("it is one of bash's own variables, which bash sets or acts on itself");
  }
  // A shell variable ends at a NUL: bash would silently drop it and keep the rest.
  if (value.find('\0') != std::string_view::npos) return std::unexpected("its value holds a NUL byte");
  std::string line = "export ";
  line += key;
  line += "='";
  for (char c : value) {
    if (c == '\'') {
      line += "'\\''";
    } else {
      line += c;
    }
  }
  line += '\'';
  return line;
}

// One line per pair, joined by line feeds; the first pair `line` cannot write ends it with -32602
// naming its key, the format and why (never the value).
std::expected<std::string, RpcError> format_lines(const SecretPairs& pairs,
                                                  Line (*line)(std::string_view, std::string_view),
                                                  std::string_view format) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [key, value] = pairs[i];
    Line written = line(key, value);
    if (!written) {
      return std::unexpected(RpcError{kInvalidParams, "Key " + quoted_name(key) + " cannot be written in " +
                                                          std::string(format) +
                                                          " format: " + std::string(written.error())});
    }
    if (i > 0) out += '\n';
    out += *written;
  }
  return out;
}

}  // namespace

SecretPairs decrypt_pairs(const std::vector<StoredSecretRow>& rows, const crypto::DataKey& data_key) {
  SecretPairs pairs;
  pairs.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto plain = crypto::decrypt_value(row.encrypted_value, data_key)) {
      pairs.emplace_back(row.key_name, std::move(*plain));
    }
  }
  return pairs;
}

std::optional<ExportFormat> parse_export_format(std::string_view format) {
  const std::string word = text::to_lower(format);
  if (word == "env" || word == "dotenv") return ExportFormat::Dotenv;
  if (word == "json") return ExportFormat::Json;
  if (word == "bash" || word == "shell") return ExportFormat::Shell;
  return std::nullopt;
}

std::string quoted_name(std::string_view name) {
  return nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::string, RpcError> format_dotenv(const SecretPairs& pairs) {
  return format_lines(pairs, dotenv_line, "dotenv");
}

std::expected<std::string, RpcError> format_shell_exports(const SecretPairs& pairs) {
  return format_lines(pairs, shell_line, "shell");
}

std::expected<std::string, RpcError> format_json_object(const SecretPairs& pairs) {
  try {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : pairs) object[key] = value;
    return object.dump(2);
  } catch (const nlohmann::json::exception&) {
    // The library's text could quote a byte of a value; say only what failed.
    return std::unexpected(RpcError{kInternalError, "Export error: the secrets could not be written as JSON"});
  }
}

std::expected<std::string, RpcError> format_env_export(ExportFormat format, const SecretPairs& pairs) {
  switch (format) {
    case ExportFormat::Dotenv: return format_dotenv(pairs);
    case ExportFormat::Json: return format_json_object(pairs);
    case ExportFormat::Shell: return format_shell_exports(pairs);
  }
  return std::unexpected(RpcError{kInvalidParams, std::string(kInvalidExportFormat)});
}

}  // namespace vault::mcp
