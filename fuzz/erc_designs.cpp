// Rule-check designs with input-chosen edits, built against the rule-check
// library: never a crash; finding ids unique; every message a sentence; every
// change-record fix (and alternative) reads as a change record; a second build
// of the same design gives the same findings.
//
// An input is either a fixture choice and edits (first byte: the fixture, the
// rest: edits), or a design text up to its first NUL byte with edits after it,
// so that any design fixture can join the corpus as it is. Each edit is an
// operation byte and its arguments: a part's id, library part, value, package
// or do-not-place flag; a pin added to or dropped from a net; a part, net or
// "nc" entry added or removed; a block added, renamed or removed; a pin-map
// entry; a brief item's text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/report.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-library/library.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"

namespace {

// Bounds that keep one input to a few builds of a small design: some tens of
// milliseconds in the instrumented build, far inside the fuzzer's per-input limit
// even while every target runs at once.
constexpr std::size_t MAX_EDITS = 48;
constexpr std::size_t MAX_TEXT = 40;
constexpr std::size_t MAX_DESIGN_TEXT = 16 * 1024;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir, bool recurse) {
  std::vector<std::filesystem::path> files;
  if (recurse) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    }
  } else {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Fixtures {
  kv_library::Library library;
  std::vector<kv_json::Value> designs;  // the rule-check designs first
};

Fixtures load() {
  Fixtures f;
  const std::filesystem::path data(KV_CIRCUIT_DATA);
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (const auto& root : {data / "library", data / "erc" / "library"}) {
    for (const auto& p : json_files(root, true)) {
      paths.push_back(std::filesystem::relative(p, root).generic_string());
      texts.push_back(read_text(p));
    }
  }
  std::vector<kv_library::LibraryEntry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
  kv_library::load_library_entries(f.library, entries, kv_library::ItemOrigin::curated);
  if (!f.library.problems.empty()) __builtin_trap();
  for (const auto& dir :
       {data / "erc" / "designs", data / "designs", std::filesystem::path(KV_DESIGN_FIXTURES)}) {
    for (const auto& p : json_files(dir, false)) {
      auto value = kv_json::parse_json_value(read_text(p));
      if (!value || !value->is_object()) __builtin_trap();
      f.designs.push_back(std::move(*value));
    }
  }
  if (f.designs.empty()) __builtin_trap();
  return f;
}

const Fixtures& fixtures() {
  static const Fixtures f = load();
  return f;
}

// The input's bytes, read front to back; past the end every read gives zero.
class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  std::uint8_t byte() { return done() ? 0 : static_cast<std::uint8_t>(bytes_[at_++]); }
  // A short text: a length byte, then that many bytes (at most MAX_TEXT).
  std::string text() {
    const std::size_t n = std::min<std::size_t>(byte() % (MAX_TEXT + 1), bytes_.size() - at_);
    std::string s(bytes_.substr(at_, n));
    at_ += n;
    return s;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

template <std::size_t N>
std::string pick(Bytes& in, const char* const (&table)[N]) {
  const std::uint8_t b = in.byte();
  // The last slot of every table is the input's own text.
  if (b % (N + 1) == N) return in.text();
  return table[b % (N + 1)];
}

constexpr const char* PART_IDS[] = {"u1", "u2", "r1", "c1", "j1", "mcu", "ldo", "swd", "x_1", "U1"};
constexpr const char* LIBRARY_PARTS[] = {"resistor",
                                         "capacitor",
                                         "inductor",
                                         "ferrite",
                                         "crystal",
                                         "fuse",
                                         "led",
                                         "erc-mcu",
                                         "tps7a0233dbv",
                                         "header-8",
                                         "diode",
                                         "cortex-debug-10",
                                         "type-c-31-m-12",
                                         "test-point",
                                         "i2c-sensor",
                                         "spi-flash",
                                         "smaj5.0a",
                                         "mcp2562",
                                         "usb-c-receptacle",
                                         "rp2040"};
constexpr const char* VALUES[] = {"10k",   "0",        "4.7k",  "100nF 10V X7R", "1uF 6.3V",
                                  "33R",   "22uF 25V", "green", "500mA",         "600R@100MHz 1A",
                                  "12MHz", "4.7uH 1A", "1k",    "SMBJ5.0A",      "",
                                  "1R"};
constexpr const char* PACKAGES[] = {"0402",   "0603", "0805", "1206", "SOT-23-5",
                                    "QFN-20", "SMA",  "1mm",  "DBV",  "3215-2"};
constexpr const char* PIN_NAMES[] = {
    "VDD", "GND", "SWDIO", "SWCLK", "NRST", "BOOT0", "PA0",  "PA1", "PA4",  "PB6",  "PB7",   "IN",
    "OUT", "EN",  "VBUS",  "CC1",   "SDA",  "SCL",   "A",    "K",   "i2c1", "spi1", "uart1", "swd",
    "i2c", "spi", "VTREF", "RESET", "VCC",  "VIN",   "VOUT", "SW",  "DP",   "DM"};
constexpr const char* NET_NAMES[] = {"GND", "+3V3", "VBUS", "V5", "SWDIO", "N1", "SDA", "0V"};
constexpr const char* BLOCKS[] = {"erc-mcu-core", "swd-header",    "ldo-3v3",        "tvs-pair",
                                  "flash-module", "level-shifter", "can-transceiver"};
constexpr const char* SIGNALS[] = {"SCK", "COPI", "CIPO", "CS", "SDA", "SCL", "TX", "RX", "MOSI"};
constexpr const char* BRIEF[] = {"Powered from USB-C at 5 V",
                                 "I2C sensor at 400 kHz",
                                 "Runs from 12 V with reverse-polarity protection",
                                 "SWD header for programming",
                                 "One green status LED",
                                 "UART at 115200 baud on a header",
                                 "Draws under 50 mA from a 3.3 V rail",
                                 "Temperature sensor at address 0x48 on I2C"};

kv_json::Array& list(kv_json::Value& doc, std::string_view key) {
  kv_json::Value& v = doc.object().get_or_insert(key);
  if (!v.is_array()) v = kv_json::Value(kv_json::Array{});
  return v.array();
}

kv_json::Object& object(kv_json::Value& doc, std::string_view key) {
  kv_json::Value& v = doc.object().get_or_insert(key);
  if (!v.is_object()) v = kv_json::Value(kv_json::Object{});
  return v.object();
}

// An entry of a list as an object, or nothing when the list is empty or the
// entry is no object.
kv_json::Object* entry(kv_json::Array& items, std::uint8_t b) {
  if (items.empty()) return nullptr;
  kv_json::Value& v = items[b % items.size()];
  return v.is_object() ? &v.object() : nullptr;
}

// The id of a part or block of the design, or a text of the table.
std::string part_id(const kv_json::Value& doc, Bytes& in) {
  const std::uint8_t b = in.byte();
  std::vector<const kv_json::Value*> items;
  for (const char* key : {"parts", "blocks"}) {
    const kv_json::Value* v = doc.find(key);
    if (!v || !v->is_array()) continue;
    for (const kv_json::Value& e : v->array()) items.push_back(&e);
  }
  if (!items.empty() && b < 224) {
    if (const kv_json::Value* id = items[b % items.size()]->find("id"); id && id->is_string()) {
      return id->string();
    }
  }
  return pick(in, PART_IDS);
}

std::string pin_ref(const kv_json::Value& doc, Bytes& in) {
  std::string id = part_id(doc, in);
  const std::uint8_t b = in.byte();
  if (b & 1) return id + "#" + std::to_string(b >> 1 & 31);
  return id + "." + pick(in, PIN_NAMES);
}

void edit(kv_json::Value& doc, Bytes& in) {
  const std::uint8_t op = in.byte();
  switch (op % 16) {
    case 0: {  // a part's id
      if (auto* p = entry(list(doc, "parts"), in.byte()))
        p->insert("id", kv_json::Value(pick(in, PART_IDS)));
      break;
    }
    case 1: {  // a part's library part
      if (auto* p = entry(list(doc, "parts"), in.byte()))
        p->insert("part", kv_json::Value(pick(in, LIBRARY_PARTS)));
      break;
    }
    case 2: {  // a part's value, or none
      if (auto* p = entry(list(doc, "parts"), in.byte())) {
        std::string v = pick(in, VALUES);
        if (v.empty()) {
          p->shift_remove("value");
        } else {
          p->insert("value", kv_json::Value(std::move(v)));
        }
      }
      break;
    }
    case 3: {  // a part's package
      if (auto* p = entry(list(doc, "parts"), in.byte()))
        p->insert("package", kv_json::Value(pick(in, PACKAGES)));
      break;
    }
    case 4: {  // do-not-place flipped
      if (auto* p = entry(list(doc, "parts"), in.byte())) {
        const kv_json::Value* dnp = p->find("dnp");
        p->insert("dnp", kv_json::Value(!(dnp && dnp->is_bool() && dnp->as_bool())));
      }
      break;
    }
    case 5: {  // a pin joins a net (a named one, or a connect entry)
      const std::uint8_t which = in.byte();
      std::string ref = pin_ref(doc, in);
      if (auto* n = entry(list(doc, "nets"), which)) {
        const char* key = n->contains("pins") ? "pins" : n->contains("connect") ? "connect" : "nc";
        kv_json::Value& pins = n->get_or_insert(key);
        if (!pins.is_array()) pins = kv_json::Value(kv_json::Array{});
        pins.array().push_back(kv_json::Value(std::move(ref)));
      }
      break;
    }
    case 6: {  // a pin leaves a net
      if (auto* n = entry(list(doc, "nets"), in.byte())) {
        for (const char* key : {"pins", "connect", "nc"}) {
          kv_json::Value* pins = n->find(key);
          if (!pins || !pins->is_array() || pins->array().empty()) continue;
          auto& a = pins->array();
          a.erase(a.begin() + static_cast<std::ptrdiff_t>(in.byte() % a.size()));
          break;
        }
      }
      break;
    }
    case 7: {  // a new named net or connect entry of two pins
      kv_json::Object n;
      const std::uint8_t b = in.byte();
      if (b & 1) n.insert("name", kv_json::Value(pick(in, NET_NAMES)));
      kv_json::Array pins{kv_json::Value(pin_ref(doc, in)), kv_json::Value(pin_ref(doc, in))};
      n.insert(b & 1 ? "pins" : b & 2 ? "connect" : "nc", kv_json::Value(std::move(pins)));
      list(doc, "nets").push_back(kv_json::Value(std::move(n)));
      break;
    }
    case 8: {  // a net entry removed
      auto& nets = list(doc, "nets");
      if (!nets.empty())
        nets.erase(nets.begin() + static_cast<std::ptrdiff_t>(in.byte() % nets.size()));
      break;
    }
    case 9: {  // a new part
      kv_json::Object p;
      p.insert("id", kv_json::Value(pick(in, PART_IDS)));
      p.insert("part", kv_json::Value(pick(in, LIBRARY_PARTS)));
      if (const std::uint8_t b = in.byte(); b & 1)
        p.insert("value", kv_json::Value(pick(in, VALUES)));
      list(doc, "parts").push_back(kv_json::Value(std::move(p)));
      break;
    }
    case 10: {  // a part removed
      auto& parts = list(doc, "parts");
      if (!parts.empty())
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(in.byte() % parts.size()));
      break;
    }
    case 11: {  // a new block
      kv_json::Object b;
      b.insert("id", kv_json::Value(pick(in, PART_IDS)));
      b.insert("block", kv_json::Value(pick(in, BLOCKS)));
      list(doc, "blocks").push_back(kv_json::Value(std::move(b)));
      break;
    }
    case 12: {  // a block's library block, or the block removed
      auto& blocks = list(doc, "blocks");
      const std::uint8_t b = in.byte();
      if (blocks.empty()) break;
      if (b & 1) {
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>((b >> 1) % blocks.size()));
      } else if (auto* blk = entry(blocks, b >> 1)) {
        blk->insert("block", kv_json::Value(pick(in, BLOCKS)));
      }
      break;
    }
    case 13: {  // a pin-map entry: interface key, signal, pin text
      std::string key = part_id(doc, in) + "." + pick(in, PIN_NAMES);
      std::string signal = pick(in, SIGNALS);
      std::string pin = pick(in, PIN_NAMES);
      kv_json::Value& sigs = object(doc, "pinmux").get_or_insert(key);
      if (!sigs.is_object()) sigs = kv_json::Value(kv_json::Object{});
      sigs.object().insert(std::move(signal), kv_json::Value(std::move(pin)));
      break;
    }
    case 14: {  // a brief item's text, or a new item
      auto& brief = list(doc, "brief");
      const std::uint8_t b = in.byte();
      std::string text = pick(in, BRIEF);
      if (b & 1 || brief.empty()) {
        kv_json::Object item;
        item.insert("id", kv_json::Value("b" + std::to_string(brief.size())));
        item.insert("text", kv_json::Value(std::move(text)));
        brief.push_back(kv_json::Value(std::move(item)));
      } else if (auto* item = entry(brief, b >> 1)) {
        item->insert("text", kv_json::Value(std::move(text)));
      }
      break;
    }
    default: {  // a waiver of a finding id
      kv_json::Object w;
      w.insert("id", kv_json::Value("erc." + pick(in, PART_IDS)));
      w.insert("note", kv_json::Value("checked"));
      kv_json::Value& waived = object(doc, "checks").get_or_insert("waived");
      if (!waived.is_array()) waived = kv_json::Value(kv_json::Array{});
      waived.array().push_back(kv_json::Value(std::move(w)));
      break;
    }
  }
}

void check_changes(const kv_json::Object& changes) {
  if (!kv_model::parse_changes(kv_json::Value(changes))) __builtin_trap();
}

std::vector<std::string> finding_texts(const kv_circuit::Circuit& circuit) {
  std::vector<std::string> out;
  out.reserve(circuit.findings.size());
  for (const kv_circuit::Finding& f : circuit.findings) {
    out.push_back(kv_json::to_compact(kv_circuit::finding_to_value(f)));
  }
  return out;
}

// A design that only reads (the whole-design checks refuse it) may name parts
// by ids that no change record can hold, so its fixes are not read back.
void build_and_check(const kv_model::Design& design, bool valid) {
  const kv_library::Library& lib = fixtures().library;
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(design, lib);
  std::set<std::string_view> ids;
  for (const kv_circuit::Finding& f : circuit.findings) {
    if (!ids.insert(f.id).second) __builtin_trap();
    const char last = f.message.empty() ? '\0' : f.message.back();
    if (last != '.' && last != '!' && last != '?') __builtin_trap();
    if (!valid) continue;
    if (f.fix) {
      if (const auto* c = std::get_if<kv_circuit::ChangesFix>(&*f.fix)) check_changes(c->changes);
    }
    for (const kv_circuit::ChangesFix& alt : f.alternatives) check_changes(alt.changes);
  }
  if (finding_texts(kv_circuit::build_circuit(design, lib)) != finding_texts(circuit)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Fixtures& f = fixtures();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kv_json::Value doc;
  std::string_view edits;
  if (bytes.front() == '{') {
    const std::size_t end = bytes.find('\0');
    const std::string_view text = bytes.substr(0, end);
    if (text.size() > MAX_DESIGN_TEXT) return 0;
    auto value = kv_json::parse_json_value(text);
    if (!value || !value->is_object()) return 0;
    doc = std::move(*value);
    if (end != std::string_view::npos) edits = bytes.substr(end + 1);
  } else {
    doc = f.designs[static_cast<std::uint8_t>(bytes.front()) % f.designs.size()];
    edits = bytes.substr(1);
  }
  Bytes in(edits);
  for (std::size_t i = 0; i < MAX_EDITS && !in.done(); ++i) edit(doc, in);
  if (auto design = kv_model::parse_design(doc)) {
    build_and_check(*design, true);
  } else if (auto read = kv_model::read_design(doc)) {
    // What the whole-design checks refuse still builds without a fault.
    build_and_check(*read, false);
  }
  return 0;
}
