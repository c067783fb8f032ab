#include "kv-schematic/lib.hpp"

#include <cmath>
#include <utility>

#include "kv-schematic/bridges.hpp"
#include "kv-schematic/emit.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/placing.hpp"

namespace kv_schematic {

std::vector<FramedGroup> frame_groups(const SchematicModel& model, std::size_t first,
                                      std::size_t end) {
  std::vector<FramedGroup> out;
  for (std::size_t g = first; g < end; ++g)
    out.push_back(frame_group(model, g, place_clusters(model, g, false)));
  return out;
}

std::vector<PlacedFrame> place_frames(const SchematicModel& model,
                                      const std::vector<FramedGroup>& framed,
                                      const SheetPacking& packing) {
  if (packing.slots.size() < framed.size() || packing.boxes.size() < framed.size())
    fault("every frame placed");
  std::vector<PlacedFrame> out;
  out.reserve(framed.size());
  for (std::size_t i = 0; i < framed.size(); ++i) {
    out.push_back(place_frame(model, i, framed[i], packing.slots[i].at, packing.slots[i].sheet,
                              packing.boxes[i]));
  }
  return out;
}

bool fits_slot(const GridBox& box, const GridBox& slot) noexcept {
  const double t = 0.01 + 1e-6;
  // Written so that a NaN on either side is a misfit.
  return slot.min.x - t <= box.min.x && slot.min.y - t <= box.min.y &&
         slot.max.x + t >= box.max.x && slot.max.y + t >= box.max.y;
}

PlacedFrame repack_group(const SchematicModel& model, PlacedFrame old, const FramedGroup& framed,
                         const FrameSlot& slot, const GridBox& slot_box,
                         const GridBox& old_slot_box) {
  if (old.group >= model.groups.size()) fault("group index");
  const std::int64_t dx64 = std::int64_t(slot.at.x) - old.origin.x;
  const std::int64_t dy64 = std::int64_t(slot.at.y) - old.origin.y;
  const double dx = double(dx64), dy = double(dy64);
  const bool same = slot.sheet == old.sheet && slot_box.min.x == old_slot_box.min.x + dx &&
                    slot_box.min.y == old_slot_box.min.y + dy &&
                    slot_box.max.x == old_slot_box.max.x + dx &&
                    slot_box.max.y == old_slot_box.max.y + dy;
  const PartGroup& g = model.groups[old.group];
  bool movable = g.kind == FrameKind::block;
  if (!movable) {
    movable = true;
    for (std::size_t p : g.parts) {
      if (p >= model.parts.size()) fault("part index");
      if (model.parts[p].at) movable = false;
    }
  }
  if (same && (movable || (dx64 == 0 && dy64 == 0)))
    return translate_frame(std::move(old), saturate(dx64), saturate(dy64));
  const std::size_t group = old.group;
  return place_frame(model, group, framed, slot.at, slot.sheet, slot_box);
}

namespace {

// The union of a and b, each coordinate by itself; a NaN candidate leaves
// the old coordinate.
void widen_keeping(GridBox& a, const GridBox& b) noexcept {
  if (!std::isnan(b.min.x)) a.min.x = std::min(a.min.x, b.min.x);
  if (!std::isnan(b.min.y)) a.min.y = std::min(a.min.y, b.min.y);
  if (!std::isnan(b.max.x)) a.max.x = std::max(a.max.x, b.max.x);
  if (!std::isnan(b.max.y)) a.max.y = std::max(a.max.y, b.max.y);
}

}  // namespace

GeneratedSchematic generate_schematic(const kv_circuit::Circuit& circuit,
                                      const kv_library::Library& library,
                                      const kv_model::Schematic& section,
                                      const SchematicOptions& options) {
  const SchematicModel model =
      build_schematic_model(circuit, library, section, options.resolve_afresh);
  std::vector<FramedGroup> framed = frame_groups(model, 0, model.groups.size());
  for (std::size_t g : choose_mirrored_groups(model, framed)) {
    if (g >= framed.size()) fault("group index");
    framed[g] = frame_group(model, g, place_clusters(model, g, true));
  }
  const std::uint8_t paper = paper_index(section.sheet);
  SheetPacking packing = pack_sheets(model, framed, paper);
  std::vector<PlacedFrame> placed = place_frames(model, framed, packing);

  bool all_fit = true;
  for (std::size_t i = 0; i < placed.size() && i < packing.boxes.size(); ++i)
    all_fit = all_fit && fits_slot(placed[i].rect, packing.boxes[i]);
  if (!all_fit) {
    for (std::size_t j = 0; j < framed.size() && j < placed.size(); ++j) {
      if (framed[j].placement_kind != PlacementKind::no_box) continue;
      const PlacedFrame& p = placed[j];
      const double ox = p.origin.x, oy = p.origin.y;
      widen_keeping(framed[j].rect, {{p.rect.min.x - ox, p.rect.min.y - oy},
                                     {p.rect.max.x - ox, p.rect.max.y - oy}});
    }
    SheetPacking again = pack_sheets(model, framed, paper);
    if (again.slots.size() < placed.size() || again.boxes.size() < placed.size() ||
        packing.boxes.size() < placed.size())
      fault("every frame placed");
    for (std::size_t i = 0; i < placed.size(); ++i) {
      placed[i] = repack_group(model, std::move(placed[i]), framed[i], again.slots[i],
                               again.boxes[i], packing.boxes[i]);
    }
    packing = std::move(again);
  }

  const WireRoutes routes = route_schematic_wires(model, placed, packing);
  return emit_schematic(model, placed, packing, routes, options.title, options.date);
  // Every intermediate record goes out of scope here, before the caller sees the result.
}

}  // namespace kv_schematic
