#include "kv-render/png.hpp"

#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace kv_render {

namespace {

[[noreturn]] void fail(const char* stage, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", stage, why.c_str());
  std::abort();
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Chunks are at most an IDAT's 1 MiB and its type long.
std::uint32_t crc_of(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), p, static_cast<uInt>(n)));
}

// A whole chunk with its length, type and CRC (over type and data).
void append_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                  std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + 12 + n);
  put_u32(out.data() + at, static_cast<std::uint32_t>(n));
  std::memcpy(out.data() + at + 4, type, 4);
  if (n > 0) std::memcpy(out.data() + at + 8, data, n);
  put_u32(out.data() + at + 8 + n, crc_of(out.data() + at + 4, n + 4));
}

// The premultiplied colour as it is: every finished picture is opaque, where
// premultiplied and straight colours agree.
void canvas_rgb_row(const std::uint32_t* row, std::size_t width, std::uint8_t* out) {
  std::size_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time: red and blue trade places in each word, then
    // each pair of pixels closes up to six bytes in a 64-bit lane. Each store
    // writes two bytes beyond its six, which the next store or the next
    // pixel's bytes overwrite, so at least one pixel must follow.
    using Pixels = std::uint32_t __attribute__((vector_size(16)));
    using Pairs = std::uint64_t __attribute__((vector_size(16)));
    for (; x + 4 < width; x += 4, out += 12) {
      Pixels p;
      std::memcpy(&p, row + x, sizeof p);
      const Pixels rgb = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
      Pairs q;
      std::memcpy(&q, &rgb, sizeof q);
      const Pairs six = (q & 0xFFFFFF) | ((q >> 32) << 24);
      const std::uint64_t first = six[0], second = six[1];
      std::memcpy(out, &first, 8);
      std::memcpy(out + 6, &second, 8);
    }
  }
  for (; x < width; ++x, out += 3) {
    const std::uint32_t w = row[x];
    out[0] = static_cast<std::uint8_t>(w >> 16);
    out[1] = static_cast<std::uint8_t>(w >> 8);
    out[2] = static_cast<std::uint8_t>(w);
  }
}

// ---- Row filters --------------------------------------------------------

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// |v| of a filtered byte read as a signed value.
inline std::uint32_t signed_size(std::uint8_t v) {
  return v < 128 ? v : 256u - v;
}

inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// a: the byte one pixel to the left, b: above, c: above and to the left.
inline std::uint8_t predict(int filter, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  switch (filter) {
    case Sub:
      return a;
    case Up:
      return b;
    case Average:
      return static_cast<std::uint8_t>((a + b) >> 1);
    case Paeth:
      return paeth(a, b, c);
    default:
      return 0;
  }
}

// Sixteen bytes at a time, written with the compiler's vector types so the
// same code builds for SSE2 and NEON. All five predictors stay within 8-bit
// lanes. Average is (a & b) + ((a ^ b) >> 1). For Paeth, with pa = |b − c| and
// pb = |a − c|, the third distance |a + b − 2c| is pa + pb when b − c and
// a − c have the same sign, so then it is never the smallest and a or b wins
// by pa ≤ pb; otherwise it is |pa − pb|.
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Words = std::uint16_t __attribute__((vector_size(16)));

inline Bytes load(const std::uint8_t* p) {
  Bytes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline Bytes lanes_min(Bytes x, Bytes y) {
  return x < y ? x : y;
}
inline Bytes lanes_max(Bytes x, Bytes y) {
  return x > y ? x : y;
}
inline Bytes absdiff(Bytes x, Bytes y) {
  return lanes_max(x, y) - lanes_min(x, y);
}
// All ones where x ≤ y.
inline Bytes at_most(Bytes x, Bytes y) {
  return Bytes(lanes_min(x, y) == x);
}

inline Bytes paeth(Bytes a, Bytes b, Bytes c) {
  const Bytes pa = absdiff(b, c), pb = absdiff(a, c), pc = absdiff(pa, pb);
  const Bytes same_side = Bytes(at_most(c, b) == at_most(c, a));
  const Bytes take_a = at_most(pa, pb) & (same_side | at_most(pa, pc));
  const Bytes take_b = same_side | at_most(pb, pc);
  return (take_a & a) | (~take_a & ((take_b & b) | (~take_b & c)));
}

inline Bytes average(Bytes a, Bytes b) {
  return (a & b) + ((a ^ b) >> 1);
}

// The sizes of x − pred read as signed bytes, added pairwise into 16-bit lanes
// (each lane gains at most 256 a step).
inline Words sizes(Bytes x, Bytes pred) {
  const Bytes d = x - pred;
  const Bytes neg = Bytes{} - d;
  const Bytes s = d < neg ? d : neg;
  Words w;
  std::memcpy(&w, &s, sizeof w);
  return (w & 0xFF) + (w >> 8);
}

inline std::uint32_t lane_total(Words w) {
  std::uint32_t t = 0;
  for (int k = 0; k < 8; ++k) t += w[k];
  return t;
}

using Sums = std::uint32_t[5];

// The five filters' sums of output sizes for one row of n bytes, bpp bytes a
// pixel; prev is the row above (zeros above the first row).
void filter_sums(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                 Sums sums) {
  for (int f = 0; f < 5; ++f) sums[f] = 0;
  const std::size_t head = std::min(bpp, n);
  for (std::size_t i = 0; i < head; ++i)
    for (int f = 0; f < 5; ++f)
      sums[f] += signed_size(static_cast<std::uint8_t>(cur[i] - predict(f, 0, prev[i], 0)));
  std::size_t i = head;
  while (i + 16 <= n) {
    // 255 steps of at most 256 fit a 16-bit lane.
    Words none{}, sub{}, up{}, avg{}, pae{};
    for (int steps = 0; steps < 255 && i + 16 <= n; ++steps, i += 16) {
      const Bytes x = load(cur + i), a = load(cur + i - bpp), b = load(prev + i),
                  c = load(prev + i - bpp);
      none += sizes(x, Bytes{});
      sub += sizes(x, a);
      up += sizes(x, b);
      avg += sizes(x, average(a, b));
      pae += sizes(x, paeth(a, b, c));
    }
    sums[None] += lane_total(none);
    sums[Sub] += lane_total(sub);
    sums[Up] += lane_total(up);
    sums[Average] += lane_total(avg);
    sums[Paeth] += lane_total(pae);
  }
  for (; i < n; ++i) {
    const std::uint8_t a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
    for (int f = 0; f < 5; ++f)
      sums[f] += signed_size(static_cast<std::uint8_t>(cur[i] - predict(f, a, b, c)));
  }
}

template <int F>
inline Bytes predict_lanes(Bytes a, Bytes b, Bytes c) {
  if constexpr (F == Sub) return a;
  if constexpr (F == Up) return b;
  if constexpr (F == Average) return average(a, b);
  if constexpr (F == Paeth) return paeth(a, b, c);
  return Bytes{};
}

template <int F>
void apply_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                  std::uint8_t* out) {
  const std::size_t head = std::min(bpp, n);
  for (std::size_t i = 0; i < head; ++i)
    out[i] = static_cast<std::uint8_t>(cur[i] - predict(F, 0, prev[i], 0));
  std::size_t i = head;
  for (; i + 16 <= n; i += 16) {
    const Bytes v =
        load(cur + i) - predict_lanes<F>(load(cur + i - bpp), load(prev + i), load(prev + i - bpp));
    std::memcpy(out + i, &v, sizeof v);
  }
  for (; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(cur[i] - predict(F, cur[i - bpp], prev[i], prev[i - bpp]));
}

void apply_filter(int filter, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                  std::size_t bpp, std::uint8_t* out) {
  switch (filter) {
    case Sub:
      return apply_filter<Sub>(cur, prev, n, bpp, out);
    case Up:
      return apply_filter<Up>(cur, prev, n, bpp, out);
    case Average:
      return apply_filter<Average>(cur, prev, n, bpp, out);
    case Paeth:
      return apply_filter<Paeth>(cur, prev, n, bpp, out);
    default:
      std::memcpy(out, cur, n);
  }
}

// ---- Image data ---------------------------------------------------------

// Data bytes of every IDAT chunk but the last.
constexpr std::size_t kIdatData = std::size_t{1} << 20;

// The deflate input's size, the filter byte of each row counted; past 16 KiB
// it only matters that it is large.
std::size_t image_data_size(std::size_t row_bytes, std::uint32_t height) {
  return row_bytes < 16384 && height <= 16384 ? (row_bytes + 1) * height : SIZE_MAX;
}

// A small image needs no 32 KiB window: the zlib header then declares the
// smallest window that holds the whole image, with its check bits redone, the
// bytes the pictures have always had.
void narrow_declared_window(std::uint8_t* header, std::size_t data_size) {
  if (data_size > 16384) return;
  unsigned info = 7, half = 1u << 14;
  do {
    half >>= 1;
    --info;
  } while (info > 0 && data_size <= half);
  const unsigned cmf = 8 | info << 4;
  unsigned flags = header[1] & 0xE0u;
  flags += 0x1F - ((cmf << 8) + flags) % 0x1F;
  header[0] = static_cast<std::uint8_t>(cmf);
  header[1] = static_cast<std::uint8_t>(flags);
}

// Deflates the filtered rows straight into the file's bytes and cuts the
// stream into IDAT chunks as it goes.
class IdatWriter {
 public:
  IdatWriter(std::vector<std::uint8_t>& out, std::size_t data_size)
      : out_(out), pos_(out.size()), data_size_(data_size) {
    // zlib's fastest level, nothing else changed.
    if (deflateInit(&z_, 1) != Z_OK) fail("PNG data", z_.msg ? z_.msg : "deflate setup");
  }
  ~IdatWriter() { deflateEnd(&z_); }
  IdatWriter(const IdatWriter&) = delete;
  IdatWriter& operator=(const IdatWriter&) = delete;

  void write(const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
      const std::size_t step = std::min<std::size_t>(n, 1u << 30);
      pump(data, step, Z_NO_FLUSH, "PNG data");
      data += step;
      n -= step;
    }
  }

  void finish() {
    pump(nullptr, 0, Z_FINISH, "PNG end");
    close_chunk();
    out_.resize(pos_);
  }

 private:
  void pump(const std::uint8_t* data, std::size_t n, int flush, const char* stage) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
      if (data_at_ == 0) open_chunk();
      const std::size_t room = kIdatData - (pos_ - data_at_);
      if (room == 0) {
        close_chunk();
        continue;
      }
      reserve(pos_ + std::min<std::size_t>(room, 1u << 16));
      const std::size_t avail = std::min(room, out_.size() - pos_);
      z_.next_out = out_.data() + pos_;
      z_.avail_out = static_cast<uInt>(avail);
      const int ret = deflate(&z_, flush);
      pos_ += avail - z_.avail_out;
      if (ret == Z_STREAM_END) return;
      if (ret != Z_OK && ret != Z_BUF_ERROR) fail(stage, z_.msg ? z_.msg : "deflate");
      if (flush == Z_NO_FLUSH && z_.avail_in == 0 && z_.avail_out > 0) return;
    }
  }

  void reserve(std::size_t size) {
    if (out_.size() < size) out_.resize(std::max(size, out_.size() + out_.size() / 2));
  }

  void open_chunk() {
    reserve(pos_ + 8);
    std::memcpy(out_.data() + pos_ + 4, "IDAT", 4);
    pos_ += 8;
    data_at_ = pos_;
  }

  // A chunk left empty when the stream ended on a chunk's edge is dropped.
  void close_chunk() {
    if (data_at_ == 0) return;
    const std::size_t n = pos_ - data_at_;
    if (n == 0) {
      pos_ -= 8;
    } else {
      if (first_) narrow_declared_window(out_.data() + data_at_, data_size_);
      first_ = false;
      put_u32(out_.data() + data_at_ - 8, static_cast<std::uint32_t>(n));
      reserve(pos_ + 4);
      put_u32(out_.data() + pos_, crc_of(out_.data() + data_at_ - 4, n + 4));
      pos_ += 4;
    }
    data_at_ = 0;
  }

  std::vector<std::uint8_t>& out_;
  z_stream z_{};
  std::size_t pos_;          // the next byte deflate writes
  std::size_t data_at_ = 0;  // the open chunk's first data byte; 0 for none
  std::size_t data_size_;
  bool first_ = true;
};

// The PNG of width × height pixels of bpp bytes, row y given by row(y, scratch)
// as a pointer to its bytes (the scratch row may hold them). Each row gets the
// filter whose output bytes, read as signed, have the least sum of sizes, the
// earlier filter winning a tie (None, Sub, Up, Average, Paeth); a single row
// has no row above to use, a single column no pixel to the left.
template <class RowFn>
std::vector<std::uint8_t> encode_rows(std::uint32_t width, std::uint32_t height,
                                      std::uint8_t colour_type, RowFn&& row) {
  const std::size_t bpp = colour_type == 6 ? 4 : 3;
  const std::size_t n = std::size_t{width} * bpp;
  const std::size_t data_size = image_data_size(n, height);
  bool allowed[5] = {true, true, true, true, true};
  if (height == 1) allowed[Up] = allowed[Average] = allowed[Paeth] = false;
  if (width == 1) allowed[Sub] = allowed[Average] = allowed[Paeth] = false;
  const bool only_none = !allowed[Sub] && !allowed[Up];

  std::vector<std::uint8_t> out;
  // Pictures deflate to about an eighth of their rows; more is grown into.
  out.reserve(4096 + std::min<std::size_t>((n + 1) / 8 * height, std::size_t{64} << 20));
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), signature, signature + 8);
  std::uint8_t ihdr[13];
  put_u32(ihdr, width);
  put_u32(ihdr + 4, height);
  ihdr[8] = 8;            // bit depth
  ihdr[9] = colour_type;  // 2 RGB, 6 RGBA
  ihdr[10] = 0;           // deflate
  ihdr[11] = 0;           // the five adaptive filters
  ihdr[12] = 0;           // not interlaced
  append_chunk(out, "IHDR", ihdr, sizeof ihdr);

  {
    IdatWriter idat(out, data_size);
    std::vector<std::uint8_t> zeros(n, 0), scratch(2 * n), filtered(n + 1);
    const std::uint8_t* prev = zeros.data();
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* cur = row(y, scratch.data() + (y & 1) * n);
      int best = None;
      if (!only_none) {
        Sums sums;
        filter_sums(cur, prev, n, bpp, sums);
        for (int f = Sub; f <= Paeth; ++f)
          if (allowed[f] && sums[f] < sums[best]) best = f;
      }
      filtered[0] = static_cast<std::uint8_t>(best);
      apply_filter(best, cur, prev, n, bpp, filtered.data() + 1);
      idat.write(filtered.data(), n + 1);
      prev = cur;
    }
    idat.finish();
  }
  append_chunk(out, "IEND", nullptr, 0);
  return out;
}

void check_size(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type) {
  if (colour_type != 2 && colour_type != 6) fail("PNG header", "colour type");
  if (width == 0 || height == 0) fail("PNG header", "zero width or height");
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    fail("PNG header", "width or height past 2^31 - 1");
}

}  // namespace

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint8_t colour_type) {
  check_size(width, height, colour_type);
  const std::size_t n = std::size_t{width} * (colour_type == 6 ? 4 : 3);
  if (n > std::numeric_limits<std::size_t>::max() / height || pixels.size() != n * height)
    fail("PNG data", "buffer length does not match the size");
  return encode_rows(width, height, colour_type, [&](std::uint32_t y, std::uint8_t*) {
    return pixels.data() + std::size_t{y} * n;
  });
}

std::vector<std::uint8_t> canvas_rgb_bytes(const Canvas& canvas) {
  const std::size_t width = canvas.width_;
  std::vector<std::uint8_t> out(width * canvas.height_ * 3);
  cairo_surface_flush(canvas.surface_);
  const unsigned char* data = cairo_image_surface_get_data(canvas.surface_);
  const std::size_t stride =
      static_cast<std::size_t>(cairo_image_surface_get_stride(canvas.surface_));
  for (std::size_t y = 0; y < canvas.height_; ++y)
    canvas_rgb_row(reinterpret_cast<const std::uint32_t*>(data + y * stride), width,
                   out.data() + y * width * 3);
  return out;
}

std::vector<std::uint8_t> canvas_rgba_bytes(const Canvas& canvas) {
  std::vector<std::uint8_t> out = canvas.rgba_bytes();
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const std::uint8_t alpha = out[i + 3];
    if (alpha == 255) continue;
    const double a = alpha / 255.0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double v = out[i + k] / a + 0.5;
      // 0 / 0 is not a number: a transparent pixel keeps colour 0.
      out[i + k] = std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return out;
}

// The canvas's rows are turned into RGB one at a time, as the encoder reaches
// them, instead of into a whole RGB copy of the picture first.
std::vector<std::uint8_t> encode_canvas_png(const Canvas& canvas) {
  check_size(canvas.width_, canvas.height_, 2);
  cairo_surface_flush(canvas.surface_);
  const unsigned char* data = cairo_image_surface_get_data(canvas.surface_);
  const std::size_t stride =
      static_cast<std::size_t>(cairo_image_surface_get_stride(canvas.surface_));
  const std::size_t width = canvas.width_, height = canvas.height_;
  return encode_rows(canvas.width_, canvas.height_, 2, [&](std::uint32_t y, std::uint8_t* rgb) {
    // The next row is asked for now, so that it is in cache by the time this
    // row has been filtered and deflated.
    if (y + 1 < height)
      for (std::size_t at = 0; at < width * 4; at += 64)
        __builtin_prefetch(data + (y + 1) * stride + at);
    canvas_rgb_row(reinterpret_cast<const std::uint32_t*>(data + y * stride), width, rgb);
    return static_cast<const std::uint8_t*>(rgb);
  });
}

}  // namespace kv_render
