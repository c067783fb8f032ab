// Escape stubs, thermal vias and leads on the generators' own footprints (TSSOP-20,
// TQFP-48, QFN-32 with one paste opening, four windows or a smaller pad, SC-70, pin header
// rows), run in the core's order on one world: exact tables of what each gets, then every
// new piece of copper against a fresh obstacle set and the design-rule check, and the
// check once on a broken copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "escape_drc.hpp"
#include "generated_board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-route/escape.hpp"

namespace kv_route {
namespace {

using testing::GeneratedBoard;
namespace gen = testing::gen;
using kv_model::CopperLayer;

// The plan of the routed nets, and for every other net (the pins left single here stand
// for pins wired elsewhere) an entry of the board's own sizes.
std::vector<NetJob> every_net_plan(const BuiltBoard& board, const kv_board::Connectivity& c) {
  auto plan = plan_net_order(board, c, std::nullopt,
                             {board.recommended.clearance, board.recommended.track_width});
  std::set<std::uint64_t> listed;
  for (const NetJob& j : plan) listed.insert(j.net);
  for (std::size_t n = 0; n < board.nets.size(); ++n) {
    if (listed.contains(n)) continue;
    NetJob job;
    job.net = n;
    job.name = board.nets[n].name;
    job.width = job.base_width = board.recommended.track_width;
    job.clearance = board.recommended.clearance;
    job.via_diameter = board.recommended.via_diameter;
    job.via_drill = board.recommended.via_drill;
    plan.push_back(job);
  }
  return plan;
}

struct Escaped {
  BuiltBoard board;
  World world;
  PadEscapes escapes;
  std::vector<ThermalVia> vias;

  // The escape of the pad numbered so on the first part, if any.
  const PadEscape* of(const std::string& number) const {
    for (const auto& [pad, esc] : escapes)
      if (board.pads[pad].number == number && board.pads[pad].part == 0) return &esc;
    return nullptr;
  }
  std::vector<std::string> numbers_with_leads() const {
    std::vector<std::string> out;
    for (const auto& [pad, esc] : escapes)
      if (esc.lead) out.push_back(board.pads[pad].number);
    return out;
  }
  std::size_t lane_positions() const {
    std::size_t n = 0;
    for (const auto lane : world.lanes) n += lane != -1;
    return n;
  }
};

// escape_lanes, place_thermal_vias, escape_leads on a 50 µm grid, as the core runs them.
Escaped escape(const GeneratedBoard& g, const EscapeSwitches& switches = {}) {
  auto board = g.build();
  EXPECT_TRUE(board.has_value()) << board.error();
  if (!board) return {};
  Escaped out{*board, {}, {}, {}};
  const auto connectivity = kv_board::board_connectivity(out.board, nullptr);
  const auto plan = every_net_plan(out.board, connectivity);
  out.world = build_route_world(out.board, {50'000, 300'000, 600'000, 300'000, 300'000});
  auto obstacles = *kv_board::board_obstacles(out.board, nullptr);
  out.escapes = escape_lanes(out.board, out.world, obstacles, plan, switches);
  out.vias = place_thermal_vias(out.board, out.world, obstacles, pour_nets_to_route(out.board, {}),
                                300'000, switches);
  escape_leads(out.board, out.world, obstacles, plan, out.escapes, switches);
  return out;
}

GeneratedBoard one(const std::string& path, kv_library::Footprint fp) {
  GeneratedBoard g;
  g.part(path, std::move(fp), 0, 0);
  return g;
}

// A QFN-32 whose exposed pad and pins 4 and 21 are GND, poured on the bottom.
GeneratedBoard qfn(std::optional<double> paste, double exposed = 3.1) {
  GeneratedBoard g = one("u1", gen::qfn32(paste, exposed));
  g.join("GND", {{"u1", "33"}, {"u1", "4"}, {"u1", "21"}}).pour("GND", CopperLayer::Back);
  return g;
}

struct StubRow {
  std::string pad;
  Point start, end;
  Coord width;
};

struct Golden {
  std::string name;
  GeneratedBoard board;
  std::size_t stubs;
  bool lanes;
  std::vector<StubRow> some_stubs;
  std::vector<std::string> leads;
  std::vector<Point> lead_vias;  // of the first leads listed
  std::vector<Point> vias;
};

std::vector<Golden> goldens() {
  return {
      // 0.65 mm: stubs of 0.2 mm (0.65 − 0.2 clearance, lowered to the net's 0.2 mm),
      // straightened onto the 50 µm node row; the corner pins, farther out on y than on
      // x, leave along y, past the courtyard and its pin-1 mark at the top.
      {"TSSOP-20",
       one("u1", gen::small_outline("TSSOP-20")),
       20,
       true,
       {{"2", {-2'875'000, 2'300'000}, {-4'150'000, 2'300'000}, 200'000},
        {"12", {2'875'000, -2'250'000}, {4'150'000, -2'250'000}, 200'000},
        {"1", {-2'850'000, 2'925'000}, {-2'850'000, 4'300'000}, 200'000},
        {"11", {2'900'000, -2'925'000}, {2'900'000, -3'750'000}, 200'000}},
       {},
       {},
       {}},
      // 0.5 mm on four sides; the pin-1 side's courtyard reaches farther.
      {"TQFP-48",
       one("u1", gen::qfp("TQFP-48")),
       48,
       true,
       {{"1", {-4'175'000, 2'750'000}, {-6'100'000, 2'750'000}, 200'000},
        {"13", {-2'750'000, -4'175'000}, {-2'750'000, -5'450'000}, 200'000},
        {"25", {4'175'000, -2'750'000}, {5'450'000, -2'750'000}, 200'000},
        {"48", {-2'750'000, 4'175'000}, {-2'750'000, 5'450'000}, 200'000}},
       {},
       {},
       {}},
      // One paste opening over the 3.1 mm pad: the 2 × 2 pattern at ±0.6 mm lies in paste,
      // no nudge gets out within 0.6 mm, and the fallback without the opening takes it.
      // The GND pins turn inward and end 0.15 mm inside the pad (1.55 − 0.15); no lead,
      // as a via 0.15 mm inside a pin's inner edge would touch the exposed pad.
      {"QFN-32, one opening",
       qfn(1.0),
       32,
       true,
       {{"4", {-2'438'000, 250'000}, {-1'400'000, 250'000}, 250'000},
        {"21", {2'438'000, 250'000}, {1'400'000, 250'000}, 250'000},
        {"1", {-2'438'000, 1'750'000}, {-4'050'000, 1'750'000}, 200'000},
        {"9", {-1'750'000, -2'438'000}, {-1'750'000, -3'400'000}, 200'000}},
       {},
       {},
       {{-600'000, -600'000}, {600'000, -600'000}, {-600'000, 600'000}, {600'000, 600'000}}},
      // Four windows: no pattern point clears the paste, the gaps' one crossing does.
      {"QFN-32, four windows",
       qfn(std::nullopt),
       32,
       true,
       {{"4", {-2'438'000, 250'000}, {-1'400'000, 250'000}, 250'000}},
       {},
       {},
       {{0, 0}}},
      // A 2 mm exposed pad leaves room for leads: every other pin (a via 0.5 mm from the
      // last one's would short it), none beside the GND pins' inward stubs, and none
      // near the channel the bottom pour takes out of the least crowded corner.
      {"QFN-32, 2 mm pad",
       qfn(1.0, 2.0),
       32,
       true,
       {{"4", {-2'438'000, 250'000}, {-850'000, 250'000}, 250'000}},
       {"6", "10", "12", "14", "18", "23", "27", "29"},
       {{-1'550'000, -750'000}, {-1'250'000, -1'550'000}, {-250'000, -1'550'000}},
       {{-600'000, -600'000}, {600'000, -600'000}, {-600'000, 600'000}, {600'000, 600'000}}},
      // Body leads: GND pins 2 and 4 split by pin 3, one pitch each way, both dive to a
      // via 0.15 mm inside the pins' 1.55 mm lands.
      {"TQFP-48, split GND pins",
       [] {
         GeneratedBoard g = one("u1", gen::qfp("TQFP-48"));
         g.join("GND", {{"u1", "2"}, {"u1", "4"}});
         return g;
       }(),
       48,
       true,
       {},
       {"2", "4"},
       {{-2'950'000, 2'250'000}, {-2'950'000, 1'250'000}},
       {}},
      // Turned a quarter on the bottom side (mirrored, the turn negated): the rows run
      // along x, pin 2 below the body, and the stubs leave along y as far as on top.
      {"TSSOP-20, 90° on the bottom",
       [] {
         GeneratedBoard g;
         g.part("u1", gen::small_outline("TSSOP-20"), 0, 0, 90, true);
         return g;
       }(),
       20,
       true,
       {{"2", {2'300'000, -2'875'000}, {2'300'000, -4'150'000}, 200'000},
        {"12", {-2'250'000, 2'875'000}, {-2'250'000, 4'150'000}, 200'000}},
       {},
       {},
       {}},
      // Five pads or fewer have no pitch: SC-70-5 gets nothing at 0.65 mm, SC-70-6 does.
      {"SC-70-5", one("u1", gen::sot(kv_library::SotPackage::sc_70_5)), 0, false, {}, {}, {}, {}},
      {"SC-70-6",
       one("u1", gen::sot(kv_library::SotPackage::sc_70_6)),
       6,
       true,
       {{"1", {-863'000, 650'000}, {-2'050'000, 650'000}, 200'000}},
       {},
       {},
       {}},
      // Header rows: pads on one side, or a pitch of 0.7 mm or more, get nothing.
      {"1 × 10 header", one("j1", gen::header(1, 10)), 0, false, {}, {}, {}, {}},
      {"2 × 10 SMD header at 1.27 mm",
       one("j1", gen::header(2, 10, 1.27, kv_library::HeaderStyle::smd)),
       0,
       false,
       {},
       {},
       {},
       {}},
  };
}

TEST(GeneratedEscape, GoldenStubsLeadsAndViasPerFootprint) {
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.name);
    const Escaped e = escape(g.board);
    EXPECT_EQ(e.escapes.size(), g.stubs);
    EXPECT_EQ(e.lane_positions() > 0, g.lanes);
    for (const StubRow& s : g.some_stubs) {
      const PadEscape* esc = e.of(s.pad);
      ASSERT_NE(esc, nullptr) << s.pad;
      EXPECT_EQ(esc->stub.start, s.start) << s.pad;
      EXPECT_EQ(esc->stub.end, s.end) << s.pad;
      EXPECT_EQ(esc->stub.width, s.width) << s.pad;
    }
    // Every stub end is a grid node.
    const Grid& grid = e.world.grid;
    for (const auto& [pad, esc] : e.escapes) {
      EXPECT_EQ((esc.stub.end.x - grid.origin_x) % grid.pitch, 0);
      EXPECT_EQ((esc.stub.end.y - grid.origin_y) % grid.pitch, 0);
    }
    EXPECT_EQ(e.numbers_with_leads(), g.leads);
    for (std::size_t i = 0; i < g.lead_vias.size(); ++i)
      EXPECT_EQ(e.of(g.leads[i])->lead->via, g.lead_vias[i]) << g.leads[i];
    std::vector<Point> vias;
    for (const ThermalVia& v : e.vias) vias.push_back(v.at);
    EXPECT_EQ(vias, g.vias);
  }
}

TEST(GeneratedEscape, NewCopperPassesAFreshObstacleSetAndTheDesignRuleCheck) {
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.name);
    const Escaped e = escape(g.board);
    const auto fresh = *kv_board::board_obstacles(e.board, nullptr);
    for (const auto& [pad, esc] : e.escapes) {
      const auto net = e.board.pads[pad].net;
      const Stroke s = esc.stub.start == esc.stub.end
                           ? Stroke::dot(esc.stub.start, esc.stub.width)
                           : Stroke::segment(esc.stub.start, esc.stub.end, esc.stub.width);
      EXPECT_TRUE(fresh.hits(e.world.layers[esc.stub.layer], s, net, 0).empty()) << pad;
      if (!esc.lead) continue;
      const EscapeLead& l = *esc.lead;
      EXPECT_TRUE(
          fresh.hits(e.world.layers[l.layer], Stroke::segment(l.from, l.to, l.width), net, 0)
              .empty())
          << pad;
      EXPECT_TRUE(fresh.via_conflicts(l.via.x, l.via.y, l.via_diameter, l.via_drill, net).empty())
          << pad;
    }
    for (const ThermalVia& v : e.vias)
      EXPECT_TRUE(fresh.via_conflicts(v.at.x, v.at.y, v.diameter, v.drill, v.net).empty());
    EXPECT_EQ(testing::drc_of_new_copper(e.board, e.escapes, e.vias, 1),
              std::vector<std::string>{});
  }
}

// The same check on broken copies: stubs twice and leads three times as wide, and thermal
// vias five times (3 mm across at ±0.6 mm: they reach the pins).
TEST(GeneratedEscape, TheDesignRuleCheckCatchesABrokenCopy) {
  const auto all = goldens();
  const Escaped tqfp = escape(all[1].board);
  EXPECT_FALSE(testing::drc_of_new_copper(tqfp.board, tqfp.escapes, {}, 2).empty());
  const Escaped leads = escape(all[4].board);
  PadEscapes only_leads;
  for (const auto& [pad, esc] : leads.escapes)
    if (esc.lead) only_leads.emplace(pad, esc);
  auto thin = only_leads;
  for (auto& [pad, esc] : thin) esc.stub.width = 1;
  EXPECT_TRUE(testing::drc_of_new_copper(leads.board, thin, {}, 1).empty());
  EXPECT_FALSE(testing::drc_of_new_copper(leads.board, thin, {}, 3).empty());
  EXPECT_FALSE(testing::drc_of_new_copper(leads.board, {}, leads.vias, 5).empty());
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// The 2 mm pad's channel: GND is stamped on the pour's layer along the (−1, +1) diagonal,
// whose corner has a single lead near it (pin 2's, dropped); the other corners stay free
// on that layer, and the top layer is as without the pour.
TEST(GeneratedEscape, TheChannelTakesTheLeastCrowdedCornerOnThePourLayer) {
  GeneratedBoard plain = one("u1", gen::qfn32(1.0, 2.0));
  plain.join("GND", {{"u1", "33"}, {"u1", "4"}, {"u1", "21"}});
  const Escaped without = escape(plain);
  const Escaped with = escape(qfn(1.0, 2.0));
  std::vector<std::string> lost;
  const auto after = with.numbers_with_leads();
  for (const auto& n : without.numbers_with_leads())
    if (std::find(after.begin(), after.end(), n) == after.end()) lost.push_back(n);
  EXPECT_EQ(lost, (std::vector<std::string>{"2"}));
  const Grid& g = with.world.grid;
  std::int16_t gnd = -1;
  for (std::size_t n = 0; n < with.board.nets.size(); ++n)
    if (with.board.nets[n].name == "GND") gnd = static_cast<std::int16_t>(n);
  auto cell = [&](std::uint64_t layer, Point p) {
    const auto i = static_cast<std::uint64_t>((p.y - g.origin_y) / g.pitch) * g.columns +
                   static_cast<std::uint64_t>((p.x - g.origin_x) / g.pitch);
    return with.world.cells[layer * g.plane_size() + i];
  };
  const Point on{-2'000'000, 2'000'000};
  EXPECT_TRUE(cell(1, on).net == gnd && cell(1, on).code == 0);
  EXPECT_EQ(cell(0, on), [&] {
    const auto i = static_cast<std::uint64_t>((on.y - g.origin_y) / g.pitch) * g.columns +
                   static_cast<std::uint64_t>((on.x - g.origin_x) / g.pitch);
    return without.world.cells[i];
  }());
  for (const Point off :
       {Point{2'000'000, 2'000'000}, Point{-2'000'000, -2'000'000}, Point{2'000'000, -2'000'000}})
    EXPECT_FALSE(cell(1, off).net == gnd && cell(1, off).code == 0) << off.x << ", " << off.y;
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// The environment's entry reads KV_ROUTE_BODY_LEADS for the part: only exactly "0" keeps
// the split GND pins from diving.
TEST(GeneratedEscape, BodyLeadsFollowTheEnvironmentSwitch) {
  GeneratedBoard g = one("u1", gen::qfp("TQFP-48"));
  g.join("GND", {{"u1", "2"}, {"u1", "4"}});
  auto board = *g.build();
  const auto connectivity = kv_board::board_connectivity(board, nullptr);
  const auto plan = every_net_plan(board, connectivity);
  struct Row {
    const char* value;
    std::size_t leads;
  };
  for (const Row r : {Row{nullptr, 2}, Row{"0", 0}, Row{"false", 2}, Row{"", 2}}) {
    if (r.value) {
      setenv("KV_ROUTE_BODY_LEADS", r.value, 1);
    } else {
      unsetenv("KV_ROUTE_BODY_LEADS");
    }
    World world = build_route_world(board, {50'000, 300'000, 600'000, 300'000, 300'000});
    auto obstacles = *kv_board::board_obstacles(board, nullptr);
    auto escapes = escape_lanes(board, world, obstacles, plan, EscapeSwitches{});
    escape_leads(board, world, obstacles, plan, escapes);
    std::size_t n = 0;
    for (const auto& [pad, esc] : escapes) n += esc.lead.has_value();
    EXPECT_EQ(n, r.leads) << (r.value ? r.value : "unset");
  }
  unsetenv("KV_ROUTE_BODY_LEADS");
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// The debug lines of the thermal vias name the generated exposed pad ("33", the pin
// count plus one) with its count, pattern and sites in millimetres.
TEST(GeneratedEscape, ThermalViaDebugLinesOfTheGeneratedQfns) {
  struct Row {
    GeneratedBoard board;
    std::string line;
  };
  const Row rows[] = {
      {qfn(std::nullopt), "  thermal vias in pad 33 of U1: 1 of 2×2 at [(0.0, 0.0)]\n"},
      {qfn(1.0),
       "  thermal vias in pad 33 of U1: 4 of 2×2 at [(-0.6, -0.6), (0.6, -0.6), (-0.6, 0.6), "
       "(0.6, 0.6)]\n"},
  };
  for (const Row& r : rows) {
    setenv("KV_ROUTE_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    escape(r.board);
    const std::string text = ::testing::internal::GetCapturedStderr();
    unsetenv("KV_ROUTE_DEBUG");
    EXPECT_NE(text.find(r.line), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kv_route
