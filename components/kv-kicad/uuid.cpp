#include "kv-kicad/uuid.hpp"

namespace kv_kicad {

namespace {

constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

std::uint64_t hash_from(std::uint64_t h, std::string_view name) {
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * FNV_PRIME;
  return h;
}

std::uint64_t split_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The low `digits` hex digits of value, most significant first, at `at`.
char* put_hex(char* at, std::uint64_t value, int digits) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) *at++ = HEX[(value >> (4 * i)) & 0xF];
  return at;
}

}  // namespace

std::string stable_uuid(const std::uint64_t& seed, std::string_view name) {
  // Both hashes start from the seed itself, not from the FNV offset basis.
  const std::uint64_t a = split_mix(hash_from(seed, name));
  const std::uint64_t b = split_mix(hash_from(seed ^ 0x9e3779b97f4a7c15ULL, name));
  char text[36];
  char* at = put_hex(text, a >> 32, 8);
  *at++ = '-';
  at = put_hex(at, (a >> 16) & 0xFFFF, 4);
  *at++ = '-';
  *at++ = '4';
  at = put_hex(at, a & 0xFFF, 3);
  *at++ = '-';
  at = put_hex(at, ((b >> 48) & 0x3FFF) | 0x8000, 4);
  *at++ = '-';
  at = put_hex(at, b & 0xFFFFFFFFFFFFULL, 12);
  std::string out(text, at);
  return out;
}

std::string uuid_name_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '/') {
      out += "%2F";
    } else {
      out += c;
    }
  }
  return out;
}

std::string uuid_name(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += '/';
    first = false;
    out += uuid_name_part(part);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> pin_uuids(const std::vector<std::string>& numbers,
                                                           std::string_view key,
                                                           std::uint64_t seed) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(numbers.size());
  for (const std::string& number : numbers) {
    out.emplace_back(number, stable_uuid(seed, uuid_name({"pin", key, number})));
  }
  return out;
}

}  // namespace kv_kicad
