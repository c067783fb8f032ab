// Designators on real boards: a placement run's designators are placed, the change is
// applied and the board built again, and then the board itself is judged: the silkscreen
// check finds no two designators over each other, and an exact check in nanometres finds
// every placed designator inside the outline, off the pads' mask openings and the holes
// (grown by the silkscreen clearance), and apart from the other placed designators.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "kv-board/drc.hpp"
#include "kv-board/drc_silk.hpp"
#include "kv-board/mask.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "kv-place/designators.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place {
namespace {

using kv_geom::Coord;
using kv_geom::Rect;

std::optional<std::size_t> one() { return 1; }

PlacementOutcome placed_run(const testing::PlaceFixture& f) {
  auto model = build_place_model(*f.bundle.board, *f.bundle.circuit, f.bundle.design.layout.constraints, {}, {},
                                 std::nullopt, PlaceMode::Fresh);
  EXPECT_TRUE(model);
  if (!model) return {};
  const PlaceStop stop;
  PlaceRun run;
  run.board = f.bundle.board.get();
  run.circuit = f.bundle.circuit.get();
  run.layout = &f.bundle.design.layout;
  run.options.starts = 2;
  run.options.effort = 0.2;
  run.stop = &stop;
  auto out = place_multistart(run, std::move(*model), one);
  EXPECT_TRUE(out);
  return out ? std::move(*out) : PlacementOutcome{};
}

kv_board::DesignBundle rebuilt(const kv_model::Design& design, const kv_json::Value& change) {
  auto changes = kv_model::parse_changes(change);
  EXPECT_TRUE(changes);
  if (!changes) return {};
  auto applied = kv_model::apply_changes(design, std::move(*changes));
  EXPECT_TRUE(applied);
  if (!applied) return {};
  return kv_board::build_design_bundle(std::move(*applied), testing::builtin_library(), testing::test_profiles(),
                                       kv_board::EmptyDrawings{});
}

// The part paths the change gives a place (not hidden) in `layout.designators`.
std::set<std::string> placed_designators(const kv_json::Value& change) {
  std::set<std::string> out;
  auto changes = kv_model::parse_changes(change);
  if (!changes || !changes->layout) return out;
  for (const auto& [path, entry] : changes->layout->designators)
    if (!entry.hidden && entry.offset) out.insert(std::string(path.text()));
  return out;
}

bool rects_meet(const Rect& a, const Rect& b, Coord grow) {
  return a.min_x < b.max_x + grow && b.min_x - grow < a.max_x && a.min_y < b.max_y + grow && b.min_y - grow < a.max_y;
}

Rect grown(const Rect& r, Coord d) { return {r.min_x - d, r.min_y - d, r.max_x + d, r.max_y + d}; }

// The independent judge: what is wrong with the placed designators of the board.
std::vector<std::string> designator_faults(const kv_board::BuiltBoard& board, const std::set<std::string>& placed) {
  std::vector<std::string> faults;
  const Coord c = std::max(board.minimum.silk_clearance, board.recommended.silk_clearance);
  // A few nanometres of slack for the text layout's own rounding.
  const Coord slack = 2'000;
  std::vector<std::size_t> ours;
  for (std::size_t i = 0; i < board.parts.size(); ++i)
    if (placed.contains(board.parts[i].id) && i < board.designators.size() && !board.designators[i].hidden)
      ours.push_back(i);
  for (std::size_t i : ours) {
    const kv_board::LegendText& t = board.designators[i].text;
    const std::string& name = board.parts[i].id;
    const std::uint8_t side = board.parts[i].bottom ? 1 : 0;
    const Rect& box = t.bounds;
    kv_geom::Contour ring{{{box.min_x, box.min_y}, {box.max_x, box.min_y}, {box.max_x, box.max_y},
                           {box.min_x, box.max_y}}};
    auto outside = kv_geom::difference(kv_geom::PolygonSet::from_contour(ring), board.area);
    if (!outside || !outside->empty()) faults.push_back(name + " outside the board");
    for (std::size_t p = 0; p < board.pads.size(); ++p) {
      const kv_board::BoardPad& pad = board.pads[p];
      if (!board.parts[pad.part].placed || std::ranges::find(pad.mask, side) == pad.mask.end()) continue;
      const Coord g = std::max<Coord>(0, pad.mask_margin) + c - slack;
      if (rects_meet(box, grown(pad.bounds(), g), 0)) faults.push_back(name + " on " + board.pad_phrase(p));
    }
    for (const kv_board::BoardHole& h : board.holes) {
      if (h.owner.kind == kv_board::HoleOwner::Kind::Pad && !board.parts[board.pads[h.owner.index].part].placed)
        continue;
      const Coord half = h.diameter / 2 + c - slack;
      const Rect around{h.centre.x - half, h.centre.y - half, h.centre.x + half, h.centre.y + half};
      if (rects_meet(box, around, 0)) faults.push_back(name + " on a hole");
    }
    for (std::size_t j : ours) {
      if (j <= i || (board.parts[j].bottom ? 1 : 0) != side) continue;
      if (rects_meet(box, board.designators[j].text.bounds, 200'000 - slack))
        faults.push_back(name + " crowds " + board.parts[j].id);
    }
  }
  return faults;
}

const std::vector<std::pair<std::string, std::string>>& designs() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"samples", "rp2040-dev-board"}, {"samples", "usb-c-night-light"}, {"samples", "can-node"},
      {"cores", "stm32f103-core"},
  };
  return list;
}

TEST(DesignatorBoard, APlacementRunsDesignatorsPassTheBoardsChecks) {
  for (const auto& [folder, name] : designs()) {
    SCOPED_TRACE(name);
    const auto& f = testing::place_fixture(folder, name);
    PlacementOutcome out = placed_run(f);
    ASSERT_FALSE(out.rows.empty());
    const PlacementOutcome with =
        attach_designators(*f.bundle.board, f.bundle.design.layout, true, out, std::nullopt);
    const std::set<std::string> placed = placed_designators(with.changes);
    EXPECT_GT(placed.size(), out.rows.size() / 2);
    // The same as placing them by hand; the summary becomes a note only when some were
    // made smaller or hidden.
    std::vector<PartPosition> positions;
    for (const PlacementRow& r : out.rows) positions.push_back({r.name, r.x, r.y, r.rotation, r.side == 1});
    const DesignatorOutcome direct = place_designators(*f.bundle.board, f.bundle.design.layout,
                                                       placed_part_names(out.rows), positions, std::nullopt);
    const kv_json::Value* attached = with.changes.find("layout")->find("designators");
    const kv_json::Value* own = direct.changes.find("layout")->find("designators");
    ASSERT_TRUE(attached && own);
    EXPECT_EQ(*attached, *own);
    if (direct.shrunk.empty() && direct.hidden.empty()) {
      EXPECT_EQ(with.notes, out.notes);
    } else {
      ASSERT_EQ(with.notes.size(), out.notes.size() + 1);
      EXPECT_EQ(with.notes.back(), direct.message);
    }
    // Off, or with no rows, nothing changes.
    EXPECT_EQ(attach_designators(*f.bundle.board, f.bundle.design.layout, false, out, std::nullopt), out);
    PlacementOutcome empty = out;
    empty.rows.clear();
    EXPECT_EQ(attach_designators(*f.bundle.board, f.bundle.design.layout, true, empty, std::nullopt), empty);

    const kv_board::DesignBundle again = rebuilt(f.bundle.design, with.changes);
    ASSERT_TRUE(again.board) << again.board_failure.value_or("");
    const kv_board::BuiltBoard& board = *again.board;
    kv_board::DrcContext context;
    context.board = &board;
    for (std::uint8_t side = 0; side < 2; ++side) {
      auto openings = kv_board::mask_items(board, side);
      ASSERT_TRUE(openings);
      kv_board::FindingList findings;
      kv_board::check_designator_overlap(context, side, *openings, findings);
      for (const kv_board::DrcFinding& finding : findings)
        if (finding.rule == "designator-overlap") ADD_FAILURE() << finding.message;
    }
    for (const std::string& fault : designator_faults(board, placed)) ADD_FAILURE() << fault;

    // Placed alone on that board, every designator stays where it is.
    const DesignatorOutcome alone = place_designators(board, again.design.layout, {}, {}, std::nullopt);
    EXPECT_EQ(alone.message, "Placed 0 designators on the silkscreen.");
    EXPECT_EQ(alone.count, 0u);
  }
}

TEST(DesignatorBoard, TheJudgeFindsADesignatorMovedOntoAPad) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  PlacementOutcome out = placed_run(f);
  const PlacementOutcome with = attach_designators(*f.bundle.board, f.bundle.design.layout, true, out, std::nullopt);
  const kv_board::DesignBundle again = rebuilt(f.bundle.design, with.changes);
  ASSERT_TRUE(again.board);
  kv_board::BuiltBoard broken = *again.board;
  const std::set<std::string> placed = placed_designators(with.changes);
  ASSERT_TRUE(designator_faults(broken, placed).empty());
  // The first placed designator put over its own first pad.
  for (std::size_t i = 0; i < broken.parts.size(); ++i) {
    if (!placed.contains(broken.parts[i].id) || broken.parts[i].pads.begin == broken.parts[i].pads.end) continue;
    Rect& box = broken.designators[i].text.bounds;
    const kv_geom::Point at = broken.pads[broken.parts[i].pads.begin].position;
    const Coord w = box.max_x - box.min_x, h = box.max_y - box.min_y;
    box = {at.x - w / 2, at.y - h / 2, at.x - w / 2 + w, at.y - h / 2 + h};
    break;
  }
  EXPECT_FALSE(designator_faults(broken, placed).empty());
}

TEST(DesignatorBoard, PlacedAloneOnlyTheFreeDesignatorsInScopeMove) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  PlacementOutcome out = placed_run(f);
  const PlacementOutcome with = attach_designators(*f.bundle.board, f.bundle.design.layout, true, out, std::nullopt);
  // The placement without its designators: every designator is free.
  PlacementOutcome bare = out;
  kv_board::DesignBundle again = rebuilt(f.bundle.design, bare.changes);
  ASSERT_TRUE(again.board);
  const DesignatorOutcome all = place_designators(*again.board, again.design.layout, {}, {}, std::nullopt);
  EXPECT_GT(all.count, 0u);
  // A scope naming one part's path places that one, and of the others only those the
  // whole-board run placed too (they sit on something).
  const std::string first = out.rows.front().name;
  const std::vector<std::string> scope{first};
  const DesignatorOutcome some = place_designators(*again.board, again.design.layout, scope, {}, std::nullopt);
  const auto records = [](const DesignatorOutcome& o) {
    std::set<std::string> names;
    auto parsed = kv_model::parse_changes(o.changes);
    if (parsed && parsed->layout)
      for (const auto& [path, entry] : parsed->layout->designators) names.insert(path.text());
    return names;
  };
  const std::set<std::string> in_scope = records(some), everywhere = records(all);
  EXPECT_TRUE(in_scope.contains(first));
  for (const std::string& n : in_scope) EXPECT_TRUE(everywhere.contains(n)) << n;
  EXPECT_LE(in_scope.size(), everywhere.size());
  // A user-placed designator (an offset) stays, and so does a hidden one.
  kv_model::Design design = again.design;
  for (const PlacementRow& r : out.rows) {
    kv_model::DesignatorPlacement entry;
    entry.hidden = true;
    design.layout.designators[testing::part_path(r.name)] = entry;
  }
  const kv_board::DesignBundle hidden = kv_board::build_design_bundle(
      std::move(design), testing::builtin_library(), testing::test_profiles(), kv_board::EmptyDrawings{});
  ASSERT_TRUE(hidden.board);
  const DesignatorOutcome none = place_designators(*hidden.board, hidden.design.layout, {}, {}, std::nullopt);
  EXPECT_EQ(none.count, 0u);
  // A part the positions move is placed anew even when hidden: its record shows it.
  std::vector<PartPosition> moved;
  for (const PlacementRow& r : out.rows) moved.push_back({r.name, r.x, r.y, r.rotation, r.side == 1});
  const DesignatorOutcome shown =
      place_designators(*hidden.board, hidden.design.layout, placed_part_names(out.rows), moved, std::nullopt);
  EXPECT_EQ(placed_designators(shown.changes), placed_designators(with.changes));
}

TEST(DesignatorBoard, AUsersSizeWithoutAnOffsetIsKept) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  PlacementOutcome out = placed_run(f);
  kv_board::DesignBundle placed = rebuilt(f.bundle.design, out.changes);
  ASSERT_TRUE(placed.board);
  kv_model::Design design = placed.design;
  const std::string name = out.rows.front().name;
  kv_model::DesignatorPlacement entry;
  entry.size = kv_model::expr_number(1.25);
  design.layout.designators[testing::part_path(name)] = entry;
  const kv_board::DesignBundle sized = kv_board::build_design_bundle(
      std::move(design), testing::builtin_library(), testing::test_profiles(), kv_board::EmptyDrawings{});
  ASSERT_TRUE(sized.board);
  const DesignatorOutcome alone = place_designators(*sized.board, sized.design.layout, {}, {}, std::nullopt);
  const kv_json::Value* record = alone.changes.find("layout");
  ASSERT_NE(record, nullptr);
  record = record->find("designators");
  ASSERT_NE(record, nullptr);
  record = record->find(name);
  ASSERT_NE(record, nullptr);
  const kv_json::Value* size = record->find("size");
  ASSERT_NE(size, nullptr);
  const bool shrunk = !alone.shrunk.empty();
  if (!shrunk) {
    EXPECT_EQ(size->number_as_f64(), 1.25);
  }
  // A size of 1 given by the user is written again too.
  kv_model::Design one_mm = placed.design;
  entry.size = kv_model::expr_number(1.0);
  one_mm.layout.designators[testing::part_path(name)] = entry;
  const kv_board::DesignBundle at_one = kv_board::build_design_bundle(
      std::move(one_mm), testing::builtin_library(), testing::test_profiles(), kv_board::EmptyDrawings{});
  ASSERT_TRUE(at_one.board);
  const DesignatorOutcome again = place_designators(*at_one.board, at_one.design.layout, {}, {}, std::nullopt);
  const kv_json::Value* r1 = again.changes.find("layout")->find("designators")->find(name);
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r1->find("size"), nullptr);
  EXPECT_EQ(r1->find("size")->number_as_f64(), 1.0);
}

}  // namespace
}  // namespace kv_place
