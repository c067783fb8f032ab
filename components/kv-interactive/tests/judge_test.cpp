// The commit judged by the board's own checks: the change record of a route, a drag or a
// stitching is read back with the layout item readers, laid onto the board, and the board
// is connected and checked in full again. New findings of the clearance rules are
// compared by id with the report before, and a route that completes must lower its net's
// open connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "kv-board/connectivity.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/layout_items.hpp"
#include "kv-board/pairs.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-geom/units.hpp"
#include "kv-interactive/commit.hpp"
#include "kv-interactive/drag.hpp"
#include "kv-interactive/session.hpp"
#include "kv-interactive/stitch.hpp"
#include "kv-model/changes.hpp"

namespace kv_interactive::testing {
namespace {

using kv_board::fill_testing::FillBoard;
constexpr Coord JUDGE_MM = 1'000'000;

const std::set<std::string_view> CLEARANCE_RULES{"short",          "clearance", "edge-clearance",
                                                 "hole-clearance", "hole-to-hole", "keepout",
                                                 "isolation",      "acid-trap"};

struct Checked {
  kv_board::Connectivity connectivity;
  std::set<std::string> findings;
};

Checked check(const BuiltBoard& board) {
  Checked out;
  out.connectivity = kv_board::board_connectivity(board, nullptr);
  auto report = kv_board::run_drc(board, nullptr, out.connectivity, {});
  EXPECT_TRUE(report.has_value());
  if (report)
    for (const auto& f : report->findings)
      if (CLEARANCE_RULES.contains(f.rule)) out.findings.insert(f.id);
  return out;
}

Coord nm(double mm) { return *kv_geom::mm_to_nm(mm); }
Point nm_point(const kv_model::ResolvedXy& p) { return {nm(p.x), nm(p.y)}; }

// The board with the commit's tracks and vias laid on (replacing same ids) and its removals
// taken out, as the design would build it.
BuiltBoard applied(const BuiltBoard& before, const RouteCommit& commit) {
  EXPECT_TRUE(kv_model::parse_changes(commit.changes).has_value());
  BuiltBoard b = before;
  const kv_json::Object& layout = commit.changes.object().find("layout")->object();
  auto net_of = [&](const std::string& name) { return *b.net_index(name); };
  if (const auto* tracks = layout.find("tracks"))
    for (const kv_json::Value& v : tracks->array()) {
      auto t = kv_board::track_from_value(v);
      EXPECT_TRUE(t.has_value()) << t.error();
      kv_board::BoardTrack track;
      track.id = t->id;
      track.net = net_of(t->net);
      track.layer = static_cast<CopperCode>(t->layer.value());
      track.width = nm(t->width);
      for (std::size_t i = 1; i < t->path.size(); ++i)
        track.pieces.push_back({kv_board::TrackPiece::Line{
            nm_point(std::get<kv_model::ResolvedXy>(t->path[i - 1])),
            nm_point(std::get<kv_model::ResolvedXy>(t->path[i]))}});
      std::erase_if(b.tracks, [&](const kv_board::BoardTrack& o) { return o.id == track.id; });
      b.tracks.push_back(std::move(track));
    }
  if (const auto* vias = layout.find("vias"))
    for (const kv_json::Value& v : vias->array()) {
      auto r = kv_board::via_from_value(v);
      EXPECT_TRUE(r.has_value()) << r.error();
      kv_board::BoardVia via;
      via.id = r->id;
      via.net = net_of(r->net);
      via.position = nm_point(r->at);
      via.drill = nm(r->drill);
      via.diameter = nm(r->diameter);
      via.layers = b.copper_layers;
      std::erase_if(b.vias, [&](const kv_board::BoardVia& o) { return o.id == via.id; });
      b.vias.push_back(std::move(via));
    }
  if (const auto* remove = layout.find("removeTracks"))
    for (const kv_json::Value& id : remove->array())
      std::erase_if(b.tracks, [&](const kv_board::BoardTrack& o) { return o.id == id.string(); });
  b.holes.clear();
  for (std::size_t i = 0; i < b.pads.size(); ++i)
    if (b.pads[i].hole) b.holes.push_back(*b.pads[i].hole);
  for (std::size_t v = 0; v < b.vias.size(); ++v) {
    kv_board::BoardHole h;
    h.centre = b.vias[v].position;
    h.diameter = b.vias[v].drill;
    h.plated = true;
    h.owner = {kv_board::HoleOwner::Kind::Via, v};
    h.net = b.vias[v].net;
    b.holes.push_back(h);
  }
  kv_board::index_copper(b);
  return b;
}

std::vector<std::string> fresh(const Checked& before, const Checked& after) {
  std::vector<std::string> out;
  for (const std::string& id : after.findings)
    if (!before.findings.contains(id)) out.push_back(id);
  return out;
}

// Two pads of net A 12 mm apart with a pad, a track and a via of other nets between.
BuiltBoard crowded_board() {
  FillBoard fb(30 * JUDGE_MM, 20 * JUDGE_MM);
  fb.nets({"A", "B", "C"});
  const auto a = fb.net("A"), b = fb.net("B"), c = fb.net("C");
  fb.pad(a, {kv_board::BoardPadShape::Circle{JUDGE_MM}}, {4 * JUDGE_MM, 10 * JUDGE_MM});
  fb.pad(a, {kv_board::BoardPadShape::Circle{JUDGE_MM}}, {16 * JUDGE_MM, 10 * JUDGE_MM});
  fb.pad(b, {kv_board::BoardPadShape::Circle{2 * JUDGE_MM}}, {10 * JUDGE_MM, 10 * JUDGE_MM});
  fb.track(c, kv_board::F_CU, {{8 * JUDGE_MM, 12 * JUDGE_MM}, {8 * JUDGE_MM, 16 * JUDGE_MM}}, 200'000);
  fb.via(c, {12 * JUDGE_MM, 8'500'000});
  BuiltBoard board = fb.build();
  board.classes[0].width = 200'000;
  board.classes[0].via_drill = 300'000;
  board.classes[0].via_diameter = 600'000;
  return board;
}

TEST(Judge, ARouteInWalkaroundOrShoveModeAddsNoClearanceFinding) {
  const auto board = std::make_shared<const BuiltBoard>(crowded_board());
  const Checked before = check(*board);
  const std::size_t a = *board->net_index("A");
  ASSERT_GT(before.connectivity.nets[a].unrouted, 0u);
  for (Mode mode : {Mode::Walkaround, Mode::Shove}) {
    StartOptions o;
    o.at = {4, 10};
    o.mode = mode;
    o.budget = 0.0;
    auto s = start_route(board, nullptr, o);
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_TRUE(move_route_to(*s, 16, 10).has_value());
    auto done = end_route(std::move(*s));
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(done->completes);
    const BuiltBoard after_board = applied(*board, *done);
    const Checked after = check(after_board);
    const auto added = fresh(before, after);
    EXPECT_TRUE(added.empty()) << done->summary << ": " << (added.empty() ? "" : added.front());
    EXPECT_EQ(done->completes,
              after.connectivity.nets[a].unrouted < before.connectivity.nets[a].unrouted);
  }
}

TEST(Judge, AnIgnoreModeRouteThroughCopperIsCaught) {
  // The judge can fail: the same route in ignore mode runs through the other nets' pad.
  const auto board = std::make_shared<const BuiltBoard>(crowded_board());
  const Checked before = check(*board);
  StartOptions o;
  o.at = {4, 10};
  o.mode = Mode::Ignore;
  o.budget = 0.0;
  auto s = start_route(board, nullptr, o);
  ASSERT_TRUE(s.has_value());
  ASSERT_TRUE(move_route_to(*s, 16, 10).has_value());
  auto done = end_route(std::move(*s));
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(fresh(before, check(applied(*board, *done))).empty());
}

TEST(Judge, ADragInShoveModeAddsNoClearanceFinding) {
  const auto board = std::make_shared<const BuiltBoard>(crowded_board());
  const Checked before = check(*board);
  DragStart d;
  d.at = {8, 14};
  d.mode = Mode::Shove;
  d.budget = 0.0;
  auto s = start_drag(board, d);
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_TRUE(move_drag_to(*s, 11, 14).has_value());
  auto done = end_drag(std::move(*s));
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_GT(done->moved, 0u);
  const auto added = fresh(before, check(applied(*board, *done)));
  EXPECT_TRUE(added.empty()) << done->summary << ": " << (added.empty() ? "" : added.front());
}

TEST(Judge, AStitchedPourAddsNoClearanceFindingAndKeepsItsViasInside) {
  // A GND pour with a signal track across it: the stitching vias must clear the track and
  // stay inside the zone's outline.
  FillBoard fb(20 * JUDGE_MM, 20 * JUDGE_MM);
  fb.nets({"GND", "S"});
  fb.zone("gnd", fb.net("GND"), {kv_board::F_CU, kv_board::B_CU});
  fb.track(fb.net("S"), kv_board::F_CU, {{2 * JUDGE_MM, 10 * JUDGE_MM}, {18 * JUDGE_MM, 10 * JUDGE_MM}}, 250'000);
  BuiltBoard board = fb.build();
  board.classes[0].via_drill = 300'000;
  board.classes[0].via_diameter = 600'000;
  const Checked before = check(board);
  auto done = stitch_zone(board, {"gnd", std::nullopt, std::nullopt, 1.5, false});
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_GT(done->added_vias, 3u);
  const BuiltBoard after_board = applied(board, *done);
  ASSERT_EQ(after_board.vias.size(), board.vias.size() + done->added_vias);
  for (std::size_t v = board.vias.size(); v < after_board.vias.size(); ++v) {
    const kv_board::BoardVia& via = after_board.vias[v];
    EXPECT_EQ(via.net, *board.net_index("GND"));
    EXPECT_EQ(kv_geom::locate_in_rings(board.zones[0].shape.polygons, via.position),
              kv_geom::PointLocation::Inside)
        << via.id;
  }
  const auto added = fresh(before, check(after_board));
  EXPECT_TRUE(added.empty()) << done->summary << ": " << (added.empty() ? "" : added.front());
}

TEST(Judge, ACommittedPairAddsNoClearanceFindingAndMeasuresCoupled) {
  FillBoard fb(20 * JUDGE_MM, 20 * JUDGE_MM);
  fb.nets({"D+", "D-"});
  const auto p = fb.net("D+"), n = fb.net("D-");
  fb.pad(p, {kv_board::BoardPadShape::Circle{500'000}}, {4 * JUDGE_MM, 4 * JUDGE_MM});
  fb.pad(n, {kv_board::BoardPadShape::Circle{500'000}}, {5 * JUDGE_MM, 4 * JUDGE_MM});
  BuiltBoard built = fb.build();
  built.classes[0].width = 200'000;
  built.classes[0].pair = kv_board::PairRules{200'000, 200'000};
  built.classes[0].via_drill = 300'000;
  built.classes[0].via_diameter = 600'000;
  const auto board = std::make_shared<const BuiltBoard>(std::move(built));
  const Checked before = check(*board);
  StartOptions o;
  o.at = {4, 4};
  o.pair = true;
  o.budget = 0.0;
  auto s = start_route(board, nullptr, o);
  ASSERT_TRUE(s.has_value()) << s.error();
  auto v = move_route_to(*s, 4.5, 14);
  ASSERT_TRUE(v.has_value());
  ASSERT_TRUE(v->valid) << v->reason.value_or("");
  ASSERT_TRUE(fix_route(*s).has_value());
  auto done = end_route(std::move(*s));
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_EQ(done->added_tracks, 2u);
  const BuiltBoard after_board = applied(*board, *done);
  const auto added = fresh(before, check(after_board));
  EXPECT_TRUE(added.empty()) << done->summary << ": " << (added.empty() ? "" : added.front());
  const auto coupling = kv_board::pair_coupling(after_board, p, n);
  ASSERT_TRUE(coupling.has_value());
  // Both legs run about 10 mm side by side: nearly all of the shorter is coupled.
  EXPECT_GT(coupling->length_a, 8.0);
  EXPECT_GT(coupling->coupled, 0.8 * std::min(coupling->length_a, coupling->length_b))
      << coupling->length_a << " " << coupling->length_b << " " << coupling->coupled;
}

TEST(Judge, AViaWithARingThinnerThanHoleLessCopperClearanceAddsNoFinding) {
  // Ring 0.05 mm against 0.5 mm hole clearance less 0.2 mm copper clearance: a via whose
  // copper clears a track may still bring its hole too close to it.
  FillBoard fb(30 * JUDGE_MM, 20 * JUDGE_MM);
  fb.nets({"A", "C"});
  fb.pad(fb.net("A"), {kv_board::BoardPadShape::Circle{JUDGE_MM}}, {4 * JUDGE_MM, 10 * JUDGE_MM});
  fb.track(fb.net("C"), kv_board::F_CU, {{8 * JUDGE_MM, 10'600'000}, {12 * JUDGE_MM, 10'600'000}}, 200'000);
  BuiltBoard built = fb.build();
  built.classes[0].width = 200'000;
  built.classes[0].clearance = 200'000;
  built.classes[0].via_drill = 300'000;
  built.classes[0].via_diameter = 400'000;
  for (kv_board::BoardRules* r : {&built.minimum, &built.recommended}) {
    r->clearance = 200'000;
    r->hole_clearance = 500'000;
    r->annular_ring = 0;
  }
  const auto board = std::make_shared<const BuiltBoard>(std::move(built));
  const Checked before = check(*board);
  StartOptions o;
  o.at = {4, 10};
  o.budget = 0.0;
  auto s = start_route(board, nullptr, o);
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_TRUE(move_route_to(*s, 10, 10).has_value());
  const auto room = via_room(*s, {10 * JUDGE_MM, 10 * JUDGE_MM});
  const auto via = place_via(*s, {});
  // The hole would sit 0.35 mm from the track: refused, and the room query says why.
  EXPECT_FALSE(via.has_value());
  EXPECT_FALSE(room.empty());
  if (via) {
    ASSERT_TRUE(move_route_to(*s, 14, 10).has_value());
  }
  auto done = end_route(std::move(*s));
  ASSERT_TRUE(done.has_value()) << done.error();
  const auto added = fresh(before, check(applied(*board, *done)));
  EXPECT_TRUE(added.empty()) << "via placed: " << via.has_value() << " (" << (via ? "" : via.error())
                             << "), room " << room.size() << ", " << done->summary << ": "
                             << (added.empty() ? "" : added.front());
}

}  // namespace
}  // namespace kv_interactive::testing
