#include "kv-catalog/lcsc.hpp"

#include "kv-model/text.hpp"

namespace kv_catalog {

std::optional<std::string> normalize_lcsc(std::string_view text) {
  text = kv_model::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == 'C' || text.front() == 'c') text.remove_prefix(1);
  if (text.empty() || text.size() > 12 || text.front() == '0') return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string out = "C";
  out.append(text);
  return out;
}

}  // namespace kv_catalog
