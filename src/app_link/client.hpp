#pragma once
// One exchange with the desktop application's local service: connect to 127.0.0.1:<port>, send
// the token line, send one request line, read one reply line, close. Blocking, no time-outs.

#include <cstddef>
#include <expected>
#include <string>

#include "app_link/connection_info.hpp"
#include "app_link/messages.hpp"
#include "platform/tcp.hpp"

namespace app_link {

// A reply line may not grow memory without bound.
inline constexpr std::size_t kMaxReplyLine = 64 * 1024 * 1024;
inline constexpr std::size_t kReadBufferSize = 8192;

enum class ExchangeFailure {
  ConnectFailed,    // nothing listens (or the port cannot be an address)
  ForeignPeer,      // another user's program holds the port; the token was not sent
  SendFailed,       // the token or request line could not be written
  ReceiveFailed,    // reading failed, the reply was not UTF-8, or it was too long
  InvalidResponse,  // the line is not one well-formed AppResponse
};

struct ExchangeError {
  ExchangeFailure failure;
  std::string detail;  // the system's or the parser's description
};

// The bytes up to and including the first line feed, or up to the peer's close when none comes
// (a close before any byte gives ""). Bytes after the line feed are never looked at.
std::expected<std::string, ExchangeError> read_reply_line(platform::TcpStream& stream,
                                                          std::size_t max_line = kMaxReplyLine);

std::expected<AppResponse, ExchangeError> exchange(const ConnectionInfo& info,
                                                   const AppRequest& request);

}  // namespace app_link
