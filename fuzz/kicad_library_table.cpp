// Any bytes as a library table beside a table that names itself and the
// fuzzed one, walked from their folder: the walk always ends, and every
// item it leaves out has a reason.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kv-kicad/import/library.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kv-fuzz-library-table-" + std::to_string(::getpid()));
    fs::create_directories(d / "Lib.pretty");
    std::ofstream(d / "sym-lib-table")
        << "(sym_lib_table (lib (name self)(uri \"${KIPRJMOD}/sym-lib-table\"))"
           "(lib (name other)(uri \"${KIPRJMOD}/fp-lib-table\"))"
           "(lib (name lib)(uri \"${KIPRJMOD}/Lib.pretty\")))";
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& dir = folder();
  std::ofstream(dir / "fp-lib-table", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  for (const bool top_level : {true, false}) {
    std::uint64_t budget = 0;
    std::vector<kv_kicad::LibrarySource> sources;
    std::vector<kv_kicad::SkippedItem> skipped;
    kv_kicad::collect_library_sources(top_level ? dir : dir / "fp-lib-table", std::nullopt,
                                      top_level, budget, sources, skipped);
    for (const auto& item : skipped) {
      if (item.reason.empty()) std::abort();
    }
  }
  return 0;
}
