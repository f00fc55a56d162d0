/*
 * Runs the external HCL oracle on the text and turns its result into an HclReading. A non-zero
 * exit keeps standard error as diagnostics, and success parses standard output as a JSON object of
 * string values.
 */
#include "support/hcl_oracle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace test_support {

HclReading read_tfvars(const std::string& text) {
  if (!std::filesystem::exists(KELD_TEST_HCL_ORACLE)) {
    // ADD_FAILURE is non-fatal: the test continues with an empty reading whose read flag is false.
    ADD_FAILURE()
        << "the HCL oracle was not built (" KELD_TEST_HCL_ORACLE
           "): scripts/install-deps test installs golang-go and golang-github-hashicorp-hcl-v2-dev";
    return {};
  }
  const RunResult result = run_program(KELD_TEST_HCL_ORACLE, {}, {.stdin_data = text});
  HclReading reading;
  if (result.status != 0) {
    reading.diagnostics = result.err;
    return reading;
  }
  reading.read = true;
  const nlohmann::json object = nlohmann::json::parse(result.out);
  // get<std::string> throws if the oracle gives a value that is not a JSON string.
  for (const auto& [name, value] : object.items()) reading.values[name] = value.get<std::string>();
  return reading;
}

}  // namespace test_support
