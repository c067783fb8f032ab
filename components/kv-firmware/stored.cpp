#include "kv-firmware/stored.hpp"

namespace kv_firmware {

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string stored_text(std::string_view name) {
  for (const auto& s : stored_texts()) {
    if (s.name == name) return normalize_newlines(s.text);
  }
  return {};
}

}  // namespace kv_firmware
