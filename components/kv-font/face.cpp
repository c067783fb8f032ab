#include "kv-font/face.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "kv-model/text.hpp"

namespace kv_font {
namespace {

using kv_model::append_utf8;

// Big-endian reads that never step outside their span: a short read gives 0 and
// the callers check lengths before they trust a value.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::int16_t i16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(u16(b, at));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::span<const std::uint8_t> table(const Face& f, TableSpan t) {
  return f.data.subspan(t.offset, t.length);
}

std::uint32_t tag_of(const char* s) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

std::optional<std::uint16_t> lookup_format4(std::span<const std::uint8_t> m, char32_t c) {
  if (c > 0xFFFF || m.size() < 14) return std::nullopt;
  const std::size_t seg_count = u16(m, 6) / 2;
  const std::size_t ends = 14, starts = ends + 2 * seg_count + 2;
  const std::size_t deltas = starts + 2 * seg_count, ranges = deltas + 2 * seg_count;
  if (ranges + 2 * seg_count > m.size()) return std::nullopt;
  // The segments are sorted by end code: the first end at or above c.
  std::size_t lo = 0, hi = seg_count;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (u16(m, ends + 2 * mid) < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == seg_count) return std::nullopt;
  const std::uint16_t start = u16(m, starts + 2 * lo);
  if (c < start) return std::nullopt;
  const std::uint16_t delta = u16(m, deltas + 2 * lo);
  const std::uint16_t range = u16(m, ranges + 2 * lo);
  if (range == 0) return static_cast<std::uint16_t>(c + delta);
  const std::size_t at = ranges + 2 * lo + range + 2 * (c - start);
  if (at + 2 > m.size()) return std::nullopt;
  const std::uint16_t g = u16(m, at);
  if (g == 0) return std::uint16_t{0};
  return static_cast<std::uint16_t>(g + delta);
}

std::optional<std::uint16_t> lookup_format12(std::span<const std::uint8_t> m, char32_t c) {
  if (m.size() < 16) return std::nullopt;
  const std::size_t groups = std::min<std::size_t>(u32(m, 12), (m.size() - 16) / 12);
  std::size_t lo = 0, hi = groups;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (u32(m, 16 + 12 * mid + 4) < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == groups) return std::nullopt;
  const std::size_t g = 16 + 12 * lo;
  const std::uint32_t start = u32(m, g);
  if (c < start) return std::nullopt;
  const std::uint64_t glyph = std::uint64_t{u32(m, g + 8)} + (c - start);
  if (glyph > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(glyph);
}

// Mac Roman bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> MAC_ROMAN = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

std::optional<std::string> decode_utf16be(std::span<const std::uint8_t> b) {
  if (b.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 2) {
    char32_t c = u16(b, i);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 4 > b.size()) return std::nullopt;
      const char32_t low = u16(b, i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, c);
  }
  return out;
}

// Fixed-point multiply as FreeType's FT_MulFix: 16.16, rounded half away from 0.
std::int32_t mul_fix(std::int32_t a, std::int32_t b) {
  const std::int64_t p = std::int64_t{a} * b;
  const std::int64_t m = p < 0 ? -p : p;
  const std::int64_t r = (m + 0x8000) >> 16;
  return static_cast<std::int32_t>(p < 0 ? -r : r);
}

bool simple_outline(std::span<const std::uint8_t> g, Outline& out) {
  const int contours = i16(g, 0);
  std::size_t at = 10;
  if (at + 2 * std::size_t(contours) + 2 > g.size()) return false;
  const std::size_t base = out.points.size();
  std::size_t count = 0;
  for (int i = 0; i < contours; ++i) {
    const std::size_t end = u16(g, at + 2 * i);
    if (i > 0 && end + 1 <= count) return false;  // ends must increase
    count = end + 1;
    out.contour_ends.push_back(static_cast<std::uint16_t>(base + end));
  }
  at += 2 * contours;
  const std::size_t instructions = u16(g, at);
  at += 2 + instructions;
  std::vector<std::uint8_t> flags;
  flags.reserve(count);
  while (flags.size() < count) {
    if (at >= g.size()) return false;
    const std::uint8_t f = g[at++];
    flags.push_back(f);
    if (f & 8) {
      if (at >= g.size()) return false;
      for (unsigned r = g[at++]; r > 0 && flags.size() < count; --r) flags.push_back(f);
    }
  }
  std::vector<OutlinePoint> pts(count);
  std::int32_t v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t f = flags[i];
    if (f & 2) {
      if (at + 1 > g.size()) return false;
      v += (f & 16) ? g[at] : -std::int32_t{g[at]};
      at += 1;
    } else if (!(f & 16)) {
      if (at + 2 > g.size()) return false;
      v += i16(g, at);
      at += 2;
    }
    pts[i].x = v;
    pts[i].on_curve = f & 1;
  }
  v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t f = flags[i];
    if (f & 4) {
      if (at + 1 > g.size()) return false;
      v += (f & 32) ? g[at] : -std::int32_t{g[at]};
      at += 1;
    } else if (!(f & 32)) {
      if (at + 2 > g.size()) return false;
      v += i16(g, at);
      at += 2;
    }
    pts[i].y = v;
  }
  out.points.insert(out.points.end(), pts.begin(), pts.end());
  return true;
}

bool outline_into(const Face& face, std::uint16_t glyph, Outline& out, int depth) {
  if (depth > 16) return false;
  const auto g = glyph_bytes(face, glyph);
  if (g.empty()) return true;  // no outline: a space
  if (g.size() < 10) return false;
  if (i16(g, 0) >= 0) return simple_outline(g, out);
  std::size_t at = 10;
  for (;;) {
    if (at + 4 > g.size()) return false;
    const std::uint16_t flags = u16(g, at);
    const std::uint16_t child = u16(g, at + 2);
    at += 4;
    std::int32_t a1, a2;
    if (flags & 1) {
      a1 = (flags & 2) ? i16(g, at) : u16(g, at);
      a2 = (flags & 2) ? i16(g, at + 2) : u16(g, at + 2);
      at += 4;
    } else {
      if (at + 2 > g.size()) return false;
      a1 = (flags & 2) ? std::int8_t(g[at]) : g[at];
      a2 = (flags & 2) ? std::int8_t(g[at + 1]) : g[at + 1];
      at += 2;
    }
    // The 2x2 matrix in 16.16 (F2Dot14 shifted by two).
    std::int32_t xx = 0x10000, xy = 0, yx = 0, yy = 0x10000;
    if (flags & 8) {
      xx = yy = std::int32_t{i16(g, at)} * 4;
      at += 2;
    } else if (flags & 0x40) {
      xx = std::int32_t{i16(g, at)} * 4;
      yy = std::int32_t{i16(g, at + 2)} * 4;
      at += 4;
    } else if (flags & 0x80) {
      xx = std::int32_t{i16(g, at)} * 4;
      yx = std::int32_t{i16(g, at + 2)} * 4;
      xy = std::int32_t{i16(g, at + 4)} * 4;
      yy = std::int32_t{i16(g, at + 6)} * 4;
      at += 8;
    }
    if (at > g.size()) return false;
    Outline part;
    if (!outline_into(face, child, part, depth + 1)) return false;
    const bool transformed = xx != 0x10000 || xy != 0 || yx != 0 || yy != 0x10000;
    if (transformed) {
      for (auto& p : part.points) {
        const std::int32_t x = mul_fix(p.x, xx) + mul_fix(p.y, xy);
        const std::int32_t y = mul_fix(p.x, yx) + mul_fix(p.y, yy);
        p.x = x;
        p.y = y;
      }
    }
    std::int32_t dx, dy;
    if (flags & 2) {
      dx = a1;
      dy = a2;
    } else {
      // Point matching: the child's point a2 lands on the parent's point a1.
      if (a1 < 0 || std::size_t(a1) >= out.points.size() || a2 < 0 ||
          std::size_t(a2) >= part.points.size())
        return false;
      dx = out.points[a1].x - part.points[a2].x;
      dy = out.points[a1].y - part.points[a2].y;
    }
    const std::size_t base = out.points.size();
    for (auto p : part.points) out.points.push_back({p.x + dx, p.y + dy, p.on_curve});
    for (auto e : part.contour_ends)
      out.contour_ends.push_back(static_cast<std::uint16_t>(base + e));
    if (!(flags & 0x20)) break;
  }
  return true;
}

}  // namespace

std::expected<Face, std::string> parse_face(std::span<const std::uint8_t> data, unsigned index) {
  if (data.size() < 12) return std::unexpected("the file is too short for a font");
  const std::uint32_t version = u32(data, 0);
  if (version == tag_of("ttcf")) return std::unexpected("font collections are not read");
  if (version != 0x00010000 && version != tag_of("true"))
    return std::unexpected("not a TrueType font");
  if (index != 0) return std::unexpected("the file holds one face");
  Face f;
  f.data = data;
  const std::size_t tables = u16(data, 4);
  if (12 + 16 * tables > data.size()) return std::unexpected("the table directory is cut short");
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t r = 12 + 16 * i;
    const std::uint32_t tag = u32(data, r);
    const TableSpan t{u32(data, r + 8), u32(data, r + 12)};
    if (std::uint64_t{t.offset} + t.length > data.size())
      return std::unexpected("a table lies past the end of the file");
    if (tag == tag_of("head"))
      f.head = t;
    else if (tag == tag_of("hhea"))
      f.hhea = t;
    else if (tag == tag_of("maxp"))
      f.maxp = t;
    else if (tag == tag_of("hmtx"))
      f.hmtx = t;
    else if (tag == tag_of("loca"))
      f.loca = t;
    else if (tag == tag_of("glyf"))
      f.glyf = t;
    else if (tag == tag_of("post"))
      f.post = t;
    else if (tag == tag_of("name"))
      f.name = t;
    else if (tag == tag_of("cvt "))
      f.cvt = t;
    else if (tag == tag_of("fpgm"))
      f.fpgm = t;
    else if (tag == tag_of("prep"))
      f.prep = t;
    else if (tag == tag_of("OS/2"))
      f.os2 = t;
    else if (tag == tag_of("cmap")) {
      const auto cmap = data.subspan(t.offset, t.length);
      const std::size_t maps = u16(cmap, 2);
      for (std::size_t m = 0; m < maps && 4 + 8 * m + 8 <= cmap.size(); ++m) {
        const std::size_t rec = 4 + 8 * m;
        CharMap cm{u16(cmap, rec), u16(cmap, rec + 2), 0, {}};
        const std::uint32_t off = u32(cmap, rec + 4);
        if (off + 8 > cmap.size()) continue;
        cm.format = u16(cmap, off);
        std::uint32_t len = 0;
        if (cm.format == 4)
          len = u16(cmap, off + 2);
        else if (cm.format == 12)
          len = u32(cmap, off + 4);
        else
          continue;
        len = std::min<std::uint32_t>(len, static_cast<std::uint32_t>(cmap.size() - off));
        cm.bytes = cmap.subspan(off, len);
        const bool unicode = cm.platform == 0 || (cm.platform == 3 && cm.encoding == 1) ||
                             (cm.platform == 3 && cm.encoding == 10 && cm.format == 12);
        if (unicode) f.char_maps.push_back(cm);
      }
    }
  }
  if (f.head.length < 54) return std::unexpected("the head table is missing or short");
  if (f.hhea.length < 36) return std::unexpected("the hhea table is missing or short");
  if (f.maxp.length < 6) return std::unexpected("the maxp table is missing or short");
  const auto head = table(f, f.head);
  f.units_per_em = u16(head, 18);
  if (f.units_per_em == 0) return std::unexpected("the units per em are 0");
  f.x_min = i16(head, 36);
  f.y_min = i16(head, 38);
  f.x_max = i16(head, 40);
  f.y_max = i16(head, 42);
  f.index_to_loc_format = i16(head, 50);
  const auto hhea = table(f, f.hhea);
  f.hhea_ascender = i16(hhea, 4);
  f.hhea_descender = i16(hhea, 6);
  f.num_h_metrics = u16(hhea, 34);
  f.num_glyphs = u16(table(f, f.maxp), 4);
  if (std::size_t{f.num_h_metrics} * 4 > f.hmtx.length)
    return std::unexpected("the hmtx table is shorter than its metrics count");
  if (f.glyf.length > 0) {
    const std::size_t entry = f.index_to_loc_format == 0 ? 2 : 4;
    if ((std::size_t{f.num_glyphs} + 1) * entry > f.loca.length)
      return std::unexpected("the loca table is shorter than the glyph count");
  }
  if (f.os2.length >= 2) {
    const auto os2 = table(f, f.os2);
    f.has_os2 = true;
    f.os2_length = static_cast<std::uint16_t>(std::min<std::uint32_t>(f.os2.length, 0xFFFF));
    f.os2_version = u16(os2, 0);
    f.weight_class = u16(os2, 4);
    f.fs_selection = u16(os2, 62);
    f.typo_ascender = i16(os2, 68);
    f.typo_descender = i16(os2, 70);
    f.win_ascent = u16(os2, 74);
    f.win_descent = u16(os2, 76);
    if (f.os2_version >= 2 && f.os2.length >= 90) f.cap_height = i16(os2, 88);
  }
  if (f.post.length >= 8) {
    const auto post = table(f, f.post);
    f.italic_angle = static_cast<std::int32_t>(u32(post, 4)) / 65536.0;
  }
  return f;
}

std::optional<std::uint16_t> glyph_index(const Face& face, char32_t code_point) {
  for (const auto& m : face.char_maps) {
    const auto g =
        m.format == 4 ? lookup_format4(m.bytes, code_point) : lookup_format12(m.bytes, code_point);
    if (g && *g != 0 && *g < face.num_glyphs) return g;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> advance(const Face& face, std::uint16_t glyph) {
  if (glyph >= face.num_glyphs || face.num_h_metrics == 0) return std::nullopt;
  const std::size_t i = std::min<std::size_t>(glyph, face.num_h_metrics - 1);
  return u16(table(face, face.hmtx), 4 * i);
}

std::int16_t ascender(const Face& face) {
  if (face.has_os2 && (face.fs_selection & 0x80)) return face.typo_ascender;
  if (face.hhea_ascender != 0) return face.hhea_ascender;
  if (face.has_os2 && face.typo_ascender != 0) return face.typo_ascender;
  return face.has_os2 ? static_cast<std::int16_t>(face.win_ascent) : std::int16_t{0};
}

std::int16_t descender(const Face& face) {
  if (face.has_os2 && (face.fs_selection & 0x80)) return face.typo_descender;
  if (face.hhea_descender != 0) return face.hhea_descender;
  if (face.has_os2 && face.typo_descender != 0) return face.typo_descender;
  return face.has_os2 ? static_cast<std::int16_t>(-std::int32_t{face.win_descent})
                      : std::int16_t{0};
}

std::vector<NameRecord> name_records(const Face& face) {
  std::vector<NameRecord> out;
  const auto name = table(face, face.name);
  if (name.size() < 6) return out;
  const std::size_t count = u16(name, 2);
  const std::size_t strings = u16(name, 4);
  for (std::size_t i = 0; i < count && 6 + 12 * i + 12 <= name.size(); ++i) {
    const std::size_t r = 6 + 12 * i;
    NameRecord rec{u16(name, r), u16(name, r + 2), u16(name, r + 4), u16(name, r + 6), {}};
    const std::size_t len = u16(name, r + 8), off = strings + u16(name, r + 10);
    if (off + len <= name.size()) {
      const auto bytes = name.subspan(off, len);
      if (rec.platform == 0 || rec.platform == 3) {
        rec.text = decode_utf16be(bytes);
      } else if (rec.platform == 1 && rec.encoding == 0) {
        std::string text;
        for (auto b : bytes) append_utf8(text, b < 0x80 ? char32_t{b} : MAC_ROMAN[b - 0x80]);
        rec.text = std::move(text);
      }
    }
    out.push_back(std::move(rec));
  }
  return out;
}

std::span<const std::uint8_t> glyph_bytes(const Face& face, std::uint16_t glyph) {
  if (glyph >= face.num_glyphs || face.glyf.length == 0) return {};
  const auto loca = table(face, face.loca);
  std::size_t from, to;
  if (face.index_to_loc_format == 0) {
    from = std::size_t{u16(loca, 2 * glyph)} * 2;
    to = std::size_t{u16(loca, 2 * glyph + 2)} * 2;
  } else {
    from = u32(loca, 4 * glyph);
    to = u32(loca, 4 * glyph + 4);
  }
  if (from >= to || to > face.glyf.length) return {};
  return table(face, face.glyf).subspan(from, to - from);
}

std::optional<std::vector<ComponentRef>> composite_components(std::span<const std::uint8_t> g) {
  std::vector<ComponentRef> out;
  if (g.size() < 10 || i16(g, 0) >= 0) return out;
  std::size_t at = 10;
  for (std::size_t n = 0; n < 0xFFFF; ++n) {
    if (at + 4 > g.size()) return std::nullopt;
    const std::uint16_t flags = u16(g, at);
    out.push_back({u16(g, at + 2), at + 2});
    at += 4 + ((flags & 1) ? 4 : 2);
    if (flags & 8)
      at += 2;
    else if (flags & 0x40)
      at += 4;
    else if (flags & 0x80)
      at += 8;
    if (at > g.size()) return std::nullopt;
    if (!(flags & 0x20)) return out;
  }
  return std::nullopt;
}

std::optional<Outline> glyph_outline(const Face& face, std::uint16_t glyph) {
  if (glyph >= face.num_glyphs) return std::nullopt;
  Outline out;
  if (!outline_into(face, glyph, out, 0)) return std::nullopt;
  return out;
}

}  // namespace kv_font
