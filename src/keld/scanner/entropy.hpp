#pragma once

#include <string_view>

namespace keld::scanner {

// Shannon entropy per character divided by 6 bits, capped at 1.0. The probabilities are counts
// over the length in bytes, so text with multi-byte characters scores lower than its
// per-character entropy; that is the score the reports show.
double entropy_score(std::string_view text);

}  // namespace keld::scanner
