#include "kv-render/board/mod.hpp"

#include <gtest/gtest.h>

#include "kv-board/board.hpp"
#include "kv-board/drc.hpp"

namespace kv_render {
namespace {

using kv_board::BuiltBoard;
using K = RenderLayer::Kind;
using L = CopperLayer;

BuiltBoard board_with(std::vector<kv_board::CopperCode> layers) {
  BuiltBoard b;
  b.copper_layers = std::move(layers);
  return b;
}
const std::vector<kv_board::CopperCode> kOne{0}, kTwo{0, 3}, kFour{0, 1, 2, 3};

RenderLayer layer(L l) { return {K::Layer, l}; }
RenderLayer token(K k) { return {k, L::FCu}; }

struct Flags {
  bool all, mask, paste, silkscreen, fab, courtyards, copper_or_mask, diagram_copper;
};

void expect_set(const BoardLayerSet& s, std::vector<L> copper, Flags f, const std::string& what) {
  EXPECT_EQ(s.copper, copper) << what;
  EXPECT_EQ(s.all, f.all) << what;
  EXPECT_EQ(s.mask, f.mask) << what;
  EXPECT_EQ(s.paste, f.paste) << what;
  EXPECT_EQ(s.silkscreen, f.silkscreen) << what;
  EXPECT_EQ(s.fab, f.fab) << what;
  EXPECT_EQ(s.courtyards, f.courtyards) << what;
  EXPECT_EQ(s.copper_or_mask, f.copper_or_mask) << what;
  EXPECT_EQ(s.diagram_copper, f.diagram_copper) << what;
}

TEST(BoardLayers, Sets) {
  struct Row {
    const char* what;
    std::vector<kv_board::CopperCode> board;
    RenderSide side;
    RenderStyle style;
    std::vector<RenderLayer> layers;
    std::vector<L> copper;
    Flags flags;
  } rows[] = {
      {"thumbnail", kTwo, RenderSide::Top, RenderStyle::Fab, {}, {L::FCu}, {true, true, false, true, false, false, true, false}},
      {"diagram bottom", kFour, RenderSide::Bottom, RenderStyle::Diagram, {}, {L::FCu, L::In1Cu, L::In2Cu, L::BCu},
       {true, false, false, true, false, false, true, true}},
      {"diagram top reversed", kFour, RenderSide::Top, RenderStyle::Diagram, {token(K::All)},
       {L::BCu, L::In2Cu, L::In1Cu, L::FCu}, {true, false, false, true, false, false, true, true}},
      {"repeats once", kFour, RenderSide::Top, RenderStyle::Fab, {layer(L::FCu), token(K::Copper), layer(L::FCu)},
       {L::BCu, L::In2Cu, L::In1Cu, L::FCu}, {false, false, false, false, false, false, true, false}},
      {"paste alone", kTwo, RenderSide::Top, RenderStyle::Fab, {token(K::Paste)}, {},
       {false, false, true, false, false, false, false, false}},
      {"all and paste", kTwo, RenderSide::Top, RenderStyle::Fab, {token(K::All), token(K::Paste)}, {L::FCu},
       {true, true, true, true, false, false, true, false}},
      {"one layer from below", kOne, RenderSide::Bottom, RenderStyle::Fab, {}, {},
       {true, true, false, true, false, false, true, false}},
      {"outline alone", kTwo, RenderSide::Top, RenderStyle::Diagram, {token(K::Outline)}, {},
       {false, false, false, false, false, false, false, false}},
      {"inner from the top", kFour, RenderSide::Top, RenderStyle::Diagram, {token(K::Inner), token(K::Fab)},
       {L::In2Cu, L::In1Cu}, {false, false, false, false, true, false, true, true}},
      {"mask alone", kTwo, RenderSide::Bottom, RenderStyle::Fab, {token(K::Mask), token(K::Courtyards), token(K::Silkscreen)},
       {}, {false, true, false, true, false, true, true, false}},
  };
  for (const Row& r : rows) {
    const auto set = resolve_board_layers(board_with(r.board), r.side, r.style, r.layers);
    ASSERT_TRUE(set) << r.what << ": " << set.error();
    EXPECT_EQ(set->side, r.side) << r.what;
    expect_set(*set, r.copper, r.flags, r.what);
  }
}

TEST(BoardLayers, Refusals) {
  struct Row {
    std::vector<kv_board::CopperCode> board;
    RenderSide side;
    std::vector<RenderLayer> layers;
    const char* message;
  } rows[] = {
      {kTwo, RenderSide::Top, {layer(L::In1Cu)}, "This board has 2 copper layers (B.Cu, F.Cu); In1.Cu isn't one of them."},
      {kOne, RenderSide::Top, {layer(L::BCu)}, "This board has 1 copper layer (F.Cu); B.Cu isn't one of them."},
      {kTwo, RenderSide::Bottom, {token(K::Inner)}, "This board has no inner copper layers (its layers are F.Cu, B.Cu)."},
      // The first failing entry wins.
      {kTwo, RenderSide::Top, {token(K::Paste), token(K::Inner), layer(L::In2Cu)},
       "This board has no inner copper layers (its layers are B.Cu, F.Cu)."},
  };
  for (const Row& r : rows) {
    const auto set = resolve_board_layers(board_with(r.board), r.side, RenderStyle::Diagram, r.layers);
    ASSERT_FALSE(set) << r.message;
    EXPECT_EQ(set.error(), r.message);
  }
}

// Two nets and two parts, no outline.
struct CheckBoard {
  BuiltBoard board = board_with(kTwo);
  CheckBoard() {
    board.nets = {{"GND", 0}, {"VCC", 0}};
    kv_board::BoardPart a, b;
    a.id = "mcu/rp2040", a.designator = "U1", a.placed = true, a.bounds = {1'000'000, 1'000'000, 2'000'000, 2'000'000};
    b.id = "led", b.designator = "D1", b.placed = true;
    board.parts = {a, b};
  }
  BuiltBoardView view() const {
    BuiltBoardView v;
    v.board = &board;
    return v;
  }
};

TEST(BoardRequest, ChecksInOrder) {
  const CheckBoard cb;
  const auto check = [&](BoardViewRequest r) { return check_board_view(r, cb.view()); };
  BoardViewRequest r;
  r.width = 63;
  r.height = 600;
  EXPECT_EQ(check(r).error(), "A picture is 64 to 4096 pixels a side; 63 \u00d7 600 was asked for.");
  r.width = 800, r.height = 4097;
  EXPECT_EQ(check(r).error(), "A picture is 64 to 4096 pixels a side; 800 \u00d7 4097 was asked for.");
  // Size before layers, layers before nets, nets before parts, parts before focus.
  r.layers = {layer(L::In1Cu)};
  r.nets = {"NOPE"};
  r.parts = {"Q7"};
  r.focus = BoardFocus{BoardFocus::Kind::Part, "Q8", {0, 0}, {0, 0}};
  EXPECT_TRUE(check(r).error().starts_with("A picture is"));
  r.width = 64, r.height = 64;
  EXPECT_EQ(check(r).error(), "This board has 2 copper layers (B.Cu, F.Cu); In1.Cu isn't one of them.");
  r.layers.clear();
  EXPECT_EQ(check(r).error(), "There's no net `NOPE` on the board.");
  r.nets = {"gnd", "VCC", "GND"};
  EXPECT_TRUE(check(r).error().starts_with("There's no part `Q7`"));
  r.parts = {"d1", "U1", "led"};
  EXPECT_TRUE(check(r).error().starts_with("There's no part `Q8`"));
  r.focus->name = "U1";
  r.width = r.height = 4096;
  const auto ok = check(r);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->nets, (std::vector<std::size_t>{0, 1}));   // the same net named twice is kept once
  EXPECT_EQ(ok->parts, (std::vector<std::size_t>{1, 0}));  // first named first
  EXPECT_EQ(ok->focus.caption, "ZOOM U1");
}

TEST(BoardRequest, Geometry) {
  // 800 × 600: u = 600/46, plot box (43, 27)-(800, 575).
  const auto g = board_view_geometry(800, 600, RenderSide::Top, {0, 0, 50, 30});
  EXPECT_EQ(g.layout.plot_left, 43);
  EXPECT_EQ(g.layout.plot_top, 27);
  EXPECT_EQ(g.layout.plot_right, 800);
  EXPECT_EQ(g.layout.plot_bottom, 575);
  const double u = g.layout.unit;  // f32, about 600 / 46
  EXPECT_NEAR(u, 600.0 / 46, 1e-5);
  const double s = std::min((800 - 43 - 1.6 * u) / 50, (600 - 25 - 27 - 1.6 * u) / 30);
  EXPECT_NEAR(g.view.s, s, 1e-6);
  EXPECT_EQ(g.view.sy, -g.view.s);
  EXPECT_EQ(g.view.sx, g.view.s);
  // The region's centre lands on the plot box's centre.
  EXPECT_NEAR(g.view.x0 + g.view.sx * 25, (43 + 800) / 2.0, 1e-9);
  EXPECT_NEAR(g.view.y0 + g.view.sy * 15, (27 + 575) / 2.0, 1e-9);
  // The visible region is the plot box mapped back, a little larger than the region.
  EXPECT_NEAR(g.visible.min_x, 25 - (800 - 43) / 2.0 / g.view.s, 1e-9);
  EXPECT_NEAR(g.visible.max_y, 15 + (575 - 27) / 2.0 / g.view.s, 1e-9);
  EXPECT_LT(g.visible.min_y, 0);
  EXPECT_GT(g.visible.max_x, 50);

  // The bottom view mirrors: a larger x lies further left; the visible box stays ordered.
  const auto b = board_view_geometry(800, 600, RenderSide::Bottom, {0, 0, 50, 30});
  EXPECT_EQ(b.view.sx, -b.view.s);
  EXPECT_LT(b.view.x0 + b.view.sx * 40, b.view.x0 + b.view.sx * 10);
  EXPECT_NEAR(b.view.x0 + b.view.sx * 25, (43 + 800) / 2.0, 1e-9);
  EXPECT_NEAR(b.visible.min_x, g.visible.min_x, 1e-9);
  EXPECT_NEAR(b.visible.max_x, g.visible.max_x, 1e-9);

  // A region of zero width counts as 0.001 mm wide, so its height decides the scale.
  const auto z = board_view_geometry(800, 600, RenderSide::Top, {5, 0, 5, 10});
  EXPECT_NEAR(z.view.s, (600 - 25 - 27 - 1.6 * u) / 10, 1e-9);
  // Small and large pictures clamp the text unit.
  EXPECT_EQ(board_view_geometry(400, 300, RenderSide::Top, {0, 0, 1, 1}).layout.plot_left, 33);
  const auto big = board_view_geometry(4096, 4096, RenderSide::Top, {0, 0, 1, 1}).layout;
  EXPECT_EQ(big.plot_left, 46);
  EXPECT_EQ(big.plot_top, 29);
  EXPECT_EQ(big.plot_bottom, 4096 - 27);
}

}  // namespace
}  // namespace kv_render
