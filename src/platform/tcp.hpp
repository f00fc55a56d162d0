#pragma once
// A blocking TCP client on the loopback address: the desktop application's local service is
// reached through it. Only reads can be bounded in time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/posix_handles.hpp"

namespace platform {

struct TcpError {
  std::string text;  // "Connection refused (os error 111)", "invalid port value", ...
};

// One connected stream socket. Closed when destroyed; moved, never copied.
class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int fd) : fd_(fd) {}

  bool is_open() const { return fd_.get() >= 0; }
  int native_handle() const { return fd_.get(); }

  // Sends every byte, retrying after interrupts and short sends. A send that moves nothing
  // is an error too (the peer would never see the data).
  std::error_code send_all(std::string_view data);

  // Reads what is available, at most `size` bytes, waiting for at least one. 0 means the peer
  // closed its side.
  std::expected<std::size_t, std::error_code> read_some(char* buffer, std::size_t size);
  // The same, but waiting at most `limit` for the first byte: ETIMEDOUT when none came.
  std::expected<std::size_t, std::error_code> read_some(char* buffer, std::size_t size,
                                                        std::chrono::milliseconds limit);

  void close();

 private:
  posix::Fd fd_;
};

enum class PeerOwner {
  Us,         // the other end belongs to the user we run as
  OtherUser,  // it belongs to someone else
  Unknown,    // neither the kernel's socket diagnostics nor /proc could tell
};

// Whose program holds the other end of this loopback connection, as the kernel's socket tables
// show it. Any port on the loopback address can be taken by any local user, so a client about to
// hand over a token must know whom it talks to, and send nothing when it cannot tell.
PeerOwner peer_owner(const TcpStream& stream);

// Connects to 127.0.0.1:<port> with a blocking connect. A port above 65535 does not make an
// address ("invalid port value"); port 0 is refused by the system.
std::expected<TcpStream, TcpError> connect_loopback(std::uint64_t port);

}  // namespace platform
