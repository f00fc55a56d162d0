#pragma once
// Visits the parsed records: one lambda per alternative of a command variant.

namespace cli {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace cli
