#include "vault/mcp_transport/http_transport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include <httplib.h>

#include "console/output.hpp"
#include "platform/os_error.hpp"
#include "vault/mcp_transport/http_connection.hpp"
#include "vault/mcp_transport/http_routes.hpp"
#include "vault/mcp_transport/http_worker_pool.hpp"

namespace vault::mcp_transport {
namespace {

// A listening socket until it is handed to the server.
class Listener {
 public:
  explicit Listener(int fd) : fd_(fd) {}
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  Listener(Listener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Binds without any address-reuse option, so a port another listener holds is refused.
std::expected<Listener, TransportError> bind_listener(const SocketAddress& address) {
  auto failed = [](std::string text) {
    return std::unexpected(TransportError{TransportError::Kind::BindFailed, std::move(text)});
  };
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = address.is_v6 ? AF_INET6 : AF_INET;
  if (address.is_v6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    if (::inet_pton(AF_INET6, address.ip.c_str(), &v6->sin6_addr) != 1) return failed("could not resolve to any address");
    length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    if (::inet_pton(AF_INET, address.ip.c_str(), &v4->sin_addr) != 1) return failed("could not resolve to any address");
    length = sizeof(sockaddr_in);
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(platform::os_error_text(errno));
  Listener listener(fd);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd, 128) != 0)
    return failed(platform::os_error_text(errno));
  return listener;
}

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
  bool serve_on(Listener listener) {
    svr_sock_ = listener.release();  // the server closes it when it stops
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

}  // namespace

std::string to_string(const SocketAddress& address) {
  std::string host = address.is_v6 ? "[" + address.ip + "]" : address.ip;
  return host + ":" + std::to_string(address.port);
}

std::string display(const TransportError& error) {
  using K = TransportError::Kind;
  switch (error.kind) {
    case K::BindFailed: return "Failed to bind to address: " + error.text;
    case K::Server: return "Server error: " + error.text;
    case K::InvalidConfig: return "Invalid configuration: " + error.text;
    case K::AuthenticationRequired: return "Authentication required";
    case K::InvalidToken: return "Invalid token";
    case K::SessionExpired: return "Session expired";
    case K::TransportNotSupported: return "Transport not supported: " + error.text;
    case K::Io: return "IO error: " + error.text;
  }
  return {};
}

// The cors flag is accepted and ignored: this transport never sends cross-origin headers.
std::expected<void, TransportError> run_http_transport(const SocketAddress& bind, bool /*cors*/) {
  std::string shown = to_string(bind);
  console::errln("Starting MCP HTTP transport on " + shown + "...");

  Server server;
  add_routes(server);
  // Only for the Keep-Alive header the library writes; the limits themselves are kept above.
  server.set_keep_alive_timeout(kKeepAliveTimeout.count());
  server.set_keep_alive_max_count(kKeepAliveMaxRequests);
  // Bodies read by the library itself (a request no route takes whole) stay within the cap too.
  server.set_payload_max_length(kMaxJsonBodyBytes);
  server.new_task_queue = [] { return new HttpWorkerPool(); };

  auto listener = bind_listener(bind);
  if (!listener) return std::unexpected(listener.error());
  console::errln("MCP HTTP server listening on " + shown);

  errno = 0;
  if (!server.serve_on(std::move(*listener))) {
    int code = errno;
    return std::unexpected(TransportError{TransportError::Kind::Server,
                                          code != 0 ? platform::os_error_text(code) : "accepting connections failed"});
  }
  return {};
}

}  // namespace vault::mcp_transport
