// Any bytes read as KiCad text; every child of the top-level list is tried as
// a drawn shape, a free text and a zone. Whatever reads writes text that reads
// again; the writer fills in what a file may leave out (a zone's clearance 0,
// a stroke's solid type), so from the second writing on the record and its
// printed text are a fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-kicad/items/items.hpp"
#include "kv-kicad/sexpr/read.hpp"

namespace {

template <class Read, class Write>
void round_trip(const kv_kicad::Sexpr& node, Read read, Write write) {
  auto first = read(node);
  if (!first) return;
  auto second = read(write(*first));
  if (!second) std::abort();
  const std::string text = write(*second).to_text();
  auto reparsed = kv_kicad::parse_sexpr(text);
  if (!reparsed) std::abort();
  auto third = read(*reparsed);
  if (!third || !(*third == *second) || write(*third).to_text() != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv_kicad::SexprLimits small;
  small.depth = 16;
  small.token_bytes = 256;
  small.items = 4000;
  auto tree = kv_kicad::parse_sexpr(
      std::string_view(reinterpret_cast<const char*>(data), size), small);
  if (!tree) return 0;
  for (const kv_kicad::Sexpr& child : tree->args()) {
    if (!child.is_list()) continue;
    const std::string prefix = child.head().starts_with("fp") ? "fp" : "gr";
    round_trip(child, kv_kicad::read_kicad_graphic,
               [&](const kv_kicad::KicadGraphic& g) { return kv_kicad::write_kicad_graphic(g, prefix); });
    round_trip(child, kv_kicad::read_kicad_text, kv_kicad::write_kicad_text);
    round_trip(child, [](const kv_kicad::Sexpr& s) { return kv_kicad::read_kicad_zone(s); },
               kv_kicad::write_kicad_zone);
  }
  return 0;
}
