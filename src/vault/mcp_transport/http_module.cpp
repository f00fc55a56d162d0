// The HTTP server module's entry point and the HTTP server it runs (see http_module.hpp).

#include "vault/mcp_transport/http_module.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>

#include <httplib.h>

#include "platform/ip_address.hpp"
#include "vault/mcp_transport/http_connection.hpp"
#include "vault/mcp_transport/http_head_waits.hpp"
#include "vault/mcp_transport/http_request_head.hpp"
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

// Connections served at once, each by a thread of its own that mostly waits in a read. Beyond
// it a new connection takes the place of the one that has waited longest for a request head
// (http_head_waits.hpp), or is closed at once when every connection has sent its head, rather
// than queued behind them. Descriptors besides the connections' own: standard streams, the
// listener, the module and what the C library opens.
constexpr std::size_t kMaxConnections = 4096;
constexpr rlim_t kOtherDescriptors = 64;

// The library reads the bodies of POST, PUT and PATCH requests and of DELETE requests with a
// length; any other body stays on the connection after the answer.
bool body_left_unread(const httplib::Request& req) {
  bool chunked = req.has_header("Transfer-Encoding");
  bool sized = req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
  if (!chunked && !sized) return false;
  if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") return false;
  return !(req.method == "DELETE" && !chunked);
}

// The HTTP server, serving connections accepted here rather than by the library: each is read
// through a ConnectionStream, and each request head is checked before the library reads it.
class Server final : public httplib::Server {
 public:
  explicit Server(std::optional<platform::IpAddress> bound) : bound_(bound) {}

  void serve_connection(int sock) {
    ConnectionStream stream(sock, kReadTimeout, kWriteTimeout);
    const LocalAddresses local{bound_, platform::IpAddress::of_socket(sock)};
    std::chrono::milliseconds wait = kReadTimeout;  // for the first request, then the keep-alive spell
    for (std::size_t left = kKeepAliveMaxRequests; left > 0; --left) {
      ConnectionStream::Head head;
      {
        HeadWaits::Waiting waiting(head_waits_, sock);
        if (!stream.wait_for_request(wait)) break;
        head = stream.read_head();
      }
      std::optional<HeadRefusal> refusal;
      switch (head.state) {
        case ConnectionStream::Head::State::Complete: refusal = check_request_head(head.text, local); break;
        case ConnectionStream::Head::State::TooLarge: refusal = head_too_large(); break;
        case ConnectionStream::Head::State::Malformed: refusal = head_malformed(); break;
        case ConnectionStream::Head::State::Ended: break;
      }
      if (refusal) {
        stream.write_all(refusal_response(*refusal));
        return close_after_refusal(sock);
      }
      if (head.state != ConnectionStream::Head::State::Complete) break;

      bool routed = false;
      bool closed = false;
      bool unread_body = false;
      bool ok = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
        routed = true;
        unread_body = body_left_unread(req);
      });
      // A request the library refused before routing it (its own 400, 414 or 416) may have left
      // a body behind, and bytes of a body nobody read must not be taken for the next request.
      if (!routed || unread_body) return close_after_refusal(sock);
      if (!ok || closed) break;
      wait = kKeepAliveTimeout;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }

  // Ends the connection that has waited longest for a request head, so that its worker can
  // serve a new one; false when every connection has sent its head.
  bool give_way() { return head_waits_.close_oldest(); }

 private:
  std::optional<platform::IpAddress> bound_;
  HeadWaits head_waits_;
};

void describe(KeldMcpHttpFailure& failure, int os_error, std::string_view text) {
  failure.os_error = os_error;
  std::size_t length = std::min(text.size(), sizeof failure.text - 1);
  std::copy_n(text.data(), length, failure.text);
  failure.text[length] = '\0';
}

// How many connections can be served at once: kMaxConnections, when the process may open that
// many descriptors. The soft limit (often 1024) is raised towards the hard one for it.
std::size_t connection_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  const rlim_t wanted = kMaxConnections + kOtherDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return kMaxConnections;
  return limit.rlim_cur > 2 * kOtherDescriptors ? static_cast<std::size_t>(limit.rlim_cur - kOtherDescriptors) : 64;
}

// Errors of accept(2) that concern one connection (or a network that comes and goes), not the
// listener: the next connection is accepted as usual.
bool is_transient_accept_error(int code) {
  switch (code) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:  // refused by a firewall rule
      return true;
    default: return false;
  }
}

// Out of descriptors or memory: the connection waits in the backlog until some are free again.
bool is_resource_accept_error(int code) {
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

void set_connection_options(int sock) {
  // Answers go out as they are written: with Nagle's algorithm the body, written after the head,
  // would wait for the client's delayed acknowledgement of the head (some 40 ms) on every
  // request of a kept-alive connection after the first.
  int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A write never blocks past the write time-out, even when the client takes part of it.
  timeval send_timeout{static_cast<time_t>(kWriteTimeout.count()), 0};
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
}

int serve(int listener, KeldMcpHttpFailure& failure) {
  Server server(platform::IpAddress::of_socket(listener));
  add_routes(server);
  // Only for the Keep-Alive header the library writes; the limits themselves are kept above.
  server.set_keep_alive_timeout(kKeepAliveTimeout.count());
  server.set_keep_alive_max_count(kKeepAliveMaxRequests);
  // Bodies read by the library itself (a request no route takes whole) stay within the cap too.
  server.set_payload_max_length(kMaxJsonBodyBytes);

  HttpWorkerPool workers({.max_workers = connection_limit()});
  for (;;) {
    int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) {
      int code = errno;
      if (is_transient_accept_error(code)) continue;
      if (is_resource_accept_error(code)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      ::close(listener);
      describe(failure, code, "accepting connections failed");
      return 1;
    }
    set_connection_options(sock);
    // With every slot taken, a connection still waiting for its head makes room for this one.
    auto job = [&server, sock] { server.serve_connection(sock); };
    if (!workers.try_run(job) && !(server.give_way() && workers.run_next(job))) ::close(sock);
  }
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
