#pragma once
// Outside text made harmless to print for a person to read on a terminal.

#include <string>
#include <string_view>

namespace text {

// `text` with C0 controls, DEL and C1 controls (U+0080..U+009F) written as "\x1B" and the like,
// so that it cannot clear the screen, retitle the window or forge lines, and the bidirectional
// formatting controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) as "\u202E" and
// the like, so that it cannot show its characters in another order than they are. A byte that is
// not UTF-8 is escaped the same way when it is one of 0x80..0x9F (a C1 control to a terminal that
// reads bytes) and kept otherwise; everything else is kept as it is. Files keep the raw text: this is
// for what is printed.
std::string terminal_safe(std::string_view text);

// The same with line feeds kept: for a block laid out in lines (a JSON document, variable
// lines) whose own writer already wrote the line breaks inside the values it holds as escapes.
std::string terminal_safe_lines(std::string_view text);

// The same for a block to be copied into a file of its language, whose strings take the escapes
// "\t" and "\uXXXX" (JSON, HCL): what terminal_safe() escapes is written in those escapes (a tab
// as "\t", the rest as "\u001b", "\u0085", "\u202e"), line feeds kept. The block must hold
// these characters only inside its strings, as its writer leaves them (the line breaks in
// values already escaped): it then still parses and reads back as the same values. A byte that
// is not UTF-8 stands for no character, and is shown as terminal_safe() shows it.
std::string terminal_safe_string_escapes(std::string_view block);

}  // namespace text
