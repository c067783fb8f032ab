#include "kv-render/font.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <thread>
#include <vector>

#include "kv-render/png.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

// FreeType's outline of a glyph in font units, written in the picture frame
// the same way: (pen + gx·k, baseline − gy·k), conics raised to cubics.
struct FtPath {
  std::vector<Path::Verb> verbs;
  std::vector<float> coords;
  float k, pen, base, lx = 0, ly = 0;
  float mx(const FT_Vector* v) const { return static_cast<float>(v->x) * k + pen; }
  float my(const FT_Vector* v) const { return base - static_cast<float>(v->y) * k; }
};

int ft_move(const FT_Vector* to, void* u) {
  auto* p = static_cast<FtPath*>(u);
  p->verbs.push_back(Path::Verb::Move);
  p->lx = p->mx(to), p->ly = p->my(to);
  p->coords.insert(p->coords.end(), {p->lx, p->ly});
  return 0;
}
int ft_line(const FT_Vector* to, void* u) {
  auto* p = static_cast<FtPath*>(u);
  p->verbs.push_back(Path::Verb::Line);
  p->lx = p->mx(to), p->ly = p->my(to);
  p->coords.insert(p->coords.end(), {p->lx, p->ly});
  return 0;
}
int ft_conic(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* p = static_cast<FtPath*>(u);
  const float qx = p->mx(c), qy = p->my(c), x = p->mx(to), y = p->my(to);
  p->verbs.push_back(Path::Verb::Cubic);
  p->coords.insert(p->coords.end(), {p->lx + 2.0f / 3.0f * (qx - p->lx), p->ly + 2.0f / 3.0f * (qy - p->ly),
                                     x + 2.0f / 3.0f * (qx - x), y + 2.0f / 3.0f * (qy - y), x, y});
  p->lx = x, p->ly = y;
  return 0;
}
int ft_cubic(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
  auto* p = static_cast<FtPath*>(u);
  p->verbs.push_back(Path::Verb::Cubic);
  p->lx = p->mx(to), p->ly = p->my(to);
  p->coords.insert(p->coords.end(), {p->mx(a), p->my(a), p->mx(b), p->my(b), p->lx, p->ly});
  return 0;
}

TEST(PictureText, EveryGlyphOutlineEqualsFreeTypes) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  const std::span<const std::uint8_t> bytes[] = {kv_font::regular_face_bytes(), kv_font::bold_face_bytes()};
  for (int f = 0; f < 2; ++f) {
    const PictureFont& font = picture_fonts()[static_cast<std::size_t>(f)];
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, bytes[f].data(), static_cast<FT_Long>(bytes[f].size()), 0, &face), 0);
    const float size = 37.0f, pen = 3.25f, base = 50.5f;
    const float k = size * font.scale;
    int outlined = 0;
    for (unsigned g = 0; g < font.face.num_glyphs; ++g) {
      SCOPED_TRACE(::testing::Message() << "face " << f << " glyph " << g);
      GlyphPen ours(pen, base, k);
      outline_glyph(font, static_cast<std::uint16_t>(g), ours);
      const auto path = std::move(ours).finish();
      ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
      FtPath ft{{}, {}, k, pen, base};
      FT_Outline_Funcs funcs{ft_move, ft_line, ft_conic, ft_cubic, 0, 0};
      ASSERT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &ft), 0);
      if (!path) {
        EXPECT_TRUE(ft.verbs.empty());
        continue;
      }
      ++outlined;
      std::vector<Path::Verb> verbs;
      int closes = 0;
      for (auto v : path->verbs()) (v == Path::Verb::Close ? ++closes : (verbs.push_back(v), 0));
      EXPECT_EQ(closes, face->glyph->outline.n_contours);
      ASSERT_EQ(verbs, ft.verbs);
      ASSERT_EQ(path->coords().size(), ft.coords.size());
      // FreeType halves integer font units when it makes an implied on-curve
      // point, truncating; ours keeps the half unit.
      for (std::size_t i = 0; i < ft.coords.size(); ++i)
        ASSERT_NEAR(path->coords()[i], ft.coords[i], 0.51f * k + 1e-4f) << i;
    }
    EXPECT_GT(outlined, 300);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

float adv(char32_t c, bool bold = false) {
  const auto& f = picture_fonts()[bold ? 1 : 0];
  return glyph_advance(f, picture_glyph(f, c));
}

TEST(PictureText, WidthIsTheSumOfAdvancesWithoutKerning) {
  const TextStyle s{.size = 10};
  EXPECT_FLOAT_EQ(picture_text_width(s, "R2"), 10 * (adv(U'R') + adv(U'2')));
  EXPECT_FLOAT_EQ(picture_text_width(s, ""), 0);
  // Characters the face lacks draw and measure as "?".
  for (const char* t : {"中", "\n", "\t", "\xff"}) {
    SCOPED_TRACE(t);
    EXPECT_FLOAT_EQ(picture_text_width(s, t), picture_text_width(s, "?"));
  }
  const TextStyle b{.size = 10, .bold = true};
  EXPECT_NE(picture_text_width(s, "Board R2"), picture_text_width(b, "Board R2"));
  EXPECT_FLOAT_EQ(cap_height(picture_fonts()[0], 10), 6.68f);
  EXPECT_FLOAT_EQ(cap_height(picture_fonts()[1], 10), 6.68f);
  EXPECT_EQ(picture_fonts()[0].fallback, *kv_font::glyph_index(picture_fonts()[0].face, U'?'));
}

TEST(PictureText, MissingCharactersDrawTheQuestionMark) {
  auto a = Canvas::make(40, 30), b = Canvas::make(40, 30);
  ASSERT_TRUE(a && b);
  a->clear({255, 255, 255, 255});
  b->clear({255, 255, 255, 255});
  a->text("A\t中", 4, 15, AlignLeft, {.size = 14});
  b->text("A??", 4, 15, AlignLeft, {.size = 14});
  EXPECT_EQ(a->rgba_bytes(), b->rgba_bytes());
}

TEST(PictureText, BoxesFollowTheAlignment) {
  auto c = Canvas::make(200, 60);
  ASSERT_TRUE(c);
  const TextStyle s{.size = 20};
  const float w = picture_text_width(s, "Hello");
  const float cap = 0.668f * 20;
  struct Row {
    std::uint8_t align;
    float left;
  } rows[] = {{0, 100}, {1, 100 - w / 2}, {2, 100 - w}, {3, 100 - w}, {250, 100 - w}};
  for (auto r : rows) {
    SCOPED_TRACE(int{r.align});
    const PixelRect box = c->text("Hello", 100, 30, static_cast<TextAlign>(r.align), s);
    EXPECT_FLOAT_EQ(box.left, r.left);
    EXPECT_FLOAT_EQ(box.right, r.left + w);
    EXPECT_FLOAT_EQ(box.top, 30 - cap / 2);
    EXPECT_FLOAT_EQ(box.bottom, 30 + cap / 2 + 0.24f * 20);
  }
}

TEST(PictureText, CapitalsAreCentredOnY) {
  auto c = Canvas::make(60, 60);
  ASSERT_TRUE(c);
  c->clear({255, 255, 255, 255});
  c->text("H", 10, 30, AlignLeft, {.size = 30});  // cap height 20.04 px: rows 19.98 .. 40.02
  std::uint32_t top = 60, bottom = 0;
  for (std::uint32_t y = 0; y < 60; ++y)
    for (std::uint32_t x = 0; x < 60; ++x)
      if (c->pixel(x, y).r < 128) top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_EQ(top, 20u);
  EXPECT_EQ(bottom, 39u);
}

TEST(PictureText, SpacesMeasureButDrawNothing) {
  auto c = Canvas::make(60, 30);
  ASSERT_TRUE(c);
  c->clear({255, 255, 255, 255});
  const auto before = c->rgba_bytes();
  const PixelRect box = c->text("   ", 5, 15, AlignLeft, {.size = 12});
  EXPECT_FLOAT_EQ(box.right - box.left, 3 * 12 * adv(U' '));
  EXPECT_GT(box.right, box.left);
  EXPECT_EQ(c->rgba_bytes(), before);
}

TEST(PictureText, TagAndTagBoxAgree) {
  auto c = Canvas::make(120, 40);
  ASSERT_TRUE(c);
  c->clear({255, 255, 255, 255});
  const TextStyle s{.size = 11, .bold = true};
  const TagStyle t{Outline{{0, 0, 0, 255}, 1}, {250, 220, 0, 255}, 3};
  const PixelRect drawn = c->tag("U12", 60, 20, s, t);
  EXPECT_EQ(drawn, tag_box("U12", 60, 20, s, t));
  const float w = picture_text_width(s, "U12");
  EXPECT_FLOAT_EQ(drawn.right - drawn.left, w + 6);
  EXPECT_FLOAT_EQ(drawn.bottom - drawn.top, 0.668f * 11 + 6);
  // The fill shows just inside the box's end, away from the text.
  EXPECT_EQ(c->pixel(static_cast<std::uint32_t>(drawn.left + 3), 20), (Rgba{250, 220, 0, 255}));
}

TEST(PictureText, FontsAreSharedAcrossThreads) {
  std::vector<const PictureFont*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &picture_fonts()[0]; });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(SvgFonts, TheDatabaseHoldsBothFacesUnderTheirFamily) {
  const SvgFontDatabase& db = svg_font_database();
  ASSERT_EQ(db.faces.size(), 2u);
  EXPECT_EQ(db.faces[0].family, "Atkinson Hyperlegible");
  EXPECT_EQ(db.faces[1].family, "Atkinson Hyperlegible");
  EXPECT_EQ(db.faces[0].weight, 400);
  EXPECT_EQ(db.faces[1].weight, 700);
  EXPECT_EQ(db.faces[0].font, &picture_fonts()[0]);
  EXPECT_EQ(db.faces[1].font, &picture_fonts()[1]);
  for (const std::string* generic : {&db.serif, &db.sans_serif, &db.cursive, &db.fantasy, &db.monospace})
    EXPECT_EQ(*generic, "Atkinson Hyperlegible");
}

TEST(SvgFonts, FamilyListsResolveThroughTheGenericNames) {
  const SvgFontDatabase& db = svg_font_database();
  const PictureFont* regular = &picture_fonts()[0];
  const PictureFont* bold = &picture_fonts()[1];
  struct Row {
    const char* families;
    std::uint16_t weight;
    const PictureFont* want;
  };
  const Row rows[] = {
      // What the generated schematics ask for: no named family is carried.
      {"'Segoe UI', Arial, Helvetica, sans-serif", 400, regular},
      {"'Segoe UI', Arial, Helvetica, sans-serif", 700, bold},
      {"serif", 400, regular},
      {" Monospace ", 700, bold},
      {"cursive", 400, regular},
      {"fantasy", 400, regular},
      {"\"atkinson hyperlegible\"", 700, bold},
      {"Atkinson Hyperlegible", 400, regular},
      // Weights between and beyond the two faces, by the CSS rule.
      {"sans-serif", 100, regular},
      {"sans-serif", 500, regular},
      {"sans-serif", 600, bold},
      {"sans-serif", 900, bold},
      {"sans-serif", 450, regular},
      // Nothing carried: a quoted generic name is a family name.
      {"Arial, Helvetica", 400, nullptr},
      {"'sans-serif'", 400, nullptr},
      {"", 400, nullptr},
      {" , ,", 400, nullptr},
  };
  for (const Row& r : rows) {
    const SvgFontFace* f = db.find(r.families, r.weight);
    EXPECT_EQ(f ? f->font : nullptr, r.want) << r.families << " at " << r.weight;
  }
}

TEST(SvgFonts, TheDatabaseIsBuiltOnceForEveryThread) {
  std::vector<const SvgFontDatabase*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &svg_font_database(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace kv_render
