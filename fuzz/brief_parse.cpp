// Any bytes as the text of one brief item: the reader never fails, and the
// claims it gives keep their invariants: finite numbers, a range's low end at
// most its high end, addresses below 128, pin names in capitals, and buses
// only of the kinds each claim allows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "kv-circuit/erc/brief_parse.hpp"
#include "kv-library/library.hpp"

namespace {

using namespace kv_circuit;

const BriefPartIndex& index() {
  static const kv_library::Library lib = [] {
    kv_library::Library l;
    for (const char* id : {"bme280", "ssd1306", "ws2812b", "stm32f103c8", "esp32-s3-wroom-1"}) {
      auto p = std::make_shared<kv_library::LibraryPart>();
      p->part.id = id;
      p->part.name = std::string(id) + " part";
      l.parts[id] = std::move(p);
    }
    return l;
  }();
  static const BriefPartIndex idx(lib);
  return idx;
}

void check(bool ok) {
  if (!ok) std::abort();
}
bool finite(double v) {
  return std::isfinite(v);
}
bool range_ok(double lo, double hi) {
  return finite(lo) && finite(hi) && lo <= hi;
}
bool capitals(std::string_view s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return !s.empty();
}
bool line_bus(BusKind b) {
  return b == BusKind::can || b == BusKind::can_fd || b == BusKind::rs485;
}

struct Invariants {
  void operator()(const claims::BitRate& c) const {
    check(finite(c.rate) && static_cast<int>(c.bus) <= static_cast<int>(BusKind::i2c));
  }
  void operator()(const claims::InputVoltage& c) const { check(range_ok(c.min, c.max)); }
  void operator()(const claims::PowerSource&) const {}
  void operator()(const claims::LoadCurrent& c) const {
    check(finite(c.amps) && finite(c.load.volts));
  }
  void operator()(const claims::OperatingTemperature& c) const {
    check(range_ok(c.min, c.max) && c.min < c.max);
  }
  void operator()(const claims::PartMention& c) const { check(c.name.size() >= 5); }
  void operator()(const claims::BusEsd& c) const { check(line_bus(c.bus) || c.bus == BusKind::usb); }
  void operator()(const claims::BusTermination& c) const { check(line_bus(c.bus)); }
  void operator()(const claims::LedColour& c) const { check(!c.colour.empty()); }
  void operator()(const claims::Connector& c) const {
    check(line_bus(c.bus) || c.bus == BusKind::none);
    check(!c.pitch_mm || finite(*c.pitch_mm));
  }
  void operator()(const claims::PinRole& c) const { check(capitals(c.pin)); }
  void operator()(const claims::BusPins& c) const {
    check(!c.pins.empty() && c.bus != BusKind::none);
    for (const BusPin& p : c.pins) check(capitals(p.pin) && (!p.signal || capitals(*p.signal)));
  }
  void operator()(const claims::I2cAddress& c) const { check(c.address < 128); }
  void operator()(const claims::PartOnBus& c) const {
    check(c.bus != BusKind::none && capitals(c.bus_words));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const Claim& c : parse_brief(index(), text)) std::visit(Invariants{}, c);
  return 0;
}
