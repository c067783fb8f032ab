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

using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;
using kv_model::CopperLayer;

// A header with a plated round pad, a plated slot and a bare hole.
inline kv_board::BundlePart header_part(std::string path) {
  kv_board::BundlePart part;
  part.path = std::move(path);
  part.footprint.name = "Hdr \"1x2\"";  // a name that must be cleaned to stay one token
  Pad round = Pad::make("1", PadType::tht, PadShape::circle, {0, 0}, {1.7, 1.7},
                        {kv_library::Layer::all_cu, kv_library::Layer::all_mask});
  round.drill = kv_library::Drill{1.0, std::nullopt, std::nullopt};
  Pad slot = Pad::make("2", PadType::tht, PadShape::oval, {2.54, 0}, {1.2, 2.4},
                       {kv_library::Layer::all_cu, kv_library::Layer::all_mask});
  slot.drill = kv_library::Drill{std::nullopt, kv_library::Point{0.6, 1.8}, std::nullopt};
  Pad hole = Pad::make("", PadType::npth, PadShape::circle, {5, 0}, {1, 1},
                       {kv_library::Layer::all_cu});
  hole.drill = kv_library::Drill{1.0, std::nullopt, std::nullopt};
  part.footprint.pads = {round, slot, hole};
  return part;
}

inline kv_model::ResolvedKeepout keepout(std::string id, double x, std::vector<CopperLayer> layers,
                                  std::vector<kv_model::KeepoutItem> forbid) {
  kv_model::ResolvedKeepout k;
  k.id = std::move(id);
  k.outline = kv_model::ResolvedRectArea{{x, -15}, {2, 2}, std::nullopt, 0};
  k.layers = std::move(layers);
  k.forbid = std::move(forbid);
  return k;
}

// Four layers: GND poured on In1.Cu (a plane) and on F.Cu (not one), a barrier that keeps
// HV apart from A and GND, keep-outs of each kind, a cut-out, copper text, an unplaced
// part, and hand-drawn, locked and automatic copper with an arc.
inline kv_board::BoardInput four_layer_input() {
  auto power = kv_board::testing::net_class("power", {"GND"});
  power.via = kv_model::ResolvedViaSize{0.4, 0.8};
  power.width = 0.4;
  BoardBuilder b = two_resistors();
  b.layers(4).net_class(power).cutout(kv_board::testing::rect_cutout("slot", 15, 10, 2, 6));
  b.part(header_part("j1")).place("j1", 0, 10);
  b.part(two_pad_part("r3"));  // never placed
  b.net("GND", {{"j1", "1"}}).net("HV", {{"j1", "2"}, {"r3", "1"}});
  b.zone("plane", "GND").zone("pour", "GND");
  kv_board::BoardInput input = b.input();
  input.zones[0].layers = {CopperLayer::Inner1};
  input.zones[1].layers = {CopperLayer::Front};
  input.keepouts = {
      keepout("no-wires", -15, {CopperLayer::Front}, {kv_model::KeepoutItem::tracks}),
      keepout("no-vias", -10, {CopperLayer::Front, CopperLayer::Inner1, CopperLayer::Inner2,
                               CopperLayer::Back},
              {kv_model::KeepoutItem::vias}),
      keepout("nothing", -5, {CopperLayer::Back},
              {kv_model::KeepoutItem::tracks, kv_model::KeepoutItem::vias}),
  };
  kv_model::ResolvedGraphic text;
  text.id = "mark";
  text.layer = kv_model::BoardLayer::BackCopper;
  text.shape = kv_model::ResolvedTextGraphic{"K", {10, -15}, 1.0, 0.15, 0, kv_model::Align::center};
  input.graphics = {text};
  input.process.isolation = {{{"j1"}, {"HV"}, {"A", "GND"}, 2.0}};
  input.tracks = {
      layout_track("hand", "A", {{-11, 0}, {-11, 3}}),
      layout_track("held", "GND", {{-9, 0}, {-9, -3}}, true, true, CopperLayer::Back),
      layout_track("bow", "A", {{9, 0}, {9, 3}}, true, false, CopperLayer::Inner2),
  };
  input.tracks[2].path.emplace_back(kv_model::ResolvedTrackArc{{10, 4}, {11, 3}});
  input.vias = {layout_via("v1", "GND", -9, -3)};
  return input;
}

// Eight nets with awkward names between two columns of parts, each routed: +5V by hand,
// "a b" locked, the rest by the router (the micro-amp net over an arc, x"y on the back
// between two vias). The names meet the net-name rules: a blank, a character outside
// ASCII, two names that meet once cleaned, an empty name and a net really named unnamed.
struct AwkwardNamesBoard {
  kv_board::BoardInput input;
  std::vector<std::string> names;  // two per row of parts, top row first
};

inline AwkwardNamesBoard awkward_names_board() {
  AwkwardNamesBoard out;
  out.names = {"+5V",
               "a b",
               "\xC2\xB5"
               "A",
               "x\"y",
               "x'y",
               "",
               "unnamed",
               "GND"};
  BoardBuilder builder;
  builder.thickness(1.6);
  const double rows[] = {12, 4, -4, -12};
  std::vector<kv_model::ResolvedTrack> tracks;
  for (std::size_t r = 0; r < 4; ++r) {
    const std::string left = "l" + std::to_string(r), right = "q" + std::to_string(r);
    const double y = rows[r];
    builder.part(two_pad_part(left)).part(two_pad_part(right));
    builder.place(left, -10, y).place(right, 10, y);
    const std::string& upper = out.names[2 * r];
    const std::string& lower = out.names[2 * r + 1];
    builder.net(upper, {{left, "1"}, {right, "1"}}).net(lower, {{left, "2"}, {right, "2"}});
    tracks.push_back(layout_track("u" + std::to_string(r), upper,
                                  {{-11, y}, {-11, y + 2}, {9, y + 2}, {9, y}}, true));
    tracks.push_back(layout_track("d" + std::to_string(r), lower,
                                  {{-9, y}, {-9, y - 2}, {11, y - 2}, {11, y}}, true));
  }
  kv_board::BoardInput input = builder.input();
  tracks[0].auto_routed = false;  // +5V by hand
  tracks[1].locked = true;        // a b locked
  // The micro-amp net bows up over an arc.
  tracks[2].path = {kv_model::ResolvedXy{-11, 4}, kv_model::ResolvedXy{-11, 6},
                    kv_model::ResolvedTrackArc{{-1, 7}, {9, 6}}, kv_model::ResolvedXy{9, 4}};
  // x"y runs on the back between two vias.
  tracks[3] = layout_track("d1a", out.names[3], {{-9, 4}, {-9, 2}}, true);
  tracks.push_back(layout_track("d1b", out.names[3], {{-9, 2}, {11, 2}}, true, false,
                                kv_model::CopperLayer::Back));
  tracks.push_back(layout_track("d1c", out.names[3], {{11, 2}, {11, 4}}, true));
  input.tracks = tracks;
  input.vias = {layout_via("v1", out.names[3], -9, 2, true),
                layout_via("v2", out.names[3], 11, 2, true)};
  out.input = std::move(input);
  return out;
}

}  // namespace kv_specctra::testing
