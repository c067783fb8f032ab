#include "kv-render/board/legend.hpp"

#include <gtest/gtest.h>

#include "kv-board/board.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "kv-board/zone_fill.hpp"

namespace kv_render {
namespace {

using kv_board::BuiltBoard;
using kv_board::testing::MM;
using kv_board::testing::rect_polygon;

struct Facts {
  BuiltBoard board;
  std::vector<kv_board::ZoneFill> fills;
  BuiltBoardView view;
  BoardViewRequest request;
  BoardLayerSet layers;
  FocusView focus;
  LegendFacts facts;

  Facts(std::vector<kv_board::CopperCode> copper, RenderStyle style, RenderSide side, std::vector<RenderLayer> asked = {}) {
    board.copper_layers = std::move(copper);
    board.nets = {{"GND", 0}, {"VBUS", 0}};
    request.style = style;
    request.side = side;
    request.layers = asked;
    layers = *resolve_board_layers(board, side, style, asked);
    refresh();
  }
  void refresh() {
    view.board = &board;
    view.fills = fills;
    facts.board = &view;
    facts.request = &request;
    facts.layers = &layers;
    facts.focus = &focus;
    facts.view = {-25, -20, 25, 20};
    facts.grid_step = 5;
  }
};

kv_board::ZoneFill pour(kv_board::CopperCode layer, std::size_t net, bool copper = true) {
  kv_board::ZoneFill f;
  f.layer = layer;
  f.net = net;
  if (copper) f.copper = kv_geom::PolygonSet::from_polygon(rect_polygon(0, 0, MM, MM));
  return f;
}

TEST(BoardLegend, Orientation) {
  Facts top({0, 3}, RenderStyle::Fab, RenderSide::Top);
  top.board.mask_colour = kv_model::MaskColor::matte_black;
  top.board.silk_colour = kv_model::SilkColor::yellow;
  top.board.finish = kv_model::Finish::enig;
  EXPECT_EQ(orientation_sentence(top.facts),
            "TOP view of the board, seen from above (right = +X, up = +Y), orthographic, as made: matte black solder "
            "mask, yellow silkscreen, pads in ENIG (gold).");
  Facts bottom({0, 3}, RenderStyle::Diagram, RenderSide::Bottom);
  EXPECT_EQ(orientation_sentence(bottom.facts),
            "BOTTOM view of the board, seen from below and so mirrored left to right (right = -X, up = +Y), as when the "
            "board is turned over sideways; orthographic, in diagram colors. Text on the bottom reads normally from "
            "here.");
  EXPECT_EQ(grid_sentence(0.05).substr(0, 26), "Grid lines every 0.05 mm; ");
  EXPECT_EQ(grid_sentence(1).substr(0, 23), "Grid lines every 1 mm; ");
}

TEST(BoardLegend, Summary) {
  BuiltBoard b;
  b.copper_layers = {0};
  EXPECT_EQ(board_summary_sentence(b),
            "The board has no outline yet, 1 copper layer (F.Cu), checked against the generic rules; 0 parts placed (0 "
            "on top, 0 on the bottom).");
  b.copper_layers = {0, 3};
  b.outline.polygons = kv_geom::PolygonSet::from_polygon(rect_polygon(0, 0, 50 * MM, 22'500'000));
  kv_board::BoardPart p;
  p.placed = true;
  p.bottom = true;
  b.parts = {p, kv_board::BoardPart{}};
  EXPECT_EQ(board_summary_sentence(b),
            "The board is 50 \u00d7 22.5 mm, 2 copper layers (F.Cu, B.Cu), checked against the generic rules; 1 part "
            "placed (0 on top, 1 on the bottom).");
}

TEST(BoardLegend, Shown) {
  struct Row {
    const char* what;
    std::vector<kv_board::CopperCode> copper;
    RenderStyle style;
    RenderSide side;
    std::vector<RenderLayer> asked;
    bool pours;
    const char* sentence;
  } rows[] = {
      {"diagram four layers", {0, 1, 2, 3}, RenderStyle::Diagram, RenderSide::Top, {}, false,
       "Shown: top copper F.Cu (red-orange); inner copper In1.Cu (ochre), paler, beneath; inner copper In2.Cu (purple), "
       "paler, beneath; bottom copper B.Cu (blue), paler, beneath; drill holes in white with a dark rim; the top "
       "silkscreen in black; the board's edge in dark gold. On each copper layer pads are a shade darker than tracks "
       "and zone pours a light tint of the layer's color with dashed outlines; vias are gray rings."},
      {"as made with pours", {0, 3}, RenderStyle::Fab, RenderSide::Top,
       {{RenderLayer::Kind::All, CopperLayer::FCu}, {RenderLayer::Kind::Layer, CopperLayer::BCu}}, true,
       "Shown: the top solder mask, copper under it a shade lighter (zone pours a little less, so the tracks and pads "
       "in them stand out), exposed copper (pads and other mask openings) in the finish; copper B.Cu as bare copper on "
       "the laminate (zone pours a shade darker than tracks and pads, the layer nearest the eye solid, the others "
       "paler); the top silkscreen as printed (cut back from pads); see-through drill holes; the board's edge as a "
       "dark line."},
      {"as made F.Cu only", {0, 3}, RenderStyle::Fab, RenderSide::Top, {}, false,
       "Shown: the top solder mask, copper under it a shade lighter, exposed copper (pads and other mask openings) in "
       "the finish; the top silkscreen as printed (cut back from pads); see-through drill holes; the board's edge as a "
       "dark line."},
      {"extras", {0, 3}, RenderStyle::Diagram, RenderSide::Bottom,
       {{RenderLayer::Kind::Paste, CopperLayer::FCu}, {RenderLayer::Kind::Fab, CopperLayer::FCu},
        {RenderLayer::Kind::Courtyards, CopperLayer::FCu}}, false,
       "Shown: the bottom solder paste in gray, as the stencil prints it (cut back 0.15 mm around drilled holes in "
       "pads, such as thermal vias); the bottom fab drawing (part outlines) in gray; the bottom courtyards (the room "
       "each part claims) as teal outlines; the board's edge in dark gold."},
  };
  for (const Row& r : rows) {
    Facts f(r.copper, r.style, r.side, r.asked);
    if (r.pours) {
      f.fills.push_back(pour(0, 0));
      f.fills.push_back(pour(3, 0));
      f.refresh();
    }
    EXPECT_EQ(shown_sentence(f.facts), r.sentence) << r.what;
  }
}

TEST(BoardLegend, ZonePoursIsolationAndView) {
  Facts f({0, 3}, RenderStyle::Diagram, RenderSide::Top);
  EXPECT_EQ(zone_pours_sentence(f.facts), "");
  f.fills.push_back(pour(3, 0));
  f.fills.push_back(pour(0, 1));
  f.fills.push_back(pour(0, 0));
  f.fills.push_back(pour(0, 1, false));  // an empty fill names nothing
  f.refresh();
  EXPECT_EQ(zone_pours_sentence(f.facts), "Zone pours: GND on F.Cu and B.Cu; VBUS on F.Cu.");
  EXPECT_EQ(isolation_sentence(f.board), "");
  for (int i = 0; i < 7; ++i) f.board.nets.push_back({"N" + std::to_string(i), 0});
  kv_board::IsolationBarrier barrier;
  barrier.field = {2, 3, 4, 5, 6, 7, 8};
  barrier.logic = {0};
  barrier.gap = 6'000'000;
  f.board.barriers = {barrier};
  EXPECT_EQ(isolation_sentence(f.board),
            "Isolation: the barrier keeps copper of its field side (N0, N1, N2, N3, N4, N5 and 1 more) at least 6 mm "
            "from copper of its logic side (GND) on every layer; the checks mark anything closer as an `isolation` "
            "error.");
  EXPECT_EQ(view_sentence(f.facts), "The view spans x -25 to 25 mm, y -20 to 20 mm.");
  f.focus.kind = FocusView::Kind::Zoom;
  f.focus.label = "U1 (`mcu/rp2040`)";
  f.focus.target = {20, 5, 30, 9};
  f.focus.margin = 3.5;
  EXPECT_EQ(view_sentence(f.facts),
            "Zoomed to U1 (`mcu/rp2040`), 10 \u00d7 4 mm, with 3.5 mm around it; the view spans x -25 to 25 mm, y -20 to "
            "20 mm.");
}

TEST(BoardLegend, HighlightsPairsPartsRatsnestAndUnplaced) {
  Facts f({0, 3}, RenderStyle::Diagram, RenderSide::Top);
  f.board.nets.push_back({"SDA", 0});
  kv_board::BoardTrack t;
  t.net = 1;
  t.pieces = {kv_board::testing::line_piece({0, 0}, {5 * MM, 0}), kv_board::testing::line_piece({5 * MM, 0}, {5 * MM, 2'500'000})};
  f.board.tracks = {t};
  const std::size_t two[] = {2, 1};
  f.facts.highlighted_nets = two;
  EXPECT_EQ(highlight_sentence(f.facts),
            "Highlighted in their layers' colors: net SDA (0 pads) and net VBUS (0 pads, 1 track (7.5 mm)); everything "
            "else is dimmed.");
  EXPECT_EQ(pair_lengths_sentence(f.facts), "VBUS has 7.5 mm of track and SDA none yet.");
  const std::size_t none[] = {0, 2};
  f.facts.highlighted_nets = none;
  EXPECT_EQ(pair_lengths_sentence(f.facts), "GND and SDA have no tracks yet.");
  f.board.tracks.push_back(t);
  f.board.tracks.back().net = 0;
  f.board.tracks.back().pieces.pop_back();
  f.facts.highlighted_nets = std::span<const std::size_t>(two).first(1);
  EXPECT_EQ(pair_lengths_sentence(f.facts), "");
  const std::size_t both[] = {1, 0};
  f.facts.highlighted_nets = both;
  EXPECT_EQ(pair_lengths_sentence(f.facts), "VBUS and GND: track lengths 7.5 and 5 mm, a difference of 2.5 mm.");

  kv_board::BoardPart a, b, c;
  a.id = "mcu/rp2040", a.designator = "U1", a.placed = true;
  b.id = "led", b.placed = true, b.bottom = true;
  c.id = "spare", c.designator = "R9";
  f.board.parts = {a, b, c};
  const std::size_t outlined[] = {0, 1, 2};
  f.facts.outlined_parts = outlined;
  EXPECT_EQ(outlined_parts_sentence(f.facts),
            "Outlined in magenta: U1 (`mcu/rp2040`), `led`, on the bottom side and R9 (`spare`), not placed yet.");
  EXPECT_EQ(unplaced_sentence(f.board), "Not placed yet, so waiting beside the board: R9 (`spare`).");
  for (int i = 0; i < 13; ++i) {
    kv_board::BoardPart p;
    p.id = "p" + std::to_string(i);
    f.board.parts.push_back(p);
  }
  EXPECT_TRUE(unplaced_sentence(f.board).ends_with("`p10` and 2 more."));

  EXPECT_EQ(ratsnest_sentence(f.facts), "");
  f.request.ratsnest = true;
  EXPECT_EQ(ratsnest_sentence(f.facts), "Ratsnest: not available (the board's connectivity wasn't worked out).");
  f.facts.ratsnest = std::pair<std::uint64_t, std::uint64_t>{0, 0};
  EXPECT_EQ(ratsnest_sentence(f.facts), "Ratsnest of the highlighted nets: nothing left to route (every pad is connected).");
  f.facts.highlighted_nets = {};
  f.facts.ratsnest = std::pair<std::uint64_t, std::uint64_t>{2, 3};
  EXPECT_EQ(ratsnest_sentence(f.facts),
            "Ratsnest: 3 connections still to route (2 in this view), drawn as bright green lines with a dot at each "
            "end, between the pads they should join.");
  f.facts.ratsnest = std::pair<std::uint64_t, std::uint64_t>{1, 1};
  f.request.style = RenderStyle::Fab;
  EXPECT_EQ(ratsnest_sentence(f.facts),
            "Ratsnest: 1 connection still to route, drawn as bright yellow lines with a dot at each end, between the "
            "pads they should join.");
}

TEST(BoardLegend, LayerCaptionWordsAndListLines) {
  using LK = RenderLayer::Kind;
  const auto words = [](std::vector<RenderLayer> l) {
    std::vector<std::string> out;
    for (auto w : layer_caption_words(l)) out.emplace_back(w);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(words({{LK::Copper, CopperLayer::FCu}, {LK::Silkscreen, CopperLayer::FCu}, {LK::Mask, CopperLayer::FCu}}),
            (V{"COPPER", "SILKSCREEN", "MASK"}));
  EXPECT_EQ(words({{LK::All, CopperLayer::FCu}}), V{});
  EXPECT_EQ(words({{LK::All, CopperLayer::FCu}, {LK::Fab, CopperLayer::FCu}}), V{"FAB"});
  EXPECT_EQ(words({{LK::Layer, CopperLayer::FCu}, {LK::Layer, CopperLayer::BCu}, {LK::Inner, CopperLayer::FCu}}),
            (V{"F.Cu", "B.Cu", "INNER COPPER"}));
  const V nine{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, eight(nine.begin(), nine.end() - 1), one{"R1"}, none;
  const NamedList lists[] = {{nine, "Overlaps"}, {none, "Empty"}, {eight, "Eight"}, {one, "One"}};
  EXPECT_EQ(legend_list_lines(lists), (V{"Overlaps: a, b, c, d, e, f, g, h and 1 more", "Eight: a, b, c, d, e, f, g and h",
                                         "One: R1"}));
}

kv_board::DrcFinding finding(std::string id, kv_board::Severity severity, std::string message, bool waived = false) {
  kv_board::DrcFinding f;
  f.id = std::move(id);
  f.severity = severity;
  f.message = std::move(message);
  if (waived) f.waived = "ok";
  return f;
}

TEST(BoardLegend, FindingsBlock) {
  Facts f({0, 3}, RenderStyle::Diagram, RenderSide::Top);
  std::vector<kv_board::DrcFinding> findings = {
      finding("drc.a", kv_board::Severity::error, "Too close."), finding("drc.b", kv_board::Severity::warning, "Thin.", true),
      finding("drc.c", kv_board::Severity::error, "Apart.")};
  f.view.findings = findings;
  f.facts.findings_selected = true;
  f.facts.findings_elsewhere = 3;
  EXPECT_EQ(findings_block(f.facts),
            "Check findings: none in this view. 3 more findings lie outside this view or not at one place on the board.");
  FindingMarker a, b, c;
  a.finding = 0, a.has_position = true, a.x = 1.5, a.y = -2, a.placed = true;
  b.finding = 1;  // no position
  c.finding = 2, c.has_position = true, c.x = 3, c.y = 4;  // no room
  const FindingMarker markers[] = {a, b, c};
  f.facts.markers = markers;
  f.facts.findings_in_view = 8;
  f.facts.findings_elsewhere = 1;
  EXPECT_EQ(findings_block(f.facts),
            "Check findings in this view, numbered as in the report (2 errors and 1 waived; red = error, orange = warning, "
            "blue = note, gray = waived; each numbered badge sits on its spot, or beside it with a line to a dot on the "
            "spot):\n"
            "1. [error] `drc.a`: Too close. (at 1.5, -2)\n"
            "2. [waived] `drc.b`: Thin.\n"
            "3. [error] `drc.c`: Apart. (at 3, 4; no room for its badge)\n"
            "\u2026and 5 more in this view, not marked; zoom in to see them.\n"
            "1 more finding lies outside this view or not at one place on the board.");
}

TEST(BoardLegend, SilkscreenChecks) {
  Facts f({0, 3}, RenderStyle::Fab, RenderSide::Top);
  kv_board::BoardPart u3, u4;
  u3.id = "a/u3", u3.designator = "U3";
  u4.id = "b/u4";
  f.board.parts = {u3, u4};
  const auto place = [](kv_board::DrcPlaceKind kind, std::string item, std::optional<std::pair<double, double>> at,
                        std::optional<std::string> layer = {}) {
    kv_board::DrcPlace p;
    p.kind = kind, p.item = std::move(item), p.at = at, p.layer = std::move(layer);
    return p;
  };
  using PK = kv_board::DrcPlaceKind;
  std::vector<kv_board::DrcFinding> findings;
  auto overlap = finding("drc.silk-overlap.F.Silkscreen.x", kv_board::Severity::warning, "m");
  overlap.rule = "silk-overlap";
  overlap.places = {place(PK::Component, "a/u3", std::pair{1.0, 1.0}), place(PK::Component, "b/u4", {}),
                    place(PK::Component, "a/u3", {})};
  findings.push_back(overlap);
  auto edge_bottom = finding("drc.silk-edge.B.Silkscreen.y", kv_board::Severity::warning, "m");
  edge_bottom.rule = "silk-edge";
  edge_bottom.places = {place(PK::Marking, "t1", std::pair{1.0, 1.0}, "B.Silkscreen")};
  findings.push_back(edge_bottom);
  auto far = finding("drc.pin1-mark.z", kv_board::Severity::warning, "m");
  far.rule = "pin1-mark";
  far.places = {place(PK::Marking, "t2", std::pair{100.0, 1.0}, "F.Silkscreen"), place(PK::Marking, "t3", std::pair{1.0, 1.0})};
  findings.push_back(far);
  auto thin = finding("drc.silk-width.w", kv_board::Severity::warning, "m");
  thin.rule = "silk-width";
  thin.places = {place(PK::Board, "", std::pair{0.0, 0.0}, "F.Silkscreen")};
  findings.push_back(thin);
  auto waived = thin;
  waived.waived = "fine";
  findings.push_back(waived);
  f.view.findings = findings;
  f.refresh();
  f.view.findings = findings;
  EXPECT_EQ(silkscreen_checks(f.facts),
            "Silkscreen checks in this view (`markers: true` numbers them on the picture): overlapping: U3 with `b/u4`; "
            "too thin or small to print well: `drc.silk-width.w`.");
  f.view.findings = {};
  EXPECT_EQ(silkscreen_checks(f.facts), "Silkscreen checks: nothing found in this view.");
}

}  // namespace
}  // namespace kv_render
