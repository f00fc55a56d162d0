#pragma once
// One exchange with the desktop application's local service: connect to 127.0.0.1:<port>, send
// the token line, send one request line, read one reply line, close. Blocking; the wait for the
// reply is bounded, so a service that accepts and never answers cannot hold a command for ever.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app_link/connection_info.hpp"
#include "app_link/messages.hpp"
#include "platform/tcp.hpp"

namespace app_link {

// A reply line may not grow memory without bound.
inline constexpr std::size_t kMaxReplyLine = 64 * 1024 * 1024;
inline constexpr std::size_t kReadBufferSize = 8192;

// How long a reply may take: at most `idle` without a byte, and `whole` in all.
struct ReplyTimeLimits {
  std::chrono::milliseconds idle = std::chrono::seconds(30);
  std::chrono::milliseconds whole = std::chrono::seconds(120);
};

enum class ExchangeFailure {
  ConnectFailed,    // nothing listens (or the port cannot be an address)
  ForeignPeer,      // another user's program holds the port; the token was not sent (`detail`
                    // is foreign_peer_text())
  UnknownPeer,      // whose program holds the port could not be told; the token was not sent
                    // (`detail` is unknown_peer_text())
  SendFailed,       // the token or request line could not be written
  ReceiveFailed,    // reading failed or took too long, the reply was not UTF-8 or too long
  InvalidResponse,  // the line is not one well-formed AppResponse
};

struct ExchangeError {
  ExchangeFailure failure;
  std::string detail;  // the system's or the parser's description
};

// "Port <port> is held by another user's program, not the Keldris app; nothing was sent."
std::string foreign_peer_text(std::uint64_t port);

// "Could not tell which user's program holds port <port>, so it may not be the Keldris app;
// nothing was sent."
std::string unknown_peer_text(std::uint64_t port);

// The texts above for a peer that is not ours, or nothing when it is.
std::optional<std::string> refusal_of_peer(platform::PeerOwner owner, std::uint64_t port);

// The bytes up to and including the first line feed, or up to the peer's close when none comes
// (a close before any byte gives ""). Bytes after the line feed are never looked at. A wait
// beyond `limits` fails with the system's time-out text.
std::expected<std::string, ExchangeError> read_reply_line(platform::TcpStream& stream,
                                                          std::size_t max_line = kMaxReplyLine,
                                                          ReplyTimeLimits limits = {});

std::expected<AppResponse, ExchangeError> exchange(const ConnectionInfo& info,
                                                   const AppRequest& request,
                                                   ReplyTimeLimits limits = {});

// The same over a stream already connected to the port `info` names.
std::expected<AppResponse, ExchangeError> exchange_over(platform::TcpStream& stream, const ConnectionInfo& info,
                                                        const AppRequest& request, ReplyTimeLimits limits = {});

}  // namespace app_link
