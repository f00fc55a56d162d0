#pragma once
// Reading a file the scanner may look at.

#include <optional>
#include <string>
#include <string_view>

namespace keld::scanner {

// The whole content of the file at `path`, or nothing when it cannot be opened or read (a folder,
// a missing file).
std::optional<std::string> read_file(const std::string& path);

// The same into `data`, whose storage is reused from file to file; false when it cannot be read.
bool read_file(const std::string& path, std::string& data);

// Only valid UTF-8 is scanned: images, UTF-16 and legacy 8-bit text are passed over whole.
bool is_scannable_text(std::string_view bytes);

}  // namespace keld::scanner
