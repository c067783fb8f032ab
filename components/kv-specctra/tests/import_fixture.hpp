// The boards the route import tests work on: two resistors side by side whose nets A and
// GND each need one connection, written as the export writes them, and the session a
// router would give back for them.
#pragma once

#include <string>
#include <vector>

#include "kv-board/tests/board_builder.hpp"
#include "kv-specctra/routes.hpp"

namespace kv_specctra::testing {

using kv_board::testing::BoardBuilder;

// Two square pads 2 mm apart on F.Cu, "1" left and "2" right.
inline kv_board::BundlePart two_pad_part(std::string path) {
  kv_board::BundlePart part;
  part.path = std::move(path);
  part.footprint.name = "R_2";
  for (const auto& [number, x] : {std::pair{"1", -1.0}, std::pair{"2", 1.0}}) {
    part.footprint.pads.push_back(
        kv_library::Pad::smd(number, kv_library::PadShape::rect, {x, 0}, {0.8, 0.8}));
  }
  part.footprint.courtyard = {{-1.6, -0.6}, {1.6, -0.6}, {1.6, 0.6}, {-1.6, 0.6}};
  return part;
}

// r1 at (-10, 0), r2 at (10, 0); A joins both pads "1", GND both pads "2".
inline BoardBuilder two_resistors() {
  BoardBuilder b;
  b.thickness(1.6);
  b.part(two_pad_part("r1")).part(two_pad_part("r2"));
  b.place("r1", -10, 0).place("r2", 10, 0);
  b.net("A", {{"r1", "1"}, {"r2", "1"}});
  b.net("GND", {{"r1", "2"}, {"r2", "2"}});
  return b;
}

inline kv_model::ResolvedTrack layout_track(
    std::string id, std::string net, std::vector<kv_model::ResolvedXy> points,
    bool auto_routed = false, bool locked = false,
    kv_model::CopperLayer layer = kv_model::CopperLayer::Front) {
  kv_model::ResolvedTrack t;
  t.id = std::move(id);
  t.net = std::move(net);
  t.layer = layer;
  t.width = 0.25;
  for (const auto& p : points) t.path.emplace_back(p);
  t.auto_routed = auto_routed;
  t.locked = locked;
  return t;
}

inline kv_model::ResolvedVia layout_via(std::string id, std::string net, double x, double y,
                                        bool auto_routed = false) {
  kv_model::ResolvedVia v;
  v.id = std::move(id);
  v.net = std::move(net);
  v.at = {x, y};
  v.drill = 0.3;
  v.diameter = 0.6;
  v.auto_routed = auto_routed;
  return v;
}

// A file of tests/data.
inline std::string data_text(const std::string& name) {
  return kv_board::testing::read_file(std::filesystem::path(KV_TEST_DATA_DIR) / name);
}

// The session a router gives back for two_resistors(), in the form Freerouting writes:
// A in one wire over the top; GND down from r1's pad (the hand-drawn track that the
// board already has, protected), through a via, along B.Cu and up through a second via
// to r2's pad. Units of 0.1 um.
inline std::string routed_session() { return data_text("two_resistors.ses"); }

}  // namespace kv_specctra::testing
