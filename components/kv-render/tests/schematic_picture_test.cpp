// Schematic pictures: the SVG tree drawn on the canvas against librsvg (text
// removed) by PSNR, text by pixel probes inside its glyph boxes, the viewBox
// and size rules of the reader, and the picture's messages, scale, caption and
// legend sentences.
#include <gtest/gtest.h>

#include <regex>

#include "../../kv-schematic/tests/model_fixture.hpp"
#include "kv-render/font.hpp"
#include "kv-render/png.hpp"
#include "kv-render/schematic.hpp"
#include "kv-schematic/lib.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

namespace ks = kv_schematic;

// A fixture design's schematic drawn by the generator, one sheet, 3 px per mm.
std::string fixture_svg(const std::string& folder, const std::string& stem, double scale,
                        std::uint32_t sheet = 1) {
  for (const auto& f : ks::testing::fixture_json_files({folder.c_str()}))
    if (f.stem() == stem) {
      const auto b = ks::testing::build_text(ks::testing::read_text(f));
      const auto doc = ks::generate_schematic(b.circuit, ks::testing::builtin(), b.design.schematic,
                                              {b.design.title, std::nullopt, false});
      auto style = ks::SvgStyle::make_default();
      // The picture palette: every colour of the drawing counts.
      style.palette = ks::SvgPalette::screen();
      style.sheet = sheet;
      style.scale = scale;
      return ks::render_schematic_svg(doc, style);
    }
  ADD_FAILURE() << "no fixture " << stem;
  return {};
}

std::string without_text(std::string svg) {
  return std::regex_replace(svg, std::regex("<text[^>]*>[^<]*</text>\n?"), "");
}

std::vector<std::uint8_t> rgb_of(const Canvas& canvas) {
  return canvas_rgb_bytes(canvas);
}

TEST(SvgTree, ShapesAgreeWithLibrsvgOnFixtureSheets) {
  for (const auto& [folder, stem] :
       {std::pair{"boards", "i2c-breakout"}, {"samples", "can-node"}, {"designs", "netlist_bus"}}) {
    const std::string svg = without_text(fixture_svg(folder, stem, 3));
    const auto tree = read_svg_tree(svg);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_TRUE(tree->drawing.texts.empty());
    const auto w = static_cast<std::uint32_t>(std::lround(tree->drawing.width));
    const auto h = static_cast<std::uint32_t>(std::lround(tree->drawing.height));
    auto canvas = Canvas::make(w, h);
    ASSERT_TRUE(canvas);
    canvas->clear({255, 255, 255, 255});
    render_svg_tree(*tree, {}, *canvas);
    const auto ours = rgb_of(*canvas);
    const auto theirs = test::rsvg_rgb(svg, std::string("sheet-") + stem);
    ASSERT_EQ(ours.size(), theirs.size()) << stem;
    // About 70 dB here; strokes in the wrong colour fall to about 30.
    EXPECT_GT(test::psnr(ours, theirs), 45) << stem;
  }
}

// Fraction of dark pixels in a box of the canvas.
double dark_share(const Canvas& c, int x0, int y0, int x1, int y1) {
  int dark = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgba p = c.pixel(x, y);
      dark += p.r < 128;
      ++all;
    }
  return all ? double(dark) / all : 0;
}

Canvas schematic_picture_draw(const std::string& svg, std::uint32_t w, std::uint32_t h) {
  const auto tree = read_svg_tree(svg);
  EXPECT_TRUE(tree) << (tree ? "" : tree.error());
  auto canvas = *Canvas::make(w, h);
  canvas.clear({255, 255, 255, 255});
  if (tree) render_svg_tree(*tree, {}, canvas);
  return canvas;
}

TEST(SvgTree, TextLandsInItsGlyphBoxes) {
  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200' font-family=\"'Segoe UI', "
      "Arial, sans-serif\">";
  const auto& font = picture_fonts()[0];
  const float size = 40;
  const float w = picture_text_width({.size = size}, "HHHH");
  const float cap = cap_height(font, size);
  struct Row {
    const char* text;
    float left;  // where the text starts
  } rows[] = {
      {"<text x='20' y='100' font-size='40'>HHHH</text>", 20},
      {"<text x='380' y='100' font-size='40' text-anchor='end'>HHHH</text>", 380 - w},
      {"<text x='200' y='100' font-size='40' text-anchor='middle'>HHHH</text>", 200 - w / 2},
  };
  for (const auto& r : rows) {
    const auto c = schematic_picture_draw(head + r.text + "</svg>", 400, 200);
    // Inside the capitals' box: the H strokes cover a good share; beside it nothing.
    EXPECT_GT(dark_share(c, int(r.left + 2), int(100 - cap + 2), int(r.left + w - 2), 98), 0.25) << r.text;
    EXPECT_EQ(dark_share(c, int(r.left + w + 3), 60, int(r.left + w + 20), 98), 0) << r.text;
    EXPECT_EQ(dark_share(c, int(r.left - 20), 60, int(r.left - 3), 98), 0) << r.text;
    EXPECT_EQ(dark_share(c, int(r.left), 102, int(r.left + w), 120), 0) << r.text;
  }
  // Bold is wider and darker; rotate(-90 x y) reads upwards from the anchor.
  const auto regular = schematic_picture_draw(head + "<text x='20' y='100' font-size='40'>HHHH</text></svg>", 400, 200);
  const auto bold =
      schematic_picture_draw(head + "<text x='20' y='100' font-size='40' font-weight='bold'>HHHH</text></svg>", 400, 200);
  EXPECT_GT(dark_share(bold, 0, 0, 400, 200), 1.2 * dark_share(regular, 0, 0, 400, 200));
  const auto up = schematic_picture_draw(
      "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='400'><text x='100' y='380' "
      "font-size='40' transform='rotate(-90 100 380)'>HHHH</text></svg>",
      200, 400);
  EXPECT_GT(dark_share(up, int(100 - cap + 2), int(380 - w + 2), 98, 378), 0.25);
  EXPECT_EQ(dark_share(up, 102, 0, 200, 400), 0);
}

TEST(SvgTree, ColoursAndOpacity) {
  const auto c = schematic_picture_draw(
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
      "<rect x='0' y='0' width='20' height='20' fill='#1f5f8b'/>"
      "<g opacity='0.5'><rect x='20' y='0' width='20' height='20' fill='#f00'/></g></svg>",
      40, 20);
  EXPECT_EQ(c.pixel(10, 10), (Rgba{31, 95, 139, 255}));
  const Rgba half = c.pixel(30, 10);
  EXPECT_NEAR(half.r, 255, 1);
  EXPECT_NEAR(half.g, 128, 2);
  // No files, no images: an external entity or an image draws nothing.
  const auto outside = read_svg_tree(
      "<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><svg xmlns='http://www.w3.org/2000/svg' "
      "width='10' height='10'><text x='0' y='5'>&x;</text></svg>");
  EXPECT_FALSE(outside);
}

TEST(SchematicSvgReader, ViewBoxForms) {
  const auto tree_of = [](const std::string& vb) {
    return read_schematic_svg("<svg xmlns='http://www.w3.org/2000/svg' width='840' height='594'" + vb +
                              "/>");
  };
  using Box = std::array<double, 4>;
  struct Row {
    const char* view_box;
    Box extent;
  } rows[] = {
      {" viewBox='0,0,420,297'", {0, 0, 420, 297}},
      {" viewBox='0 0 420 297'", {0, 0, 420, 297}},
      {" viewBox='0, 0, 420 x 297'", {0, 0, 420, 297}},
      {" viewBox='\u2003 10\u00a020 ,, 420 297'", {10, 20, 430, 317}},
      {" viewBox='0 0 420'", {0, 0, 840, 594}},
      {" viewBox='0 0 -420 297'", {0, 0, 840, 594}},
      {"", {0, 0, 840, 594}},
  };
  for (const auto& r : rows) {
    const auto s = tree_of(r.view_box);
    ASSERT_TRUE(s) << r.view_box << ": " << s.error();
    EXPECT_EQ(s->extent, r.extent) << r.view_box;
  }
  const auto s = tree_of(" viewBox='0 0 420 297'");
  ASSERT_TRUE(s);
  const auto [x, y] = s->to_sheet.apply(840, 594);
  EXPECT_DOUBLE_EQ(x, 420);
  EXPECT_DOUBLE_EQ(y, 297);
  const auto bad = read_schematic_svg("<svg");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("The schematic's SVG doesn't read: ")) << bad.error();
  EXPECT_TRUE(bad.error().ends_with(".")) << bad.error();
  EXPECT_EQ(parse_view_box("1,,2 x 3\t4"), (std::vector<double>{1, 2, 3, 4}));
}

SchematicSvg a3_sheet() {
  return *read_schematic_svg(
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 420 297' width='420mm' "
      "height='297mm'><rect x='0' y='0' width='420' height='297' fill='#ffffff'/></svg>");
}

std::vector<std::string> sentences(const std::string& legend) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const auto nl = legend.find('\n', at);
    out.push_back(legend.substr(at, nl - at));
    if (nl == std::string::npos) return out;
    at = nl + 1;
  }
}

TEST(SchematicPicture, WholeSheetWorkedExample) {
  const auto sheet = a3_sheet();
  const auto p = render_schematic_picture(sheet, {}, std::nullopt, {.title = " Schematic ", .width = 800, .height = 600});
  ASSERT_TRUE(p) << p.error();
  EXPECT_NEAR(p->scale, 1.8675, 1e-3);
  const auto s = sentences(p->picture.legend);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0],
            "Schematic view, as the schematic engine draws it (unrotated; coordinates are the drawing's "
            "millimeters, x to the right and y down).");
  EXPECT_EQ(s[1], "The whole drawing, x 0 to 420 mm, y 0 to 297 mm.");
  EXPECT_EQ(s[2],
            "Scale: 1 mm of the drawing is 1.87 px, so its 1.27 mm pin names and designators are about 2 px "
            "tall; too small to read: zoom in to a part, block or net, or ask for a larger picture.");
  EXPECT_EQ(p->picture.caption, "SCHEMATIC");
  const auto d = test::checked_decode(p->picture.png, "schematic-whole");
  EXPECT_EQ(d.width, 800u);
  EXPECT_EQ(d.height, 600u);
}

TEST(SchematicPicture, MessagesInTheOrderOfTheSteps) {
  const auto sheet = a3_sheet();
  const std::vector<const SchematicTarget*> none;
  struct Row {
    std::uint32_t w, h;
    std::optional<std::vector<const SchematicTarget*>> focus;
    std::optional<std::array<double, 4>> region;
    std::string want;
  } rows[] = {
      {63, 600, none, std::nullopt, "A picture is 64 to 4096 pixels a side; 63 \u00d7 600 was asked for."},
      {64, 4097, std::nullopt, std::nullopt,
       "A picture is 64 to 4096 pixels a side; 64 \u00d7 4097 was asked for."},
      {800, 600, none, std::array<double, 4>{1, 1, 1, 5}, "There's nothing to zoom to."},
      {800, 600, std::nullopt, std::array<double, 4>{20, 10, 20, 80},
       "A schematic region is two corners, `[min, max]`, in the sheet's mm."},
      {800, 600, std::nullopt, std::array<double, 4>{0, 0, NAN, 80},
       "A schematic region is two corners, `[min, max]`, in the sheet's mm."},
  };
  for (const auto& r : rows) {
    const auto p = render_schematic_picture(sheet, {}, r.focus, {.region = r.region, .width = r.w, .height = r.h});
    ASSERT_FALSE(p) << r.want;
    EXPECT_EQ(p.error(), r.want);
  }
  EXPECT_TRUE(render_schematic_picture(sheet, {}, std::nullopt, {.width = 64, .height = 4096}));
}

TEST(SchematicPicture, ZoomRegionHighlightsCaptionAndLegend) {
  const auto sheet = a3_sheet();
  const SchematicTarget part{"mcu", "U1", {100, 100, 130, 120}, TargetKind::Part};
  const auto zoom = render_schematic_picture(sheet, {}, std::vector{&part},
                                             {.title = "Sheet 2 of 3", .width = 800, .height = 600});
  ASSERT_TRUE(zoom) << zoom.error();
  EXPECT_EQ(zoom->scale, 14);
  EXPECT_EQ(zoom->picture.caption, "SHEET 2 OF 3 \u00b7 ZOOM PART U1");
  const auto zs = sentences(zoom->picture.legend);
  ASSERT_EQ(zs.size(), 3u);
  EXPECT_TRUE(zs[0].starts_with("Schematic view (Sheet 2 of 3), as")) << zs[0];
  EXPECT_TRUE(zs[1].starts_with("Zoomed to part U1 (`mcu`), outlined in magenta (30 \u00d7 20 mm on the sheet, "
                                "with room around it); the view shows x "))
      << zs[1];
  EXPECT_TRUE(zs[2].ends_with("are about 13 px tall.")) << zs[2];
  // The outline is drawn: magenta on the part's box edge.
  const auto px = test::checked_decode(zoom->picture.png, "zoom");
  bool magenta = false;
  for (std::size_t i = 0; i + 2 < px.pixels.size(); i += 3)
    magenta = magenta || (px.pixels[i] > 200 && px.pixels[i + 1] < 40 && px.pixels[i + 2] > 100);
  EXPECT_TRUE(magenta);

  const auto a = render_schematic_picture(sheet, {}, std::nullopt,
                                          {.region = std::array<double, 4>{100, 80, 20, 10}, .width = 800, .height = 600});
  const auto b = render_schematic_picture(sheet, {}, std::nullopt,
                                          {.region = std::array<double, 4>{20, 10, 100, 80}, .width = 800, .height = 600});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->picture.legend, b->picture.legend);
  EXPECT_EQ(a->picture.png, b->picture.png);
  EXPECT_EQ(a->picture.caption, "ZOOM REGION");

  std::vector<SchematicTarget> named;
  for (const char* n : {"a", "b", "c", "d", "e"}) named.push_back({n, "", {10, 10, 20, 20}, TargetKind::Part});
  std::vector<HighlightGroup> five;
  for (const auto& t : named) five.push_back({&t});
  const auto h5 = render_schematic_picture(sheet, five, std::nullopt, {.width = 800, .height = 600});
  ASSERT_TRUE(h5);
  EXPECT_EQ(h5->picture.caption, "HIGHLIGHT a, b, c +2");
  five.resize(3);
  EXPECT_EQ(render_schematic_picture(sheet, five, std::nullopt, {.width = 800, .height = 600})->picture.caption,
            "HIGHLIGHT a, b, c");

  std::vector<SchematicTarget> gnd(4, SchematicTarget{"GND", "", {50, 50, 60, 52}, TargetKind::Net});
  const HighlightGroup net{&gnd[0], &gnd[1], &gnd[2], &gnd[3]};
  const auto hl = render_schematic_picture(sheet, {net, {&part}}, std::nullopt, {.width = 800, .height = 600});
  ASSERT_TRUE(hl);
  EXPECT_EQ(sentences(hl->picture.legend).back(),
            "Highlighted in magenta (nets as a highlighter along their wires and labels, the rest outlined): "
            "net GND (4 places) and part U1 (`mcu`).");
}

TEST(SchematicPicture, FocusSharingAGroupsFirstIdIsNotDrawnTwice) {
  const auto sheet = a3_sheet();
  const SchematicTarget net{"VBUS", "", {100, 100, 200, 102}, TargetKind::Net};
  const SchematicTarget same{"VBUS", "", {100, 100, 200, 102}, TargetKind::Part};
  const SchematicTarget other{"R1", "", {100, 100, 200, 102}, TargetKind::Part};
  // Whether the opaque magenta outline (drawn for parts, never for nets) is in the picture.
  const auto outlined = [&](const SchematicTarget& f, const char* name) {
    const auto png = render_schematic_picture(sheet, {{&net}}, std::vector{&f}, {.width = 400, .height = 300});
    const auto d = test::checked_decode(png->picture.png, name);
    for (std::size_t i = 0; i + 2 < d.pixels.size(); i += 3)
      if (d.pixels[i] == 230 && d.pixels[i + 1] == 0 && d.pixels[i + 2] == 126) return true;
    return false;
  };
  EXPECT_FALSE(outlined(same, "focus-same"));
  EXPECT_TRUE(outlined(other, "focus-other"));
  EXPECT_EQ(target_view_region({0, 0, 30, 20}, TargetKind::Part), (std::array<double, 4>{-4.5, -4.5, 34.5, 24.5}));
  EXPECT_EQ(target_view_region({0, 0, 100, 10}, TargetKind::Block), (std::array<double, 4>{-4, -3, 104, 13}));
  EXPECT_EQ(target_view_region({30, 20, 0, 0}, TargetKind::Net), (std::array<double, 4>{-4.5, -4.5, 34.5, 24.5}));
}

}  // namespace
}  // namespace kv_render
