#pragma once
// Unicode properties and case mapping that plain UTF-8 walking cannot give (ICU).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text {

// The code points with the White_Space property, as closed ranges in ascending order.
const std::vector<std::pair<char32_t, char32_t>>& white_space_ranges();

// Full Unicode lower-casing (root locale): "İ" becomes "i̇", the Kelvin sign becomes "k". Bytes
// that are not UTF-8 come out as U+FFFD.
std::string to_lower(std::string_view utf8);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart, as
// the Unicode standard recommends.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace text
