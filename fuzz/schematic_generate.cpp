// Whole generations of input-chosen designs (the model generator's designs
// with their schematic sections: positions on and off the sheets, turns,
// mirrors, nets asked for as wires or labels, every paper) through the design
// reader, the circuit build, `generate_schematic` and the SVG of every sheet:
// never a crash or a generator fault; the independent check's grid, sheet,
// id and finiteness rules always hold, and its connectivity whenever the
// document notes no frame beyond its sheet and no two symbols overlap; every
// SVG parses with expat; a second run gives the same document. The number of
// overlapping symbol pairs is logged, not asserted.
#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../components/kv-schematic/tests/schematic_check.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-schematic/lib.hpp"
#include "schematic_designs.hpp"

namespace {

using namespace kv_schematic;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

bool parses(const std::string& svg) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  const bool ok = XML_Parse(p, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

std::size_t runs = 0, overlapping = 0, overlaps = 0;

void one(const std::uint8_t* data, std::size_t size) {
  const std::string text = schematic_designs::design_text(data, size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return;
  auto design = kv_model::parse_design(*value);
  if (!design) design = kv_model::read_design(*value);
  if (!design) return;
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(*design, library());
  const SchematicOptions options{design->title, std::nullopt, false};
  const GeneratedSchematic doc = generate_schematic(circuit, library(), design->schematic, options);
  if (doc.sheets.empty()) fail("no sheet");

  const auto report = kv_schematic::testing::check_schematic(doc, circuit);
  bool edge = false;
  for (const SchematicNote& n : doc.notes)
    edge = edge || n.text.find("reaches beyond sheet") != std::string::npos;
  for (const std::string& f : report.faults) {
    const bool always = f.starts_with("grid:") || f.starts_with("sheet:") ||
                        f.starts_with("ids:") || f.starts_with("sheets:") ||
                        f.starts_with("finite:");
    if (always || (f.starts_with("connectivity:") && !edge && report.overlaps == 0))
      fail(f + "\n" + text);
  }
  ++runs;
  overlaps += report.overlaps;
  overlapping += report.overlaps > 0;
  if (runs % 500 == 0)
    std::fprintf(stderr, "generations %zu, with overlaps %zu, overlapping pairs %zu\n", runs,
                 overlapping, overlaps);

  SvgStyle style = SvgStyle::make_default();
  if (!parses(render_schematic_svg(doc, style))) fail("an SVG that does not parse");
  for (const SchematicSheet& s : doc.sheets) {
    style.sheet = s.number;
    if (!parses(render_schematic_svg(doc, style))) fail("a sheet's SVG that does not parse");
  }
  if (!(generate_schematic(circuit, library(), design->schematic, options) == doc))
    fail("a second generation differs");
}

}  // namespace

// The built-in library takes a long while to check in this instrumented build;
// it is built before the per-input time limit starts counting.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)library();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    one(data, size);
  } catch (const GeneratorFault& f) {
    fail(std::string("generator fault: ") + f.what());
  }
  return 0;
}
