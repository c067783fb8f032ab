// Any bytes as a KiCad library index: refused with one damage message, or
// opened; every symbol and footprint of what opens is then looked up (each a
// record or a damage message) and searched for, which must never crash nor
// read outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kv-kicad/index/mod.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto index = kv_kicad::open_kicad_index(std::string(reinterpret_cast<const char*>(data), size));
  if (!index) {
    if (index.error().line) std::abort();  // the index's errors have no line
    return 0;
  }
  for (const auto& s : index->symbols) {
    auto sym = index->symbol(s.library + ":" + s.name);
    if (!sym && sym.error().message.empty()) std::abort();
  }
  for (const auto& f : index->footprints) {
    auto fp = index->footprint(f.library + ":" + f.name);
    if (!fp && fp.error().message.empty()) std::abort();
  }
  for (std::uint32_t c = 0; c < index->chunks.size() && c < 64; ++c) (void)index->record(c, 0);
  kv_kicad::KicadSearchQuery q;
  q.text = "r";
  const auto hits = index->search(q);
  if (hits.size() > 20) std::abort();
  return 0;
}
