// Any bytes as one symbol record and as one footprint record, read through a
// small index around them: a record or a damage message, never a crash nor
// an allocation the bytes don't justify (every count is checked against the
// bytes left).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kv-kicad/index/mod.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  kv_kicad::IndexContent c;
  c.library_names = {"L"};
  kv_kicad::IndexContent::Symbol s;
  s.entry.library = "L";
  s.entry.name = "S";
  c.symbols.push_back(s);
  kv_kicad::IndexContent::Footprint f;
  f.entry.library = "L";
  f.entry.name = "F";
  f.entry.record = 1;
  c.footprints.push_back(f);
  c.chunks = {{bytes, bytes}};
  auto index = kv_kicad::open_kicad_index(kv_kicad::encode_kicad_index(c));
  if (!index) std::abort();
  auto sym = index->symbol("L:S");
  if (sym && sym->pins.size() > size) std::abort();
  if (!sym && !sym.error().message.starts_with("the KiCad library index is damaged ("))
    std::abort();
  auto fp = index->footprint("L:F");
  if (fp && fp->footprint.pads.size() > size) std::abort();
  if (!fp && !fp.error().message.starts_with("the KiCad library index is damaged (")) std::abort();
  return 0;
}
