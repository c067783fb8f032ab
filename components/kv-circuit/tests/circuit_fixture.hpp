// The circuit tests' library (tests/data/library) and designs: the design
// model's fixture designs and this component's own (tests/data/designs).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace kv_circuit::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program's built-in library, loaded once for every test of a binary.
inline const kv_library::Library& builtin() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

inline std::filesystem::path data_dir() {
  return KV_TEST_DATA_DIR;
}

inline kv_library::Library load_fixture_library(std::vector<kv_library::LoadProblem>* problems) {
  namespace fs = std::filesystem;
  const fs::path root = data_dir() / "library";
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (const fs::path& p : files) {
    paths.push_back(fs::relative(p, root).generic_string());
    texts.push_back(read_text(p));
  }
  std::vector<kv_library::LibraryEntry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
  kv_library::Library lib;
  kv_library::load_library_entries(lib, entries, kv_library::ItemOrigin::curated);
  if (problems) *problems = lib.problems;
  return lib;
}

// A library of the given (path, text) files, each load problem a test failure.
inline kv_library::Library library_from_files(
    const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<kv_library::LibraryEntry> entries;
  for (const auto& [p, t] : files) entries.push_back({p, t});
  kv_library::Library l;
  kv_library::load_library_entries(l, entries, kv_library::ItemOrigin::curated);
  for (const auto& problem : l.problems) ADD_FAILURE() << problem.path << ": " << problem.message;
  return l;
}

// Loaded once; tests only read it.
inline const kv_library::Library& fixture_library() {
  static const kv_library::Library lib = load_fixture_library(nullptr);
  return lib;
}

inline kv_model::Design design_from_text(const std::string& text) {
  auto value = kv_json::parse_json_value(text);
  if (!value) throw std::runtime_error("fixture design is not JSON");
  // The reading stages alone: a build must cope with designs that the
  // whole-design checks would refuse (repeated ids, missing values).
  auto design = kv_model::read_design(*value);
  if (!design) {
    std::string all;
    for (const auto& e : design.error().errors) all += e.path + ": " + e.message + "\n";
    throw std::runtime_error("fixture design does not read: " + all);
  }
  return std::move(*design);
}

// Name -> path of every fixture design, the design model's first.
inline std::vector<std::filesystem::path> fixture_designs() {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  for (const fs::path& dir :
       {data_dir() / ".." / ".." / ".." / "kv-model" / "tests" / "data" / "designs",
        data_dir() / "designs"}) {
    std::vector<fs::path> here;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".json") here.push_back(e.path());
    }
    std::sort(here.begin(), here.end());
    out.insert(out.end(), here.begin(), here.end());
  }
  return out;
}

}  // namespace kv_circuit::testing
