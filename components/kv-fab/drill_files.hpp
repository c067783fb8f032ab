// The two Excellon files of a package, plated and non-plated holes, each hole with its
// X2 drill function (via, component hole, tooling hole, mouse bite, other mechanical
// hole), moved to the package origin.
//
//   DrillFileOptions o{.file_function = plated_function, .title = "Plated holes"};
//   auto text = write_drill_file(art.drills, o, context);   // or "Plated holes: {why}"
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "kv-board/artwork.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-fabs/profile.hpp"

namespace kv_fab {

// One hole of the package: the board artwork's drill record.
using FabHole = kv_board::ArtDrill;

struct DrillFileOptions {
  kv_gerber::FileFunction file_function;  // Plated or NonPlated: which holes are written
  std::string title;                      // "Plated holes" or "Non-plated holes"
  kv_fabs::DrillFormat format;            // units and slot style of the house
  std::vector<Point> tooling_holes;       // a panel's tooling-hole centres
  std::vector<Point> mouse_bites;         // a panel's mouse-bite centres
  Point origin;                           // becomes (0, 0) in the file
};

// A plated hole of a part's pad (not a via).
bool is_component_hole(const FabHole& hole);

std::expected<std::string, FabError> write_drill_file(const std::vector<FabHole>& holes,
                                                      const DrillFileOptions& options,
                                                      const FileContext& context);

}  // namespace kv_fab
