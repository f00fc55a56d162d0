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

// `text` as a double-quoted value: "..." with every double quote and backslash escaped by a
// backslash, since readers decode backslash escapes inside double quotes, and a carriage return
// written as the escape \r (raw, a reader that opens the file in text mode, as python-dotenv
// does, would read it as a line feed). python-dotenv cannot read back a quoted value that ends
// with a backslash: it takes the escaped backslash and the closing quote for an escaped quote.
std::string dotenv_quoted(std::string_view text);

// How a writer would have a value written after `KEY=`.
enum class DotenvForm { Quoted, Bare };

// Why a value has no form that dotenv readers read back as itself.
enum class DotenvValueFault {
  // A NUL byte: no environment can hold it. python-dotenv's load_dotenv fails on it, and a reader
  // that sets the process's environment (Node's dotenv) silently keeps what comes before it.
  Nul,
  // A final backslash, where the value does not read back bare. Quoted, python-dotenv would read
  // its escaped backslash and closing quote as an escaped quote and run on into the next pair,
  // taking the pairs between with it; bare, it reads it back only when the line holds nothing it
  // ends, strips or cuts at (a line break, a quote or white space at the start, white space at the
  // end, '#' after white space).
  TrailingBackslash,
};

// What keeps `value` from being written, or nothing when it can be.
std::optional<DotenvValueFault> dotenv_value_fault(std::string_view value);

// `value` as it is written after `KEY=`: in the form asked for (dotenv_quoted, or as it is), but
// a value that ends with a backslash always bare; nothing when it has a dotenv_value_fault().
// Bare is the caller's to ask for only where python-dotenv reads the value back bare.
std::optional<std::string> dotenv_value(std::string_view value, DotenvForm form);

}  // namespace text
