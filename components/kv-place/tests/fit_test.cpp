// Whole fits of the board on the sample circuits: a free fit, requested sides, routing
// room and proportions, the refusals before any placement, and one-sided growth for new
// parts on a laid-out board; each outcome's change applied and the rebuilt board judged
// by its own part and silkscreen rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "kv-board/drc.hpp"
#include "kv-board/drc_parts.hpp"
#include "kv-board/drc_silk.hpp"
#include "kv-board/mask.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "kv-place/fit.hpp"
#include "kv-place/tests/place_fixture.hpp"

namespace kv_place {
namespace {

std::optional<std::size_t> fit_sixteen() { return 16; }
std::optional<std::size_t> one_thread() { return 1; }

PlaceRequest fit_request_of(const kv_board::DesignBundle& b) {
  PlaceRequest r;
  r.board = b.board.get();
  r.circuit = b.circuit.get();
  r.layout = &b.design.layout;
  r.options.starts = 2;
  r.options.effort = 0.2;
  r.options.budget = std::chrono::nanoseconds::max();
  return r;
}

kv_board::DesignBundle fit_applied(const kv_model::Design& design, const kv_json::Value& change) {
  auto changes = kv_model::parse_changes(change);
  EXPECT_TRUE(changes);
  if (!changes) return {};
  auto next = kv_model::apply_changes(design, std::move(*changes));
  EXPECT_TRUE(next);
  if (!next) return {};
  return kv_board::build_design_bundle(std::move(*next), testing::builtin_library(), testing::test_profiles(),
                                       kv_board::EmptyDrawings{});
}

// The rebuilt board has the fitted outline, and no part the run placed is unplaced,
// overlapping, in a keep-out or off the board, nor a designator over another.
void fit_expect_sound(const kv_board::DesignBundle& again, const FitOutcome& out) {
  ASSERT_TRUE(again.board) << again.board_failure.value_or("");
  const kv_board::BuiltBoard& board = *again.board;
  std::set<std::string> placed;
  for (const PlacementRow& r : out.outcome.rows) placed.insert(r.name);
  kv_board::DrcContext context;
  context.board = &board;
  kv_board::FindingList findings;
  ASSERT_TRUE(kv_board::drc_parts(context, findings));
  for (const kv_board::DrcFinding& finding : findings) {
    const std::string rule(finding.rule);
    if (rule == "courtyard-overlap" || rule == "keepout") ADD_FAILURE() << finding.message;
    if ((rule == "unplaced" || (rule == "outside-board" && finding.severity == kv_board::Severity::error)) &&
        std::ranges::any_of(placed, [&](const std::string& n) {
          return finding.message.find("`" + n + "`") != std::string::npos;
        }))
      ADD_FAILURE() << finding.message;
  }
  for (std::uint8_t side = 0; side < 2; ++side) {
    auto openings = kv_board::mask_items(board, side);
    ASSERT_TRUE(openings);
    kv_board::FindingList silk;
    kv_board::check_designator_overlap(context, side, *openings, silk);
    for (const kv_board::DrcFinding& finding : silk)
      if (finding.rule == "designator-overlap") ADD_FAILURE() << finding.message;
  }
  const auto* rect = std::get_if<kv_model::RectOutline>(&again.design.board->outline);
  ASSERT_TRUE(rect);
}

const kv_json::Value* board_size(const FitOutcome& out) {
  const kv_json::Value* board = out.changes.find("board");
  return board ? board->find("outline") : nullptr;
}

bool has_note_starting(const FitOutcome& out, std::string_view start) {
  return std::ranges::any_of(out.outcome.notes, [&](const std::string& n) { return n.starts_with(start); });
}

// Equal but for the time the runs took.
bool same_fit(FitOutcome a, FitOutcome b) {
  a.outcome.metrics.millis = b.outcome.metrics.millis = 0;
  EXPECT_EQ(a.changes, b.changes);
  EXPECT_EQ(a.outcome.rows, b.outcome.rows);
  EXPECT_EQ(a.outcome.notes, b.outcome.notes);
  return a == b;
}

// A connector 6 mm across whose edge line runs 2 mm right of its origin: its courtyard
// stands 2 mm out beyond that line, on the side it faces.
PlacePart edge_connector(std::optional<EdgeRule> rule, bool edge_mounted) {
  PlacePart p;
  p.name = "j1";
  p.base.courtyard = {-2, -3, 4, 3};
  p.base.outline = {-2, -3, 3, 3};
  p.base.edge_code = SIDE_RIGHT;
  p.base.edge_reach = 2;
  p.facing = SIDE_RIGHT;
  p.edge_mounted = edge_mounted;
  p.edge_rule = rule;
  return p;
}

TEST(FitExtents, AConnectorFacingOutOfAnEdgeCountsOnlyUpToItsEdgeLine) {
  EdgeRule right, left, any;
  right.edge = SIDE_RIGHT;
  left.edge = SIDE_LEFT;
  any.any = true;
  struct Row {
    const char* name;
    std::optional<EdgeRule> rule;
    bool edge_mounted;
    double rotation;
    std::uint8_t side;
    Box want;  // at (10, 20)
  };
  const Row rows[] = {
      {"faces the right edge its rule names", right, true, 0, 0, {8, 17, 12, 23}},
      {"any edge", any, true, 0, 0, {8, 17, 12, 23}},
      {"its rule names another edge", left, true, 0, 0, {8, 17, 14, 23}},
      {"no edge rule", std::nullopt, true, 0, 0, {8, 17, 14, 23}},
      {"not edge mounted", right, false, 0, 0, {8, 17, 14, 23}},
      {"turned to face the top, any edge", any, true, 90, 0, {7, 18, 13, 22}},
      {"turned to face the top, its rule the right edge", right, true, 90, 0, {7, 18, 13, 24}},
      {"turned to face the left", any, true, 180, 0, {8, 17, 12, 23}},
      {"on the bottom, facing the left", any, true, 0, 1, {8, 17, 12, 23}},
  };
  for (const Row& r : rows) {
    const PlacePart p = edge_connector(r.rule, r.edge_mounted);
    const Box got = part_extent(p, {10, 20}, r.rotation, r.side, false);
    EXPECT_NEAR(got.x0, r.want.x0, 1e-9) << r.name;
    EXPECT_NEAR(got.y0, r.want.y0, 1e-9) << r.name;
    EXPECT_NEAR(got.x1, r.want.x1, 1e-9) << r.name;
    EXPECT_NEAR(got.y1, r.want.y1, 1e-9) << r.name;
  }
  // The extra boxes count up to the edge line too; on the other sides in full.
  PlacePart p = edge_connector(right, true);
  p.base.extra_boxes = {{-5, -1, 6, 1}};
  const Box with = part_extent(p, {0, 0}, 0, 0, true);
  EXPECT_EQ(with.x1, 2);
  EXPECT_EQ(with.x0, -5);
}

TEST(FitBoard, EveryKindOfRequestGivesASoundBoardOfTheAskedShape) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  const PlaceRequest r = fit_request_of(f.bundle);
  std::vector<PlaceProgress> seen;
  PlaceRequest watched = r;
  watched.progress = [&](const PlaceProgress& p) { seen.push_back(p); };
  auto plain = fit_board(watched, {}, fit_sixteen);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_TRUE(plain->outcome.unplaced.empty());
  ASSERT_TRUE(board_size(*plain));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (PlaceProgress{1.0, PlacePhase::Done}));
  EXPECT_TRUE(std::ranges::all_of(seen, [](const PlaceProgress& p) { return p.done >= 0 && p.done <= 1; }));
  fit_expect_sound(fit_applied(f.bundle.design, plain->changes), *plain);
  const double w0 = plain->width, h0 = plain->height;
  // The same request gives the same board.
  auto again = fit_board(r, {}, fit_sixteen);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->changes, plain->changes);

  struct Case {
    const char* what;
    FitRequest request;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"width", {w0 + 7, {}, {}, {}}},
      {"height", {{}, h0 + 5, {}, {}}},
      {"both", {w0 + 4, h0 + 3, {}, {}}},
      {"room", {{}, {}, 3.0, {}}},
      {"aspect", {{}, {}, {}, 2.0}},
      {"unusable sides", {-3.0, inf, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = fit_board(r, c.request, fit_sixteen);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_TRUE(out->outcome.unplaced.empty());
    fit_expect_sound(fit_applied(f.bundle.design, out->changes), *out);
    const std::string what = c.what;
    if (what == "width" || what == "both") { EXPECT_EQ(out->width, *c.request.width); }
    if (what == "height" || what == "both") { EXPECT_EQ(out->height, *c.request.height); }
    if (what == "room") {
      // Room 3 counts as 1: twice the parts' area, so the board is larger than the plain fit.
      EXPECT_GT(out->width * out->height, w0 * h0);
      EXPECT_TRUE(has_note_starting(*out, "The parts keep ") ||
                  has_note_starting(*out, "The parts don't fit "));
    }
    if (what == "aspect") { EXPECT_GT(out->width, out->height); }
    if (what == "unusable sides") { EXPECT_EQ(out->changes, plain->changes); }
  }
}

// How far a box reaches outward on a side: + for right and top, - for left and bottom.
double outward(const Box& b, Side s) {
  switch (s) {
    case SIDE_RIGHT:
      return b.x1;
    case SIDE_TOP:
      return b.y1;
    case SIDE_LEFT:
      return -b.x0;
    default:
      return -b.y0;
  }
}

// A core board whose USB receptacle mates from the board's edge, on a process that keeps
// copper 3 mm in from the edge. The fitted board's edge runs along the receptacle's mating
// line as closely as its pads allow: flush or stepped in by quarter millimetres only
// until the pads clear the edge band, so its body stands out of the board by what its
// facing rule puts beyond that line, less that step; every other part lies inside the
// board and farther in from that edge.
TEST(FitBoard, AnEdgeMountedConnectorSitsOnTheFittedEdgeWithItsBodyOverhangingByItsRule) {
  const auto& f = testing::place_fixture("cores", "rp2040-core");
  auto out = fit_board(fit_request_of(f.bundle), {}, fit_sixteen);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->outcome.unplaced.empty());
  const kv_board::DesignBundle again = fit_applied(f.bundle.design, out->changes);
  fit_expect_sound(again, *out);
  ASSERT_TRUE(again.board && again.circuit);
  auto model = build_place_model(*again.board, *again.circuit, {}, {}, {}, std::nullopt,
                                 PlaceMode::KeepPlaced);
  ASSERT_TRUE(model);
  const Box& board = model->board_box;
  EXPECT_NEAR(board.width(), out->width, 1e-6);
  EXPECT_NEAR(board.height(), out->height, 1e-6);
  EXPECT_EQ(model->edge_clearance, 3.0);
  const auto j1 = std::ranges::find(model->parts, std::string("usb/j1"), &PlacePart::name);
  ASSERT_NE(j1, model->parts.end());
  ASSERT_TRUE(j1->edge_mounted);
  ASSERT_NE(j1->existing_side, NO_SIDE);
  const PartVariant v =
      orient_variant(j1->base, j1->facing, j1->existing_rotation, j1->existing_side == 1);
  const Side e = v.edge_code;
  ASSERT_LT(e, SIDE_NONE);
  const bool on_x = e == SIDE_RIGHT || e == SIDE_LEFT;
  const double sign = (e == SIDE_RIGHT || e == SIDE_TOP) ? 1 : -1;
  const Pt at = j1->existing;
  const Box body = v.courtyard.moved(at);
  // The rule's overhang: the courtyard beyond the mating line, outward.
  const double overhang = outward(v.courtyard, e) - sign * v.edge_reach;
  EXPECT_GE(overhang, -1e-9);
  // How far the mating line lies in from the board's edge (offsets are written to 0.001 mm).
  const double in = outward(board, e) - sign * ((on_x ? at.x : at.y) + v.edge_reach);
  const double pad_gap = outward(board, e) - outward(v.pad_box.moved(at), e);
  EXPECT_GE(in, -1e-3);
  EXPECT_LE(in, 1.75 + 1e-3);
  const double steps = in / 0.25;
  EXPECT_NEAR(steps, std::round(steps), 0.004 + 1e-9) << in;
  EXPECT_GE(pad_gap, model->edge_clearance - 1e-3);
  // A step farther out would have put the pads in the edge band.
  if (in > 1e-3) {
    EXPECT_LT(pad_gap - 0.25, model->edge_clearance) << in;
  }
  EXPECT_NEAR(outward(body, e) - outward(board, e), overhang - in, 1e-3);
  std::size_t others = 0;
  for (const PlacePart& p : model->parts) {
    if (&p == &*j1 || p.existing_side == NO_SIDE) continue;
    ++others;
    const PartVariant pv =
        orient_variant(p.base, p.facing, p.existing_rotation, p.existing_side == 1);
    const Box b = pv.courtyard.moved(p.existing);
    EXPECT_TRUE(b.x0 >= board.x0 - 1e-6 && b.y0 >= board.y0 - 1e-6 && b.x1 <= board.x1 + 1e-6 &&
                b.y1 <= board.y1 + 1e-6)
        << p.name << " " << testing::box_text(b) << " on " << testing::box_text(board);
    EXPECT_LT(outward(b, e), outward(body, e) - overhang + 1e-6) << p.name;
  }
  EXPECT_GT(others, 5u);
}

TEST(FitBoard, TheStartsRunOnThreadsOrInTurnFitTheSameBoard) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  const PlaceRequest r = fit_request_of(f.bundle);
  const FitRequest requests[] = {{}, {30.0, {}, {}, {}}, {{}, {}, 1.0, {}}};
  for (const FitRequest& request : requests) {
    auto threads = fit_board(r, request, fit_sixteen);
    auto in_turn = fit_board(r, request, one_thread);
    ASSERT_TRUE(threads) << threads.error().message;
    ASSERT_TRUE(in_turn) << in_turn.error().message;
    EXPECT_TRUE(same_fit(*in_turn, *threads)) << in_turn->width << " x " << in_turn->height << " against " << threads->width
                                  << " x " << threads->height;
  }
}

TEST(FitBoard, ARequestedSideTooSmallForAPartEndsBeforeAnyPlacement) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  PlaceRequest r = fit_request_of(f.bundle);
  bool placed_any = false;
  r.progress = [&](const PlaceProgress&) { placed_any = true; };
  auto out = fit_board(r, {2.0, {}, {}, {}}, fit_sixteen);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, PlaceError::Kind::Failed);
  EXPECT_TRUE(out.error().message.starts_with("A board 2 mm wide can't hold `")) << out.error().message;
  EXPECT_TRUE(out.error().message.ends_with(" in any turn, with the edge clearance.")) << out.error().message;
  EXPECT_FALSE(placed_any);
}

TEST(FitBoard, ACancelledFitAnswersCancelled) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  PlaceRequest r = fit_request_of(f.bundle);
  const std::atomic<bool> cancel{true};
  r.cancel = &cancel;
  for (const FitRequest& request : {FitRequest{}, FitRequest{{}, {}, 0.5, {}}}) {
    auto out = fit_board(r, request, fit_sixteen);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, PlaceError::Kind::Cancelled);
  }
}

TEST(FitBoard, PartsInTheWayOfTheAskedWidthStopTheFitWhenLockedAndArePlacedAgainWhenNot) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  auto plain = fit_board(fit_request_of(f.bundle), {}, fit_sixteen);
  ASSERT_TRUE(plain) << plain.error().message;
  const kv_board::DesignBundle laid = fit_applied(f.bundle.design, plain->changes);
  ASSERT_TRUE(laid.board);
  std::vector<kv_model::PartPath> paths;
  for (const auto& [path, place] : laid.design.layout.place) paths.push_back(path);
  ASSERT_GE(paths.size(), 3u);

  // Locked parts can't leave a 1 mm wide board: the sentence in its singular and plural forms.
  struct Case {
    std::size_t locked;
    const char* forms;
    const char* end;
  };
  for (const Case& c : {Case{1, " can't move (it is locked, or not among the parts to place), and the board leaves it outside: it needs to be at least ",
                             " mm wide (it's 1 mm). Unlock it, or give the board more room."},
                        Case{2, " can't move (they are locked, or not among the parts to place), and the board leaves them outside: it needs to be at least ",
                             " mm wide (it's 1 mm). Unlock them, or give the board more room."}}) {
    kv_model::Design design = laid.design;
    std::string names;
    for (std::size_t k = 0; k < c.locked; ++k) {
      design.layout.place.at(paths[k]).locked = true;
      names += (k ? ", `" : "`") + paths[k].text() + "`";
    }
    const kv_board::DesignBundle b = kv_board::build_design_bundle(design, testing::builtin_library(),
                                                                   testing::test_profiles(), kv_board::EmptyDrawings{});
    ASSERT_TRUE(b.board);
    auto out = fit_board(fit_request_of(b), {1.0, {}, {}, {}}, fit_sixteen);
    ASSERT_FALSE(out);
    const std::string& m = out.error().message;
    EXPECT_TRUE(m.starts_with(names + c.forms)) << m;
    EXPECT_TRUE(m.ends_with(c.end)) << m;
  }

  // Kept but unlocked, parts past a narrower width are placed again on it, with the note.
  PlaceRequest r = fit_request_of(laid);
  r.options.keep_placed = true;
  const double narrower = std::ceil(plain->width * 0.6);
  auto out = fit_board(r, {narrower, {}, {}, {}}, fit_sixteen);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->width, narrower);
  EXPECT_TRUE(out->outcome.unplaced.empty());
  const std::string where = " mm board where ";
  ASSERT_TRUE(std::ranges::any_of(out->outcome.notes, [&](const std::string& n) {
    return n.find(" didn't fit the " + shortest(out->width) + " \u00d7 " + shortest(out->height) + where) !=
               std::string::npos &&
           n.ends_with(" placed again.");
  })) << (out->outcome.notes.empty() ? "" : out->outcome.notes.back());
  fit_expect_sound(fit_applied(laid.design, out->changes), *out);
}

// stm32f103-core on a W x H board: the led block's parts at the right edge, the USB
// connector at the top edge, the SWD header at the centre.
kv_board::DesignBundle sized_core() {
  const std::string core = testing::read_text(testing::components_dir() / "kv-circuit" / "tests" / "data" /
                                              "cores" / "stm32f103-core.json");
  const std::string text = R"({"parameters": [{"id": "W", "label": "Width", "value": 60, "min": 10, "max": 300, "step": 5},
      {"id": "H", "label": "Height", "value": 40, "min": 10, "max": 300}],
    "board": {"outline": {"kind": "rect", "size": ["W", "H"]}, "layers": 2, "process": "lumen/2-layer"},
    "layout": {"place": {"led/d1": {"at": ["W / 2 - 5", 0]}, "led/r1": {"at": ["W / 2 - 9", 0]},
                         "usb/j1": {"at": [0, "H / 2 - 6"], "rotate": 90}, "swd/j1": {"at": [0, 0]}}},)" +
                           core.substr(core.find('{') + 1);
  auto value = kv_json::parse_json_value(text);
  EXPECT_TRUE(value);
  if (!value) return {};
  auto design = kv_model::parse_design(*value);
  EXPECT_TRUE(design);
  if (!design) return {};
  return kv_board::build_design_bundle(*design, testing::builtin_library(), testing::test_profiles(),
                                       kv_board::EmptyDrawings{});
}

TEST(FitBoard, ABoardWrittenWithParametersIsResizedThroughThemAndItsEdgePartsFollow) {
  const kv_board::DesignBundle b = sized_core();
  ASSERT_TRUE(b.board) << b.board_failure.value_or("");
  PlaceRequest r = fit_request_of(b);
  r.options.board_design = std::make_shared<const kv_model::Design>(b.design);
  ASSERT_TRUE(b.resolved);
  ASSERT_TRUE(probe_board_sizing(r.options.board_design, *b.board, layout_places(b.resolved->layout)));
  auto out = fit_board(r, {}, fit_sixteen);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->outcome.unplaced.empty());
  // The width keeps its parameter's 5 mm step; the outline still names both parameters.
  EXPECT_EQ(std::fmod(out->width, 5.0), 0.0) << out->width;
  const kv_json::Value* outline = board_size(*out);
  ASSERT_TRUE(outline);
  ASSERT_TRUE(out->changes.find("parameters")) << kv_json::to_compact(out->changes).substr(0, 300);
  EXPECT_EQ(*outline->find("size"), kv_json::Value(kv_json::Array{kv_json::Value("W"), kv_json::Value("H")}));
  const kv_board::DesignBundle again = fit_applied(b.design, out->changes);
  ASSERT_TRUE(again.board) << again.board_failure.value_or("");
  ASSERT_EQ(again.design.parameters.size(), 2u);
  EXPECT_EQ(again.design.parameters[0].value, out->width);
  EXPECT_EQ(again.design.parameters[1].value, out->height);
  fit_expect_sound(again, *out);
  // The led at the right edge moved with it.
  const auto d1 = std::ranges::find(again.board->parts, std::string("led/d1"), &kv_board::BoardPart::id);
  ASSERT_NE(d1, again.board->parts.end());
  EXPECT_NEAR(static_cast<double>(d1->position.x) / 1e6, out->width / 2 - 5, 1e-6);
}

// A board fitted to some of the parts, laid out; the rest then come as new parts.
struct Grown {
  kv_board::DesignBundle laid_out;
  std::set<std::string> first;
};

Grown laid_out_part_way(const testing::PlaceFixture& f, std::size_t keep_every) {
  Grown g;
  auto first = fit_board(fit_request_of(f.bundle), {}, fit_sixteen);
  EXPECT_TRUE(first) << (first ? "" : first.error().message);
  if (!first) return g;
  g.laid_out = fit_applied(f.bundle.design, first->changes);
  std::size_t k = 0;
  for (auto it = g.laid_out.design.layout.place.begin(); it != g.laid_out.design.layout.place.end();) {
    if (k++ % keep_every != 0) {
      it = g.laid_out.design.layout.place.erase(it);
    } else {
      g.first.insert(it->first.text());
      ++it;
    }
  }
  g.laid_out.design.layout.designators.clear();
  g.laid_out = kv_board::build_design_bundle(g.laid_out.design, testing::builtin_library(), testing::test_profiles(),
                                             kv_board::EmptyDrawings{});
  return g;
}

TEST(FitBoard, NewPartsOnALaidOutBoardGrowItOnOneSideWithTheOldLayoutMovedWhole) {
  const auto& f = testing::place_fixture("samples", "can-node");
  // The board fitted to a third of the parts, then every part placed with the others kept.
  PlaceRequest some = fit_request_of(f.bundle);
  std::vector<std::string> scope;
  {
    std::size_t k = 0;
    for (const kv_board::BoardPart& p : f.bundle.board->parts)
      if (k++ % 3 == 0) scope.push_back(p.id);
  }
  some.options.parts = scope;
  auto first = fit_board(some, {}, fit_sixteen);
  ASSERT_TRUE(first) << first.error().message;
  kv_board::DesignBundle laid = fit_applied(f.bundle.design, first->changes);
  ASSERT_TRUE(laid.board) << laid.board_failure.value_or("");
  std::map<std::string, kv_board::Point> before;
  for (const kv_board::BoardPart& p : laid.board->parts)
    if (p.placed) before[p.id] = p.position;
  ASSERT_FALSE(before.empty());

  PlaceRequest r = fit_request_of(laid);
  r.options.keep_placed = true;
  auto out = fit_board(r, {}, fit_sixteen);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->outcome.unplaced.empty());
  ASSERT_TRUE(has_note_starting(*out, "The board grew ")) << (out->outcome.notes.empty() ? "" : out->outcome.notes[0]);
  // The starts run in turn grow the same board.
  auto in_turn = fit_board(r, {}, one_thread);
  ASSERT_TRUE(in_turn) << in_turn.error().message;
  EXPECT_TRUE(same_fit(*in_turn, *out));
  // One side keeps its length; the other grew.
  const bool same_width = out->width == first->width;
  const bool same_height = out->height == first->height;
  EXPECT_TRUE(same_width != same_height) << out->width << " x " << out->height;
  const kv_board::DesignBundle after = fit_applied(laid.design, out->changes);
  fit_expect_sound(after, *out);
  // Every old part not placed again moved by one and the same vector.
  std::optional<std::pair<std::int64_t, std::int64_t>> shift;
  std::size_t same = 0;
  for (const kv_board::BoardPart& p : after.board->parts) {
    const auto it = before.find(p.id);
    if (it == before.end()) continue;
    const std::pair<std::int64_t, std::int64_t> d{p.position.x - it->second.x, p.position.y - it->second.y};
    if (!shift) shift = d;
    if (d == *shift) ++same;
  }
  const bool released = out->outcome.notes.end() !=
                        std::ranges::find_if(out->outcome.notes, [](const std::string& n) {
                          return n.find(" at that edge, placed again") != std::string::npos;
                        });
  if (!released) { EXPECT_EQ(same, before.size()); }
  EXPECT_GE(same, 1u);
  // Both boards are centred on the origin, so keeping the far edge flush moves the old
  // layout by half the growth toward the grown side, and not at all across.
  ASSERT_TRUE(shift);
  const double dx = static_cast<double>(shift->first) / 1e6, dy = static_cast<double>(shift->second) / 1e6;
  const double gx = (out->width - first->width) / 2, gy = (out->height - first->height) / 2;
  EXPECT_NEAR(std::abs(dx), gx, 1e-3);
  EXPECT_NEAR(std::abs(dy), gy, 1e-3);
  EXPECT_GT(std::hypot(dx, dy), 0.4);
}

TEST(FitBoard, GrowthDoesNotApplyWithAViaAndTheBoardIsRefittedOnEverySide) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  const Grown g = laid_out_part_way(f, 2);
  ASSERT_TRUE(g.laid_out.board);
  // Growth reads the layout handed in; the board itself is unchanged.
  kv_model::Layout with_via = g.laid_out.design.layout;
  with_via.vias.push_back(kv_model::Via{});
  PlaceRequest r = fit_request_of(g.laid_out);
  r.layout = &with_via;
  r.options.keep_placed = true;
  auto out = fit_board(r, {}, fit_sixteen);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_FALSE(has_note_starting(*out, "The board grew "));
  EXPECT_TRUE(out->outcome.unplaced.empty());
}

}  // namespace
}  // namespace kv_place
