// The fixture library folder (tests/data/library) as library entries.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv-library/library.hpp"

namespace kv_library::testing {

struct Folder {
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  std::vector<LibraryEntry> entries() const {
    std::vector<LibraryEntry> out;
    for (std::size_t i = 0; i < paths.size(); ++i) out.push_back({paths[i], texts[i]});
    return out;
  }
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Entries "interfaces/x.json" and so on, the interface files listed last so
// that the loader's own order shows.
inline Folder fixture_folder() {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(KV_TEST_DATA_DIR) / "library";
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::stable_partition(files.begin(), files.end(), [&](const fs::path& p) {
    return !fs::relative(p, root).generic_string().starts_with("interfaces/");
  });
  Folder f;
  for (const fs::path& p : files) {
    f.paths.push_back(fs::relative(p, root).generic_string());
    f.texts.push_back(read_file(p));
  }
  return f;
}

inline Library fixture_library(ItemOrigin origin = ItemOrigin::curated) {
  static const Folder folder = fixture_folder();
  Library lib;
  load_library_entries(lib, folder.entries(), origin);
  return lib;
}

}  // namespace kv_library::testing
