// The fixture designs through validation, resolution, prepare_board with hand-written
// bundles and build_board, held against golden frames in tests/data/frames. A frame
// lists what steps 1 to 11 settle: layers, stack-up, both rule sets in nm, nets and
// classes, outline, cut-outs and area. KV_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "board_builder.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/svg.hpp"

namespace kv_board {
namespace {

using kv_model::Side;
using testing::bundle_part;
using testing::can_bundle;
using testing::four_layer_bundle;
using testing::usb_bundle;

std::string rect_text(const std::optional<Rect>& r) {
  if (!r) return "none";
  return point_text({r->min_x, r->min_y}) + " " + point_text({r->max_x, r->max_y});
}

std::string rules_text(const BoardRules& r) {
  std::ostringstream out;
  for (Coord v : {r.clearance,
                  r.track_width,
                  r.via_drill,
                  r.via_diameter,
                  r.via_annular_ring,
                  r.annular_ring,
                  r.drill,
                  r.max_drill,
                  r.npth_drill,
                  r.slot_width,
                  r.npth_slot_width,
                  r.hole_to_hole,
                  r.via_to_via,
                  r.hole_clearance,
                  r.pth_hole_clearance,
                  r.pad_to_pad,
                  r.edge_clearance,
                  r.silk_width,
                  r.silk_text_height,
                  r.silk_clearance,
                  r.mask_web,
                  r.mask_expansion,
                  r.mask_to_trace})
    out << v << " ";
  out << (r.inner_hole_clearance ? std::to_string(*r.inner_hole_clearance) : "-") << " "
      << (r.inner_pth_clearance ? std::to_string(*r.inner_pth_clearance) : "-");
  return out.str();
}

std::string fixture_shape_text(const OutlineShape& s) {
  std::ostringstream out;
  out << s.paths.size() << " path(s), " << s.polygons.size() << " polygon(s), "
      << s.polygons.vertex_count() << " vertices, box " << rect_text(s.polygons.bounds());
  return out.str();
}

std::string frame_text(const BuiltBoard& b) {
  std::ostringstream out;
  out << "process " << b.process.process.process->id << " unknown "
      << b.process.unknown_process.value_or("-") << "\n";
  out << "layers";
  for (CopperCode c : b.copper_layers) out << " " << copper_layer_name(c);
  out << "\nthickness " << b.thickness << "\nstackup";
  for (const auto& e : b.stackup) out << " [" << e.name << " " << e.thickness << "]";
  out << "\nminimum " << rules_text(b.minimum) << "\nrecommended " << rules_text(b.recommended);
  out << "\nnets";
  for (const auto& n : b.nets) out << " " << n.name << ":" << b.classes[n.net_class].name;
  for (const auto& c : b.classes) {
    out << "\nclass " << c.name << " width " << c.width << " clearance "
        << (c.clearance ? std::to_string(*c.clearance) : "-") << " via " << c.via_drill << "/"
        << c.via_diameter << " pair "
        << (c.pair ? std::to_string(c.pair->width) + "/" + std::to_string(c.pair->gap) : "-");
  }
  out << "\noutline " << fixture_shape_text(b.outline);
  for (const auto& c : b.cutouts) out << "\ncutout " << c.id << " " << fixture_shape_text(c.shape);
  out << "\narea " << b.area.size() << " polygon(s), " << b.area.polygons[0].holes.size()
      << " hole(s) in the first, area2 " << static_cast<double>(b.area.area2()) << "\n";
  return out.str();
}

void fixture_check_golden(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "frames" / (name + ".txt");
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, testing::read_file(path)) << name;
}

TEST(FixtureFrames, GoldenFramesOfTheFixtureDesigns) {
  const auto house = testing::test_profiles({"house-a", "generic"});
  const struct {
    const char* design;
    CircuitBundle (*bundle)();
    bool with_house;
    const char* golden;
  } cases[] = {
      // The design names JLCPCB's 2-layer process, which the shipped list holds.
      {"usb_led_board", usb_bundle, false, "usb_led_board_shipped"},
      {"usb_led_board", usb_bundle, true, "usb_led_board_house"},
      {"can_sensor", can_bundle, false, "can_sensor"},
      {"four_layer_board", four_layer_bundle, false, "four_layer_board"},
  };
  for (const auto& c : cases) {
    const kv_model::ResolvedDesign design = testing::fixture_design(c.design);
    auto input =
        c.with_house ? prepare_board(design, c.bundle(), house) : prepare_board(design, c.bundle());
    ASSERT_TRUE(input) << c.golden << ": " << input.error();
    auto board = build_board(*input, testing::FixtureDrawings{});
    ASSERT_TRUE(board) << c.golden << ": " << board.error();
    fixture_check_golden(c.golden, frame_text(*board));
    // A build is a function of its input.
    EXPECT_EQ(*board, *build_board(*input, testing::FixtureDrawings{}));
  }
}

// The CAN board's vias stand on its copper, clear of its mounting cut-out and
// of everything else: no error of the design rules names one of them.
TEST(FixtureFrames, CanSensorViasPassTheDesignRules) {
  const auto input = prepare_board(testing::fixture_design("can_sensor"), can_bundle());
  ASSERT_TRUE(input) << input.error();
  const auto board = build_board(*input, testing::FixtureDrawings{});
  ASSERT_TRUE(board) << board.error();
  FillCache cache;
  const auto fills = fill_board(*board, cache, nullptr);
  ASSERT_TRUE(fills.has_value());
  const auto report = run_drc(*board, &*fills, Connectivity{}, {});
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(board->vias.size(), 3u);
  for (const DrcFinding& f : report->findings) {
    if (f.severity != Severity::error) continue;
    for (const DrcPlace& p : f.places)
      EXPECT_FALSE(p.key == "v:v1" || p.key == "v:v2" || p.key == "v:v3") << f.id << ": " << f.message;
  }
}

TEST(FixtureFrames, FourLayerSvgGraphicDraws) {
  const auto input =
      prepare_board(testing::fixture_design("four_layer_board"), four_layer_bundle());
  ASSERT_TRUE(input);
  const auto missing = build_board(*input, EmptyDrawings{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Graphic `art` on F.Silkscreen uses the drawing `logo`, but there's no imported "
            "drawing `logo` in this project.");
  const auto board = build_board(*input, testing::FixtureDrawings{});
  ASSERT_TRUE(board) << board.error();
  // The graphic is the layout's fifth: one fill on the front silkscreen, stretched onto
  // 8 x 4 mm about (45, 5).
  std::vector<const BoardGraphic*> art;
  for (const auto& g : board->drawings)
    if (g.owner == ArtOwner{ArtOwner::Kind::Board, 4}) art.push_back(&g);
  ASSERT_EQ(art.size(), 1u);
  EXPECT_EQ(art[0]->layer, (BoardLayer{1, 0}));
  const auto* fill = std::get_if<PolygonSet>(&art[0]->shape);
  ASSERT_NE(fill, nullptr);
  const auto box = fill->bounds();
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->min_x, 41'000'000, 2);
  EXPECT_NEAR(box->max_x, 49'000'000, 2);
  EXPECT_NEAR(box->min_y, 3'000'000, 2);
  EXPECT_NEAR(box->max_y, 7'000'000, 2);
}

TEST(FixtureFrames, BlockPartsOfTheUsbBoard) {
  const auto input = prepare_board(testing::fixture_design("usb_led_board"), usb_bundle());
  ASSERT_TRUE(input);
  const auto& u1 = input->parts[5].placement;
  EXPECT_EQ(u1.state, PartPlacement::State::Placed);
  EXPECT_DOUBLE_EQ(u1.x, 9);
  EXPECT_DOUBLE_EQ(u1.y, 6);
  const auto& c_out = input->parts[6].placement;
  EXPECT_EQ(c_out.side, Side::bottom);
  EXPECT_DOUBLE_EQ(c_out.rotate, 90);
  EXPECT_EQ(input->parts[3].placement.side, Side::bottom);
  EXPECT_EQ(input->parts[1].placement.state, PartPlacement::State::Locked);
  EXPECT_EQ(input->parts[2].placement.state, PartPlacement::State::NotPlaced);
}

}  // namespace
}  // namespace kv_board
