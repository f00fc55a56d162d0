/*
 * Fills a buffer from getrandom, retrying interrupts and short reads until every byte is set. The
 * std::byte overload reuses the byte-sized one.
 */
#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>

namespace platform {

std::error_code random_bytes(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    // getrandom may return fewer bytes than asked for, so the loop continues from there.
    done += static_cast<size_t>(n);
  }
  return {};
}

std::error_code random_bytes(std::span<std::byte> out) {
  return random_bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
}

}  // namespace platform
