// The only source that sees the PDF parser: opening a document from memory, a text
// collector the interpreter paints every glyph into with the layout analysis behind it,
// and page drawing into PNG pictures.

#include "datasheets/pdf.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <csetjmp>
#include <memory>
#include <mutex>
#include <optional>

#include <ErrorCodes.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>
#include <splash/SplashTypes.h>

#include "datasheets/text.hpp"
#include "kv-model/text.hpp"

namespace korvane::datasheets {

namespace {

constexpr std::string_view PASSWORD_PROTECTED = "it is password-protected";
constexpr std::string_view DAMAGED = "it is damaged or isn't a PDF";
constexpr std::string_view STRANGE_ENCRYPTION = "it is encrypted in a way Korvane can't read";
constexpr std::string_view NO_PAGES = "it has no pages";

void silent_errors(ErrorCategory, Goffset, const char*) {}

void start_parser() {
  static std::once_flag once;
  std::call_once(once, [] {
    setErrorCallback(&silent_errors);
    globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(true);
  });
}

std::expected<std::unique_ptr<PDFDoc>, std::string> open_document(std::string_view bytes) {
  start_parser();
  auto* stream = new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull));
  const std::optional<GooString> empty{GooString("")};
  auto doc = std::make_unique<PDFDoc>(stream, empty, empty);
  if (doc->isOk()) return doc;
  switch (doc->getErrorCode()) {
    case errEncrypted: return std::unexpected(std::string(PASSWORD_PROTECTED));
    case errOpenFile:
    case errBadCatalog:
    case errDamaged:
    case errFileIO: return std::unexpected(std::string(DAMAGED));
    default: return std::unexpected(std::string(STRANGE_ENCRYPTION));
  }
}

bool no_annotations(Annot*, void*) { return false; }

// ---- glyphs ----

struct Glyph {
  std::string text;
  double along = 0, across = 0, end = 0, size = 0;
  std::uint8_t direction = 0;
};

struct Vec {
  double x, y;
};

// A 2x2 linear map in the PDF's row-vector convention: (x, y) -> (a x + c y, b x + d y).
struct Lin {
  double a, b, c, d;
  Vec apply(Vec v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
};
// `first`, then `then`.
Lin compose(const Lin& first, const Lin& then) {
  return {first.a * then.a + first.b * then.c, first.a * then.b + first.b * then.d,
          first.c * then.a + first.d * then.c, first.c * then.b + first.d * then.d};
}
Lin lin(const double* m) { return {m[0], m[1], m[2], m[3]}; }

// The glyph's Unicode text with ligatures spelled out and controls, soft hyphens and
// replacement characters removed; a no-break space becomes a space.
std::string clean_text(const Unicode* u, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    const char32_t c = u[i];
    switch (c) {
      case 0xFB00: out += "ff"; continue;
      case 0xFB01: out += "fi"; continue;
      case 0xFB02: out += "fl"; continue;
      case 0xFB03: out += "ffi"; continue;
      case 0xFB04: out += "ffl"; continue;
      case 0xFB05:
      case 0xFB06: out += "st"; continue;
      case 0xFFFD:
      case 0x00AD: continue;
      case 0x00A0: out += ' '; continue;
      default: break;
    }
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    kv_model::append_utf8(out, c);
  }
  return out;
}

bool blank(std::string_view text) { return kv_model::trim_white_space(text).empty(); }

bool before(double a, double b) { return std::strong_order(a, b) < 0; }

class TextCollector final : public OutputDev {
 public:
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }

  void startPage(int, GfxState* state, XRef*) override {
    width_ = state->getPageWidth();
    height_ = state->getPageHeight();
  }
  // A text-showing operator is one run: a TJ array with its kerned strings included.
  void beginStringOp(GfxState*) override { begin_run(); }
  void endStringOp(GfxState*) override { end_run(); }

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double, double,
                CharCode code, int, const Unicode* u, int length) override {
    if (!in_run_) begin_run();
    if (glyphs_.size() >= MAX_GLYPHS || u == nullptr || length <= 0) return;
    std::string text = clean_text(u, length);
    if (text.empty() || blank(text)) return;
    const GfxFont* font = state->getFont().get();
    const bool type3 = font != nullptr && font->getType() == fontType3;
    // Glyph space has 1,000 units to the em except where a Type 3 font sets its own
    // matrix (the parser keeps an identity matrix for the other fonts).
    const Lin font_lin = type3 ? lin(font->getFontMatrix()) : Lin{0.001, 0, 0, 0.001};
    const double fs = state->getFontSize();
    const Lin scale{fs * state->getHorizScaling(), 0, 0, fs};
    const Lin ctm = lin(state->getCTM());
    const Lin m = compose(compose(compose(font_lin, scale), lin(state->getTextMat())), ctm);
    Vec o{};
    state->transform(x, y, &o.x, &o.y);
    const Vec base = m.apply({1, 0});
    const Vec up = m.apply({0, 1000});
    const double size = std::hypot(up.x, up.y);
    if (!(size >= 1.0)) return;
    if (!(o.x >= -size && o.x < width_ + size && o.y >= -size && o.y < height_ + size)) return;
    const double turns = std::round(std::atan2(base.y, base.x) / (M_PI / 2));
    int direction = static_cast<int>(std::fmod(turns, 4.0));
    if (direction < 0) direction += 4;
    Vec e{};
    if (type3) {
      const auto* type3 = static_cast<const Gfx8BitFont*>(font);
      const float w = static_cast<float>(type3->getWidth(static_cast<unsigned char>(code & 0xFF))) *
                      1000.0f;
      e = {o.x + w * base.x, o.y + w * base.y};
    } else if (dx != 0 || dy != 0) {
      const Vec adv = ctm.apply({dx, dy});
      e = {o.x + adv.x, o.y + adv.y};
    } else {
      e = {o.x + 500 * base.x, o.y + 500 * base.y};
    }
    Glyph g;
    g.size = size;
    g.direction = static_cast<std::uint8_t>(direction);
    double end_along = 0;
    switch (direction) {
      case 0: g.along = o.x; g.across = o.y; end_along = e.x; break;
      case 1: g.along = o.y; g.across = -o.x; end_along = e.y; break;
      case 2: g.along = -o.x; g.across = -o.y; end_along = -e.x; break;
      default: g.along = -o.y; g.across = o.x; end_along = -e.y; break;
    }
    g.end = std::max(g.along, end_along);
    g.text = std::move(text);
    // Text painted twice (filled then stroked, or drawn again a little off) is kept once:
    // a glyph repeats one of the last run's glyphs when it matches in direction and
    // text and lies within a tenth of its size both ways.
    const std::size_t from = std::max(run_begin_ >= 512 ? run_begin_ - 512 : 0, run_start_);
    for (std::size_t i = from; i < run_begin_; ++i) {
      const Glyph& k = glyphs_[i];
      if (std::abs(k.across - g.across) < 0.1 * g.size &&
          std::abs(k.along - g.along) < 0.1 * g.size && k.direction == g.direction &&
          k.text == g.text)
        return;
    }
    glyphs_.push_back(std::move(g));
  }

  std::vector<Glyph>& glyphs() { return glyphs_; }

 private:
  void begin_run() {
    in_run_ = true;
    run_begin_ = glyphs_.size();
  }
  void end_run() {
    if (in_run_ && glyphs_.size() > run_begin_) run_start_ = run_begin_;
    in_run_ = false;
  }

  std::vector<Glyph> glyphs_;
  std::size_t run_start_ = 0;  // first glyph of the latest run that kept any
  std::size_t run_begin_ = 0;  // glyph count when the current run began
  bool in_run_ = false;
  double width_ = 0, height_ = 0;
};

// ---- layout ----

struct Line {
  std::string text;
  double size = 0;
  double across = 0;
};

std::vector<Line> form_lines(std::vector<Glyph>& glyphs) {
  std::size_t counts[4] = {};
  for (const auto& g : glyphs) ++counts[g.direction];
  int dominant = 0;
  for (int d = 1; d < 4; ++d)
    if (counts[d] >= counts[dominant]) dominant = d;
  std::stable_sort(glyphs.begin(), glyphs.end(), [dominant](const Glyph& a, const Glyph& b) {
    const bool ad = a.direction != dominant, bd = b.direction != dominant;
    if (ad != bd) return ad < bd;
    if (a.direction != b.direction) return a.direction < b.direction;
    if (std::strong_order(a.across, b.across) != 0) return before(a.across, b.across);
    return before(a.along, b.along);
  });
  std::vector<Line> lines;
  for (std::size_t start = 0; start < glyphs.size();) {
    const Glyph& first = glyphs[start];
    std::size_t stop = start + 1;
    while (stop < glyphs.size() && glyphs[stop].direction == first.direction &&
           std::abs(glyphs[stop].across - first.across) <=
               0.4 * std::max(first.size, glyphs[stop].size))
      ++stop;
    const double across = first.across;
    std::stable_sort(glyphs.begin() + static_cast<std::ptrdiff_t>(start),
                     glyphs.begin() + static_cast<std::ptrdiff_t>(stop),
                     [](const Glyph& a, const Glyph& b) { return before(a.along, b.along); });
    Line line;
    line.across = across;
    double reach = 0;
    for (std::size_t i = start; i < stop; ++i) {
      const Glyph& g = glyphs[i];
      if (i > start) {
        const double gap = g.along - reach;
        if (gap > 2 * g.size) {
          line.text += "   ";
        } else if (gap < -g.size || gap > 0.15 * g.size) {
          line.text += ' ';
        }
        reach = std::max(reach, g.end);
      } else {
        reach = g.end;
      }
      line.text += g.text;
      line.size = std::max(line.size, g.size);
    }
    line.text = std::string(kv_model::trim_white_space(line.text));
    lines.push_back(std::move(line));
    start = stop;
  }
  return lines;
}

std::string page_text(const std::vector<Line>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
      if (lines[i].across - lines[i - 1].across > 1.9 * std::max(lines[i].size, lines[i - 1].size))
        out += '\n';
    }
    out += lines[i].text;
    if (out.size() > PAGE_CHARS) {
      out = clip_chars(out, PAGE_CHARS);
      break;
    }
  }
  return out;
}

std::size_t letters_or_digits(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = kv_model::decode_utf8(text, at);
    at += c.size;
    if (is_letter_or_digit(c.code)) ++n;
  }
  return n;
}

std::optional<std::string> title_candidate(const std::vector<Line>& lines) {
  const Line* best = nullptr;
  for (const auto& line : lines) {
    if (letters_or_digits(line.text) < 3) continue;
    if (best == nullptr || line.size >= best->size) best = &line;
  }
  if (best == nullptr) return std::nullopt;
  return clip_chars(best->text, 120);
}

std::string ascii_lower_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> info_title(std::string_view raw) {
  std::string text;
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE &&
      static_cast<unsigned char>(raw[1]) == 0xFF) {
    text = utf16be_text(raw.substr(2));
  } else if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
    text = kv_model::lossy_utf8(raw.substr(3));
  } else {
    text = latin1_text(raw);
  }
  text = clip_chars(kv_model::trim_white_space(text), 120);
  if (text.empty() || letters_or_digits(text) < 3 || text.front() == '<') return std::nullopt;
  // Lower case as the rejection lists are written; the lists are ASCII.
  const std::string lower = ascii_lower_copy(text);
  static constexpr std::string_view ENDINGS[] = {".doc",  ".docx", ".fm",  ".book", ".indd",
                                                 ".prz",  ".pdf",  ".dwg", ".xls",  ".ppt",
                                                 ".rtf",  ".revr", ".wpd", ".qxd"};
  for (auto ending : ENDINGS)
    if (lower.ends_with(ending)) return std::nullopt;
  static constexpr std::string_view BEGINNINGS[] = {"microsoft word", "untitled", "no job name",
                                                    "freelance graphics"};
  for (auto beginning : BEGINNINGS)
    if (lower.starts_with(beginning)) return std::nullopt;
  return text;
}

// ---- PNG ----

struct PngSink {
  std::string bytes;
  std::string error;
  std::jmp_buf jump;
};

void png_write(png_structp png, png_bytep data, png_size_t length) {
  static_cast<PngSink*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<char*>(data), length);
}
void png_flush(png_structp) {}
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = message != nullptr ? message : "unknown error";
  std::longjmp(sink->jump, 1);
}
void png_warn(png_structp, png_const_charp) {}

std::expected<std::string, std::string> encode_png(SplashBitmap& bitmap) {
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, &png_fail, &png_warn);
  if (png == nullptr) return std::unexpected(std::string("libpng couldn't start"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(std::string("libpng couldn't start"));
  }
  if (setjmp(sink.jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(sink.error);
  }
  png_set_write_fn(png, &sink, &png_write, &png_flush);
  const auto w = static_cast<png_uint_32>(bitmap.getWidth());
  const auto h = static_cast<png_uint_32>(bitmap.getHeight());
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const SplashColorPtr data = bitmap.getDataPtr();
  const int row = bitmap.getRowSize();
  for (png_uint_32 y = 0; y < h; ++y) png_write_row(png, data + static_cast<std::ptrdiff_t>(y) * row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::move(sink.bytes);
}

}  // namespace

std::expected<Text, std::string> read_text(std::string_view bytes,
                                           std::chrono::steady_clock::time_point deadline) {
  auto doc = open_document(bytes);
  if (!doc) return std::unexpected(doc.error());
  PDFDoc& pdf = **doc;
  const int count = pdf.getNumPages();
  if (count <= 0) return std::unexpected(std::string(NO_PAGES));
  Text text;
  text.count = static_cast<std::uint64_t>(count);
  std::size_t total = 0;
  for (int n = 1; n <= count; ++n) {
    if (n > 1 && (std::chrono::steady_clock::now() > deadline || total > MAX_TEXT_BYTES ||
                  text.pages.size() >= MAX_PAGES_READ))
      break;
    TextCollector collector;
    pdf.displayPage(&collector, n, 72, 72, 0, false, true, false, nullptr, nullptr,
                    &no_annotations, nullptr);
    const auto lines = form_lines(collector.glyphs());
    if (n == 1) text.title = title_candidate(lines);
    text.pages.push_back(page_text(lines));
    total += text.pages.back().size();
  }
  if (auto raw = pdf.getDocInfoTitle()) {
    if (auto title = info_title(std::string_view(raw->c_str(), static_cast<std::size_t>(raw->getLength()))))
      text.title = std::move(title);
  }
  return text;
}

std::expected<std::vector<std::string>, std::string> draw_pages(
    std::string_view bytes, std::span<const std::uint64_t> pages, std::uint32_t width) {
  auto doc = open_document(bytes);
  if (!doc) return std::unexpected(doc.error());
  PDFDoc& pdf = **doc;
  const auto count = static_cast<std::uint64_t>(std::max(pdf.getNumPages(), 0));
  SplashColor white = {255, 255, 255};
  SplashOutputDev out(splashModeRGB8, 4, false, white);
  out.startDoc(&pdf);
  std::vector<std::string> pictures;
  for (const std::uint64_t n : pages) {
    if (n == 0 || n > count) return std::unexpected("it has no page " + std::to_string(n));
    const int page = static_cast<int>(n);
    double pw = pdf.getPageCropWidth(page), ph = pdf.getPageCropHeight(page);
    if (pdf.getPageRotate(page) % 180 != 0) std::swap(pw, ph);
    const float by_width = static_cast<float>((width + 0.5) / pw);
    const float by_height = static_cast<float>(2000.0 / ph);
    float scale = std::min(by_width, by_height);
    if (std::isnan(scale)) scale = by_width;
    pdf.displayPage(&out, page, 72.0 * scale, 72.0 * scale, 0, false, true, false);
    SplashBitmap* bitmap = out.getBitmap();
    if (bitmap == nullptr) return std::unexpected("its page " + std::to_string(n) + " couldn't be drawn (no picture)");
    auto png = encode_png(*bitmap);
    if (!png) return std::unexpected("its page " + std::to_string(n) + " couldn't be drawn (" + png.error() + ")");
    pictures.push_back(std::move(*png));
  }
  return pictures;
}

}  // namespace korvane::datasheets
