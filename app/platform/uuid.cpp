#include "platform/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os_error.hpp"

namespace korvane {

void random_bytes(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "Korvane: the system's random source failed: %s\n",
                   os_error_text(errno).c_str());
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

std::string new_uuid_v4() {
  unsigned char bytes[16];
  random_bytes(bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += HEX[bytes[i] >> 4];
    text += HEX[bytes[i] & 0x0F];
  }
  return text;
}

std::string random_alnum(std::size_t count) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned ALPHABET_SIZE = sizeof ALPHABET - 1;  // 62
  std::string out;
  out.reserve(count);
  unsigned char chunk[64];
  while (out.size() < count) {
    random_bytes(chunk);
    for (unsigned char byte : chunk) {
      // Rejection keeps every character equally likely (248 = 4 * 62).
      if (byte >= 4 * ALPHABET_SIZE) continue;
      out += ALPHABET[byte % ALPHABET_SIZE];
      if (out.size() == count) break;
    }
  }
  return out;
}

}  // namespace korvane
