#pragma once
// What a program printed, searched for controls that reach the terminal as they are: C0 controls
// other than the line feed, DEL, C1 controls and the bidirectional formatting controls. The
// programs' own colour sequences ("ESC[33m", "ESC[0m") are left out of the search.

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Each raw control found, named as "U+XXXX" in the order they occur; empty when there is none.
inline std::vector<std::string> raw_controls(std::string_view printed) {
  struct Bidi {
    std::string_view text;
    unsigned code;
  };
  static constexpr Bidi kBidi[] = {{"\u061C", 0x061C}, {"\u200E", 0x200E}, {"\u200F", 0x200F},
                                   {"\u202A", 0x202A}, {"\u202B", 0x202B}, {"\u202C", 0x202C},
                                   {"\u202D", 0x202D}, {"\u202E", 0x202E}, {"\u2066", 0x2066},
                                   {"\u2067", 0x2067}, {"\u2068", 0x2068}, {"\u2069", 0x2069}};
  auto name = [](unsigned code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(code >> shift) & 15];
    return text;
  };
  std::vector<std::string> found;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const auto c = static_cast<unsigned char>(printed[i]);
    if (c == 0x1B && i + 1 < printed.size() && printed[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < printed.size() && printed[end] >= '0' && printed[end] <= '9') ++end;
      if (end < printed.size() && printed[end] == 'm' && end > i + 2) {
        i = end;  // a colour of the program's own
        continue;
      }
    }
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      found.push_back(name(c));
    } else if (c == 0xC2 && i + 1 < printed.size() &&
               static_cast<unsigned char>(printed[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(printed[i + 1]) <= 0x9F) {
      found.push_back(name(static_cast<unsigned char>(printed[++i])));
    } else {
      for (const auto& bidi : kBidi) {
        if (printed.substr(i).starts_with(bidi.text)) {
          found.push_back(name(bidi.code));
          i += bidi.text.size() - 1;
          break;
        }
      }
    }
  }
  return found;
}

// Every control raw_controls() looks for, as a text to put into a key, a value or a name: an
// erase-screen sequence, a window-title sequence, NEL and CSI as C1 code points, DEL and each
// bidirectional control.
inline constexpr std::string_view kEveryControl =
    "\x1b[2J\x1b]0;t\x07\u0085\u009b\x7f"
    "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069";

}  // namespace test_support
