#include "vault/mcp/protocol/jsonrpc.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "text/utf8.hpp"
#include "vault/mcp/protocol/router.hpp"

namespace vault::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Builds the value in one pass (linear in the input) and refuses nesting beyond the bound. Notes
// the members given twice in one object, so that a message can be refused rather than read with
// one of two values silently dropped; and sizes up what the value will hold in memory.
class BoundedBuilder : public nlohmann::json_sax<json> {
 public:
  explicit BoundedBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
  bool string(string_t& value) override {
    footprint_ += value.size();
    return put(json(std::move(value)));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& value) override {
    footprint_ += value.size() + kPerValue;
    key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    names_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override {
    stack_.pop_back();
    names_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    // The parser's own message quotes the text it stopped in, which may be a secret.
    failure_ = "invalid JSON at byte " + std::to_string(position);
    return false;
  }

  json take() { return std::move(root_); }
  const std::string& failure() const { return failure_; }
  // The first member given twice inside the top-level member "params" (at any depth), and the
  // first given twice anywhere else (the envelope: the top-level object, and any other member's
  // value).
  const std::optional<std::string>& repeated_in_params() const { return repeated_in_params_; }
  const std::optional<std::string>& repeated_in_envelope() const { return repeated_in_envelope_; }
  // Whether the top-level object names "id" twice.
  bool id_repeated() const { return id_repeated_; }
  // About the bytes the built value holds: its texts, and a fixed allowance for each value
  // and member (a parsed value of many small members takes many times its text).
  std::size_t footprint() const { return footprint_; }

 private:
  // Generous for one json value (16 bytes) in its container, with the container's own
  // allocation or, for a member, the tree node that holds it and its name.
  static constexpr std::size_t kPerValue = 96;

  json* place(json value) {
    footprint_ += kPerValue;
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_object()) {
      if (parent.contains(key_)) note_repeat();
      json& slot = parent[key_];
      slot = std::move(value);
      return &slot;
    }
    parent.push_back(std::move(value));
    return &parent.back();
  }
  void note_repeat() {
    const bool top_level = stack_.size() == 1;
    if (top_level && key_ == "id") id_repeated_ = true;
    const bool in_params = stack_.size() >= 2 && names_[1] == "params" && stack_[0]->is_object();
    auto& first = in_params ? repeated_in_params_ : repeated_in_envelope_;
    if (!first) first = key_;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    if (stack_.size() >= max_depth_) {
      failure_ = "nesting deeper than " + std::to_string(max_depth_) + " levels";
      return false;
    }
    const bool in_object = !stack_.empty() && stack_.back()->is_object();
    stack_.push_back(place(std::move(container)));
    names_.push_back(in_object ? key_ : std::string());
    return true;
  }

  const std::size_t max_depth_;
  json root_;
  std::vector<json*> stack_;
  std::vector<std::string> names_;  // the member name each open container has in its parent ("" if none)
  std::string key_;
  std::optional<std::string> repeated_in_params_;
  std::optional<std::string> repeated_in_envelope_;
  bool id_repeated_ = false;
  std::size_t footprint_ = 0;
  std::string failure_;
};

MessageFault fault(json id, int code, std::string message) { return MessageFault{std::move(id), RpcError{code, std::move(message)}}; }

bool usable_id(const json& id) { return id.is_string() || id.is_number_integer(); }

ordered_json envelope(const json& id) {
  ordered_json line;
  line["jsonrpc"] = "2.0";
  line["id"] = ordered_json(id);
  return line;
}

std::string dump_line(const ordered_json& message) { return message.dump() + "\n"; }

std::expected<json, std::string> build(BoundedBuilder& builder, std::string_view text) {
  try {
    if (!json::sax_parse(text, &builder, json::input_format_t::json, true)) {
      return std::unexpected(builder.failure().empty() ? std::string("invalid JSON") : builder.failure());
    }
  } catch (const std::exception&) {
    return std::unexpected(std::string("invalid JSON"));
  }
  return builder.take();
}

}  // namespace

std::expected<json, std::string> parse_bounded_json(std::string_view text, std::size_t max_depth) {
  BoundedBuilder builder(max_depth);
  return build(builder, text);
}

std::expected<IncomingMessage, MessageFault> parse_message(std::string_view line) {
  BoundedBuilder builder(kMaxJsonDepth);
  auto parsed = build(builder, line);
  if (!parsed) return std::unexpected(fault(nullptr, kParseError, "Parse error: " + parsed.error()));
  json& message = *parsed;
  if (message.is_array()) return std::unexpected(fault(nullptr, kInvalidRequest, "Invalid request: batches are not supported"));
  if (!message.is_object()) return std::unexpected(fault(nullptr, kInvalidRequest, "Invalid request: not a JSON-RPC message"));

  IncomingMessage incoming;
  const auto id = message.find("id");
  incoming.is_request = id != message.end();
  // An id given twice names no request: which of the two would the client match the reply to?
  json reply_id = nullptr;
  if (incoming.is_request && !builder.id_repeated() && usable_id(*id)) reply_id = *id;
  // A repeated member is refused before anything else is read from the message: every other
  // check would read one of its two values. A notification that repeats one runs nothing and,
  // being a notification, is not answered.
  const auto repeated = [&](const std::string& name, int code, std::string prefix) {
    auto refused = fault(reply_id, code, std::move(prefix) + "duplicate field `" + name + "`");
    refused.answered = incoming.is_request;
    return std::unexpected(std::move(refused));
  };
  if (builder.repeated_in_envelope()) return repeated(*builder.repeated_in_envelope(), kInvalidRequest, "Invalid request: ");
  if (incoming.is_request && !usable_id(*id)) {
    return std::unexpected(fault(nullptr, kInvalidRequest, "Invalid request: id must be a string or an integer"));
  }
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    return std::unexpected(fault(reply_id, kInvalidRequest, "Invalid request: jsonrpc must be \"2.0\""));
  }
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    return std::unexpected(fault(reply_id, kInvalidRequest, "Invalid request: no method"));
  }
  const auto params = message.find("params");
  if (params != message.end() && !params->is_object() && !params->is_array() && !params->is_null()) {
    return std::unexpected(fault(reply_id, kInvalidRequest, "Invalid request: params must be an object"));
  }
  if (builder.repeated_in_params()) return repeated(*builder.repeated_in_params(), kInvalidParams, kDeserializePrefix);
  incoming.id = std::move(reply_id);
  incoming.method = method->get<std::string>();
  if (params != message.end()) incoming.params = std::move(*params);
  incoming.footprint = std::max(line.size(), builder.footprint());
  return incoming;
}

std::string result_line(const json& id, ordered_json result) {
  ordered_json line = envelope(id);
  line["result"] = std::move(result);
  try {
    return dump_line(line);
  } catch (const json::type_error&) {
    // Text that is not valid UTF-8 cannot go out as JSON.
    return error_line(id, RpcError{kInternalError, "Internal error: the reply is not valid UTF-8"});
  }
}

std::string error_line(const json& id, const RpcError& error) {
  ordered_json line = envelope(id);
  const std::string message = text::is_valid_utf8(error.message) ? error.message : "Internal error: the error text is not valid UTF-8";
  line["error"] = {{"code", error.code}, {"message", message}};
  return dump_line(line);
}

}  // namespace vault::mcp
