#include "kv-font/subset.hpp"

#include <gtest/gtest.h>

#include <random>

#include "ft_face.hpp"

namespace kv_font {
namespace {

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{be16(b, at)} << 16 | be16(b, at + 2);
}

// Checks a subset against its face: FreeType loads it, every glyph sits at its
// new id with the original outline and advance, and the tables agree.
void check_subset(const Face& face, const std::vector<std::uint16_t>& face_ids) {
  auto bytes = subset_face(face, face_ids);
  ASSERT_TRUE(bytes) << bytes.error();
  auto sub = parse_face(*bytes);
  ASSERT_TRUE(sub) << sub.error();
  ASSERT_GE(sub->num_glyphs, face_ids.size());
  EXPECT_EQ(sub->num_h_metrics, sub->num_glyphs);
  const std::size_t entry = sub->index_to_loc_format == 0 ? 2 : 4;
  EXPECT_EQ(sub->loca.length, (std::size_t{sub->num_glyphs} + 1) * entry);
  FtFace ft(*bytes);
  ASSERT_TRUE(ft.face);
  EXPECT_EQ(ft.face->num_glyphs, sub->num_glyphs);
  FtFace original(face.data);
  for (std::size_t i = 0; i < face_ids.size(); ++i) {
    SCOPED_TRACE(face_ids[i]);
    auto want = original.outline(face_ids[i]);
    auto got = ft.outline(static_cast<unsigned>(i));
    ASSERT_TRUE(want && got);
    EXPECT_EQ(got->advance, want->advance);
    EXPECT_EQ(got->contour_ends, want->contour_ends);
    ASSERT_EQ(got->points.size(), want->points.size());
    for (std::size_t p = 0; p < got->points.size(); ++p) {
      EXPECT_EQ(got->points[p].x, want->points[p].x);
      EXPECT_EQ(got->points[p].y, want->points[p].y);
    }
  }
  // Table directory: sorted tags, 4-byte aligned tables with their checksums,
  // and a whole-file sum of 0xB1B0AFBA.
  const std::size_t tables = be16(*bytes, 4);
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < bytes->size(); i += 4) total += be32(*bytes, i);
  EXPECT_EQ(bytes->size() % 4, 0u);
  EXPECT_EQ(total, 0xB1B0AFBAu);
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t rec = 12 + 16 * i;
    tags.emplace_back(reinterpret_cast<const char*>(bytes->data() + rec), 4);
    const std::uint32_t at = be32(*bytes, rec + 8), len = be32(*bytes, rec + 12);
    EXPECT_EQ(at % 4, 0u);
    if (tags.back() == "head") continue;
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < len; k += 4) {
      std::uint32_t w = 0;
      for (std::uint32_t j = 0; j < 4; ++j) w = w << 8 | (k + j < len ? (*bytes)[at + k + j] : 0);
      sum += w;
    }
    EXPECT_EQ(sum, be32(*bytes, rec + 4)) << tags.back();
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca",
                                            "maxp", "post", "prep"}));
}

TEST(FontSubset, RenumbersNotdefFirstThenAscendingFaceIds) {
  const auto r = renumber_glyphs({80, 36, 0, 36, 72});
  EXPECT_EQ(r.face_ids, (std::vector<std::uint16_t>{0, 36, 72, 80}));
  EXPECT_EQ(r.new_id.at(72), 2);
  EXPECT_EQ(renumber_glyphs({}).face_ids, std::vector<std::uint16_t>{0});
}

TEST(FontSubset, EveryGlyphKeepsItsOutlineAndAdvanceAtItsNewId) {
  for (auto bytes : {regular_face_bytes(), bold_face_bytes()}) {
    auto face = parse_face(bytes);
    ASSERT_TRUE(face);
    std::vector<std::uint16_t> all;
    for (std::uint16_t g = 1; g < face->num_glyphs; ++g) all.push_back(g);
    check_subset(*face, renumber_glyphs(all).face_ids);
    check_subset(*face, renumber_glyphs({}).face_ids);
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint16_t> used;
      for (int k = 0; k < 30; ++k)
        used.push_back(static_cast<std::uint16_t>(rng() % face->num_glyphs));
      check_subset(*face, renumber_glyphs(used).face_ids);
    }
  }
}

TEST(FontSubset, CompositeComponentsFollowTheUsedGlyphsRewritten) {
  auto face = parse_face(regular_face_bytes());
  ASSERT_TRUE(face);
  // A composite glyph alone: its components come after it, and its references
  // name their new ids.
  std::uint16_t composite = 0;
  for (std::uint16_t g = 1; g < face->num_glyphs && !composite; ++g)
    if (!composite_components(glyph_bytes(*face, g))->empty()) composite = g;
  ASSERT_NE(composite, 0);
  const std::vector<std::uint16_t> ids = {0, composite};
  auto bytes = subset_face(*face, ids);
  ASSERT_TRUE(bytes);
  auto sub = parse_face(*bytes);
  ASSERT_TRUE(sub);
  const auto refs = *composite_components(glyph_bytes(*sub, 1));
  const auto original = *composite_components(glyph_bytes(*face, composite));
  ASSERT_EQ(refs.size(), original.size());
  for (auto r : refs) EXPECT_GE(r.glyph, 2);
  EXPECT_GT(sub->num_glyphs, 2);
}

TEST(FontSubset, TheSameSetGivesTheSameBytes) {
  auto face = parse_face(bold_face_bytes());
  ASSERT_TRUE(face);
  const auto ids = renumber_glyphs({36, 40, 300, 12}).face_ids;
  EXPECT_EQ(subset_face(*face, ids), subset_face(*face, ids));
  const std::vector<std::uint16_t> beyond = {0, face->num_glyphs};
  EXPECT_EQ(subset_face(*face, beyond), std::unexpected(std::string("malformed font")));
}

}  // namespace
}  // namespace kv_font
