// Every character the faces map, in both faces, against a golden picture that
// was looked at by eye. Set KV_RENDER_WRITE_GOLDEN=1 to write it again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "kv-render/font.hpp"
#include "kv-render/png.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Canvas all_characters() {
  std::vector<std::string> lines(1);
  int in_line = 0;
  for (char32_t c = 0x21; c < 0x10000; ++c) {
    if (!font_glyph_index_render(picture_fonts()[0].face, c)) continue;
    if (c == 0xA0) continue;  // a space
    append_utf8(lines.back(), c);
    lines.back() += ' ';
    if (++in_line == 36) lines.emplace_back(), in_line = 0;
  }
  const std::uint32_t line_h = 26;
  auto c = *Canvas::make(900, static_cast<std::uint32_t>(lines.size() * 2 * line_h + 20));
  c.clear({255, 255, 255, 255});
  float y = 20;
  for (bool bold : {false, true})
    for (const auto& l : lines) {
      c.text(l, 10, y, AlignLeft, {.size = 18, .colour = {20, 30, 25, 255}, .bold = bold});
      y += static_cast<float>(line_h);
    }
  return c;
}

TEST(GoldenText, EveryMappedCharacterInBothFaces) {
  const Canvas c = all_characters();
  const auto png = encode_canvas_png(c);
  const std::string golden = KV_TEST_DATA_DIR "/all_characters.png";
  if (std::getenv("KV_RENDER_WRITE_GOLDEN")) test::write_file(golden, png);
  const auto ours = test::checked_decode(png, "all_characters");
  const std::string py =
      "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert(\"RGB\"); "
      "print(im.size[0], im.size[1]); sys.stdout.write(im.tobytes().hex())";
  std::istringstream in(test::run("/usr/bin/python3 -c '" + py + "' '" + golden + "'"));
  std::uint32_t w = 0, h = 0;
  std::string hex;
  in >> w >> h >> hex;
  ASSERT_EQ(w, c.width());
  ASSERT_EQ(h, c.height());
  ASSERT_EQ(hex.size(), ours.pixels.size() * 2);
  // Within a small tolerance: another cairo may place an edge's coverage a
  // level or two differently.
  std::size_t far = 0;
  for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
    const int g = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
    if (std::abs(g - ours.pixels[i]) > 8) ++far;
  }
  EXPECT_LT(far, ours.pixels.size() / 1000) << far << " bytes differ by more than 8";
}

}  // namespace
}  // namespace kv_render
