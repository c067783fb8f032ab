#include "library/sources.hpp"

namespace korvane {

std::string part_entry_path(std::string_view id) {
  return "parts/" + std::string(id) + ".json";
}

std::vector<EntrySource> user_part_sources(const std::map<std::string, std::string>& texts) {
  std::vector<EntrySource> out;
  out.reserve(texts.size());
  for (const auto& [id, text] : texts) out.push_back({part_entry_path(id), text});
  return out;
}

std::vector<EntrySource> kicad_part_sources(std::span<const std::string> ids,
                                            const std::map<std::string, std::string>& texts) {
  std::vector<EntrySource> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) out.push_back({part_entry_path(id), texts.at(id)});
  return out;
}

std::vector<kv_library::LibraryEntry> loader_entries(const std::vector<EntrySource>& sources) {
  std::vector<kv_library::LibraryEntry> out;
  out.reserve(sources.size());
  for (const EntrySource& source : sources) out.push_back({source.path, source.text});
  return out;
}

std::set<std::string> kicad_part_ids(const kv_library::Library& library) {
  std::set<std::string> out;
  for (const auto& [id, part] : library.parts) {
    if (part->part.verification == kv_library::Verification::kicad && id.starts_with("kicad:")) {
      out.insert(id);
    }
  }
  return out;
}

}  // namespace korvane
