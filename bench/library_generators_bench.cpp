// The IPC-style footprint generators through FootprintGenerator::build: every
// preset at every density, and sweeps (qfp 2 to 64 a side, bga 1 to 40 square
// at 0.5 to 1.27 pitch, no-lead 1 to 64 a side, small-outline 2 to 100 pins,
// every chip size and kind), beside writing each built footprint's JSON and
// reading it back in the same run. Counters give the time per footprint.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/generator.hpp"

namespace {

using kv_library::FootprintGenerator;

FootprintGenerator record(const std::string& generator, const std::string& params) {
  auto g = kv_json::from_text<FootprintGenerator>("{\"generator\":\"" + generator +
                                                  "\",\"params\":" + params + "}");
  return g ? *g : FootprintGenerator{};
}

const char* const DENSITIES[] = {"most", "nominal", "least"};

std::vector<FootprintGenerator> two_pad_parts() {
  std::vector<FootprintGenerator> out;
  for (const char* density : DENSITIES) {
    const std::string d = std::string(",\"density\":\"") + density + "\"}";
    for (const char* kind :
         {"resistor", "capacitor", "inductor", "ferrite-bead", "led", "diode", "fuse"}) {
      for (const char* size :
           {"0201", "0402", "0603", "0805", "1206", "1210", "1806", "1812", "2010", "2512"}) {
        out.push_back(record(
            "chip", std::string("{\"size\":\"") + size + "\",\"kind\":\"" + kind + "\"" + d));
      }
    }
    for (const char* p : {"SOD-123", "SOD-323", "SOD-523"}) {
      out.push_back(record("sod", std::string("{\"package\":\"") + p + "\"" + d));
    }
    for (const char* p : {"MiniMELF", "MELF"}) {
      out.push_back(record("melf", std::string("{\"package\":\"") + p + "\"" + d));
    }
    for (const char* p : {"SMA", "SMB", "SMC", "3216-18", "3528-21", "6032-28", "7343-31"}) {
      out.push_back(record("molded-body", std::string("{\"package\":\"") + p + "\"" + d));
    }
  }
  return out;
}

std::vector<FootprintGenerator> ic_presets() {
  std::vector<FootprintGenerator> out;
  for (const char* density : DENSITIES) {
    const std::string d = std::string(",\"density\":\"") + density + "\"}";
    for (const char* p :
         {"SOIC-8",   "SOIC-14",  "SOIC-16", "SOIC-8-208mil", "SOIC-16W", "SOIC-18W", "SOIC-20W",
          "SOIC-24W", "SOIC-28W", "TSSOP-8", "TSSOP-14",      "TSSOP-16", "TSSOP-20", "TSSOP-24",
          "TSSOP-28", "MSOP-8",   "MSOP-10", "SSOP-16",       "SSOP-20",  "SSOP-24",  "SSOP-28"}) {
      out.push_back(record("small-outline", std::string("{\"package\":\"") + p + "\"" + d));
    }
    for (const char* family : {"LQFP-", "TQFP-"}) {
      for (const char* n : {"32", "44", "48", "64", "100"}) {
        out.push_back(record("qfp", std::string("{\"package\":\"") + family + n + "\"" + d));
      }
    }
    for (const char* p : {"SOT-23", "SOT-23-5", "SOT-23-6", "SC-70-5", "SC-70-6"}) {
      out.push_back(record("sot", std::string("{\"package\":\"") + p + "\"" + d));
    }
  }
  return out;
}

std::vector<FootprintGenerator> sweep() {
  std::vector<FootprintGenerator> out;
  for (int n = 2; n <= 64; ++n) {
    const double body = n * 0.5 + 2;
    out.push_back(record("qfp", "{\"pinsPerSide\":" + std::to_string(n) +
                                    ",\"pitch\":0.5,\"body\":[" + std::to_string(body - 0.1) + "," +
                                    std::to_string(body + 0.1) + "],\"leadSpan\":[" +
                                    std::to_string(body + 1.9) + "," + std::to_string(body + 2.1) +
                                    "],\"leadWidth\":[0.17,0.27],\"height\":1.6}"));
  }
  for (const double pitch : {0.5, 0.65, 0.8, 1.0, 1.27}) {
    for (int n = 1; n <= 40; ++n) {
      const std::string body = std::to_string(n * pitch + 1);
      out.push_back(record("bga", "{\"rows\":" + std::to_string(n) + ",\"columns\":" +
                                      std::to_string(n) + ",\"pitch\":" + std::to_string(pitch) +
                                      ",\"ball\":" + std::to_string(pitch / 2) + ",\"body\":[" +
                                      body + "," + body + ",1]}"));
    }
  }
  for (int n = 1; n <= 64; ++n) {
    const double body = n * 0.5 + 1.5;
    const std::string range =
        "[" + std::to_string(body - 0.1) + "," + std::to_string(body + 0.1) + "]";
    out.push_back(
        record("no-lead", "{\"pinsX\":" + std::to_string(n) + ",\"pinsY\":" + std::to_string(n) +
                              ",\"pitch\":0.5,\"bodyX\":" + range + ",\"bodyY\":" + range +
                              ",\"terminalLength\":[0.3,0.5],\"terminalWidth\":[0.18,0.3],"
                              "\"height\":0.9,\"exposedPad\":[" +
                              std::to_string(body / 2) + "," + std::to_string(body / 2) + "]}"));
  }
  for (int pins = 2; pins <= 100; pins += 2) {
    out.push_back(
        record("small-outline", "{\"package\":\"SOIC-8\",\"pins\":" + std::to_string(pins) +
                                    ",\"bodyLength\":[" + std::to_string(pins * 0.635) + "," +
                                    std::to_string(pins * 0.635 + 0.2) + "]}"));
  }
  return out;
}

// Only records that build: a chip size without body data for its kind (1806
// for all but inductors) is refused at once and would flatter the figures.
std::vector<FootprintGenerator> buildable(std::vector<FootprintGenerator> records) {
  std::erase_if(records, [](const FootprintGenerator& g) { return !g.build(); });
  return records;
}

const std::vector<FootprintGenerator>& group(int which) {
  static const std::vector<FootprintGenerator> groups[] = {
      buildable(two_pad_parts()), buildable(ic_presets()), buildable(sweep())};
  return groups[which];
}

void per_footprint(benchmark::State& state, std::size_t count) {
  state.counters["per_footprint"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert |
                                      benchmark::Counter::kIsIterationInvariant);
}

void BM_Build(benchmark::State& state) {
  const auto& records = group(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const FootprintGenerator& g : records) {
      auto fp = g.build();
      benchmark::DoNotOptimize(fp);
    }
  }
  state.counters["footprints"] = static_cast<double>(records.size());
  per_footprint(state, records.size());
}

void BM_JsonWriteRead(benchmark::State& state) {
  std::vector<kv_library::Footprint> built;
  for (const FootprintGenerator& g : group(static_cast<int>(state.range(0)))) {
    if (auto fp = g.build()) built.push_back(std::move(*fp));
  }
  for (auto _ : state) {
    for (const kv_library::Footprint& fp : built) {
      auto back = kv_json::from_text<kv_library::Footprint>(kv_json::to_json_text(fp));
      benchmark::DoNotOptimize(back);
    }
  }
  per_footprint(state, built.size());
}

// One large quad package alone: 64 pins a side at 0.5 mm (256 pads), the case
// where the silkscreen's clearance from the pads costs most.
void BM_Quad256(benchmark::State& state) {
  const FootprintGenerator g =
      record("qfp",
             "{\"pinsPerSide\":64,\"pitch\":0.5,\"body\":[33.9,34.1],\"leadSpan\":[35.9,36.1],"
             "\"leadWidth\":[0.17,0.27],\"height\":1.6}");
  std::size_t pads = 0;
  for (auto _ : state) {
    auto fp = g.build();
    if (!fp) {
      state.SkipWithError(fp.error().c_str());
      return;
    }
    pads = fp->pads.size();
    benchmark::DoNotOptimize(fp);
  }
  state.counters["pads"] = static_cast<double>(pads);
}
BENCHMARK(BM_Quad256)->Unit(benchmark::kMicrosecond);

// 0: chips and other two-pad parts, 1: IC presets, 2: the sweeps.
BENCHMARK(BM_Build)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWriteRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
