#include "kv-fab/verify_files.hpp"

namespace kv_fab {

std::vector<NamedText> attribute_free_texts(const std::vector<PackageText>& files) {
  std::vector<NamedText> out;
  for (const auto& f : files) {
    if (f.kind == PackageFileKind::TestNetlist) continue;
    NamedText kept{.name = std::string(f.name), .text = {}};
    kept.text.reserve(f.text.size());
    bool first = true;
    std::size_t from = 0;
    while (from < f.text.size()) {
      std::size_t end = f.text.find('\n', from);
      const std::size_t next = end == std::string_view::npos ? f.text.size() : end + 1;
      if (end == std::string_view::npos) end = f.text.size();
      else if (end > from && f.text[end - 1] == '\r') --end;
      const std::string_view line = f.text.substr(from, end - from);
      if (line.find("TF.FileFunction") == std::string_view::npos) {
        if (!first) kept.text += '\n';
        kept.text += line;
        first = false;
      }
      from = next;
    }
    out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace kv_fab
