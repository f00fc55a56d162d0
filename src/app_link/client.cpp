/*
 * Talks to a local application over a loopback TCP connection. exchange connects to the port named
 * in the connection info and hands the stream to exchange_over, which checks which user owns the
 * peer, sends the token line and then the request line, reads one reply line with read_reply_line
 * and parses it with AppResponse::from_json. Each failure becomes an ExchangeError tagged with the
 * stage that failed. refusal_of_peer uses the same peer texts as exchange_over, so both word a
 * refusal alike.
 */
#include "app_link/client.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os_error.hpp"
#include "text/utf8.hpp"

namespace app_link {
namespace {

// Wraps a failure kind and its detail in std::unexpected, so callers returning std::expected can
// return it directly.
std::unexpected<ExchangeError> fail(ExchangeFailure failure, std::string detail) {
  return std::unexpected(ExchangeError{failure, std::move(detail)});
}

}  // namespace

std::string foreign_peer_text(std::uint64_t port) {
  return "Port " + std::to_string(port) +
         " is held by another user's program, not the Keldris app; nothing was sent.";
}

std::string unknown_peer_text(std::uint64_t port) {
  return "Could not tell which user's program holds port " + std::to_string(port) +
         ", so it may not be the Keldris app; nothing was sent.";
}

std::optional<std::string> refusal_of_peer(platform::PeerOwner owner, std::uint64_t port) {
  switch (owner) {
    case platform::PeerOwner::Us: return std::nullopt;
    case platform::PeerOwner::OtherUser: return foreign_peer_text(port);
    case platform::PeerOwner::Unknown: return unknown_peer_text(port);
  }
  // Reached only for an owner value outside the three enumerators, which is refused like Unknown.
  return unknown_peer_text(port);
}

std::expected<std::string, ExchangeError> read_reply_line(platform::TcpStream& stream,
                                                          std::size_t max_line,
                                                          ReplyTimeLimits limits) {
  using Clock = std::chrono::steady_clock;
  // There is one deadline for the whole reply. Each read waits for the idle limit or the time
  // left, whichever is smaller, so a peer that trickles bytes still stops at limits.whole.
  const auto deadline = Clock::now() + limits.whole;
  std::string line;
  std::vector<char> buffer(kReadBufferSize);
  while (true) {
    // Rounding up keeps a fraction of a millisecond left from becoming a zero wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    auto got = stream.read_some(buffer.data(), buffer.size(), std::min(limits.idle, left));
    if (!got) return fail(ExchangeFailure::ReceiveFailed, platform::os_error_text(got.error()));
    // A read of zero bytes means the peer closed, and the bytes held so far become the line,
    // without a line feed.
    if (*got == 0) break;
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\n', *got));
    // Takes bytes up to and including the first line feed, and bytes after it in the same read are
    // dropped. The feed counts toward the limit: with max_line 256 and 200 bytes held, a 60-byte
    // read without a feed fails, since 260 > 256.
    std::size_t take = end ? static_cast<std::size_t>(end - buffer.data()) + 1 : *got;
    if (line.size() + take > max_line) {
      return fail(ExchangeFailure::ReceiveFailed,
                  "reply line longer than " + std::to_string(max_line) + " bytes");
    }
    line.append(buffer.data(), take);
    if (end) break;
  }
  // Checked on the whole line rather than per read, since a multi-byte character may be split
  // across reads.
  if (!text::is_valid_utf8(line)) {
    return fail(ExchangeFailure::ReceiveFailed, "stream did not contain valid UTF-8");
  }
  return line;
}

std::expected<AppResponse, ExchangeError> exchange(const ConnectionInfo& info,
                                                   const AppRequest& request,
                                                   ReplyTimeLimits limits) {
  auto stream = platform::connect_loopback(info.port);
  if (!stream) return fail(ExchangeFailure::ConnectFailed, stream.error().text);
  return exchange_over(*stream, info, request, limits);
}

std::expected<AppResponse, ExchangeError> exchange_over(platform::TcpStream& stream, const ConnectionInfo& info,
                                                        const AppRequest& request, ReplyTimeLimits limits) {
  // The application runs as the user who runs us; anyone else on the port is not it, and must
  // get neither the token nor a chance to answer with secrets of its own making. When the owner
  // cannot be told, nothing is sent either.
  switch (platform::peer_owner(stream)) {
    case platform::PeerOwner::Us: break;
    case platform::PeerOwner::OtherUser: return fail(ExchangeFailure::ForeignPeer, foreign_peer_text(info.port));
    case platform::PeerOwner::Unknown: return fail(ExchangeFailure::UnknownPeer, unknown_peer_text(info.port));
  }

  // Two writes, as the service expects: the token line, then the request line.
  std::string token_line = info.token + "\n";
  if (auto ec = stream.send_all(token_line)) {
    return fail(ExchangeFailure::SendFailed, platform::os_error_text(ec));
  }
  std::string request_line = request.to_json() + "\n";
  if (auto ec = stream.send_all(request_line)) {
    return fail(ExchangeFailure::SendFailed, platform::os_error_text(ec));
  }

  // The line still carries its line feed when from_json reads it.
  auto line = read_reply_line(stream, kMaxReplyLine, limits);
  if (!line) return std::unexpected(line.error());
  auto response = AppResponse::from_json(*line);
  if (!response) return fail(ExchangeFailure::InvalidResponse, response.error());
  return std::move(*response);
}

}  // namespace app_link
