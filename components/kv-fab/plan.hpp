// The fabrication plan: what the board house of an order receives (the artwork
// the layer files draw, the panel, the board copies and the nets the copper must
// show, the assembly rows, the names in and beside the archive, the upload
// form's answers) and what is wrong with the order, as findings. Only a board
// without artwork or outline and a panel that can't be built stop it.
//
//   auto plan = plan_fabrication(input, order);   // or the one sentence that stops it
//   plan->files.archive;                          // what the zip holds, in order
//   describe_place(*plan, {1'000'000, 2'000'000})
//       // {"near (x, y) mm", at (x, y)}: the point in board millimetres
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/artwork.hpp"
#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/guide.hpp"
#include "kv-fab/netlist.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/panel.hpp"
#include "kv-fabs/process.hpp"
#include "kv-geom/point.hpp"

namespace kv_fab {

// One board of a panel: its number, its offset on the panel and the box its
// outline takes there, all in nanometres of the panel.
struct PanelBoard {
  std::uint32_t number = 1;
  kv_geom::Point offset;
  kv_geom::Rect box;
};

struct Place {
  std::string text;
  std::optional<std::array<double, 2>> at;  // millimetres on the board
  bool operator==(const Place&) const = default;
};

// A point of the package's files, moved by the files' origin (saturating).
// A single board (no panel boards): "near (x, y) mm" and the point. On a
// panel: the first board whose box holds the point (edges included) gives
// "on board {n} near (x, y) mm" with the point on that board; none gives
// "on the panel's frame near (x, y) mm from its lower-left corner" with the
// point as the files give it, and no point. Coordinates with three decimals.
Place describe_place(kv_geom::Point origin, std::span<const PanelBoard> panel_boards, kv_geom::Point point);

// What the package job is given: the board's name and the build (the fills
// pointer null when the zones weren't filled).
struct PackageInput {
  std::string board_name;
  FabInput fab;
};

// The order of one package: the form, the house's process it names, and the
// time stamp its files and archive carry ("2026-03-04T05:06:07Z"), if any.
struct FabOrder {
  OrderForm form;
  kv_fabs::ProcessRef process;
  std::optional<std::string> created;
};

struct FabPlan {
  std::optional<Panel> panel;
  std::optional<AssemblyPlan> assembly;  // the order's rows (a panel's repeated per copy)
  // What the layer, outline and drill files draw. On a 1-layer board every hole
  // is non-plated: a single-sided board has no plating, and its part holes must
  // still reach a drill file.
  kv_board::Artwork artwork;
  FabNetlist expected_nets;
  std::string archive_name;
  PlannedFiles files;  // the archive's list, then the documents beside it
  std::vector<PackageFinding> findings;  // in step order, none with a point
  std::optional<FormGuide> upload_form;
  PackageInput input;
  const FabOrder* order = nullptr;  // the order outlives the plan
  kv_geom::Point origin;            // package coordinates + origin = board coordinates
  std::uint32_t layer_count = 0;
  std::string base_name;                  // the board's name, or "{name} panel"
  std::vector<BoardCopy> copies;          // one for a board, the panel's otherwise
  std::vector<PanelBoard> panel_boards;   // each copy's board box on the panel
  std::array<double, 2> board_size{0, 0};  // mm: the board's box, or the panel
};

// The plan of a package. Fails only with "The board's artwork: {why}", "The
// board has no outline: give it one before ordering." or the panel's sentence
// (its hole clearance, or what panelization refused); everything else is a
// finding, in the order: layer count, zones, options, size, stack-up, upload
// detection, assembly (the service's, then the part checks), panel warnings.
// Times "  artwork" and "  expected nets".
std::expected<FabPlan, FabError> plan_fabrication(const PackageInput& input, const FabOrder& order);

// describe_place with the plan's origin and panel boards.
Place describe_place(const FabPlan& plan, kv_geom::Point point);

// The artwork layer a layer file is drawn from (copper by its slot, the others by class
// and side); null for a kind that is no layer file or a layer the board doesn't have.
const kv_board::ArtLayer* artwork_layer(const FabPlan& plan, PackageFileKind kind);

// ---- list builders of the plan ----

// The designators of the lines without the number the house buys by (the LCSC
// number when the house's parts catalogue is "lcsc", else the manufacturer's),
// flattened in line order.
std::vector<std::string> designators_without_part_number(std::span<const BomLine> lines, bool by_lcsc);

// One (key, designator) pair per designator of the lines, flattened: the key
// is the designator with only the ASCII lower-case letters upper-cased; the
// designator refers to the line's text.
std::vector<std::pair<std::string, std::string_view>> designator_case_keys(std::span<const BomLine> lines);

}  // namespace kv_fab
