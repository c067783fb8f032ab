// The circuit and rule-check fixture libraries with a test's own parts,
// blocks and interfaces beside them, and a circuit build of a design text against it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"

namespace kv_circuit::testing {

// (path such as "parts/x.json", JSON text) pairs added to the fixture files.
inline kv_library::Library library_with(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> all;
  for (const fs::path& root : {data_dir() / "library", data_dir() / "erc" / "library"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      all.emplace_back(fs::relative(p, root).generic_string(), read_text(p));
    }
  }
  all.insert(all.end(), extra.begin(), extra.end());
  std::vector<kv_library::LibraryEntry> entries;
  for (const auto& [path, text] : all) entries.push_back({path, text});
  kv_library::Library lib;
  kv_library::load_library_entries(lib, entries, kv_library::ItemOrigin::curated);
  for (const auto& p : lib.problems) ADD_FAILURE() << p.path << ": " << p.message;
  return lib;
}

inline Circuit build_text(const kv_library::Library& lib, const std::string& design) {
  return build_circuit(design_from_text(design), lib);
}

}  // namespace kv_circuit::testing
