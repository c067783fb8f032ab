#include <gtest/gtest.h>

#include <boost/geometry.hpp>

#include <cmath>
#include <limits>
#include <thread>

#include "board_builder.hpp"
#include "kv-board/pad.hpp"
#include "kv-board/part.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/footprint/generator.hpp"

namespace kv_board {
namespace {

using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;
using testing::BoardBuilder;
using testing::bundle_part;
using S = BoardPadShape;

constexpr double PartNaN = std::numeric_limits<double>::quiet_NaN();

Pad part_smd(std::string number, PadShape shape, double w, double h) {
  return Pad::make(std::move(number), PadType::smd, shape, {0, 0}, {w, h},
                   {Layer::f_cu, Layer::f_mask, Layer::f_paste});
}

Pad tht(std::string number, double x, double drill) {
  Pad p = Pad::make(std::move(number), PadType::tht, PadShape::circle, {x, 0}, {1.6, 1.6},
                    {Layer::all_cu, Layer::all_mask, Layer::f_paste});
  p.drill = kv_library::Drill{drill, std::nullopt, std::nullopt};
  return p;
}

BundlePart part_with(std::string path, std::vector<Pad> pads) {
  BundlePart part = bundle_part(std::move(path));
  part.designator = "U1";
  part.footprint.pads = std::move(pads);
  return part;
}

TEST(PadStroke, ExactShapesAndBounds) {
  const struct {
    BoardPadShape shape;
    Stroke expected;
  } cases[] = {
      {S{S::Circle{1'000'000}}, Stroke::dot({0, 0}, 1'000'000)},
      {S{S::Oval{1'500'000, 600'000}}, Stroke::segment({-450'000, 0}, {450'000, 0}, 600'000)},
      {S{S::Oval{1'500'000, 600'001}},
       Stroke::polygon(
           Polygon{kv_geom::Contour{{{-450'000, 0}, {450'000, 0}, {450'000, 1}, {-450'000, 1}}},
                   {}},
           600'000)},
      {S{S::RoundRect{1'000'000, 400'000, 200'000}},
       Stroke::segment({-300'000, 0}, {300'000, 0}, 400'000)},
      {S{S::RoundRect{400'000, 400'000, 200'000}}, Stroke::dot({0, 0}, 400'000)},
      {S{S::RoundRect{400'000, 1'000'001, 200'000}},
       Stroke::segment({0, -300'000}, {0, 300'001}, 400'000)},
      {S{S::Rect{0, 0}}, Stroke::dot({0, 0}, 0)},
      {S{S::Rect{0, 5}}, Stroke::segment({0, -2}, {0, 3}, 0)},
      {S{S::Rect{5, 1}},
       Stroke::polygon(Polygon{kv_geom::Contour{{{-2, 0}, {3, 0}, {3, 1}, {-2, 1}}}, {}}, 0)},
  };
  for (const auto& c : cases) {
    auto s = pad_stroke(c.shape, 0, {0, 0}, "Pad 1");
    ASSERT_TRUE(s.has_value()) << s.error();
    // Outlines may start at another corner: compare their point sets.
    if (auto* p = std::get_if<Polygon>(&s->shape)) {
      auto q = std::get<Polygon>(c.expected.shape);
      EXPECT_EQ(p->outer.rotated_to_least(), q.outer.rotated_to_least());
      EXPECT_EQ(s->width, c.expected.width);
    } else {
      EXPECT_EQ(*s, c.expected);
    }
  }
  // Moved and turned.
  auto moved = pad_stroke(S{S::Oval{3, 2}}, 90, {10, 20}, "Pad 1");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, Stroke::segment({10, 20}, {10, 21}, 2));
  auto circle = pad_stroke(S{S::Circle{1'000'000}}, 0, {5, 5}, "Pad 1");
  EXPECT_EQ(circle->bounds(), (Rect{-499'995, -499'995, 500'005, 500'005}));
  auto bad = pad_stroke(S{S::Circle{1}}, PartNaN, {0, 0}, "Pad 7");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().rfind("Pad 7: ", 0), 0u) << bad.error();
}

// In doubled coordinates, lattice points inside the analytic shape are exactly those the
// stroke covers.
TEST(PadStroke, CoversExactlyItsShape) {
  const struct {
    Coord w, h, r;  // a rounded rectangle; an oval has r = min/2
  } shapes[] = {{40, 12, 6}, {41, 13, 6}, {30, 30, 15}, {20, 9, 4}, {17, 25, 0}, {11, 10, 5}};
  for (const auto& sh : shapes) {
    const BoardPadShape shape = sh.r * 2 == std::min(sh.w, sh.h) && sh.w != sh.h
                                    ? S{S::Oval{sh.w, sh.h}}
                                    : S{S::RoundRect{sh.w, sh.h, sh.r}};
    auto stroke = pad_stroke(shape, 0, {0, 0}, "Pad 1");
    ASSERT_TRUE(stroke.has_value());
    const Coord d = std::get_if<S::Oval>(&shape.shape) ? 2 * (std::min(sh.w, sh.h) / 2) : 2 * sh.r;
    const I128 r2 = I128{d} * d;  // doubled radius squared: (2r)²
    for (Coord x = -sh.w; x <= sh.w; ++x) {
      for (Coord y = -sh.h; y <= sh.h; ++y) {
        // The shape is centred on the origin with extents [-⌊w/2⌋, w - ⌊w/2⌋]: in doubled
        // coordinates, the inner rectangle's extents shrink by d on each side.
        const Coord lox = -2 * (sh.w / 2) + d, hix = 2 * (sh.w - sh.w / 2) - d;
        const Coord loy = -2 * (sh.h / 2) + d, hiy = 2 * (sh.h - sh.h / 2) - d;
        const Coord px = 2 * x, py = 2 * y;
        const I128 dx = px < lox ? lox - px : (px > hix ? px - hix : 0);
        const I128 dy = py < loy ? loy - py : (py > hiy ? py - hiy : 0);
        const bool inside = dx * dx + dy * dy <= r2;
        const bool covered =
            Stroke::gap_cmp(Stroke::dot({x, y}, 0), *stroke, 0) != std::strong_ordering::greater;
        ASSERT_EQ(inside, covered)
            << sh.w << "x" << sh.h << " r" << sh.r << " at " << x << "," << y;
      }
    }
  }
}

TEST(PadShapeGrowth, GrownShapesAndPolygons) {
  const struct {
    BoardPadShape shape;
    Coord mx, my;
    std::optional<BoardPadShape> expected;
  } cases[] = {
      {S{S::Circle{100}}, 10, 20, S{S::Circle{120}}},
      {S{S::Circle{100}}, -50, 0, std::nullopt},
      {S{S::Rect{100, 40}}, 10, 5, S{S::Rect{120, 50}}},
      {S{S::Rect{100, 40}}, -60, 0, std::nullopt},
      {S{S::Oval{100, 40}}, 0, -20, std::nullopt},
      {S{S::RoundRect{100, 40, 10}}, 20, 5, S{S::RoundRect{140, 50, 15}}},
      {S{S::RoundRect{100, 40, 10}}, 100, 100, S{S::RoundRect{300, 240, 110}}},
      {S{S::RoundRect{100, 40, 18}}, 0, -10, S{S::RoundRect{100, 20, 8}}},
      {S{S::RoundRect{100, 40, 10}}, -15, -15, S{S::RoundRect{70, 10, 0}}},
      {S{S::ChamferedRect{100, 40, 0, 10, 0, 4, 1}}, -4, -4,
       S{S::ChamferedRect{92, 32, 0, 6, 0, 0, 0}}},
      {S{S::ChamferedRect{100, 40, 5, 10, 0, 4, 1}}, 3, 3,
       S{S::ChamferedRect{106, 46, 8, 13, 0, 7, 4}}},
      {S{S::Custom{{{0, 0}, {10, 0}, {0, 10}}}}, 0, 0, S{S::Custom{{{0, 0}, {10, 0}, {0, 10}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ((c.shape.grown(c.mx, c.my)), (c.expected));

  // A rectangle grown by a margin rounds its corners by the margin: its area is
  // w·h + 2m(w + h) + πm² within the flattening, while `grown` stays sharp.
  const S rect{S::Rect{1'000'000, 600'000}};
  auto grown = rect.grown_polygons(100'000, {.max_error = 100, .outside = false});
  ASSERT_TRUE(grown.has_value());
  const double exact = 1e6 * 6e5 + 2 * 1e5 * 1.6e6 + M_PI * 1e10;
  EXPECT_NEAR(grown->area(), exact, exact * 1e-3);
  EXPECT_LE(grown->area(), exact);
  auto vanished = rect.grown_polygons(-400'000, {});
  ASSERT_TRUE(vanished.has_value());
  EXPECT_TRUE(vanished->empty());
  auto shrunk = rect.grown_polygons(-100'000, {});
  ASSERT_TRUE(shrunk.has_value());
  EXPECT_NEAR(shrunk->area(), 8e5 * 4e5, 1);
  EXPECT_EQ((S{S::Custom{{{-30, 0}, {10, 0}, {0, 10}}}}.half_width()), 30);
  EXPECT_EQ((S{S::Oval{101, 1}}.half_width()), 50);
}

TEST(PadBuild, FailuresNameThePad) {
  auto custom = [](std::vector<kv_library::Point> points) {
    Pad p = part_smd("1", PadShape::custom, 1, 1);
    p.polygon = std::move(points);
    return p;
  };
  Pad nan_width = part_smd("2", PadShape::rect, PartNaN, 1);
  Pad bare = Pad::make("", PadType::npth, PadShape::circle, {0, 0}, {1, 1}, {});
  bare.size = {1, PartNaN};
  const struct {
    std::uint32_t layers;
    kv_model::Side side;
    std::string designator;
    Pad pad;
    std::string message;
  } cases[] = {
      {1, kv_model::Side::bottom, "U1", part_smd("1", PadShape::rect, 1, 1),
       "U1 (`u1`)'s pad 1 needs copper on B.Cu, but this 1-layer board has none there: put the "
       "part on the other side."},
      {2, kv_model::Side::top, "U1", custom({{0, 0}, {1, 0}}),
       "U1 (`u1`)'s pad 1 has an outline with no area."},
      {2, kv_model::Side::top, "", custom({{0, 0}, {1, 1}, {1, 0}, {0, 1}}),
       "Part `u1`'s pad 1's outline crosses itself: its footprint needs fixing."},
      {2, kv_model::Side::top, "U1", nan_width,
       "U1 (`u1`)'s pad 2's width: the value is not a finite number"},
      {2, kv_model::Side::top, "", bare,
       "Part `u1`'s hole 3's height: the value is not a finite number"},
  };
  for (const auto& c : cases) {
    BundlePart part = part_with("u1", {});
    part.designator = c.designator.empty() ? std::nullopt : std::optional(c.designator);
    // The failing pad is the third when it has no number.
    if (c.pad.number.empty()) part.footprint.pads = {tht("1", 0, 0.8), tht("2", 2, 0.8)};
    part.footprint.pads.push_back(c.pad);
    auto board = BoardBuilder().layers(c.layers).part(part).place("u1", 10, 10, 0, c.side).build();
    ASSERT_FALSE(board.has_value());
    EXPECT_EQ(board.error(), c.message);
  }
}

TEST(PadBuild, BottomSidePadsHolesAndNets) {
  Pad chamfer = part_smd("1", PadShape::chamfered_rect, 2, 1);
  chamfer.chamfer_ratio = 0.2;
  chamfer.chamfer = {kv_library::Corner::top_left};
  chamfer.at = {-3, 0};
  Pad slot = tht("2", 3, 0.8);
  slot.drill = kv_library::Drill{std::nullopt, kv_library::Point{0.8, 2.0}, std::nullopt};
  slot.paste_margin = 0.01;
  Pad npth = Pad::make("", PadType::npth, PadShape::circle, {0, 3}, {1, 1}, {Layer::all_cu});
  npth.drill = kv_library::Drill{};
  Pad drilled_smd = part_smd("4", PadShape::rect, 1, 1);
  drilled_smd.drill = kv_library::Drill{0.3, std::nullopt, std::nullopt};
  drilled_smd.at = {0, -3};
  drilled_smd.mask_margin = 0.05;
  drilled_smd.paste_ratio = 0.1;

  auto board = BoardBuilder()
                   .part(part_with("u1", {chamfer, slot, npth, drilled_smd}))
                   .place("u1", 10, 10, 90, kv_model::Side::bottom, true)
                   .pin("u1", "2", "VCC")
                   .pin("u1", "4", "GND")
                   .build();
  ASSERT_TRUE(board.has_value()) << board.error();
  const auto& part = board->parts.at(0);
  EXPECT_EQ(part.rotation, 90);
  EXPECT_EQ(part.transform.rotation, 270);
  EXPECT_TRUE(part.transform.mirror);
  EXPECT_TRUE(part.bottom && part.locked && part.placed);
  EXPECT_EQ(part.pads, (IndexRange{0, 4}));
  ASSERT_EQ(board->pads.size(), 4u);

  const auto& p1 = board->pads[0];
  EXPECT_EQ(p1.shape, (S{S::ChamferedRect{2'000'000, 1'000'000, 0, 0, 0, 200'000, 0}}));
  EXPECT_EQ(p1.layers, std::vector<CopperCode>{B_CU});
  EXPECT_EQ(p1.mask, std::vector<std::uint8_t>{1});
  EXPECT_EQ(p1.paste, std::vector<std::uint8_t>{1});
  EXPECT_EQ(p1.function, (PadFunction{PadFunction::Kind::SmdPad, false}));
  EXPECT_FALSE(p1.net.has_value());
  // (-3, 0) mirrored to (3, 0), turned by 270 to (0, -3), moved by (10, 10).
  EXPECT_EQ(p1.position, (Point{10'000'000, 7'000'000}));

  const auto& p2 = board->pads[1];
  EXPECT_EQ(p2.layers, (std::vector<CopperCode>{F_CU, B_CU}));
  EXPECT_TRUE(p2.paste.empty());
  EXPECT_EQ(p2.function, (PadFunction{PadFunction::Kind::ComponentPad, false}));
  ASSERT_TRUE(p2.hole.has_value());
  EXPECT_EQ(p2.hole->shape, BoardHole::Shape::Slot);
  EXPECT_EQ(p2.hole->diameter, 800'000);
  EXPECT_EQ(p2.hole->centre, (Point{10'000'000, 13'000'000}));
  // Along the pad's y axis, which the part's turn lays along x.
  EXPECT_EQ(p2.hole->start, (Point{9'400'000, 13'000'000}));
  EXPECT_EQ(p2.hole->end, (Point{10'600'000, 13'000'000}));
  EXPECT_TRUE(p2.hole->plated);
  EXPECT_EQ(p2.hole->kind, 1);
  EXPECT_EQ(p2.paste_margin, (std::pair<Coord, Coord>{10'000, 10'000}));
  EXPECT_EQ(board->nets.at(*p2.net).name, "VCC");

  const auto& p3 = board->pads[2];
  EXPECT_TRUE(p3.layers.empty());
  EXPECT_EQ(p3.function, (PadFunction{PadFunction::Kind::None, false}));
  EXPECT_EQ(p3.hole->diameter, 0);
  EXPECT_EQ(p3.hole->kind, 2);

  const auto& p4 = board->pads[3];
  EXPECT_FALSE(p4.hole->plated);
  EXPECT_EQ(p4.mask_margin, 50'000);
  EXPECT_EQ(p4.paste_margin, (std::pair<Coord, Coord>{100'000, 100'000}));
  EXPECT_EQ(board->nets.at(*p4.net).name, "GND");

  // Pad holes in pad order, each owned by its pad and carrying its net.
  ASSERT_EQ(board->holes.size(), 3u);
  EXPECT_EQ(board->holes[0].owner, (HoleOwner{HoleOwner::Kind::Pad, 1}));
  EXPECT_EQ(board->holes[1].owner, (HoleOwner{HoleOwner::Kind::Pad, 2}));
  EXPECT_EQ(board->holes[2].owner, (HoleOwner{HoleOwner::Kind::Pad, 3}));
  EXPECT_EQ(board->holes[2].net, p4.net);
}

TEST(PartBuild, CourtyardKeepoutsFiducialsAndParking) {
  BundlePart fid = part_with("fid", {});
  Pad mark = part_smd("1", PadShape::circle, 1, 1);
  mark.property = kv_library::PadProperty::fiducial_global;
  mark.layers = {Layer::b_cu};  // F.Cu once the part is on the bottom
  fid.footprint.pads = {mark};
  fid.footprint.courtyard = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};  // clockwise
  fid.footprint.keepouts = {
      kv_library::Keepout{
          {Layer::f_cu}, {{-1, -1}, {1, -1}, {1, 1}}, true, false, false, true, true},
      kv_library::Keepout{
          {Layer::all_cu}, {{0, 0}, {1, 0}, {0, 1}}, false, true, true, false, false}};
  fid.footprint.keepouts.push_back(kv_library::Keepout{{Layer::all_cu}, {}});
  fid.footprint.pin1 = kv_library::Point{-1, 0};
  BundlePart c10 = part_with("c10", {tht("1", 0, 0.8)});
  BundlePart c2 = part_with("c2", {tht("1", 0, 0.8)});
  c2.footprint.courtyard = {{-2, -3}, {2, -3}, {2, 3}, {-2, 3}};

  auto board = BoardBuilder()
                   .layers(1)
                   .part(c2)
                   .part(fid)
                   .part(c10)
                   .place("fid", 5, 5, 0, kv_model::Side::bottom)
                   .build();
  ASSERT_TRUE(board.has_value()) << board.error();
  const auto& f = board->parts.at(1);
  EXPECT_TRUE(f.fiducial);
  EXPECT_FALSE(f.locked);
  EXPECT_EQ(f.pin1, (Point{6'000'000, 5'000'000}));
  EXPECT_GT(kv_geom::ring_area2(f.courtyard), 0);
  ASSERT_EQ(board->keepouts.size(), 3u);
  // No points: an empty path at the part's position.
  const kv_geom::Path empty_path{.start = {5'000'000, 5'000'000}, .steps = {}};
  EXPECT_EQ(board->keepouts[2].shape.paths, std::vector<kv_geom::Path>{empty_path});
  EXPECT_TRUE(board->keepouts[2].shape.polygons.empty());
  EXPECT_EQ(board->keepouts[0].id, "fid@0");
  EXPECT_EQ(board->keepouts[1].id, "fid@1");
  EXPECT_TRUE(board->keepouts[0].layers.empty());  // F.Cu of a bottom part, one layer
  EXPECT_EQ(board->keepouts[1].layers, std::vector<CopperCode>{F_CU});
  EXPECT_TRUE(board->keepouts[0].no_tracks && board->keepouts[0].no_zones &&
              board->keepouts[0].no_parts && !board->keepouts[0].no_vias);
  EXPECT_TRUE(board->keepouts[1].no_pads);
  EXPECT_EQ(board->keepouts[1].source, (KeepoutSource{KeepoutSource::Kind::Part, 1}));

  // Unplaced parts: pads built, no holes; parked by path bytes (c10 before c2) in one
  // column 5 mm right of the 50 × 40 mm outline, from its top edge down.
  const auto& p10 = board->parts.at(2);
  const auto& p2 = board->parts.at(0);
  EXPECT_FALSE(p10.placed || p2.placed || p10.fiducial);
  EXPECT_EQ(board->pads.size(), 3u);
  EXPECT_TRUE(board->holes.empty());
  EXPECT_EQ(p10.bounds, (Rect{30'000'000, 18'400'000, 31'600'000, 20'000'000}));
  EXPECT_EQ(p2.bounds, (Rect{30'000'000, 11'400'000, 34'000'000, 17'400'000}));
  EXPECT_EQ(board->parked_bounds, (Rect{30'000'000, 11'400'000, 34'000'000, 20'000'000}));
  EXPECT_EQ(p2.rotation, 0);

  auto placed = BoardBuilder().part(part_with("u1", {})).place("u1", 1, 2).build();
  ASSERT_TRUE(placed.has_value());
  EXPECT_FALSE(placed->parked_bounds.has_value());
  EXPECT_FALSE(placed->parts[0].fiducial);
  EXPECT_EQ(placed->parts[0].bounds, (Rect{1'000'000, 2'000'000, 1'000'000, 2'000'000}));
}

TEST(PartBuild, DecouplingGroups) {
  auto board = BoardBuilder()
                   .part(part_with("c1", {tht("1", 0, 0.8), tht("2", 2, 0.8)}))
                   .part(part_with("u1", {tht("1", 0, 0.8), tht("2", 2, 0.8), tht("3", 4, 0.8)}))
                   .build();
  ASSERT_TRUE(board.has_value()) << board.error();
  const std::vector<DecouplingRecord> records = {
      {"c1", "u1", {"3", "1"}, 2.5},
      {"c1", "u1", {"9"}, 1},
      {"c9", "u1", {"1"}, 1},
      {"c1", "u1", {"2"}, PartNaN},
  };
  const auto groups = board->decoupling_groups(records);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], (DecouplingGroup{{2, 4}, 0, 2'500'000}));
}

}  // namespace
}  // namespace kv_board

namespace kv_board {
namespace {

kv_library::Footprint part_generated(const std::string& json) {
  auto value = kv_json::parse_json_value(json);
  EXPECT_TRUE(value.has_value());
  auto generator = kv_json::from_value_with_path<kv_library::FootprintGenerator>(*value);
  EXPECT_TRUE(generator.has_value());
  auto fp = generator->build();
  EXPECT_TRUE(fp.has_value()) << (fp ? "" : fp.error());
  return fp ? std::move(*fp) : kv_library::Footprint{};
}

using testing::BoardBuilder;
using testing::bundle_part;

BundlePart header_copy(std::string path, BundlePart part) {
  part.path = std::move(path);
  return part;
}

BoardInput generated_board() {
  BundlePart qfn = bundle_part("mcu/u1");
  qfn.designator = "U1";
  qfn.footprint = part_generated(
      R"({"generator":"no-lead","params":{"pinsX":6,"pinsY":6,"pitch":0.5,"bodyX":[3.9,4.1],)"
      R"("bodyY":[3.9,4.1],"terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.8,)"
      R"("exposedPad":[2.6,2.6],"exposedPadNumber":"EP","thermalVias":{"drill":0.3,)"
      R"("diameter":0.6,"columns":2,"rows":2}}})");
  BundlePart header = bundle_part("j1");
  header.footprint =
      part_generated(R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":4}})");
  BundlePart fid = bundle_part("fid1");
  fid.footprint = part_generated(R"({"generator":"fiducial","params":{}})");
  BoardBuilder b;
  b.part(qfn).part(header).part(fid).part(header_copy("j2", header));
  b.place("mcu/u1", 20, 20, 45, kv_model::Side::bottom, true).place("j1", 5, 5, 90);
  b.place("fid1", 45, 35).pin("mcu/u1", "EP", "GND").pin("j1", "1", "GND").pin("j1", "2", "VCC");
  b.track("t", "GND").via("v", "GND").zone("z", "GND");
  return b.input();
}

TEST(GeneratedFootprints, BoardOfRealFootprintsBuildsTheSameOnSixteenThreads) {
  const BoardInput input = generated_board();
  auto board = build_board(input, EmptyDrawings{});
  ASSERT_TRUE(board.has_value()) << board.error();
  ASSERT_EQ(board->parts.size(), 4u);
  const auto& qfn = board->parts[0];
  EXPECT_EQ(qfn.pads.end - qfn.pads.begin, input.parts[0].part.footprint.pads.size());
  EXPECT_TRUE(board->parts[2].fiducial);
  EXPECT_FALSE(board->parts[3].placed);
  for (std::size_t i = qfn.pads.begin; i < qfn.pads.end; ++i) {
    const auto& pad = board->pads[i];
    if (pad.number == "EP") {
      EXPECT_EQ(pad.net, board->net_index("GND"));
    }
    // Bottom part: its surface pads are on B.Cu (the thermal vias go through).
    if (pad.function.kind == PadFunction::Kind::SmdPad) {
      EXPECT_EQ(pad.layers, std::vector<CopperCode>{B_CU});
    }
  }
  // Every pad hole of a placed part comes before the via's hole.
  EXPECT_EQ(board->holes.back().owner.kind, HoleOwner::Kind::Via);

  std::vector<std::expected<BuiltBoard, std::string>> boards(16);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < boards.size(); ++t)
    threads.emplace_back([&, t] { boards[t] = build_board(input, EmptyDrawings{}); });
  for (auto& t : threads) t.join();
  for (const auto& b : boards) EXPECT_TRUE(b.has_value() && *b == *board);
}

}  // namespace
}  // namespace kv_board

namespace kv_board {
namespace {

double boost_area(const PolygonSet& set) {
  namespace bg = boost::geometry;
  using BPoint = bg::model::d2::point_xy<double>;
  bg::model::multi_polygon<bg::model::polygon<BPoint, false, false>> out;
  for (const auto& p : set.polygons) {
    out.emplace_back();
    for (Point q : p.outer.points)
      out.back().outer().emplace_back(static_cast<double>(q.x), static_cast<double>(q.y));
    for (const auto& h : p.holes) {
      out.back().inners().emplace_back();
      for (Point q : h.points)
        out.back().inners().back().emplace_back(static_cast<double>(q.x), static_cast<double>(q.y));
    }
  }
  return bg::area(out);
}

// The outline and the grown outline of each convex shape against its exact area (A) and
// perimeter (P): grown by m, A + P·m + π·m²; the flattening loses at most P × its error.
TEST(PadShapeArea, OutlinesAndGrownOutlinesAgainstExactAreas) {
  using S = BoardPadShape;
  const double pi = M_PI;
  const struct {
    BoardPadShape shape;
    double area, perimeter;
  } cases[] = {
      {S{S::Circle{1'000'000}}, pi * 0.25e12, pi * 1e6},
      {S{S::Rect{2'000'000, 1'000'000}}, 2e12, 6e6},
      {S{S::RoundRect{2'000'000, 1'000'000, 250'000}}, 2e12 - (4 - pi) * 0.0625e12,
       6e6 - 2e6 + 2 * pi * 0.25e6},
      {S{S::Oval{2'000'000, 1'000'000}}, 2e12 - (4 - pi) * 0.25e12, 6e6 - 4e6 + pi * 1e6},
      {S{S::ChamferedRect{2'000'000, 1'000'000, 0, 200'000, 0, 0, 0}}, 2e12 - 0.02e12,
       6e6 - 0.4e6 + 0.2e6 * std::sqrt(2.0)},
      {S{S::Custom{{{0, 0}, {1'000'000, 0}, {0, 1'000'000}}}}, 0.5e12, 2e6 + 1e6 * std::sqrt(2.0)},
  };
  const ArcTolerance tol{.max_error = 100, .outside = false};
  for (const auto& c : cases) {
    auto ring = c.shape.polygons(tol);
    ASSERT_TRUE(ring.has_value());
    const double area = boost_area(PolygonSet::from_contour(*ring));
    EXPECT_LE(area, c.area + 1);
    EXPECT_GE(area, c.area - c.perimeter * 100 - 1);
    for (Coord m : {Coord{50'000}, Coord{300'000}}) {
      auto grown = c.shape.grown_polygons(m, tol);
      ASSERT_TRUE(grown.has_value());
      const double md = static_cast<double>(m);
      const double exact = c.area + c.perimeter * md + pi * md * md;
      const double perimeter = c.perimeter + 2 * pi * md;
      const double got = boost_area(*grown);
      EXPECT_NEAR(got, exact, perimeter * 100 + 1) << m;
    }
  }
}

}  // namespace
}  // namespace kv_board
