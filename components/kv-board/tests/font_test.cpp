#include "kv-board/font.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace kv_board {
namespace {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// The program's glyph texts are the published data byte for byte.
TEST(StrokeFont, CarriesTheHersheyDataUnchanged) {
  const std::string_view main = roman_simplex_text();
  EXPECT_EQ(main.size(), 3470u);
  EXPECT_EQ(std::count(main.begin(), main.end(), '\n'), 96);
  EXPECT_EQ(sha256_hex(main), "8718fb129c0f6bce89c84fe41bc467e39534d215a6f7c3220cc5789a8a7d8618");
  const std::string_view extra = extra_glyph_text();
  EXPECT_EQ(extra.size(), 121u);
  EXPECT_EQ(sha256_hex(extra), "77c2ec16d58bfb54228da0e174379f5b8cd0440fc0986e4ee8d1d2f68553193b");
  EXPECT_EQ(parse_glyph_table(main).size(), 96u);
  EXPECT_EQ(parse_glyph_table(extra).size(), 3u);
}

TEST(StrokeFont, GlyphsOfTheTable) {
  const StrokeGlyph& a = stroke_glyph(U'A');
  EXPECT_EQ(a.left, -9);
  EXPECT_EQ(a.right, 9);
  EXPECT_EQ(a.advance(), 18);
  const StrokeGlyph& blank = stroke_glyph(U' ');
  EXPECT_TRUE(blank.strokes.empty());
  EXPECT_EQ(blank.left, -8);
  EXPECT_EQ(blank.advance(), 16);
  // The full stop: one closed diamond of five points.
  const StrokeGlyph& stop = stroke_glyph(U'.');
  ASSERT_EQ(stop.strokes.size(), 1u);
  EXPECT_EQ(stop.strokes[0].size(), 5u);
  EXPECT_EQ(stop.strokes[0].front(), stop.strokes[0].back());
  EXPECT_EQ(stop.advance(), 10);
  const StrokeGlyph& i = stroke_glyph(U'i');
  ASSERT_EQ(i.strokes.size(), 2u);
  EXPECT_EQ(i.strokes[0].size(), 5u);
  EXPECT_EQ(i.strokes[1].size(), 2u);
  // The descender of g reaches y = 16, the bracket spans -16 to 16.
  const auto extreme = [](const StrokeGlyph& g, bool low) {
    int best = low ? 100 : -100;
    for (const auto& s : g.strokes)
      for (const auto p : s) best = low ? std::min<int>(best, p.y) : std::max<int>(best, p.y);
    return best;
  };
  EXPECT_EQ(extreme(stroke_glyph(U'g'), false), 16);
  EXPECT_EQ(extreme(stroke_glyph(U'['), true), -16);
  EXPECT_EQ(extreme(stroke_glyph(U'['), false), 16);
  EXPECT_EQ(extreme(stroke_glyph(U'H'), true), -12);
  EXPECT_EQ(extreme(stroke_glyph(U'H'), false), 9);
}

TEST(StrokeFont, CharactersOutsideTheFontDrawTheQuestionMark) {
  const StrokeGlyph& question = stroke_glyph(U'?');
  for (const char32_t c : {U'\t', U'\r', char32_t{127}, U'\u00E9', U'\u00B0', U'\0', U'\uFFFD'})
    EXPECT_EQ(&stroke_glyph(c), &question) << static_cast<unsigned>(c);
  const auto table = parse_glyph_table(extra_glyph_text());
  EXPECT_EQ(stroke_glyph(U'\u03A9'), table[0]);
  EXPECT_EQ(&stroke_glyph(U'\u2126'), &stroke_glyph(U'\u03A9'));
  EXPECT_EQ(stroke_glyph(U'\u00B5'), table[1]);
  EXPECT_EQ(&stroke_glyph(U'\u03BC'), &stroke_glyph(U'\u00B5'));
  EXPECT_EQ(stroke_glyph(U'\u00B1'), table[2]);
  // Each printable character takes its own line of the face.
  const auto main = parse_glyph_table(roman_simplex_text());
  for (char32_t c = 32; c <= 126; ++c) EXPECT_EQ(stroke_glyph(c), main[c - 32]);
}

TEST(StrokeFont, ParsesTheHersheyFormat) {
  // Bounds, pen-ups (repeated and trailing ones leave no empty stroke), an odd last byte.
  const StrokeGlyph g = parse_hershey_glyph("  123  9JZ R RRSTU RVW RX");
  EXPECT_EQ(g.left, -8);
  EXPECT_EQ(g.right, 8);
  ASSERT_EQ(g.strokes.size(), 2u);
  EXPECT_EQ(g.strokes[0], (std::vector<GlyphPoint>{{0, 1}, {2, 3}}));
  EXPECT_EQ(g.strokes[1], (std::vector<GlyphPoint>{{4, 5}}));
  EXPECT_EQ(parse_hershey_glyph("  1  0"), StrokeGlyph{});
  EXPECT_EQ(parse_hershey_glyph("12345678"), StrokeGlyph{});
  // Lines split at line feeds, a carriage return before one dropped, short lines skipped.
  const auto table = parse_glyph_table("    1  1JZ\r\nshort\n\n    2  2MWRR\n");
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].advance(), 16);
  EXPECT_EQ(table[1].strokes, (std::vector<std::vector<GlyphPoint>>{{{0, 0}}}));
}

void expect_near(TextPoint p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-12);
  EXPECT_NEAR(p.y, y, 1e-12);
}

TEST(StrokeText, LaysOutTheCapitalA) {
  const auto lines = stroke_text("A", 1.0, kv_model::Align::left);
  // The apex to the left foot, the apex to the right foot, then the bar.
  ASSERT_EQ(lines.size(), 3u);
  expect_near(lines[0][0], 9.0 / 21, 0.5);
  expect_near(lines[0][1], 1.0 / 21, -0.5);
  expect_near(lines[1][0], 9.0 / 21, 0.5);
  expect_near(lines[1][1], 17.0 / 21, -0.5);
  // Center puts the middle on x = 0, right ends the text there.
  const auto centre = stroke_text("A", 1.0, kv_model::Align::center);
  expect_near(centre[0][0], 0, 0.5);
  const auto right = stroke_text("A", 2.0, kv_model::Align::right);
  expect_near(right[1][1], -2.0 / 21, -1.0);
}

TEST(StrokeText, LinesAndAdvances) {
  const double h = 2.0;
  const auto baseline_of = [&](const TextPolyline& line) {
    double low = 1e9;
    for (const auto p : line) low = std::min(low, p.y);
    return low;
  };
  // "AB\nC": A's legs end on the first baseline at 0.3 h; C's lowest point is near -1.3 h.
  const auto two = stroke_text("AB\nC", h, kv_model::Align::left);
  EXPECT_NEAR(baseline_of(two[0]), 0.3 * h, 1e-12);
  const auto c_alone = stroke_text("C", h, kv_model::Align::left);
  const double c_drop = baseline_of(c_alone.back()) - (-h / 2);
  EXPECT_NEAR(baseline_of(two.back()), -1.3 * h + c_drop, 1e-12);
  // A final line feed adds an empty line and moves the block up by half a pitch.
  const auto up = stroke_text("A\n", h, kv_model::Align::left);
  EXPECT_NEAR(baseline_of(up[0]), -h / 2 + 0.8 * h, 1e-12);
  EXPECT_TRUE(stroke_text("", h, kv_model::Align::left).empty());
  EXPECT_TRUE(stroke_text("  ", h, kv_model::Align::left).empty());
  // A blank advances 16 units; a tab draws the question mark with its advance.
  const auto spaced = stroke_text(" A", 21.0, kv_model::Align::left);
  expect_near(spaced[0][0], 16 + 9, 10.5);
  const auto tabbed = stroke_text("\tA", 21.0, kv_model::Align::left);
  const auto question = stroke_text("?A", 21.0, kv_model::Align::left);
  EXPECT_EQ(tabbed, question);
  // A byte that is not UTF-8 draws as the question mark too.
  EXPECT_EQ(stroke_text("\xff", 1.0, kv_model::Align::left),
            stroke_text("?", 1.0, kv_model::Align::left));
}

TEST(StrokeText, ValueSignsDrawTheExtraGlyphs) {
  const struct {
    const char* text;
    char32_t sign;
    std::size_t at;  // the sign's place among the characters
  } cases[] = {
      {"10\u03A9", U'\u03A9', 2}, {"4.7\u00B5F", U'\u00B5', 3}, {"\u00B15%", U'\u00B1', 0}};
  for (const auto& c : cases) {
    std::size_t strokes_before = 0;
    const std::u32string chars = c.at == 0 ? U"" : (c.at == 2 ? U"10" : U"4.7");
    for (const char32_t ch : chars) strokes_before += stroke_glyph(ch).strokes.size();
    const auto lines = stroke_text(c.text, 21.0, kv_model::Align::left);
    const StrokeGlyph& sign = stroke_glyph(c.sign);
    ASSERT_GE(lines.size(), strokes_before + sign.strokes.size()) << c.text;
    double pen = 0;
    for (const char32_t ch : chars) pen += stroke_glyph(ch).advance();
    const GlyphPoint first = sign.strokes[0][0];
    expect_near(lines[strokes_before][0], first.x - sign.left + pen, 9 - first.y - 10.5);
  }
}

TEST(StrokeText, ThreadsShareOneTable) {
  std::vector<std::vector<TextPolyline>> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results)
    threads.emplace_back(
        [&r] { r = stroke_text("R3 10k \u00B1 \u2126", 1.5, kv_model::Align::center); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

}  // namespace
}  // namespace kv_board
