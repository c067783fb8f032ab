#include "kv-pdf/pdf.hpp"

#include <tbb/task_group.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <variant>

#include "kv-font/subset.hpp"
#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

[[noreturn]] void fault(const char* reason) {
  std::fprintf(stderr, "internal fault: %s\n", reason);
  std::abort();
}

constexpr double PT_PER_MM = 72.0 / 25.4;
constexpr std::uint64_t FNV_BASIS = 0xcbf29ce484222325ull;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ull;
// Content below this is hashed in a fraction of a millisecond, on the calling thread.
constexpr std::size_t PARALLEL_HASH_BYTES = 256 * 1024;
// About as many operations make that much content.
constexpr std::size_t PARALLEL_FONT_OPS = 4096;

void fnv(std::uint64_t& h, std::string_view bytes) {
  std::uint64_t x = h;  // a local: through the reference, every byte read could alias it
  for (unsigned char b : bytes) {
    x ^= b;
    x *= FNV_PRIME;
  }
  h = x;
}

float to_f32(double v) {
  // Out-of-range values saturate; the page never carries them, but a cast of an
  // out-of-range double is not something to leave to the compiler.
  if (std::isnan(v)) return 0.0f;
  constexpr double MAX = std::numeric_limits<float>::max();
  if (v > MAX) return std::numeric_limits<float>::max();
  if (v < -MAX) return -std::numeric_limits<float>::max();
  return static_cast<float>(v);
}

void append_number(std::string& out, double value);

std::string num(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

const char HEX[] = "0123456789ABCDEF";

std::string hex_string(std::string_view bytes) {
  std::string s = "<";
  for (unsigned char b : bytes) {
    s += HEX[b >> 4];
    s += HEX[b & 15];
  }
  return s + '>';
}

// Literal strings escape the delimiters and the line ends: a reader turns an
// unescaped CR, LF or CR LF inside a literal into one LF, which would change a
// glyph code or a title.
template <class Out>
void append_literal(Out& s, std::string_view bytes) {
  s += '(';
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char* escape;
    switch (bytes[i]) {
      case '(':
        escape = "\\(";
        break;
      case ')':
        escape = "\\)";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\n':
        escape = "\\n";
        break;
      default:
        continue;
    }
    s.append(bytes.data() + plain, i - plain);
    s.append(escape, 2);
    plain = i + 1;
  }
  s.append(bytes.data() + plain, bytes.size() - plain);
  s += ')';
}

std::string literal_string(std::string_view bytes) {
  std::string s;
  append_literal(s, bytes);
  return s;
}

template <class Out>
void append_glyph_string(Out& out, std::string_view bytes) {
  for (unsigned char b : bytes)
    if (b >= 0x80) {
      out += hex_string(bytes);
      return;
    }
  append_literal(out, bytes);
}

void append_utf16be(std::string& out, char32_t c) {
  auto unit = [&](std::uint32_t u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  };
  if (c >= 0x10000) {
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  } else {
    unit(c);
  }
}

std::string text_string(std::string_view text) {
  bool plain = true;
  for (unsigned char b : text)
    if (b < 0x20 || b > 0x7E) plain = false;
  if (plain) return literal_string(text);
  std::string units = "\xFE\xFF";
  for (char32_t c : decode_utf8(text)) append_utf16be(units, c);
  return hex_string(units);
}

// A PDF name: bytes outside the regular characters are written as #xx.
std::string pdf_name(std::string_view s) {
  std::string out = "/";
  for (unsigned char b : s) {
    const bool delimiter = std::string_view("()<>[]{}/%#").find(char(b)) != std::string_view::npos;
    if (b < 0x21 || b > 0x7E || delimiter) {
      out += '#';
      out += HEX[b >> 4];
      out += HEX[b & 15];
    } else {
      out += char(b);
    }
  }
  return out;
}

std::string ref(std::int32_t n) {
  return std::to_string(n) + " 0 R";
}

void append_number(std::string& out, double value) {
  const float f = to_f32(value);
  if (f == 0.0f) {
    out += '0';
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

constexpr std::uint32_t UNUSED = 0xFFFFFFFF;

struct EmbeddedFont {
  kv_font::GlyphRenumbering renumbering;
  std::string resource_name;
  bool bold = false;
  std::int32_t font_ref = 0;
  std::vector<std::int32_t> code;  // face glyph -> new id, -1 when not renumbered
};

class Writer {
 public:
  Writer() {
    out_ = "%PDF-1.7\n%\x80\x80\x80\x80\n\n";
    offsets_.assign(4, 0);
  }

  std::int32_t allocate() {
    if (counter_ >= std::numeric_limits<std::int32_t>::max())
      fault("indirect reference out of valid range");
    ++counter_;
    offsets_.push_back(0);
    return counter_;
  }

  void object(std::int32_t n, std::string_view body) {
    begin(n);
    out_ += body;
    out_ += "\nendobj\n";
  }

  void stream(std::int32_t n, std::string_view dict_keys, std::span<const std::uint8_t> data) {
    begin(n);
    out_ += "<<";
    out_ += dict_keys;
    out_ += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
    out_.append(reinterpret_cast<const char*>(data.data()), data.size());
    out_ += "\nendstream\nendobj\n";
  }

  std::vector<std::uint8_t> finish(const std::string& id) {
    const std::size_t xref = out_.size();
    const std::size_t size = offsets_.size();
    out_ += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    char entry[21];
    for (std::size_t i = 1; i < size; ++i) {
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets_[i]);
      out_ += entry;
    }
    out_ += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Info 3 0 R /ID [" + id +
            ' ' + id + "] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
    return {out_.begin(), out_.end()};
  }

 private:
  void begin(std::int32_t n) {
    offsets_[static_cast<std::size_t>(n)] = out_.size();
    out_ += std::to_string(n) + " 0 obj\n";
  }

  std::string out_;
  std::vector<std::size_t> offsets_;
  std::int32_t counter_ = 3;
};

// One deflate state for all the streams of a document. A reset state compresses
// exactly as a new one does (the bytes of `compress2` at level 6), without
// allocating and clearing its windows and tables again for every stream.
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&z_, 6) != Z_OK) fault("compressing in memory");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The compressed bytes, valid until the next call.
  std::span<const std::uint8_t> operator()(std::span<const std::uint8_t> in) {
    if (deflateReset(&z_) != Z_OK) fault("compressing in memory");
    out_.resize(std::max<std::size_t>(out_.size(), deflateBound(&z_, in.size())));
    // Fed as compress2 feeds it: pieces of at most a uInt, finished with the last.
    constexpr std::size_t MAX = std::numeric_limits<uInt>::max();
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.next_out = out_.data();
    std::size_t in_left = in.size(), out_left = out_.size();
    z_.avail_in = z_.avail_out = 0;
    int r;
    do {
      if (z_.avail_out == 0) {
        z_.avail_out = static_cast<uInt>(std::min(out_left, MAX));
        out_left -= z_.avail_out;
      }
      if (z_.avail_in == 0) {
        z_.avail_in = static_cast<uInt>(std::min(in_left, MAX));
        in_left -= z_.avail_in;
      }
      r = deflate(&z_, in_left ? Z_NO_FLUSH : Z_FINISH);
    } while (r == Z_OK);
    if (r != Z_STREAM_END) fault("compressing in memory");
    return {out_.data(), static_cast<std::size_t>(z_.next_out - out_.data())};
  }
  std::span<const std::uint8_t> operator()(std::string_view s) {
    return (*this)({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }

 private:
  z_stream z_{};
  std::vector<std::uint8_t> out_;
};

// `used` holds, per face glyph, the character recorded for it (UNUSED when none).
std::string to_unicode_cmap(const std::vector<std::uint32_t>& used,
                            const kv_font::GlyphRenumbering& r) {
  std::vector<std::pair<std::uint16_t, char32_t>> entries;
  for (std::size_t glyph = 0; glyph < used.size(); ++glyph) {
    if (used[glyph] == UNUSED) continue;
    auto it = r.new_id.find(static_cast<std::uint16_t>(glyph));
    if (it != r.new_id.end()) entries.emplace_back(it->second, used[glyph]);
  }
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
      "/CMapName /Custom def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
    s += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      std::string code;
      append_utf16be(code, static_cast<char32_t>(entries[k].first));
      std::string dest;
      append_utf16be(dest, entries[k].second);
      s += hex_string(code) + ' ' + hex_string(dest) + '\n';
    }
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
  return s;
}

// Per page; every value compared as the float that is written.
struct DrawState {
  std::optional<PdfRgb> fill, stroke;
  std::optional<float> width;
  std::optional<std::optional<std::pair<float, float>>> dash;
  std::optional<LineCap> cap;
  std::optional<LineJoin> join;
};

// The glyph choices of one document, per face: a table for the first 2,048 code
// points, which hold nearly every character a document shows, so each is looked up
// in the character map once per document.
class GlyphChoices {
 public:
  explicit GlyphChoices(const PdfFonts& faces) : faces_(faces) {}
  GlyphChoice operator()(bool bold, char32_t c) {
    if (c >= SMALL) return faces_[bold].choose_glyph(c);
    GlyphChoice& g = table_[bold][c];
    if (g.shown == UNSET) g = faces_[bold].choose_glyph(c);
    return g;
  }

 private:
  static constexpr char32_t SMALL = 0x800, UNSET = 0xFFFFFFFF;
  const PdfFonts& faces_;
  std::vector<GlyphChoice> table_[2] = {std::vector<GlyphChoice>(SMALL, {0, UNSET}),
                                        std::vector<GlyphChoice>(SMALL, {0, UNSET})};
};

// A page's content stream as it is made: appends that check the room left and
// copy, without the bookkeeping of std::string's, and room to copy a whole number
// entry at once (so the copy has a fixed size).
class ContentText {
 public:
  static constexpr std::size_t SLACK = 32;

  ContentText() = default;
  ContentText(const ContentText&) = delete;  // holds pointers into its own buffer
  ContentText& operator=(const ContentText&) = delete;

  void reserve(std::size_t n) {
    if (std::size_t(cap_ - end_) < n) grow(n);
  }
  void operator+=(char c) {
    reserve(1);
    *end_++ = c;
  }
  void operator+=(std::string_view t) { append(t.data(), t.size()); }
  void append(const char* p, std::size_t n) {
    reserve(n);
    std::memcpy(end_, p, n);
    end_ += n;
  }
  // Copies all N bytes of `p` and keeps the first n (n <= N <= SLACK).
  template <std::size_t N>
  void append_prefix(const char (&p)[N], std::size_t n) {
    static_assert(N <= SLACK);
    reserve(SLACK);
    std::memcpy(end_, p, N);
    end_ += n;
  }
  bool empty() const { return end_ == buf_.data(); }
  char back() const { return end_[-1]; }
  void pop_back() { --end_; }
  std::string take() {
    buf_.resize(static_cast<std::size_t>(end_ - buf_.data()));
    end_ = cap_ = nullptr;
    return std::move(buf_);
  }

 private:
  void grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(end_ - buf_.data());
    buf_.resize(std::max(2 * buf_.size(), used + n + SLACK));
    end_ = buf_.data() + used;
    cap_ = buf_.data() + buf_.size();
  }

  std::string buf_;
  char* end_ = buf_.data();
  char* cap_ = buf_.data();
};

// The texts of the operands a document has written, by their f32 bits. A table
// repeats its column positions on every row and its row positions in every column,
// so most operands of a page are texts already made; a hit copies the bytes
// `append_number` would have written.
class NumberTexts {
 public:
  void append(ContentText& out, double value) {
    const float f = to_f32(value);
    if (f == 0.0f) {
      out += '0';
      return;
    }
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    Entry& e = entries_[(bits * 0x9E3779B1u) >> (32 - BITS)];
    if (e.length == 0 || e.bits != bits) {
      // Shortest fixed texts of an f32 are at most 48 characters; longer ones
      // (huge or tiny magnitudes) are written without keeping them.
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
      const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
      if (n > sizeof e.text) {
        out.append(buf, n);
        return;
      }
      std::memcpy(e.text, buf, n);
      e.length = static_cast<std::uint8_t>(n);
      e.bits = bits;
    }
    out.append_prefix(e.text, e.length);
  }

 private:
  static constexpr int BITS = 10;
  struct Entry {
    std::uint32_t bits = 0;
    std::uint8_t length = 0;  // 0: empty
    char text[19];
  };
  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << BITS);
};

struct PageWriter {
  const PdfPage& page;
  const std::vector<EmbeddedFont>& fonts;
  GlyphChoices& choices;
  NumberTexts& numbers;
  ContentText s;
  DrawState state;
  double last_size = std::numeric_limits<double>::quiet_NaN();
  std::string codes;
  std::string last_size_text;

  double px(double x) const { return x * PT_PER_MM; }
  double py(double y) const { return (page.height - y) * PT_PER_MM; }
  void put(double v) {
    numbers.append(s, v);
    s += ' ';
  }
  void put_point(PdfPoint p) {
    put(px(p.x));
    put(py(p.y));
  }

  const EmbeddedFont* font_for(bool bold) const {
    for (const auto& f : fonts)
      if (f.bold == bold) return &f;
    return nullptr;
  }

  void put_colour(PdfRgb c) {
    put(c.r / 255.0);
    put(c.g / 255.0);
    put(c.b / 255.0);
  }

  void fill_colour(PdfRgb c) {
    if (state.fill == c) return;
    put_colour(c);
    s += "rg\n";
    state.fill = c;
  }

  void text(const TextRun& run) {
    fill_colour(run.color);
    const EmbeddedFont* ef = font_for(run.bold);
    codes.clear();  // one buffer for every run of the page
    for (std::size_t at = 0; at < run.text.size();) {
      const auto lead = static_cast<unsigned char>(run.text[at]);
      const char32_t c = lead < 0x80 ? char32_t(run.text[at++]) : next_utf8(run.text, at);
      const std::int32_t id = ef->code[choices(run.bold, c).glyph];
      if (id < 0) continue;
      codes += static_cast<char>(id >> 8);
      codes += static_cast<char>(id & 0xFF);
    }
    // A left-aligned run starts at its anchor (the offset is 0 along any finite angle).
    const PdfPoint o =
        run.align == TextAlign::Left && std::isfinite(run.rotation) ? run.at : run.origin();
    s += "BT\n/";
    s += ef->resource_name;
    s += ' ';
    // Runs of a table share their size: its text is made once.
    if (run.size != last_size) {
      last_size = run.size;
      last_size_text.clear();
      append_number(last_size_text, run.size * PT_PER_MM);
      last_size_text += ' ';
    }
    s += last_size_text;
    s += "Tf\n";
    if (run.rotation == 0) {
      s += "1 0 0 1 ";  // cos 0, sin 0, -sin 0 (written 0), cos 0
    } else {
      const double theta = run.rotation * std::numbers::pi / 180.0;
      const double c = std::cos(theta), sn = std::sin(theta);
      put(c);
      put(sn);
      put(-sn);
      put(c);
    }
    put_point(o);
    s += "Tm\n";
    append_glyph_string(s, codes);
    s += " Tj\nET\n";
  }

  void path(const PdfPath& p) {
    if (p.fill) fill_colour(p.fill->color);
    if (p.stroke) {
      const PdfStroke& st = *p.stroke;
      if (state.stroke != st.color) {
        put_colour(st.color);
        s += "RG\n";
        state.stroke = st.color;
      }
      const float w = to_f32(st.width * PT_PER_MM);
      if (w < 0) fault("line width must be positive");
      if (state.width != w) {
        put(w);
        s += "w\n";
        state.width = w;
      }
      std::optional<std::pair<float, float>> dash;
      if (st.dash)
        dash = std::pair(to_f32(st.dash->first * PT_PER_MM), to_f32(st.dash->second * PT_PER_MM));
      if (!state.dash || *state.dash != dash) {
        s += dash ? "[" + num(dash->first) + ' ' + num(dash->second) + "] 0 d\n" : "[] 0 d\n";
        state.dash = dash;
      }
      if (state.cap != st.cap) {
        s += std::to_string(int(st.cap)) + " J\n";
        state.cap = st.cap;
      }
      if (state.join != st.join) {
        s += std::to_string(int(st.join)) + " j\n";
        state.join = st.join;
      }
    }
    for (const auto& seg : p.segments) {
      switch (seg.kind) {
        case PathSeg::Kind::MoveTo:
          put_point(seg.p1);
          s += "m\n";
          break;
        case PathSeg::Kind::LineTo:
          put_point(seg.p1);
          s += "l\n";
          break;
        case PathSeg::Kind::CurveTo:
          put_point(seg.p1);
          put_point(seg.p2);
          put_point(seg.p3);
          s += "c\n";
          break;
        case PathSeg::Kind::Close:
          s += "h\n";
          break;
      }
    }
    if (p.fill && p.stroke)
      s += p.fill->even_odd ? "B*\n" : "B\n";
    else if (p.fill)
      s += p.fill->even_odd ? "f*\n" : "f\n";
    else if (p.stroke)
      s += "S\n";
    else
      s += "n\n";  // neither stroked nor filled: end the path unpainted
  }

  std::string run() {
    s.reserve(page.ops.size() * 72);
    for (const auto& op : page.ops) {
      if (auto* t = std::get_if<TextRun>(&op))
        text(*t);
      else
        path(std::get<PdfPath>(op));
    }
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s.take();
  }
};

void write_outline_level(Writer& w, const std::vector<OutlineItem>& items, std::int32_t parent,
                         const std::vector<std::int32_t>& page_refs,
                         std::vector<std::int32_t>& numbers) {
  numbers.clear();
  for (std::size_t i = 0; i < items.size(); ++i) numbers.push_back(w.allocate());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const OutlineItem& item = items[i];
    std::vector<std::int32_t> children;
    if (!item.children.empty())
      write_outline_level(w, item.children, numbers[i], page_refs, children);
    std::string d = "<< /Title " + text_string(item.title) + " /Parent " + ref(parent);
    if (i > 0) d += " /Prev " + ref(numbers[i - 1]);
    if (i + 1 < items.size()) d += " /Next " + ref(numbers[i + 1]);
    if (!children.empty())
      d += " /First " + ref(children.front()) + " /Last " + ref(children.back()) + " /Count " +
           std::to_string(item.count() - 1);
    const std::size_t page = std::min(item.page, page_refs.size() - 1);
    d += " /Dest [" + ref(page_refs[page]) + " /Fit] >>";
    w.object(numbers[i], d);
  }
}

// A field of exactly `width` characters, a "+" allowed in place of the first digit.
std::optional<unsigned> field(std::string_view s, std::size_t at, std::size_t width) {
  if (at + width > s.size()) return std::nullopt;
  unsigned v = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = s[at + i];
    if (i == 0 && c == '+') continue;
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + unsigned(c - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return v;
}

std::string two(unsigned v) {
  return std::string{char('0' + v / 10 % 10), char('0' + v % 10)};
}

}  // namespace

std::size_t OutlineItem::count() const {
  std::size_t n = 1;
  for (const auto& c : children) n += c.count();
  return n;
}

OutlineItem OutlineItem::shifted(std::size_t offset) const {
  OutlineItem out{title, {}, page + offset};
  for (const auto& c : children) out.children.push_back(c.shifted(offset));
  return out;
}

std::string pdf_number(double value) {
  return num(value);
}

std::string subset_tag(std::span<const std::uint16_t> face_ids) {
  std::uint64_t h = FNV_BASIS;
  for (auto g : face_ids) {
    const char two_bytes[2] = {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    fnv(h, {two_bytes, 2});
  }
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

std::optional<std::string> pdf_date(std::string_view text) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = field(text, 0, 4), month = field(text, 5, 2), day = field(text, 8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12) return std::nullopt;
  const unsigned y = std::min(*year, 9999u), d = std::clamp(*day, 1u, 31u);
  std::string out = "D:" + two(y / 100) + two(y % 100) + two(*month) + two(d);
  if (text.size() == 10) return out;
  if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
  const std::string_view rest = text.substr(11);
  const auto hours = field(rest, 0, 2), minutes = field(rest, 3, 2);
  if (!hours || !minutes) return std::nullopt;
  out += two(std::min(*hours, 23u)) + two(std::min(*minutes, 59u));
  std::optional<unsigned> seconds;
  if (rest.size() > 5 && rest[5] == ':') seconds = field(rest, 6, 2);
  // The zone: UTC, an offset, or none.
  bool utc = false;
  std::optional<std::pair<int, unsigned>> offset;  // signed hours, minutes
  const std::size_t z = rest.find_first_of("Z+-");
  if (z != std::string_view::npos) {
    if (z + 1 == rest.size() && rest[z] == 'Z') {
      utc = true;
    } else if (rest.size() - z >= 6) {
      const auto oh = field(rest, z + 1, 2), om = field(rest, z + 4, 2);
      if (!oh || !om) return std::nullopt;
      const int h = int(std::min(*oh, 23u));
      offset = std::pair(rest[z] == '-' ? -h : h, std::min(*om, 59u));
    }
  }
  if (!seconds) return out;
  out += two(std::min(*seconds, 59u));
  if (utc || (offset && offset->first == 0 && offset->second == 0))
    out += 'Z';
  else if (offset)
    out += (offset->first < 0 ? "-" : "+") + two(unsigned(std::abs(offset->first))) + "'" +
           two(offset->second);
  return out;
}

std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK)
    fault("compressing in memory");
  out.resize(size);
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> write_pdf_document(
    const std::vector<PdfPage>& pages, const std::vector<OutlineItem>& outline,
    const DocumentInfo& info) {
  if (pages.empty()) return std::unexpected("The document has no pages.");
  const PdfFonts& faces = pdf_fonts();

  GlyphChoices choices(faces);
  // Glyphs used per face, each with the first character recorded for it.
  std::vector<std::uint32_t> used[2] = {std::vector<std::uint32_t>(65536, UNUSED),
                                        std::vector<std::uint32_t>(65536, UNUSED)};
  bool face_used[2] = {false, false};
  for (const auto& page : pages)
    for (const auto& op : page.ops)
      if (auto* t = std::get_if<TextRun>(&op)) {
        face_used[t->bold] = true;
        for (std::size_t at = 0; at < t->text.size();) {
          const auto lead = static_cast<unsigned char>(t->text[at]);
          const char32_t c = lead < 0x80 ? char32_t(t->text[at++]) : next_utf8(t->text, at);
          const GlyphChoice g = choices(t->bold, c);
          if (used[t->bold][g.glyph] == UNUSED) used[t->bold][g.glyph] = g.shown;
        }
      }

  // The fonts as the pages refer to them: resource names and glyph codes.
  std::vector<EmbeddedFont> fonts;
  std::vector<std::string> font_names;  // the subset's /BaseFont
  for (int b = 0; b < 2; ++b) {
    if (!face_used[b]) continue;
    const PdfFont& face = faces[b == 1];
    std::vector<std::uint16_t> ids;
    for (std::size_t g = 0; g < used[b].size(); ++g)
      if (used[b][g] != UNUSED) ids.push_back(static_cast<std::uint16_t>(g));
    EmbeddedFont ef{kv_font::renumber_glyphs(ids), "F" + std::to_string(fonts.size()), b == 1, 0,
                    std::vector<std::int32_t>(65536, -1)};
    for (std::size_t i = 0; i < ef.renumbering.face_ids.size(); ++i)
      ef.code[ef.renumbering.face_ids[i]] = static_cast<std::int32_t>(i);
    font_names.push_back(
        pdf_name(subset_tag(ef.renumbering.face_ids) + "+" + face.postscript_name));
    fonts.push_back(std::move(ef));
  }

  // The font programs: each face's subset and character map, compressed. They
  // don't depend on the pages, so a long document makes them beside its pages.
  struct FontStreams {
    std::expected<std::size_t, std::string> length1 = 0;  // the subset's size
    std::vector<std::uint8_t> program, to_unicode;        // compressed
  };
  std::vector<FontStreams> programs(fonts.size());
  auto embed = [&] {
    Deflater deflate;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      const EmbeddedFont& ef = fonts[i];
      auto subset = kv_font::subset_face(faces[ef.bold].face, ef.renumbering.face_ids);
      if (!subset) {
        programs[i].length1 = std::unexpected(subset.error());
        continue;
      }
      programs[i].length1 = subset->size();
      const auto program = deflate(*subset);
      programs[i].program.assign(program.begin(), program.end());
      const auto cmap = deflate(to_unicode_cmap(used[ef.bold], ef.renumbering));
      programs[i].to_unicode.assign(cmap.begin(), cmap.end());
    }
  };
  std::size_t op_count = 0;
  for (const auto& page : pages) op_count += page.ops.size();

  NumberTexts numbers;
  std::vector<std::string> contents;
  contents.reserve(pages.size());
  {
    tbb::task_group beside;
    if (op_count >= PARALLEL_FONT_OPS && !fonts.empty())
      beside.run(embed);
    else
      embed();
    for (const auto& page : pages)
      contents.push_back(PageWriter{page, fonts, choices, numbers}.run());
    beside.wait();
  }
  for (const auto& p : programs)
    if (!p.length1)
      return std::unexpected("The font couldn't be embedded: " + p.length1.error() + ".");

  Writer w;
  Deflater deflate;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    EmbeddedFont& ef = fonts[i];
    const std::string& name = font_names[i];
    const PdfFont& face = faces[ef.bold];
    const double scale = 1000.0 / face.units_per_em;
    const std::int32_t n1 = w.allocate(), n2 = w.allocate(), n3 = w.allocate(), n4 = w.allocate(),
                       n5 = w.allocate();
    ef.font_ref = n1;
    w.object(n1, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                     " /Encoding /Identity-H /DescendantFonts [" + ref(n2) + "] /ToUnicode " +
                     ref(n5) + " >>");
    std::string widths;
    for (auto g : ef.renumbering.face_ids) {
      if (!widths.empty()) widths += ' ';
      widths += num(face.advance(g) * scale);
    }
    w.object(n2, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                     " /FontDescriptor " +
                     ref(n3) + " /DW 0 /CIDToGIDMap /Identity /W [0 [" + widths + "]] >>");
    double weight = 400;
    if (face.face.has_os2) weight = face.face.os2_length < 6 ? 0 : face.face.weight_class;
    const double stem_v = (10 + 220 * std::pow((weight - 50) / 900, 2)) * scale;
    const auto [asc, desc] = face.vertical_metrics();
    const auto& f = face.face;
    w.object(n3, "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [" +
                     num(f.x_min * scale) + ' ' + num(f.y_min * scale) + ' ' +
                     num(f.x_max * scale) + ' ' + num(f.y_max * scale) + "] /ItalicAngle " +
                     num(f.italic_angle.value_or(0)) + " /Ascent " + num(asc * scale) +
                     " /Descent " + num(desc * scale) + " /CapHeight " +
                     num(face.cap_height(face.units_per_em) * scale) + " /StemV " + num(stem_v) +
                     " /FontFile2 " + ref(n4) + " >>");
    w.stream(n4, " /Filter /FlateDecode /Length1 " + std::to_string(*programs[i].length1),
             programs[i].program);
    w.stream(n5, " /Filter /FlateDecode", programs[i].to_unicode);
  }

  std::string font_dict = "<<";
  for (const auto& f : fonts) font_dict += " /" + f.resource_name + ' ' + ref(f.font_ref);
  font_dict += " >>";

  // The /ID hash is one long chain of dependent multiplies, a tenth of the work of
  // the deflates and independent of them: in a document big enough to be worth
  // waking a second thread for, it runs while they do.
  std::uint64_t h1 = 0, h2 = 0;
  auto hash = [&] {
    std::uint64_t h = FNV_BASIS;
    for (const auto& content : contents) fnv(h, content);
    fnv(h, info.title);
    h1 = h;
    fnv(h, info.subject);
    h2 = h;
  };
  std::vector<std::int32_t> page_refs;
  auto write_pages = [&] {
    for (std::size_t k = 0; k < pages.size(); ++k) {
      const std::int32_t pn = w.allocate(), cn = w.allocate();
      page_refs.push_back(pn);
      w.stream(cn, " /Filter /FlateDecode", deflate(contents[k]));
      w.object(pn, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                       num(pages[k].width * PT_PER_MM) + ' ' + num(pages[k].height * PT_PER_MM) +
                       "] /Contents " + ref(cn) + " /Resources << /Font " + font_dict + " >> >>");
    }
  };
  std::size_t content_bytes = 0;
  for (const auto& content : contents) content_bytes += content.size();
  if (content_bytes >= PARALLEL_HASH_BYTES) {
    // The deflates stay on this thread; a free worker takes the hash, or this
    // thread does once the pages are written.
    tbb::task_group beside;
    beside.run(hash);
    write_pages();
    beside.wait();
  } else {
    hash();
    write_pages();
  }
  std::string kids;
  for (auto r : page_refs) kids += (kids.empty() ? "" : " ") + ref(r);
  w.object(2,
           "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");

  std::string catalog = "<< /Type /Catalog /Pages 2 0 R /Lang (en)";
  if (!outline.empty()) {
    const std::int32_t root = w.allocate();
    std::vector<std::int32_t> top;
    write_outline_level(w, outline, root, page_refs, top);
    std::size_t all = 0;
    for (const auto& item : outline) all += item.count();
    w.object(root, "<< /Type /Outlines /First " + ref(top.front()) + " /Last " + ref(top.back()) +
                       " /Count " + std::to_string(all) + " >>");
    catalog += " /Outlines " + ref(root) + " /PageMode /UseOutlines";
  }
  w.object(1, catalog + " >>");

  std::string doc = "<< /Title " + text_string(info.title) + " /Subject " +
                    text_string(info.subject) +
                    " /Creator (Korvane) /Producer (Korvane kv-pdf 0.1.0)";
  if (info.date)
    if (auto d = pdf_date(*info.date)) doc += " /CreationDate (" + *d + ") /ModDate (" + *d + ")";
  w.object(3, doc + " >>");

  std::string id;
  for (auto v : {h1, h2})
    for (int i = 7; i >= 0; --i) id += static_cast<char>(v >> (8 * i) & 0xFF);
  return w.finish(hex_string(id));
}

}  // namespace kv_pdf
