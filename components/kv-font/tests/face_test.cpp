#include "kv-font/face.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

#include "ft_face.hpp"

namespace kv_font {
namespace {

struct FaceCase {
  const char* name;
  std::span<const std::uint8_t> (*bytes)();
  std::size_t size;
  std::int16_t bbox[4];
  std::uint16_t weight;
  const char* postscript;
};

const FaceCase FACES[] = {
    {"Regular",
     regular_face_bytes,
     53504,
     {-58, -250, 1290, 888},
     400,
     "AtkinsonHyperlegible-Regular"},
    {"Bold", bold_face_bytes, 54444, {-70, -251, 1382, 926}, 700, "AtkinsonHyperlegible-Bold"},
};

TEST(FontFace, BothFacesCarryTheirKnownFacts) {
  for (const auto& c : FACES) {
    SCOPED_TRACE(c.name);
    const auto bytes = c.bytes();
    EXPECT_EQ(bytes.size(), c.size);
    auto face = parse_face(bytes);
    ASSERT_TRUE(face) << face.error();
    EXPECT_EQ(face->units_per_em, 1000);
    EXPECT_EQ(face->num_glyphs, 367);
    EXPECT_EQ(face->cap_height, 668);
    EXPECT_EQ(ascender(*face), 950);
    EXPECT_EQ(descender(*face), -290);
    EXPECT_EQ(std::tuple(face->x_min, face->y_min, face->x_max, face->y_max),
              std::tuple(c.bbox[0], c.bbox[1], c.bbox[2], c.bbox[3]));
    EXPECT_EQ(face->weight_class, c.weight);
    EXPECT_EQ(face->italic_angle, 0.0);
    std::size_t mapped = 0;
    for (char32_t u = 0; u < 0x110000; ++u) mapped += glyph_index(*face, u).has_value();
    EXPECT_EQ(mapped, 342u);
    std::size_t composites = 0;
    for (std::uint16_t g = 0; g < face->num_glyphs; ++g) {
      auto refs = composite_components(glyph_bytes(*face, g));
      ASSERT_TRUE(refs);
      composites += !refs->empty();
    }
    EXPECT_EQ(composites, 148u);
    const auto names = name_records(*face);
    auto ps = std::find_if(names.begin(), names.end(), [](auto& r) { return r.name_id == 6; });
    ASSERT_NE(ps, names.end());
    EXPECT_EQ(ps->text, c.postscript);
  }
}

// Every answer the measurement and embedding rely on, against FreeType on the same bytes.
TEST(FontFace, AgreesWithFreeTypeOnEveryCodePointGlyphAndOutline) {
  for (const auto& c : FACES) {
    SCOPED_TRACE(c.name);
    const auto bytes = c.bytes();
    auto face = parse_face(bytes);
    ASSERT_TRUE(face);
    FtFace ft(bytes);
    ASSERT_TRUE(ft.face);
    EXPECT_EQ(ft.face->num_glyphs, face->num_glyphs);
    for (char32_t u = 0; u < 0x110000; ++u) {
      const FT_UInt theirs = FT_Get_Char_Index(ft.face, u);
      const auto ours = glyph_index(*face, u);
      ASSERT_EQ(ours.value_or(0), theirs) << "U+" << std::hex << std::uint32_t(u);
    }
    for (std::uint16_t g = 0; g < face->num_glyphs; ++g) {
      SCOPED_TRACE(g);
      const auto theirs = ft.outline(g);
      ASSERT_TRUE(theirs);
      EXPECT_EQ(advance(*face, g), theirs->advance);
      const auto ours = glyph_outline(*face, g);
      ASSERT_TRUE(ours);
      EXPECT_EQ(ours->contour_ends, theirs->contour_ends);
      ASSERT_EQ(ours->points.size(), theirs->points.size());
      for (std::size_t i = 0; i < ours->points.size(); ++i) {
        EXPECT_EQ(ours->points[i].x, theirs->points[i].x);
        EXPECT_EQ(ours->points[i].y, theirs->points[i].y);
        EXPECT_EQ(ours->points[i].on_curve, theirs->points[i].on_curve);
      }
    }
    EXPECT_EQ(face->cap_height, ft.cap_height());
  }
}

TEST(FontFace, AdvancePastTheMetricsTakesTheLastAndPastTheFontHasNone) {
  auto face = parse_face(regular_face_bytes());
  ASSERT_TRUE(face);
  Face short_metrics = *face;
  short_metrics.num_h_metrics = 10;
  EXPECT_EQ(advance(short_metrics, 9), advance(*face, 9));
  EXPECT_EQ(advance(short_metrics, 200), advance(*face, 9));
  EXPECT_EQ(advance(*face, face->num_glyphs - 1).has_value(), true);
  EXPECT_EQ(advance(*face, face->num_glyphs), std::nullopt);
  EXPECT_EQ(glyph_outline(*face, face->num_glyphs), std::nullopt);
  EXPECT_TRUE(glyph_bytes(*face, face->num_glyphs).empty());
}

TEST(FontFace, RefusesWhatIsNotOnePlainTrueTypeFace) {
  const auto good = regular_face_bytes();
  std::vector<std::uint8_t> ttc(good.begin(), good.end());
  std::copy_n("ttcf", 4, ttc.begin());
  std::vector<std::uint8_t> otto(good.begin(), good.end());
  std::copy_n("OTTO", 4, otto.begin());
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + 400);
  std::vector<std::uint8_t> tiny(good.begin(), good.begin() + 11);
  struct Row {
    std::span<const std::uint8_t> bytes;
    unsigned index;
    const char* error;
  } rows[] = {
      {ttc, 0, "font collections are not read"},
      {otto, 0, "not a TrueType font"},
      {tiny, 0, "the file is too short for a font"},
      {cut, 0, "a table lies past the end of the file"},
      {good, 1, "the file holds one face"},
  };
  for (const auto& r : rows) {
    auto face = parse_face(r.bytes, r.index);
    ASSERT_FALSE(face) << r.error;
    EXPECT_EQ(face.error(), r.error);
  }
}

TEST(FontFace, NameTextsDecodeByPlatform) {
  // A name table of three records: Mac Roman, UTF-16BE and an unpaired surrogate.
  auto face = parse_face(regular_face_bytes());
  ASSERT_TRUE(face);
  std::vector<std::uint8_t> bytes(face->data.begin(), face->data.end());
  const std::vector<std::uint8_t> name = {
      0,    0,    0,    3,    0,    42,                           // format, count, string offset
      0,    1,    0,    0,    0,    0,    0,    6,   0, 2, 0, 0,  // Mac Roman "\x80\xa5" = "Ä•"
      0,    3,    0,    1,    4,    9,    0,    6,   0, 4, 0, 2,  // UTF-16BE "Ω€"
      0,    3,    0,    1,    4,    9,    0,    6,   0, 2, 0, 6,  // an unpaired high surrogate
      0x80, 0xa5, 0x03, 0xa9, 0x20, 0xac, 0xd8, 0x00};
  Face patched = *face;
  patched.name = {static_cast<std::uint32_t>(bytes.size()),
                  static_cast<std::uint32_t>(name.size())};
  bytes.insert(bytes.end(), name.begin(), name.end());
  patched.data = bytes;
  const auto recs = name_records(patched);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].text, "\u00c4\u2022");
  EXPECT_EQ(recs[1].text, "\u03a9\u20ac");
  EXPECT_EQ(recs[2].text, std::nullopt);
}

}  // namespace
}  // namespace kv_font
