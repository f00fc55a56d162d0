#pragma once
// The masked form in which the scanner shows a finding: never the whole match, and always valid
// UTF-8, so a report may be printed or written as JSON without showing a secret.

#include <string>
#include <string_view>

namespace keld::scanner {

// The display form of a match: for more than 12 bytes the first four and the last four bytes
// around "***"; otherwise one "*" per byte. A cut that would split a character moves inwards to
// the nearest character boundary, so the result is valid UTF-8 and shows less, never more.
std::string mask_secret(std::string_view text);

}  // namespace keld::scanner
