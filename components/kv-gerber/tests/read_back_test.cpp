// The readers against what the writers wrote and against gerbv: our files read back to
// the apertures, attributes and shapes that were written; gerbv's pictures of our files,
// of its own re-exports and of the example files Debian ships with it match pictures of
// what our readers make of them; and each check fails on a broken copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "kv-geom/boolean.hpp"
#include "kv-gerber/compare.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/gerber_reader.hpp"
#include "layer_fixtures.hpp"

namespace kv_gerber {
namespace {

using namespace layer_fixtures;

const kv_geom::ArcTolerance READ_TOL{.max_error = 200, .outside = false};
const fs::path EXAMPLES = "/usr/share/doc/gerbv/examples";

// The scene's polygons as the picture paints them: holes are holes whatever their drawn
// direction.
PolygonSet scene_union(const Scene& scene) {
  std::vector<PolygonSet> oriented;
  for (const PolygonSet& set : scene.shapes) {
    PolygonSet o;
    for (const kv_geom::Polygon& p : set.polygons) o.polygons.push_back(p.oriented());
    oriented.push_back(std::move(o));
  }
  auto u = kv_geom::union_rings(oriented);
  EXPECT_TRUE(u);
  return u ? *u : PolygonSet{};
}

std::string every_feature_text(bool comment_form, Scene& scene, GerberHeader* header = nullptr,
                               std::size_t* apertures = nullptr) {
  auto w = GerberWriter::new_(layer_header(), comment_form, true);
  EXPECT_TRUE(w);
  every_feature(*w, scene);
  if (header) *header = w->header();
  if (apertures) *apertures = w->apertures().size();
  return write_gerber(std::move(*w));
}

TEST(ReadBack, WriterLayers) {
  for (const bool comment_form : {false, true}) {
    SCOPED_TRACE(comment_form ? "comment form" : "X2 commands");
    Scene scene;
    GerberHeader header;
    std::size_t apertures = 0;
    const std::string text = every_feature_text(comment_form, scene, &header, &apertures);
    const auto image = read_gerber(text);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_TRUE(image->warnings.empty());
    EXPECT_EQ(image->file_attributes, header_attributes(header));
    EXPECT_EQ(image->apertures.size(), apertures);
    const auto flashes =
        std::count_if(image->objects.begin(), image->objects.end(),
                      [](const ImageObject& o) { return o.kind == ObjectKind::Flash; });
    const auto regions =
        std::count_if(image->objects.begin(), image->objects.end(),
                      [](const ImageObject& o) { return o.kind == ObjectKind::Region; });
    EXPECT_EQ(flashes, 7 * 4 + 2 + 2);
    EXPECT_EQ(regions, 2);
    // Every object names its function through its aperture or, for regions, the
    // aperture dictionary in force.
    for (const ImageObject& o : image->objects) {
      const auto f = object_aper_function(*image, o);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->kind,
                o.kind == ObjectKind::Flash ? AperKind::ComponentPad : AperKind::Conductor);
    }
    const auto got = image_geometry(*image, READ_TOL);
    ASSERT_TRUE(got) << got.error().text();
    const auto c = compare_shapes(scene_union(scene), *got, 1000);
    ASSERT_TRUE(c) << c.error().text();
    // The expected shapes are flattened at 500 nm, ours at 200 nm.
    EXPECT_LE(c->width, 1000) << c->widest_point->x << ", " << c->widest_point->y;
    EXPECT_LT(c->area, 0.05);

    // A broken copy: one pad less is found, and where.
    GerberImage broken = *image;
    broken.objects.erase(broken.objects.begin() + 5);
    const auto b = compare_shapes(scene_union(scene), *image_geometry(broken, READ_TOL), 1000);
    ASSERT_TRUE(b);
    EXPECT_GT(b->width, 900'000);
  }
}

TEST(ReadBack, WriterDrillFiles) {
  for (const bool routed : {false, true}) {
    for (const bool inch : {false, true}) {
      SCOPED_TRACE(std::string(routed ? "routed" : "G85") + (inch ? ", inch" : ", mm"));
      Scene scene;
      const auto drill = read_excellon(canned_drill_file(scene, routed, inch));
      ASSERT_TRUE(drill) << drill.error().text();
      EXPECT_TRUE(drill->warnings.empty());
      EXPECT_EQ(drill->is_plated(), std::optional<bool>(true));
      EXPECT_EQ(drill->holes.size(), 16u);
      EXPECT_EQ(drill->slots.size(), 3u);
      const auto got = drill_shapes(*drill, READ_TOL);
      ASSERT_TRUE(got);
      const auto c = compare_shapes(scene_union(scene), *got, 1000);
      ASSERT_TRUE(c);
      // Inch files round each coordinate to 2.54 µm.
      EXPECT_LE(c->width, inch ? 4000 : 1000);
      DrillFile broken = *drill;
      broken.slots.pop_back();
      EXPECT_GT(compare_shapes(scene_union(scene), *drill_shapes(broken, READ_TOL), 1000)->width,
                1'000'000);
    }
  }
}

// gerbv's picture of a file against the picture of our reading of it.
long picture_difference(Fixture& fx, const fs::path& file, const PolygonSet& ours,
                        const std::string& name, const View& view = {}) {
  const fs::path png = fx.dir / (name + ".png");
  fx.gerbv_png(file, png, nullptr, view);
  Scene scene;
  scene.add(ours);
  const auto [differ, got, want] = fx.compare(png, scene, name, view);
  EXPECT_GT(want, 1000) << name;
  return differ;
}

// gerbv draws at most 2000 pixels a side, so a large view is compared tile by tile.
long tiled_difference(Fixture& fx, const fs::path& file, const PolygonSet& ours,
                      const std::string& name, const View& view) {
  constexpr int TILE = 1900;
  long total = 0;
  for (int ty = 0; ty * TILE < view.height_px; ++ty) {
    for (int tx = 0; tx * TILE < view.width_px; ++tx) {
      View t = view;
      t.x0_mm = view.x0_mm + tx * TILE / view.px_per_mm;
      t.y0_mm = view.y0_mm + ty * TILE / view.px_per_mm;
      t.width_px = std::min(TILE, view.width_px - tx * TILE);
      t.height_px = std::min(TILE, view.height_px - ty * TILE);
      const fs::path png = fx.dir / (name + ".png");
      fx.gerbv_png(file, png, nullptr, t);
      Scene scene;
      scene.add(ours);
      const auto r = fx.compare(png, scene, name, t);
      EXPECT_GE(r[0], 0) << name;
      total += r[0];
    }
  }
  return total;
}

// A view around a shape: its bounds with a margin, at most 3800 pixels a side, at a whole
// number of dots per inch and with its corner on a whole pixel, as gerbv places it.
View view_of(const PolygonSet& shape, double max_px = 1800) {
  const kv_geom::Rect b = *shape.bounds();
  const double w = (b.max_x - b.min_x) / 1e6, h = (b.max_y - b.min_y) / 1e6;
  View v;
  const double dpi = std::min(1016.0, std::floor(max_px * 25.4 / std::max(w, h)));
  v.px_per_mm = dpi / 25.4;
  v.x0_mm = (std::floor(b.min_x / 1e6 * v.px_per_mm) - 50) / v.px_per_mm;
  v.y0_mm = (std::floor(b.min_y / 1e6 * v.px_per_mm) - 50) / v.px_per_mm;
  v.width_px = static_cast<int>(w * v.px_per_mm) + 100;
  v.height_px = static_cast<int>(h * v.px_per_mm) + 100;
  return v;
}

TEST(ReadBack, GerbvPicturesOfOurFilesAndItsExports) {
  auto fx = make_fixture();
  if (!fx) GTEST_SKIP() << "gerbv, rsvg-convert or python3-pil is missing (scripts/setup.sh)";
  Scene scene;
  const fs::path gbr = fx->dir / "layer.gbr", again = fx->dir / "layer-export.gbr";
  write_file(gbr, every_feature_text(false, scene));
  ASSERT_EQ(run("LC_ALL=C gerbv -x rs274x -o '" + again.string() + "' '" + gbr.string() +
                "' 2>/dev/null"),
            0);
  for (const fs::path& file : {gbr, again}) {
    SCOPED_TRACE(file.filename().string());
    const auto image = read_gerber(read_file(file));
    ASSERT_TRUE(image) << image.error().text();
    const auto ours = image_geometry(*image, READ_TOL);
    ASSERT_TRUE(ours) << ours.error().text();
    EXPECT_EQ(picture_difference(*fx, file, *ours, file.stem().string()), 0) << fx->dir;
  }
  // The broken copy: our picture without one pad differs from gerbv's.
  auto image = read_gerber(read_file(gbr));
  image->objects.erase(image->objects.begin() + 5);
  EXPECT_GT(picture_difference(*fx, gbr, *image_geometry(*image, READ_TOL), "broken"), 100);

  // Drill files: ours, and gerbv's drill re-export of them.
  Scene holes;
  const fs::path drl = fx->dir / "holes.drl", drl_again = fx->dir / "holes-export.drl";
  write_file(drl, canned_drill_file(holes));
  ASSERT_EQ(run("LC_ALL=C gerbv -x drill -o '" + drl_again.string() + "' '" + drl.string() +
                "' 2>/dev/null"),
            0);
  for (const fs::path& file : {drl, drl_again}) {
    SCOPED_TRACE(file.filename().string());
    const auto drill = read_excellon(read_file(file));
    ASSERT_TRUE(drill) << drill.error().text();
    const auto ours = drill_shapes(*drill, READ_TOL);
    ASSERT_TRUE(ours);
    EXPECT_EQ(picture_difference(*fx, file, *ours, file.stem().string()), 0) << fx->dir;
  }
}

// The example Gerber files: the sentence our reader refuses each with, or "" when it reads
// it (and its picture must then match gerbv's).
const std::pair<const char*, const char*> GERBV_GERBER_EXAMPLES[] = {
    {"Mentor-BoardStation/artwork_1.grb", ""},
    {"am-test/am-test.gbx",
     "Gerber file, line 5: the deprecated image command %OFA0.0000B0.0000*% isn't supported, so "
     "the image would be misread (Gerber 2026.05 §8.1)"},
    {"amacro-ref/1.grb",
     "Gerber file, line 10: the deprecated image command %OFA0.0000B0.0000*% isn't supported, so "
     "the image would be misread (Gerber 2026.05 §8.1)"},
    {"amacro-ref/full-ex.grb",
     "Gerber file, line 11: the file uses a size before setting its unit (MO)"},
    {"amacro-ref/gerbv_am_expression_bug.ger", ""},
    {"amacro-ref/jj1.grb",
     "Gerber file, line 10: the deprecated image command %OFA0.0000B0.0000*% isn't supported, so "
     "the image would be misread (Gerber 2026.05 §8.1)"},
    {"amacro-ref/limit-ex.grb",
     "Gerber file, line 9: the file uses a size before setting its unit (MO)"},
    {"amacro-ref/stp0.grb",
     "Gerber file, line 10: the deprecated image command %OFA0.0000B0.0000*% isn't supported, so "
     "the image would be misread (Gerber 2026.05 §8.1)"},
    {"cslk/cslk.gbx", ""},
    {"dan/top.gbx", ""},
    {"dan/top_sr.gbx", "Gerber file, line 512: the file ends inside the block opened on line 12"},
    {"eaglecad1/top-cop.gbx",
     "Gerber file, line 4: the format %FSAX24Y24*% is invalid: zero omission must be L (or the "
     "deprecated T)"},
    {"ekf/l1.off", "Gerber file, line 1: aperture D12 is used before it is defined"},
    {"ekf2/d1.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/gnd.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/l0.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/l1.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/l2.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/l3.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/l4.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/l5.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/pow.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/pow3.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/resplan.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/sieb0.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/sieb1.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/stp0.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"ekf2/stp1.grb", "Gerber file, line 2: the file uses a size before setting its unit (MO)"},
    {"exposure/example.grb", "Gerber file, line 13: \"\" isn't a number"},
    {"hellboard/hellboard.back.gbr", ""},
    {"hellboard/hellboard.fab.gbr", ""},
    {"hellboard/hellboard.front.gbr", ""},
    {"hellboard/hellboard.group1.gbr", ""},
    {"hellboard/hellboard.group2.gbr", ""},
    {"jj/l1-1.grb",
     "Gerber file, line 6: the deprecated image command %SFA1.000B1.000*% isn't supported, so the "
     "image would be misread (Gerber 2026.05 §8.1)"},
    {"jj/l1-2.grb",
     "Gerber file, line 6: the deprecated image command %SFA1.000B1.000*% isn't supported, so the "
     "image would be misread (Gerber 2026.05 §8.1)"},
    {"jj/l1-3.grb",
     "Gerber file, line 6: the deprecated image command %SFA1.000B1.000*% isn't supported, so the "
     "image would be misread (Gerber 2026.05 §8.1)"},
    {"jj/l1-orig.grb",
     "Gerber file, line 6: the deprecated image command %SFA1.000B1.000*% isn't supported, so the "
     "image would be misread (Gerber 2026.05 §8.1)"},
    {"nollezappare/AssemblyTop.gdo",
     "Gerber file, line 9: the deprecated image command %OFA0.0000B0.0000*% isn't supported, so "
     "the image would be misread (Gerber 2026.05 §8.1)"},
    {"nollezappare/EtchLayer2Bottom.gdo",
     "Gerber file, line 10: the deprecated image command %OFA0.0000B0.0000*% isn't supported, so "
     "the image would be misread (Gerber 2026.05 §8.1)"},
    {"numpres/numpres.pcb.output_componentmask.grb",
     "Gerber file, line 10: negative image polarity (IPNEG, deprecated) isn't supported; the image "
     "would be misread"},
    {"numpres/numpres.pcb.output_componentsilk.grb", ""},
    {"numpres/numpres.pcb.output_group1.grb", ""},
    {"numpres/numpres.pcb.output_group2.grb", ""},
    {"numpres/numpres.pcb.output_soldermask.grb",
     "Gerber file, line 10: negative image polarity (IPNEG, deprecated) isn't supported; the image "
     "would be misread"},
    {"orcad/rs232_cm.asb", ""},
    {"orcad/rs232_cm.ast", ""},
    {"orcad/rs232_cm.bot", ""},
    {"orcad/rs232_cm.drd", ""},
    {"orcad/rs232_cm.smb", ""},
    {"orcad/rs232_cm.smt", ""},
    {"orcad/rs232_cm.ssb", ""},
    {"orcad/rs232_cm.sst", ""},
    {"orcad/rs232_cm.top", ""},
    {"pick-and-place/LED.frontsilk.gbr", ""},
    {"polarity/6_vbat.gbr", "Gerber file, line 175: unknown command %X.015*%"},
    {"protel-pnp/SE_SG_IF_V2.GBL", ""},
    {"protel-pnp/SE_SG_IF_V2.GBO", ""},
    {"protel-pnp/SE_SG_IF_V2.GBS", ""},
    {"protel-pnp/SE_SG_IF_V2.GD1", ""},
    {"protel-pnp/SE_SG_IF_V2.GG1", ""},
    {"protel-pnp/SE_SG_IF_V2.GM1", ""},
    {"protel-pnp/SE_SG_IF_V2.GM2", ""},
    {"protel-pnp/SE_SG_IF_V2.GTL", ""},
    {"protel-pnp/SE_SG_IF_V2.GTO", ""},
    {"protel-pnp/SE_SG_IF_V2.GTS", ""},
    {"thermal/bpB.GP1", ""},
    {"thermal/dsp.GP1", ""},
    {"trailing/cd1r2.1_sieb0.off",
     "Gerber file, line 6: the deprecated image command %SFA1.000B1.000*% isn't supported, so the "
     "image would be misread (Gerber 2026.05 §8.1)"},
    {"trailing/cd1r2.1_sieb1.off",
     "Gerber file, line 6: the deprecated image command %SFA1.000B1.000*% isn't supported, so the "
     "image would be misread (Gerber 2026.05 §8.1)"},
    {"uwe/example.gbr", ""},
};
// The example drill files, likewise against drill_shapes. Where gerbv guesses otherwise
// than the rules we read by, its picture differs and the row says why.
struct DrillExample {
  const char* name;
  const char* refusal;
  const char* gerbv_differs = nullptr;
};
const DrillExample GERBV_DRILL_EXAMPLES[] = {
    {"amacro-ref/jj1.drl", "", "gerbv draws the routed paths (M15, G01 ... M16) as single holes"},
    {"ekf2/drill0.exc", ""},
    {"ekf2/drill1.exc", ""},
    {"ekf2/drill20.exc", "Excellon file, line 29: a hole before any tool is selected"},
    {"ekf2/drill30.exc", "Excellon file, line 29: a hole before any tool is selected"},
    {"hellboard/hellboard.plated-drill.cnc", ""},
    {"nollezappare/ThruHolePlated.ncd", "Excellon file, line 10: \"R,H\" isn't a command"},
    {"numpres/numpres.pcb.output_plated-drill.grb", ""},
    {"numpres/numpres.pcb.output_unplated-drill.grb", ""},
    {"orcad/thruhole.tap", "", "no unit is stated: we read millimetres, gerbv guesses inches"},
    // Every one of our 427 holes lies on the copper of SE_SG_IF_V2.GTL (checked below).
    {"protel-pnp/SE_SG_IF_V2.TXT", "",
     "INCH,LZ with FILE_FORMAT=2:3: we pad X0152 on the right (1.52 in), gerbv reads 0.152 in"},
};

// What our image code refuses of a file the reader took, with its sentence.
const std::pair<const char*, const char*> GERBV_GEOMETRY_REFUSALS[] = {
    {"amacro-ref/gerbv_am_expression_bug.ger",
     "aperture D10 draws a line, but only round (and, deprecated, rectangular) apertures may "
     "(Gerber 2026.05 §4.7)"},
};

TEST(ReadBack, GerbvExamples) {
  auto fx = make_fixture();
  if (!fx || !fs::exists(EXAMPLES))
    GTEST_SKIP() << "gerbv's examples or the picture tools are missing (scripts/setup.sh)";
  std::map<std::string, std::string> geometry_refusals(std::begin(GERBV_GEOMETRY_REFUSALS),
                                                       std::end(GERBV_GEOMETRY_REFUSALS));
  int pictures = 0;
  for (const auto& [name, refusal] : GERBV_GERBER_EXAMPLES) {
    SCOPED_TRACE(name);
    const fs::path file = EXAMPLES / name;
    const auto image = read_gerber(read_file(file));
    if (*refusal) {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error().text(), refusal);
      continue;
    }
    ASSERT_TRUE(image) << image.error().text();
    const auto g = image_geometry(*image, READ_TOL);
    if (geometry_refusals.contains(name)) {
      ASSERT_FALSE(g);
      EXPECT_EQ(g.error().text(), geometry_refusals.at(name));
      continue;
    }
    ASSERT_TRUE(g) << g.error().text();
    if (g->empty()) continue;
    // gerbv moves tracks a few pixels wide onto whole pixels, so boards of thin tracks are
    // compared at twice the resolution.
    const bool thin = std::string_view(name) == "Mentor-BoardStation/artwork_1.grb" ||
                      std::string_view(name) == "protel-pnp/SE_SG_IF_V2.GTO";
    EXPECT_EQ(
        tiled_difference(*fx, file, *g, file.filename().string(), view_of(*g, thin ? 3700 : 1800)),
        0)
        << fx->dir;
    ++pictures;
  }
  for (const auto& [name, refusal, gerbv_differs] : GERBV_DRILL_EXAMPLES) {
    SCOPED_TRACE(name);
    const fs::path file = EXAMPLES / name;
    const auto drill = read_excellon(read_file(file));
    if (*refusal) {
      ASSERT_FALSE(drill);
      EXPECT_EQ(drill.error().text(), refusal);
      continue;
    }
    ASSERT_TRUE(drill) << drill.error().text();
    const auto g = drill_shapes(*drill, READ_TOL);
    ASSERT_TRUE(g);
    if (g->empty()) continue;
    const long differ = tiled_difference(*fx, file, *g, file.filename().string(), view_of(*g));
    if (gerbv_differs)
      EXPECT_GT(differ, 0) << gerbv_differs;
    else
      EXPECT_EQ(differ, 0) << fx->dir;
    ++pictures;
  }
  EXPECT_GT(pictures, 40);
  // The copper arbitrates where gerbv reads the Protel drill file otherwise.
  const auto copper =
      image_geometry(*read_gerber(read_file(EXAMPLES / "protel-pnp/SE_SG_IF_V2.GTL")), READ_TOL);
  const auto drill = read_excellon(read_file(EXAMPLES / "protel-pnp/SE_SG_IF_V2.TXT"));
  ASSERT_TRUE(copper);
  ASSERT_TRUE(drill);
  EXPECT_EQ(drill->holes.size(), 427u);
  for (const DrillHole& h : drill->holes)
    EXPECT_TRUE(kv_geom::rings_contain_point(*copper, h.position));
}

}  // namespace
}  // namespace kv_gerber
