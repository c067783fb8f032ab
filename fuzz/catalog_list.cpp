// Feeds any bytes to the reader of the saved parts list as its zip archive: the
// unpacking (with its cap on the database), the SQLite walk and the rows. Nothing
// may crash; a list that reads holds parts, counts what it holds and indexes each
// number to a part of that number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-catalog/list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto list = kv_catalog::read_basic_parts(bytes, "https://list.example", 1'700'000'000'000);
  if (!list) return 0;
  const auto& parts = *list->parts;
  if (parts.empty() || list->info.parts != parts.size() || list->info.bytes != size ||
      list->info.basic + list->info.preferred > parts.size() ||
      list->index->size() > parts.size()) {
    std::abort();
  }
  for (const auto& [number, at] : *list->index) {
    if (at >= parts.size() || parts[at].lcsc != number) std::abort();
  }
  return 0;
}
