// Design texts for the schematic fuzz targets, chosen byte by byte: built-in
// blocks and parts, nets by name and by connection, pins marked unconnected,
// a `schematic` section with positions, turns, mirrors and draw entries (some
// naming nothing), and net names with block prefixes and "/". The same bytes
// always give the same text; a seed gives bytes of its own.
//
//   const std::string text = schematic_designs::design_text(data, size);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace schematic_designs {

// Reads small choices from the input; past its end every choice is 0.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned pick(unsigned n) {
    if (n <= 1) return 0;
    const unsigned v = pos_ < size_ ? data_[pos_] : 0;
    ++pos_;
    return v % n;
  }
  bool done() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct BlockKind {
  const char* block;
  const char* params;
  std::vector<const char*> ports;
};
struct PartKind {
  const char* part;
  const char* extra;
  std::vector<const char*> pins;
};

inline const std::vector<BlockKind>& block_kinds() {
  static const std::vector<BlockKind> kinds = {
      {"status-led", "", {"IN", "GND"}},
      {"i2c-pullups", "", {"VCC"}},
      {"sht40-sensor", "", {"VDD", "GND"}},
      {"ldo-3v3", "", {"VIN", "VOUT", "GND"}},
      {"button", "", {"OUT", "VCC", "GND"}},
      {"reverse-polarity", "", {"VIN", "VOUT", "GND"}},
      {"qwiic-port", "", {"GND", "VCC"}},
      {"rtc-crystal", "", {"X1", "X2", "GND"}},
      {"esp32c3-core", "", {"3V3", "GND", "EN", "IO0", "IO1", "IO2"}},
      {"mounting-holes", R"(, "params": {"count": "2", "plating": "plated"})", {"GND"}},
      {"test-points", R"(, "params": {"count": "2"})", {}},
  };
  return kinds;
}

inline const std::vector<PartKind>& part_kinds() {
  static const std::vector<PartKind> kinds = {
      {"resistor", R"(, "value": "10k", "package": "0402")", {"#1", "#2"}},
      {"capacitor", R"(, "value": "100n", "package": "0402")", {"#1", "#2"}},
      {"led", R"(, "value": "red")", {"#1", "#2"}},
      {"ams1117-3.3", "", {"#1", "#2", "#3"}},
      {"atmega328p-au", R"(, "name": "Main MCU")", {"#1", "#2", "#3", "#4", "#5", "#6", "#7"}},
      {"test-point", "", {"#1"}},
      {"mounting-hole-m3", "", {"#1"}},
      {"header-1x4-2.54", R"(, "name": "Header")", {"#1", "#2", "#3", "#4"}},
      {"no-such-part", "", {"#1", "#2"}},
      {"resistor", R"(, "value": "1k", "package": "SOT-23")", {"#1", "#2"}},
      {"capacitor", R"(, "value": "1u", "dnp": true)", {"#1", "#2"}},
  };
  return kinds;
}

inline std::string json_text(const std::string& s) {
  return "\"" + s + "\"";
}

inline std::string design_text(const std::uint8_t* data, std::size_t size) {
  Choices in(data, size);
  std::vector<std::string> ids;   // every block and part id
  std::vector<std::string> pins;  // pin references
  std::string blocks, parts, nets, at, symbols, draw;
  const unsigned n_blocks = in.pick(6);
  for (unsigned i = 0; i < n_blocks; ++i) {
    const BlockKind& k = block_kinds()[in.pick(unsigned(block_kinds().size()))];
    const std::string id = "b" + std::to_string(i);
    if (!blocks.empty()) blocks += ",";
    blocks += "{\"id\": " + json_text(id) + ", \"block\": " + json_text(k.block) + k.params + "}";
    ids.push_back(id);
    for (const char* p : k.ports) pins.push_back(id + "." + p);
  }
  const unsigned n_parts = 1 + in.pick(10);
  for (unsigned i = 0; i < n_parts; ++i) {
    const PartKind& k = part_kinds()[in.pick(unsigned(part_kinds().size()))];
    const std::string id = std::string(in.pick(2) ? "u" : "c_vdd") + std::to_string(i);
    if (!parts.empty()) parts += ",";
    parts += "{\"id\": " + json_text(id) + ", \"part\": " + json_text(k.part) + k.extra + "}";
    ids.push_back(id);
    for (const char* p : k.pins) pins.push_back(id + p);
  }
  const char* net_names[] = {"GND", "+3V3", "SDA", "SCL", "EN", "N1", "N2", "+5V", "RESET"};
  std::vector<std::string> used;
  const unsigned n_nets = pins.empty() ? 0 : in.pick(8);
  std::string nc;
  for (unsigned i = 0; i < n_nets; ++i) {
    std::vector<std::string> members;
    for (unsigned k = 2 + in.pick(4); k > 0; --k) {
      const std::string& pin = pins[in.pick(unsigned(pins.size()))];
      if (std::find(members.begin(), members.end(), pin) == members.end()) members.push_back(pin);
    }
    std::string list;
    for (const auto& m : members) list += (list.empty() ? "" : ", ") + json_text(m);
    std::string entry;
    if (members.size() >= 2 && in.pick(3) == 0) {
      entry = "{\"connect\": [" + list + "]}";
    } else {
      const std::string name = net_names[in.pick(9)];
      if (std::find(used.begin(), used.end(), name) == used.end()) {
        used.push_back(name);
        entry = "{\"name\": " + json_text(name) + ", \"pins\": [" + list + "]}";
      } else if (members.size() >= 2) {
        entry = "{\"connect\": [" + list + "]}";
      }
    }
    if (entry.empty()) continue;
    if (!nets.empty()) nets += ",";
    nets += entry;
  }
  if (!pins.empty() && in.pick(2)) {
    if (!nets.empty()) nets += ",";
    nets += "{\"nc\": [" + json_text(pins[in.pick(unsigned(pins.size()))]) + "]}";
  }
  // The schematic section: some entries name parts and blocks that exist,
  // some inner parts of blocks, some nothing at all.
  for (unsigned k = in.pick(4); k > 0; --k) {
    std::string path = ids.empty() ? "zz" : ids[in.pick(unsigned(ids.size()))];
    if (path[0] == 'b' && in.pick(3) == 0) path += "/r1";
    if (in.pick(12) == 0) path = "nobody";
    const int x = int(in.pick(200)) - 50, y = int(in.pick(200)) - 50;
    if (!at.empty()) at += ",";
    at += json_text(path) + ": [" + std::to_string(x) + "." + std::to_string(in.pick(100)) + ", " +
          std::to_string(y) + "]";
  }
  for (unsigned k = in.pick(4); k > 0; --k) {
    std::string path = ids.empty() ? "zz" : ids[in.pick(unsigned(ids.size()))];
    if (path[0] == 'b') path += "/r1";  // symbols belong to parts
    const unsigned rotations[] = {0, 90, 180, 270, 0, 90, 180, 270, 450, 4294967295u};
    std::string style;
    if (in.pick(2)) style += "\"rotate\": " + std::to_string(rotations[in.pick(10)]);
    if (in.pick(2)) style += std::string(style.empty() ? "" : ", ") + "\"mirror\": true";
    if (!symbols.empty()) symbols += ",";
    symbols += json_text(path) + ": {" + style + "}";
  }
  for (unsigned k = in.pick(4); k > 0; --k) {
    const std::string name = in.pick(4) == 0 ? std::string("b0/VOUT") : net_names[in.pick(9)];
    if (draw.find(json_text(name)) != std::string::npos) continue;
    if (!draw.empty()) draw += ",";
    draw += json_text(name) + ": " + (in.pick(2) ? "\"wire\"" : "\"label\"");
  }
  std::string text = "{\"version\": 1, \"title\": \"Fuzzed\"";
  if (!blocks.empty()) text += ", \"blocks\": [" + blocks + "]";
  text += ", \"parts\": [" + parts + "]";
  if (!nets.empty()) text += ", \"nets\": [" + nets + "]";
  text += ", \"schematic\": {\"at\": {" + at + "}, \"symbols\": {" + symbols + "}, \"draw\": {" +
          draw + "}}";
  return text + "}";
}

inline std::string design_text(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> bytes(256);
  for (auto& b : bytes) b = std::uint8_t(rng());
  return design_text(bytes.data(), bytes.size());
}

}  // namespace schematic_designs
