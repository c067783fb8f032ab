// KiCad's installed demo boards, which the reader and import tests run over: every
// ".kicad_pcb" under /usr/share/kicad/demos in path order (none when KiCad's demos are
// not installed), and a file's whole text.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kv_kicad::testing {

inline std::vector<std::filesystem::path> demo_boards() {
  std::vector<std::filesystem::path> out;
  const std::filesystem::path root = "/usr/share/kicad/demos";
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (entry.path().extension() == ".kicad_pcb") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kv_kicad::testing
