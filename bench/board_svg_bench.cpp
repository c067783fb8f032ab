// The SVG drawing import against expat alone on the same bytes (empty handlers): three
// generated logos of about 50,000 ring points each, filled non-zero, an even-odd
// compound path, and stroked lines. The ratio of each import to its parse is the figure.
#define XML_DTD 1
#include <expat.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kv-board/svg.hpp"

namespace {

std::string polygon_points(double cx, double cy, double r, int n, double wobble) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    const double rr = r * (1 + wobble * std::sin(7 * a));
    s += std::to_string(cx + rr * std::cos(a)) + "," + std::to_string(cy + rr * std::sin(a)) + " ";
  }
  return s;
}

std::string header() {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="200mm" viewBox="0 0 1000 1000">)";
}

// 500 filled polygons of 100 points.
std::string filled_logo() {
  std::string s = header();
  for (int i = 0; i < 500; ++i)
    s += "<polygon points=\"" +
         polygon_points(20 + (i % 25) * 40, 20 + (i / 25) * 48, 18, 100, 0.1) + "\"/>";
  return s + "</svg>";
}

// One even-odd path of 250 rings of 200 points, overlapping in rows.
std::string even_odd_logo() {
  std::string s = header() + R"(<path fill-rule="evenodd" d=")";
  for (int i = 0; i < 250; ++i) {
    const std::string pts = polygon_points(30 + (i % 25) * 38, 40 + (i / 25) * 95, 30, 200, 0.05);
    s += "M" + pts + "Z ";
  }
  return s + "\"/></svg>";
}

// 200 stroked zigzag lines of 60 points, round joins.
std::string stroked_logo() {
  std::string s = header();
  for (int i = 0; i < 200; ++i) {
    s +=
        R"(<polyline fill="none" stroke="black" stroke-width="2" stroke-linejoin="bevel" points=")";
    for (int k = 0; k < 60; ++k)
      s += std::to_string(10 + k * 16) + "," + std::to_string(5 + i * 5 + (k % 2) * 3) + " ";
    s += "\"/>";
  }
  return s + "</svg>";
}

void on_start(void*, const XML_Char*, const XML_Char**) {}
void on_end(void*, const XML_Char*) {}
void on_text(void*, const XML_Char*, int) {}

void run_expat(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_text);
    benchmark::DoNotOptimize(XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE));
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void run_import(benchmark::State& state, const std::string& doc) {
  std::size_t points = 0;
  for (auto _ : state) {
    auto r = kv_board::import_svg_artwork(doc, {});
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    points = 0;
    for (const auto& ring : r->rings) points += ring.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["ring_points"] = static_cast<double>(points);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

const std::string FILLED = filled_logo();
const std::string EVEN_ODD = even_odd_logo();
const std::string STROKED = stroked_logo();

void BM_FilledExpat(benchmark::State& s) {
  run_expat(s, FILLED);
}
void BM_FilledImport(benchmark::State& s) {
  run_import(s, FILLED);
}
void BM_EvenOddExpat(benchmark::State& s) {
  run_expat(s, EVEN_ODD);
}
void BM_EvenOddImport(benchmark::State& s) {
  run_import(s, EVEN_ODD);
}
void BM_StrokedExpat(benchmark::State& s) {
  run_expat(s, STROKED);
}
void BM_StrokedImport(benchmark::State& s) {
  run_import(s, STROKED);
}

BENCHMARK(BM_FilledExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvenOddExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvenOddImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokedExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokedImport)->Unit(benchmark::kMillisecond);

}  // namespace
