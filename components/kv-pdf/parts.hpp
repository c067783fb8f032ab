// The parts of a built board as the documents print them: designator, value,
// package, the middle of the copper pads, rotation seen from the top, pin 1,
// and whether the part is left off or fitted by hand.
//
//   auto parts = kv_pdf::sort_by_designator(kv_pdf::list_assembled_parts(source));
//   auto rows = kv_pdf::placement_list_rows(parts, origin);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-pdf/table.hpp"

namespace kv_pdf {

// A part's resolved footprint, tagged with the part's path.
struct PartFootprint {
  std::string path;
  const kv_library::Footprint* footprint = nullptr;
};

struct PartsListSource {
  const kv_board::BuiltBoard& board;
  std::vector<PartFootprint> footprints;
  std::vector<std::string> exclude;  // the assembly list of parts fitted by hand
  const kv_circuit::Circuit* circuit = nullptr;
};

struct ListedPart {
  std::optional<kv_geom::Point> pin1;
  std::string designator;
  std::string value;
  std::string package;
  const kv_board::BoardPart* part = nullptr;
  std::size_t index = 0;
  kv_geom::Point center;
  double rotation = 0;  // counter-clockwise seen from the top, [0, 360)
  bool dnp = false;
  bool hand_fitted = false;
};

ListedPart listed_part(const PartsListSource& source, std::size_t index,
                       const kv_board::BoardPart& part);
// Placed and not excluded from both the BOM and the position files.
std::vector<ListedPart> list_assembled_parts(const PartsListSource& source);
// Placed, excluded from both, with at least one copper pad.
std::vector<ListedPart> list_board_only_parts(const PartsListSource& source);
std::vector<ListedPart> sorted_board_only_parts(const PartsListSource& source);
std::vector<ListedPart> sort_by_designator(std::vector<ListedPart> parts);
// Designator, value, package, x, y (mm from the origin), rotation, side, note.
std::vector<PdfRow> placement_list_rows(const std::vector<ListedPart>& parts,
                                        kv_geom::Point origin);

}  // namespace kv_pdf
