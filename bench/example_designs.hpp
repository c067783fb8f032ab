// The two designs the design and assistant benchmarks run on, and the library they build
// against: the README's example board (read from app/examples, so KV_SOURCE_DIR must be
// defined) and the limit design, each made once per program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kv-json/parse.hpp"
#include "library/kicad.hpp"
#include "library/library.hpp"
#include "limit_design.hpp"
#include "store/project_store.hpp"

namespace bench_designs {

inline kv_model::Design example() {
  std::ifstream in(std::filesystem::path(KV_SOURCE_DIR) / "app" / "examples" / "led-board.json",
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return korvane::design_from_value(*kv_json::parse_json_value(bytes.str())).value();
}

// 0: the example board; 1: the limit design.
inline const kv_model::Design& design(std::int64_t which) {
  static const kv_model::Design designs[] = {example(), limit_design()};
  return designs[which];
}

// The built-in library with no user library and no KiCad libraries.
inline korvane::SharedLibrary library() {
  static const korvane::SharedLibrary state = korvane::load_library_state(
      std::filesystem::temp_directory_path() / "korvane-bench-no-library",
      std::make_shared<korvane::KicadLibraries>());
  return state;
}

}  // namespace bench_designs
