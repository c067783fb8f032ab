// The picture foundations against their bare references, measured in one run:
//   - encode_canvas_png of a 1600 × 1200 picture against zlib compress2 at
//     level 1 of the same rows, filtered beforehand by the same least-sum
//     choice;
//   - 2,000 designator tags against filling the same glyph paths built once;
//   - parse_render_args of 10,000 argument objects against kv-json's parse of
//     their texts.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-render/font.hpp"
#include "kv-render/png.hpp"
#include "kv-render/tool/args.hpp"

namespace {

using namespace kv_render;

// Something shaped like a board picture: a background, a board body, tracks,
// pads and lettering.
Canvas board_like_picture() {
  auto c = *Canvas::make(1600, 1200);
  c.clear({244, 246, 242, 255});
  c.rounded_box({120, 90, 1520, 1110}, 24, {22, 80, 40, 255}, Outline{{230, 230, 210, 255}, 3});
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(140, 1500), y(110, 1090);
  PathBuilder tracks;
  for (int i = 0; i < 600; ++i) {
    const float x0 = x(rng), y0 = y(rng);
    tracks.move_to(x0, y0);
    tracks.line_to(x0 + 120, y0);
    tracks.line_to(x0 + 180, y0 + 60);
  }
  c.stroke_path(*std::move(tracks).finish(), {200, 150, 60, 255}, 3, LineCap::Round);
  for (int i = 0; i < 1500; ++i) c.dot(x(rng), y(rng), 5, {210, 200, 170, 255});
  for (int i = 0; i < 300; ++i) c.text("R" + std::to_string(i), x(rng), y(rng), AlignCentre, {.size = 12, .colour = {250, 250, 250, 255}});
  return c;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows with their filter bytes, each filter the one with the least sum of
// absolute signed outputs.
std::vector<std::uint8_t> filtered_rows(const std::vector<std::uint8_t>& rgb, std::size_t w, std::size_t h) {
  const std::size_t row = w * 3;
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> prev(row, 0), cand(row), best(row);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* cur = rgb.data() + y * row;
    long best_sum = -1;
    std::uint8_t best_type = 0;
    for (std::uint8_t type = 0; type < 5; ++type) {
      long sum = 0;
      for (std::size_t i = 0; i < row; ++i) {
        const int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
        const int pred = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
        cand[i] = static_cast<std::uint8_t>(cur[i] - pred);
        sum += std::abs(static_cast<int>(static_cast<std::int8_t>(cand[i])));
      }
      if (best_sum < 0 || sum < best_sum) best_sum = sum, best_type = type, best = cand;
    }
    out.push_back(best_type);
    out.insert(out.end(), best.begin(), best.end());
    prev.assign(cur, cur + row);
  }
  return out;
}

void BM_EncodeCanvasPng(benchmark::State& state) {
  const Canvas c = board_like_picture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = encode_canvas_png(c);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeCanvasPng)->Unit(benchmark::kMillisecond);

void BM_DeflateFilteredRowsReference(benchmark::State& state) {
  const Canvas c = board_like_picture();
  const auto rows = filtered_rows(canvas_rgb_bytes(c), 1600, 1200);
  std::vector<Bytef> out(compressBound(static_cast<uLong>(rows.size())));
  uLongf n = 0;
  for (auto _ : state) {
    n = static_cast<uLongf>(out.size());
    compress2(out.data(), &n, rows.data(), static_cast<uLong>(rows.size()), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["zlib_bytes"] = static_cast<double>(n);
}
BENCHMARK(BM_DeflateFilteredRowsReference)->Unit(benchmark::kMillisecond);

std::vector<std::string> tag_texts() {
  std::mt19937 rng(11);
  const char* prefixes[] = {"R", "C", "U", "J", "SW", "LED", "Q", "TP"};
  std::vector<std::string> out;
  for (int i = 0; i < 2000; ++i) {
    std::string t = prefixes[rng() % 8] + std::to_string(rng() % 100000);
    t.resize(std::min<std::size_t>(t.size(), 4 + rng() % 5), '0');
    while (t.size() < 4) t += "0";
    out.push_back(t);
  }
  return out;
}

const TextStyle kTagText{.size = 11, .colour = {20, 20, 20, 255}, .bold = true};
const TagStyle kTag{Outline{{20, 20, 20, 255}, 1}, {250, 220, 0, 255}, 2};

void BM_Tags(benchmark::State& state) {
  const auto texts = tag_texts();
  auto c = *Canvas::make(1600, 1200);
  for (auto _ : state) {
    for (std::size_t i = 0; i < texts.size(); ++i)
      c.tag(texts[i], 40 + static_cast<float>(i % 40) * 38, 20 + static_cast<float>(i / 40) * 23, kTagText, kTag);
  }
}
BENCHMARK(BM_Tags)->Unit(benchmark::kMillisecond);

void BM_PrebuiltGlyphFillsReference(benchmark::State& state) {
  const auto texts = tag_texts();
  const PictureFont& bold = picture_fonts()[1];
  std::vector<Path> paths;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const float cx = 40 + static_cast<float>(i % 40) * 38, cy = 20 + static_cast<float>(i / 40) * 23;
    const float w = picture_text_width(kTagText, texts[i]);
    if (auto p = text_path(bold, texts[i], kTagText.size, cx - w / 2, cy + cap_height(bold, kTagText.size) / 2))
      paths.push_back(*std::move(p));
  }
  auto c = *Canvas::make(1600, 1200);
  for (auto _ : state)
    for (const Path& p : paths) c.fill_path(p, kTagText.colour);
}
BENCHMARK(BM_PrebuiltGlyphFillsReference)->Unit(benchmark::kMillisecond);

std::vector<std::string> argument_texts() {
  const char* shapes[] = {
      R"({"view": "board", "side": "bottom", "layers": ["F.Cu", "B.SilkS", "outline"], "width": 1200, "nets": ["GND", "VBUS"], "markers": true})",
      R"({"view": "schematic", "sheet": 2, "highlight": ["U1", "mcu"], "focus": {"block": "mcu"}})",
      R"({"view": "3d", "azimuth": 30, "elevation": 45, "parts": ["U1", "J1"], "width": 800, "height": 600})",
      R"({"view": "board", "focus": {"region": {"min": [0, 0], "max": [10, 5]}}, "style": "diagram", "ratsnest": true})",
      R"({"view": "board", "zoom": 2})",
  };
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i) out.emplace_back(shapes[i % 5]);
  return out;
}

void BM_ParseRenderArgs(benchmark::State& state) {
  std::vector<kv_json::Value> values;
  for (const auto& t : argument_texts()) values.push_back(*kv_json::parse_json_value(t));
  for (auto _ : state)
    for (const auto& v : values) benchmark::DoNotOptimize(parse_render_args(v));
}
BENCHMARK(BM_ParseRenderArgs)->Unit(benchmark::kMillisecond);

void BM_JsonParseReference(benchmark::State& state) {
  const auto texts = argument_texts();
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(kv_json::parse_json_value(t));
}
BENCHMARK(BM_JsonParseReference)->Unit(benchmark::kMillisecond);

}  // namespace
