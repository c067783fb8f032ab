#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kv-specctra/network.hpp"
#include "kv-specctra/routes.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {
namespace {

using kv_geom::Point;

// Nets a (class Power, field side of barriers 1 and 3, b on their other side), b and c
// (default class), d (Power, field side of barrier 2, c on its other side).
kv_board::BuiltBoard barrier_board() {
  kv_board::BuiltBoard board;
  board.copper_layers = {0, 3};
  board.recommended.clearance = 200'000;
  board.recommended.track_width = 150'000;
  kv_board::BoardNetClass def;
  def.name = "Default";
  def.width = 250'000;
  kv_board::BoardNetClass power;
  power.name = "Po\"wer";
  power.width = 500'000;
  power.clearance = 250'000;
  board.classes = {def, power};
  board.nets = {{"a", 1}, {"b", 0}, {"c", 0}, {"d", 1}};
  kv_board::IsolationBarrier first;
  first.field = {0};
  first.logic = {1};
  first.gap = 400'000;
  kv_board::IsolationBarrier second;
  second.field = {3};
  second.logic = {2};
  second.gap = 100'000;
  kv_board::IsolationBarrier third = first;
  third.gap = 600'000;
  board.barriers = {first, second, third};
  for (int i = 0; i < 10; ++i) {
    kv_board::BoardPad pad;
    pad.net = i < 9 ? std::optional<std::size_t>(1) : std::nullopt;
    board.pads.push_back(pad);
  }
  return board;
}

TEST(SpecctraNetwork, NetsClassesAndBarrierPairs) {
  const auto board = barrier_board();
  std::vector<std::pair<std::size_t, std::string>> refs;
  for (std::size_t i = 0; i < 10; ++i) refs.emplace_back(i, "R" + std::to_string(i) + "-1");
  SexprWriter w;
  NetworkCounts counts;
  write_network(w, board, net_names(board), refs, {"Via[0-1]_600:300_um", ""}, 2'000, counts);
  EXPECT_EQ(w.finish(),
            "(network\n"
            "  (net a\n"
            "    (pins))\n"
            "  (net b\n"
            "    (pins\n"
            "      R0-1 R1-1 R2-1 R3-1 R4-1 R5-1 R6-1 R7-1\n"
            "      R8-1))\n"
            "  (net c\n"
            "    (pins))\n"
            "  (net d\n"
            "    (pins))\n"
            "  (class kicad_default\n"
            "    b c\n"
            "    (circuit (use_via \"Via[0-1]_600:300_um\"))\n"
            "    (rule (width 250) (clearance 202)))\n"
            "  (class \"Po'wer.field1+3\"\n"
            "    a\n"
            "    (rule (width 500) (clearance 252)))\n"
            "  (class \"Po'wer.field2\"\n"
            "    d\n"
            "    (rule (width 500) (clearance 252)))\n"
            "  (class_class (classes kicad_default \"Po'wer.field1+3\") (rule (clearance 602)))\n"
            "  (class_class (classes kicad_default \"Po'wer.field2\") (rule (clearance 252))))\n");
  EXPECT_EQ(counts.nets, 4u);
  EXPECT_EQ(counts.classes, 3u);
  EXPECT_EQ(counts.class_pairs, 2u);
}

TEST(SpecctraNetwork, ClassNamesThatMeetAfterCleaningStayApart) {
  kv_board::BuiltBoard board;
  board.copper_layers = {0};
  kv_board::BoardNetClass c;
  board.classes = {c, c, c};
  board.classes[1].name = "A\"B";
  board.classes[2].name = "A'B";
  board.nets = {{"x", 1}, {"y", 2}};
  SexprWriter w;
  NetworkCounts counts;
  write_network(w, board, net_names(board), {}, {}, 0, counts);
  const std::string text = w.finish();
  EXPECT_NE(text.find("(class \"A'B\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(class \"A'B~2\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("circuit"), std::string::npos);
}

TEST(SpecctraWiring, CarriedCopperAndItsTypes) {
  kv_board::BuiltBoard board;
  board.copper_layers = {0, 3};
  board.nets = {{"+5V", 0}, {"GND", 0}};
  auto track = [&](bool auto_routed, bool locked, std::size_t net) {
    kv_board::BoardTrack t;
    t.net = net;
    t.width = 250'000;
    t.layer = 3;
    t.auto_routed = auto_routed;
    t.locked = locked;
    t.pieces.push_back({kv_board::TrackPiece::Line{{0, 0}, {1'000'000, 0}}});
    t.pieces.push_back({kv_board::TrackPiece::Line{{1'000'000, 0}, {1'000'000, 1'000'050}}});
    board.tracks.push_back(t);
  };
  track(false, false, 0);
  track(true, true, 1);
  track(true, false, 1);
  auto via = [&](bool auto_routed, bool locked, Coord d) {
    kv_board::BoardVia v;
    v.net = 1;
    v.position = {500'000, -500'000};
    v.diameter = d;
    v.drill = d / 2;
    v.auto_routed = auto_routed;
    v.locked = locked;
    board.vias.push_back(v);
  };
  via(false, false, 600'000);
  via(true, false, 800'000);

  for (const bool all : {false, true}) {
    DsnOptions options;
    options.include_auto_routes = all;
    PadstackRegistry registry;
    const auto padstacks = register_board_vias(board, options, registry);
    EXPECT_EQ(registry.entries().size(), all ? 2u : 1u);
    SexprWriter w;
    NetworkCounts counts;
    write_wiring(w, board, net_names(board), padstacks, options, counts);
    const std::string text = w.finish();
    const std::string wire_a =
        "  (wire\n    (path B.Cu 250\n      0 0  1000 0  1000 1000.1)\n"
        "    (net \"+5V\") (type protect))\n";
    EXPECT_TRUE(text.starts_with("(wiring\n" + wire_a)) << text;
    EXPECT_NE(text.find("(net GND) (type protect))"), std::string::npos);
    EXPECT_EQ(text.find("(type normal)") != std::string::npos, all) << text;
    EXPECT_NE(text.find("  (via \"Via[0-1]_600:300_um\" 500 -500 (net GND) (type protect))"),
              std::string::npos);
    EXPECT_EQ(text.find("Via[0-1]_800:400_um") != std::string::npos, all);
    EXPECT_EQ(counts.wires, all ? 3u : 2u);
    EXPECT_EQ(counts.vias, all ? 2u : 1u);

    // The wiring reads back as a routed design: the same wires and vias, in nanometres.
    const std::string design = "(pcb x (unit um) " + text + ")";
    auto routes = read_specctra_session(design);
    ASSERT_TRUE(routes) << routes.error();
    ASSERT_EQ(routes->wires.size(), counts.wires);
    EXPECT_EQ(routes->wires[0].net, "+5V");
    EXPECT_EQ(routes->wires[0].points,
              (std::vector<Point>{{0, 0}, {1'000'000, 0}, {1'000'000, 1'000'100}}));
    EXPECT_TRUE(routes->wires[0].fixed);
    ASSERT_EQ(routes->vias.size(), counts.vias);
    EXPECT_EQ(parse_via_padstack_name(routes->vias[0].padstack),
              (std::pair<Coord, Coord>{600'000, 300'000}));
  }
}

TEST(SpecctraWiring, ArcsAreFlattenedWithinAMicrometre) {
  kv_board::BuiltBoard board;
  board.copper_layers = {0, 3};
  board.nets = {{"N", 0}};
  kv_board::BoardTrack t;
  t.width = 200'000;
  t.pieces.push_back({kv_geom::CircularArc{{0, 0}, {1'000'000, 0}, {0, 1'000'000}, 90.0}});
  board.tracks.push_back(t);
  kv_board::BoardTrack dot = t;
  dot.pieces = {{kv_board::TrackPiece::Line{{5, 5}, {5, 5}}}};
  board.tracks.push_back(dot);
  SexprWriter w;
  NetworkCounts counts;
  write_wiring(w, board, net_names(board), {}, {}, counts);
  auto routes = read_specctra_session("(pcb x (unit um) " + w.finish() + ")");
  ASSERT_TRUE(routes) << routes.error();
  ASSERT_EQ(routes->wires.size(), 2u);
  const auto& pts = routes->wires[0].points;
  ASSERT_GT(pts.size(), 3u);
  EXPECT_EQ(pts.front(), (Point{1'000'000, 0}));
  EXPECT_EQ(pts.back(), (Point{0, 1'000'000}));
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const double r = std::hypot(double(pts[i].x), double(pts[i].y));
    EXPECT_NEAR(r, 1e6, 100) << i;  // points on the arc, to the file's 100 nm step
    const double mx = (pts[i].x + pts[i + 1].x) / 2.0, my = (pts[i].y + pts[i + 1].y) / 2.0;
    EXPECT_LT(1e6 - std::hypot(mx, my), 1'100) << i;  // chords within 1 um
  }
  EXPECT_EQ(routes->wires[1].points.size(), 2u);  // equal ends still make a wire
}

}  // namespace
}  // namespace kv_specctra
