// The router's copper written as design records: ids, stub pruning, chains of wires,
// vias, net-name order and the board input that carries the records.
#include "kv-route/output.hpp"

#include "negotiate_fixture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kv_route {
namespace {

const std::vector<CopperCode> LAYERS{0, 3};

double num(const kv_model::Expr& e) {
  return std::get<double>(e.value);
}
std::vector<std::pair<double, double>> points(const kv_model::Track& t) {
  std::vector<std::pair<double, double>> out;
  for (const auto& p : t.path) {
    const auto& xy = std::get<kv_model::XyPair>(p);
    out.emplace_back(num(xy.x), num(xy.y));
  }
  return out;
}

Route route_of(std::vector<Wire> wires, std::vector<RouteVia> vias = {}) {
  Route r;
  r.wires = std::move(wires);
  r.vias = std::move(vias);
  return r;
}

TEST(IdSource, SkipsTakenIdsAndNeverRepeats) {
  struct Case {
    std::set<std::string> taken;
    std::vector<std::string> first;
  };
  const std::vector<Case> cases{
      {{}, {"at1", "at2", "at3"}},
      {{"at1"}, {"at2", "at3", "at4"}},
      {{"at2"}, {"at1", "at3", "at4"}},
      {{"at1", "at2", "at4"}, {"at3", "at5", "at6"}},
  };
  for (const auto& c : cases) {
    IdSource ids = id_source("at", c.taken);
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) got.push_back(ids.next());
    EXPECT_EQ(got, c.first);
  }
}

TEST(WriteRoutes, NothingToWriteUsesNoIds) {
  IdSource t = id_source("at", {}), v = id_source("av", {});
  NetState empty;
  empty.routes.push_back(route_of({}));
  EXPECT_EQ(write_routes("N", empty, LAYERS, t, v), RouteRecords{});
  EXPECT_EQ(t.next(), "at1");
  EXPECT_EQ(v.next(), "av1");
}

TEST(WriteRoutes, StubPruning) {
  // A stub from (0, 0) up to the grid node (0, 400 µm), the route leaving straight on.
  const Wire stub{0, {0, 0}, {0, 400'000}, 250'000};
  const Wire straight{0, {0, 400'000}, {0, -1'000'000}, 250'000};
  struct Case {
    const char* name;
    std::vector<Wire> wires;
    std::vector<RouteVia> vias;
    bool stub_written;
    Point first_wire_start;  // after cutting back
  };
  const std::vector<Case> cases{
      {"covered: cut back and dropped", {straight}, {}, false, {0, 0}},
      {"a second wire leaving sideways keeps the stub",
       {straight, Wire{0, {0, 400'000}, {900'000, 400'000}, 250'000}}, {}, true, {0, 0}},
      {"a via at the node keeps the stub, the wire still cut", {straight},
       {RouteVia{{0, 400'000}, 600'000, 300'000}}, true, {0, 0}},
      {"another layer does not cover", {Wire{1, {0, 400'000}, {0, -1'000'000}, 250'000}}, {},
       true, {0, 400'000}},
      {"a wire too narrow to cover the stub's end",
       {Wire{0, {0, 400'000}, {5'000, -1'000'000}, 19'999}}, {}, true, {0, 400'000}},
      {"a wire ending at the node (reversed) is cut too",
       {Wire{0, {0, -1'000'000}, {0, 400'000}, 250'000}}, {}, false, {0, -1'000'000}},
      {"a stub with no wire at its end", {Wire{0, {5, 5}, {0, -1'000'000}, 250'000}}, {}, true,
       {5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetState s;
    s.routes.push_back(route_of(c.wires, c.vias));
    s.wires = {stub};
    IdSource t = id_source("at", {}), v = id_source("av", {});
    const RouteRecords out = write_routes("N", s, LAYERS, t, v);
    ASSERT_FALSE(out.tracks.empty());
    const bool stub_first = points(out.tracks[0]) ==
                            std::vector<std::pair<double, double>>{{0.0, 0.0}, {0.0, 0.4}};
    EXPECT_EQ(stub_first, c.stub_written);
    const auto& route_track = out.tracks[c.stub_written ? 1 : 0];
    EXPECT_EQ(points(route_track).front(),
              (std::pair<double, double>{c.first_wire_start.x / 1e6, c.first_wire_start.y / 1e6}));
    EXPECT_EQ(out.vias.size(), c.vias.size());
  }
}

TEST(WriteRoutes, TwentyMicronWireCoversOnlyAtDistanceZero) {
  // width 20 µm: reach 0 nm, so a stub collinear with the wire is covered.
  NetState s;
  s.routes.push_back(route_of({Wire{0, {0, 400'000}, {0, -1'000'000}, 20'000}}));
  s.wires = {Wire{0, {0, 0}, {0, 400'000}, 20'000}};
  IdSource t = id_source("at", {}), v = id_source("av", {});
  EXPECT_EQ(write_routes("N", s, LAYERS, t, v).tracks.size(), 1u);
  s.wires = {Wire{0, {1, 0}, {0, 400'000}, 20'000}};  // S.a 1 nm off the line
  t = id_source("at", {});
  EXPECT_EQ(write_routes("N", s, LAYERS, t, v).tracks.size(), 2u);
}

TEST(WriteRoutes, ChainsBreakOnLayerWidthGapAndLength) {
  NetState s;
  std::vector<Wire> w;
  w.push_back({0, {0, 0}, {100, 0}, 200'000});
  w.push_back({0, {100, 0}, {100, 0}, 200'000});  // zero length: skipped, chain goes on
  w.push_back({0, {100, 0}, {200, 100}, 200'000});
  w.push_back({0, {200, 100}, {300, 100}, 150'000});  // other width
  w.push_back({1, {300, 100}, {400, 100}, 150'000});  // other layer
  w.push_back({1, {401, 100}, {500, 100}, 150'000});  // gap
  s.routes.push_back(route_of(w, {RouteVia{{300, 100}, 600'000, 300'000}}));
  s.routes.push_back(route_of({Wire{1, {500, 100}, {600, 100}, 150'000}}));  // new route
  IdSource t = id_source("at", {"at2"}), v = id_source("av", {});
  const RouteRecords out = write_routes("SIG", s, LAYERS, t, v);
  ASSERT_EQ(out.tracks.size(), 5u);
  EXPECT_EQ(out.tracks[0].path.size(), 3u);
  std::vector<std::string> ids;
  for (const auto& tr : out.tracks) ids.push_back(tr.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"at1", "at3", "at4", "at5", "at6"}));
  EXPECT_EQ(out.tracks[2].layer, kv_model::CopperLayer::Back);
  EXPECT_EQ(num(out.tracks[1].width), 0.15);
  for (const auto& tr : out.tracks) {
    EXPECT_EQ(tr.net, "SIG");
    EXPECT_TRUE(tr.auto_routed);
    EXPECT_FALSE(tr.locked);
  }
  ASSERT_EQ(out.vias.size(), 1u);
  EXPECT_EQ(out.vias[0].id, "av1");
  EXPECT_FALSE(out.vias[0].layers.has_value());
  EXPECT_EQ(num(out.vias[0].drill), 0.3);
  EXPECT_EQ(num(out.vias[0].diameter), 0.6);
  EXPECT_EQ(num(std::get<kv_model::XyPair>(out.tracks[0].path[1]).x), 100 / 1e6);
}

TEST(WriteRoutes, LongRunsSplitAt1999Wires) {
  NetState s;
  std::vector<Wire> w;
  for (Coord i = 0; i < 2'500; ++i) w.push_back({0, {i * 1000, 0}, {(i + 1) * 1000, 0}, 127'000});
  s.routes.push_back(route_of(w));
  IdSource t = id_source("at", {}), v = id_source("av", {});
  const RouteRecords out = write_routes("N", s, LAYERS, t, v);
  ASSERT_EQ(out.tracks.size(), 2u);
  EXPECT_EQ(out.tracks[0].path.size(), 2'000u);
  EXPECT_EQ(out.tracks[1].path.size(), 502u);
  EXPECT_EQ(points(out.tracks[1]).front(), points(out.tracks[0]).back());
  EXPECT_EQ(num(out.tracks[0].width), 0.127);
}

TEST(NetResult, AppendsTheStubsOfRootAndRouteIslandsOnceAscending) {
  using namespace router_fixture;
  Router r = make_router(hand_world(4, 4, 1), {job_of(1)},
                         {{pad_at({0, 0, P, 4, 4, 1}, 0, 0), pad_at({0, 0, P, 4, 4, 1}, 1, 0),
                           pad_at({0, 0, P, 4, 4, 1}, 2, 0), pad_at({0, 0, P, 4, 4, 1}, 3, 0)}});
  for (std::uint64_t k = 0; k < 4; ++k) {
    r.islands[0][k].stubs = {Wire{k, {0, 0}, {1, 1}, 1}};
  }
  r.states[0].wires = {Wire{9, {0, 0}, {0, 0}, 1}};
  r.states[0].root = 2;
  Route a, b;
  a.island = 3;
  b.island = 0;
  r.states[0].routes = {a, b, a};
  r.states[0].routes[2].island = 7;  // beyond the islands: nothing
  const NetResult res = net_result(r, 0);
  std::vector<std::uint64_t> layers;
  for (const Wire& w : res.state.wires) layers.push_back(w.layer);
  EXPECT_EQ(layers, (std::vector<std::uint64_t>{9, 0, 2, 3}));
}

TEST(BoardInputWithRoutes, AppendsAfterTheInputsOwnAndKeepsDuplicates) {
  BoardInput in;
  kv_model::ResolvedTrack own;
  own.id = "t1";
  in.tracks.push_back(own);
  kv_model::ResolvedVia own_via;
  own_via.id = "av1";
  in.vias.push_back(own_via);
  EXPECT_EQ(board_input_with_routes(in, {}, {}), in);
  NetState s;
  s.routes.push_back(route_of({Wire{0, {0, 0}, {1'500'000, 0}, 250'000}},
                              {RouteVia{{1'500'000, 0}, 600'000, 300'000}}));
  IdSource t = id_source("at", {}), v = id_source("av", {});
  const RouteRecords rec = write_routes("N", s, LAYERS, t, v);
  const BoardInput out = board_input_with_routes(in, rec.tracks, rec.vias);
  ASSERT_EQ(out.tracks.size(), 2u);
  EXPECT_EQ(out.tracks[0], own);
  EXPECT_EQ(out.tracks[1].id, "at1");
  EXPECT_EQ(out.tracks[1].width, 0.25);
  EXPECT_EQ(std::get<kv_model::ResolvedXy>(out.tracks[1].path[1]).x, 1.5);
  ASSERT_EQ(out.vias.size(), 2u);
  EXPECT_EQ(out.vias[1].id, "av1");  // the same id twice: nothing is dropped
  EXPECT_EQ(out.vias[1].diameter, 0.6);
  EXPECT_TRUE(out.vias[1].auto_routed);
  EXPECT_EQ(in.tracks.size(), 1u);
}

}  // namespace
}  // namespace kv_route
