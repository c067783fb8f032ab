// The electrical rule check on two designs. The first is at the document limit (8 MiB of
// compact JSON): 200 repeated blocks of twelve parts around a microcontroller,
// 1,000 top-level parts (3,400 components in all), one ground net of about
// 3,300 pins, 400 interface links, 100 pin-map entries and a brief of 50 long
// items; notes, attributes, waivers, placements, tracks, vias and ground pours
// make up the rest of the size, as a worked design's layout would. One run times
// `run_erc` plus the brief check on the design's prepared context against
// `parse_design` of the same text and reports the ratio (the aim is under 1).
// Its text is mostly layout, so it says little about the check's own cost.
//
// The second is circuit-heavy and has no layout (circuit_heavy_design.hpp):
// twenty sensor nodes of built-in blocks and parts, 200 blocks and 1,000
// parts in about 120 KB, every node on one ground and one CAN bus; also its
// half and quarter. There `run_erc` alone is timed against the bare kv-json
// parse of the same bytes in the same iterations (the aim is at most 5), and
// against the same parse on a quiet thread (quiet_parse.hpp); the doubling from
// half to whole shows how the check grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "circuit_heavy_design.hpp"
#include "erc_prepared.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-circuit/designators.hpp"
#include "kv-circuit/erc/brief.hpp"
#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/sourcing.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-model/migrate.hpp"
#include "quiet_parse.hpp"

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The repeated block: the rule-check microcontroller with its supply
// capacitors, boot and reset resistors, an I2C sensor with pull-ups, a status
// LED and a test pad; SWD and the UART leave through ports.
constexpr const char* NODE_BLOCK = R"({"id":"bench-node","name":"Sensor node",
"description":"A microcontroller with an I2C sensor, a status LED and a test pad.",
"category":"mcu","keywords":["node"],
"ports":[
 {"id":"swd","description":"Debug lines.","interface":"swd","role":"target",
  "signals":{"SWDIO":"u1.SWDIO","SWCLK":"u1.SWCLK","RESET":"u1.NRST"}},
 {"id":"uart","description":"The UART.","interface":"uart","role":"dte","exports":"u1.uart1"},
 {"id":"VDD","description":"Supply.","interface":"power","role":"sink"},
 {"id":"GND","description":"Ground.","interface":"ground","role":"ground"}],
"parts":[
 {"id":"u1","part":"erc-mcu"},
 {"id":"c1","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
 {"id":"c2","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
 {"id":"c3","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
 {"id":"r_boot","part":"resistor","value":"10k","package":"0402"},
 {"id":"r_rst","part":"resistor","value":"10k","package":"0402"},
 {"id":"sens","part":"i2c-sensor"},
 {"id":"r_sda","part":"resistor","value":"4.7k","package":"0402"},
 {"id":"r_scl","part":"resistor","value":"4.7k","package":"0402"},
 {"id":"r_led","part":"resistor","value":"330R","package":"0402"},
 {"id":"d1","part":"led","value":"green","package":"0603"},
 {"id":"tp1","part":"test-point"}],
"nets":[
 {"name":"VDD","pins":["VDD","u1#1","u1#17","c1.1","c2.1","c3.1","sens.VDD","r_sda.1","r_scl.1",
  "r_rst.1"]},
 {"name":"GND","pins":["GND","u1#2","u1#18","c1.2","c2.2","c3.2","r_boot.2","sens.GND",
  "sens.ADDR","d1.K","tp1.1"]},
 {"name":"BOOT0","pins":["u1.BOOT0","r_boot.1"]},
 {"name":"NRST","pins":["u1.NRST","r_rst.2"]},
 {"name":"SDA","pins":["u1.PB7","sens.SDA","r_sda.2"]},
 {"name":"SCL","pins":["u1.PB6","sens.SCL","r_scl.2"]},
 {"name":"LED","pins":["u1.PB0","r_led.1"]},
 {"name":"LEDA","pins":["r_led.2","d1.A"]}],
"provenance":{},"verification":"unverified"})";

const kv_library::Library& library() {
  static const kv_library::Library lib = [] {
    const std::filesystem::path data(KV_CIRCUIT_DATA);
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    for (const auto& root : {data / "library", data / "erc" / "library"}) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& p : files) {
        paths.push_back(std::filesystem::relative(p, root).generic_string());
        texts.push_back(read_text(p));
      }
    }
    paths.emplace_back("blocks/bench-node.json");
    texts.emplace_back(NODE_BLOCK);
    std::vector<kv_library::LibraryEntry> entries;
    for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
    kv_library::Library l;
    kv_library::load_library_entries(l, entries, kv_library::ItemOrigin::curated);
    return l;
  }();
  return lib;
}

std::string n(std::size_t i) {
  return std::to_string(i);
}

// A coordinate on a 0.001 mm grid inside the board, the same on every run.
std::string coord(std::size_t i) {
  const std::size_t v = (i * 7919 + 13) % 140000 + 5000;
  return n(v / 1000) + "." + n(v % 1000 + 1000).substr(1);
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string s = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s += ',';
    s += '"' + items[i] + '"';
  }
  return s + "]";
}

constexpr std::size_t BLOCKS = 200;
constexpr std::size_t HEADERS = 200;  // one SWD header per block
constexpr std::size_t MCUS = 100;     // top-level controllers, each with a flash and a capacitor
constexpr std::size_t BULK = 495;     // bulk capacitors: 1,000 top-level parts in all

std::string limit_text() {
  std::string t = R"({"version":1,"title":"Rule-check limits",)";
  t += R"("board":{"outline":{"kind":"rect","size":[150,150]},"layers":4},)";
  // The brief: 50 items near their 300-character limit.
  static constexpr const char* claims[] = {
      "Powered from USB-C at 5 V with a 500 mA fuse and a 3.3 V regulator for every node",
      "I2C temperature sensor at 400 kHz on every node, address 0x48, with 4.7 kOhm pull-ups",
      "SWD header on every controller for programming and a UART at 115200 baud between nodes",
      "One green status LED per node on a GPIO through 330 Ohm; draws under 50 mA per node",
      "SPI flash on each top-level controller at 20 MHz; reverse-polarity and ESD protection"};
  t += R"("brief":[)";
  for (std::size_t i = 0; i < 50; ++i) {
    if (i) t += ',';
    std::string text;
    for (std::size_t k = 0; text.size() < 200; ++k) {
      if (k) text += "; ";
      text += claims[(i + k) % 5];
    }
    t += R"({"id":"b)" + n(i) + R"(","text":")" + text.substr(0, 290) + "\"}";
  }
  t += R"(],"blocks":[)";
  for (std::size_t i = 0; i < BLOCKS; ++i) {
    if (i) t += ',';
    t += R"({"id":"b)" + n(i) + R"(","block":"bench-node","name":"Node )" + n(i) + R"("})";
  }
  // Top-level parts, each with a note and attributes (filled in below to the size).
  std::vector<std::string> parts;
  parts.push_back(R"("id":"j_usb","part":"type-c-31-m-12")");
  parts.push_back(R"("id":"f1","part":"fuse","value":"500mA","package":"1206")");
  parts.push_back(R"("id":"u_reg","part":"tps7a0233dbv")");
  parts.push_back(R"("id":"c_in","part":"capacitor","value":"1uF 16V X5R","package":"0603")");
  parts.push_back(R"("id":"c_out","part":"capacitor","value":"1uF 10V X5R","package":"0603")");
  for (std::size_t i = 0; i < HEADERS; ++i) {
    parts.push_back(R"("id":"s)" + n(i) + R"(","part":"cortex-debug-10")");
  }
  for (std::size_t i = 0; i < MCUS; ++i) {
    parts.push_back(R"("id":"m)" + n(i) + R"(","part":"erc-mcu")");
    parts.push_back(R"("id":"fl)" + n(i) + R"(","part":"spi-flash")");
    parts.push_back(R"("id":"cm)" + n(i) +
                    R"(","part":"capacitor","value":"100nF 10V X7R","package":"0402")");
  }
  for (std::size_t i = 0; i < BULK; ++i) {
    parts.push_back(R"("id":"cb)" + n(i) +
                    R"(","part":"capacitor","value":"10uF 6.3V X5R","package":"0805")");
  }
  // Nets: the ground and the 3.3 V rail, each a named entry and a connect entry
  // (one entry holds at most 1,000 pins); the interface links.
  std::vector<std::string> gnd = {"j_usb.GND", "u_reg.GND", "c_in#2", "c_out#2"};
  std::vector<std::string> gnd_more = {"u_reg.GND"};
  std::vector<std::string> rail = {"u_reg.OUT", "c_out#1"};
  std::vector<std::string> rail_more = {"u_reg.OUT"};
  for (std::size_t i = 0; i < BLOCKS; ++i) {
    gnd.push_back("b" + n(i) + ".GND");
    rail.push_back("b" + n(i) + ".VDD");
  }
  for (std::size_t i = 0; i < HEADERS; ++i) {
    gnd.push_back("s" + n(i) + ".GND");
    rail.push_back("s" + n(i) + ".VTREF");
  }
  for (std::size_t i = 0; i < MCUS; ++i) {
    gnd.push_back("m" + n(i) + ".GND");
    gnd.push_back("fl" + n(i) + ".GND");
    gnd.push_back("cm" + n(i) + "#2");
    rail.push_back("m" + n(i) + ".VDD");
    rail.push_back("fl" + n(i) + ".VCC");
    rail.push_back("cm" + n(i) + "#1");
  }
  for (std::size_t i = 0; i < BULK; ++i) {
    gnd_more.push_back("cb" + n(i) + "#2");
    rail_more.push_back("cb" + n(i) + "#1");
  }
  std::string nets = R"({"name":"VBUS","pins":["j_usb.VBUS","f1#1"]},)";
  nets += R"({"name":"V5","pins":["f1#2","u_reg.IN","u_reg.EN","c_in#1"]},)";
  nets += R"({"name":"GND","pins":)" + quoted_list(gnd) + "},";
  nets += R"({"connect":)" + quoted_list(gnd_more) + "},";
  nets += R"({"name":"+3V3","pins":)" + quoted_list(rail) + "},";
  nets += R"({"connect":)" + quoted_list(rail_more) + "}";
  for (std::size_t i = 0; i < HEADERS; ++i) {
    nets += R"(,{"connect":["b)" + n(i) + R"(.swd","s)" + n(i) + R"(.swd"]})";
  }
  for (std::size_t i = 0; i + 1 < BLOCKS; i += 2) {
    nets += R"(,{"connect":["b)" + n(i) + R"(.uart","b)" + n(i + 1) + R"(.uart"]})";
  }
  for (std::size_t i = 0; i < MCUS; ++i) {
    nets += R"(,{"connect":["m)" + n(i) + R"(.spi1","fl)" + n(i) + R"(.spi"]})";
  }
  std::string pinmux;
  for (std::size_t i = 0; i < MCUS; ++i) {
    if (i) pinmux += ',';
    pinmux += R"("m)" + n(i) + R"(.spi1":)";
    pinmux += R"({"SCK":"PA4","CIPO":"PA5","COPI":"PA6","CS":"PA7"})";
  }
  // Layout: a placement per top-level part, 10,000 vias and 4,000 five-point tracks.
  std::string place;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) place += ',';
    const std::string& p = parts[i];
    const std::size_t a = p.find('"', 6);
    place += '"' + p.substr(6, a - 6) + R"(":{"at":[)" + coord(i) + "," + coord(i + 1) + "]}";
  }
  std::string vias;
  for (std::size_t i = 0; i < 10000; ++i) {
    if (i) vias += ',';
    vias += R"({"id":"v)" + n(i) + R"(","net":"GND","at":[)" + coord(2 * i) + "," +
            coord(2 * i + 1) + R"(],"drill":0.3,"diameter":0.6})";
  }
  std::string tracks;
  for (std::size_t i = 0; i < 4000; ++i) {
    if (i) tracks += ',';
    tracks += R"({"id":"t)" + n(i) + R"(","net":"+3V3","layer":"F.Cu","width":0.25,"path":[)";
    for (std::size_t k = 0; k < 5; ++k) {
      if (k) tracks += ',';
      tracks += "[" + coord(i * 5 + k) + "," + coord(i * 5 + k + 3) + "]";
    }
    tracks += "]}";
  }
  std::string waivers;
  for (std::size_t i = 0; i < 1000; ++i) {
    if (i) waivers += ',';
    waivers += R"({"id":"erc.bench.w)" + n(i) +
               R"(","note":"Checked on the bench: this node's part is fitted by hand after )"
               R"(assembly and tested with the fixture before the enclosure is closed."})";
  }
  const std::string note(480, 'n');
  t += R"(],"parts":[)";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) t += ',';
    t += "{" + parts[i] + R"(,"note":")" + note + R"(","attributes":{)";
    for (std::size_t k = 0; k < 20; ++k) {
      if (k) t += ',';
      t += "\"a" + n(k) + "\":\"" + std::string(200, static_cast<char>('a' + k % 26)) + "\"";
    }
    t += "}}";
  }
  const std::string head = R"(],"nets":[)" + nets + R"(],"pinmux":{)" + pinmux +
                           R"(},"layout":{"place":{)" + place + R"(},"tracks":[)" + tracks +
                           R"(],"vias":[)" + vias + "]";
  const std::string tail = R"(},"checks":{"waived":[)" + waivers + "]}}";
  // Ground pours on the inner layer, round outlines of up to 2,000 points, fill
  // the text to just under the limit.
  const std::size_t limit = kv_model::JSON_SIZE_LIMIT - 1024;
  std::string zones = R"(,"zones":[)";
  const std::size_t room = limit - std::min(limit, t.size() + head.size() + tail.size() + 2);
  for (std::size_t z = 0; z < 100 && zones.size() + 2000 < room; ++z) {
    if (z > 0) zones += ',';
    zones += R"({"id":"z)" + n(z) + R"(","net":"GND","layers":["In1.Cu"],"priority":)" + n(z % 3) +
             R"(,"outline":{"kind":"polygon","points":[)";
    const double radius = 20.0 + static_cast<double>(z % 40);
    for (std::size_t k = 0; k < 2000 && zones.size() + 40 < room; ++k) {
      const double a = 6.283185307179586 * static_cast<double>(k) / 2000.0;
      const auto mm = [](double v) {
        const auto um = static_cast<long>(v * 1000.0 + 0.5);
        return n(static_cast<std::size_t>(um / 1000)) + "." +
               n(static_cast<std::size_t>(um % 1000 + 1000)).substr(1);
      };
      if (k) zones += ',';
      zones += "[" + mm(75.0 + radius * std::cos(a)) + "," + mm(75.0 + radius * std::sin(a)) + "]";
    }
    zones += "]}}";
  }
  zones += "]";
  return t + head + zones + tail;
}

const std::string& text() {
  static const std::string t = limit_text();
  return t;
}

// The build up to the rule check, over the benchmarks' library unless told.
struct Prepared : erc_prepared::Prepared {
  explicit Prepared(kv_model::Design d, const kv_library::Library& lib = library())
      : erc_prepared::Prepared(std::move(d), lib) {}
};

const kv_model::Design& limit_design() {
  static const kv_model::Design d = [] {
    auto value = kv_json::parse_json_value(text());
    if (!value) {
      std::fprintf(stderr, "the generated design is not JSON\n");
      std::abort();
    }
    auto design = kv_model::parse_design(*value);
    if (!design) {
      for (const auto& e : design.error().errors) {
        std::fprintf(stderr, "%s: %s\n", e.path.c_str(), e.message.c_str());
      }
      std::abort();
    }
    return std::move(*design);
  }();
  return d;
}

// parse_design of the text and the rule check (the sourcing choice, run_erc,
// then the brief check) of its prepared context, each timed in every
// iteration; the ratio is the check's time over the parse's.
void BM_ErcAgainstParse(benchmark::State& state) {
  const Prepared prepared(limit_design());
  const std::vector<kv_circuit::BomChoice> bom = kv_circuit::bom_choices_of(prepared.sourcing);
  // A fresh context in every iteration: the check builds its shared tables on first
  // use and keeps them on the context, so reusing one would time those tables once.
  auto fresh = [&] {
    return kv_circuit::ErcContext{
        prepared.ex,           prepared.netlist,  prepared.power, prepared.assignments,
        prepared.design.parts, prepared.sourcing, prepared.ids,   bom};
  };
  using Clock = std::chrono::steady_clock;
  std::chrono::duration<double> parse{}, erc{}, sourcing{};
  std::size_t found = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto value = kv_json::parse_json_value(text());
    auto design = kv_model::parse_design(*value);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(design);
    state.PauseTiming();
    kv_circuit::Findings findings = prepared.findings;
    const kv_circuit::ErcContext context = fresh();
    state.ResumeTiming();
    const auto t2 = Clock::now();
    // Identical passives share one choice, so this stays small beside the check.
    auto chosen = kv_circuit::choose_all_sourcing(prepared.ex);
    benchmark::DoNotOptimize(chosen);
    const auto ts = Clock::now();
    kv_circuit::run_erc(context, findings);
    auto brief = kv_circuit::brief_findings(context, prepared.design.brief, findings);
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(brief);
    found = findings.list().size();
    parse += t1 - t0;
    erc += t3 - t2;
    sourcing += ts - t2;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parse.count() * 1e3 / iterations;
  state.counters["erc_ms"] = erc.count() * 1e3 / iterations;
  state.counters["sourcing_ms"] = sourcing.count() * 1e3 / iterations;
  state.counters["ratio"] = erc.count() / parse.count();
  state.counters["findings"] = static_cast<double>(found);
  state.counters["components"] = static_cast<double>(prepared.ex.components.size());
  state.counters["MiB"] = static_cast<double>(text().size()) / 1048576.0;
}
BENCHMARK(BM_ErcAgainstParse)->Unit(benchmark::kMillisecond);

// The check's share per family: the eleven families in the driver's order,
// each timed, then the final pass over the fixes.
void family_times(benchmark::State& state, const Prepared& prepared) {
  const std::vector<kv_circuit::BomChoice> bom = kv_circuit::bom_choices_of(prepared.sourcing);
  auto fresh = [&] {
    return kv_circuit::ErcContext{
        prepared.ex,           prepared.netlist,  prepared.power, prepared.assignments,
        prepared.design.parts, prepared.sourcing, prepared.ids,   bom};
  };
  using Family = void (*)(const kv_circuit::ErcContext&, kv_circuit::Findings&);
  static constexpr std::pair<const char*, Family> families[] = {
      {"parts_ms", kv_circuit::check_parts},
      {"buses_ms", kv_circuit::check_buses},
      {"decoupling_ms", kv_circuit::check_decoupling},
      {"voltages_ms", kv_circuit::check_voltages},
      {"surge_ms", kv_circuit::check_surge},
      {"protection_ms", kv_circuit::check_protection},
      {"ratings_ms", kv_circuit::check_ratings},
      {"lint_ms", kv_circuit::check_lint},
      {"programming_ms", kv_circuit::check_programming},
      {"pins_ms", kv_circuit::check_pins},
      {"sourcing_ms", kv_circuit::check_sourcing}};
  using Clock = std::chrono::steady_clock;
  std::vector<std::chrono::duration<double>> spent(std::size(families) + 1);
  for (auto _ : state) {
    state.PauseTiming();
    kv_circuit::Findings findings = prepared.findings;
    // Fresh, so the shared tables count in the family that first asks for them.
    const kv_circuit::ErcContext context = fresh();
    state.ResumeTiming();
    for (std::size_t i = 0; i < std::size(families); ++i) {
      const auto t0 = Clock::now();
      families[i].second(context, findings);
      spent[i] += Clock::now() - t0;
    }
    const auto t0 = Clock::now();
    kv_circuit::finalize_fixes(findings, context);
    spent.back() += Clock::now() - t0;
  }
  const double iterations = static_cast<double>(state.iterations());
  for (std::size_t i = 0; i < std::size(families); ++i) {
    state.counters[families[i].first] = spent[i].count() * 1e3 / iterations;
  }
  state.counters["final_ms"] = spent.back().count() * 1e3 / iterations;
}

void BM_ErcFamilies(benchmark::State& state) {
  const Prepared prepared(limit_design());
  family_times(state, prepared);
}
BENCHMARK(BM_ErcFamilies)->Unit(benchmark::kMillisecond);

const kv_library::Library& builtin() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

// `run_erc` on the prepared circuit-heavy design of state.range(0) nodes
// against kv_json::parse_json_value of its text, both timed in each
// iteration, on the one thread the check runs on.
void BM_HeavyErcAgainstParse(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::string heavy = circuit_heavy_design::design_text(units);
  const Prepared prepared(circuit_heavy_design::design(units), builtin());
  const std::vector<kv_circuit::BomChoice> bom = kv_circuit::bom_choices_of(prepared.sourcing);
  auto fresh = [&] {
    return kv_circuit::ErcContext{
        prepared.ex,           prepared.netlist,  prepared.power, prepared.assignments,
        prepared.design.parts, prepared.sourcing, prepared.ids,   bom};
  };
  using Clock = std::chrono::steady_clock;
  std::chrono::duration<double> parse{}, erc{};
  std::size_t found = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto value = kv_json::parse_json_value(heavy);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    kv_circuit::Findings findings = prepared.findings;
    const kv_circuit::ErcContext context = fresh();  // its tables are the check's work
    state.ResumeTiming();
    const auto t2 = Clock::now();
    kv_circuit::run_erc(context, findings);
    const auto t3 = Clock::now();
    found = findings.list().size();
    parse += t1 - t0;
    erc += t3 - t2;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parse.count() * 1e3 / iterations;
  state.counters["erc_ms"] = erc.count() * 1e3 / iterations;
  state.counters["ratio"] = erc.count() / parse.count();
  state.counters["findings"] = static_cast<double>(found);
  state.counters["components"] = static_cast<double>(prepared.ex.components.size());
  state.counters["KB"] = static_cast<double>(heavy.size()) / 1000.0;
  report_quiet_ratio(state, heavy, erc.count() / iterations);
}
BENCHMARK(BM_HeavyErcAgainstParse)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// The families' shares on the circuit-heavy design of state.range(0) nodes:
// the whole and its half show which family grows faster than the design.
void BM_HeavyErcFamilies(benchmark::State& state) {
  const Prepared prepared(circuit_heavy_design::design(static_cast<std::size_t>(state.range(0))),
                          builtin());
  family_times(state, prepared);
}
BENCHMARK(BM_HeavyErcFamilies)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// The whole build of the same design, for scale.
void BM_BuildCircuit(benchmark::State& state) {
  const kv_model::Design& design = limit_design();
  for (auto _ : state) {
    auto c = kv_circuit::build_circuit(design, library());
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_BuildCircuit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
