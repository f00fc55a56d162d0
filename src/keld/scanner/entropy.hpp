#pragma once
// How random a candidate secret looks, as the scanner rates and reports it: a score from 0 to 1
// computed from the bytes alone. Pure and total: any text, valid UTF-8 or not, has a score.

#include <string_view>

namespace keld::scanner {

// Shannon entropy per character divided by 6 bits, capped at 1.0. The probabilities are counts
// over the length in bytes, so text with multi-byte characters scores lower than its
// per-character entropy; that is the score the reports show.
double entropy_score(std::string_view text);

}  // namespace keld::scanner
