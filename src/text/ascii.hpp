#pragma once
// Case rules that touch only ASCII letters, for words compared byte for byte.

#include <string>
#include <string_view>

namespace text {

// A to Z become a to z; every other byte, all of non-ASCII UTF-8 included, is unchanged.
std::string ascii_lower(std::string_view bytes);

}  // namespace text
