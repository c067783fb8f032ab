// Feeds any bytes to the readers of the catalogue folder's JSON files: the first
// byte chooses the cache file or the list's figures, the rest is the file. Nothing
// may crash; an accepted cache writes, reads back and writes the same text (so the
// same maps), and accepted figures write and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-catalog/cache.hpp"
#include "kv-json/record_io.hpp"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace kv_catalog;
  if (data[0] % 2 == 0) {
    auto cache = PartCache::from_text(text);
    if (!cache) return 0;
    const std::string written = cache->text();
    auto again = PartCache::from_text(written);
    check(again.has_value());
    check(again->part_count() == cache->part_count());
    check(again->missing_entries().size() == cache->missing_entries().size());
    check(again->searches().size() == cache->searches().size());
    check(again->text() == written);
  } else {
    auto info = kv_json::from_text<ListInfo>(text);
    if (!info) return 0;
    auto again = kv_json::from_text<ListInfo>(info->to_json());
    check(again.has_value() && *again == *info);
  }
  return 0;
}
