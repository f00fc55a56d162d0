#pragma once
// Reads Terraform variables files with HashiCorp's HCL library (tests/support/hcl_oracle), as
// `terraform plan -var-file` and `terraform fmt` read them.

#include <map>
#include <string>

namespace test_support {

struct HclReading {
  bool read = false;                          // every step read the text
  std::map<std::string, std::string> values;  // the variables, when it did
  std::string diagnostics;                    // why not, when it did not ("Attribute redefined")
};

// `text` as a variables file. A missing oracle fails the running test.
HclReading read_tfvars(const std::string& text);

}  // namespace test_support
