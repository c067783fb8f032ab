// Any bytes as a set of library files through load_library_entries. The input
// is cut at each zero byte into entries; an entry's first byte picks its
// folder (interfaces, parts, blocks, or one outside the three) and the rest is
// its text. Loading never crashes and every problem names one of the paths
// given; a second load of the same entries stores nothing new.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view FOLDERS[] = {"interfaces/", "parts/", "blocks/", "other/"};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> paths;
  std::vector<std::string_view> texts;
  std::size_t at = 0;
  while (at <= input.size() && paths.size() < 16) {
    std::size_t end = input.find('\0', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(at, end - at);
    if (!piece.empty()) {
      const auto folder = FOLDERS[static_cast<unsigned char>(piece[0]) % 4];
      paths.push_back(std::string(folder) + "f" + std::to_string(paths.size()) + ".json");
      texts.push_back(piece.substr(1));
    }
    at = end + 1;
  }
  std::vector<kv_library::LibraryEntry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
  const std::set<std::string> given(paths.begin(), paths.end());

  kv_library::Library library;
  kv_library::load_library_entries(library, entries, kv_library::ItemOrigin::user);
  for (const kv_library::LoadProblem& p : library.problems) {
    if (!given.contains(p.path) || p.path.starts_with("other/") || p.message.empty()) std::abort();
  }
  const std::size_t parts = library.parts.size();
  const std::size_t blocks = library.blocks.size();
  const std::size_t interfaces = library.interfaces.size();
  kv_library::load_library_entries(library, entries, kv_library::ItemOrigin::user);
  if (library.parts.size() != parts || library.interfaces.size() != interfaces ||
      library.blocks.size() > blocks) {
    std::abort();
  }
  return 0;
}
