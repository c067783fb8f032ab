#include "datasheets/text.hpp"

#include <openssl/sha.h>
#include <unicode/uchar.h>

#include "kv-model/text.hpp"

namespace korvane::datasheets {

std::string slug_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = kv_model::decode_utf8(text, at);
    at += c.size;
    const bool keep = (c.code >= 'a' && c.code <= 'z') || (c.code >= '0' && c.code <= '9') ||
                      c.code == '_';
    out.push_back(keep ? static_cast<char>(c.code) : '-');
  }
  return out;
}

std::string latin1_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes) kv_model::append_utf8(out, static_cast<unsigned char>(b));
  return out;
}

std::string clip_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size(); ++count) {
    if (count == n) return std::string(text.substr(0, at)) + "\u2026";
    at += kv_model::decode_utf8(text, at).size;
  }
  return std::string(text);
}

std::string hex_string(std::span<const unsigned char> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 15]);
  }
  return out;
}

std::string sha256_hex_prefix(std::string_view bytes, std::size_t n) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex_string(std::span(digest, std::min<std::size_t>(n, SHA256_DIGEST_LENGTH)));
}

std::string utf16be_text(std::string_view bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<char32_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                 static_cast<unsigned char>(bytes[2 * i + 1]));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      kv_model::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      kv_model::append_utf8(out, 0xFFFD);
    } else {
      kv_model::append_utf8(out, u);
    }
  }
  return out;
}

bool is_letter_or_digit(char32_t code) {
  if (code < 0x80) {
    return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
           (code >= '0' && code <= '9');
  }
  const auto c = static_cast<UChar32>(code);
  return u_isUAlphabetic(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

}  // namespace korvane::datasheets
