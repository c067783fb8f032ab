// Any bytes through the symbol-library reader: refused with an error, or read
// into records that write, print and read back as the same records, whose
// second print is byte-identical. Small limits keep every limit in reach; a
// resolve of every symbol against the others never fails unsoundly (an error
// or a symbol without a parent).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-kicad/symbol/symbol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv_kicad::SexprLimits small;
  small.file_bytes = 1 << 20;
  small.depth = 16;
  small.token_bytes = 256;
  small.items = 5000;

  auto lib = kv_kicad::read_kicad_symbol_lib(text, small, 7);
  auto whole = kv_kicad::read_kicad_symbol_lib(text, small);
  // The buffer size never changes what is read.
  if (lib.has_value() != whole.has_value()) std::abort();
  if (!lib) {
    if (lib.error() != whole.error()) std::abort();
    return 0;
  }
  if (!(*lib == *whole)) std::abort();

  kv_kicad::KicadSymbolsByName parents;
  for (const auto& symbol : lib->symbols) parents.emplace(symbol.name, &symbol);
  for (const auto& symbol : lib->symbols) {
    auto resolved = kv_kicad::resolve_kicad_extends(symbol, parents);
    if (resolved && resolved->extends) std::abort();
  }

  // Written with 4 decimals, a record can change once; from then on the text
  // is a fixed point.
  const std::string first = kv_kicad::write_kicad_symbol_lib(*lib).to_text();
  auto again = kv_kicad::read_kicad_symbol_lib(first, kv_kicad::SexprLimits{});
  if (!again) std::abort();
  const std::string second = kv_kicad::write_kicad_symbol_lib(*again).to_text();
  auto third = kv_kicad::read_kicad_symbol_lib(second, kv_kicad::SexprLimits{});
  if (!third || kv_kicad::write_kicad_symbol_lib(*third).to_text() != second) std::abort();
  return 0;
}
