// The netlist writer on a fixture circuit whose net names, designators, paths,
// values and part settings come from the input, with input-chosen scopes,
// sources, loads, probes, analyses and temperature. Never a crash; a failure is
// a sentence ending in "."; a netlist is ASCII, every line after the title a
// comment, an element or a control line, with no two element names equal
// ignoring case and only finite element values; preparing twice gives the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kv-library/library.hpp"
#include "kv-sim/netlist.hpp"

namespace {

using kv_circuit::NetKind;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool flag() { return (byte() & 1) != 0; }
  std::size_t index(std::size_t n) { return n == 0 ? 0 : byte() % n; }
  std::string text() {
    static constexpr const char* WORDS[] = {"GND", "VCC",      "vcc",     "+3V3", "-12V",     "3V3",
                                            "OUT", "a b",      "x\n.end", "*",    ".control", "0",
                                            "",    "\xC2\xB5", "R1",      "n1"};
    if (byte() < 200) return WORDS[byte() % std::size(WORDS)];
    std::string s;
    const std::size_t n = byte() % 8;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(byte());
    return s;
  }
  double number() {
    if (byte() < 220) return (static_cast<double>(byte()) - 64.0) / 16.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

struct PartKind {
  const char* id;
  const char* value;
  int pins;
};
constexpr PartKind KINDS[] = {
    {"resistor", "1k", 2},      {"capacitor", "100n", 2}, {"inductor", "10u", 2},
    {"ferrite", "600", 2},      {"led", "red", 2},        {"diode", "1N4007", 2},
    {"ao3400a", nullptr, 3},    {"mcp6002", nullptr, 8},  {"ams1117-3.3", nullptr, 3},
    {"crystal", "16MHz", 2},    {"fuse", nullptr, 2},     {"solder-jumper-2", nullptr, 2},
    {"button-6x6", nullptr, 4}, {"smbj24ca", nullptr, 2}, {"diode-zener", "5.1", 2},
    {"mmbt3904", nullptr, 3},   {"74hc04d", nullptr, 14}, {"no-such-part", "1", 2},
};

kv_sim::Waveform wave(Input& in) {
  switch (in.byte() % 5) {
    case 0:
      return kv_sim::waveform::Dc{in.number()};
    case 1:
      return kv_sim::waveform::Step{in.number(), in.number(), in.number(),
                                    in.flag() ? std::optional(in.number()) : std::nullopt};
    case 2:
      return kv_sim::waveform::Pulse{in.number(), in.number(), in.number(), {},
                                     {},          in.number(), in.number()};
    case 3:
      return kv_sim::waveform::Sine{in.number(), in.number(), in.number() * 1000, in.number()};
    default: {
      kv_sim::waveform::Pwl p;
      const std::size_t n = in.byte() % 4;
      for (std::size_t i = 0; i < n; ++i) p.points.push_back({in.number(), in.number()});
      return p;
    }
  }
}

void check_netlist(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the title
  std::set<std::string> names;
  bool in_subckt = false;
  for (; std::getline(lines, line);) {
    for (char c : line) {
      if (c < 0x20 || c >= 0x7F) __builtin_trap();
    }
    if (line.empty()) __builtin_trap();
    if (line[0] == '*') continue;
    if (line[0] == '.') {
      if (line.starts_with(".subckt")) in_subckt = true;
      if (line.starts_with(".ends")) in_subckt = false;
      continue;
    }
    const char letter = line[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) __builtin_trap();
    if (in_subckt) continue;
    std::istringstream tokens(line);
    std::string name, a, b, value;
    tokens >> name >> a >> b >> value;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!names.insert(lower).second) __builtin_trap();
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (up == 'R' || up == 'C' || up == 'L') {
      const double v = std::strtod(value.c_str(), nullptr);
      if (!std::isfinite(v)) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  kv_circuit::Circuit c;
  const std::size_t nets = 1 + in.byte() % 6;
  for (std::size_t i = 0; i < nets; ++i) {
    kv_circuit::Net n;
    n.name = i == 0 ? "GND" : in.text();
    n.kind = i == 0 ? NetKind::ground : static_cast<NetKind>(in.byte() % 3);
    if (in.flag()) n.voltage = in.number();
    c.nets.push_back(std::move(n));
  }
  const std::size_t parts = in.byte() % 7;
  for (std::size_t i = 0; i < parts; ++i) {
    const PartKind& k = KINDS[in.index(std::size(KINDS))];
    kv_circuit::Component comp;
    comp.part = k.id;
    comp.designator = in.flag() ? in.text() : "U" + std::to_string(i);
    comp.path = in.flag() ? in.text() : "p" + std::to_string(i);
    if (k.value && in.byte() < 200) {
      comp.value = k.value;
    } else if (in.flag()) {
      comp.value = in.text();
    }
    comp.dnp = in.byte() < 10;
    if (in.flag()) comp.block = in.flag() ? "b" : "b/c";
    for (int p = 0; p < k.pins; ++p) {
      kv_circuit::ComponentPin pin;
      pin.number = std::to_string(p + 1);
      pin.name = pin.number;
      if (const auto* lib = library().part(comp.part)) {
        for (const auto& lp : lib->part.pins) {
          if (lp.number == pin.number) pin.name = lp.name;
        }
      }
      if (in.byte() < 220) {
        auto& net = c.nets[in.index(c.nets.size())];
        pin.net = net.name;
        net.members.push_back(
            {comp.designator + "." + pin.number, comp.path, comp.designator, pin.number, pin.name});
      }
      comp.pins.push_back(std::move(pin));
    }
    c.components.push_back(std::move(comp));
  }
  if (in.flag()) {
    c.blocks.push_back({});
    c.blocks.back().path = "b";
  }
  const auto any_ref = [&]() -> std::string {
    if (in.flag() && !c.nets.empty()) return c.nets[in.index(c.nets.size())].name;
    if (in.flag() && !c.components.empty()) {
      const auto& comp = c.components[in.index(c.components.size())];
      return comp.designator + "." + std::to_string(1 + in.byte() % 3);
    }
    return in.text();
  };
  kv_sim::Setup s;
  switch (in.byte() % 4) {
    case 0:
      break;
    case 1:
      s.scope = kv_sim::scope::Block{in.flag() ? "b" : in.text()};
      break;
    case 2:
      s.scope = kv_sim::scope::Net{any_ref(), static_cast<std::uint64_t>(in.byte() % 4)};
      break;
    default:
      s.scope = kv_sim::scope::Parts{{any_ref(), in.flag() ? std::string("U0") : in.text()}};
      break;
  }
  for (std::size_t n = in.byte() % 3; n > 0; --n) {
    kv_sim::SimSource src{any_ref(),
                          in.flag() ? std::optional(any_ref()) : std::nullopt,
                          in.flag() ? kv_sim::SourceKind::current : kv_sim::SourceKind::voltage,
                          wave(in),
                          {},
                          {}};
    if (in.flag()) src.resistance = in.number();
    if (in.flag()) src.ac = in.number();
    s.sources.push_back(std::move(src));
  }
  for (std::size_t n = in.byte() % 3; n > 0; --n) {
    if (in.flag()) {
      s.loads.push_back(kv_sim::load::Resistor{any_ref(), {}, in.number() * 100});
    } else {
      s.loads.push_back(kv_sim::load::Current{any_ref(), {}, wave(in)});
    }
  }
  for (std::size_t n = in.byte() % 3; n > 0; --n) {
    if (in.flag()) {
      s.probes.push_back(kv_sim::probe::Voltage{any_ref()});
    } else {
      s.probes.push_back(kv_sim::probe::Current{any_ref()});
    }
  }
  for (std::size_t n = in.byte() % 3; n > 0; --n) {
    kv_sim::PartSettings ps;
    ps.exclude = in.byte() < 30;
    if (in.flag()) ps.resistance = in.number();
    if (in.flag()) ps.closed = in.flag();
    if (in.flag())
      ps.contacts.push_back({std::to_string(1 + in.byte() % 4), std::to_string(1 + in.byte() % 4)});
    if (in.flag()) ps.model = in.flag() ? "led-green" : in.text();
    if (in.flag()) ps.position = in.number();
    s.parts[in.flag() && !c.components.empty()
                ? c.components[in.index(c.components.size())].designator
                : in.text()] = ps;
  }
  s.analyses.clear();
  for (std::size_t n = 1 + in.byte() % 3; n > 0; --n) {
    switch (in.byte() % 4) {
      case 0:
        s.analyses.push_back(kv_sim::analysis::Op{});
        break;
      case 1:
        s.analyses.push_back(kv_sim::analysis::Tran{
            in.flag() ? std::optional(in.number()) : std::nullopt, {}, {}, {}});
        break;
      case 2:
        s.analyses.push_back(kv_sim::analysis::Ac{
            {}, {}, in.flag() ? std::optional<std::uint32_t>(in.byte() * 5) : std::nullopt});
        break;
      default:
        s.analyses.push_back(kv_sim::analysis::Dc{kv_sim::sweep::Source{any_ref()}, in.number(),
                                                  in.number(), in.number()});
        break;
    }
  }
  if (in.flag()) s.temperature = in.number() * 100;
  s.rail_sources = in.byte() < 200;
  s.supply_loads = in.byte() < 200;

  const auto first = kv_sim::prepare_simulation(c, library(), s);
  const auto second = kv_sim::prepare_simulation(c, library(), s);
  if (first.has_value() != second.has_value()) __builtin_trap();
  if (!first) {
    const std::string m = kv_sim::sim_error_text(first.error());
    if (m.empty() || m.back() != '.' || m != kv_sim::sim_error_text(second.error()))
      __builtin_trap();
    return 0;
  }
  if (first->text != second->text) __builtin_trap();
  check_netlist(first->text);
  return 0;
}
