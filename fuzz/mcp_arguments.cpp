// The tool argument reader: a tools/call "arguments" object read into every tool's argument
// record. Input: JSON text (read with the server's own depth-bounded reader); inputs that are not
// a JSON object are passed over, as the server refuses them before any reader runs.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "text/utf8.hpp"
#include "vault/mcp/passwords/vault_requests.hpp"
#include "vault/mcp/protocol/arguments.hpp"
#include "vault/mcp/protocol/jsonrpc.hpp"
#include "vault/mcp/schemas/schema_requests.hpp"
#include "vault/mcp/secrets/secret_requests.hpp"

namespace {

template <class Record>
void read_as(const nlohmann::json& arguments) {
  auto record = vault::mcp::read_arguments<Record>(arguments);
  // The message goes out in a JSON-RPC error line: it must be text.
  if (!record && (record.error().empty() || !text::is_valid_utf8(record.error()))) {
    fuzz::broken("a reader message is empty or not valid UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mcp = vault::mcp;
  auto arguments = mcp::parse_bounded_json(fuzz::as_text(data, size), mcp::kMaxJsonDepth);
  if (!arguments || !arguments->is_object()) return 0;
  read_as<mcp::GetSecretRequest>(*arguments);
  read_as<mcp::ListSecretsRequest>(*arguments);
  read_as<mcp::SetSecretRequest>(*arguments);
  read_as<mcp::GenerateAndStoreSecretRequest>(*arguments);
  read_as<mcp::InjectSecretsRequest>(*arguments);
  read_as<mcp::ExportSecretsRequest>(*arguments);
  read_as<mcp::ListProjectsRequest>(*arguments);
  read_as<mcp::StatusRequest>(*arguments);
  read_as<mcp::DetectProjectRequest>(*arguments);
  read_as<mcp::ListSchemasRequest>(*arguments);
  read_as<mcp::GetSchemaRequest>(*arguments);
  read_as<mcp::CreateSchemaRequest>(*arguments);
  read_as<mcp::GetSchemaVersionsRequest>(*arguments);
  read_as<mcp::CheckDriftRequest>(*arguments);
  read_as<mcp::SearchVaultRequest>(*arguments);
  read_as<mcp::GetCredentialRequest>(*arguments);
  read_as<mcp::ListCredentialsRequest>(*arguments);
  read_as<mcp::GeneratePasswordRequest>(*arguments);
  read_as<mcp::GetTotpRequest>(*arguments);
  for (const auto& [key, value] : arguments->items()) {
    if (!text::is_valid_utf8(mcp::describe_found(value)))
      fuzz::broken("describe_found is not valid UTF-8");
  }
  return 0;
}
