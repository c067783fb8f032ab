// Any bytes read as a symbol library; every symbol that reads goes through
// the preparation and the part building, once with a fixed two-pad footprint
// and once with none. Never a crash; every part built passes the library's
// check and its JSON text reads back as the same part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "kv-json/record_io.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/parts/parts.hpp"
#include "kv-library/part_check.hpp"

namespace {

constexpr std::string_view FOOTPRINT =
    R"((footprint "Two_Pads" (version 20211014) (generator pcbnew)
  (layer "F.Cu") (attr smd)
  (fp_line (start -1.5 -0.75) (end 1.5 -0.75) (layer "F.CrtYd") (width 0.05))
  (fp_line (start 1.5 -0.75) (end 1.5 0.75) (layer "F.CrtYd") (width 0.05))
  (fp_line (start 1.5 0.75) (end -1.5 0.75) (layer "F.CrtYd") (width 0.05))
  (fp_line (start -1.5 0.75) (end -1.5 -0.75) (layer "F.CrtYd") (width 0.05))
  (pad "1" smd rect (at -0.8 0) (size 0.8 0.9) (layers "F.Cu" "F.Paste" "F.Mask"))
  (pad "2" smd rect (at 0.8 0) (size 0.8 0.9) (layers "F.Cu" "F.Paste" "F.Mask")))
)";

class NoInterfaces final : public kv_library::InterfaceLookup {
 public:
  const kv_library::InterfaceType* interface(std::string_view) const override { return nullptr; }
};

const kv_kicad::KicadLibraryFootprint& fixed_footprint() {
  static const kv_kicad::KicadLibraryFootprint f = [] {
    auto read = kv_kicad::read_kicad_footprint_file(FOOTPRINT, kv_kicad::SexprLimits{});
    if (!read) std::abort();
    auto converted = kv_kicad::convert_kicad_footprint(*read, "Fuzz");
    if (!converted) std::abort();
    return kv_kicad::KicadLibraryFootprint{converted->footprint, "Fuzz", {}, converted->notes};
  }();
  return f;
}

void check_built(const std::expected<kv_kicad::KicadPartBuild, std::string>& built) {
  if (!built) return;
  if (!built->part.packages.empty() && !kv_library::check_part(built->part, NoInterfaces{})) {
    std::abort();
  }
  const std::string text = kv_json::to_json_pretty(built->part);
  auto back = kv_library::parse_part_json(text);
  if (!back || !(*back == built->part)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv_kicad::SexprLimits small;
  small.file_bytes = 1 << 20;
  small.depth = 16;
  small.token_bytes = 256;
  small.items = 5000;
  auto lib = kv_kicad::read_kicad_symbol_lib(text, small);
  if (!lib) return 0;
  kv_kicad::KicadSymbolsByName parents;
  for (const auto& symbol : lib->symbols) parents.emplace(symbol.name, &symbol);
  const auto& footprint = fixed_footprint();
  for (const auto& raw : lib->symbols) {
    auto symbol = kv_kicad::resolve_kicad_extends(raw, parents);
    if (!symbol) continue;
    auto input = kv_kicad::prepare_kicad_part("Fuzz", *symbol);
    if (!input) continue;
    const std::string id = kv_kicad::kicad_part_id("Fuzz:" + symbol->name).value_or("kicad:Fuzz:X");
    check_built(kv_kicad::build_kicad_library_part(id, *input, {&footprint, 1},
                                                   kv_kicad::KicadSource::libraries("9.0.1")));
    check_built(kv_kicad::build_kicad_library_part(id, std::move(*input), {},
                                                   kv_kicad::KicadSource::files("fuzz input")));
  }
  return 0;
}
