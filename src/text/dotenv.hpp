#pragma once
// One pair as a line of an environment file (KEY=value) that dotenv readers (python-dotenv and the
// like) read back as that key and that value: the rules both keld's export and the MCP server's
// env_export write by.

#include <string>
#include <string_view>

namespace text {

// Whether `key` stays one key at the start of its line: it holds no '=' (which would move the
// split between name and value), no NUL (which ends the text for C readers) and no line break of
// any kind (line feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029), at
// each of which a reader ends the line or drops the key with it. Whether an empty key may be
// written is the caller's rule.
bool dotenv_key_fits_line(std::string_view key);

// What dotenv_quoted writes for a carriage return.
enum class CarriageReturn {
  // As it is: a reader of the text itself gets it back, but one that opens the file in text
  // mode (python-dotenv) reads it as a line feed. The MCP server's env_export replies so.
  Kept,
  // As the escape \r, which readers decode inside double quotes: for files.
  Escaped,
};

// `text` as a double-quoted value: "..." with every double quote and backslash escaped by a
// backslash, since readers decode backslash escapes inside double quotes, and a carriage return
// as `carriage_return` says.
std::string dotenv_quoted(std::string_view text,
                          CarriageReturn carriage_return = CarriageReturn::Kept);

}  // namespace text
