#include "kv-pdf/font.hpp"

#include <cstdio>
#include <cstdlib>

namespace kv_pdf {
namespace {

// Look-alikes for characters the faces lack.
char32_t substitute(char32_t c) {
  switch (c) {
    case 0x03B5:
      return U'e';
    case 0x2009:
    case 0x202F:
      return U' ';
    case 0x2032:
      return U'\'';
    case 0x2033:
      return U'"';
    case 0x2126:
      return 0x03A9;
    case 0x2300:
      return 0x00D8;
    case 0x25CF:
      return 0x2022;
    case 0x2715:
    case 0x2716:
    case 0x2717:
      return 0x00D7;
    default:
      return 0;
  }
}

[[noreturn]] void fault(const char* reason) {
  std::fprintf(stderr, "internal fault: %s\n", reason);
  std::abort();
}

}  // namespace

char32_t next_utf8(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  std::size_t len = 0;
  char32_t c = 0, min = 0;
  if (b >= 0xC2 && b < 0xE0) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b < 0xF0) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b < 0xF5) {
    len = 4, c = b & 0x07, min = 0x10000;
  }
  bool ok = len > 0 && i + len <= s.size();
  for (std::size_t k = 1; ok && k < len; ++k) {
    const auto n = static_cast<unsigned char>(s[i + k]);
    if ((n & 0xC0) != 0x80) ok = false;
    c = c << 6 | (n & 0x3F);
  }
  if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
  if (!ok) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out += next_utf8(s, i);
  return out;
}

PdfFont PdfFont::parse(std::span<const std::uint8_t> bytes) {
  auto face = kv_font::parse_face(bytes, 0);
  if (!face) fault("the bundled font parses");
  PdfFont f;
  f.face = std::move(*face);
  f.data = bytes;
  f.units_per_em = f.face.units_per_em;
  f.postscript_name = "AtkinsonHyperlegible";
  for (const auto& rec : kv_font::name_records(f.face)) {
    if (rec.name_id != 6) continue;
    if (rec.text) f.postscript_name = *rec.text;
    break;  // only the first record of name ID 6 counts
  }
  f.fallback_glyph = kv_font::glyph_index(f.face, U'?').value_or(0);
  return f;
}

GlyphChoice PdfFont::choose_glyph(char32_t c) const {
  if (auto g = kv_font::glyph_index(face, c)) return {*g, c};
  if (const char32_t s = substitute(c)) {
    if (auto g = kv_font::glyph_index(face, s)) return {*g, s};
  }
  return {kv_font::glyph_index(face, U'?').value_or(fallback_glyph), U'?'};
}

double PdfFont::advance(std::uint16_t glyph) const {
  return kv_font::advance(face, glyph).value_or(0);
}

double PdfFont::width(std::string_view text, double size) const {
  double sum = 0;
  for (std::size_t i = 0; i < text.size();) sum += advance(glyph_for(next_utf8(text, i)));
  return sum * size / units_per_em;
}

double PdfFont::cap_height(double size) const {
  const double units = face.cap_height ? double(*face.cap_height) : 700.0;
  return units * size / units_per_em;
}

std::pair<double, double> PdfFont::vertical_metrics() const {
  return {double(kv_font::ascender(face)), double(kv_font::descender(face))};
}

const PdfFonts& pdf_fonts() {
  static const PdfFonts fonts{PdfFont::parse(kv_font::regular_face_bytes()),
                              PdfFont::parse(kv_font::bold_face_bytes())};
  return fonts;
}

double pdf_text_width(std::string_view text, double size, bool bold) {
  return pdf_fonts()[bold].width(text, size);
}

std::string pdf_fit_text(std::string_view text, double max, double size, bool bold) {
  const PdfFont& font = pdf_fonts()[bold];
  if (font.width(text, size) <= max) return std::string(text);
  std::u32string body = decode_utf8(text);
  for (;;) {
    if (body.empty()) return "\u2026";
    std::string candidate;
    for (char32_t c : body) append_utf8(candidate, c);
    candidate += "\u2026";
    if (font.width(candidate, size) <= max) return candidate;
    body.pop_back();
  }
}

std::vector<std::string> pdf_wrap_text(std::string_view text, double max, double size, bool bold) {
  const PdfFont& font = pdf_fonts()[bold];
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view para =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string line;
    std::size_t w = 0;
    while (w <= para.size()) {
      std::size_t next = para.find(' ', w);
      if (next == std::string_view::npos) next = para.size();
      const std::string_view word = para.substr(w, next - w);
      w = next + 1;
      if (word.empty()) continue;
      if (line.empty()) {
        line = word;
        continue;
      }
      std::string candidate = line + ' ';
      candidate += word;
      if (font.width(candidate, size) <= max) {
        line = std::move(candidate);
      } else {
        lines.push_back(pdf_fit_text(line, max, size, bold));
        line = word;
      }
    }
    lines.push_back(pdf_fit_text(line, max, size, bold));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace kv_pdf
