#include "vault/mcp_transport/http_routes.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "vault/mcp_transport/http_transport.hpp"

namespace vault::mcp_transport {
namespace {

// The methods a known path takes (its Allow header), or nothing for an unknown path.
std::optional<std::string_view> allowed_methods(std::string_view path) {
  if (path == "/health") return "GET,HEAD";
  if (path == "/mcp" || path == "/mcp/v1") return "POST";
  return std::nullopt;
}

void answer(httplib::Response& res, const HttpReply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, reply.content_type.c_str());
}

// 405 with Allow on a known path, 404 elsewhere; both with an empty body.
void refuse_route(const httplib::Request& req, httplib::Response& res) {
  if (auto allow = allowed_methods(req.path)) {
    res.status = 405;
    res.set_header("Allow", std::string(*allow));
  } else {
    res.status = 404;
  }
}

struct Body {
  std::string bytes;
  bool too_large = false;
  bool read = true;  // false when the body could not be read to its end
};

// Reads the body to its end, keeping at most kMaxJsonBodyBytes of it (none when `keep` is
// false). A longer body is read on and dropped, so the connection stays usable for the next
// request and the body is never held whole.
Body read_body(const httplib::Response& res, const httplib::ContentReader& reader, bool keep) {
  Body body;
  bool done = reader([&](const char* data, std::size_t length) {
    if (body.too_large || !keep) return true;
    if (length > kMaxJsonBodyBytes - body.bytes.size()) {
      body.too_large = true;
      std::string().swap(body.bytes);
      return true;
    }
    body.bytes.append(data, length);
    return true;
  });
  if (!done) {
    // The library refuses a declared length above the cap itself, after reading past it.
    if (res.status == 413) body.too_large = true;
    else body.read = false;
  }
  return body;
}

void serve_mcp(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  std::optional<std::string> content_type;
  if (req.has_header("Content-Type")) content_type = req.get_header_value("Content-Type");
  auto refused = refuse_content_type(content_type);
  Body body = read_body(res, reader, !refused);
  if (refused) return answer(res, *refused);
  if (body.too_large) return answer(res, body_too_large());
  if (!body.read) return answer(res, body_unreadable("the body could not be read to its end"));
  answer(res, mcp_http_handler(body.bytes));
}

void drain_and_refuse(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  read_body(res, reader, false);
  res.status = -1;
  refuse_route(req, res);
}

}  // namespace

void add_routes(httplib::Server& server) {
  // Methods the library has no route table for (TRACE, CONNECT, ...) are refused before routing.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    static constexpr std::string_view routed[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    for (auto method : routed)
      if (req.method == method) return httplib::Server::HandlerResponse::Unhandled;
    refuse_route(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Get("/health", [](const httplib::Request&, httplib::Response& res) { answer(res, health_handler()); });
  server.Post("/mcp", serve_mcp);
  server.Post("/mcp/v1", serve_mcp);

  // Everything else. Bodies of refused requests are read and dropped so a kept-alive
  // connection does not take them for the next request.
  server.Get(".*", refuse_route);
  server.Options(".*", refuse_route);
  server.Post(".*", drain_and_refuse);
  server.Put(".*", drain_and_refuse);
  server.Patch(".*", drain_and_refuse);
  server.Delete(".*", drain_and_refuse);
}

}  // namespace vault::mcp_transport
