// FreeType as the independent reader of a TrueType file in the tests.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kv_font {

struct FtOutline {
  std::uint16_t advance = 0;
  struct Point {
    std::int32_t x, y;
    bool on_curve;
  };
  std::vector<Point> points;
  std::vector<std::uint16_t> contour_ends;
};

class FtFace {
 public:
  explicit FtFace(std::span<const std::uint8_t> bytes) {
    if (FT_Init_FreeType(&lib_) != 0) return;
    if (FT_New_Memory_Face(lib_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
      face = nullptr;
  }
  ~FtFace() {
    if (face) FT_Done_Face(face);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;

  std::optional<FtOutline> outline(unsigned glyph) const {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return std::nullopt;
    FtOutline out;
    out.advance = static_cast<std::uint16_t>(face->glyph->metrics.horiAdvance);
    const FT_Outline& o = face->glyph->outline;
    for (int i = 0; i < o.n_points; ++i)
      out.points.push_back({static_cast<std::int32_t>(o.points[i].x),
                            static_cast<std::int32_t>(o.points[i].y),
                            (FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON)});
    for (int i = 0; i < o.n_contours; ++i)
      out.contour_ends.push_back(static_cast<std::uint16_t>(o.contours[i]));
    return out;
  }

  std::optional<std::int16_t> cap_height() const {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (!os2 || os2->version < 2) return std::nullopt;
    return os2->sCapHeight;
  }

  FT_Face face = nullptr;

 private:
  FT_Library lib_ = nullptr;
};

}  // namespace kv_font
