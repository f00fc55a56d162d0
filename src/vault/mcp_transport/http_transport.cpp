/*
 * Starts the HTTP transport: it loads the server module from the program's folder, binds the
 * listening socket itself, warns when the address is not loopback, then hands the socket to the
 * module's entry point and turns its failure record into a TransportError. The module is loaded
 * before binding, so a missing module is reported without ever taking the port. Listener owns the
 * descriptor until release() gives it to the module, so any failure in between closes it.
 */
#include "vault/mcp_transport/http_transport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "platform/ip_address.hpp"
#include "platform/os_error.hpp"
#include "platform/shared_library.hpp"
#include "vault/mcp_transport/http_module.hpp"

namespace vault::mcp_transport {
namespace {

// A listening socket until it is handed to the server.
class Listener {
 public:
  explicit Listener(int fd) : fd_(fd) {}
  // After release() or a move, fd_ is -1 and nothing is closed, so the descriptor is closed at
  // most once.
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  Listener(Listener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  int release() { return std::exchange(fd_, -1); }
  // The port bound: the one asked for, or the system's choice for port 0.
  std::uint16_t port() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
    if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
  }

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
    // inet_pton accepts only numeric text and does no name lookup, so a host name such as
    // "localhost" fails here.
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
  // The descriptor is wrapped before bind and listen, so a failure in either closes it when the
  // early return destroys the Listener.
  Listener listener(fd);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd, 128) != 0)
    return failed(platform::os_error_text(errno));
  return listener;
}

// The HTTP server module beside the running program, with its entry point.
struct HttpModule {
  platform::SharedLibrary library;
  KeldMcpHttpServe serve = nullptr;
};

// Only the program's own folder is looked in: never the current folder, a library path or a
// folder named by the environment.
std::expected<HttpModule, TransportError> load_http_module() {
  auto failed = [](std::string text) {
    return std::unexpected(
        TransportError{TransportError::Kind::Server, "cannot load the HTTP server module: " + std::move(text)});
  };
  auto folder = platform::program_directory();
  if (!folder) return failed("the program's folder is unknown: " + platform::os_error_text(folder.error()));
  // The full path from the program's folder is passed, so no search path is consulted.
  auto library = platform::SharedLibrary::open(*folder / kHttpModuleFile);
  if (!library) return failed(library.error().text);
  auto entry = library->symbol(kHttpModuleEntry);
  if (!entry) return failed(entry.error().text);
  // The library is kept in the same struct as the entry point, so the function stays loaded for as
  // long as the HttpModule lives.
  return HttpModule{std::move(*library), reinterpret_cast<KeldMcpHttpServe>(*entry)};
}

}  // namespace

std::string to_string(const SocketAddress& address) {
  std::string host = address.is_v6 ? "[" + address.ip + "]" : address.ip;
  return host + ":" + std::to_string(address.port);
}

std::string display(const TransportError& error) {
  switch (error.kind) {
    case TransportError::Kind::BindFailed: return "Failed to bind to address: " + error.text;
    case TransportError::Kind::Server: return "Server error: " + error.text;
  }
  // Reached only for a kind value outside the enum.
  return {};
}

// The cors flag is accepted and ignored: this transport never sends cross-origin headers.
std::expected<void, TransportError> run_http_transport(const SocketAddress& bind, bool /*cors*/) {
  console::errln("Starting MCP HTTP transport on " + to_string(bind) + "...");

  auto module = load_http_module();
  if (!module) return std::unexpected(module.error());
  auto listener = bind_listener(bind);
  if (!listener) return std::unexpected(listener.error());
  SocketAddress bound = bind;
  // The copy carries the actually bound port, so both the warning and the listening line name the
  // system's choice for port 0.
  bound.port = listener->port();
  // Text that fails to parse is treated as not loopback, so it is warned about.
  if (auto address = platform::IpAddress::parse(bind.ip, bind.is_v6); !address || !address->is_loopback()) {
    console::errln(console::warning_line(
        to_string(bound) + " is not a loopback address: every host that can reach it can call this server"));
  }
  console::errln("MCP HTTP server listening on " + to_string(bound));

  KeldMcpHttpFailure failure{};
  // release() hands ownership of the socket to the module, and this Listener no longer closes it;
  // a result of 0 means serving ended without failure.
  if (module->serve(listener->release(), &failure) == 0) return {};
  // The module may fill the whole buffer, so the last byte is forced to NUL to bound the
  // std::string read below.
  failure.text[sizeof failure.text - 1] = '\0';
  // A nonzero OS error code takes precedence over the module's own text.
  return std::unexpected(TransportError{TransportError::Kind::Server, failure.os_error != 0
                                                                          ? platform::os_error_text(failure.os_error)
                                                                          : std::string(failure.text)});
}

}  // namespace vault::mcp_transport
