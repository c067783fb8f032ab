#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kv-kicad/import/board.hpp"
#include "kv-kicad/import/outline.hpp"

namespace kv_kicad {
namespace {

using kv_model::CopperLayer;

double import_board_num(const kv_model::Expr& e) {
  return std::get<double>(e.value);
}
KicadPoint xy(const kv_model::XyPair& p) {
  return {import_board_num(p.x), import_board_num(p.y)};
}

constexpr std::string_view LAYERS2 =
    "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))";

std::string edge_rect(double x0, double y0, double x1, double y1) {
  return "(gr_rect (start " + std::to_string(x0) + " " + std::to_string(y0) + ") (end " +
         std::to_string(x1) + " " + std::to_string(y1) + ") (layer \"Edge.Cuts\") (width 0.1))";
}

struct Imported {
  std::optional<ImportedBoard> board;
  std::string error;
  std::vector<KicadNote> notes;
  NetNameMap nets;
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.text);
    return out;
  }
  bool has_note(std::string_view text) const {
    for (const auto& n : notes) {
      if (n.text == text) return true;
    }
    return false;
  }
};

Imported run(std::string_view body, NetNameMap nets = {}) {
  Imported r;
  r.nets = std::move(nets);
  auto kicad = read_kicad_board("(kicad_pcb " + std::string(body) + ")");
  EXPECT_TRUE(kicad) << body << ": " << (kicad ? "" : kicad.error().to_text());
  if (!kicad) return r;
  auto imported = import_kicad_board(*kicad, r.nets, r.notes);
  if (!imported) {
    r.error = imported.error();
  } else if (*imported) {
    r.board = std::move(**imported);
  }
  return r;
}

Imported run_on_board(std::string_view body) {
  return run(std::string(LAYERS2) + " " + edge_rect(0, 0, 100, 100) + " " + std::string(body));
}

TEST(BoardConversions, RoundingAnglesAndFrames) {
  struct Round {
    double in, out;
  };
  for (const Round& r :
       {Round{0.0000005, 0.000001}, Round{-0.0000005, -0.000001}, Round{-0.0000001, 0},
        Round{1.2345674, 1.234567}, Round{2.5, 2.5}, Round{1e300, 1e300}, Round{-1e300, -1e300}}) {
    EXPECT_EQ(round_nm(r.in), r.out) << r.in;
    EXPECT_FALSE(std::signbit(round_nm(r.in)) && r.out == 0) << r.in;
    EXPECT_EQ(round_nm(round_nm(r.in)), round_nm(r.in));
  }
  EXPECT_EQ(design_point({10, 20}, {15, 5}), (KicadPoint{-5, -15}));
  for (const Round& r : {Round{-90, 270}, Round{360, 0}, Round{720.5, 0.5}, Round{-0.0000001, 0},
                         Round{359.9999999, 0}, Round{45, 45}}) {
    EXPECT_EQ(normalize_design_angle(r.in), r.out) << r.in;
  }
  const Sexpr::At at{10, 10, 90};
  const KicadPoint a = footprint_to_board({1, 0}, at), b = footprint_to_board({0, 1}, at);
  EXPECT_NEAR(a.x, 10, 1e-12);
  EXPECT_NEAR(a.y, 9, 1e-12);
  EXPECT_NEAR(b.x, 11, 1e-12);
  EXPECT_NEAR(b.y, 10, 1e-12);
  const KicadPoint back = board_to_footprint(a, at);
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 0, 1e-12);
  EXPECT_EQ(footprint_to_board({1, 2}, std::nullopt), (KicadPoint{1, 2}));

  for (auto [in, out] : {std::pair{"F.SilkS", "B.SilkS"}, std::pair{"B.Cu", "F.Cu"},
                         std::pair{"F", "F"}, std::pair{"Edge.Cuts", "Edge.Cuts"},
                         std::pair{"*.Cu", "*.Cu"}, std::pair{"In1.Cu", "In1.Cu"}}) {
    EXPECT_EQ(flip_layer_name(in), out) << in;
  }
}

TEST(BoardConversions, ArcsCurvesAreasAndReduction) {
  EXPECT_EQ(arc_from_kicad_points({1, 0}, {0, 1}, {-1, 0}), (ThreePointArc{{0, 0}, 1, 0, 180}));
  EXPECT_EQ(arc_from_kicad_points({-1, 0}, {0, 1}, {1, 0}), (ThreePointArc{{0, 0}, 1, 180, 0}));
  EXPECT_EQ(arc_from_kicad_points({0, -1}, {1, 0}, {0, 1}), (ThreePointArc{{0, 0}, 1, -90, 90}));
  EXPECT_FALSE(arc_from_kicad_points({0, 0}, {1, 1}, {2, 2}));

  const EdgeRing half{{{{1, 0}, {-1, 0}, KicadPoint{0, 1}}, {{-1, 0}, {1, 0}, std::nullopt}}};
  EXPECT_EQ(ring_points(half).size(), 17u);
  EXPECT_DOUBLE_EQ(shape_area(EdgeRing{{{{0, 0}, {10, 0}, {}},
                                        {{10, 0}, {10, 10}, {}},
                                        {{10, 10}, {0, 10}, {}},
                                        {{0, 10}, {0, 0}, {}}}}),
                   100);
  EXPECT_NEAR(shape_area(EdgeCircle{{0, 0}, 1}), 16 * std::sin(2 * std::numbers::pi / 32), 1e-12);
  EXPECT_EQ(shape_area(EdgeRing{}), 0);
  const auto curve = curve_points({KicadPoint{0, 0}, {1, 1}, {2, 1}, {3, 0}});
  ASSERT_EQ(curve.size(), 17u);
  EXPECT_EQ(curve.front(), (KicadPoint{0, 0}));
  EXPECT_EQ(curve.back(), (KicadPoint{3, 0}));

  std::vector<KicadNote> notes;
  auto circle = [](std::size_t n) {
    std::vector<KicadPoint> ring;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
      ring.push_back({50 * std::cos(t), 50 * std::sin(t)});
    }
    return ring;
  };
  EXPECT_EQ(reduce_ring_corners(circle(2000), notes), circle(2000));
  EXPECT_TRUE(notes.empty());
  const auto reduced = reduce_ring_corners(circle(5000), notes);
  EXPECT_LE(reduced.size(), RING_CORNER_LIMIT);
  EXPECT_GT(reduced.size(), 100u);
  EXPECT_EQ(reduced.front(), circle(5000).front());
  reduce_ring_corners(circle(5000), notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].level, NOTE_WARNING);
  EXPECT_TRUE(notes[0].text.starts_with("a shape with 5000 corners was simplified to "))
      << notes[0].text;
  EXPECT_TRUE(notes[0].text.ends_with(" mm of it), Korvane's most")) << notes[0].text;
  // every kept corner is one of the ring's own, in order
  std::size_t at = 0;
  const auto full = circle(5000);
  for (const KicadPoint& p : reduced) {
    while (at < full.size() && !(full[at] == p)) ++at;
    ASSERT_LT(at, full.size());
  }
}

TEST(BoardFlip, PadsAndGraphics) {
  KicadPad pad;
  pad.position = {1, 2, 30};
  pad.layers = {"B.Cu", "B.Mask", "*.Cu"};
  pad.chamfer = {"top_left", "bottom_right", "other"};
  pad.rect_delta = std::pair{0.1, 0.2};
  pad.drill = KicadDrill{std::pair{1.0, 1.0}, std::pair{0.1, 0.3}, false};
  flip_pad(pad);
  EXPECT_EQ(pad.position, (Sexpr::At{1, -2, 330}));
  EXPECT_EQ(pad.layers, (std::vector<std::string>{"F.Cu", "F.Mask", "*.Cu"}));
  EXPECT_EQ(pad.chamfer, (std::vector<std::string>{"bottom_left", "top_right", "other"}));
  EXPECT_EQ(pad.rect_delta, (std::pair{0.1, -0.2}));
  EXPECT_EQ(pad.drill->offset, (std::pair{0.1, -0.3}));
  KicadPad straight;
  straight.position = {0, 0, 0};
  flip_pad(straight);
  EXPECT_FALSE(straight.position.angle);

  KicadGraphic poly = KicadGraphic::make(
      KicadPoly{{KicadPoint{1, 1}, KicadArcPoints{{1, 1}, {2, 2}, {3, 1}}}}, "F.SilkS", 0.1);
  flip_graphic(poly);
  EXPECT_EQ(poly.layer, "B.SilkS");
  EXPECT_EQ(std::get<KicadPoly>(poly.shape).items[1],
            (PtsItem{KicadArcPoints{{1, -1}, {2, -2}, {3, -1}}}));
}

TEST(BoardImport, CopperLayers) {
  struct Row {
    std::string body;
    std::uint32_t layers;
    std::vector<std::string> notes;
  };
  const std::string inner6 =
      "(layers (0 F.Cu signal) (1 In1.Cu signal) (2 In2.Cu signal) (3 In3.Cu signal) (4 In4.Cu "
      "signal) (5 In5.Cu signal) (6 In6.Cu signal) (31 B.Cu signal) (44 Edge.Cuts user))";
  const std::string one = " (property \"KORVANE_COPPER_LAYERS\" \" 1 \") ";
  const std::string one_note =
      "Korvane exported this board with one copper layer; it has copper on B.Cu now, so it is a "
      "2-layer board";
  const std::string edge = edge_rect(0, 0, 10, 10);
  const std::string fp_tht =
      "(footprint L:J (layer F.Cu) (at 5 5) (property Reference J1) (pad 1 thru_hole circle (at 0 "
      "0) (size 2 2) (drill 1) (layers \"*.Cu\" \"*.Mask\")))";
  const std::string fp_smd_back =
      "(footprint L:R (layer F.Cu) (at 5 5) (property Reference R1) (pad 1 smd rect (at 0 0) (size "
      "1 1) (layers B.Cu)))";
  const Row rows[] = {
      {inner6 + edge,
       4,
       {"the board has 8 copper layers; Korvane makes boards with 1, 2 or 4, so it keeps F.Cu, "
        "In1.Cu, In2.Cu and B.Cu and leaves what is on the others out"}},
      {"(layers (0 F.Cu signal) (1 In1.Cu signal) (31 B.Cu signal))" + edge, 4, {}},
      {std::string(LAYERS2) + edge, 2, {}},
      {std::string(LAYERS2) + one + edge, 1, {}},
      {std::string(LAYERS2) + one + edge +
           "(via (at 1 1) (size 0.6) (drill 0.3) (layers F.Cu B.Cu) (net 1 A))",
       2,
       {one_note}},
      {std::string(LAYERS2) + one + edge + fp_tht, 1, {}},
      {std::string(LAYERS2) + one + edge + fp_smd_back, 2, {one_note}},
      {std::string(LAYERS2) + " (property \"KORVANE_COPPER_LAYERS\" \"2\")" + edge, 2, {}},
      {"(layers (0 F.Cu signal) (1 In1.Cu signal) (2 In2.Cu signal) (31 B.Cu signal))" + one + edge,
       4,
       {}},
  };
  for (const Row& row : rows) {
    Imported r = run(row.body);
    ASSERT_TRUE(r.board) << row.body << r.error;
    EXPECT_EQ(r.board->board.layers, row.layers) << row.body;
    EXPECT_EQ(r.texts(), row.notes) << row.body;
  }
  std::vector<KicadNote> notes;
  KicadBoard b;
  for (std::string name : {"F.Cu", "In1.Cu", "In2.Cu", "In3.Cu", "B.Cu"})
    b.layers.push_back({0, name, "", {}});
  const CopperLayerMap map = decide_copper_layers(b, notes);
  EXPECT_EQ(map.find("In2.Cu"), CopperLayer::Inner2);
  EXPECT_EQ(map.find("In3.Cu"), std::nullopt);
  EXPECT_EQ(map.find("B.Cu"), CopperLayer::Back);
  EXPECT_EQ(map.layers.size(), 4u);
}

TEST(BoardImport, Settings) {
  auto stack = [](std::string layers, std::string tail = "") {
    return std::string(LAYERS2) + edge_rect(0, 0, 10, 10) + "(setup (stackup " + layers + tail +
           "))";
  };
  struct Thick {
    std::string body;
    double thickness;
    std::string note;
  };
  const Thick thick[] = {
      {stack("(layer F.Cu (type copper) (thickness 0.035)) (layer dielectric 1 (type core) "
             "(thickness 1.51)) (layer B.Cu (type copper) (thickness 0.035))"),
       1.58, ""},
      {std::string(LAYERS2) + edge_rect(0, 0, 10, 10), 1.6, ""},
      {"(general (thickness 0.1))" + std::string(LAYERS2) + edge_rect(0, 0, 10, 10), 0.2,
       "the board is 0.1 mm thick; Korvane's boards are 0.2 to 3.2 mm, so it is 0.2"},
      {"(general (thickness 3.2))" + std::string(LAYERS2) + edge_rect(0, 0, 10, 10), 3.2, ""},
      {"(general (thickness 4))" + std::string(LAYERS2) + edge_rect(0, 0, 10, 10), 3.2,
       "the board is 4 mm thick; Korvane's boards are 0.2 to 3.2 mm, so it is 3.2"},
  };
  for (const Thick& row : thick) {
    Imported r = run(row.body);
    ASSERT_TRUE(r.board);
    EXPECT_EQ(import_board_num(r.board->board.thickness), row.thickness) << row.body;
    EXPECT_EQ(r.texts(),
              row.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.note});
  }
  {
    Imported r =
        run(stack("(layer F.Cu (type copper) (thickness 0.07)) (layer In1.Cu (type copper) "
                  "(thickness 0.0175)) (layer B.Cu (type copper) (thickness 0.5))"));
    EXPECT_EQ(r.board->board.copper, (kv_model::Copper{2, 0.5}));
    Imported big = run(stack("(layer B.Cu (type copper) (thickness 0.5))"));
    EXPECT_EQ(big.board->board.copper, (kv_model::Copper{8, 0.5}));
    Imported none = run(std::string(LAYERS2) + edge_rect(0, 0, 10, 10));
    EXPECT_EQ(none.board->board.copper, (kv_model::Copper{1, 0.5}));
  }
  using M = kv_model::MaskColor;
  for (auto [color, mask] :
       {std::pair{"Matte Black", M::matte_black}, std::pair{"matte_green", M::matte_green},
        std::pair{"Red", M::red}, std::pair{"#00FF00", M::green}, std::pair{"Purple", M::purple}}) {
    Imported r = run(
        stack("(layer F.Mask (type \"Top Solder Mask\") (color \"" + std::string(color) + "\"))"));
    EXPECT_EQ(r.board->board.mask, mask) << color;
  }
  using S = kv_model::SilkColor;
  for (auto [color, silk] : {std::pair{"Yellowish", S::yellow}, std::pair{"Black", S::black},
                             std::pair{"White", S::white}, std::pair{"Blue", S::white}}) {
    Imported r = run(
        stack("(layer F.SilkS (type \"Top Silk Screen\") (color \"" + std::string(color) + "\"))"));
    EXPECT_EQ(r.board->board.silk, silk) << color;
  }
  using F = kv_model::Finish;
  for (auto [word, finish] :
       {std::pair{"ENIG", F::enig}, std::pair{"HAL lead-free", F::hasl_lead_free},
        std::pair{"None", F::hasl_lead_free}, std::pair{"HAL SnPb", F::hasl},
        std::pair{"Immersion silver", F::immersion_silver},
        std::pair{"Immersion tin", F::immersion_tin}, std::pair{"Hard gold", F::hard_gold},
        std::pair{"ENEPIG", F::enepig}, std::pair{"OSP", F::osp}}) {
    Imported r = run(stack("", "(copper_finish \"" + std::string(word) + "\")"));
    EXPECT_EQ(r.board->board.finish, finish) << word;
  }
  EXPECT_TRUE(run(stack("", "(castellated_pads yes)")).board->board.castellated);
  EXPECT_FALSE(run(stack("", "(castellated_pads no)")).board->board.castellated);
  EXPECT_FALSE(run(stack("")).board->board.castellated);

  struct RuleRow {
    std::string setup;
    std::optional<double> expansion, web;
  };
  for (const RuleRow& row : {RuleRow{"(pad_to_mask_clearance 0.05)", 0.05, {}},
                             RuleRow{"(pad_to_mask_clearance 1.5)", {}, {}},
                             RuleRow{"(pad_to_mask_clearance -0.02)", -0.02, {}},
                             RuleRow{"(solder_mask_min_width 0)", {}, {}},
                             RuleRow{"(solder_mask_min_width 0.1)", {}, 0.1}}) {
    Imported r = run(std::string(LAYERS2) + edge_rect(0, 0, 10, 10) + "(setup " + row.setup + ")");
    const auto& rules = r.board->board.rules;
    EXPECT_EQ(rules.mask_expansion ? std::optional(import_board_num(*rules.mask_expansion)) : std::nullopt,
              row.expansion)
        << row.setup;
    EXPECT_EQ(rules.mask_web ? std::optional(import_board_num(*rules.mask_web)) : std::nullopt, row.web)
        << row.setup;
  }
}

std::string edge_line(double x0, double y0, double x1, double y1) {
  return "(gr_line (start " + std::to_string(x0) + " " + std::to_string(y0) + ") (end " +
         std::to_string(x1) + " " + std::to_string(y1) + ") (layer Edge.Cuts) (width 0.1))";
}

TEST(BoardImport, Outline) {
  // four lines in any order and direction
  Imported lines = run(edge_line(100, 100, 150, 100) + edge_line(100, 130, 150, 130) +
                       edge_line(100, 100, 100, 130) + edge_line(150, 130, 150, 100));
  ASSERT_TRUE(lines.board);
  const auto& rect = std::get<kv_model::RectOutline>(lines.board->board.outline);
  EXPECT_EQ(xy(rect.size), (KicadPoint{50, 30}));
  EXPECT_EQ(lines.board->origin, (KicadPoint{125, 115}));
  EXPECT_TRUE(lines.notes.empty());
  Imported krect = run(edge_rect(100, 100, 150, 130));
  EXPECT_EQ(krect.board->board.outline, lines.board->board.outline);
  EXPECT_EQ(krect.board->origin, lines.board->origin);

  // rounded rectangle: four lines and four quarter arcs
  const double k = 1 - std::sqrt(0.5);
  auto arc = [](double sx, double sy, double mx, double my, double ex, double ey) {
    return "(gr_arc (start " + std::to_string(sx) + " " + std::to_string(sy) + ") (mid " +
           std::to_string(mx) + " " + std::to_string(my) + ") (end " + std::to_string(ex) + " " +
           std::to_string(ey) + ") (layer Edge.Cuts) (width 0.1))";
  };
  Imported rounded =
      run(edge_line(1, 0, 9, 0) + arc(9, 0, 10 - k, k, 10, 1) + edge_line(10, 1, 10, 9) +
          arc(10, 9, 10 - k, 10 - k, 9, 10) + edge_line(9, 10, 1, 10) +
          arc(1, 10, k, 10 - k, 0, 9) + edge_line(0, 9, 0, 1) + arc(0, 1, k, k, 1, 0));
  ASSERT_TRUE(rounded.board);
  const auto& poly = std::get<kv_model::PolygonOutline>(rounded.board->board.outline);
  ASSERT_EQ(poly.points.size(), 8u);
  int arcs = 0;
  for (const auto& p : poly.points) {
    if (const auto* a = std::get_if<kv_model::Arc>(&p)) {
      ++arcs;
      EXPECT_NEAR(std::abs(import_board_num(a->to) - import_board_num(a->from)), 90, 1e-3);
      EXPECT_NEAR(import_board_num(a->radius), 1, 1e-5);
    }
  }
  EXPECT_EQ(arcs, 4);
  EXPECT_TRUE(rounded.notes.empty()) << rounded.texts()[0];

  Imported circle = run("(gr_circle (center 10 10) (end 35 10) (layer Edge.Cuts) (width 0.1))");
  const auto& cpoly = std::get<kv_model::PolygonOutline>(circle.board->board.outline);
  ASSERT_EQ(cpoly.points.size(), 1u);
  EXPECT_EQ(std::get<kv_model::Arc>(cpoly.points[0]),
            (kv_model::Arc{{kv_model::expr_number(0), kv_model::expr_number(0)},
                           kv_model::expr_number(25),
                           kv_model::expr_number(0),
                           kv_model::expr_number(360)}));

  // ends within 0.01 mm join; 0.02 mm apart they don't
  Imported joined = run(edge_line(0, 0, 10, 0) + edge_line(10.005, 0, 10, 10) +
                        edge_line(10, 10, 0, 10) + edge_line(0, 10, 0, 0.005));
  EXPECT_TRUE(joined.notes.empty());
  // (the chain grows from the last edge drawn, so the gap closes it)
  Imported gap = run(edge_line(0, 0, 10, 0) + edge_line(10, 10, 0, 10) + edge_line(0, 10, 0, 0) +
                     edge_line(10.02, 0, 10, 10));
  EXPECT_TRUE(
      gap.has_note("1 outline on Edge.Cuts didn't close and was closed with a straight edge"))
      << (gap.notes.empty() ? "" : gap.texts()[0]);
  Imported two_open = run(edge_line(0, 0, 10, 0) + edge_line(0, 20, 10, 20));
  EXPECT_TRUE(two_open.has_note(
      "2 outlines on Edge.Cuts didn't close and were closed with a straight edge"));

  // a hole inside, a board beside
  Imported holes = run(edge_rect(0, 0, 50, 50) +
                       "(gr_circle (center 10 10) (end 11.6 10) (layer Edge.Cuts) (width 0.1))" +
                       edge_rect(60, 0, 70, 10));
  ASSERT_TRUE(holes.board);
  ASSERT_EQ(holes.board->board.cutouts.size(), 1u);
  EXPECT_EQ(holes.board->board.cutouts[0].id, "cutout1");
  const auto& hole = std::get<kv_model::CircleArea>(holes.board->board.cutouts[0].area);
  EXPECT_EQ(import_board_num(hole.diameter), 3.2);
  EXPECT_EQ(xy(hole.at), (KicadPoint{-15, 15}));
  EXPECT_EQ(holes.texts(), (std::vector<std::string>{
                               "Edge.Cuts has 1 more outline outside the board; only the largest "
                               "board was imported"}));

  // a footprint turned by 45 degrees carries its Edge.Cuts rectangle turned
  Imported turned = run(
      "(footprint L:X (layer F.Cu) (at 10 10 45) (property Reference X1) (fp_rect (start -1 -1) "
      "(end 1 1) (layer Edge.Cuts) (width 0.1)))");
  ASSERT_TRUE(turned.board);
  const auto& tpoly = std::get<kv_model::PolygonOutline>(turned.board->board.outline);
  ASSERT_EQ(tpoly.points.size(), 4u);
  for (const auto& p : tpoly.points) {
    const KicadPoint q = xy(std::get<kv_model::XyPair>(p));
    EXPECT_NEAR(std::hypot(q.x, q.y), std::sqrt(2.0), 1e-6);
    EXPECT_TRUE(std::abs(q.x) < 1e-6 || std::abs(q.y) < 1e-6);  // corners on the axes
  }
  Imported upright = run(
      "(footprint L:X (layer F.Cu) (at 10 10 90) (property Reference X1) (fp_rect (start -1 -2) "
      "(end 1 2) (layer Edge.Cuts) (width 0.1)))");
  EXPECT_EQ(xy(std::get<kv_model::RectOutline>(upright.board->board.outline).size),
            (KicadPoint{4, 2}));

  // the size limit
  EXPECT_TRUE(run(edge_rect(0, 0, 1000, 10)).board);
  EXPECT_EQ(run(edge_rect(0, 0, 1000.1, 10)).error,
            "the board is 1000 \u00d7 10 mm; Korvane's boards are at most 1000 mm a side");
  EXPECT_EQ(run(edge_rect(0, 0, 1200, 300)).error,
            "the board is 1200 \u00d7 300 mm; Korvane's boards are at most 1000 mm a side");
  // the edge limit
  std::string many = "(gr_poly (pts";
  for (int i = 0; i < 2001; ++i) {
    const double t = 2 * std::numbers::pi * i / 2001;
    many +=
        " (xy " + std::to_string(50 * std::cos(t)) + " " + std::to_string(50 * std::sin(t)) + ")";
  }
  many += ") (layer Edge.Cuts) (width 0.1))";
  EXPECT_EQ(run(many).error, "the board outline has 2001 edges; Korvane's limit is 2000");

  // no outline: a rectangle 5 mm around footprints and pads, or nothing at all
  Imported fallback =
      run("(footprint L:X (layer F.Cu) (at 100 100) (property Reference X1) (pad 1 smd "
          "rect (at 0 0) (size 1 1) (layers F.Cu)))");
  ASSERT_TRUE(fallback.board);
  EXPECT_EQ(xy(std::get<kv_model::RectOutline>(fallback.board->board.outline).size),
            (KicadPoint{10, 10}));
  EXPECT_EQ(fallback.board->origin, (KicadPoint{100, 100}));
  EXPECT_EQ(
      fallback.texts(),
      (std::vector<std::string>{"the board has no outline on Edge.Cuts; it was given a rectangle 5 "
                                "mm around its parts and tracks"}));
  Imported empty = run("(gr_text \"x\" (at 1 1) (layer F.SilkS))");
  EXPECT_FALSE(empty.board);
  EXPECT_TRUE(empty.error.empty());
  EXPECT_TRUE(empty.notes.empty());
}

std::string footprint(std::string lib_id, std::string layer, std::string at, std::string inside) {
  return "(footprint \"" + lib_id + "\" (layer \"" + layer + "\") (at " + at + ") " + inside + ")";
}
const std::string PAD = "(pad 1 smd rect (at 0 0) (size 1 1) (layers F.Cu))";

TEST(BoardImport, FootprintDesignatorsAndNames) {
  struct Row {
    std::string fp;
    std::string designator, name;
    std::vector<std::string> notes;
  };
  const Row rows[] = {
      {footprint("MountingHole:MountingHole_3.2mm", "F.Cu", "10 10",
                 "(property Reference \"REF**\") " + PAD),
       "H?",
       "MountingHole:MountingHole_3.2mm",
       {"a MountingHole:MountingHole_3.2mm on the board has no reference, so it gets a "
        "designator"}},
      {footprint("Fiducial:F1", "F.Cu", "10 10", PAD),
       "FID?",
       "Fiducial:F1",
       {"a Fiducial:F1 on the board has no reference, so it gets a designator"}},
      {footprint("TestPoint:T", "F.Cu", "10 10", "(property Reference \"\") " + PAD),
       "TP?",
       "TestPoint:T",
       {"a TestPoint:T on the board has no reference, so it gets a designator"}},
      {footprint("Mounting_Wuerth:W", "F.Cu", "10 10", PAD),
       "H?",
       "Mounting_Wuerth:W",
       {"a Mounting_Wuerth:W on the board has no reference, so it gets a designator"}},
      {footprint("Capacitor_SMD:C", "F.Cu", "10 10", PAD),
       "X?",
       "Capacitor_SMD:C",
       {"a Capacitor_SMD:C on the board has no reference, so it gets a designator"}},
      {footprint("", "F.Cu", "10 10",
                 "(property Reference H1) (pad \"\" np_thru_hole circle (at 0 0) (size 3.2 3.2) "
                 "(drill 3.2) (layers *.Cu))"),
       "H1",
       "MountingHole",
       {}},
      {footprint(" ", "F.Cu", "10 10",
                 "(property Reference J1) (pad 1 thru_hole circle (at 0 0) (size 2 2) (drill 1) "
                 "(layers *.Cu))"),
       "J1",
       "Footprint",
       {}},
      {footprint("Lib:R", "F.Cu", "10 10",
                 "(fp_text reference \" R7 \" (at 0 0) (layer F.SilkS)) " + PAD),
       "R7",
       "Lib:R",
       {}},
  };
  for (const Row& row : rows) {
    Imported r = run_on_board(row.fp);
    ASSERT_TRUE(r.board) << row.fp;
    ASSERT_EQ(r.board->footprints.size(), 1u) << row.fp;
    EXPECT_EQ(r.board->footprints[0].designator, row.designator) << row.fp;
    EXPECT_EQ(r.board->footprints[0].name, row.name) << row.fp;
    EXPECT_EQ(r.texts(), row.notes) << row.fp;
  }
  // no pads, no drawings, no reference: left out; a logo: drawings on the board
  Imported bare = run_on_board(footprint("Lib:Nothing", "F.Cu", "1 1", ""));
  EXPECT_TRUE(bare.board->footprints.empty());
  EXPECT_EQ(
      bare.texts(),
      (std::vector<std::string>{"a Lib:Nothing on the board has no reference and was left out"}));
  Imported logo = run_on_board(footprint(
      "Logo:L", "F.Cu", "10 10",
      "(property Reference G1) (path \"/abc\") (fp_poly (pts (xy 0 0) (xy 1 0) (xy 1 1)) (layer "
      "F.SilkS) (width 0.1)) (fp_line (start 0 0) (end 1 0) (layer Cmts.User) (width 0.1))"));
  EXPECT_TRUE(logo.board->footprints.empty());
  ASSERT_EQ(logo.board->drawn_footprints.size(), 1u);
  EXPECT_EQ(logo.board->drawn_footprints[0], (DrawnFootprint{"G1", "/abc"}));
  ASSERT_EQ(logo.board->graphics.size(), 1u);
  const auto& drawn = std::get<kv_model::PolygonGraphic>(logo.board->graphics[0].shape);
  EXPECT_EQ(xy(std::get<kv_model::XyPair>(drawn.points[0])), (KicadPoint{-40, 40}));
  EXPECT_EQ(logo.texts(),
            (std::vector<std::string>{
                "1 footprint without pads (logos, labels) came in as drawings on the board",
                "1 drawing on user and other layers weren't imported (Korvane draws on silkscreen, "
                "fab, mask and copper)"}));
}

TEST(BoardImport, FootprintPlacementAndFrame) {
  struct Row {
    std::string layer, at;
    double rotate;
    kv_model::Side side;
  };
  for (const Row& row : {Row{"B.Cu", "50 50 30", 150, kv_model::Side::bottom},
                         Row{"B.Cu", "50 50 200", 340, kv_model::Side::bottom},
                         Row{"F.Cu", "50 50 -90", 270, kv_model::Side::top},
                         Row{"F.Cu", "50 50", 0, kv_model::Side::top},
                         Row{"B.Cu", "50 50", 180, kv_model::Side::bottom}}) {
    Imported r =
        run_on_board(footprint("Lib:R", row.layer, row.at, "(property Reference R1) " + PAD));
    const auto& placement = r.board->footprints.at(0).placement;
    EXPECT_EQ(import_board_num(placement.rotate), row.rotate) << row.layer << " " << row.at;
    EXPECT_EQ(placement.side, row.side);
    EXPECT_EQ(xy(placement.at), (KicadPoint{0, 0}));
  }
  // pad angles become relative; the bottom side mirrors back to the top
  Imported turned = run_on_board(footprint(
      "Lib:R", "F.Cu", "60 40 90",
      "(property Reference R1) (property Value \" 10k \") (path \"/1\") (locked yes) "
      "(pad 1 smd rect (at 1 2 90) (size 1 2) (layers F.Cu) (net 3 \"GND\") (pintype passive))"));
  const PlacedFootprint& t = turned.board->footprints.at(0);
  EXPECT_FALSE(t.footprint.pads[0].position.angle);
  EXPECT_FALSE(t.footprint.pads[0].net);
  EXPECT_FALSE(t.footprint.position);
  EXPECT_EQ(t.pads, (std::vector<PadNet>{{"1", "GND", "passive"}}));
  EXPECT_EQ(t.value, "10k");
  EXPECT_EQ(t.schematic_path, "/1");
  EXPECT_FALSE(t.board_only);
  EXPECT_TRUE(t.placement.locked);
  EXPECT_EQ(xy(t.placement.at), (KicadPoint{10, 10}));
  EXPECT_FALSE(t.footprint.locked);
  EXPECT_FALSE(t.footprint.path);

  Imported bottom = run_on_board(
      footprint("Lib:R", "B.Cu", "50 50",
                "(property Reference R2) (property Value \"~\") (path \"\") (attr smd dnp) "
                "(fp_text user \"x\" (at 1 2 30) (layer B.SilkS)) "
                "(fp_line (start 0 1) (end 1 1) (layer B.Fab) (width 0.1)) "
                "(pad 1 smd rect (at 1 2) (size 1 2) (layers B.Cu B.Mask)) "
                "(zone (net 0) (net_name \"\") (layer B.Cu) (polygon (pts (xy 50 50) (xy 51 50) "
                "(xy 51 51))))"));
  const PlacedFootprint& b = bottom.board->footprints.at(0);
  EXPECT_EQ(b.footprint.pads[0].position, (Sexpr::At{1, -2, std::nullopt}));
  EXPECT_EQ(b.footprint.pads[0].layers, (std::vector<std::string>{"F.Cu", "F.Mask"}));
  EXPECT_EQ(b.footprint.layer, "F.Cu");
  const auto& text = std::get<KicadText>(b.footprint.items[0]);
  EXPECT_EQ(text.y, -2);
  EXPECT_EQ(text.angle, 330);
  EXPECT_EQ(text.layer, "F.SilkS");
  const auto& line = std::get<KicadGraphic>(b.footprint.items[1]);
  EXPECT_EQ(line.layer, "F.Fab");
  EXPECT_EQ(std::get<KicadLine>(line.shape).start, (KicadPoint{0, -1}));
  ASSERT_EQ(b.footprint.zones.size(), 1u);
  EXPECT_EQ(std::get<KicadPoint>(b.footprint.zones[0].polygons[0][0]), (KicadPoint{0, 0}));
  EXPECT_EQ(b.footprint.zones[0].layers, (std::vector<std::string>{"F.Cu"}));
  EXPECT_FALSE(b.value);
  EXPECT_TRUE(b.board_only);
  EXPECT_TRUE(b.dnp);
  EXPECT_FALSE(b.footprint.attr->dnp);
}

TEST(BoardImport, TracksAndVias) {
  const std::string base = std::string(LAYERS2) + edge_rect(95, 90, 115, 110);
  Imported r =
      run(base +
          "(net 1 GND) (segment (start 100 100) (end 110 100) (width 0.2) (layer F.Cu) (net 1))"
          "(segment (start 1 1) (end 1 1) (width 0.2) (layer F.Cu) (net 1))"
          "(segment (start 1 1) (end 2 1) (width 0) (layer F.Cu) (net 1))"
          "(arc (start 100 100) (mid 101 101) (end 102 102) (width 0.2) (layer B.Cu) (net 1))"
          "(arc (start 100 100) (mid 101 99) (end 102 100) (width 0.2) (layer B.Cu) (net 1) locked)"
          "(segment (start 1 1) (end 2 1) (width 0.2) (layer In1.Cu) (net 1))"
          "(segment (start 1 1) (end 2 1) (width 0.2) (layer In1.Cu))"
          "(segment (start 1 1) (end 2 1) (width 0.2) (layer F.Cu) (net 0))"
          "(net 0 \"\")"
          "(via (at 105 100) (size 0.6) (drill 0.3) (layers F.Cu B.Cu) (net 1))"
          "(via (at 1.5 2) (size 0.3) (drill 0.3) (layers F.Cu B.Cu) (net 1))"
          "(via (at 1.5 2) (size 0.2) (drill 0.3) (layers F.Cu B.Cu) (net 1))"
          "(via blind (at 105 100) (size 0.6) (drill 0.3) (layers F.Cu B.Cu) (net 1))");
  ASSERT_TRUE(r.board);
  const auto& tracks = r.board->tracks;
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].id, "t1");
  EXPECT_EQ(tracks[0].net, "GND");
  EXPECT_EQ(import_board_num(tracks[0].width), 0.2);
  EXPECT_EQ(xy(std::get<kv_model::XyPair>(tracks[0].path[0])), (KicadPoint{-5, 0}));
  EXPECT_EQ(xy(std::get<kv_model::XyPair>(tracks[0].path[1])), (KicadPoint{5, 0}));
  EXPECT_EQ(tracks[1].id, "t2");
  EXPECT_EQ(tracks[1].layer, CopperLayer::Back);
  ASSERT_EQ(tracks[1].path.size(), 2u);  // collinear: straight
  EXPECT_TRUE(std::holds_alternative<kv_model::XyPair>(tracks[1].path[1]));
  ASSERT_EQ(tracks[2].path.size(), 2u);
  const auto& through = std::get<kv_model::TrackArc>(tracks[2].path[1]);
  EXPECT_EQ(xy(through.through), (KicadPoint{-4, 1}));
  EXPECT_TRUE(tracks[2].locked);
  ASSERT_EQ(r.board->vias.size(), 2u);
  EXPECT_EQ(r.board->vias[0].id, "v1");
  EXPECT_EQ(import_board_num(r.board->vias[0].diameter), 0.6);
  EXPECT_EQ(import_board_num(r.board->vias[0].drill), 0.3);
  EXPECT_EQ(xy(r.board->vias[0].at), (KicadPoint{0, 0}));
  EXPECT_EQ(r.board->vias[1].id, "v2");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{
                           "a via at (1.5, 2) is no wider than its drill and was left out",
                           "1 blind, buried or micro via became through vias (Korvane makes "
                           "through vias only)",
                           "2 tracks and vias on no net were left out",
                           "1 track on copper layers Korvane doesn't keep were left out"}));

  // the limits: 15,000 segments and 6,000 arcs give no tracks; 10,001 vias no vias
  std::string many = base + "(net 1 A)";
  for (int i = 0; i < 15000; ++i)
    many += "(segment (start 100 100) (end 101 100) (width 0.2) (layer F.Cu) (net 1))";
  for (int i = 0; i < 6000; ++i) {
    many += "(arc (start 100 100) (mid 101 101) (end 102 100) (width 0.2) (layer F.Cu) (net 1))";
  }
  many += "(via (at 100 100) (size 0.6) (drill 0.3) (layers F.Cu B.Cu) (net 1))";
  Imported limited = run(many);
  EXPECT_TRUE(limited.board->tracks.empty());
  EXPECT_EQ(limited.board->vias.size(), 1u);
  EXPECT_EQ(limited.texts(), (std::vector<std::string>{
                                 "the board has 21000 track segments; Korvane's limit is 20000, so "
                                 "its routing wasn't imported"}));
  std::string vias =
      base + "(net 1 A) (segment (start 100 100) (end 101 100) (width 0.2) (layer F.Cu))";
  for (int i = 0; i < 10001; ++i)
    vias += "(via (at 100 100) (size 0.6) (drill 0.3) (layers F.Cu B.Cu))";
  Imported no_vias = run(vias);
  EXPECT_TRUE(no_vias.board->vias.empty());
  EXPECT_EQ(no_vias.texts(),
            (std::vector<std::string>{"the board has 10001 vias; Korvane's limit is 10000, so they "
                                      "weren't imported",
                                      "1 track and vias on no net were left out"}));
}

std::string zone(std::string layer, std::string net, std::string extra, int holes = 0) {
  std::string text = "(zone (net 1) (net_name \"" + net + "\") " + layer + " " + extra +
                     " (polygon (pts (xy 10 10) (xy 20 10) (xy 20 20) (xy 10 20)))";
  for (int i = 0; i < holes; ++i) text += " (polygon (pts (xy 12 12) (xy 13 12) (xy 13 13)))";
  return text + ")";
}

TEST(BoardImport, ZonesAndKeepouts) {
  Imported two = run_on_board(
      zone("(layers F.Cu B.Cu)", "GND", "(priority 250) (name \"" + std::string(80, 'n') + "\")"));
  ASSERT_EQ(two.board->zones.size(), 1u);
  const kv_model::Zone& z = two.board->zones[0];
  EXPECT_EQ(z.id, "z1");
  EXPECT_EQ(z.net, "GND");
  EXPECT_EQ(z.layers, (std::vector<CopperLayer>{CopperLayer::Front, CopperLayer::Back}));
  EXPECT_EQ(z.priority, 100u);
  EXPECT_EQ(z.name, std::string(60, 'n'));
  EXPECT_EQ(std::get<kv_model::PolygonOutline>(*z.outline).points.size(), 4u);
  EXPECT_EQ(run_on_board(zone("(layer F&B.Cu)", "GND", "")).board->zones.at(0).layers, z.layers);
  EXPECT_EQ(run_on_board(zone("(layer *.Cu)", "GND", "")).board->zones.at(0).layers, z.layers);
  // names are cut by characters
  Imported utf = run_on_board(zone(
      "(layer F.Cu)", "GND", "(name \"" + [] {
        std::string s;
        for (int i = 0; i < 70; ++i) s += "\u00e9";
        return s;
      }() + "\")"));
  EXPECT_EQ(utf.board->zones.at(0).name->size(), 120u);

  struct Row {
    std::string zones;
    std::size_t zone_count, keepout_count, graphics;
    std::vector<std::string> notes;
  };
  const std::string off = "zones on copper layers Korvane doesn't keep were left out";
  const std::string rule_all =
      "(keepout (tracks not_allowed) (vias not_allowed) (pads allowed) (copperpour not_allowed) "
      "(footprints not_allowed))";
  const Row rows[] = {
      {zone("(layer In1.Cu)", "GND", ""), 0, 0, 0, {off}},
      {zone("(layer In2.Cu)", "", rule_all), 0, 0, 0, {off}},
      {zone("(layer F.Cu)", "GND", "", 1),
       1,
       0,
       0,
       {"zones with holes in their outline were imported without the holes"}},
      {zone("(layer F.Mask)", "", ""), 0, 0, 1, {}},
      {zone("(layer F.Cu)", "", ""), 0, 0, 0, {"copper zones on no net were left out"}},
      {zone("(layer F.Cu)", "GND", "(connect_pads thru_hole_only (clearance 0.5))") +
           zone("(layer B.Cu)", "GND", "(connect_pads thru_hole_only (clearance 0.5))"),
       2,
       0,
       0,
       {"zones joining through-hole pads only now join every pad with thermal reliefs"}},
      {zone("(layers F.Cu B.Cu)", "", rule_all), 0, 1, 0, {}},
      {zone("(layers F.Cu B.Cu)", "",
            "(keepout (tracks allowed) (vias allowed) (pads not_allowed) (copperpour allowed) "
            "(footprints allowed))"),
       0,
       0,
       0,
       {"keepouts that forbid pads were imported without that rule (Korvane's forbid tracks, "
        "vias, zones and parts)"}},
  };
  for (const Row& row : rows) {
    Imported r = run_on_board(row.zones);
    ASSERT_TRUE(r.board) << row.zones;
    EXPECT_EQ(r.board->zones.size(), row.zone_count) << row.zones;
    EXPECT_EQ(r.board->keepouts.size(), row.keepout_count) << row.zones;
    EXPECT_EQ(r.board->graphics.size(), row.graphics) << row.zones;
    EXPECT_EQ(r.texts(), row.notes) << row.zones;
  }
  Imported modes =
      run_on_board(zone("(layer F.Cu)", "A",
                        "(connect_pads no) (min_thickness 0.25) (fill yes (thermal_gap 0.5) "
                        "(thermal_bridge_width 0.4) (island_removal_mode 1))") +
                   zone("(layer F.Cu)", "A", "(connect_pads yes (clearance 0.3))") +
                   zone("(layer F.Cu)", "A", "(connect_pads (clearance 0.3))"));
  ASSERT_EQ(modes.board->zones.size(), 3u);
  EXPECT_EQ(modes.board->zones[0].connect, kv_model::ZoneConnect::none);
  EXPECT_EQ(modes.board->zones[0].islands, kv_model::Islands::keep);
  EXPECT_EQ(import_board_num(*modes.board->zones[0].min_width), 0.25);
  ASSERT_TRUE(modes.board->zones[0].thermal);
  EXPECT_EQ(import_board_num(*modes.board->zones[0].thermal->gap), 0.5);
  EXPECT_EQ(import_board_num(*modes.board->zones[0].thermal->spoke), 0.4);
  EXPECT_EQ(modes.board->zones[1].connect, kv_model::ZoneConnect::solid);
  EXPECT_EQ(import_board_num(*modes.board->zones[1].clearance), 0.3);
  EXPECT_EQ(modes.board->zones[2].connect, kv_model::ZoneConnect::thermal);
  EXPECT_EQ(modes.board->zones[2].islands, kv_model::Islands::remove);
  EXPECT_EQ(modes.board->zones[2].id, "z3");

  const Imported keep =
      run_on_board(zone("(layers F.Cu B.Cu)", "",
                        "(keepout (tracks not_allowed) (vias not_allowed) (pads allowed) "
                        "(copperpour allowed) (footprints allowed))") +
                   zone("(layer F.Cu)", "", rule_all) + zone("(layers F.Cu B.Cu)", "", rule_all));
  ASSERT_EQ(keep.board->keepouts.size(), 3u);
  EXPECT_TRUE(keep.board->keepouts[0].layers.empty());
  EXPECT_EQ(keep.board->keepouts[0].forbid,
            (std::vector<kv_model::KeepoutItem>{kv_model::KeepoutItem::tracks,
                                                kv_model::KeepoutItem::vias}));
  EXPECT_EQ(keep.board->keepouts[1].layers, (std::vector<CopperLayer>{CopperLayer::Front}));
  EXPECT_TRUE(keep.board->keepouts[2].forbid.empty());
  EXPECT_EQ(keep.board->keepouts[2].id, "k3");

  // the 101st copper zone ends the list, keep-outs after it too
  std::string many;
  for (int i = 0; i < 101; ++i) many += zone("(layer F.Cu)", "GND", "");
  many += zone("(layer F.Cu)", "", rule_all);
  Imported full = run_on_board(many);
  EXPECT_EQ(full.board->zones.size(), 100u);
  EXPECT_TRUE(full.board->keepouts.empty());
  EXPECT_EQ(full.texts(),
            (std::vector<std::string>{"Korvane keeps at most 100 zones; the rest were left out"}));

  // keep-outs past 200 are left out without a note
  std::string rules;
  for (int i = 0; i < 201; ++i) rules += zone("(layer F.Cu)", "", rule_all);
  Imported capped = run_on_board(rules);
  EXPECT_EQ(capped.board->keepouts.size(), 200u);
  EXPECT_EQ(capped.board->keepouts.back().id, "k200");
  EXPECT_TRUE(capped.notes.empty());

  // 5,000 corners are reduced with the note
  std::string ring = "(zone (net 1) (net_name GND) (layer F.Cu) (polygon (pts";
  for (int i = 0; i < 5000; ++i) {
    const double t = 2 * std::numbers::pi * i / 5000;
    ring += " (xy " + std::to_string(50 + 40 * std::cos(t)) + " " +
            std::to_string(50 + 40 * std::sin(t)) + ")";
  }
  ring += ")))";
  Imported reduced = run_on_board(ring);
  EXPECT_LE(std::get<kv_model::PolygonOutline>(*reduced.board->zones.at(0).outline).points.size(),
            2000u);
  ASSERT_EQ(reduced.notes.size(), 1u);
  EXPECT_TRUE(reduced.notes[0].text.starts_with("a shape with 5000 corners was simplified to "));
}

TEST(BoardImport, Drawings) {
  Imported r = run_on_board(
      "(gr_line (start 50 50) (end 60 50) (layer F.SilkS) (width 0.12))"
      "(gr_line (start 50 50) (end 60 50) (layer F.SilkS) (width 0))"
      "(gr_circle (center 50 50) (end 51 50) (layer F.Mask) (width 0) (fill solid))"
      "(gr_circle (center 50 50) (end 51 50) (layer B.Mask) (width 0))"
      "(gr_arc (start 50 50) (mid 51 51) (end 52 50) (layer B.Fab) (width 0.1))"
      "(gr_rect (start 48 49) (end 52 51) (layer F.Cu) (width 0.1))"
      "(gr_line (start 50 50) (end 60 50) (layer In1.Cu) (width 0.1))"
      "(gr_text \"left\\r\\nline\" (at 50 50 90) (layer F.SilkS) (effects (font (size 1.5 1.5) "
      "(thickness 0.2)) (justify left bottom)))"
      "(gr_text \"r\" (at 50 50) (layer F.SilkS) (effects (justify right)))"
      "(gr_text \"c\" (at 50 50) (layer F.SilkS))"
      "(gr_text \"hidden\" (at 50 50) (layer F.SilkS) hide)"
      "(gr_text \"   \" (at 50 50) (layer F.SilkS))"
      "(gr_text \"" +
      std::string(300, 'x') +
      "\" (at 50 50) (layer F.SilkS))"
      "(gr_text \"paste\" (at 50 50) (layer F.Paste))"
      "(gr_line (start 50 50) (end 60 50) (layer User.Drawings) (width 0.1))");
  ASSERT_TRUE(r.board);
  const auto& g = r.board->graphics;
  ASSERT_EQ(g.size(), 2u + 2 + 16 + 1 + 4);
  using L = kv_model::BoardLayer;
  EXPECT_EQ(g[0].layer, L::FrontSilkscreen);
  EXPECT_EQ(import_board_num(std::get<kv_model::LineGraphic>(g[0].shape).width), 0.12);
  EXPECT_EQ(import_board_num(std::get<kv_model::LineGraphic>(g[1].shape).width), 0.1);
  const auto& filled = std::get<kv_model::CircleGraphic>(g[2].shape);
  EXPECT_EQ(import_board_num(filled.width), 0);
  EXPECT_TRUE(filled.fill);
  EXPECT_EQ(import_board_num(filled.diameter), 2);
  EXPECT_EQ(import_board_num(std::get<kv_model::CircleGraphic>(g[3].shape).width), 0.1);
  EXPECT_EQ(g[3].layer, L::BackMask);
  for (std::size_t i = 4; i < 20; ++i) {
    EXPECT_EQ(g[i].layer, L::BackFab);
    EXPECT_EQ(g[i].id, "g" + std::to_string(i + 1));
  }
  const auto& rect = std::get<kv_model::RectGraphic>(g[20].shape);
  EXPECT_EQ(g[20].layer, L::FrontCopper);
  EXPECT_EQ(xy(rect.at), (KicadPoint{0, 0}));
  EXPECT_EQ(xy(rect.size), (KicadPoint{4, 2}));
  const auto& left = std::get<kv_model::TextGraphic>(g[21].shape);
  EXPECT_EQ(left.text, "left\nline");
  EXPECT_EQ(left.align, kv_model::Align::left);
  EXPECT_EQ(import_board_num(left.size), 1.5);
  EXPECT_EQ(import_board_num(*left.thickness), 0.2);
  EXPECT_EQ(import_board_num(left.rotate), 90);
  EXPECT_EQ(std::get<kv_model::TextGraphic>(g[22].shape).align, kv_model::Align::right);
  EXPECT_EQ(std::get<kv_model::TextGraphic>(g[23].shape).align, kv_model::Align::center);
  EXPECT_EQ(std::get<kv_model::TextGraphic>(g[24].shape).text.size(), 200u);
  EXPECT_EQ(r.texts(), (std::vector<std::string>{
                           "3 drawings on user and other layers weren't imported (Korvane draws "
                           "on silkscreen, fab, mask and copper)"}));

  std::string lots;
  for (int i = 0; i < 1001; ++i)
    lots += "(gr_line (start 50 50) (end 60 50) (layer F.SilkS) (width 0.1))";
  Imported full = run_on_board(lots);
  EXPECT_EQ(full.board->graphics.size(), 1000u);
  EXPECT_EQ(full.board->graphics.back().id, "g1000");
  EXPECT_EQ(
      full.texts(),
      (std::vector<std::string>{"Korvane keeps at most 1000 graphics; the rest were left out"}));

  Imported logos =
      run_on_board(footprint("Logo:A", "F.Cu", "1 1",
                             "(fp_line (start 0 0) (end 1 0) (layer F.SilkS) (width 0.1))") +
                   footprint("Logo:B", "F.Cu", "1 1",
                             "(fp_line (start 0 0) (end 1 0) (layer Edge.Cuts) (width 0.1))") +
                   "(dimension (type aligned))");
  EXPECT_EQ(logos.texts(),
            (std::vector<std::string>{
                "1 outline on Edge.Cuts didn't close and was closed with a straight edge",
                "2 footprints without pads (logos, labels) came in as drawings on the board",
                "1 drawing on user and other layers weren't imported (Korvane draws on silkscreen, "
                "fab, mask and copper)",
                "dimensions, text boxes, images and tables on the board weren't imported"}));
}

TEST(BoardImport, SharedNetNames) {
  const std::string a = std::string(LAYERS2) + edge_rect(0, 0, 10, 10) +
                        "(segment (start 1 1) (end 2 1) (width 0.2) (layer F.Cu) (net \"A B\"))";
  const std::string b = std::string(LAYERS2) + edge_rect(0, 0, 10, 10) +
                        "(segment (start 1 1) (end 2 1) (width 0.2) (layer F.Cu) (net \"A_B\"))"
                        "(segment (start 1 1) (end 2 1) (width 0.2) (layer F.Cu) (net \"A B\"))";
  Imported first = run(a);
  Imported second = run(b, first.nets);
  EXPECT_EQ(first.board->tracks[0].net, "A_B");
  EXPECT_EQ(second.board->tracks[0].net, "A_B_2");
  EXPECT_EQ(second.board->tracks[1].net, "A_B");
}

}  // namespace
}  // namespace kv_kicad
