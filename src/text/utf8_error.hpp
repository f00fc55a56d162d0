#pragma once
// Where and how a byte string fails to be UTF-8, in the words users of the vault's stored values
// see ("invalid utf-8 sequence of 1 bytes from index 2").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

struct Utf8Error {
  std::size_t valid_up_to = 0;           // offset of the first byte of the bad sequence
  std::optional<std::size_t> error_len;  // bytes of the bad sequence; none when the input ends
                                         // inside a sequence that could still have been valid
  std::string message() const;
};

// The first fault of `bytes`, or nothing when they are valid UTF-8. The length of a bad sequence
// is that of its longest prefix that could begin a valid sequence (1 to 3 bytes).
std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

}  // namespace text
