// Any query text through the query parser, the value readers and a search of
// the search fixture library. Nothing may crash; every term keeps a key, every
// range reads low <= high, and a search ranks the same rows every time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"
#include "kv-library/search/library_search.hpp"
#include "kv-library/search/terms.hpp"
#include "kv-library/search/words.hpp"

namespace {

const kv_library::Library& fixture() {
  static const kv_library::Library library = [] {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    for (const char* dir : {KV_LIBRARY_FIXTURES "/library", KV_LIBRARY_FIXTURES "/search"}) {
      std::vector<fs::path> files;
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const fs::path& p : files) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        paths.push_back(fs::relative(p, dir).generic_string());
        texts.push_back(ss.str());
      }
    }
    std::vector<kv_library::LibraryEntry> entries;
    for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
    kv_library::Library lib;
    kv_library::load_library_entries(lib, entries, kv_library::ItemOrigin::curated);
    if (lib.part("stm32f103c8t6") == nullptr) std::abort();  // the fixture did not load
    return lib;
  }();
  return library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kv_library::SearchQuery q = kv_library::parse_query(text);
  for (const kv_library::QueryTerm& t : q.terms) {
    if (t.key.empty()) std::abort();
  }
  for (const kv_library::MeasureRange& r : kv_library::text_ranges(text)) {
    if (!(r.low <= r.high)) std::abort();
  }
  (void)kv_library::head_noun(text);
  kv_library::LibraryQuery query;
  query.text = std::string(text);
  const std::vector<kv_library::LibraryHit> first = fixture().search(query);
  if (fixture().search(query) != first) std::abort();
  return 0;
}
