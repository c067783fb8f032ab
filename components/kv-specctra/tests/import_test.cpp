#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/changes.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/import.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {
namespace {

using kv_geom::Point;
using kv_model::ResolvedXy;
using testing::layout_track;
using testing::layout_via;
using testing::two_resistors;

SessionImport import_ok(const kv_board::BoardInput& input, const SpecctraRoutes& routes) {
  auto done = apply_session_routes(input, kv_board::EmptyDrawings{}, routes);
  EXPECT_TRUE(done) << (done ? "" : specctra_error_text(done.error()));
  return done ? std::move(*done) : SessionImport{};
}

SessionWire wire(std::string net, std::string layer, std::vector<Point> points,
                 kv_geom::Coord width = 250'000) {
  return {std::move(net), std::move(layer), std::move(points), width, false};
}

SessionVia via(std::string net, std::string padstack, kv_geom::Coord x, kv_geom::Coord y) {
  return {std::move(net), std::move(padstack), x, y, false};
}

std::vector<ResolvedXy> plain_points(const kv_model::ResolvedTrack& t) {
  std::vector<ResolvedXy> out;
  for (const auto& p : t.path) out.push_back(std::get<ResolvedXy>(p));
  return out;
}

// The check's errors and warnings, one line each, for failure messages.
std::string findings_text(const kv_board::DrcReport& report) {
  std::string out;
  for (const auto& f : report.findings) {
    if (f.severity != kv_board::Severity::info) out += f.id + ": " + f.message + "\n";
  }
  return out;
}

std::vector<std::string> track_ids(const SessionImport& done) {
  std::vector<std::string> out;
  for (const auto& t : done.tracks) out.push_back(t.id);
  return out;
}

// The board is written as the router reads it, the router's session (tests/data, in
// Freerouting's form) names that file's nets and layers, the hand-drawn track comes back
// protected and is kept, and the import connects every pad with no finding.
TEST(SpecctraImport, RoutedSessionConnectsTheExportedBoard) {
  kv_board::BoardInput input = two_resistors().input();
  input.tracks = {layout_track("t1", "GND", {{-9, 0}, {-9, -5}})};
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board) << board.error();
  auto design = write_specctra_design(*board, DsnOptions{});
  ASSERT_TRUE(design);
  auto tree = parse_specctra_sexpr(design->text);
  ASSERT_TRUE(tree) << tree.error();
  const auto network = tree->root().find("network");
  ASSERT_TRUE(network);
  EXPECT_EQ(network->item(1).item(1).text(), "A");
  EXPECT_EQ(network->item(2).item(1).text(), "GND");
  EXPECT_NE(design->text.find("(wire\n      (path F.Cu 250\n        -9000 0  -9000 -5000)\n"
                              "      (net GND) (type protect))"),
            std::string::npos)
      << design->text;

  const kv_board::BoardInput before = input;
  auto done =
      import_specctra_session(testing::routed_session(), input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(done) << specctra_error_text(done.error());
  EXPECT_EQ(input, before);
  ASSERT_EQ(track_ids(*done), (std::vector<std::string>{"at1", "at2", "at3"}));
  EXPECT_EQ(plain_points(done->tracks[0]),
            (std::vector<ResolvedXy>{{-11, 0}, {-11, 5}, {9, 5}, {9, 0}}));
  EXPECT_EQ(done->tracks[0].net, "A");
  EXPECT_EQ(done->tracks[1].layer, kv_model::CopperLayer::Back);
  EXPECT_DOUBLE_EQ(done->tracks[0].width, 0.25);
  ASSERT_EQ(done->vias.size(), 2u);
  EXPECT_EQ(done->vias[1].id, "av2");
  EXPECT_EQ(done->vias[1].net, "GND");
  EXPECT_EQ(done->vias[1].at, (ResolvedXy{11, -5}));
  EXPECT_DOUBLE_EQ(done->vias[0].diameter, 0.6);
  EXPECT_DOUBLE_EQ(done->vias[0].drill, 0.3);
  EXPECT_TRUE(done->notes.empty());

  SessionStats want;
  want.nets = 2;
  want.routed = 2;
  want.connections = 2;
  want.connections_routed = 2;
  want.tracks = 3;
  want.vias = 2;
  want.length = 55;
  want.kept = 1;
  SessionStats got = done->stats;
  EXPECT_NEAR(got.length, 55, 1e-9);
  got.length = 55;
  EXPECT_EQ(got, want) << kv_json::to_compact(session_stats_value(done->stats)) << "\n"
                       << findings_text(done->drc);

  // The record reads back as the design's own change record.
  EXPECT_TRUE(kv_json::to_compact(done->changes)
                  .starts_with(R"({"layout":{"autoRoutes":{"tracks":[{"id":"at1","net":"A",)"
                               R"("layer":"F.Cu","width":0.25,"path":[[-11.0,0.0],[-11.0,5.0],)"))
      << kv_json::to_compact(done->changes);
  auto changes = kv_model::parse_changes(done->changes);
  ASSERT_TRUE(changes);
  ASSERT_TRUE(changes->layout && changes->layout->auto_routes);
  EXPECT_EQ(changes->layout->auto_routes->tracks.size(), 3u);
  EXPECT_EQ(changes->layout->auto_routes->vias.size(), 2u);
  EXPECT_TRUE(changes->layout->auto_routes->nets.empty());

  // The same session with A's wire laid across r2's GND pad: the error names a new track.
  auto clash = import_specctra_session(testing::data_text("two_resistors_clash.ses"), input,
                                       kv_board::EmptyDrawings{});
  ASSERT_TRUE(clash) << specctra_error_text(clash.error());
  EXPECT_GE(clash->stats.new_errors, 1u);
  EXPECT_EQ(clash->stats.new_errors, clash->stats.drc_errors) << findings_text(clash->drc);
}

TEST(SpecctraImport, FiguresObjectKeepsItsOrder) {
  SessionStats s;
  s.nets = 3;
  s.connections_routed = 2;
  s.length = 1.5;
  s.new_errors = 1;
  EXPECT_EQ(kv_json::to_compact(session_stats_value(s)),
            R"({"nets":3,"routed":0,"connections":0,"connectionsRouted":2,"unrouted":0,)"
            R"("tracks":0,"vias":0,"length":1.5,"kept":0,"drcErrors":0,"drcWarnings":0,)"
            R"("newErrors":1})");
}

TEST(SpecctraImport, IdsSkipKeptItemsAndStartAgainAfterRemovedOnes) {
  const std::vector<Point> far{{-20'000'000, 15'000'000}, {-15'000'000, 15'000'000}};
  const SpecctraRoutes routes{
      {wire("A", "F.Cu", far), wire("A", "F.Cu", far), wire("A", "F.Cu", far)},
      {via("A", "", -18'000'000, 12'000'000)},
      {},
      {}};
  struct Case {
    bool auto_routed, locked;
    std::vector<std::string> tracks;
    std::string first_via;
  } cases[] = {
      {false, false, {"at2", "at4", "at5"}, "av2"},
      {true, true, {"at2", "at4", "at5"}, "av2"},
      {true, false, {"at1", "at2", "at3"}, "av1"},
  };
  for (const Case& c : cases) {
    kv_board::BoardInput input = two_resistors().input();
    input.tracks = {layout_track("at1", "GND", {{-9, 0}, {-9, -2}}, c.auto_routed, c.locked),
                    layout_track("at3", "GND", {{9, -2}, {9, -3}}, c.auto_routed, c.locked)};
    input.vias = {layout_via("av1", "GND", -9, -2, c.auto_routed)};
    input.vias[0].locked = c.locked;
    input.tracks.push_back(layout_track("av1", "A", {{-11, 0}, {-11, 1}}));
    const SessionImport done = import_ok(input, routes);
    std::vector<std::string> want = c.tracks;
    EXPECT_EQ(track_ids(done), want) << c.auto_routed << c.locked;
    ASSERT_EQ(done.vias.size(), 1u);
    EXPECT_EQ(done.vias[0].id, c.first_via);
  }
}

TEST(SpecctraImport, PointsRepeatsAndRuns) {
  const kv_board::BoardInput input = two_resistors().input();
  std::vector<Point> long_wire;
  for (kv_geom::Coord i = 0; i < 4'500; ++i)
    long_wire.push_back({-20'000'000 + i * 8'000, 18'000'000});
  const SpecctraRoutes routes{
      {wire("A", "F.Cu", {{0, 10'000'000}, {0, 10'000'000}, {5, 10'000'000}, {5, 10'000'000}}),
       wire("A", "F.Cu", {{0, 12'000'000}}), wire("A", "F.Cu", long_wire)},
      {},
      {},
      {}};
  const SessionImport done = import_ok(input, routes);
  ASSERT_EQ(done.tracks.size(), 5u);
  EXPECT_EQ(plain_points(done.tracks[0]), (std::vector<ResolvedXy>{{0, 10}, {0.000005, 10}}));
  EXPECT_EQ(plain_points(done.tracks[1]), (std::vector<ResolvedXy>{{0, 12}, {0, 12}}));
  EXPECT_EQ(done.tracks[2].path.size(), 2'000u);
  EXPECT_EQ(done.tracks[3].path.size(), 2'000u);
  EXPECT_EQ(done.tracks[4].path.size(), 502u);
  EXPECT_EQ(done.tracks[2].path.back(), done.tracks[3].path.front());
  EXPECT_EQ(done.tracks[3].path.back(), done.tracks[4].path.front());
  EXPECT_EQ(plain_points(done.tracks[4]).back(), (ResolvedXy{15.992, 18}));
  EXPECT_EQ(done.stats.tracks, 5u);
  EXPECT_NEAR(done.stats.length, 35.992005, 1e-9);
}

TEST(SpecctraImport, LossNotesInOrder) {
  const kv_board::BoardInput input = two_resistors().input();
  const std::vector<Point> p{{0, 10'000'000}, {1'000'000, 10'000'000}};
  const SpecctraRoutes routes{
      {wire("gnd", "F.Cu", p), wire("NET9", "Nowhere", p), wire("A", "In1.Cu", p),
       wire("A", "in1.cu", p), wire("A", "In1.Cu", p), wire("", "F.Cu", p), wire("A", "", p),
       wire("GND", "f.cu", p, 0), wire("A", "b.cu", p)},
      {via("NET9", "", 0, 0), via("Z", "", 0, 0)},
      {"a `rect` of net `GND`"},
      {}};
  const SessionImport done = import_ok(input, routes);
  EXPECT_EQ(done.notes, (std::vector<std::string>{
                            "Left out a `rect` of net `GND`: Korvane pours zones itself.",
                            "Left out a wire of net `GND` on F.Cu with no width.",
                            "Left out the routes of net ``: the board has no net of that name. "
                            "Export the board again and route that file.",
                            "Left out the routes of net `NET9`: the board has no net of that "
                            "name. Export the board again and route that file.",
                            "Left out the routes of net `Z`: the board has no net of that name. "
                            "Export the board again and route that file.",
                            "Left out the routes of net `gnd`: the board has no net of that "
                            "name. Export the board again and route that file.",
                            "Left out the wires on layer ``: the board has no copper layer of "
                            "that name.",
                            "Left out the wires on layer `In1.Cu`: the board has no copper layer "
                            "of that name.",
                            "Left out the wires on layer `in1.cu`: the board has no copper layer "
                            "of that name.",
                        }));
  ASSERT_EQ(done.tracks.size(), 1u);
  EXPECT_EQ(done.tracks[0].layer, kv_model::CopperLayer::Back);
}

TEST(SpecctraImport, CopperTheBoardHasIsKept) {
  kv_board::BoardInput input = two_resistors().input();
  input.tracks = {layout_track("t1", "A", {{-11, 0}, {-11, 5}, {9, 5}})};
  input.vias = {layout_via("v1", "GND", 0, -5)};
  // Within a micrometre of the track at every point, on two of its segments.
  const std::vector<Point> along{
      {-10'999'200, 1'000'000}, {-11'000'000, 5'000'900}, {3'000'000, 4'999'000}};
  const SpecctraRoutes routes{
      {wire("A", "F.Cu", along), wire("A", "B.Cu", along), wire("GND", "F.Cu", along),
       wire("A", "F.Cu", {{-11'000'000, 0}, {-11'001'001, 2'000'000}})},
      {via("GND", "", 800, -5'000'000), via("GND", "", 0, -5'001'200), via("A", "", 0, -5'000'000)},
      {},
      {}};
  const SessionImport done = import_ok(input, routes);
  EXPECT_EQ(done.stats.kept, 2u);
  ASSERT_EQ(done.tracks.size(), 3u);
  EXPECT_EQ(done.tracks[0].layer, kv_model::CopperLayer::Back);
  EXPECT_EQ(done.tracks[1].net, "GND");
  EXPECT_EQ(plain_points(done.tracks[2])[1], (ResolvedXy{-11.001001, 2}));
  ASSERT_EQ(done.vias.size(), 2u);
  EXPECT_EQ(done.vias[0].at, (ResolvedXy{0, -5.0012}));
  EXPECT_EQ(done.vias[1].net, "A");
}

TEST(SpecctraImport, ViaSizes) {
  testing::BoardBuilder builder = two_resistors();
  builder.part(testing::two_pad_part("r3")).place("r3", 0, -15);
  builder.net("BIG", {{"r3", "1"}}).net("SMALL", {{"r3", "2"}});
  auto big = kv_board::testing::net_class("big", {"BIG"});
  big.via = kv_model::ResolvedViaSize{0.8, 1.2};
  auto small = kv_board::testing::net_class("small", {"SMALL"});
  small.via = kv_model::ResolvedViaSize{0.4, 0.9};
  builder.net_class(big).net_class(small);
  const kv_board::BoardInput input = builder.input();
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board);
  const auto& a_class = board->classes[board->nets[*board->net_index("A")].net_class];

  SpecctraRoutes routes;
  routes.padstacks = {{"Round", 800'000}, {"Square", std::nullopt}};
  const kv_geom::Coord y = 16'000'000;
  routes.vias = {via("A", "Via[0-1]_600:300_um", -20'000'000, y),
                 via("BIG", "Round", -16'000'000, y), via("SMALL", "Round", -12'000'000, y),
                 via("A", "Square", -8'000'000, y),
                 via("A", "Via[0-1]_600:300_um_2", -4'000'000, y)};
  const SessionImport done = import_ok(input, routes);
  ASSERT_EQ(done.vias.size(), 5u);
  struct Size {
    double diameter, drill;
  } want[] = {{0.6, 0.3},
              {0.8, 0.6},
              {0.8, 0.4},
              {a_class.via_diameter / 1e6, a_class.via_drill / 1e6},
              {a_class.via_diameter / 1e6, a_class.via_drill / 1e6}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(done.vias[i].diameter, want[i].diameter) << i;
    EXPECT_DOUBLE_EQ(done.vias[i].drill, want[i].drill) << i;
    EXPECT_FALSE(done.vias[i].layers);
    EXPECT_TRUE(done.vias[i].auto_routed);
  }
  EXPECT_EQ(kv_json::to_compact(
                done.changes.find("layout")->find("autoRoutes")->find("vias")->array()[0]),
            R"({"id":"av1","net":"A","at":[-20.0,16.0],"drill":0.3,"diameter":0.6,"auto":true})");
}

TEST(SpecctraImport, SessionOfKeptCopperOnlyGivesAnEmptyRecord) {
  kv_board::BoardInput input = two_resistors().input();
  input.tracks = {layout_track("t1", "A", {{-11, 0}, {-11, 5}, {9, 5}, {9, 0}}),
                  layout_track("old", "GND", {{-9, 0}, {11, 0}}, true)};
  input.vias = {layout_via("v1", "GND", 0, -5)};
  const SpecctraRoutes routes{
      {wire("A", "F.Cu", {{-11'000'000, 0}, {-11'000'000, 5'000'000}, {9'000'000, 5'000'000}})},
      {via("GND", "Via[0-1]_600:300_um", 0, -5'000'000)},
      {},
      {}};
  const SessionImport done = import_ok(input, routes);
  EXPECT_TRUE(done.tracks.empty());
  EXPECT_TRUE(done.vias.empty());
  EXPECT_EQ(done.stats.kept, 2u);
  EXPECT_EQ(done.stats.tracks, 0u);
  EXPECT_EQ(done.stats.length, 0);
  // The removed automatic track leaves GND open (pad, via, pad) before the import, and
  // after it.
  EXPECT_EQ(done.stats.nets, 1u);
  EXPECT_EQ(done.stats.connections, 2u);
  EXPECT_EQ(done.stats.connections_routed, 0u);
  EXPECT_EQ(done.stats.routed, 0u);
  EXPECT_EQ(done.stats.unrouted, 2u) << findings_text(done.drc);
  EXPECT_EQ(done.notes,
            (std::vector<std::string>{"The session has no new tracks or vias: "
                                      "importing it removes the router's earlier ones."}));
  EXPECT_EQ(kv_json::to_compact(done.changes), R"({"layout":{"autoRoutes":{}}})");
}

// A wire of A laid across r2's GND pad: the check's error names the new track. The same
// finding waived in the design counts nowhere.
TEST(SpecctraImport, ClashWithAPadIsANewErrorUnlessWaived) {
  kv_board::BoardInput input = two_resistors().input();
  const SpecctraRoutes routes{{wire("A", "F.Cu",
                                    {{-11'000'000, 0},
                                     {-11'000'000, 3'000'000},
                                     {11'000'000, 3'000'000},
                                     {11'000'000, 0},
                                     {9'000'000, 0}})},
                              {},
                              {},
                              {}};
  const SessionImport done = import_ok(input, routes);
  EXPECT_GE(done.stats.new_errors, 1u);
  EXPECT_EQ(done.stats.new_errors, done.stats.drc_errors) << findings_text(done.drc);
  std::vector<kv_model::Waiver> waivers;
  for (const auto& f : done.drc.findings) {
    if (f.severity == kv_board::Severity::error && f.rule != "unrouted") {
      waivers.push_back({f.id, "checked by hand"});
    }
  }
  ASSERT_FALSE(waivers.empty());
  input.waivers = waivers;
  const SessionImport waived = import_ok(input, routes);
  EXPECT_EQ(waived.stats.drc_errors, 0u);
  EXPECT_EQ(waived.stats.new_errors, 0u);
  EXPECT_EQ(waived.tracks.size(), 1u);
}

TEST(SpecctraImportFigures, Connections) {
  auto connectivity = [](std::vector<std::uint64_t> unrouted) {
    kv_board::Connectivity c;
    for (const auto u : unrouted) c.nets.push_back({2, 1 + u, u});
    return c;
  };
  struct Case {
    std::vector<std::uint64_t> before, after;
    std::uint64_t nets, routed, connections, connections_routed;
  } cases[] = {
      {{3}, {1}, 1, 0, 3, 2},    {{3, 0, 2}, {0, 4, 0}, 2, 2, 5, 5}, {{0, 0}, {0, 0}, 0, 0, 0, 0},
      {{1, 2}, {1}, 2, 1, 3, 2},  // no entry after counts as none left
      {{1}, {2}, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SessionStats s;
    count_connections(connectivity(c.before), connectivity(c.after), s);
    EXPECT_EQ(s.nets, c.nets);
    EXPECT_EQ(s.routed, c.routed);
    EXPECT_EQ(s.connections, c.connections);
    EXPECT_EQ(s.connections_routed, c.connections_routed);
  }
}

TEST(SpecctraImportFigures, Findings) {
  auto finding = [](std::string_view rule, kv_board::Severity severity,
                    std::vector<std::string> items, bool waived = false) {
    kv_board::DrcFinding f;
    f.rule = rule;
    f.severity = severity;
    for (auto& item : items) {
      kv_board::DrcPlace p;
      p.item = std::move(item);
      f.places.push_back(std::move(p));
    }
    if (waived) f.waived = "fine";
    return f;
  };
  using kv_board::Severity;
  kv_board::DrcReport report;
  report.findings = {
      finding("clearance", Severity::error, {"at1", "av1"}),  // one finding counts once
      finding("clearance", Severity::error, {"R1#1", "t7"}),
      finding("unrouted", Severity::error, {"at1"}),
      finding("clearance", Severity::error, {"at2"}, true),
      finding("width", Severity::warning, {"at1"}),
      finding("silk", Severity::info, {"at1"}),
      finding("short", Severity::error, {"v1", "av1"}),
  };
  SessionStats s;
  count_findings(report, {"at1", "at2", "av1"}, s);
  EXPECT_EQ(s.drc_errors, 3u);
  EXPECT_EQ(s.drc_warnings, 1u);
  EXPECT_EQ(s.new_errors, 2u);
}

TEST(SpecctraImport, RebuildFillsOnlyBoardsWithZones) {
  const kv_board::BoardInput plain = two_resistors().input();
  auto rebuilt = rebuild_for_session(plain, kv_board::EmptyDrawings{});
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(rebuilt->fills);
  EXPECT_EQ(rebuilt->connectivity.unrouted_count(), 2u);
  kv_board::BoardInput zoned = two_resistors().zone("z1", "GND").input();
  ASSERT_EQ(zoned.zones.size(), 1u);
  zoned.zones[0].layers = {kv_model::CopperLayer::Back};
  auto filled = rebuild_for_session(zoned, kv_board::EmptyDrawings{});
  ASSERT_TRUE(filled) << specctra_error_text(filled.error());
  ASSERT_TRUE(filled->fills);
  EXPECT_FALSE(filled->fills->empty());
}

TEST(SpecctraImport, ErrorsReturnNothing) {
  const kv_board::BoardInput input = two_resistors().input();
  auto unread = import_specctra_session("(kicad_pcb)", input, kv_board::EmptyDrawings{});
  ASSERT_FALSE(unread);
  EXPECT_TRUE(std::holds_alternative<SpecctraError::Read>(unread.error().kind));
  EXPECT_EQ(specctra_error_text(unread.error()),
            "it isn't a Specctra session or design (it starts with `kicad_pcb`): open the .ses "
            "file the router wrote");
  kv_board::BoardInput broken = input;
  broken.outline = kv_board::testing::rect_outline(0, 40);
  auto failed = apply_session_routes(broken, kv_board::EmptyDrawings{}, SpecctraRoutes{});
  ASSERT_FALSE(failed);
  ASSERT_TRUE(std::holds_alternative<SpecctraError::Board>(failed.error().kind));
  auto built = kv_board::build_board(broken, kv_board::EmptyDrawings{});
  ASSERT_FALSE(built);
  EXPECT_EQ(specctra_error_text(failed.error()), built.error());
}

// The index of the board's segments answers as a plain scan of every segment would: on a
// board of random tracks (arcs among them), random wires near and far from them.
TEST(SpecctraImport, KeptWiresMatchAPlainScan) {
  std::mt19937_64 rng(7);
  auto coord = [&](kv_geom::Coord span) {
    return static_cast<kv_geom::Coord>(rng() % static_cast<std::uint64_t>(span));
  };
  kv_board::BuiltBoard board;
  board.copper_layers = {0, 3};
  board.nets = {{"A", 0}, {"B", 0}};
  board.classes.resize(1);
  for (int i = 0; i < 300; ++i) {
    kv_board::BoardTrack t;
    t.id = "t" + std::to_string(i);
    t.net = rng() % 2;
    t.layer = rng() % 2 ? 0 : 3;
    const Point a{coord(20'000'000), coord(20'000'000)};
    const Point b{a.x + coord(2'000'000), a.y + coord(2'000'000)};
    if (i % 5 == 0) {
      kv_geom::CircularArc arc;
      arc.center = a;
      arc.start = {a.x + 1'000'000, a.y};
      arc.end = {a.x, a.y + 1'000'000};
      arc.sweep = 90;
      t.pieces.push_back({arc});
    } else {
      t.pieces.push_back({kv_board::TrackPiece::Line{a, b}});
    }
    board.tracks.push_back(std::move(t));
  }
  struct Piece {
    std::size_t net;
    kv_board::CopperCode layer;
    kv_geom::Segment s;
  };
  std::vector<Piece> plain;
  for (const auto& t : board.tracks) {
    for (const auto& piece : t.pieces) {
      for (const auto& s : kv_board::flatten_path_element(piece, 1'000)) {
        plain.push_back({t.net, t.layer, s});
      }
    }
  }
  SpecctraRoutes routes;
  std::uint64_t want = 0;
  for (int i = 0; i < 2'000; ++i) {
    // Half the wires start on a segment's end and stay near it.
    const Piece& near = plain[rng() % plain.size()];
    std::vector<Point> points;
    for (int k = 0; k < 3; ++k) {
      const Point base = i % 2 ? near.s.a : Point{coord(22'000'000), coord(22'000'000)};
      points.push_back({base.x + coord(2'400) - 1'200, base.y + coord(2'400) - 1'200});
    }
    const std::size_t net = i % 2 ? near.net : rng() % 2;
    const kv_board::CopperCode layer = i % 2 ? near.layer : (rng() % 2 ? 0 : 3);
    routes.wires.push_back(wire(net == 0 ? "A" : "B", layer == 0 ? "F.Cu" : "B.Cu", points));
    const bool kept = std::ranges::all_of(points, [&](Point p) {
      return std::ranges::any_of(plain, [&](const Piece& q) {
        return q.net == net && q.layer == layer && kv_geom::Segment::point_within(p, q.s, 1'000);
      });
    });
    want += kept ? 1 : 0;
  }
  const SessionConversion converted = convert_session_routes({}, board, routes);
  EXPECT_EQ(converted.kept, want);
  EXPECT_GT(want, 100u);
  EXPECT_EQ(converted.tracks.size(), routes.wires.size() - want);
}

}  // namespace
}  // namespace kv_specctra
