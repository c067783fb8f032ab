// Whole runs through the entry: a net boxed in by routes kept from an earlier run, freed by
// the second pass and merged (the change applied as the design model applies it and the
// board judged again), the cases where the second pass is skipped or dropped, and the
// finisher with scripted patches.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "kv-board/build.hpp"
#include "kv-board/drc.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/layout_json.hpp"
#include "kv-model/patch.hpp"
#include "kv-route/autoroute_entry.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"
#include "scoped_env.hpp"

namespace kv_route {
namespace {

using kv_route_ladder::Rung;
using kv_route_tests::ScopedEnv;
using Clock = std::chrono::steady_clock;

BoardInput input_of(Rung rung) {
  auto input = kv_route_ladder::ladder_input(rung, 1);
  EXPECT_TRUE(input.has_value());
  return input ? std::move(*input) : BoardInput{};
}

// L0 with N6's pads ringed by a track of N5 and no room for vias inside: N6 can't get out
// while the ring stays.
BoardInput boxed_in(bool automatic, bool locked) {
  auto input = kv_route_ladder::boxed_in_l0(automatic, locked);
  EXPECT_TRUE(input.has_value());
  return input ? std::move(*input) : BoardInput{};
}

RouteOptions keeping(bool keep = true) {
  RouteOptions options;
  options.time_limit = std::chrono::seconds(30);
  options.keep_existing = keep;
  return options;
}

// Debug output of one scope (the variable on, the error stream captured).
struct Captured {
  Captured() : env_("KV_ROUTE_DEBUG", "") { ::testing::internal::CaptureStderr(); }
  std::string text() {
    if (!done_) {
      done_ = true;
      text_ = ::testing::internal::GetCapturedStderr();
    }
    return text_;
  }
  ~Captured() { text(); }
  ScopedEnv env_;
  bool done_ = false;
  std::string text_;
};

bool has(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

// The design's layout records as the model holds them.
std::vector<kv_model::Track> model_tracks(const BoardInput& input) {
  std::vector<kv_model::Track> out;
  for (kv_model::ResolvedTrack t : input.tracks) {
    const bool automatic = t.auto_routed, locked = t.locked;
    t.auto_routed = true;
    t.locked = false;
    RouteOptions keep;
    keep.keep_existing = true;
    auto one = kept_auto_tracks(std::span(&t, 1), {}, keep);
    one[0].auto_routed = automatic;
    one[0].locked = locked;
    out.push_back(std::move(one[0]));
  }
  return out;
}

std::vector<kv_model::Via> model_vias(const BoardInput& input) {
  std::vector<kv_model::Via> out;
  for (kv_model::ResolvedVia v : input.vias) {
    const bool automatic = v.auto_routed, locked = v.locked;
    v.auto_routed = true;
    v.locked = false;
    RouteOptions keep;
    keep.keep_existing = true;
    auto one = kept_auto_vias(std::span(&v, 1), {}, keep);
    one[0].auto_routed = automatic;
    one[0].locked = locked;
    out.push_back(std::move(one[0]));
  }
  return out;
}

// The design after the run's change, applied the way the design model applies it (the
// change written and read back first), as a board input.
BoardInput applied(const BoardInput& input, const RouteResult& result) {
  auto written = kv_model::write_changes(result.change);
  EXPECT_TRUE(written.has_value());
  auto read = kv_model::parse_changes(*written);
  EXPECT_TRUE(read.has_value());
  EXPECT_EQ(*read, result.change);
  std::vector<kv_model::Track> tracks = model_tracks(input);
  std::vector<kv_model::Via> vias = model_vias(input);
  kv_model::ModelErrors errors;
  kv_model::apply_auto_routes(errors, tracks, vias, std::move(*read->layout->auto_routes));
  EXPECT_EQ(errors, kv_model::ModelErrors{});
  BoardInput out = input;
  out.tracks.clear();
  out.vias.clear();
  return board_input_with_routes(out, tracks, vias);
}

struct Judged {
  std::uint64_t open = 0;
  std::uint64_t errors = 0;
  std::map<std::string, std::uint64_t> unrouted;  // per net
};

// The rebuilt board's unrouted total and its design-rule errors, counted afresh.
Judged judge(const BoardInput& input) {
  auto ctx = route_check::make_context(input, std::chrono::seconds(10), Clock::now());
  EXPECT_TRUE(ctx.has_value());
  if (!ctx) return {};
  auto report = kv_board::run_drc(ctx->board, nullptr, ctx->connectivity, {});
  EXPECT_TRUE(report.has_value());
  Judged out{ctx->connectivity.unrouted_count(), report ? drc_error_count(report->findings) : 0, {}};
  for (std::size_t i = 0; i < ctx->board.nets.size() && i < ctx->connectivity.nets.size(); ++i) {
    out.unrouted[ctx->board.nets[i].name] = ctx->connectivity.nets[i].unrouted;
  }
  return out;
}

// ---- the second pass ----

TEST(SecondPass, KeptRoutesBoxingANetInAreRippedAndTheNetCompleted) {
  const BoardInput input = boxed_in(true, false);
  auto first = autoroute_core(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(first->result.stats.failed.size(), 1u);
  EXPECT_EQ(first->result.stats.failed[0].net, "N6");
  EXPECT_EQ(first->result.stats.failed[0].blocked_by, std::vector<std::string>{"N5"});

  Captured log;
  auto run = run_autoroute(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  const std::string text = log.text();
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_TRUE(has(text, R"( s  trying harder for {"N5", "N6")")) << text;
  EXPECT_TRUE(has(text, " s  tried harder: 0 open (was 1)\n")) << text;
  const RouteStats& s = run->stats;
  EXPECT_TRUE(s.failed.empty());
  EXPECT_EQ(s.connections, first->result.stats.connections);
  EXPECT_EQ(s.connections_routed, s.connections);
  EXPECT_EQ(s.nets, s.routed);
  EXPECT_EQ(s.nets, first->result.stats.nets);
  EXPECT_EQ(s.tracks, run->tracks.size());
  EXPECT_EQ(s.vias, run->vias.size());
  EXPECT_DOUBLE_EQ(s.length, track_length(run->tracks));
  EXPECT_EQ(s.grid, first->result.stats.grid);
  EXPECT_GE(s.iterations, first->result.stats.iterations);
  EXPECT_GE(s.time, 0.0);

  const auto& change = *run->change.layout->auto_routes;
  EXPECT_TRUE(change.nets.empty());  // the run named no nets: all are in scope
  for (const auto& t : change.tracks) EXPECT_NE(t.id, "ring");
  const BoardInput after = applied(input, *run);
  for (const auto& t : after.tracks) EXPECT_NE(t.id, "ring");
  const Judged judged = judge(after);
  EXPECT_EQ(judged.open, 0u);
  EXPECT_EQ(judged.errors, s.drc_errors);
  EXPECT_EQ(s.drc_errors, 0u);
}

// A run that names its nets scopes the merged change to them and the retried nets.
TEST(SecondPass, ANamedRunScopesTheChange) {
  const BoardInput input = boxed_in(true, false);
  RouteOptions options = keeping();
  options.nets = {"N6"};
  auto run = run_autoroute(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_TRUE(run->stats.failed.empty());
  const auto& change = *run->change.layout->auto_routes;
  ASSERT_GE(change.nets.size(), 2u);
  EXPECT_TRUE(std::ranges::is_sorted(change.nets));
  EXPECT_NE(std::ranges::find(change.nets, "N5"), change.nets.end());
  EXPECT_NE(std::ranges::find(change.nets, "N6"), change.nets.end());
  const Judged judged = judge(applied(input, *run));
  EXPECT_EQ(judged.unrouted.at("N5"), 0u);
  EXPECT_EQ(judged.unrouted.at("N6"), 0u);
  EXPECT_GT(judged.open, 0u);  // the nets the run left alone stay unrouted
  EXPECT_EQ(judged.errors, 0u);
}

// A locked ring stays whatever the second pass does: as many open as before, dropped.
TEST(SecondPass, NoFewerOpenIsDropped) {
  const BoardInput input = boxed_in(true, true);
  Captured log;
  auto run = run_autoroute(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  const std::string text = log.text();
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_TRUE(has(text, "\n  tried harder: 1 open (was 1), 0 DRC errors (was 0): not kept\n"))
      << text;
  ASSERT_EQ(run->stats.failed.size(), 1u);
  EXPECT_EQ(run->stats.failed[0].net, "N6");
}

// The pass over a first result whose errors are told one lower than the second pass
// finds: fewer open but one more error, dropped; with the true count, kept.
TEST(SecondPass, OneMoreErrorIsDroppedAndEqualErrorsKept) {
  BoardInput input = boxed_in(true, false);
  // A via with a hole below the board's smallest drill, far from everything: an error
  // both passes find.
  kv_model::ResolvedVia bad;
  bad.id = "small";
  bad.net = "N1";
  bad.at = {0, 9};
  bad.drill = 0.05;
  bad.diameter = 0.3;
  input.vias.push_back(bad);
  const auto started = Clock::now();
  auto first = autoroute_core(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_GE(first->result.stats.drc_errors, 1u);
  ASSERT_EQ(first->result.stats.failed.size(), 1u);

  CoreResult told = *first;
  told.result.stats.drc_errors -= 1;
  {
    Captured log;
    auto dropped = second_pass(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr,
                               told, std::chrono::seconds(20), started);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(*dropped, told.result);
    const std::string errors = std::to_string(first->result.stats.drc_errors);
    EXPECT_TRUE(has(log.text(), "  tried harder: 0 open (was 1), " + errors + " DRC errors (was " +
                                    std::to_string(told.result.stats.drc_errors) + "): not kept\n"))
        << log.text();
  }
  auto kept = second_pass(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr, *first,
                          std::chrono::seconds(20), started);
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->stats.failed.empty());
}

// No second pass: without keep_existing, with under three whole seconds left, with the
// cancel flag set, or after a first pass without failures.
TEST(SecondPass, SkippedUnlessKeepingWithTimeAndFailures) {
  const BoardInput input = boxed_in(true, false);
  {
    Captured log;
    auto run = run_autoroute(input, kv_board::EmptyDrawings{}, keeping(false), nullptr, nullptr);
    ASSERT_TRUE(run.has_value());
    EXPECT_FALSE(has(log.text(), "trying harder")) << log.text();
    // Without keeping, the ring is an automatic route of N5 and goes: nothing fails.
    EXPECT_TRUE(run->stats.failed.empty());
  }
  auto first = autoroute_core(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  ASSERT_TRUE(first.has_value());
  ASSERT_FALSE(first->result.stats.failed.empty());
  const std::atomic<bool> cancelled{true};
  const struct {
    std::chrono::nanoseconds left;
    const std::atomic<bool>* cancel;
  } cases[] = {{std::chrono::milliseconds(2999), nullptr},
               {std::chrono::milliseconds(2900), nullptr},
               {std::chrono::seconds(20), &cancelled}};
  for (const auto& c : cases) {
    Captured log;
    auto run = second_pass(input, kv_board::EmptyDrawings{}, keeping(), nullptr, c.cancel, *first,
                           c.left, Clock::now());
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(*run, first->result);
    EXPECT_EQ(log.text(), "");
  }
  CoreResult clean = *first;
  clean.result.stats.failed.clear();  // its outcomes still list open lines
  ASSERT_FALSE(clean.nets.empty());
  auto run = second_pass(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr, clean,
                         std::chrono::seconds(20), Clock::now());
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(*run, clean.result);
}

// An error of the core is the entry's, unchanged.
TEST(Entry, CoreErrorsPassThrough) {
  BoardInput input = input_of(Rung::L0);
  input.outline = kv_model::ResolvedSvgOutline{"missing", {30, 20}};
  auto direct = autoroute_core(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  auto run = run_autoroute(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  ASSERT_FALSE(direct.has_value());
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), direct.error());
}

// Without the debug variable a whole run, second pass included, writes nothing.
TEST(Entry, SilentWithoutTheDebugVariable) {
  const BoardInput input = boxed_in(true, false);
  ScopedEnv off("KV_ROUTE_DEBUG", nullptr);
  ::testing::internal::CaptureStderr();
  auto run = run_autoroute(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->stats.failed.empty());
}

// ---- the finisher ----

// L0 with pin legends on R1, routed whole; the design also holds a manual copy of one
// routed track ("d1"). The outcome lacks one routed track, so a connection is open.
struct FinishFixture {
  RouteContext ctx;
  RoutingOutcome outcome;
  kv_model::Track removed;
  std::vector<kv_board::DrcFinding> findings;
};

FinishFixture finish_fixture() {
  BoardInput input = input_of(Rung::L0);
  for (auto& p : input.parts) {
    if (p.designator == "R1") p.part.legend = {{"1", "IN", false}, {"2", "OUT", false}};
  }
  RouteOptions options = keeping(false);
  options.finish = false;
  auto full = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  EXPECT_TRUE(full.has_value());
  EXPECT_GE(full->result.tracks.size(), 3u);
  BoardInput with_design = board_input_with_routes(input, std::span(&full->result.tracks[1], 1), {});
  with_design.tracks.back().id = "d1";
  with_design.tracks.back().auto_routed = false;
  FinishFixture f;
  auto ctx = route_check::make_context(with_design, std::chrono::seconds(30), Clock::now());
  EXPECT_TRUE(ctx.has_value());
  f.ctx = std::move(*ctx);
  f.removed = full->result.tracks[0];
  f.outcome.tracks.assign(full->result.tracks.begin() + 1, full->result.tracks.end());
  f.outcome.vias = full->result.vias;
  f.outcome.rounds = 3;
  EXPECT_TRUE(refresh_outcome(f.ctx, f.outcome).has_value());
  auto report = kv_board::run_drc(f.outcome.board, f.outcome.fills ? &*f.outcome.fills : nullptr,
                                  f.outcome.connectivity, {});
  EXPECT_TRUE(report.has_value());
  f.findings = report->findings;
  EXPECT_GT(open_score(f.ctx, f.outcome.connectivity.nets), 0u);
  return f;
}

kv_json::Value value_of(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : kv_json::Value{};
}

kv_json::Value layout_change(std::vector<kv_json::Value> tracks, std::vector<kv_json::Value> vias,
                             std::string_view removes = "") {
  kv_json::Object layout;
  if (!removes.empty()) {
    const kv_json::Value r = value_of(removes);
    for (const auto& m : r.object()) layout.insert(m.key, m.value);
  }
  layout.insert("tracks", kv_json::Value(kv_json::Array(std::move(tracks))));
  layout.insert("vias", kv_json::Value(kv_json::Array(std::move(vias))));
  kv_json::Object root;
  root.insert("layout", kv_json::Value(std::move(layout)));
  return kv_json::Value(std::move(root));
}

Finisher answering(std::uint64_t made, kv_json::Value change,
                   std::vector<LeftOpenConnection> left = {}) {
  return [=](const BoardInput&, const DrawingSource&, const FinishRequest&,
             const std::atomic<bool>*) -> std::optional<FinishOutcome> {
    return FinishOutcome{made, left, change};
  };
}

kv_json::Value as_value(kv_model::Track t, bool keep_flag = false) {
  if (!keep_flag) t.auto_routed = false;
  return kv_json::to_json_value(t);
}

// No finisher put in: the interactive router's own finishing closes the open connection.
TEST(Finisher, TheInteractiveFinisherClosesTheOpenConnection) {
  FinishFixture f = finish_fixture();
  const std::size_t before = f.outcome.tracks.size();
  auto answer = finish_routes(f.ctx, f.outcome, std::chrono::seconds(30), nullptr, nullptr, f.findings);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_TRUE(answer->has_value());
  EXPECT_GT(f.outcome.tracks.size(), before);
  EXPECT_TRUE(f.outcome.tracks.back().auto_routed);
  EXPECT_EQ(open_score(f.ctx, f.outcome.connectivity.nets), 0u);
  EXPECT_EQ(drc_error_count((*answer)->findings), 0u);
  for (const auto& t : f.outcome.tracks) EXPECT_NE(t.id, "d1");
}

TEST(Finisher, DesignTrackNotAddedTwiceAndAutoTrackReplacedInPlace) {
  FinishFixture f = finish_fixture();
  const std::size_t before = f.outcome.tracks.size();
  kv_model::Track narrower = f.outcome.tracks[1];
  narrower.width = kv_model::expr_number(std::get<double>(narrower.width.value) - 0.01);
  kv_model::Track design = f.outcome.tracks[0];
  design.id = "d1";
  ScopedFinisher seam(answering(
      1, layout_change({as_value(design), as_value(narrower), as_value(f.removed)}, {},
                       R"({"removeTracks": [7, "nothing"], "removeVias": "no list"})")));
  auto answer = finish_routes(f.ctx, f.outcome, std::chrono::seconds(5), nullptr, nullptr, f.findings);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_TRUE(answer->has_value());
  ASSERT_EQ(f.outcome.tracks.size(), before + 1);
  for (const auto& t : f.outcome.tracks) EXPECT_NE(t.id, "d1");
  EXPECT_EQ(f.outcome.tracks[1].id, narrower.id);
  EXPECT_EQ(f.outcome.tracks[1].width, narrower.width);
  EXPECT_TRUE(f.outcome.tracks[1].auto_routed);
  EXPECT_EQ(f.outcome.tracks.back().id, f.removed.id);
  EXPECT_TRUE(f.outcome.tracks.back().auto_routed);
  EXPECT_EQ(f.outcome.rounds, 3u);
  EXPECT_EQ(open_score(f.ctx, f.outcome.connectivity.nets), 0u);
  EXPECT_EQ(drc_error_count((*answer)->findings), 0u);
}

TEST(Finisher, NotKeptCases) {
  const FinishFixture base = finish_fixture();
  // The removed track back, and a track of another net on top of it: one more connection,
  // one more error.
  kv_model::Track stray = base.removed;
  stray.id = "stray";
  stray.net = base.removed.net == "N1" ? "N2" : "N1";
  const struct {
    const char* name;
    Finisher finisher;
  } cases[] = {
      {"nothing", [](auto&&...) -> std::optional<FinishOutcome> { return std::nullopt; }},
      {"none made", answering(0, layout_change({as_value(base.removed)}, {}))},
      {"no layout", answering(1, value_of("{}"))},
      {"one more error", answering(1, layout_change({as_value(base.removed), as_value(stray)}, {}))},
      {"entries that don't read",
       answering(1, layout_change({value_of(R"({"id": "x"})"), value_of("[1, 2]")}, {}))},
  };
  for (const auto& c : cases) {
    FinishFixture f = base;
    ScopedFinisher seam(c.finisher);
    auto answer = finish_routes(f.ctx, f.outcome, std::chrono::seconds(5), nullptr, nullptr, f.findings);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_FALSE(answer->has_value()) << c.name;
    EXPECT_EQ(f.outcome.tracks, base.outcome.tracks) << c.name;
    EXPECT_EQ(f.outcome.connectivity, base.outcome.connectivity) << c.name;
  }
  // Fewer errors passed in than the trial has: not kept either.
  FinishFixture f = base;
  ScopedFinisher seam(answering(1, layout_change({as_value(base.removed)}, {})));
  std::vector<kv_board::DrcFinding> none;
  auto fine = finish_routes(f.ctx, f.outcome, std::chrono::seconds(5), nullptr, nullptr, none);
  ASSERT_TRUE(fine.has_value());
  EXPECT_TRUE(fine->has_value());  // equal errors (none) are fine
}

kv_json::Value via_at(std::string id, std::string net, double x, double y) {
  kv_model::Via v;
  v.id = std::move(id);
  v.net = std::move(net);
  v.at = {kv_model::expr_number(x), kv_model::expr_number(y)};
  v.drill = kv_model::expr_number(0.3);
  v.diameter = kv_model::expr_number(0.6);
  return kv_json::to_json_value(v);
}

TEST(Finisher, NewOrMovedViasInALegendRoomRejectTheWhole) {
  const FinishFixture base = finish_fixture();
  const std::vector<Rect> rooms = legend_rooms(base.ctx.board, base.ctx.input);
  ASSERT_FALSE(rooms.empty());
  // The room reaching furthest right: nothing lies past its right edge.
  const Rect room = *std::ranges::max_element(rooms, {}, &Rect::max_x);
  const double cx = static_cast<double>(room.center().x) / 1e6;
  const double cy = static_cast<double>(room.center().y) / 1e6;
  const double edge = static_cast<double>(room.max_x + 300'000) / 1e6;
  FinishFixture planted = base;
  auto in_room = read_patch_via(via_at("vroom", "N1", cx, cy));
  ASSERT_TRUE(in_room.has_value());
  in_room->auto_routed = true;
  planted.outcome.vias.push_back(*in_room);
  const struct {
    const char* name;
    kv_json::Value via;
    bool rejected;
  } cases[] = {
      {"left where it was", via_at("vroom", "N1", cx, cy), false},
      {"moved within the room", via_at("vroom", "N1", cx + 0.001, cy), true},
      {"new on the grown edge", via_at("vnew", "N1", edge, cy), true},
      {"new just past the edge", via_at("vnew", "N1", edge + 0.000001, cy), false},
  };
  for (const auto& c : cases) {
    FinishFixture f = planted;
    ScopedFinisher seam(answering(1, layout_change({as_value(base.removed)}, {c.via})));
    Captured log;
    auto answer = finish_routes(f.ctx, f.outcome, std::chrono::seconds(5), nullptr, nullptr, f.findings);
    const std::string text = log.text();
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(has(text, " s  finisher: not kept, a via in pin legends' room\n"), c.rejected)
        << c.name << "\n" << text;
    EXPECT_TRUE(has(text, " s  finisher: 1 made, 0 open\n")) << text;
    if (c.rejected) {
      EXPECT_FALSE(answer->has_value()) << c.name;
    }
  }
}

TEST(Finisher, HandsOverOpenTargetsWithEverythingLockedAndReportsProgress) {
  const FinishFixture base = finish_fixture();
  FinishFixture f = base;
  std::optional<FinishRequest> asked;
  BoardInput handed;
  std::mutex lock;
  std::vector<RouteProgress> progress;
  ScopedFinisher seam([&](const BoardInput& input, const DrawingSource&, const FinishRequest& r,
                          const std::atomic<bool>*) -> std::optional<FinishOutcome> {
    asked = r;
    handed = input;
    return FinishOutcome{1, {{r.nets[0], "a", "b"}, {r.nets[0], "c", "d"}, {"ELSE", "e", "f"}},
                         layout_change({}, {})};
  });
  auto answer = finish_routes(
      f.ctx, f.outcome, std::chrono::milliseconds(2500),
      [&](const RouteProgress& p) {
        std::lock_guard g(lock);
        progress.push_back(p);
      },
      nullptr, f.findings);
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(asked);
  std::vector<std::string> open_targets;
  for (const TargetNet& t : f.ctx.target_nets) {
    if (f.outcome.connectivity.nets[t.net].unrouted > 0) {
      open_targets.push_back(f.ctx.board.nets[t.net].name);
    }
  }
  EXPECT_EQ(asked->nets, open_targets);
  EXPECT_DOUBLE_EQ(asked->budget, 2.5);
  EXPECT_EQ(asked->options, (std::array<std::uint8_t, 4>{1, 1, 1, 2}));
  const std::size_t own = f.ctx.input.tracks.size();
  ASSERT_EQ(handed.tracks.size(), own + f.outcome.tracks.size());
  ASSERT_EQ(handed.vias.size(), f.ctx.input.vias.size() + f.outcome.vias.size());
  for (std::size_t i = 0; i < handed.tracks.size(); ++i) {
    EXPECT_EQ(handed.tracks[i].locked, i < own) << i;
  }
  const std::uint64_t n = open_targets.size();
  const std::uint64_t done = n >= 2 ? n - 2 : 0;
  EXPECT_EQ(progress, (std::vector<RouteProgress>{{0, 0, n, 5}, {0, done, n, 5}, {3, 0, 1, 4}}));
}

// In the core: the finisher is asked only with finishing on, time left, a target open and
// no cancel; it gets the boxed-in net.
TEST(Finisher, TheCoreAsksOnlyWhenItMayFinish) {
  const BoardInput input = boxed_in(false, false);
  std::vector<FinishRequest> asked;
  std::mutex lock;
  ScopedFinisher seam([&](const BoardInput&, const DrawingSource&, const FinishRequest& r,
                          const std::atomic<bool>*) -> std::optional<FinishOutcome> {
    std::lock_guard g(lock);
    asked.push_back(r);
    return std::nullopt;
  });
  auto plain = autoroute_core(input, kv_board::EmptyDrawings{}, keeping(false), nullptr, nullptr);
  ASSERT_TRUE(plain.has_value());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].nets, std::vector<std::string>{"N6"});
  EXPECT_GT(asked[0].budget, 25.0);
  EXPECT_LE(asked[0].budget, 30.0);
  asked.clear();
  auto kept = autoroute_core(input, kv_board::EmptyDrawings{}, keeping(true), nullptr, nullptr);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_LE(asked[0].budget, 15.0);  // halved when keeping
  asked.clear();

  RouteOptions off = keeping(false);
  off.finish = false;
  ASSERT_TRUE(autoroute_core(input, kv_board::EmptyDrawings{}, off, nullptr, nullptr).has_value());
  RouteOptions short_limit = keeping(false);
  short_limit.time_limit = std::chrono::milliseconds(1500);
  ASSERT_TRUE(
      autoroute_core(input, kv_board::EmptyDrawings{}, short_limit, nullptr, nullptr).has_value());
  const std::atomic<bool> cancelled{true};
  ASSERT_TRUE(
      autoroute_core(input, kv_board::EmptyDrawings{}, keeping(false), nullptr, &cancelled).has_value());
  EXPECT_TRUE(asked.empty());
  auto complete = autoroute_core(input_of(Rung::L0), kv_board::EmptyDrawings{}, keeping(false),
                                 nullptr, nullptr);
  ASSERT_TRUE(complete.has_value());
  EXPECT_TRUE(asked.empty());
}

// A failure of the second core pass is the entry's answer, word for word. The ring is
// the user's own, so N6 stays open in both passes and both ask the finisher: the first
// answer is nothing, later ones a track that starts with an arc, which the rebuild of
// the second pass refuses.
TEST(Entry, SecondPassErrorsPassThrough) {
  const BoardInput input = boxed_in(false, false);
  kv_model::Track bad;
  bad.id = "bad";
  bad.net = "N6";
  bad.width = kv_model::expr_number(0.2);
  bad.path = {kv_model::TrackArc{{kv_model::expr_number(-12.4), kv_model::expr_number(-4.2)},
                                 {kv_model::expr_number(-12.2), kv_model::expr_number(-4.0)}}};
  std::mutex lock;
  int calls = 0;
  ScopedFinisher seam([&](const BoardInput&, const DrawingSource&, const FinishRequest&,
                          const std::atomic<bool>*) -> std::optional<FinishOutcome> {
    std::lock_guard g(lock);
    if (calls++ == 0) return std::nullopt;
    return FinishOutcome{1, {}, layout_change({as_value(bad)}, {})};
  });
  auto first = autoroute_core(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(calls, 1);
  ASSERT_FALSE(first->result.stats.failed.empty());
  auto direct = second_pass(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr,
                            *first, std::chrono::seconds(25), Clock::now());
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error(), "Track `bad` on F.Cu starts with an arc: start it at a point.");

  calls = 0;
  auto run = run_autoroute(input, kv_board::EmptyDrawings{}, keeping(), nullptr, nullptr);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(calls, 2);  // the first pass went through; the second failed
  EXPECT_EQ(run.error(), direct.error());
}

}  // namespace
}  // namespace kv_route
