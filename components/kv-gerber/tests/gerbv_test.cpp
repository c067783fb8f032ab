// gerbv, an independent reader, images what the writers wrote: an every-feature layer and
// a G85 drill file are rendered by gerbv and held against pictures of the expected shapes
// built from the geometry kernel's own shape builders (SVG rendered by rsvg-convert), with
// no pixel differing after a one-pixel erosion. gerbv's complaints must all be on the
// kept allow-list, and gerbv must re-export the layer as RS-274X that images the same.
#include <gtest/gtest.h>

#include "layer_fixtures.hpp"

namespace kv_gerber {
namespace {

using namespace layer_fixtures;

TEST(Gerbv, EveryFeatureLayer) {
  auto fx = make_fixture();
  if (!fx) GTEST_SKIP() << "gerbv, rsvg-convert or python3-pil is missing (scripts/setup.sh)";
  for (const bool comment_form : {false, true}) {
    SCOPED_TRACE(comment_form ? "comment form" : "X2 commands");
    auto w = GerberWriter::new_(layer_header(), comment_form, true);
    ASSERT_TRUE(w);
    Scene scene;
    every_feature(*w, scene);
    const std::string name = comment_form ? "comments" : "x2";
    const fs::path gbr = fx->dir / (name + ".gbr"), png = fx->dir / (name + ".png");
    write_file(gbr, write_gerber(std::move(*w)));
    std::vector<std::string> all;
    const auto unexpected = fx->gerbv_png(gbr, png, &all);
    EXPECT_TRUE(unexpected.empty()) << "gerbv said: " << unexpected.front();
    if (comment_form) {
      EXPECT_TRUE(all.empty()) << "gerbv said: " << all.front();
    }
    const auto [differ, got, want] = fx->compare(png, scene, name);
    EXPECT_EQ(differ, 0) << "see " << fx->dir;
    EXPECT_GT(want, 100'000);
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(want), want * 0.01);

    // gerbv's own RS-274X export of the file images the same.
    const fs::path again = fx->dir / (name + "-export.gbr");
    ASSERT_EQ(run("LC_ALL=C gerbv -x rs274x -o '" + again.string() + "' '" + gbr.string() +
                  "' 2>/dev/null"),
              0);
    ASSERT_GT(fs::file_size(again), 1000u);
    const fs::path png2 = fx->dir / (name + "-export.png");
    fx->gerbv_png(again, png2);
    EXPECT_EQ(fx->compare(png2, scene, name + "-export")[0], 0);
  }
}

TEST(Gerbv, DrillFileWithCannedSlots) {
  auto fx = make_fixture();
  if (!fx) GTEST_SKIP() << "gerbv, rsvg-convert or python3-pil is missing (scripts/setup.sh)";
  Scene scene;
  const std::string text = canned_drill_file(scene);
  const fs::path drl = fx->dir / "holes.drl", png = fx->dir / "holes.png";
  write_file(drl, text);
  const auto unexpected = fx->gerbv_png(drl, png);
  EXPECT_TRUE(unexpected.empty()) << "gerbv said: " << unexpected.front();
  const auto [differ, got, want] = fx->compare(png, scene, "holes");
  EXPECT_EQ(differ, 0) << "see " << fx->dir;
  EXPECT_GT(want, 10'000);
}

}  // namespace
}  // namespace kv_gerber
