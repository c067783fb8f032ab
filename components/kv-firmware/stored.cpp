#include "kv-firmware/stored.hpp"

#include <vector>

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
  // The texts never change: each is normalised once.
  static const std::vector<std::string> normalized = [] {
    std::vector<std::string> out;
    for (const auto& s : stored_texts()) out.push_back(normalize_newlines(s.text));
    return out;
  }();
  const auto table = stored_texts();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) return normalized[i];
  }
  return {};
}

}  // namespace kv_firmware
