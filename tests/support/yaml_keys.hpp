#pragma once
// Keys about YAML's limit on implicit keys (1024 characters, counted as written): at it, just
// past it, far past it, and one whose quotes take it past the limit only as written.

#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> yaml_long_keys() {
  return {std::string(1024, 'K'), std::string(1025, 'L'), std::string(5000, 'M'),
          std::string(1020, 'Q') + " x"};
}

}  // namespace test_support
