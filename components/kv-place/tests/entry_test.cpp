// The placement entry: the time budget, the progress mapping, the relaxation table's
// skip rule, the outcome helpers, and whole runs of `place_parts_run` (fresh, keeping
// placed parts, cancelled) and of the refinement on the fixtures, each judged by the
// board's own part rules once its change is applied and the board rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "kv-board/drc.hpp"
#include "kv-board/drc_parts.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"
#include "kv-model/patch.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place {
namespace {

using std::chrono::nanoseconds;

std::optional<std::size_t> entry_one() {
  return 1;
}
std::optional<std::size_t> sixteen() {
  return 16;
}

kv_board::BuiltBoard board_of(std::size_t free, std::size_t locked, std::string_view prefix = "p") {
  kv_board::BuiltBoard b;
  for (std::size_t i = 0; i < free + locked; ++i) {
    kv_board::BoardPart p;
    p.id = std::string(prefix) + std::to_string(i);
    p.locked = i >= free;
    b.parts.push_back(p);
  }
  return b;
}

TEST(Budget, GrowsWithTheUnlockedPartsInScope) {
  struct Row {
    std::size_t parts;
    double seconds;
  };
  // 3 s up to 50 parts, then (n / 50)^(4/3) times it.
  const Row rows[] = {{0, 3}, {50, 3}, {75, 5.1512}, {100, 7.5595}, {200, 19.0488}, {400, 48}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.parts);
    // Locked parts never count.
    const kv_board::BuiltBoard board = board_of(r.parts, 30);
    const double got = std::chrono::duration<double>(placement_time_budget(board, {})).count();
    EXPECT_NEAR(got, r.seconds, 5e-4);
  }
}

TEST(Budget, CountsOnlyListedPartsAndBlocks) {
  kv_board::BuiltBoard board = board_of(100, 0, "power/u");
  for (kv_board::BoardPart& p : board_of(100, 0, "powerline/u").parts) board.parts.push_back(p);
  PlaceOptions o;
  o.parts = {"power"};
  EXPECT_NEAR(std::chrono::duration<double>(placement_time_budget(board, o)).count(), 7.5595, 5e-4);
  o.parts = {"power", "powerline/u3"};
  const double n = 101;
  EXPECT_NEAR(std::chrono::duration<double>(placement_time_budget(board, o)).count(),
              3 * std::pow(n / 50, 4.0 / 3.0), 1e-6);
}

TEST(Budget, LimitsPassThroughAndSaturate) {
  const kv_board::BuiltBoard board = board_of(400, 0);
  PlaceOptions o;
  o.scale_budget = false;
  EXPECT_EQ(placement_time_budget(board, o), std::chrono::seconds(3));
  o.scale_budget = true;
  o.budget = nanoseconds::max();
  EXPECT_EQ(placement_time_budget(board, o), nanoseconds::max());
  o.budget = nanoseconds::max() / 2;  // times 16 passes the limit
  EXPECT_EQ(placement_time_budget(board, o), nanoseconds::max());
  o.budget = nanoseconds(0);
  EXPECT_EQ(placement_time_budget(board, o), nanoseconds(0));
  const kv_board::BuiltBoard small = board_of(10, 0);
  o.budget = nanoseconds(1);
  EXPECT_EQ(placement_time_budget(small, o), nanoseconds(1));
}

TEST(Budget, ADeadlineThatCannotBeWrittenIsNone) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(placement_deadline(now, nanoseconds::max()), std::nullopt);
  EXPECT_EQ(placement_deadline(now, nanoseconds::max() - nanoseconds(1)), std::nullopt);
  EXPECT_EQ(placement_deadline(now, std::chrono::seconds(3)), now + std::chrono::seconds(3));
}

TEST(Progress, AScaledSinkMapsIntoItsRangeAndDropsTheEnd) {
  std::vector<PlaceProgress> seen;
  const ProgressSink outer = [&](const PlaceProgress& p) { seen.push_back(p); };
  const ProgressSink first = scaled_progress(outer, 0.0, 0.6);
  const ProgressSink second = scaled_progress(outer, 0.6, 1.0);
  first({0.05, PlacePhase::Global});
  first({1.0, PlacePhase::Done});
  second({0.1, PlacePhase::Legalize});
  second({1.0, PlacePhase::Polish});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].phase, PlacePhase::Global);
  EXPECT_NEAR(seen[0].done, 0.03, 1e-12);
  EXPECT_EQ(seen[1].phase, PlacePhase::Legalize);
  EXPECT_NEAR(seen[1].done, 0.64, 1e-12);
  EXPECT_EQ(seen[2], (PlaceProgress{1.0, PlacePhase::Polish}));
  scaled_progress(nullptr, 0, 1)({0.5, PlacePhase::Anneal});  // no sink: nothing happens
}

TEST(Names, AnyNameListedResumesAfterTheHit) {
  const std::vector<std::string> names = {"a", "U1", "b", "U1", "U10"};
  const std::vector<std::string> listed = {"U1", "U10"};
  std::size_t at = 0;
  EXPECT_TRUE(any_name_listed(names, at, listed));
  EXPECT_EQ(at, 2u);
  EXPECT_TRUE(any_name_listed(names, at, listed));
  EXPECT_EQ(at, 4u);
  EXPECT_TRUE(any_name_listed(names, at, listed));
  EXPECT_EQ(at, 5u);
  EXPECT_FALSE(any_name_listed(names, at, listed));
  const std::vector<std::string> near = {"U", "U1 ", "u1"};
  at = 0;
  EXPECT_FALSE(any_name_listed(near, at, listed));
  EXPECT_EQ(at, 3u);
}

TEST(Names, ARefinementLeavingAPlacedPartOverIsNeverKept) {
  using V = std::vector<std::string>;
  const V placed = {"J1", "U1"};
  struct Row {
    V best, refined;
    bool kept;
  };
  const Row rows[] = {
      {{"R1", "R2"}, {"R2"}, true},
      {{"R1", "R2", "R3"}, {"R3", "U1"}, false},  // fewer, but U1 was on the board
      {{"R1"}, {"R2"}, false},                    // not fewer
      {{"R1"}, {}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(refinement_kept(r.best, r.refined, placed), r.kept);
}

TEST(Outcome, FinishSetsTheBoardOutline) {
  PlacementOutcome o;
  kv_json::Object root;
  root.insert("layout", kv_json::Value(kv_json::Object{}));
  root.insert("board", kv_json::Value("old"));
  o.changes = kv_json::Value(std::move(root));
  const FitOutcome fit = finish_outcome(o, 40, 30, 1);
  EXPECT_EQ(
      kv_json::to_compact(fit.changes),
      R"({"layout":{},"board":{"outline":{"kind":"rect","size":[40.0,30.0],"corners":1.0}}})");
  EXPECT_EQ(fit.outcome, o);
  EXPECT_EQ(fit.width, 40);
  EXPECT_EQ(fit.height, 30);
  EXPECT_EQ(fit.corner_radius, 1);
  PlacementOutcome plain;
  plain.changes = kv_json::Value("not an object");
  EXPECT_EQ(finish_outcome(plain, 40, 30, 1).changes, plain.changes);
}

TEST(Outcome, LegendNoteOnlyWhenAsked) {
  PlacementOutcome o;
  o.notes = {"first"};
  EXPECT_EQ(legend_room_note(o, false).notes, o.notes);
  const auto noted = legend_room_note(o, true).notes;
  ASSERT_EQ(noted.size(), 2u);
  EXPECT_EQ(noted[1],
            "The board has no room for every connector's pin legends clear of other parts, so some "
            "parts may crowd "
            "them: fit the board, or give it more room, to keep them clear.");
}

TEST(Relaxation, TriesThatCanChangeNothingAreSkipped) {
  struct Row {
    bool legend;
    bool margin;
    std::vector<std::size_t> tries;
  };
  const Row rows[] = {
      {false, false, {0}},
      {true, false, {0, 1}},
      {false, true, {0, 2, 3}},
      {true, true, {0, 1, 2, 3}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::cat(r.legend, r.margin));
    std::vector<std::size_t> run = {0};
    for (std::size_t t = 1; t < 4; ++t)
      if (relaxation_try_runs(RELAXATION_TRIES[t - 1], RELAXATION_TRIES[t], r.legend, r.margin))
        run.push_back(t);
    EXPECT_EQ(run, r.tries);
  }
  // Dropping legend room together with a new factor runs for either kind of room.
  EXPECT_TRUE(relaxation_try_runs({true, 1.0}, {false, 0.5}, false, true));
  EXPECT_TRUE(relaxation_try_runs({true, 1.0}, {false, 0.5}, true, false));
  EXPECT_FALSE(relaxation_try_runs({true, 1.0}, {false, 0.5}, false, false));
}

// ---- whole runs ----

PlaceRequest request_of(const kv_board::DesignBundle& b) {
  PlaceRequest r;
  r.board = b.board.get();
  r.circuit = b.circuit.get();
  r.layout = &b.design.layout;
  r.options.starts = 2;
  r.options.effort = 0.2;
  r.options.budget = nanoseconds::max();
  return r;
}

void expect_same(const PlacementOutcome& a, const PlacementOutcome& b) {
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.unplaced, b.unplaced);
  EXPECT_EQ(a.changes, b.changes);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.summary, b.summary);
}

// The outcome's change applied to the design and the board built again.
kv_board::DesignBundle applied(const kv_board::DesignBundle& b, const PlacementOutcome& out) {
  auto changes = kv_model::parse_changes(out.changes);
  EXPECT_TRUE(changes);
  if (!changes) return {};
  auto design = kv_model::apply_changes(b.design, std::move(*changes));
  EXPECT_TRUE(design);
  if (!design) return {};
  return kv_board::build_design_bundle(std::move(*design), testing::builtin_library(),
                                       testing::test_profiles(), kv_board::EmptyDrawings{});
}

// No part the run placed is unplaced, overlapping, in a keep-out or off the board.
void expect_sound(const kv_board::DesignBundle& again, const PlacementOutcome& out) {
  ASSERT_TRUE(again.board) << again.board_failure.value_or("");
  std::set<std::string> placed;
  for (const PlacementRow& r : out.rows) placed.insert(r.name);
  kv_board::DrcContext context;
  context.board = again.board.get();
  kv_board::FindingList findings;
  ASSERT_TRUE(kv_board::drc_parts(context, findings));
  for (const kv_board::DrcFinding& finding : findings) {
    const std::string rule(finding.rule);
    if (rule == "courtyard-overlap" || rule == "keepout") ADD_FAILURE() << finding.message;
    if ((rule == "unplaced" ||
         (rule == "outside-board" && finding.severity == kv_board::Severity::error)) &&
        std::ranges::any_of(placed, [&](const std::string& n) {
          return finding.message.find("`" + n + "`") != std::string::npos;
        }))
      ADD_FAILURE() << finding.message;
  }
}

TEST(PlacePartsRun, AFreshRunPlacesEverythingOnceAndAlikeInTurnAndOnThreads) {
  for (const char* name : {"usb-c-night-light", "can-node"}) {
    SCOPED_TRACE(name);
    const auto& f = testing::place_fixture("samples", name);
    PlaceRequest r = request_of(f.bundle);
    std::vector<PlaceProgress> seen;
    r.progress = [&](const PlaceProgress& p) { seen.push_back(p); };
    auto in_turn = place_parts_run(r, entry_one);
    ASSERT_TRUE(in_turn) << in_turn.error().message;
    EXPECT_TRUE(in_turn->unplaced.empty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (PlaceProgress{0.0, PlacePhase::Clusters}));
    EXPECT_EQ(seen.back(), (PlaceProgress{1.0, PlacePhase::Done}));
    // One try: the end is reported once.
    EXPECT_EQ(std::ranges::count(seen, PlacePhase::Done, &PlaceProgress::phase), 1);
    r.progress = nullptr;
    auto threaded = place_parts_run(r, sixteen);
    auto again = place_parts_run(r, sixteen);
    ASSERT_TRUE(threaded && again);
    expect_same(*in_turn, *threaded);
    expect_same(*threaded, *again);
    expect_sound(applied(f.bundle, *in_turn), *in_turn);
  }
}

TEST(PlacePartsRun, ACancelledRunAnswersCancelled) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  for (bool keep : {false, true}) {
    PlaceRequest r = request_of(f.bundle);
    r.options.keep_placed = keep;
    const std::atomic<bool> cancel{true};
    r.cancel = &cancel;
    auto out = place_parts_run(r, sixteen);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, PlaceError::Kind::Cancelled);
  }
}

TEST(PlacePartsRun, AModelErrorEndsTheRun) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  kv_board::BuiltBoard board = *f.bundle.board;
  board.area = {};
  PlaceRequest r = request_of(f.bundle);
  r.board = &board;
  auto out = place_parts_run(r, sixteen);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, PlaceError::Kind::Failed);
  EXPECT_TRUE(out.error().message.starts_with("The board has no ")) << out.error().message;
}

TEST(PlacePartsRun, KeepingPlacedPartsLeavesThemWhereTheyAre) {
  const auto& f = testing::place_fixture("samples", "can-node");
  PlaceRequest fresh = request_of(f.bundle);
  auto first = place_parts_run(fresh, sixteen);
  ASSERT_TRUE(first) << first.error().message;
  kv_board::DesignBundle placed = applied(f.bundle, *first);
  ASSERT_TRUE(placed.board);
  // Half of the parts lose their places again.
  std::set<std::string> lifted;
  {
    std::size_t k = 0;
    for (auto it = placed.design.layout.place.begin(); it != placed.design.layout.place.end();) {
      if (k++ % 2) {
        lifted.insert(it->first.text());
        it = placed.design.layout.place.erase(it);
      } else {
        ++it;
      }
    }
  }
  ASSERT_FALSE(lifted.empty());
  kv_board::DesignBundle half =
      kv_board::build_design_bundle(placed.design, testing::builtin_library(),
                                    testing::test_profiles(), kv_board::EmptyDrawings{});
  ASSERT_TRUE(half.board);
  std::map<std::string, std::pair<kv_board::Point, double>> before;
  for (const kv_board::BoardPart& p : half.board->parts)
    if (p.placed) before[p.id] = {p.position, p.rotation};

  PlaceRequest r = request_of(half);
  r.options.keep_placed = true;
  std::vector<PlaceProgress> seen;
  r.progress = [&](const PlaceProgress& p) { seen.push_back(p); };
  auto out = place_parts_run(r, sixteen);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->unplaced.empty());
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], (PlaceProgress{0.0, PlacePhase::Clusters}));
  EXPECT_EQ(seen[1].phase, PlacePhase::Global);
  EXPECT_NEAR(seen[1].done, 0.03, 1e-12);
  EXPECT_EQ(seen.back(), (PlaceProgress{1.0, PlacePhase::Done}));
  for (const PlaceProgress& p : seen)
    EXPECT_LE(p.done, p.phase == PlacePhase::Done ? 1.0 : 0.6 + 1e-12);
  for (const PlacementRow& row : out->rows) EXPECT_FALSE(before.contains(row.name)) << row.name;
  const kv_board::DesignBundle after = applied(half, *out);
  expect_sound(after, *out);
  ASSERT_TRUE(after.board);
  for (const kv_board::BoardPart& p : after.board->parts) {
    auto it = before.find(p.id);
    if (it == before.end()) continue;
    EXPECT_EQ(p.position, it->second.first) << p.id;
    EXPECT_EQ(p.rotation, it->second.second) << p.id;
  }
}

// A sample design on a board of its own size.
kv_board::DesignBundle bundle_on(const std::string& name, double width, double height) {
  const std::string text =
      testing::with_board(testing::read_text(testing::components_dir() / "kv-circuit" / "tests" /
                                             "data" / "samples" / (name + ".json")),
                          width, height);
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value);
  auto design = kv_model::parse_design(value ? *value : kv_json::Value{});
  EXPECT_TRUE(design);
  if (!design) return {};
  return kv_board::build_design_bundle(std::move(*design), testing::builtin_library(),
                                       testing::test_profiles(), kv_board::EmptyDrawings{});
}

TEST(PlacePartsRun, ACrowdedBoardRunsTheTriesThatCanHelpAndKeepsTheFirstOfTheFewestLeftOver) {
  // 24 x 18: each try leaves a different count; 12 x 9: every try leaves all parts over.
  for (auto [w, h] : {std::pair{24.0, 18.0}, std::pair{12.0, 9.0}}) {
    SCOPED_TRACE(testing::cat(w, " x ", h));
    const kv_board::DesignBundle b = bundle_on("rp2040-dev-board", w, h);
    ASSERT_TRUE(b.board && b.circuit);
    auto model = build_place_model(*b.board, *b.circuit, b.design.layout.constraints, {}, {},
                                   std::nullopt, PlaceMode::Fresh);
    ASSERT_TRUE(model);
    const bool legend = model_has_legend_room(*model);
    const bool margin = model_has_margin(*model);
    std::size_t can_run = 1;
    for (std::size_t t = 1; t < 4; ++t)
      can_run += relaxation_try_runs(RELAXATION_TRIES[t - 1], RELAXATION_TRIES[t], legend, margin);
    PlaceRequest r = request_of(b);
    std::size_t tries = 0;
    r.progress = [&](const PlaceProgress& p) { tries += p.phase == PlacePhase::Done; };
    auto out = place_parts_run(r, sixteen);
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_FALSE(out->unplaced.empty()) << "the board should be too small";
    EXPECT_EQ(tries, can_run);
    // Every try by hand: the kept outcome is the first with the fewest parts left over.
    std::optional<std::size_t> fewest;
    std::optional<PlacementOutcome> first_fewest;
    for (std::size_t t = 0; t < 4; ++t) {
      if (t > 0 &&
          !relaxation_try_runs(RELAXATION_TRIES[t - 1], RELAXATION_TRIES[t], legend, margin))
        continue;
      PlaceModel m = *build_place_model(*b.board, *b.circuit, b.design.layout.constraints, {},
                                        r.options, std::nullopt, PlaceMode::Fresh);
      if (!RELAXATION_TRIES[t].legend) clear_model_legend_room(m);
      if (RELAXATION_TRIES[t].margin < 1) m.scale_room(RELAXATION_TRIES[t].margin);
      const PlaceStop stop;
      PlaceRun run;
      run.board = b.board.get();
      run.circuit = b.circuit.get();
      run.layout = &b.design.layout;
      run.options = r.options;
      run.stop = &stop;
      auto one_try = place_multistart(run, std::move(m), sixteen);
      ASSERT_TRUE(one_try);
      if (!fewest || one_try->unplaced.size() < *fewest) {
        fewest = one_try->unplaced.size();
        first_fewest = std::move(*one_try);
        first_fewest =
            legend_room_note(std::move(*first_fewest), !RELAXATION_TRIES[t].legend && legend);
      }
    }
    // The entry adds the designators of the kept outcome's parts.
    expect_same(*out, attach_designators(*b.board, b.design.layout, true, *first_fewest, std::nullopt));
    expect_sound(applied(b, *out), *out);
  }
}

// ---- the refinement ----

struct Refined {
  std::vector<PlaceProgress> seen;
  std::expected<PlacementOutcome, PlaceError> out;
};

Refined refine(const kv_board::DesignBundle& b, std::span<const PlacementRow> prior) {
  Refined r{{}, std::unexpected(PlaceError{})};
  const PlaceStop stop;
  PlaceRun run;
  run.board = b.board.get();
  run.circuit = b.circuit.get();
  run.layout = &b.design.layout;
  run.options.effort = 0.2;
  run.options.seed = 3;
  run.stop = &stop;
  run.progress = [&](const PlaceProgress& p) { r.seen.push_back(p); };
  auto model = build_place_model(*b.board, *b.circuit, b.design.layout.constraints, {}, run.options,
                                 std::nullopt, PlaceMode::Refine);
  EXPECT_TRUE(model);
  if (model) r.out = refine_placement(run, std::move(*model), prior);
  return r;
}

TEST(Refine, StartsFromThePriorPlacesAndEndsSound) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  auto first = place_parts_run(request_of(f.bundle), sixteen);
  ASSERT_TRUE(first) << first.error().message;
  const Refined r = refine(f.bundle, first->rows);
  ASSERT_TRUE(r.out) << r.out.error().message;
  EXPECT_TRUE(r.out->unplaced.empty());
  expect_sound(applied(f.bundle, *r.out), *r.out);
  ASSERT_GE(r.seen.size(), 4u);
  EXPECT_EQ(r.seen[0], (PlaceProgress{0.1, PlacePhase::Legalize}));
  EXPECT_EQ(r.seen[1], (PlaceProgress{0.3, PlacePhase::Anneal}));
  EXPECT_EQ(r.seen.back(), (PlaceProgress{1.0, PlacePhase::Done}));
  EXPECT_EQ(r.seen[r.seen.size() - 2], (PlaceProgress{0.9, PlacePhase::Polish}));

  // Turns written past a whole turn or a hair below one start from the same variants;
  // a repeated name takes its later row.
  std::vector<PlacementRow> turned = first->rows;
  for (std::size_t i = 0; i < turned.size(); ++i) turned[i].rotation += i % 2 ? 360.0 : -0.0005;
  for (PlacementRow& row : turned)
    if (row.rotation < 0) row.rotation += 360.0;
  std::vector<PlacementRow> repeated = {first->rows.back()};
  repeated.back().x += 7;
  repeated.insert(repeated.end(), turned.begin(), turned.end());
  const Refined same = refine(f.bundle, repeated);
  ASSERT_TRUE(same.out);
  expect_same(*r.out, *same.out);

  // Without prior places every part is put near its connections: still sound, another start.
  const Refined none = refine(f.bundle, {});
  ASSERT_TRUE(none.out) << none.out.error().message;
  expect_sound(applied(f.bundle, *none.out), *none.out);
  EXPECT_NE(none.out->rows, r.out->rows);
}

}  // namespace
}  // namespace kv_place
