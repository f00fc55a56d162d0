// The HTTP server module's entry point and the HTTP server it runs (see http_module.hpp).

#include "vault/mcp_transport/http_module.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <string_view>
#include <type_traits>

#include <httplib.h>

#include "vault/mcp_transport/http_connection.hpp"
#include "vault/mcp_transport/http_routes.hpp"
#include "vault/mcp_transport/http_transport.hpp"
#include "vault/mcp_transport/http_worker_pool.hpp"

namespace vault::mcp_transport {
namespace {

// Time-outs bound what one client can hold: a read or write that waits longer than this ends
// the connection, and a kept-alive connection ends after a number of requests or an idle spell.
constexpr std::chrono::seconds kReadTimeout{5};
constexpr std::chrono::seconds kWriteTimeout{5};
constexpr std::chrono::seconds kKeepAliveTimeout{5};
constexpr std::size_t kKeepAliveMaxRequests = 100;

// The library reads the bodies of POST, PUT and PATCH requests and of DELETE requests with a
// length; any other body stays on the connection after the answer.
bool body_left_unread(const httplib::Request& req) {
  bool chunked = req.has_header("Transfer-Encoding");
  bool sized = req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
  if (!chunked && !sized) return false;
  if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") return false;
  return !(req.method == "DELETE" && !chunked);
}

// The HTTP server, serving on a socket bound here rather than by the library, and reading each
// connection through a ConnectionStream.
class Server final : public httplib::Server {
 public:
  bool serve_on(int listener) {
    svr_sock_ = listener;  // the server closes it when it stops
    return listen_after_bind();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool ok = true;
    {
      ConnectionStream stream(sock, kReadTimeout, kWriteTimeout);
      std::chrono::milliseconds wait = kReadTimeout;  // for the first request, then the keep-alive spell
      for (std::size_t left = kKeepAliveMaxRequests; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!stream.wait_for_request(wait)) break;
        bool closed = false;
        bool unread_body = false;
        ok = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
          stream.head_done();
          unread_body = body_left_unread(req);
        });
        // Bytes of a body nobody read must not be taken for the next request.
        if (!ok || closed || unread_body) break;
        wait = kKeepAliveTimeout;
      }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

void describe(KeldMcpHttpFailure& failure, int os_error, std::string_view text) {
  failure.os_error = os_error;
  std::size_t length = std::min(text.size(), sizeof failure.text - 1);
  std::copy_n(text.data(), length, failure.text);
  failure.text[length] = '\0';
}

int serve(int listener, KeldMcpHttpFailure& failure) {
  Server server;
  add_routes(server);
  // Only for the Keep-Alive header the library writes; the limits themselves are kept above.
  server.set_keep_alive_timeout(kKeepAliveTimeout.count());
  server.set_keep_alive_max_count(kKeepAliveMaxRequests);
  // Bodies read by the library itself (a request no route takes whole) stay within the cap too.
  server.set_payload_max_length(kMaxJsonBodyBytes);
  server.new_task_queue = [] { return new HttpWorkerPool(); };

  errno = 0;
  if (server.serve_on(listener)) return 0;
  int code = errno;
  describe(failure, code, "accepting connections failed");
  return 1;
}

}  // namespace
}  // namespace vault::mcp_transport

extern "C" __attribute__((visibility("default"))) int keld_mcp_http_serve_v1(int listener,
                                                                              KeldMcpHttpFailure* failure) {
  KeldMcpHttpFailure ignored{};
  KeldMcpHttpFailure& out = failure != nullptr ? *failure : ignored;
  // No exception may leave the module: the program's own runtime cannot unwind through it.
  try {
    return vault::mcp_transport::serve(listener, out);
  } catch (const std::exception& e) {
    vault::mcp_transport::describe(out, 0, e.what());
  } catch (...) {
    vault::mcp_transport::describe(out, 0, "the HTTP server stopped on an unexpected error");
  }
  return 1;
}

// The entry point has the name and the type the program looks it up by.
static_assert(std::string_view(vault::mcp_transport::kHttpModuleEntry) == "keld_mcp_http_serve_v1");
static_assert(std::is_same_v<decltype(&keld_mcp_http_serve_v1), KeldMcpHttpServe>);
