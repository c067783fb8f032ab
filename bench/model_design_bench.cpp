// A design at the document's limits (1,000 parts, 20,000 track segments, 10,000
// vias, 100 zones), read into records and written back in canonical form, against
// parsing and writing the same JSON with the value layer alone, in one run. The
// records' cost is the difference between each pair (for writing, against both the
// bare text and a canonical tree made, written and freed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/write_design.hpp"

namespace {

using namespace kv_model;

constexpr std::size_t PARTS = 1000;
constexpr std::size_t TRACKS = 5000;  // 4 segments each
constexpr std::size_t VIAS = 10000;
constexpr std::size_t ZONES = 100;

double coordinate(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> coord(0.0, 150.0);
  return std::round(coord(rng) * 1000) / 1000;  // micrometre grid
}

XyPair point(std::mt19937_64& rng) {
  return XyPair{Expr{coordinate(rng)}, Expr{coordinate(rng)}};
}

std::string net_name(std::size_t i) {
  return "N" + std::to_string(i % 400);
}

Design limit_design() {
  std::mt19937_64 rng(7);
  Design d = new_design("Limits");
  d.board = Board{};
  d.board->outline = RectOutline{XyPair{Expr{150.0}, Expr{150.0}}, Expr{1.0}, {}};
  d.board->layers = 4;
  for (std::size_t i = 0; i < PARTS; ++i) {
    Part part;
    part.id = "p" + std::to_string(i);
    part.part = "passives/resistor_0603";
    part.value = "10k";
    part.package = "0603";
    d.parts.push_back(std::move(part));
    Placement place;
    place.at = point(rng);
    place.rotate = Expr{static_cast<double>(rng() % 4) * 90.0};
    d.layout.place.emplace(*parse_part_path("p" + std::to_string(i)), place);
  }
  for (std::size_t i = 0; i < TRACKS; ++i) {
    Track track;
    track.id = "t" + std::to_string(i);
    track.net = net_name(i);
    track.layer = (i % 2) ? CopperLayer::Back : CopperLayer::Front;
    track.width = Expr{0.25};
    for (int k = 0; k < 5; ++k) track.path.emplace_back(point(rng));
    track.auto_routed = i % 3 == 0;
    d.layout.tracks.push_back(std::move(track));
  }
  for (std::size_t i = 0; i < VIAS; ++i) {
    Via via;
    via.id = "v" + std::to_string(i);
    via.net = net_name(i);
    via.at = point(rng);
    via.drill = Expr{0.3};
    via.diameter = Expr{0.6};
    d.layout.vias.push_back(std::move(via));
  }
  for (std::size_t i = 0; i < ZONES; ++i) {
    Zone zone;
    zone.id = "z" + std::to_string(i);
    zone.net = "GND";
    zone.layers = {CopperLayer::Inner1, CopperLayer::Inner2};
    PolygonOutline outline;
    for (int k = 0; k < 8; ++k) outline.points.emplace_back(point(rng));
    zone.outline = Area{std::move(outline)};
    zone.priority = static_cast<std::uint32_t>(i % 3);
    d.layout.zones.push_back(std::move(zone));
  }
  return d;
}

struct Fixture {
  Design design = limit_design();
  std::string text = kv_json::to_compact(write_design(design).value());
  kv_json::Value value = *kv_json::parse_json_value(text);
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fixture().text.size()));
}

void BM_ReadValueOnly(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::parse_json_value(f.text));
  set_bytes(state);
}

void BM_ReadDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(f.text);
    benchmark::DoNotOptimize(parse_design(*value));
  }
  set_bytes(state);
}

void BM_WriteValueOnly(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::to_compact(f.value));
  set_bytes(state);
}

// The value layer doing all that write_design's caller pays for: a whole tree made
// (a copy of the parsed one), put in canonical form, written and freed. Writing
// alone (above) makes no tree, so it is the floor rather than the like.
void BM_WriteCanonicalValue(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv_json::to_compact(kv_json::canonical_json(f.value)));
  }
  set_bytes(state);
}

void BM_WriteDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kv_json::to_compact(write_design(f.design).value()));
  set_bytes(state);
}

void BM_SizeValueOnly(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::compact_size(f.value));
  set_bytes(state);
}

void BM_SizeDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(check_json_size(f.design, "The design would be"));
  set_bytes(state);
}

BENCHMARK(BM_ReadValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCanonicalValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeValueOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeDesign)->Unit(benchmark::kMillisecond);

}  // namespace
