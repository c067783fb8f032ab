#include "kv-font/subset.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace kv_font {
namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}
void push16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void push32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  push16(b, v >> 16);
  push16(b, v & 0xFFFF);
}
std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return at + 2 <= b.size() ? static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]) : 0;
}

std::uint32_t checksum(std::span<const std::uint8_t> b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < b.size() ? b[i + k] : 0);
    sum += word;
  }
  return sum;
}

struct OutTable {
  std::array<char, 4> tag;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> copy_of(const Face& f, TableSpan t) {
  const auto s = f.data.subspan(t.offset, t.length);
  return {s.begin(), s.end()};
}

}  // namespace

GlyphRenumbering renumber_glyphs(std::vector<std::uint16_t> used) {
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  GlyphRenumbering r;
  r.face_ids.push_back(0);
  for (auto g : used)
    if (g != 0) r.face_ids.push_back(g);
  for (std::size_t i = 0; i < r.face_ids.size(); ++i)
    r.new_id.emplace(r.face_ids[i], static_cast<std::uint16_t>(i));
  return r;
}

std::expected<std::vector<std::uint8_t>, std::string> subset_face(
    const Face& face, std::span<const std::uint16_t> face_ids) {
  if (face.glyf.length == 0 || face.loca.length == 0 || face.hmtx.length == 0)
    return std::unexpected("malformed font");
  // The glyph list grows by the components of composites, first met first.
  std::vector<std::uint16_t> order(face_ids.begin(), face_ids.end());
  std::unordered_map<std::uint16_t, std::uint16_t> new_id;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] >= face.num_glyphs) return std::unexpected("malformed font");
    new_id.emplace(order[i], static_cast<std::uint16_t>(i));
  }
  std::vector<std::vector<std::uint8_t>> glyphs;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto src = glyph_bytes(face, order[i]);
    std::vector<std::uint8_t> g(src.begin(), src.end());
    const auto refs = composite_components(src);
    if (!refs) return std::unexpected("malformed font");
    for (const auto& ref : *refs) {
      if (ref.glyph >= face.num_glyphs) return std::unexpected("malformed font");
      auto [it, fresh] = new_id.emplace(ref.glyph, static_cast<std::uint16_t>(order.size()));
      if (fresh) {
        if (order.size() >= 0xFFFF) return std::unexpected("overflow occurred");
        order.push_back(ref.glyph);
      }
      put16(g, ref.index_offset, it->second);
    }
    glyphs.push_back(std::move(g));
  }
  const std::size_t n = order.size();
  const bool long_loca = face.index_to_loc_format != 0;

  std::vector<std::uint8_t> glyf, loca;
  for (std::size_t i = 0; i < n; ++i) {
    if (long_loca)
      push32(loca, static_cast<std::uint32_t>(glyf.size()));
    else
      push16(loca, static_cast<std::uint32_t>(glyf.size() / 2));
    glyf.insert(glyf.end(), glyphs[i].begin(), glyphs[i].end());
    while (glyf.size() % (long_loca ? 4 : 2) != 0) glyf.push_back(0);
    if (!long_loca && glyf.size() / 2 > 0xFFFF) return std::unexpected("overflow occurred");
  }
  if (long_loca)
    push32(loca, static_cast<std::uint32_t>(glyf.size()));
  else
    push16(loca, static_cast<std::uint32_t>(glyf.size() / 2));

  const auto hmtx_in = face.data.subspan(face.hmtx.offset, face.hmtx.length);
  std::vector<std::uint8_t> hmtx;
  for (auto g : order) {
    push16(hmtx, advance(face, g).value_or(0));
    const std::size_t lsb =
        g < face.num_h_metrics ? 4 * std::size_t{g} + 2
                               : 4 * std::size_t{face.num_h_metrics} + 2 * (g - face.num_h_metrics);
    push16(hmtx, read16(hmtx_in, lsb));
  }

  auto head = copy_of(face, face.head);
  put32(head, 8, 0);  // checkSumAdjustment, set once the file is whole
  auto hhea = copy_of(face, face.hhea);
  put16(hhea, 34, static_cast<std::uint32_t>(n));
  auto maxp = copy_of(face, face.maxp);
  put16(maxp, 4, static_cast<std::uint32_t>(n));
  // Version 3: the header only, no glyph names.
  std::vector<std::uint8_t> post(32, 0);
  if (face.post.length > 0) {
    const auto src =
        face.data.subspan(face.post.offset, std::min<std::uint32_t>(face.post.length, 32));
    std::copy(src.begin(), src.end(), post.begin());
  }
  put32(post, 0, 0x00030000);

  // Sorted by tag, as the directory must be.
  std::vector<OutTable> tables;
  if (face.cvt.length) tables.push_back({{'c', 'v', 't', ' '}, copy_of(face, face.cvt)});
  if (face.fpgm.length) tables.push_back({{'f', 'p', 'g', 'm'}, copy_of(face, face.fpgm)});
  tables.push_back({{'g', 'l', 'y', 'f'}, std::move(glyf)});
  tables.push_back({{'h', 'e', 'a', 'd'}, std::move(head)});
  tables.push_back({{'h', 'h', 'e', 'a'}, std::move(hhea)});
  tables.push_back({{'h', 'm', 't', 'x'}, std::move(hmtx)});
  tables.push_back({{'l', 'o', 'c', 'a'}, std::move(loca)});
  tables.push_back({{'m', 'a', 'x', 'p'}, std::move(maxp)});
  tables.push_back({{'p', 'o', 's', 't'}, std::move(post)});
  if (face.prep.length) tables.push_back({{'p', 'r', 'e', 'p'}, copy_of(face, face.prep)});

  const std::size_t count = tables.size();
  std::uint32_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= count) {
    pow2 *= 2;
    ++log2;
  }
  std::vector<std::uint8_t> out;
  push32(out, 0x00010000);
  push16(out, static_cast<std::uint32_t>(count));
  push16(out, pow2 * 16);
  push16(out, log2);
  push16(out, static_cast<std::uint32_t>(count * 16 - pow2 * 16));
  out.resize(12 + 16 * count, 0);
  std::size_t head_at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& t = tables[i];
    const std::size_t at = out.size();
    if (t.tag == std::array<char, 4>{'h', 'e', 'a', 'd'}) head_at = at;
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    while (out.size() % 4 != 0) out.push_back(0);
    const std::size_t rec = 12 + 16 * i;
    std::memcpy(&out[rec], t.tag.data(), 4);
    put32(out, rec + 4, checksum(t.bytes));
    put32(out, rec + 8, static_cast<std::uint32_t>(at));
    put32(out, rec + 12, static_cast<std::uint32_t>(t.bytes.size()));
  }
  put32(out, head_at + 8, 0xB1B0AFBAu - checksum(out));
  return out;
}

}  // namespace kv_font
