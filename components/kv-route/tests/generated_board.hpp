// Boards made the way a design makes them: footprints from the library's generators,
// placed by name through prepare_board and build_board, each pin on a net of its own
// unless a net is given for it, with optional pours.
//
//   GeneratedBoard g;
//   g.part("u1", qfn32(1.0), 0, 0);
//   g.join("GND", {{"u1", "33"}, {"u1", "8"}});
//   g.pour("GND", kv_model::CopperLayer::Back);
//   auto board = g.build();
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/build.hpp"
#include "kv-board/input.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-model/ids.hpp"

namespace kv_route::testing {

namespace gen {

inline kv_library::Footprint small_outline(const std::string& package) {
  kv_library::SmallOutlineParams p;
  p.package = package;
  return *kv_library::FootprintGenerator{p}.build();
}

inline kv_library::Footprint qfp(const std::string& package) {
  kv_library::QfpParams p;
  p.package = package;
  return *kv_library::FootprintGenerator{p}.build();
}

inline kv_library::Footprint sot(kv_library::SotPackage package) {
  kv_library::SotParams p;
  p.package = package;
  return *kv_library::FootprintGenerator{p}.build();
}

// A 5 × 5 mm QFN-32 at 0.5 mm with an exposed pad (number "33", 3.1 mm unless told);
// paste coverage 1 is one opening over the whole pad, the default coverage four windows.
inline kv_library::Footprint qfn32(std::optional<double> paste_coverage, double exposed = 3.1) {
  kv_library::NoLeadParams p;
  p.pins_x = 8;
  p.pins_y = 8;
  p.pitch = 0.5;
  p.body_x = {4.9, 5.1};
  p.body_y = {4.9, 5.1};
  p.terminal_length = {0.3, 0.5};
  p.terminal_width = {0.18, 0.3};
  p.height = 0.9;
  p.exposed_pad = kv_library::Point{exposed, exposed};
  p.paste_coverage = paste_coverage;
  return *kv_library::FootprintGenerator{p}.build();
}

inline kv_library::Footprint header(
    std::uint32_t rows, std::uint32_t pins, double pitch = 2.54,
    kv_library::HeaderStyle style = kv_library::HeaderStyle::vertical) {
  kv_library::HeaderParams p;
  p.pitch = pitch;
  p.rows = rows;
  p.pins_per_row = pins;
  p.style = style;
  return *kv_library::FootprintGenerator{p}.build();
}

}  // namespace gen

struct GeneratedBoard {
  struct Placed {
    std::string path;
    kv_library::Footprint footprint;
    double x = 0, y = 0, rotate = 0;
    bool bottom = false;
  };
  std::vector<Placed> parts;
  std::vector<kv_board::BundleNet> nets;
  std::vector<std::pair<std::string, kv_model::CopperLayer>> pours;
  std::optional<kv_model::ResolvedThermal> thermal;  // of every pour
  std::optional<double> pour_clearance;
  std::uint32_t layers = 2;
  double width = 30, height = 30;  // mm, centred on the origin
  std::vector<kv_model::ResolvedNetClass> classes;  // after "default"
  std::vector<kv_model::ResolvedTrack> tracks;      // drawn before routing

  GeneratedBoard& part(std::string path, kv_library::Footprint fp, double x, double y,
                       double rotate = 0, bool bottom = false) {
    parts.push_back({std::move(path), std::move(fp), x, y, rotate, bottom});
    return *this;
  }
  GeneratedBoard& join(std::string net, std::vector<kv_board::NetMember> members) {
    nets.push_back({std::move(net), std::move(members)});
    return *this;
  }
  GeneratedBoard& pour(std::string net, kv_model::CopperLayer layer) {
    pours.emplace_back(std::move(net), layer);
    return *this;
  }

  // The input: rules 0.2 mm clearance and track, vias 0.6 / 0.3 mm; every numbered pin
  // not joined explicitly gets the net "<path>.<pin>".
  std::expected<kv_board::BoardInput, std::string> input() const {
    kv_model::ResolvedDesign design;
    design.version = 1;
    design.title = "Escape goldens";
    kv_model::ResolvedBoard board;
    board.outline = kv_model::ResolvedRectOutline{{width, height}, std::nullopt, std::nullopt};
    board.layers = layers;
    board.thickness = 1.6;
    kv_model::ResolvedNetClass all;
    all.id = "default";
    board.net_classes.push_back(all);
    for (const auto& c : classes) board.net_classes.push_back(c);
    board.rules.clearance = 0.2;
    board.rules.track_width = 0.2;
    board.rules.via_diameter = 0.6;
    board.rules.via_drill = 0.3;
    design.board = std::move(board);
    design.layout.tracks = tracks;
    for (std::size_t i = 0; i < pours.size(); ++i) {
      kv_model::ResolvedZone z;
      z.id = "pour" + std::to_string(i + 1);
      z.net = pours[i].first;
      z.layers = {pours[i].second};
      z.thermal = thermal;
      z.clearance = pour_clearance;
      design.layout.zones.push_back(std::move(z));
    }
    kv_board::CircuitBundle bundle;
    std::set<std::pair<std::string, std::string>> joined;
    for (const auto& n : nets)
      for (const auto& m : n.members) joined.insert({m.part, m.pin});
    bundle.nets = nets;
    int count = 0;
    for (const Placed& p : parts) {
      kv_board::BundlePart part;
      part.path = p.path;
      part.designator = "U" + std::to_string(++count);
      part.footprint = p.footprint;
      bundle.parts.push_back(std::move(part));
      std::set<std::string> seen;
      for (const auto& pad : p.footprint.pads) {
        if (pad.number.empty() || !seen.insert(pad.number).second) continue;
        if (joined.contains({p.path, pad.number})) continue;
        bundle.nets.push_back({p.path + "." + pad.number, {{p.path, pad.number}}});
      }
      kv_model::ResolvedPlacement place;
      place.at = {p.x, p.y};
      place.rotate = p.rotate;
      place.side = p.bottom ? kv_model::Side::bottom : kv_model::Side::top;
      auto path = kv_model::parse_part_path(p.path);
      if (!path) return std::unexpected(path.error());
      design.layout.place.emplace(*path, place);
    }
    return kv_board::prepare_board(design, std::move(bundle));
  }

  std::expected<kv_board::BuiltBoard, std::string> build() const {
    auto in = input();
    if (!in) return std::unexpected(in.error());
    return kv_board::build_board(*in, kv_board::EmptyDrawings{});
  }
};

}  // namespace kv_route::testing
