#pragma once
// How secrets are written into the formats other tools read back: environment files, YAML,
// JSON, Terraform variables, Kubernetes manifests.

#include <optional>
#include <string>
#include <string_view>

#include "app_link/messages.hpp"

namespace app_link {

// KEY=value, or KEY="value" (text::dotenv_quoted: double quotes and backslashes escaped, a
// carriage return written as \r) when the value holds a blank, '=', '#', a line feed or a
// carriage return, begins or ends with other white space (text::dotenv_white_space), or begins
// with a quote. A value that ends with a backslash is always bare: quoted, python-dotenv would
// read on into the next line. Ends with a line feed. The pair must have no env_refusal().
std::string env_line(std::string_view key, std::string_view value);

// Whether `key` can begin an environment-file line and be read back as itself, without changing
// what readers make of the lines around it (text::dotenv_key_refusal: no line break, '=', NUL,
// white space or '#', no quote at the start). An empty key names nothing.
bool env_key_writable(std::string_view key);

// Why the pair cannot be an environment-file line, or nothing when it can: a key that is not
// env_key_writable() is named as the fault, else a value's text::dotenv_value_fault() (a NUL
// byte, or a trailing backslash without a bare form that reads back).
std::optional<std::string> env_refusal(std::string_view key, std::string_view value);

// A key as it is shown in a message: JSON-quoted and terminal_safe(), so line breaks, control
// characters and bidirectional controls are seen rather than acted on by the terminal.
std::string shown_key(std::string_view key);

// A YAML double-quoted scalar that every YAML reader reads back as exactly `text`: backslash,
// double quote, control characters and Unicode line breaks are escaped.
std::string yaml_quoted(std::string_view text);

// `text` bare when a YAML reader would read it back unchanged as a string, else yaml_quoted().
std::string yaml_scalar(std::string_view text);

// One block-mapping entry at `indent`, of a key and a value already written as YAML scalars:
// "key: value" and a line feed; or, for a key longer than the 1024 characters YAML allows an
// implicit key (PyYAML and the Go reader kubectl uses refuse the whole document otherwise), the
// explicit entry "? key", a line feed, ": value" and a line feed, read alike at any length.
std::string yaml_entry(std::string_view indent, std::string_view key, std::string_view value);

// key: "value" and a line feed (the export format); the key is yaml_scalar(), the value
// yaml_quoted(), as a yaml_entry().
std::string yaml_line(std::string_view key, std::string_view value);

// The pairs as one JSON object (a later pair replaces an earlier one of the same key), indented
// by two blanks, without a final line feed; "{}" when empty.
std::string pretty_json_object(const app_link::TextPairs& pairs);

// A Terraform string literal that is never interpolated: backslash, double quote and line
// breaks escaped, "${" and "%{" written as "$${" and "%%{".
std::string terraform_quoted(std::string_view text);

// The key in lower case (full Unicode mapping) with every '-' turned into '_'.
std::string terraform_name(std::string_view key);

// Whether `name` (a terraform_name()) can stand as a variable name in a variables file: an HCL
// identifier, a character of Unicode's ID_Start or '_' followed by characters of ID_Continue or
// '-'. Anything else (a blank, a quote, '=', a line break, a bidirectional control) would not
// parse, or would parse as something other than one variable.
bool terraform_name_writable(std::string_view name);

// `word` as a POSIX shell reads it back as exactly one word: unchanged when it holds only letters,
// digits and "%+,./:@_-", else in single quotes (an inner single quote written as '\'').
std::string shell_word(std::string_view word);

// Standard base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace app_link
