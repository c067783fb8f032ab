// Framed groups through sheet packing: never a crash or a generator fault,
// every group gets a slot on an existing sheet, the slot's box holds the
// frame at its slot, boxes and slots are finite, notes name a group, and a
// second run is equal. With the first byte odd the input chooses the frames
// directly (sizes, design positions, pinned-part boxes and implied origins,
// exits, paper); otherwise the designs of the model's generator go through
// the circuit build, the group layouts and framing first, where every frame
// must hold its origin and be at least as wide as its heading, and then
// every frame is placed at its slot: each member placed, the positioned ones
// where the design says, the frame rectangle holding every symbol and label,
// and a second placing equal; the placed frames then go through the wires
// between frames: every wire runs in straight runs between its corners on an
// existing sheet, labels are only ever removed, notes name their net, and a
// second run is equal. With the first byte 2 modulo 4 a generated design's
// group gets an input-chosen layout (members at chosen points, turns and
// mirrors, overlapping ones included; chosen labels, brackets, net pieces
// and unwired terminals) and is wired and placed: every wire runs in unit
// steps between its corners and through no point the frame's grid blocked
// before wiring (pins made terminals on the way aside), the placed frame
// holds every symbol, label and wire, and a second placing is equal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-schematic/bridges.hpp"
#include "kv-schematic/frame.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/placing.hpp"
#include "kv-schematic/sheets.hpp"
#include "kv-schematic/wiring.hpp"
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

bool finite(const GridBox& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y);
}

bool holds(const GridBox& outer, const GridBox& b) {
  return b.min.x >= outer.min.x - 1e-6 && b.min.y >= outer.min.y - 1e-6 &&
         b.max.x <= outer.max.x + 1e-6 && b.max.y <= outer.max.y + 1e-6;
}

PlacedFrame check_placed(const SchematicModel& m, std::size_t g, const FramedGroup& f,
                         const FrameSlot& s, const GridBox& slot) {
  const PlacedFrame p = place_frame(m, g, f, s.at, s.sheet, slot);
  if (!finite(p.rect)) fail("a placed frame that is not finite");
  if (p.placements.size() != m.groups[g].parts.size()) fail("a member left unplaced");
  for (const auto& [k, q] : p.placements) {
    const ModelPart& part = m.parts[k];
    if (part.at) {
      const bool block = m.groups[g].kind == FrameKind::block;
      const std::int64_t x = std::int64_t(part.at->x) + (block ? s.at.x : 0);
      const std::int64_t y = std::int64_t(part.at->y) + (block ? s.at.y : 0);
      if (x == std::int32_t(x) && y == std::int32_t(y) && (q.x != x || q.y != y))
        fail("a positioned part moved");
    }
    const GridBox b = symbol_box(m.parts, k, {q.mirrored, q.turns}, q.text_side);
    const GridBox at{{b.min.x + q.x, b.min.y + q.y}, {b.max.x + q.x, b.max.y + q.y}};
    if (finite(at) && std::abs(at.min.x) < 1e8 && std::abs(at.min.y) < 1e8 && !holds(p.rect, at))
      fail("a symbol outside its frame");
  }
  for (const PlacedLabel& l : p.labels) {
    const GridBox b = label_extent(m.nets, l, p.brackets);
    if (std::abs(b.min.x) < 1e8 && std::abs(b.min.y) < 1e8 && !holds(p.rect, b))
      fail("a label outside its frame");
  }
  if (!(place_frame(m, g, f, s.at, s.sheet, slot) == p)) fail("a second placing differs");
  return p;
}

void check_bridges(const SchematicModel& m, std::vector<PlacedFrame> frames, const SheetPacking& p) {
  std::vector<PlacedFrame> again = frames;
  const std::vector<PlacedFrame> before = frames;
  const WireRoutes r = route_schematic_wires(m, frames, p);
  for (const RoutedWire& w : r.wires) {
    if (w.sheet >= p.sheets.size() || w.net >= m.nets.size()) fail("a wire off the sheets or nets");
    if (w.points.size() < 1) fail("an empty wire");
    for (std::size_t i = 1; i < w.points.size(); ++i)
      if (w.points[i].x != w.points[i - 1].x && w.points[i].y != w.points[i - 1].y)
        fail("a slanted wire run");
  }
  for (const SchematicNote& n : r.notes)
    if (n.items.empty() || n.text.rfind("`" + n.items.front() + "` keeps its labels", 0) != 0)
      fail("a malformed wire note");
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i].labels.size() > before[i].labels.size()) fail("a label added");
  if (!(route_schematic_wires(m, again, p) == r) || !(again == frames))
    fail("a second wiring differs");
}

SheetPacking check_packing(const SchematicModel& m, const std::vector<FramedGroup>& frames,
                           std::uint8_t paper) {
  const SheetPacking p = pack_sheets(m, frames, paper);
  if (p.slots.size() != frames.size() || p.boxes.size() != frames.size())
    fail("a group without a slot");
  if (p.sheets.empty()) fail("no sheet");
  if (paper < AUTO_PAPER && p.paper != paper) fail("the named paper changed");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (p.slots[i].sheet >= p.sheets.size()) fail("a slot on a missing sheet");
    const GridBox& b = p.boxes[i];
    if (!finite(b)) fail("a slot box that is not finite");
    const GridBox& r = frames[i].rect;
    const GridBox at{{r.min.x + p.slots[i].at.x, r.min.y + p.slots[i].at.y},
                     {r.max.x + p.slots[i].at.x, r.max.y + p.slots[i].at.y}};
    // Whole-unit frames: the box must hold the frame exactly.
    if (at.min.x < b.min.x - 1e-6 || at.min.y < b.min.y - 1e-6 || at.max.x > b.max.x + 1e-6 ||
        at.max.y > b.max.y + 1e-6)
      fail("a frame outside its slot box");
  }
  for (const SchematicNote& n : p.notes) {
    if (n.items.size() != 1 || n.text.rfind("Frame `", 0) != 0) fail("a malformed note");
  }
  if (!(pack_sheets(m, frames, paper) == p)) fail("a second packing differs");
  return p;
}

void design_case(const std::uint8_t* data, std::size_t size, std::uint8_t paper) {
  const std::string text = schematic_designs::design_text(data, size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return;
  auto design = kv_model::parse_design(*value);
  if (!design) design = kv_model::read_design(*value);
  if (!design) return;
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(*design, library());
  const SchematicModel m = build_schematic_model(circuit, library(), design->schematic, false);
  std::vector<FramedGroup> frames;
  for (std::size_t g = 0; g < m.groups.size(); ++g) {
    GroupLayout layout = place_clusters(m, g, false);
    const FramedGroup f = frame_group(m, g, layout);
    if (!(frame_group(m, g, std::move(layout)) == f)) fail("a second framing differs");
    if (!finite(f.rect)) fail("a frame that is not finite");
    if (f.rect.min.x > 0 || f.rect.min.y > 0 || f.rect.max.x < 0 || f.rect.max.y < 0)
      fail("a frame that does not hold its origin");
    if (f.rect.max.x + 1e-9 < std::ceil(f.rect.min.x + frame_title_width(m.groups[g])))
      fail("a frame narrower than its heading");
    if (f.placement_kind > PlacementKind::no_box) fail("a placement kind out of range");
    if (f.positioned && f.placement_kind != PlacementKind::no_box)
      fail("a positioned frame with a box of pinned parts");
    for (const FrameTerminal& t : f.terminals) {
      if (t.net >= m.nets.size()) fail("an exit on a missing net");
      const ModelNet& n = m.nets[t.net];
      if (!n.draw_chosen || n.drawn != NetDrawing::wire) fail("an exit of a net not asked as wire");
    }
    frames.push_back(f);
  }
  const SheetPacking p = check_packing(m, frames, paper);
  std::vector<PlacedFrame> placed;
  for (std::size_t g = 0; g < frames.size(); ++g)
    placed.push_back(check_placed(m, g, frames[g], p.slots[g], p.boxes[g]));
  check_bridges(m, std::move(placed), p);
}

void check_wires(const SchematicModel& m, const FrameGrid& before, const FrameWiring& w) {
  std::set<GridXY> pin_points;
  for (const PlacedPinPoint& p : placed_pin_points(m.parts, w.grid.placements))
    pin_points.insert(p.at);
  const WireGrid& g = before.grid.grid;
  for (const FrameWire& wire : w.grid.wires) {
    if (wire.points.empty()) fail("an empty frame wire");
    for (std::size_t i = 1; i < wire.points.size(); ++i)
      if (wire.points[i].x != wire.points[i - 1].x && wire.points[i].y != wire.points[i - 1].y)
        fail("a slanted frame wire run");
    for (const GridXY& p : unit_steps(wire.points)) {
      if (pin_points.count(p) || !g.contains(p.x, p.y)) continue;
      if (g.cells[g.index(p.x, p.y)].blocked) fail("a frame wire through a blocked point");
    }
  }
  if (w.grid.wire_tags.size() != w.grid.wires.size()) fail("wire tags out of step");
}

void layout_case(const std::uint8_t* data, std::size_t size) {
  const std::size_t split = std::min<std::size_t>(size, 2 + data[0]);
  const std::string text = schematic_designs::design_text(data + 1, split - 1);
  schematic_designs::Choices in(data + split, size - split);
  auto value = kv_json::parse_json_value(text);
  if (!value) return;
  auto design = kv_model::parse_design(*value);
  if (!design) design = kv_model::read_design(*value);
  if (!design) return;
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(*design, library());
  const SchematicModel m = build_schematic_model(circuit, library(), design->schematic, false);
  if (m.groups.empty() || m.nets.empty()) return;
  const std::size_t g = in.pick(unsigned(m.groups.size()));
  GroupLayout layout;
  std::vector<std::size_t> placed;
  for (std::size_t p : m.groups[g].parts) {
    if (in.pick(6) == 0) continue;
    SymbolPlacement q;
    q.x = std::int32_t(in.pick(60)) - 30;
    q.y = std::int32_t(in.pick(40)) - 20;
    q.mirrored = in.pick(2) == 1;
    q.turns = std::uint8_t(in.pick(4));
    q.text_side = TextSide(in.pick(3));
    layout.positions[p] = q;
    placed.push_back(p);
    const ModelPart& part = m.parts[p];
    for (std::size_t k = 0; k < part.pin_nets.size(); ++k)
      if (part.pin_nets[k] && in.pick(4) == 0) layout.label_pins[{p, k}] = in.pick(3);
  }
  for (unsigned k = in.pick(6); k > 0; --k) {
    PlacedLabel l;
    l.net = in.pick(unsigned(m.nets.size()));
    l.at = {std::int32_t(in.pick(60)) - 30, std::int32_t(in.pick(40)) - 20};
    l.form = LabelForm(in.pick(4));
    l.direction = PinSide(in.pick(4));
    l.id = in.pick(3);
    if (!placed.empty() && in.pick(2)) {
      const std::size_t p = placed[in.pick(unsigned(placed.size()))];
      if (!m.parts[p].symbol.pins.empty())
        l.pin = LabelPin{p, in.pick(unsigned(m.parts[p].symbol.pins.size()))};
    }
    layout.attachments.push_back(l);
  }
  if (!layout.attachments.empty() && in.pick(2)) {
    LabelGroup b;
    b.interface = "bus";
    b.length = double(in.pick(20));
    for (std::size_t i = 0; i < layout.attachments.size(); ++i) {
      if (layout.attachments[i].form != LabelForm::flag || in.pick(2)) continue;
      layout.attachments[i].group = 0;
      b.labels.push_back(i);
    }
    layout.label_groups.push_back(b);
  }
  std::set<UnwiredTerminal> unwired;
  for (unsigned k = in.pick(4); k > 0 && !placed.empty(); --k) {
    const std::size_t p = placed[in.pick(unsigned(placed.size()))];
    const ModelPart& part = m.parts[p];
    if (part.symbol.pins.empty()) continue;
    const std::size_t pin = in.pick(unsigned(part.symbol.pins.size()));
    const auto [at, side] = placed_pin(part, layout.positions.at(p), pin);
    (void)side;
    unwired.insert({part.pin_nets[pin].value_or(0), in.pick(3), at.x, at.y});
  }

  const std::optional<GridBox> area = placements_box(m.parts, layout.positions);
  const GridBox rect = area ? *area : GridBox{{0, 0}, {4, 4}};
  const FrameGrid before = build_frame_grid(m, g, layout.label_groups, layout.label_pins,
                                            layout.positions, layout.attachments, rect, unwired);
  const FrameWiring w =
      wire_frame(m, g, layout, layout.positions, layout.attachments, rect, unwired);
  check_wires(m, before, w);

  const FramedGroup f = frame_group(m, g, layout);
  const FrameSlot slot{{std::int32_t(in.pick(100)), std::int32_t(in.pick(100))}, 0};
  const GridBox box{{double(slot.at.x) + f.rect.min.x, double(slot.at.y) + f.rect.min.y},
                    {double(slot.at.x) + f.rect.max.x, double(slot.at.y) + f.rect.max.y}};
  const PlacedFrame p = check_placed(m, g, f, slot, box);
  for (const FrameWire& wire : p.wires)
    for (const GridXY& q : wire.points)
      if (!holds(p.rect, {{double(q.x), double(q.y)}, {double(q.x), double(q.y)}}))
        fail("a wire outside its frame");
}

void frames_case(schematic_designs::Choices& in) {
  SchematicModel m;
  std::vector<FramedGroup> frames;
  const unsigned n = in.pick(14);
  for (unsigned i = 0; i < n; ++i) {
    PartGroup g;
    g.id = "g" + std::to_string(i);
    g.title = "T" + std::to_string(i);
    g.order = std::int32_t(in.pick(4));
    g.first = in.pick(20);
    m.groups.push_back(g);
    FramedGroup f;
    const double lo_x = -double(in.pick(20));
    const double lo_y = -double(in.pick(20));
    const unsigned big = in.pick(8);
    const double w = double(in.pick(big == 0 ? 250 : 80)) * (big == 0 ? 3 : 1);
    const double h = double(in.pick(big == 1 ? 250 : 60)) * (big == 1 ? 2 : 1);
    f.rect = {{lo_x, lo_y}, {lo_x + w, lo_y + h}};
    switch (in.pick(4)) {
      case 0:
        f.positioned = true;
        f.position = {std::int32_t(in.pick(255)) * 2 - 60, std::int32_t(in.pick(255)) * 4 - 100};
        break;
      case 1: {
        f.placement_kind = std::uint8_t(in.pick(2));
        const double x = double(in.pick(255)) * 2 - 20, y = double(in.pick(255)) * 3 - 20;
        f.reference_rect = {{x, y}, {x + in.pick(60), y + in.pick(60)}};
        f.pinned_anchor = {std::int32_t(x) - std::int32_t(in.pick(30)),
                           std::int32_t(y) - std::int32_t(in.pick(30))};
        break;
      }
      default: break;
    }
    for (unsigned k = in.pick(4); k > 0; --k)
      f.terminals.push_back({in.pick(3), std::int32_t(lo_x + in.pick(unsigned(w) + 1)),
                             std::int32_t(lo_y + in.pick(unsigned(h) + 1)), PinSide(in.pick(4))});
    frames.push_back(f);
  }
  check_packing(m, frames, std::uint8_t(in.pick(6)));
}

}  // namespace

// The built-in library takes a long while to check in this instrumented build;
// it is built before the per-input time limit starts counting.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)library();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  try {
    if (data[0] & 1) {
      schematic_designs::Choices in(data + 1, size - 1);
      frames_case(in);
    } else if (data[0] % 4 == 2) {
      layout_case(data + 1, size - 1);
    } else {
      design_case(data + 2, size - 2, std::uint8_t(data[1] % 6));
    }
  } catch (const GeneratorFault& f) {
    fail(std::string("generator fault: ") + f.what());
  }
  return 0;
}
