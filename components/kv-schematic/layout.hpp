// Laying out a whole group: each central part with what hangs on it as one
// hub layout, put beside the part it shares most wires with, then the loose
// parts in rows beside or below the cluster, and the duplicate ports merged.
//
//   GroupLayout l = place_clusters(model, group, false);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kv-schematic/cluster.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// ---- one hub at its own origin ----

// The hub at the origin under the orientation, its body and text boxes, the
// keep-outs and lanes of its pins, and what it placed.
HubLayout place_with_banks(PlacementState& st, std::size_t hub, bool mirrored, std::uint8_t turns);

// ---- beside a partner ----

// Where a moving layout may go: out from the base point toward the side.
struct BesideSearch {
  PinSide side = PinSide::right;
  GridXY base;
  std::int32_t lateral_penalty = 0;
  const std::vector<GridBox>* boxes = nullptr;        // the moving layout's, at its origin
  const std::vector<HubLayout>* placed = nullptr;     // at their positions
  double gap = 2.5;
  std::size_t partner = 0;  // its own lanes never block
};

// The cheapest free position within `limit` steps out, over the lateral
// offsets 0, 1, -1, 2, -2, 3, -3, 4, -4, 6, -6, 8, -8, 12, -12; with `strict`
// the lanes of other hubs block too.
std::optional<GridXY> find_free_offset(const BesideSearch& search, std::int32_t limit, bool strict);

// The position of part a's hub layout beside partner b standing at `at`, on
// side s of it: lined up with the pins they share, then the first free room
// out from there, else just beyond everything placed.
GridXY place_beside(const PlacementState& st, const HubLayout& h, std::size_t a, std::size_t b,
                    GridXY at, PinSide s, const std::vector<HubLayout>& placed);

// ---- the whole group ----

// A lane pulled back from its far end (seen from the anchor) to the near edge
// of the obstacle, never past its other end.
GridBox cut_lane(GridBox lane, const GridBox& obstacle, GridXY anchor) noexcept;

// Ports of the same form, net, point and direction, outside any label group,
// kept once: later numbers on that net follow the kept one, and the label
// groups' member indexes are renumbered.
void merge_duplicate_ports(GroupLayout& layout, const std::vector<ModelNet>& nets,
                           const std::vector<ModelPart>& parts);

GroupLayout place_clusters(const SchematicModel& model, std::size_t group, bool mirror_anchor);

}  // namespace kv_schematic
