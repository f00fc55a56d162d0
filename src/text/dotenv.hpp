#pragma once
// One pair as a line of an environment file (KEY=value) that dotenv readers (python-dotenv and the
// like) read back as that key and that value: the rules both programs' env outputs and the MCP
// server's env_export write by.

#include <optional>
#include <string>
#include <string_view>

namespace text {

// What python-dotenv takes for white space (Python's str.isspace): Unicode's White_Space, and the
// separators U+001C..U+001F. It strips such characters from either end of a bare value, and ends a
// key at the first of them.
bool dotenv_white_space(char32_t c);

// Why a dotenv reader would not read `key` back as itself at the start of a line, or nothing when
// it would. Refused:
//   - '=' (it moves the split between name and value), NUL (it ends the text for C readers) and a
//     line break of any kind (LF, VT, FF, CR, U+0085, U+2028, U+2029), at which a reader ends the
//     line: "it holds a line break, '=' or NUL";
//   - white space of any kind (dotenv_white_space) and '#': a reader drops such a key or reads
//     another (` A`, `A#B` and `export A` come back as `A`, `A: B` and `A<TAB>B` are dropped):
//     "it holds white space or '#'";
//   - a single or double quote at the start, which a reader takes for a quoted key ('A' comes
//     back as A): "it begins with a quote".
// A byte that is not part of valid UTF-8 is no white space. Whether an empty key may be written is
// the caller's rule.
std::optional<std::string_view> dotenv_key_refusal(std::string_view key);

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
// as `carriage_return` says. python-dotenv cannot read back a quoted value that ends with a
// backslash: it takes the escaped backslash and the closing quote for an escaped quote.
std::string dotenv_quoted(std::string_view text,
                          CarriageReturn carriage_return = CarriageReturn::Kept);

}  // namespace text
