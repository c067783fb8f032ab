// The package preview drawn from the zipped files: the dashes of V-score
// lines, the renderer's style of the order, and the pictures of a package.
#include "kv-fab/preview.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"

namespace kv_fab {
namespace {

using kv_geom::Rect;
using testing::MM;

TEST(PackagePreview, DashedLines) {
  struct Case {
    kv_geom::Segment line;
    std::size_t dashes;
    Rect bounds;
  };
  const std::vector<Case> cases = {
      // Shorter than a dash: one dash as long as the line, with round ends.
      {{{0, 0}, {1 * MM, 0}}, 1, {-125'000, -125'000, 1'125'000, 125'000}},
      // 5 mm: 0 to 2 mm and 3.5 to 5 mm.
      {{{0, 0}, {5 * MM, 0}}, 2, {-125'000, -125'000, 5'125'000, 125'000}},
      {{{0, 0}, {0, 5 * MM}}, 2, {-125'000, -125'000, 125'000, 5'125'000}},
  };
  for (const Case& c : cases) {
    auto shape = dashed_line_shapes(std::span(&c.line, 1));
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->polygons.size(), c.dashes);
    ASSERT_TRUE(shape->bounds().has_value());
    const Rect b = *shape->bounds();
    EXPECT_NEAR(b.min_x, c.bounds.min_x, 200);
    EXPECT_NEAR(b.max_x, c.bounds.max_x, 200);
    EXPECT_NEAR(b.min_y, c.bounds.min_y, 200);
    EXPECT_NEAR(b.max_y, c.bounds.max_y, 200);
  }
  // The gap of the 5 mm line: nothing between 2.125 and 3.375 mm.
  const kv_geom::Segment five{{0, 0}, {5 * MM, 0}};
  auto shape = dashed_line_shapes(std::span(&five, 1));
  ASSERT_TRUE(shape.has_value());
  for (const auto& p : shape->polygons) {
    const auto box = kv_geom::PolygonSet::from_polygon(p).bounds();
    EXPECT_TRUE(box->max_x <= 2'125'200 || box->min_x >= 3'374'800);
  }
}

TEST(PackagePreview, StyleOfTheOrder) {
  kv_fabs::Options o;
  o.mask = "no-such-mask";
  o.finish = "no-such-finish";
  for (const auto& [silk, index] : {std::pair{"yellow", 2}, std::pair{"Yellow", 0}, std::pair{"black", 1},
                                    std::pair{"white", 0}}) {
    o.silk = silk;
    EXPECT_EQ(preview_style_of(o).silk, index) << silk;
  }
  EXPECT_EQ(preview_style_of(o).mask, 0);
  EXPECT_EQ(preview_style_of(o).finish, 1);
  EXPECT_EQ(preview_style_of(o).has_background, 0);
}

// A 50 x 40 mm board with one resistor, packaged for JLCPCB.
struct Demo {
  testing::PlanBoard board;
  FabOrder order;
  FabPackage package;
};

const Demo& demo() {
  static const Demo d = [] {
    Demo out;
    auto& b = out.board;
    kv_geom::Polygon p;
    p.outer.points = {{0, 0}, {50 * MM, 0}, {50 * MM, 40 * MM}, {0, 40 * MM}};
    b.board.area = kv_geom::PolygonSet::from_polygon(std::move(p));
    b.board.outline.polygons = b.board.area;
    kv_geom::Path outline{.start = {0, 0}, .steps = {}};
    outline.line_to({50 * MM, 0}).line_to({50 * MM, 40 * MM}).line_to({0, 40 * MM}).close();
    b.board.outline.paths = {outline};
    const std::size_t r1 = b.part("r1", "R1", "R_0603", {20, 20});
    b.pad(r1, "1", {-0.8, 0}, {0.8, 0.9}).function.kind = kv_board::PadFunction::Kind::SmdPad;
    b.pad(r1, "2", {0.8, 0}, {0.8, 0.9}).function.kind = kv_board::PadFunction::Kind::SmdPad;
    out.order.process = *kv_fabs::find_process("jlcpcb/2-layer");
    out.order.form.process = "jlcpcb/2-layer";
    out.order.form.options = kv_fabs::default_options(out.order.process);
    out.order.form.quantity = 5;
    auto package = build_fab_package({"Demo", b.input()}, out.order, {"1", std::nullopt, std::nullopt, false});
    EXPECT_TRUE(package.has_value());
    if (package) out.package = std::move(*package);
    return out;
  }();
  return d;
}

TEST(PackagePreview, PicturesOfEveryDrawingFile) {
  const Demo& d = demo();
  auto pictures = package_preview(d.package, 320, 240);
  ASSERT_TRUE(pictures.has_value()) << pictures.error().message;
  std::vector<std::string> titles;
  for (const auto& p : *pictures) titles.push_back(p.title);
  std::vector<std::string> want = {"Top", "Bottom, seen from below"};
  for (const PackageFile& f : d.package.archived)
    if (f.kind <= PackageFileKind::TestNetlist) want.push_back(std::string(title(f.kind)) + " (" + f.name + ")");
  EXPECT_EQ(titles, want);
  ASSERT_GE(pictures->size(), 3u);
  EXPECT_EQ((*pictures)[0].name, "top");
  EXPECT_FALSE((*pictures)[0].mirrored);
  EXPECT_EQ((*pictures)[1].name, "bottom");
  EXPECT_TRUE((*pictures)[1].mirrored);
  EXPECT_EQ((*pictures)[2].name, d.package.archived[0].name);
  const bool have_pngcheck = std::system("command -v pngcheck > /dev/null 2>&1") == 0;
  for (const auto& p : *pictures) {
    SCOPED_TRACE(p.title);
    ASSERT_GE(p.png.size(), 8u);
    EXPECT_EQ(std::string(p.png.begin(), p.png.begin() + 8), "\x89PNG\r\n\x1a\n");
    EXPECT_GT(p.width, 0u);
    EXPECT_LE(p.width, 320u);
    EXPECT_LE(p.height, 240u);
    if (!have_pngcheck) continue;
    const auto path = std::filesystem::temp_directory_path() / ("kv-fab-preview-" + std::to_string(::getpid()) + ".png");
    { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p.png.data()), static_cast<std::streamsize>(p.png.size())); }
    EXPECT_EQ(std::system(("pngcheck -q '" + path.string() + "' > /dev/null").c_str()), 0);
    std::filesystem::remove(path);
  }
}

TEST(PackagePreview, Failures) {
  FabPackage broken = demo().package;
  for (PackageFile& f : broken.archived)
    if (f.kind == PackageFileKind::TopCopper) f.bytes.resize(f.bytes.rfind("M02"));
  auto pictures = package_preview(broken, 320, 240);
  ASSERT_FALSE(pictures.has_value());
  EXPECT_EQ(pictures.error().kind, FabError::Kind::Preview);
  EXPECT_TRUE(pictures.error().message.starts_with("The preview can't be drawn: Demo.GTL: ")) << pictures.error().message;

  FabPackage empty = demo().package;
  empty.archived.clear();
  pictures = package_preview(empty, 320, 240);
  ASSERT_FALSE(pictures.has_value());
  EXPECT_EQ(pictures.error().message, "The board has nothing to draw.");

  pictures = package_preview(demo().package, 0, 240);
  ASSERT_FALSE(pictures.has_value());
  EXPECT_TRUE(pictures.error().message.starts_with("The preview can't be drawn: ")) << pictures.error().message;
}

}  // namespace
}  // namespace kv_fab
