// Pin legends: sizes, the readable angle, the candidate search, and the board pass on
// built boards. Golden tables in tests/data/printed (KV_UPDATE_GOLDEN=1 rewrites them) hold
// every legend record and the legend room, the mask openings and silk pieces per side and
// the artwork per layer of the fixture boards; an all-pairs check holds the placed
// legends clear of each other and of other parts' openings and holes.
#include "kv-board/legend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "board_builder.hpp"
#include "printed_board.hpp"
#include "kv-board/artwork.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/mask.hpp"
#include "kv-board/pad.hpp"

namespace kv_board {
namespace {

using kv_model::Side;
constexpr Coord LEGEND_MM = 1'000'000;

TEST(LegendSizes, HeightsAndStrokeWidths) {
  struct Case {
    Coord recommended, minimum, height, reduced;
  };
  const Case cases[] = {
      {500'000, 400'000, 800'000, 600'000},
      {1'000'000, 700'000, 1'000'000, 700'000},
      {1'000'000, 1'200'000, 1'000'000, 1'000'000},
      {900'000, 599'999, 900'000, 600'000},
  };
  for (const auto& c : cases) {
    BoardRules rec, min;
    rec.silk_text_height = c.recommended;
    rec.silk_width = 150'000;
    rec.silk_clearance = 75'000;
    min.silk_text_height = c.minimum;
    const auto s = legend_sizes(rec, min);
    EXPECT_EQ(s, (LegendSizes{c.height, 150'000, 75'000, c.reduced})) << c.recommended;
  }
  EXPECT_EQ(legend_stroke_width(800'000, 150'000), 150'000);
  EXPECT_EQ(legend_stroke_width(1'200'000, 150'000), 180'000);
  EXPECT_EQ(legend_stroke_width(1'000'003, 0), 150'000);  // 150,000.45 rounds down
}

// The direction is mapped as a whole-nanometre vector of length 1,000,000, so a turn of 30
// degrees reads 30.000012 after the 1e-6 rounding.
TEST(ReadableAngle, NeverUpsideDown) {
  struct Case {
    Direction d;
    double rotation;
    bool bottom;
    double angle;
  };
  const Case cases[] = {
      {{1, 0}, 0, false, 0},         {{-1, 0}, 0, false, 0},    {{0, 1}, 0, false, 90},
      {{0, -1}, 0, false, 90},       {{1, 0}, 90, false, 90},   {{1, 0}, 180, false, 0},
      {{1, 0}, 45, false, 45},       {{1, 0}, 135, false, 315}, {{1, 0}, 0, true, 0},
      {{1, 0}, 30, true, 30.000012}, {{0, 1}, 0, true, 90},
  };
  for (const auto& c : cases) {
    const auto t =
        *kv_geom::Transform::new_(c.bottom ? -c.rotation : c.rotation, c.bottom, {5 * LEGEND_MM, -3 * LEGEND_MM});
    EXPECT_EQ(readable_angle(c.d, t, c.bottom), c.angle)
        << c.d.dx << "," << c.d.dy << " at " << c.rotation << (c.bottom ? " bottom" : "");
  }
}

TEST(LegendContext, PadBoxesGrowOnlyByAPositiveMarginOfAnOpening) {
  testing::PrintedBoard h(20 * LEGEND_MM);
  const auto part = h.placed_part();
  auto& p = h.board.parts[part];
  p.transform = *kv_geom::Transform::new_(90, false, {5 * LEGEND_MM, 5 * LEGEND_MM});
  p.body = kv_library::Body::make(kv_library::BodyFamily::chip, {2.0, 1.0, 0.5});
  struct Case {
    std::vector<std::uint8_t> mask;
    Coord margin;
    Coord half;  // the box's half side
  };
  const Case cases[] = {{{0}, 50'000, 550'000}, {{}, 50'000, 500'000}, {{1}, -50'000, 500'000}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto pad = h.round_pad(part, {5 * LEGEND_MM, 5 * LEGEND_MM + static_cast<Coord>(i) * 2 * LEGEND_MM}, LEGEND_MM,
                                 std::to_string(i + 1));
    h.board.pads[pad].mask = cases[i].mask;
    h.board.pads[pad].mask_margin = cases[i].margin;
  }
  const auto context = part_legend_context(h.board, part);
  ASSERT_EQ(context.pads.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Board (5, 5 + 2i) mm turned back by 90 degrees: part frame (2i, 0) mm.
    const Coord x = static_cast<Coord>(i) * 2 * LEGEND_MM, c = cases[i].half;
    EXPECT_EQ(context.pads[i].box, (Rect{x - c, -c, x + c, c})) << i;
  }
  EXPECT_EQ(context.body, (Rect{-LEGEND_MM, -500'000, LEGEND_MM, 500'000}));
}

// Round 1.7 mm pads in rows along x at the pitch, row r at y = r × 2.54 mm.
LegendContext header_context(int pins, int rows, Coord pitch) {
  LegendContext c;
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < pins; ++i) {
      const Coord x = i * pitch, y = r * 2'540'000;
      c.pads.push_back(LegendPad{std::to_string(r * pins + i + 1),
                                 Rect{x - 850'000, y - 850'000, x + 850'000, y + 850'000},
                                 c.pads.size()});
    }
  return c;
}

std::vector<std::size_t> all_pads(const LegendContext& c) {
  std::vector<std::size_t> pads(c.pads.size());
  for (std::size_t i = 0; i < pads.size(); ++i) pads[i] = i;
  return pads;
}

const LegendSizes SIZES{1'000'000, 150'000, 100'000, 800'000};

TEST(LegendCandidates, SinglePinTakesStagesAAndC) {
  const auto c = header_context(1, 1, 0);
  const auto row = *legend_row(c, all_pads(c));
  const auto groups = legend_candidates(c, row, {{"1", "GND"}}, SIZES);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0][0].height, 1'000'000);
  EXPECT_EQ(groups[1][0].height, 800'000);
  EXPECT_EQ(groups[0][0].direction, (Direction{0, 1}));  // the row's normal
  EXPECT_EQ(groups[2][0].direction, (Direction{1, 0}));  // stage C runs along the row
  LegendSizes same = SIZES;
  same.reduced_height = same.height;
  EXPECT_EQ(legend_candidates(c, row, {{"1", "GND"}}, same).size(), 2u);
  EXPECT_TRUE(legend_candidates(c, row, {{"1", "   "}}, SIZES).empty());
  EXPECT_TRUE(legend_candidates(c, row, {{"9", "GND"}}, SIZES).empty());
}

TEST(LegendCandidates, TwoRowsPointAwayFromEachOther) {
  const auto c = header_context(3, 2, 2'540'000);
  const auto row = *legend_row(c, all_pads(c));
  EXPECT_TRUE(row.horizontal);
  const auto groups = legend_candidates(
      c, row, {{"1", "A"}, {"2", "B"}, {"3", "C"}, {"4", "D"}, {"5", "E"}, {"6", "F"}}, SIZES);
  ASSERT_FALSE(groups.empty());
  for (const LegendBox& b : groups[0]) {
    EXPECT_EQ(b.direction, (Direction{0, b.legend < 3 ? -1 : 1})) << b.legend;
    // Clear of every pad of the part.
    for (const auto& pad : c.pads) {
      EXPECT_FALSE(b.rect.min_x < pad.box.max_x && pad.box.min_x < b.rect.max_x &&
                   b.rect.min_y < pad.box.max_y && pad.box.min_y < b.rect.max_y);
    }
  }
}

TEST(LegendCandidates, ClosePinsStagger) {
  // 0.8 mm pitch: straight-out boxes of "GND" (1.15 mm across) overlap.
  auto c = header_context(4, 1, 800'000);
  for (auto& pad : c.pads) pad.box = pad.box.inflate(-600'000);
  const auto row = *legend_row(c, all_pads(c));
  std::vector<std::pair<std::string, std::string>> legends;
  for (int i = 1; i <= 4; ++i) legends.emplace_back(std::to_string(i), "GND");
  const auto groups = legend_candidates(c, row, legends, SIZES);
  ASSERT_FALSE(groups.empty());
  // The first accepted group is stage B: every other legend a row further out.
  const auto& first = groups[0];
  ASSERT_EQ(first.size(), 4u);
  EXPECT_NE(first[0].rect.min_y, first[1].rect.min_y);
  EXPECT_EQ(first[0].rect.min_y, first[2].rect.min_y);
  LegendGroup straight;
  for (std::size_t i = 0; i < 4; ++i)
    straight.push_back(legend_box(c, i, i, "GND", {0, 1}, SIZES.height, SIZES, std::nullopt));
  std::vector<LegendGroup> pushed;
  push_candidate(SIZES.clearance, pushed, straight);
  EXPECT_TRUE(pushed.empty());
}

// ---- boards ----

kv_library::Footprint legend_header(int pins, int rows = 1, double pitch = 2.54) {
  kv_library::Footprint fp;
  fp.name = "Header";
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < pins; ++i) {
      auto pad =
          kv_library::Pad::make(std::to_string(r * pins + i + 1), kv_library::PadType::tht,
                                kv_library::PadShape::circle, {i * pitch, r * 2.54}, {1.7, 1.7},
                                {kv_library::Layer::all_cu, kv_library::Layer::all_mask});
      pad.drill = kv_library::Drill{1.0, std::nullopt, std::nullopt};
      fp.pads.push_back(std::move(pad));
    }
  return fp;
}

BundlePart connector(std::string path, kv_library::Footprint fp, std::vector<LegendPin> legend) {
  BundlePart p = testing::bundle_part(std::move(path));
  p.designator = "J" + std::to_string(p.path.size());
  p.footprint = std::move(fp);
  p.legend = std::move(legend);
  return p;
}

std::vector<LegendPin> pins(std::initializer_list<const char*> texts) {
  std::vector<LegendPin> out;
  int i = 1;
  for (const char* t : texts) out.push_back({std::to_string(i++), t, false});
  return out;
}

std::string legend_rect_text(const Rect& r) {
  return point_text({r.min_x, r.min_y}) + "-" + point_text({r.max_x, r.max_y});
}

std::string legends_text(const BuiltBoard& b) {
  std::ostringstream out;
  for (const auto& l : b.legends) {
    out << "legend " << b.parts[l.part].id << " pin " << l.pin << " \"" << l.text << "\" pad "
        << l.pad << " at " << point_text(l.position) << " rot " << l.rotation << " h " << l.height
        << " bounds " << legend_rect_text(l.bounds) << (l.drawn ? " drawn" : "")
        << (l.hidden ? " hidden" : "") << (l.overridden ? " overridden" : "")
        << (l.bottom ? " bottom" : "") << "\n";
  }
  return out.str();
}

std::string room_text(const BuiltBoard& b, const BoardInput& input) {
  std::ostringstream out;
  for (std::size_t p = 0; p < b.parts.size(); ++p) {
    for (const auto& r : part_legend_room(b, p, input.parts[p].part.legend))
      out << "room " << b.parts[p].id << " pin " << r.pin << " pad " << r.pad << " centre "
          << point_text(r.centre) << " dir " << r.direction.dx << "," << r.direction.dy << " "
          << legend_rect_text(r.rect) << "\n";
  }
  return out.str();
}

std::string printed_text(const BuiltBoard& b) {
  std::ostringstream out;
  for (std::uint8_t side : {0, 1}) {
    const auto mask = mask_items(b, side);
    const auto silk = clip_silkscreen(b, side);
    if (!mask || !silk) return "failed\n";
    std::size_t pads = 0, unchanged = 0;
    for (const auto& m : *mask) pads += m.source.kind == MaskSource::Kind::Pad;
    for (const auto& s : *silk) unchanged += std::holds_alternative<SilkPiece::Unchanged>(s.piece);
    out << "side " << int{side} << " mask " << mask->size() << " (" << pads << " pads) silk "
        << silk->size() << " (" << unchanged << " unchanged)\n";
  }
  const auto art = build_artwork(b);
  if (!art) return out.str() + "artwork: " + art.error() + "\n";
  for (const auto& l : art->layers) {
    std::set<std::string> apertures;
    for (const auto& f : l.flashes) {
      std::ostringstream a;
      a << f.aperture.shape.index();
      std::visit(
          [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Aperture::Circle>)
              a << ":" << s.diameter;
            else if constexpr (std::is_same_v<T, Aperture::Polygon>)
              a << ":" << s.points.size();
            else
              a << ":" << s.width << "x" << s.height;
          },
          f.aperture.shape);
      apertures.insert(a.str());
    }
    std::size_t nets = 0, pins = 0;
    for (const auto& f : l.flashes) nets += f.net.has_value(), pins += f.pin.has_value();
    // Functions: a pad function's code, or c (conductor) and n (non-conductor).
    std::set<std::string> functions;
    auto function = [](const ArtFunction& f) -> std::string {
      if (f.kind == ArtFunction::Kind::Conductor) return "c";
      if (f.kind == ArtFunction::Kind::NonConductor) return "n";
      return std::to_string(static_cast<int>(f.pad.kind));
    };
    for (const auto& f : l.flashes) functions.insert(function(f.function));
    for (const auto& d : l.draws) functions.insert(function(d.function));
    for (const auto& r : l.regions) functions.insert(function(r.function));
    out << art_layer_name(l.layer) << ": " << l.flashes.size() << " flashes (" << nets
        << " with net, " << pins << " with pin), " << l.draws.size() << " draws, "
        << l.regions.size() << " regions; apertures";
    for (const auto& a : apertures) out << " " << a;
    out << "; functions";
    for (const auto& f : functions) out << " " << f;
    out << "\n";
  }
  for (const auto& d : art->drills)
    out << "drill " << point_text(d.centre) << " " << d.diameter << (d.plated ? " plated" : "")
        << " kind " << int{d.kind} << " net " << d.net.value_or("-") << " pin "
        << (d.pin ? d.pin->first + "." + d.pin->second : "-") << "\n";
  out << "profile " << art->profile.size() << "\n";
  return out.str();
}

void legend_check_golden(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "printed" / (name + ".txt");
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, testing::read_file(path)) << name;
}

// Placed legends never overlap each other, and no legend stroke comes within the
// clearance of another part's opening or of a hole.
void expect_legends_clear(const BuiltBoard& b) {
  const Coord c = b.recommended.silk_clearance;
  for (std::size_t i = 0; i < b.legends.size(); ++i)
    for (std::size_t j = i + 1; j < b.legends.size(); ++j) {
      const auto& x = b.legends[i];
      const auto& y = b.legends[j];
      if (!x.drawn || !y.drawn || x.bottom != y.bottom || b.parts[x.part].placed == false) continue;
      EXPECT_FALSE(x.bounds.min_x < y.bounds.max_x && y.bounds.min_x < x.bounds.max_x &&
                   x.bounds.min_y < y.bounds.max_y && y.bounds.min_y < x.bounds.max_y)
          << x.text << " / " << y.text;
    }
  for (const auto& g : b.drawings) {
    if (!g.text || b.texts[*g.text].kind != TextKind::Legend) continue;
    if (!b.parts[g.owner.index].placed) continue;
    const auto strokes = drawing_strokes(g.shape, g.width);
    for (std::size_t p = 0; p < b.pads.size(); ++p) {
      const auto& pad = b.pads[p];
      if (pad.part == g.owner.index || !b.parts[pad.part].placed) continue;
      const auto opening = pad_stroke(*pad.mask_shape(), pad.rotation, pad.position, "pad");
      for (const auto& s : strokes)
        EXPECT_NE(Stroke::gap_cmp(*opening, s, c), std::strong_ordering::less)
            << b.texts[*g.text].text;
    }
    for (const auto& hole : b.holes) {
      if (hole.owner.kind == HoleOwner::Kind::Pad && b.pads[hole.owner.index].part == g.owner.index)
        continue;
      for (const auto& s : strokes)
        EXPECT_NE(Stroke::gap_cmp(hole_stroke(hole), s, c), std::strong_ordering::less);
    }
  }
}

CircuitBundle legend_usb_bundle() {
  CircuitBundle b;
  for (const char* id : {"mcu", "r_led", "led_ok", "h1"})
    b.parts.push_back(testing::bundle_part(id));
  // Pin 1 on the right: the row runs towards -x, so its legends face into the board from
  // the top edge where the layout puts the connector.
  auto usb = connector("j_usb", legend_header(4, 1, -2.54), pins({"VBUS", "D-", "D+", "GND"}));
  usb.legend[1].fixed = true;  // the layout's blank text for pin 2 does not apply
  b.parts.insert(b.parts.begin() + 1, usb);
  b.parts.push_back(testing::bundle_part("ldo/u1", BlockPosition{1, 0, 0, Side::top, false}));
  b.nets = {{"VBUS", {{"j_usb", "1"}}}, {"GND", {{"j_usb", "4"}}}};
  return b;
}

TEST(PlaceBoardLegends, UsbFixtureGolden) {
  const auto input = prepare_board(testing::fixture_design("usb_led_board"), legend_usb_bundle());
  ASSERT_TRUE(input) << input.error();
  const auto board = build_board(*input, EmptyDrawings{});
  ASSERT_TRUE(board) << board.error();
  legend_check_golden("usb_led_board",
               legends_text(*board) + room_text(*board, *input) + printed_text(*board));
  expect_legends_clear(*board);
}

struct BoardCase {
  const char* name;
  testing::BoardBuilder builder;
};

std::vector<BoardCase> board_cases() {
  std::vector<BoardCase> cases;
  {
    // Two headers side by side: the second keeps clear of the first's legends and pads.
    testing::BoardBuilder b;
    b.part(connector("ja", legend_header(4), pins({"GND", "SDA", "SCL", "3V3"})))
        .part(connector("jb", legend_header(4), pins({"GND", "TX", "RX", "5V"})))
        .place("ja", -10, -5)
        .place("jb", -2.38, 2.5, 180);
    cases.push_back({"side_by_side", std::move(b)});
  }
  {
    testing::BoardBuilder b;
    b.part(connector("jc", legend_header(3, 2), pins({"A", "B", "C", "D", "E", "F"})))
        .place("jc", 5, -5, 90);
    cases.push_back({"two_rows_turned", std::move(b)});
  }
  {
    testing::BoardBuilder b;
    b.part(connector("jd", legend_header(3), pins({"+", "-", "S"}))).place("jd", 10, 10, 0, Side::bottom);
    cases.push_back({"bottom", std::move(b)});
  }
  {
    // Pins closer than a text height, and one pin without a pad.
    testing::BoardBuilder b;
    auto fp = legend_header(5, 1, 0.8);
    for (auto& pad : fp.pads) pad.size = {0.5, 0.5};
    auto legend = pins({"IO1", "IO2", "IO3", "IO4", "IO5", "X"});
    b.part(connector("je", fp, legend)).place("je", -15, 10);
    cases.push_back({"close_pins", std::move(b)});
  }
  {
    // Overrides: offset, rotate −90, size, hidden, and a fixed pin's text kept.
    testing::BoardBuilder b;
    auto legend = pins({"V+", "GND", "OUT", "IN"});
    legend[2].fixed = true;
    b.part(connector("jf", legend_header(4), legend))
        .place("jf", -20, -15)
        .legend("jf", "1",
                {kv_model::ResolvedXy{-2, 0}, std::nullopt, std::nullopt, std::nullopt, false})
        .legend("jf", "2", {std::nullopt, -90.0, 1.2, std::string("0V"), false})
        .legend("jf", "3", {std::nullopt, std::nullopt, std::nullopt, std::string("nope"), false})
        .legend("jf", "4", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true});
    cases.push_back({"overrides", std::move(b)});
  }
  {
    // Not placed: its legends are placed beside the board without obstacles.
    testing::BoardBuilder b;
    b.part(connector("jg", legend_header(2), pins({"A", "B"})));
    cases.push_back({"waiting", std::move(b)});
  }
  return cases;
}

TEST(PlaceBoardLegends, BoardsGolden) {
  std::string text;
  for (auto& c : board_cases()) {
    const BoardInput input = c.builder.input();
    auto board = build_board(input, EmptyDrawings{});
    ASSERT_TRUE(board) << c.name << ": " << board.error();
    text += std::string("== ") + c.name + "\n" + legends_text(*board) + room_text(*board, input) +
            printed_text(*board);
    expect_legends_clear(*board);
    EXPECT_EQ(*board, *build_board(input, EmptyDrawings{})) << c.name;
  }
  legend_check_golden("legend_boards", text);
}

TEST(PlaceBoardLegends, OverridesAndHiddenLegends) {
  auto cases = board_cases();
  const auto& overrides = cases[4];
  const auto board = overrides.builder.build();
  ASSERT_TRUE(board) << board.error();
  ASSERT_EQ(board->legends.size(), 4u);
  const auto& l = board->legends;
  EXPECT_EQ(l[0].position, (Point{-22 * LEGEND_MM, -15 * LEGEND_MM}));  // origin plus the offset
  EXPECT_EQ(l[1].rotation, 270.0);
  EXPECT_EQ(l[1].height, 1'200'000);
  EXPECT_EQ(l[1].text, "0V");
  EXPECT_EQ(l[2].text, "OUT");  // fixed: the override's text is ignored
  EXPECT_TRUE(l[3].hidden);
  EXPECT_FALSE(l[3].drawn);
  for (const auto& g : board->drawings) {
    if (g.text) {
      EXPECT_NE(board->texts[*g.text].text, "IN");
    }
  }
  for (const auto& r : l) EXPECT_TRUE(r.overridden);
}

TEST(PlaceBoardLegends, SizeOverrideMessage) {
  testing::BoardBuilder b;
  b.part(connector("jh", legend_header(2), pins({"A", "B"})))
      .place("jh", 10, 10)
      .legend("jh", "2", {std::nullopt, std::nullopt, 1e300, std::nullopt, false});
  const auto board = b.build();
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error().rfind("J2 (`jh`)'s pin 2 legend size: ", 0), 0u) << board.error();
}

}  // namespace
}  // namespace kv_board
