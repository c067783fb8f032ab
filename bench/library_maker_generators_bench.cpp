// The maker, connector and mechanical generators through
// FootprintGenerator::build, per footprint, over a sweep: headers 1 x 1 to
// 2 x 40 in every style, JST 1 to 16 pins in every series and entry, every
// fixed layout, land patterns with rings, paste windows and paste grids;
// beside writing and reading each built footprint's JSON in the same run.
// Aim: well under 1 ms per footprint.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/generator.hpp"

namespace {

using kv_library::FootprintGenerator;

std::vector<FootprintGenerator> records(int family) {
  std::vector<std::string> texts;
  if (family == 0) {
    for (const char* pitch : {"2.54", "2.0", "1.27"}) {
      for (int rows = 1; rows <= 2; ++rows) {
        for (int pins = 1; pins <= 40; ++pins) {
          for (const char* style : {"vertical", "horizontal", "smd"}) {
            texts.push_back(std::string(R"({"generator":"pin-header","params":{"pitch":)") + pitch +
                            R"(,"rows":)" + std::to_string(rows) + R"(,"pinsPerRow":)" +
                            std::to_string(pins) + R"(,"style":")" + style + "\"}}");
          }
        }
      }
    }
  } else if (family == 1) {
    for (const char* series : {"PH", "XH", "SH", "GH"}) {
      for (int pins = 1; pins <= 16; ++pins) {
        for (const char* style : {"vertical", "horizontal"}) {
          texts.push_back(std::string(R"({"generator":"jst","params":{"series":")") + series +
                          R"(","pins":)" + std::to_string(pins) + R"(,"style":")" + style + "\"}}");
        }
      }
    }
  } else if (family == 2) {
    texts = {
        R"({"generator":"usb-c","params":{"model":"HRO-TYPE-C-31-M-12"}})",
        R"({"generator":"usb-micro-b","params":{"model":"XKB-U254-051T-4BH83-F1S"}})",
        R"({"generator":"usb-a","params":{"model":"DS1095-WNR0"}})",
        R"({"generator":"barrel-jack","params":{"model":"PJ-002A"}})",
        R"({"generator":"rj45","params":{"model":"HR911105A"}})",
        R"({"generator":"rotary-encoder","params":{"model":"EC11E-switch"}})",
        R"({"generator":"rotary-encoder","params":{"model":"EC11E"}})",
        R"({"generator":"micro-sd","params":{"model":"DM3AT-SF-PEJM5"}})",
        R"({"generator":"sma","params":{"model":"BWSMA-KWE-Z001"}})",
        R"({"generator":"d-sub","params":{"pins":25}})",
        R"({"generator":"dpak","params":{"package":"D2PAK"}})",
        R"({"generator":"sot89","params":{}})",
        R"({"generator":"sot223","params":{}})",
        R"({"generator":"crystal-smd","params":{"package":"3225-4"}})",
        R"({"generator":"crystal-hc49-smd","params":{"package":"HC49-SD"}})",
        R"({"generator":"tactile-switch","params":{"package":"6x6-tht"}})",
        R"({"generator":"electrolytic","params":{"size":"10x10"}})",
        R"({"generator":"power-inductor","params":{"series":"SWPA8040"}})",
        R"({"generator":"mounting-hole","params":{"size":"M3","style":"platedVias"}})",
        R"({"generator":"fiducial","params":{}})",
        R"({"generator":"test-point","params":{"diameter":1.5,"drill":0.8}})",
        R"({"generator":"tag-connect","params":{"model":"TC2030-IDC-NL"}})",
        R"({"generator":"solder-jumper","params":{"pads":3}})",
        R"({"generator":"screw-terminal","params":{"pitch":5.08,"pins":16}})",
    };
  } else {
    for (int n = 1; n <= 16; ++n) {
      std::string pads;
      for (int k = 0; k < n; ++k) {
        const std::string x = std::to_string(k * 4);
        std::string pad = R"({"number":")" + std::to_string(k + 1) + R"(","at":[)" + x + ",0]";
        if (k % 3 == 0) {
          pad += R"(,"size":[3,3],"shape":"circle","inner":1.2,"pasteGap":0.3})";
        } else if (k % 3 == 1) {
          pad += R"(,"size":[2,2],"shape":"rect","pasteWindows":[{"at":[)" + x +
                 R"(,0.5],"size":[1.8,0.8]},{"at":[)" + x + R"(,-0.5],"size":[1.8,0.8]}]})";
        } else {
          pad += R"(,"size":[3,3],"exposed":true,"pasteGap":0.3})";
        }
        pads += (k ? "," : "") + pad;
      }
      texts.push_back(R"({"generator":"land-pattern","params":{"name":"LP","source":"d","pads":[)" +
                      pads + R"(],"bodyFamily":"chip","body":[)" + std::to_string(4 * n) +
                      R"(,4,1],"bodyOffset":[)" + std::to_string(2 * (n - 1)) +
                      R"(,0],"pin1":"bar"}})");
    }
  }
  std::vector<FootprintGenerator> out;
  for (const std::string& t : texts) out.push_back(*kv_json::from_text<FootprintGenerator>(t));
  return out;
}

const char* const FAMILIES[] = {"headers", "jst", "fixed layouts", "land patterns"};

void BM_Build(benchmark::State& state) {
  const auto gens = records(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const FootprintGenerator& g : gens) {
      auto fp = g.build();
      benchmark::DoNotOptimize(fp);
    }
  }
  state.SetLabel(FAMILIES[state.range(0)]);
  state.counters["per_footprint"] = benchmark::Counter(
      static_cast<double>(gens.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Build)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_WriteAndReadJson(benchmark::State& state) {
  std::vector<kv_library::Footprint> built;
  for (const FootprintGenerator& g : records(static_cast<int>(state.range(0)))) {
    built.push_back(*g.build());
  }
  for (auto _ : state) {
    for (const auto& fp : built) {
      const std::string text = kv_json::to_json_text(fp);
      auto back = kv_json::from_text<kv_library::Footprint>(text);
      benchmark::DoNotOptimize(back);
    }
  }
  state.SetLabel(FAMILIES[state.range(0)]);
  state.counters["per_footprint"] = benchmark::Counter(
      static_cast<double>(built.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteAndReadJson)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
