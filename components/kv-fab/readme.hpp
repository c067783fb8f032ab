// The pieces of the package's read-me: its field lines, copper weights,
// finish names and the description of each file.
//
//   readme_field("Thickness", "1.6 mm") == "Thickness:       1.6 mm"
//   copper_weight_text(0.5) == "0.5 oz (17.5 um)"
//   surface_finish_text("hasl") == "HASL (with lead) (hasl)"
//   describe_package_file(PackageFileKind::TopCopper, 2, drill, false) == "Gerber X2, Copper,L1,Top"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/guide.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-geom/point.hpp"

namespace kv_fab {

// The label and ":" padded with spaces to 17 characters, then the value.
std::string readme_field(std::string_view label, std::string_view value);

// "{oz} oz ({um} um)", one ounce being 35 micrometres.
std::string copper_weight_text(double oz);

// "{name} ({code})" for a finish the read-me knows, else the code in plain
// ASCII.
std::string surface_finish_text(std::string_view code);

// What a file of the package is: "Gerber X2, {file function}" for the Gerber
// layers, outline and drill map (empty when the layer count has no such
// file), "Excellon, {units}" for the drill files (", {style} slots" when
// `slots` says a hole of that file is a slot), "IPC-D-356A" for the test
// netlist, "this file" for the read-me, nothing for the assembly tables.
std::string describe_package_file(PackageFileKind kind, std::uint32_t copper_layers,
                                  const kv_fabs::DrillFormat& drill, bool slots);

// The panel as the read-me states it: lengths in millimetres.
struct ReadmePanel {
  std::uint32_t columns = 1;
  std::uint32_t rows = 1;
  std::uint32_t boards = 1;
  double width = 0;
  double height = 0;
  std::optional<MouseBites> mouse_bites;  // none: V-scores
  double routed_gap = 0;                  // with mouse bites
  RailSides rails = RailSides::None;
  double rail_width = 0;
  std::optional<Fiducials> fiducials;
  std::uint32_t fiducial_count = 0;
  std::optional<ToolingHoles> tooling;
  std::uint32_t tooling_count = 0;
  std::uint32_t vscore_lines = 0;
  std::uint32_t mouse_bite_holes = 0;
};

// What the read-me formats, all of it worked out by the plan: the read-me
// computes nothing about the board.
struct ReadmeInput {
  kv_fabs::ProcessRef process;
  const OrderForm* order = nullptr;
  std::string board;                     // the name the files carry
  std::string version;                   // the application's
  std::optional<std::string> created;    // the order's time stamp
  std::uint32_t copper_layers = 2;
  std::optional<kv_geom::Rect> outline;  // the outline's box, nm
  std::optional<ReadmePanel> panel;
  std::optional<kv_fabs::Stackup> stackup;  // the one the order names
  // The assembly figures; the sides are absent without assembly.
  std::optional<std::vector<kv_fabs::Side>> assembly_sides;
  std::uint32_t assembled_parts = 0;
  std::size_t bom_lines = 0;
  std::size_t dnp_lines = 0;
  std::size_t placement_rows = 0;
  std::vector<HandSolderedLine> hand_soldered;
  std::vector<std::string> not_populated;  // designators, in order
  std::optional<std::string> pegs_note;
  std::optional<std::string> overhang_note;
  PlannedFiles files;
  std::vector<std::pair<std::string, std::string>> aliases;  // alias, designator
  bool plated_slots = false;      // a plated hole is a slot of two distinct ends
  bool non_plated_slots = false;
  std::optional<FormGuide> upload_guide;
};

// The whole read-me, every line ending "\r\n". Never fails; sections without
// their inputs are left out.
std::string write_readme(const ReadmeInput& input);

}  // namespace kv_fab
