#include "keld/scanner/file_text.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>

#include "text/utf8.hpp"

namespace keld::scanner {

bool read_file(const std::string& path, std::string& data) {
  data.clear();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // Read in one piece of the size the file has now, then whatever it grew by meanwhile.
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0)) return false;
  data.resize(static_cast<std::size_t>(size));
  if (!in.read(data.data(), size)) return false;
  char chunk[1 << 14];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    data.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  return !in.bad();
}

std::optional<std::string> read_file(const std::string& path) {
  std::string data;
  if (!read_file(path, data)) return std::nullopt;
  return data;
}

bool is_scannable_text(std::string_view bytes) {
  // Source files are mostly ASCII: skip it eight bytes at a time, then check the rest properly.
  std::size_t pos = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (pos + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    if (word & kHighBits) break;
    pos += 8;
  }
  return text::is_valid_utf8(bytes.substr(pos));
}

}  // namespace keld::scanner
