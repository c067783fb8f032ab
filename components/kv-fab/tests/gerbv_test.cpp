// gerbv, an independent reader, images every layer, outline and drill file of the fixture
// boards and of their panels (3 x 2 with mouse bites, rails, fiducials and tooling holes;
// 2 x 2 V-scored): each picture equals a rendering (rsvg-convert) of the area we meant, the
// layer's artwork, the outline's inside or the holes, after a one-pixel erosion; gerbv
// says nothing off the allow-list, and nothing at all for files in comment form. A
// mirrored copy of the expected area differs.
#include <gtest/gtest.h>

// kv-gerber's picture helpers, reading their allow-list and comparison script from
// kv-gerber's test data.
#pragma push_macro("KV_TEST_DATA_DIR")
#undef KV_TEST_DATA_DIR
#define KV_TEST_DATA_DIR KV_GERBER_TEST_DATA_DIR
#include "kv-gerber/tests/layer_fixtures.hpp"
#pragma pop_macro("KV_TEST_DATA_DIR")

#include <cmath>

#include "fab_boards.hpp"
#include "kv-fab/areas.hpp"
#include "kv-fab/drill_files.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-fab/panel.hpp"
#include "kv-geom/boolean.hpp"

namespace kv_fab {
namespace {

namespace lf = kv_gerber::layer_fixtures;
constexpr Coord GERBV_MM = 1'000'000;

std::optional<PackageFileKind> file_kind(const kv_board::BoardLayer& l) {
  const bool bottom = l.index != 0;
  switch (l.kind) {
    case 0:
      return l.index == 0   ? PackageFileKind::TopCopper
             : l.index == 1 ? PackageFileKind::InnerCopper1
             : l.index == 2 ? PackageFileKind::InnerCopper2
                            : PackageFileKind::BottomCopper;
    case 1:
      return bottom ? PackageFileKind::BottomSilkscreen : PackageFileKind::TopSilkscreen;
    case 2:
      return bottom ? PackageFileKind::BottomSolderMask : PackageFileKind::TopSolderMask;
    case 3:
      return bottom ? PackageFileKind::BottomPaste : PackageFileKind::TopPaste;
    default:
      return std::nullopt;
  }
}

// One set of files to image: a board, or a panel of it.
struct Subject {
  std::string name;
  kv_board::Artwork art;
  Point origin;
  kv_geom::Rect box;  // the outline's box, in the files' coordinates
  std::uint32_t layers = 2;
  bool panel = false;
  std::vector<Point> fiducials, tooling, bites;
  std::vector<kv_geom::Segment> vscores;
};

std::vector<Subject> subjects() {
  std::vector<Subject> out;
  for (const std::string name : {"usb_led_board", "four_layer_board"}) {
    const auto fixture = testing::fixture_board(name);
    if (!fixture) continue;
    const auto bounds = *kv_board::board_outline_bounds(fixture->board.outline);
    const auto layers = static_cast<std::uint32_t>(fixture->board.copper_layers.size());
    out.push_back({name, fixture->art, {bounds.min_x, bounds.min_y},
                   {0, 0, bounds.max_x - bounds.min_x, bounds.max_y - bounds.min_y}, layers,
                   false, {}, {}, {}, {}});
    // A 3 x 2 mouse-bite panel with rails all round, fiducials and tooling holes, and a
    // 2 x 2 V-scored one (when the board is a rectangle).
    PanelSpec bites;
    bites.columns = 3;
    bites.rows = 2;
    bites.spacing = 2;
    bites.rails = {5, RailSides::All};
    bites.fiducials = Fiducials{1, 2, 2.5, 5};
    bites.tooling_holes = ToolingHoles{2, 2.5, 12};
    bites.separation = MouseBites{0.5, 0.8, 5};
    PanelSpec scored;
    scored.columns = 2;
    scored.rows = 2;
    scored.separation = VScore{};
    for (const auto& [label, spec] : {std::pair{"-bites", bites}, std::pair{"-scored", scored}}) {
      auto p = panelize(fixture->art, spec, overhanging_part_bounds(fixture->board), 200'000);
      if (!p) {
        EXPECT_TRUE(p.error().message.starts_with("V-scoring")) << p.error().message;
        continue;
      }
      out.push_back({name + label, p->artwork, {0, 0},
                     {0, 0, kv_geom::round_to_coord(p->size[0] * 1e6),
                      kv_geom::round_to_coord(p->size[1] * 1e6)},
                     layers, true, p->fiducials, p->tooling_holes, p->mouse_bites, p->vscores});
    }
  }
  return out;
}

TEST(Gerbv, FixtureBoardAndPanelFilesImageAsMeant) {
  auto fx = lf::make_fixture();
  if (!fx) GTEST_SKIP() << "gerbv, rsvg-convert or python3-pil is missing (scripts/setup.sh)";
  const kv_geom::ArcTolerance tol{200, false};
  std::size_t panels = 0;
  for (const auto& subject : subjects()) {
    const std::string& name = subject.name;
    SCOPED_TRACE(name);
    panels += subject.panel;
    const FileContext context{"2.4.1", std::nullopt, std::nullopt, subject.panel};
    const auto shift = origin_shift(subject.origin);
    const auto layers = subject.layers;
    const auto& box = subject.box;
    // The files' box and 2 mm around it at 40 pixels a millimetre, or fewer to stay
    // within gerbv's largest picture.
    lf::View view;
    view.x0_mm = -2;
    view.y0_mm = -2;
    const double w_mm = std::ceil((box.max_x - box.min_x) / 1e6 + 4);
    const double h_mm = std::ceil((box.max_y - box.min_y) / 1e6 + 4);
    view.px_per_mm = std::min(40.0, std::floor(2000.0 / std::max(w_mm, h_mm)));
    view.width_px = static_cast<int>(w_mm * view.px_per_mm);
    view.height_px = static_cast<int>(h_mm * view.px_per_mm);

    auto check = [&](const std::string& file, const std::string& text,
                     const kv_geom::PolygonSet& want, bool comment_form) {
      // gerbv takes a file without objects for an RS-274D or unknown file; our own
      // reader's test covers those.
      if (want.empty()) return;
      const auto path = fx->dir / (name + "-" + file);
      const auto png = fx->dir / (name + "-" + file + ".png");
      lf::write_file(path, text);
      std::vector<std::string> all;
      const auto unexpected = fx->gerbv_png(path, png, &all, view);
      EXPECT_TRUE(unexpected.empty()) << file << ": gerbv said: " << unexpected.front();
      if (comment_form) {
        EXPECT_TRUE(all.empty()) << file << ": gerbv said: " << all.front();
      }
      lf::Scene scene;
      scene.add(want);
      const auto [differ, got, lit] = fx->compare(png, scene, name + "-" + file, view);
      EXPECT_EQ(differ, 0) << file << ": see " << fx->dir;
      EXPECT_GT(lit, 0) << file;
    };

    bool mirrored_checked = false;
    for (const auto& layer : subject.art.layers) {
      const auto kind = file_kind(layer.layer);
      if (!kind) continue;
      GerberFileRequest request;
      request.title = std::string(title(*kind));
      request.file_function = *package_file_function(*kind, layers);
      request.origin = subject.origin;
      request.panel_fiducials = subject.fiducials;
      // The silkscreens go in comment form, of which gerbv must say nothing at all. (gerbv
      // knows no X2 polarity, so a solder mask's openings are its dark area.)
      request.attributes_as_comments = layer.layer.kind == 1;
      const auto text = write_layer_gerber(layer, request, context);
      ASSERT_TRUE(text) << text.error().message;
      const auto area = artwork_area(layer, tol);
      ASSERT_TRUE(area) << area.error().message;
      const auto want = shift.apply_polygons(*area);
      const auto file = kv_board::art_layer_name(layer.layer) + ".gbr";
      check(file, *text, want, request.attributes_as_comments);
      if (!mirrored_checked && layer.layer.kind == 0 && !want.empty()) {
        // The broken copy: the same layer expected mirrored left to right.
        auto mirror = kv_geom::Transform::new_(0, true, {box.max_x, 0});
        lf::Scene scene;
        scene.add(mirror->apply_polygons(want));
        const auto png = fx->dir / (name + "-" + file + ".png");
        EXPECT_GT(fx->compare(png, scene, name + "-mirrored", view)[0], 0);
        mirrored_checked = true;
      }
    }
    EXPECT_TRUE(mirrored_checked);

    // The outline: gerbv draws the 0.15 mm profile strokes (and a panel's V-score lines);
    // the expected picture is the same paths and lines stroked alike.
    GerberFileRequest outline;
    outline.title = "Board outline";
    outline.file_function = *package_file_function(PackageFileKind::BoardOutline, layers);
    outline.origin = subject.origin;
    const auto text = write_outline_gerber(subject.art.profile, subject.vscores, outline, context);
    ASSERT_TRUE(text) << text.error().message;
    std::vector<kv_geom::PolygonSet> strokes;
    for (const auto& path : subject.art.profile) {
      auto elements = shift.apply_path(path).elements();
      ASSERT_TRUE(elements);
      auto s = kv_geom::stroke_elements(*elements, PROFILE_WIDTH / 2.0, tol);
      ASSERT_TRUE(s);
      strokes.push_back(std::move(*s));
    }
    for (const auto& line : subject.vscores)
      strokes.push_back(kv_geom::PolygonSet::from_contour(
          *kv_geom::stroke(shift.apply_segment(line), PROFILE_WIDTH, tol)));
    check("Edge_Cuts.gbr", *text, *kv_geom::union_rings(strokes), false);

    // Drill files in inches with G85 slots: gerbv images the holes' area.
    for (const bool plated : {true, false}) {
      DrillFileOptions o;
      o.file_function = *package_file_function(
          plated ? PackageFileKind::PlatedHoles : PackageFileKind::NonPlatedHoles, 2);
      o.title = plated ? "Plated holes" : "Non-plated holes";
      o.format.units = kv_fabs::DrillUnits::Inch;
      o.format.slots = kv_fabs::SlotStyle::G85;
      o.origin = subject.origin;
      o.tooling_holes = subject.tooling;
      o.mouse_bites = subject.bites;
      const auto drill = write_drill_file(subject.art.drills, o, context);
      ASSERT_TRUE(drill) << drill.error().message;
      const auto holes = drill_outline(subject.art.drills, plated, 200, false);
      ASSERT_TRUE(holes) << holes.error();
      check(plated ? "PTH.drl" : "NPTH.drl", *drill, shift.apply_polygons(*holes), false);
    }
  }
  EXPECT_GE(panels, 2u);
}

}  // namespace
}  // namespace kv_fab
