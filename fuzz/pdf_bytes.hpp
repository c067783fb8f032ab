// Reading fuzz input as the values of a drawing: bytes, flags, floats (NaN and
// the infinities included) and texts.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

struct FuzzBytes {
  const std::uint8_t* data;
  std::size_t size;

  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  bool flag() { return byte() & 1; }
  // A float from one byte of kind and, for most kinds, four bytes of value.
  double number(double scale) {
    switch (byte() % 8) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return std::numeric_limits<double>::infinity();
      case 2:
        return -std::numeric_limits<double>::infinity();
      case 3:
        return 0.0;
      default: {
        std::int32_t v = 0;
        for (int i = 0; i < 4; ++i)
          v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8 | byte());
        return double(v) / 2147483648.0 * scale;
      }
    }
  }
  // Up to the next 0 byte, at most `max` bytes.
  std::string text(std::size_t max) {
    std::string out;
    while (size > 0 && out.size() < max) {
      const std::uint8_t b = byte();
      if (b == 0) break;
      out += static_cast<char>(b);
    }
    return out;
  }
};
