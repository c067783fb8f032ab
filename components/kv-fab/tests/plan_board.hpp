// Boards made part by part for the assembly plan tests: parts with pads, the
// circuit's components, the design's assembly settings and the footprints.
//
//   PlanBoard b;
//   auto r1 = b.part("r1", "R1", "R_0402", {10, 5});
//   b.pad(r1, "1", {-0.5, 0}, {0.6, 0.5});
//   b.component("r1").value = "10k";
//   AssemblyPlan plan = plan_assembly(b.input(), {{Side::Top}, {}}, 5, profile, {0, 0}, true);
#pragma once

#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <utility>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fabs/process.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_fab::testing {

constexpr std::int64_t MM = 1'000'000;

inline std::int64_t nm(double mm) { return static_cast<std::int64_t>(std::llround(mm * 1e6)); }

struct PlanBoard {
  kv_board::BuiltBoard board;
  kv_circuit::Circuit circuit;
  kv_model::Assembly assembly;
  std::deque<kv_library::Footprint> footprints;  // stable addresses
  std::unordered_map<std::string, const kv_library::Footprint*> by_path;

  PlanBoard() {
    board.copper_layers = {kv_board::F_CU, kv_board::B_CU};
    kv_geom::Polygon p;
    p.outer.points = {{0, 0}, {50 * MM, 0}, {50 * MM, 40 * MM}, {0, 40 * MM}};
    board.area = kv_geom::PolygonSet::from_polygon(std::move(p));
  }

  // A placed part whose footprint origin is at (x, y) mm; its pads follow.
  std::size_t part(std::string path, std::string designator, std::string footprint,
                   std::array<double, 2> at, double rotation = 0, bool bottom = false) {
    kv_board::BoardPart part;
    part.id = path;
    part.designator = std::move(designator);
    part.footprint = footprint;
    part.position = {nm(at[0]), nm(at[1])};
    part.rotation = rotation;
    part.bottom = bottom;
    part.placed = true;
    part.pads = {board.pads.size(), board.pads.size()};
    board.parts.push_back(part);
    footprints.emplace_back();
    footprints.back().name = std::move(footprint);
    by_path[path] = &footprints.back();
    return board.parts.size() - 1;
  }

  kv_library::Footprint& footprint(std::size_t part) { return footprints[part]; }

  // A rectangular pad of the last part, at (x, y) mm from the part's origin (no
  // turn applied), of the size in mm; the footprint gets the same pad.
  kv_board::BoardPad& pad(std::size_t part, std::string number, std::array<double, 2> at,
                          std::array<double, 2> size, bool plated_hole = false) {
    kv_board::BoardPart& p = board.parts[part];
    kv_board::BoardPad pad;
    pad.part = part;
    pad.number = number;
    pad.index = p.pads.end - p.pads.begin;
    pad.position = {p.position.x + nm(at[0]), p.position.y + nm(at[1])};
    const std::int64_t hw = nm(size[0] / 2), hh = nm(size[1] / 2);
    kv_geom::Polygon rect;
    rect.outer.points = {{pad.position.x - hw, pad.position.y - hh},
                         {pad.position.x + hw, pad.position.y - hh},
                         {pad.position.x + hw, pad.position.y + hh},
                         {pad.position.x - hw, pad.position.y + hh}};
    pad.stroke = kv_board::Stroke::polygon(std::move(rect), 0);
    pad.shape.shape = kv_board::BoardPadShape::Rect{2 * hw, 2 * hh};
    pad.layers = {p.bottom ? kv_board::B_CU : kv_board::F_CU};
    kv_library::Pad fp = kv_library::Pad::smd(number, kv_library::PadShape::rect, at, size);
    if (plated_hole) {
      kv_board::BoardHole hole;
      hole.centre = pad.position;
      hole.diameter = std::min(2 * hw, 2 * hh) / 2;
      hole.plated = true;
      hole.kind = 1;
      pad.hole = hole;
      pad.layers = {kv_board::F_CU, kv_board::B_CU};
      fp.type = kv_library::PadType::tht;
      fp.layers = {kv_library::Layer::all_cu, kv_library::Layer::all_mask};
      fp.drill = kv_library::Drill{size[0] / 2, std::nullopt, std::nullopt};
    }
    footprints[part].pads.push_back(fp);
    board.pads.push_back(pad);
    ++p.pads.end;
    return board.pads.back();
  }

  kv_circuit::Component& component(const std::string& path) {
    for (auto& c : circuit.components)
      if (c.path == path) return c;
    kv_circuit::Component c;
    c.path = path;
    circuit.components.push_back(c);
    return circuit.components.back();
  }

  FabInput input() const { return FabInput{&board, nullptr, &circuit, &assembly, by_path}; }
};

// A 50 x 40 mm board whose outline's lower-left corner is at (10, 5) mm, built for the
// process `key` with its default options; one copper layer when asked.
inline PlanBoard process_board(std::string_view key, std::uint32_t layers = 2) {
  PlanBoard b;
  kv_geom::Polygon p;
  p.outer.points = {{10 * MM, 5 * MM}, {60 * MM, 5 * MM}, {60 * MM, 45 * MM}, {10 * MM, 45 * MM}};
  b.board.area = kv_geom::PolygonSet::from_polygon(std::move(p));
  b.board.outline.polygons = b.board.area;
  kv_geom::Path outline{.start = {10 * MM, 5 * MM}, .steps = {}};
  outline.line_to({60 * MM, 5 * MM}).line_to({60 * MM, 45 * MM}).line_to({10 * MM, 45 * MM}).close();
  b.board.outline.paths = {outline};
  if (layers == 1) b.board.copper_layers = {kv_board::F_CU};
  const kv_fabs::ProcessRef process = *kv_fabs::find_process(key);
  b.board.process.process = process;
  b.board.process.options = kv_fabs::default_options(process);
  b.board.process.minimum = kv_fabs::rules_for(process, b.board.process.options);
  return b;
}

}  // namespace kv_fab::testing
