#pragma once
// One client connection of the HTTP transport, as the stream the HTTP library reads requests
// from and writes answers to. The library's own reader keeps a request line or header line in
// memory however long it grows, and its time-outs apply to each read alone, so a client could
// feed it one endless line, or one byte every few seconds, for as long as it likes. This stream
// reads each request head whole first (at most kMaxHeadBytes, http_request_head.hpp), so that
// it can be checked before the library sees it, and a request must be received whole within
// kRequestDeadline of its first byte; past that, reads fail and the connection ends.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

namespace vault::mcp_transport {

class ConnectionStream final : public httplib::Stream {
 public:
  static constexpr std::chrono::seconds kRequestDeadline{30};

  // Does not own `fd`.
  ConnectionStream(int fd, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout);

  // Waits up to `idle` for the next request to begin (or finds it already buffered); false when
  // the client sent nothing or closed. Starts that request's deadline.
  bool wait_for_request(std::chrono::milliseconds idle);

  struct Head {
    enum class State {
      Complete,   // `text` is the head, the empty line included; it stays buffered for the library
      TooLarge,   // longer than kMaxHeadBytes
      Malformed,  // a bare CR or LF
      Ended,      // the client closed, went quiet or missed the deadline
    };
    State state = State::Ended;
    std::string_view text;
  };
  // Reads until the buffered bytes hold a whole request head.
  Head read_head();

  // Writes all of `bytes`; false when the client does not take them in time.
  bool write_all(std::string_view bytes);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Reads what the socket has into the free end of the buffer, first moving the unread bytes to
  // its start: > 0 bytes read, 0 end of input, -1 failure, time-out or a full buffer.
  ssize_t fill();

  int fd_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  std::unique_ptr<char[]> buffer_;  // kMaxHeadBytes: a whole head fits
  std::size_t begin_ = 0;           // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

// Closes a connection after a refusal: the answer is sent, and what the client still sends
// (the body of a refused request) is read and dropped for a short while first. Closing with
// unread bytes would reset the connection, and the client could lose the answer with them.
void close_after_refusal(int fd);

}  // namespace vault::mcp_transport
