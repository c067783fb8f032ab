#include "kv-firmware/pinmap.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "kv-circuit/circuit.hpp"
#include "kv-firmware/view.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/library.hpp"
#include "kv-model/text.hpp"
#include "kv-model/values.hpp"

namespace kv_firmware {
namespace {

using kv_circuit::Component;
using kv_circuit::ComponentPin;
using kv_circuit::Net;
using kv_circuit::NetKind;
using kv_library::Category;
using kv_library::PartInterface;

constexpr std::string_view RESET_PIN_NAMES[] = {"RUN", "RESET", "NRST", "RST", "EN", "CHIP_PU"};
constexpr std::string_view BOOTSEL_PIN_NAMES[] = {"QSPI_SS", "QSPI_CSN"};
constexpr std::string_view LED_STOP_WORDS[] = {"led", "d", "diode", "light", "indicator"};
constexpr std::string_view BUTTON_STOP_WORDS[] = {"sw",  "btn", "button", "switch",
                                                  "key", "pb",  "s",      "tactile"};

// The peripheral signal one MCU pin carries.
struct AssignedSignal {
  std::string peripheral;
  std::string signal;
  std::string function;
  std::optional<std::string> interface_type;
  BusKind kind = BusKind::Other;
  std::optional<kv_library::Direction> direction;
};

struct PinCandidate {
  std::optional<AssignedSignal> assignment;
  bool circuit_assigned = false;
  std::optional<std::uint32_t> gpio;
  const ComponentPin* component_pin = nullptr;
  const Net* net = nullptr;
  const kv_library::Pin* library_pin = nullptr;
  std::optional<char> port;
};

struct BusMember {
  std::string signal;
  std::size_t candidate = 0;
};

struct BusCandidate {
  std::string name;
  std::vector<BusMember> members;
  std::vector<std::string> device_paths;
  BusKind kind = BusKind::Spi;
};

struct AfioDecision {
  std::string peripheral;  // upper case
  bool fits = false;
  std::uint8_t remap = 0;
};

BusKind kind_of_type(std::string_view type) {
  if (type == "spi") return BusKind::Spi;
  if (type == "i2c") return BusKind::I2c;
  if (type == "uart") return BusKind::Uart;
  return BusKind::Other;
}

std::string_view bus_word(BusKind kind) {
  switch (kind) {
    case BusKind::Spi:
      return "SPI";
    case BusKind::I2c:
      return "I2C";
    case BusKind::Uart:
      return "UART";
    case BusKind::Other:
      return "";
  }
  return "";
}

std::span<const std::string_view> bus_signal_order(BusKind kind) {
  static constexpr std::string_view spi[] = {"SCK", "COPI", "CIPO", "CS"};
  static constexpr std::string_view i2c[] = {"SDA", "SCL"};
  static constexpr std::string_view uart[] = {"TX", "RX", "RTS", "CTS"};
  switch (kind) {
    case BusKind::Spi:
      return spi;
    case BusKind::I2c:
      return i2c;
    case BusKind::Uart:
      return uart;
    case BusKind::Other:
      return {};
  }
  return {};
}

bool is_stm32(McuFamily f) {
  return f == McuFamily::Stm32g4 || f == McuFamily::Stm32g0 || f == McuFamily::Stm32f1;
}

// "PB6 and PB7", "PA5, PA6 and PA7".
std::string pin_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  return join_strings_firmware(texts, separator);
}

// The parts that count as devices of a net: known, fitted, categorised, and
// neither a passive-like part nor a plain two-pin LED.
bool counts_as_device(const Component* c) {
  if (c == nullptr || c->dnp || !c->category) return false;
  switch (*c->category) {
    case Category::protection:
    case Category::connector:
    case Category::passive:
    case Category::discrete:
    case Category::crystal:
    case Category::switch_:
    case Category::mechanical:
      return false;
    case Category::led:
      return c->pins.size() != 2;
    default:
      return true;
  }
}

class Builder {
 public:
  explicit Builder(PinMapInput input) : in_(std::move(input)), view_(*in_.view), mcu_(*in_.mcu) {
    map_.notes = std::move(in_.notes);
  }

  PinMap run() {
    find_usb();
    find_crystal();
    find_debug_pins();
    make_candidates();
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [](const PinCandidate& a, const PinCandidate& b) {
                       if (a.port != b.port) return a.port < b.port;
                       if (a.gpio != b.gpio) return a.gpio < b.gpio;
                       return compare_natural(a.component_pin->name, b.component_pin->name) < 0;
                     });
    for (auto& c : candidates_) {
      c.assignment = pin_assignment_of(c.component_pin->number);
      c.circuit_assigned = c.assignment.has_value();
      check_peripheral_name(c);
    }
    assign_automatically();
    make_bus_candidates();
    prefix_devices();
    assign_pin_names();
    assemble_buses();
    route_afio();
    make_map_pins();
    make_devices();
    find_flash_and_buttons();
    resolve_startup_steps();
    map_.family = in_.family;
    map_.path = mcu_.path;
    map_.designator = mcu_.designator;
    map_.part = mcu_.part;
    map_.title = mcu_.title ? *mcu_.title : mcu_.part;
    map_.mpn = mcu_.sourcing.mpn;
    return std::move(map_);
  }

 private:
  const kv_library::Library& library() const { return view_.library(); }

  const kv_library::Pin* mcu_library_pin(std::string_view number) const {
    if (!mcu_pins_indexed_) {
      for (const auto& p : view_.library_pins(mcu_)) mcu_pins_.emplace(p.number, &p);
      mcu_pins_indexed_ = true;
    }
    const auto it = mcu_pins_.find(number);
    return it == mcu_pins_.end() ? nullptr : it->second;
  }

  // The LED and the switch on a net, asked for by the names and the pins.
  std::optional<LedOnNet> led_on(const Net& n) const {
    auto it = led_cache_.find(&n);
    if (it == led_cache_.end()) it = led_cache_.emplace(&n, view_.led_on_net(mcu_, n)).first;
    return it->second;
  }
  std::optional<ButtonOnNet> button_on(const Net& n) const {
    auto it = button_cache_.find(&n);
    if (it == button_cache_.end()) {
      it = button_cache_.emplace(&n, view_.button_on_net(mcu_, n)).first;
    }
    return it->second;
  }

  // The members each net reaches from the MCU; asked for many times per pin,
  // so walked once per net.
  const std::vector<Reached>& reached(const Net& n) const {
    auto it = reach_cache_.find(&n);
    if (it == reach_cache_.end()) {
      it = reach_cache_.emplace(&n, view_.reachable_members(n, mcu_.path)).first;
    }
    return it->second;
  }

  std::optional<std::uint32_t> gpio_of(const kv_library::Pin& pin) const {
    if (auto n = pin_number(in_.family, pin.name)) return n;
    for (const auto& alias : pin.aliases) {
      if (auto n = pin_number(in_.family, alias)) return n;
    }
    return std::nullopt;
  }

  // ---- System pins --------------------------------------------------------

  void find_usb() {
    if (in_.mcu_part == nullptr) return;
    for (const auto& iface : in_.mcu_part->interfaces) {
      if (iface.type != "usb2") continue;
      const auto* dp = view_.interface_pin(mcu_, iface, "DP");
      const auto* dm = view_.interface_pin(mcu_, iface, "DM");
      if (dp == nullptr || dm == nullptr) continue;
      bool numbered = false;
      if (in_.family != McuFamily::Unknown) {
        for (const auto* p : {dp, dm}) {
          if (const auto* lib = mcu_library_pin(p->number)) {
            numbered = numbered || gpio_of(*lib).has_value();
          }
          if (numbered) break;
        }
      }
      bool counted = false;
      std::optional<std::string> connector;
      for (const auto* p : {dp, dm}) {
        if (!p->net || !view_.has_components()) continue;
        const auto* n = view_.net(*p->net);
        if (n == nullptr) continue;
        for (const auto& r : reached(*n)) {
          const auto* c = view_.component(r.member->part);
          if (c == nullptr) continue;
          if (is_usb_part(*c, r.member->name)) {
            counted = true;
          } else if (!numbered && !(r.via == nullptr && view_.is_resistor(*c))) {
            counted = true;
          }
          if (!connector && c->category == Category::connector) connector = c->designator;
        }
      }
      if (!counted) continue;
      map_.usb = UsbPort{{dp->name, dm->name}, connector};
      usb_numbers_ = {dp->number, dm->number};
      return;
    }
  }

  bool is_usb_part(const Component& c, std::string_view pin) const {
    const auto* part = library().part(c.part);
    if (part == nullptr) return false;
    for (const auto& iface : part->part.interfaces) {
      if (iface.type != "usb2" || iface.peripheral) continue;
      for (const auto& [signal, name] : iface.signals) {
        if (name == pin) return true;
      }
    }
    return false;
  }

  const kv_library::rule::Crystal* crystal_requirement() const {
    if (in_.mcu_part == nullptr) return nullptr;
    for (const auto& check : in_.mcu_part->checks) {
      if (const auto* x = std::get_if<kv_library::rule::Crystal>(&check.rule)) return x;
    }
    return nullptr;
  }

  bool is_oscillator_pin(const ComponentPin& pin) const {
    if (const auto* req = crystal_requirement()) {
      return pin.name == req->pins[0] || pin.name == req->pins[1];
    }
    const auto* lib = mcu_library_pin(pin.number);
    if (lib != nullptr && (lib->has_function("osc", "IN") || lib->has_function("osc", "OUT"))) {
      return true;
    }
    if (is_crystal_pin_name(pin.name)) return true;
    if (lib != nullptr) {
      for (const auto& alias : lib->aliases) {
        if (is_crystal_pin_name(alias)) return true;
      }
    }
    return false;
  }

  // The first of the members whose part is a fitted crystal, in member order.
  const Component* crystal_member(const std::vector<Reached>& members) const {
    for (const auto& r : members) {
      const auto* c = view_.component(r.member->part);
      if (c != nullptr && c->category == Category::crystal && !c->dnp) return c;
    }
    return nullptr;
  }

  void find_crystal() {
    bool any_oscillator = false;
    for (const auto& pin : mcu_.pins) any_oscillator = any_oscillator || is_oscillator_pin(pin);
    const Component* chosen = nullptr;
    for (const auto& pin : mcu_.pins) {
      if (!pin.net) continue;
      const auto* n = view_.net(*pin.net);
      // A crystal is found on signal nets only: through a ground or supply
      // net every crystal of the board would count as this MCU's.
      if (n == nullptr || n->kind != NetKind::signal) continue;
      const Component* crystal = crystal_member(reached(*n));
      if (crystal == nullptr) continue;
      crystal_numbers_.push_back(pin.number);
      if (chosen == nullptr && (is_oscillator_pin(pin) || !any_oscillator)) chosen = crystal;
    }
    if (chosen == nullptr) return;
    const auto known = view_.frequency_known(*chosen);
    if (known.known) {
      map_.crystal = Crystal{chosen->path, chosen->designator, known.hz, true};
      return;
    }
    const auto* req = crystal_requirement();
    if (req == nullptr) return;
    auto parsed = kv_model::parse_value(req->frequency, kv_model::Quantity::Frequency);
    if (!parsed || parsed->quantity != kv_model::Quantity::Frequency) return;
    const double whole = std::round(parsed->value);
    if (!(whole >= 1.0 && whole < 1e10)) return;
    map_.crystal =
        Crystal{chosen->path, chosen->designator, static_cast<std::uint64_t>(whole), false};
  }

  void find_debug_pins() {
    if (in_.mcu_part == nullptr) return;
    for (const auto& iface : in_.mcu_part->interfaces) {
      if ((iface.type != "swd" && iface.type != "jtag") || iface.peripheral) continue;
      for (const auto& [signal, target] : iface.signals) {
        if (const auto* p = view_.interface_pin(mcu_, iface, signal)) {
          debug_numbers_.push_back(p->number);
        }
      }
    }
    for (const auto& pin : mcu_.pins) {
      const auto* lib = mcu_library_pin(pin.number);
      if (lib == nullptr) continue;
      bool programming = lib->has_function("sys", "SWIO");
      for (const auto& f : lib->functions) programming = programming || f.peripheral == "isp";
      if (!programming || !pin.net) continue;
      const auto* n = view_.net(*pin.net);
      if (n == nullptr) continue;
      bool only_connectors = true;
      for (const auto& m : n->members) {
        if (m.part == mcu_.path) continue;
        const auto* c = view_.component(m.part);
        only_connectors = only_connectors && c != nullptr && c->category == Category::connector;
      }
      if (only_connectors && !pin_assignment_of(pin.number)) debug_numbers_.push_back(pin.number);
    }
  }

  bool is_strapping_pin_tied(const kv_library::Pin* lib, const Net& n) const {
    if (lib == nullptr) return false;
    const bool strapping =
        lib->answers_to("BOOT0") ||
        (in_.family == McuFamily::Esp32C3 && (lib->answers_to("IO2") || lib->answers_to("IO8")));
    if (!strapping) return false;
    for (const auto& m : n.members) {
      if (m.part == mcu_.path) continue;
      const auto* c = view_.component(m.part);
      if (c == nullptr || !view_.is_resistor(*c)) return false;
      const auto* far = view_.other_pin_net(m);
      if (far == nullptr || far->kind == NetKind::signal) return false;
    }
    return true;
  }

  // ---- Candidates and assignments -----------------------------------------

  static bool listed(const std::vector<std::string>& numbers, const std::string& number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
  }

  void make_candidates() {
    for (const auto& pin : mcu_.pins) {
      if (!pin.net) continue;
      const auto* n = view_.net(*pin.net);
      if (n == nullptr || n->kind != NetKind::signal) continue;
      if (pin.type == kv_library::ElectricalType::power_in ||
          pin.type == kv_library::ElectricalType::power_out) {
        continue;
      }
      const auto* lib = mcu_library_pin(pin.number);
      std::optional<std::uint32_t> gpio;
      bool usable = false;
      if (in_.family == McuFamily::Unknown) {
        usable = lib != nullptr && !lib->functions.empty();
      } else if (lib != nullptr) {
        gpio = gpio_of(*lib);
        usable = gpio.has_value();
      }
      const bool system = listed(usb_numbers_, pin.number) ||
                          listed(crystal_numbers_, pin.number) ||
                          listed(debug_numbers_, pin.number) || is_strapping_pin_tied(lib, *n);
      if (system || !usable) {
        map_.other_connections.push_back(
            {pin.name, pin.number, n->name, view_.devices_on_net(*n, mcu_.path)});
        continue;
      }
      PinCandidate c;
      c.gpio = gpio;
      c.component_pin = &pin;
      c.net = n;
      c.library_pin = lib;
      if (is_stm32(in_.family)) {
        if (auto p = parse_port_pin_name(lib->name)) {
          c.port = p->port;
        } else {
          for (const auto& alias : lib->aliases) {
            if (auto q = parse_port_pin_name(alias)) {
              c.port = q->port;
              break;
            }
          }
        }
      }
      candidates_.push_back(c);
    }
  }

  std::optional<kv_library::Direction> direction_for(const PartInterface& iface,
                                                     std::string_view signal) const {
    const auto* type = library().interface(iface.type);
    if (type == nullptr) return std::nullopt;
    const auto canonical = type->interface.canonical_signal(signal);
    const auto* role = type->interface.role(iface.role);
    if (!canonical || role == nullptr) return std::nullopt;
    const auto it = role->directions.find(*canonical);
    if (it == role->directions.end()) return std::nullopt;
    return it->second;
  }

  std::optional<AssignedSignal> pin_assignment_of(const std::string& number) const {
    if (!assignments_indexed_) {
      for (const auto& a : view_.circuit().pin_assignments) {
        if (a.part == mcu_.path) assignments_.emplace(a.number, &a);  // the first one stays
      }
      assignments_indexed_ = true;
    }
    const auto found = assignments_.find(number);
    if (found != assignments_.end()) {
      const auto& a = *found->second;
      AssignedSignal s{a.peripheral, a.signal,       a.function,
                       std::nullopt, BusKind::Other, std::nullopt};
      if (in_.mcu_part != nullptr) {
        for (const auto& iface : in_.mcu_part->interfaces) {
          if (!iface.peripheral || *iface.peripheral != a.peripheral) continue;
          s.interface_type = iface.type;
          s.kind = kind_of_type(iface.type);
          s.direction = direction_for(iface, a.signal);
          break;
        }
      }
      return s;
    }
    return std::nullopt;
  }

  // A peripheral name becomes code in every writer; one that isn't an
  // identifier leaves its pin a plain GPIO.
  void check_peripheral_name(PinCandidate& c) {
    if (!c.assignment || is_peripheral_identifier(c.assignment->peripheral)) return;
    map_.notes.push_back(c.component_pin->name + " is wired as " + c.assignment->signal +
                         " of a peripheral named `" + c.assignment->peripheral +
                         "`, which can't be written in C or Python, so the starters treat it as "
                         "a plain GPIO.");
    c.assignment.reset();
    c.circuit_assigned = false;
  }

  struct FarSignal {
    std::string type;
    std::string signal;
  };

  std::vector<FarSignal> far_signals(const PinCandidate& c) const {
    std::vector<FarSignal> out;
    for (const auto& r : reached(*c.net)) {
      if (auto s = device_pin_signal(r.member->part, r.member->name)) out.push_back(*s);
    }
    return out;
  }

  // The (interface type, signal) a device's pin carries, select lines left out.
  std::optional<FarSignal> device_pin_signal(std::string_view path, std::string_view pin) const {
    const auto* c = view_.component(path);
    if (c == nullptr) return std::nullopt;
    const auto* part = library().part(c->part);
    if (part == nullptr) return std::nullopt;
    for (const auto& iface : part->part.interfaces) {
      if (iface.peripheral) continue;
      if (iface.type != "can-logic" && iface.type != "uart" && iface.type != "spi" &&
          iface.type != "i2c") {
        continue;
      }
      const auto* type = library().interface(iface.type);
      if (type == nullptr || iface.signals.empty()) continue;
      for (const auto& [signal, target] : iface.signals) {
        if (target != pin) continue;
        const auto* def = type->interface.signal(signal);
        if (def != nullptr && !def->select) return FarSignal{iface.type, def->name};
        break;
      }
    }
    return std::nullopt;
  }

  std::string partner_of(const kv_library::InterfaceType& type, std::string_view signal) const {
    const auto* def = type.signal(signal);
    if (def != nullptr && def->pairs_with) return *def->pairs_with;
    return std::string(signal);
  }

  bool interface_in_use(const PartInterface& iface) const {
    for (const auto& use : view_.circuit().interfaces) {
      if (use.owner == mcu_.path && use.interface == iface.id) return true;
    }
    return false;
  }

  std::optional<AssignedSignal> offer(const PinCandidate& c, const std::vector<FarSignal>& far) {
    for (const auto& iface : in_.mcu_part->interfaces) {
      if (iface.type != "can-logic" && iface.type != "uart" && iface.type != "spi" &&
          iface.type != "i2c") {
        continue;
      }
      const auto* lib_type = library().interface(iface.type);
      if (lib_type == nullptr) continue;
      const auto& type = lib_type->interface;
      if (iface.peripheral) {
        for (const auto& f : far) {
          if (f.type != iface.type) continue;
          const std::string wanted = partner_of(type, f.signal);
          for (const auto& [key, function] : iface.signals) {
            if (type.canonical_signal(key) != wanted) continue;
            if (c.library_pin != nullptr &&
                c.library_pin->has_function(*iface.peripheral, function)) {
              return AssignedSignal{*iface.peripheral,
                                    wanted,
                                    function,
                                    iface.type,
                                    kind_of_type(iface.type),
                                    direction_for(iface, wanted)};
            }
            break;
          }
        }
        continue;
      }
      for (const auto& [key, pin_name] : iface.signals) {
        const bool matches = pin_name == c.component_pin->name ||
                             (c.library_pin != nullptr && c.library_pin->answers_to(pin_name));
        if (!matches) continue;
        const auto canonical = type.canonical_signal(key);
        if (!canonical) break;
        bool wired = interface_in_use(iface);
        for (const auto& f : far) {
          wired = wired || (f.type == iface.type && f.signal == partner_of(type, *canonical));
        }
        if (!wired) break;
        return AssignedSignal{iface.id,
                              *canonical,
                              *canonical,
                              iface.type,
                              kind_of_type(iface.type),
                              direction_for(iface, *canonical)};
      }
    }
    return std::nullopt;
  }

  void assign_automatically() {
    if (in_.mcu_part == nullptr) return;
    for (auto& c : candidates_) {
      if (c.assignment) continue;
      auto found = offer(c, far_signals(c));
      if (!found) continue;
      const PinCandidate* holder = nullptr;
      if (found->signal != "CS") {
        for (const auto& other : candidates_) {
          if (&other != &c && other.assignment &&
              other.assignment->peripheral == found->peripheral &&
              other.assignment->signal == found->signal) {
            holder = &other;
            break;
          }
        }
      }
      if (holder != nullptr) {
        const auto& pin = c.component_pin->name;
        map_.notes.push_back(pin + " is wired to a part's " + found->signal + " pin, but " +
                             kv_model::ascii_upper(found->peripheral) + " " + found->signal +
                             " is already on " + holder->component_pin->name +
                             ": the starters treat " + pin + " as a plain GPIO.");
        continue;
      }
      PinCandidate probe = c;
      probe.assignment = std::move(found);
      check_peripheral_name(probe);
      c.assignment = std::move(probe.assignment);
    }
  }

  // ---- Buses --------------------------------------------------------------

  static bool bus_is_complete(const BusCandidate& b) {
    const auto has = [&](std::string_view s) {
      return std::any_of(b.members.begin(), b.members.end(),
                         [&](const BusMember& m) { return m.signal == s; });
    };
    switch (b.kind) {
      case BusKind::Spi:
        return has("SCK") && (has("COPI") || has("CIPO"));
      case BusKind::I2c:
        return has("SDA") && has("SCL");
      case BusKind::Uart:
        return has("TX") || has("RX");
      case BusKind::Other:
        return false;
    }
    return false;
  }

  void make_bus_candidates() {
    std::vector<BusCandidate> all;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      const auto& a = candidates_[i].assignment;
      if (!a || a->kind == BusKind::Other) continue;
      auto it = std::find_if(all.begin(), all.end(), [&](const BusCandidate& b) {
        return b.kind == a->kind && b.name == a->peripheral;
      });
      if (it == all.end()) {
        all.push_back({a->peripheral, {{a->signal, i}}, {}, a->kind});
      } else {
        it->members.push_back({a->signal, i});
      }
    }
    for (auto& b : all) {
      if (!bus_is_complete(b)) {
        std::vector<std::string> signals;
        for (const auto& m : b.members) signals.push_back(m.signal);
        map_.notes.push_back(kv_model::ascii_upper(b.name) + " has only " + join(signals, " and ") +
                             " wired, so the starter projects don't set it up.");
        continue;
      }
      const auto order = bus_signal_order(b.kind);
      const auto position = [&](const std::string& s) -> std::ptrdiff_t {
        const auto it = std::find(order.begin(), order.end(), s);
        return it == order.end() ? -1 : it - order.begin();
      };
      std::stable_sort(b.members.begin(), b.members.end(),
                       [&](const BusMember& x, const BusMember& y) {
                         return position(x.signal) < position(y.signal);
                       });
      std::vector<const Component*> devices;
      for (const auto& m : b.members) {
        if (b.kind == BusKind::Spi && m.signal == "CS") continue;
        for (const auto& r : reached(*candidates_[m.candidate].net)) {
          const auto* c = view_.component(r.member->part);
          if (counts_as_device(c) &&
              std::find(devices.begin(), devices.end(), c) == devices.end()) {
            devices.push_back(c);
          }
        }
      }
      std::stable_sort(devices.begin(), devices.end(), [](const Component* x, const Component* y) {
        return compare_natural(x->designator, y->designator) < 0;
      });
      for (const auto* c : devices) b.device_paths.push_back(c->path);
      buses_.push_back(std::move(b));
    }
  }

  // ---- Device prefixes ----------------------------------------------------

  bool has_can_logic(const Component& c, std::string_view role) const {
    const auto* part = library().part(c.part);
    if (part == nullptr) return false;
    for (const auto& iface : part->part.interfaces) {
      if (iface.type == "can-logic" && iface.role == role) return true;
    }
    return false;
  }

  // The (path, macro prefix) of a device: its kind's prefix, or a name from
  // its path; none for a CAN transceiver wired to a controller's TXD, which is
  // recorded in links and later takes the controller's name.
  std::optional<std::pair<std::string, std::string>> device_macro_prefix(
      const Component& c, std::vector<std::pair<std::string, std::string>>& links) const {
    const auto kind = device_kind(c);
    if (has_can_logic(c, "transceiver")) {
      const Component* controller = nullptr;
      for (const auto* other : device_components_) {
        if (other == &c || controller != nullptr) continue;
        const auto* part = library().part(other->part);
        if (part == nullptr) continue;
        for (const auto& iface : part->part.interfaces) {
          if (iface.type != "can-logic" || iface.role != "controller") continue;
          const auto it = iface.signals.find("TXD");
          if (it == iface.signals.end()) continue;
          const auto* n = view_.pin_net(*other, it->second);
          if (n == nullptr) continue;
          for (const auto& m : n->members) {
            if (m.part == c.path) controller = other;
          }
          if (controller != nullptr) break;
        }
      }
      if (controller != nullptr) {
        links.emplace_back(c.path, controller->path);
        return std::nullopt;
      }
      return std::pair{c.path, kind ? std::string(device_kind_prefix(kind->kind)) : "CAN"};
    }
    if (kind) return std::pair{c.path, std::string(device_kind_prefix(kind->kind))};
    return std::pair{c.path, net_macro_name(path_word(c.path))};
  }

  void prefix_devices() {
    std::vector<const Component*> found;
    const auto add = [&](const Component* c) {
      if (counts_as_device(c) && std::find(found.begin(), found.end(), c) == found.end()) {
        found.push_back(c);
      }
    };
    for (const auto& cand : candidates_) {
      for (const auto& r : reached(*cand.net)) {
        add(view_.component(r.member->part));
        const auto [far, flow] = view_.through_translator(*r.member);
        if (far != nullptr && (flow == TranslatorFlow::ToFar || flow == TranslatorFlow::Both)) {
          for (const auto& fr : reached(*far)) {
            add(view_.component(fr.member->part));
          }
        }
      }
    }
    for (const auto& b : buses_) {
      for (const auto& p : b.device_paths) add(view_.component(p));
    }
    std::stable_sort(found.begin(), found.end(), [](const Component* x, const Component* y) {
      return compare_natural(x->designator, y->designator) < 0;
    });
    device_components_ = found;

    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::pair<std::string, std::string>> links;
    for (const auto* c : found) {
      if (auto p = device_macro_prefix(*c, links)) pairs.push_back(std::move(*p));
    }
    std::map<std::string, std::size_t> counts;
    for (const auto& [path, prefix] : pairs) ++counts[prefix];
    std::map<std::string, std::size_t> running;
    for (auto& [path, prefix] : pairs) {
      if (counts[prefix] >= 2) prefix += std::to_string(++running[prefix]);
    }
    for (auto& [path, prefix] : pairs) prefixes_[path] = prefix;
    for (const auto& [device, controller] : links) {
      const auto it = prefixes_.find(controller);
      prefixes_[device] = it == prefixes_.end() ? "CAN" : it->second;
    }
  }

  // The word a path names its part by: the last segment, or the one before a
  // designator-like last segment (blk/u3 gives blk).
  static std::string path_word(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (true) {
      const auto slash = path.find('/', start);
      segments.push_back(
          path.substr(start, slash == std::string_view::npos ? slash : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    const std::string_view last = segments.back();
    std::size_t digits = last.size();
    while (digits > 0 && last[digits - 1] >= '0' && last[digits - 1] <= '9') --digits;
    bool letters_only = digits < last.size();
    for (std::size_t i = 0; i < digits; ++i) {
      const char ch = last[i];
      letters_only = letters_only && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'));
    }
    if (letters_only && segments.size() >= 2) return std::string(segments[segments.size() - 2]);
    return std::string(last);
  }

  std::optional<std::string> prefix_of(std::string_view path) const {
    const auto it = prefixes_.find(std::string(path));
    if (it == prefixes_.end()) return std::nullopt;
    return it->second;
  }

  // ---- Select pins and addresses -------------------------------------------

  bool is_spi_select_pin(std::string_view path, std::string_view pin) const {
    const auto* c = view_.component(path);
    if (c == nullptr) return false;
    const auto* part = library().part(c->part);
    if (part == nullptr) return false;
    for (const auto& iface : part->part.interfaces) {
      if (iface.type != "spi") continue;
      const auto* type = library().interface("spi");
      if (type == nullptr) continue;
      for (const auto& [signal, target] : iface.signals) {
        if (target != pin) continue;
        const auto* def = type->interface.signal(signal);
        if (def != nullptr && def->select) return true;
      }
    }
    return false;
  }

  std::vector<std::string> spi_devices_selected_by(const Net& n) const {
    std::vector<std::string> out;
    for (const auto& r : reached(n)) {
      if (is_spi_select_pin(r.member->part, r.member->name)) out.push_back(r.member->part);
    }
    return out;
  }

  std::optional<std::string> device_pin_of(std::string_view path) const {
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      const auto selected = spi_devices_selected_by(*candidates_[i].net);
      if (std::find(selected.begin(), selected.end(), path) != selected.end()) return names_[i];
    }
    return std::nullopt;
  }

  // The address the map gives an I2C part: the one the library and the
  // circuit determine, else the SHT4x and BME280 defaults (decided by SDO).
  // Unlike the self-test's lookup this may assume: the pin files need a value.
  std::optional<std::uint8_t> pin_map_i2c_address(const Component& c) const {
    if (auto known = device_i2c_address(view_, c)) return *known;
    const auto kind = device_kind(c);
    if (!kind) return std::nullopt;
    if (kind->kind == DeviceKindTag::Sht4x) return kind->variant_named ? kind->address : 0x44;
    if (kind->kind == DeviceKindTag::Bme280) {
      const auto* sdo = view_.pin_net(c, "SDO");
      return sdo != nullptr && sdo->kind == NetKind::power ? 0x77 : 0x76;
    }
    return std::nullopt;
  }

  // ---- Pin names ----------------------------------------------------------

  std::optional<std::string> bus_pin_name(const PinCandidate& c) const {
    if (!c.assignment || c.assignment->kind == BusKind::Other) return std::nullopt;
    const auto& a = *c.assignment;
    const std::string p = kv_model::ascii_upper(a.peripheral);
    const std::string s = net_macro_name(a.signal);
    const auto it = std::find_if(buses_.begin(), buses_.end(), [&](const BusCandidate& b) {
      return b.kind == a.kind && b.name == a.peripheral;
    });
    if (it == buses_.end() || it->kind == BusKind::I2c) return p + "_" + s;
    if (it->kind == BusKind::Spi && a.signal == "CS") {
      const auto selected = spi_devices_selected_by(*c.net);
      if (!selected.empty()) {
        if (auto prefix = prefix_of(selected.front())) return *prefix + "_SPI_CS";
      }
      return p + "_CS";
    }
    if (it->device_paths.size() == 1) {
      if (auto prefix = prefix_of(it->device_paths.front())) {
        return *prefix + "_" + std::string(bus_word(it->kind)) + "_" + s;
      }
    }
    return p + "_" + s;
  }

  std::optional<std::string> net_label_for_pin(const PinCandidate& c) const {
    const Net& n = *c.net;
    if (n.origin == kv_circuit::NetOrigin::pin) return std::nullopt;
    std::string_view key = n.name;
    if (n.origin == kv_circuit::NetOrigin::block) {
      const auto slash = key.rfind('/');
      if (slash != std::string_view::npos) key = key.substr(slash + 1);
    }
    const std::string label = net_macro_name(key);
    if (label.empty()) return std::nullopt;
    if (label == net_macro_name(c.component_pin->name)) return std::nullopt;
    if (c.library_pin != nullptr) {
      for (const auto& alias : c.library_pin->aliases) {
        if (label == net_macro_name(alias)) return std::nullopt;
      }
    }
    if (c.gpio &&
        (label == "GPIO" + std::to_string(*c.gpio) || label == "IO" + std::to_string(*c.gpio))) {
      return std::nullopt;
    }
    if (n.origin == kv_circuit::NetOrigin::block) return net_macro_name(n.name);
    return label;
  }

  std::string word_of(const Component& c, std::span<const std::string_view> stop,
                      bool with_value) const {
    std::string_view segment = c.path;
    if (const auto slash = segment.rfind('/'); slash != std::string_view::npos) {
      segment = segment.substr(slash + 1);
    }
    if (auto w = macro_name_without_words(segment, stop)) return *w;
    if (c.name) {
      if (auto w = macro_name_without_words(*c.name, stop)) return *w;
    }
    if (with_value && c.value) {
      const auto v = net_macro_name(*c.value);
      if (!v.empty()) return v;
    }
    return net_macro_name(c.designator);
  }

  std::optional<std::string> role_pin_name(const PinCandidate& c) const {
    const auto& near = reached(*c.net);
    for (const auto& r : near) {
      const auto prefix = prefix_of(r.member->part);
      if (!prefix) continue;
      if (is_spi_select_pin(r.member->part, r.member->name)) return *prefix + "_SPI_CS";
      if (const auto* comp = view_.component(r.member->part)) {
        if (const auto* part = library().part(comp->part)) {
          for (const auto& iface : part->part.interfaces) {
            if (iface.peripheral) continue;
            const auto* type = library().interface(iface.type);
            if (type == nullptr) continue;
            for (const auto& [signal, target] : iface.signals) {
              if (target != r.member->name) continue;
              const auto canonical = type->interface.canonical_signal(signal);
              return *prefix + "_" + net_macro_name(canonical ? *canonical : signal);
            }
          }
        }
      }
      return *prefix + "_" + net_macro_name(r.member->name);
    }
    if (auto led = led_on(*c.net)) {
      return "LED_" + word_of(*led->led, LED_STOP_WORDS, true);
    }
    if (auto button = button_on(*c.net)) {
      return "BUTTON_" + word_of(*button->button, BUTTON_STOP_WORDS, false);
    }
    for (const auto& r : near) {
      const auto* comp = view_.component(r.member->part);
      if (comp != nullptr && comp->category == Category::connector) {
        return net_macro_name(comp->designator + "_" + r.member->number);
      }
    }
    return std::nullopt;
  }

  std::vector<std::string_view> reserved_names() const {
    switch (in_.family) {
      // board_pins.py imports Pin, SPI, I2C and UART from machine; a pin
      // constant of one of those names would rebind the class.
      case McuFamily::Esp32S3:
      case McuFamily::Esp32C3:
        return {"BOOT", "NOT_A", "SPI", "I2C", "UART"};
      case McuFamily::Rp2040:
      case McuFamily::Rp2350:
        return {"SPI", "I2C", "UART"};
      case McuFamily::Atmega328p:
      case McuFamily::Atmega32u4:
      case McuFamily::Attiny85:
        return {"NOT_A"};
      default:
        return {};
    }
  }

  void assign_pin_names() {
    const auto reserved = reserved_names();
    std::set<std::string> taken;
    const auto usable = [&](const std::optional<std::string>& p) {
      return p && std::find(reserved.begin(), reserved.end(), *p) == reserved.end();
    };
    for (const auto& c : candidates_) {
      // Each proposal walks nets and texts, so the later ones are only made
      // when the earlier give nothing usable.
      std::optional<std::string> chosen = bus_pin_name(c);
      if (!usable(chosen)) chosen = net_label_for_pin(c);
      if (!usable(chosen)) chosen = role_pin_name(c);
      if (!usable(chosen) && c.circuit_assigned && c.assignment) {
        chosen = kv_model::ascii_upper(c.assignment->peripheral) + "_" +
                 net_macro_name(c.assignment->signal);
      }
      if (!usable(chosen)) chosen = net_macro_name(c.component_pin->name);
      names_.push_back(unique_name(taken, *chosen));
    }
  }

  void assemble_buses() {
    for (const auto& b : buses_) {
      Bus bus;
      bus.name = b.name;
      bus.kind = b.kind;
      for (const auto& m : b.members) bus.pins.push_back({m.signal, names_[m.candidate]});
      for (const auto& path : b.device_paths) {
        const auto* c = view_.component(path);
        if (c == nullptr) continue;
        BusDevice d{c->path, c->designator, component_label(*c), std::nullopt, std::nullopt};
        if (b.kind == BusKind::Spi) d.select = device_pin_of(path);
        if (b.kind == BusKind::I2c) d.address = pin_map_i2c_address(*c);
        bus.devices.push_back(std::move(d));
      }
      if (b.kind == BusKind::I2c) {
        bus.pullups = true;
        for (const auto& m : b.members) {
          bus.pullups =
              bus.pullups && view_.pull_level(*candidates_[m.candidate].net) == PullLevel::High;
        }
      }
      map_.buses.push_back(std::move(bus));
    }
  }

  // ---- AFIO routing -------------------------------------------------------

  void route_afio() {
    if (in_.family != McuFamily::Stm32f1 && in_.family != McuFamily::Ch32v003) return;
    const auto table = remap_table(mcu_.part);
    if (table.empty()) return;
    const std::string source =
        is_ch32v003(mcu_.part) ? "the CH32V003 reference manual, AFIO" : "RM0008 section 9.3";
    std::set<std::string> peripherals;
    for (const auto& c : candidates_) {
      if (!c.assignment || c.assignment->signal == "CS") continue;
      for (const auto& e : table) {
        if (kv_model::ascii_equal_ignoring_case(e.peripheral, c.assignment->peripheral)) {
          peripherals.insert(c.assignment->peripheral);
        }
      }
    }
    for (const auto& p : peripherals) {
      std::vector<std::string> functions;
      std::vector<std::string> names;
      for (const auto& c : candidates_) {
        if (!c.assignment || c.assignment->peripheral != p || c.assignment->signal == "CS") {
          continue;
        }
        functions.push_back(c.assignment->function);
        names.push_back(c.component_pin->name);
      }
      std::vector<SignalPin> pairs;
      for (std::size_t i = 0; i < names.size(); ++i) pairs.push_back({functions[i], names[i]});
      const auto option = remap_option_for(mcu_.part, p, pairs);
      const std::string upper = kv_model::ascii_upper(p);
      if (option) {
        if (auto lines = afio_remap_lines(mcu_.part, p, *option)) {
          map_.notes.push_back(upper + " is on remapped pins (" + pin_list(names) +
                               "): firmware selects them with AFIO's remap, `" + *lines +
                               "`, before it starts " + upper + " (" + source + ").");
        }
      } else {
        map_.notes.push_back(upper + "'s pins (" + pin_list(names) +
                             ") aren't one of its pin sets: AFIO moves a peripheral's pins all "
                             "together, to its default pins or a remapped set (" +
                             source + "), so firmware can't route " + upper + " like this.");
      }
      afio_.push_back({upper, option.has_value(), option.value_or(0)});
    }
    if (in_.family != McuFamily::Stm32f1) return;
    std::vector<std::string> jtag;
    for (std::string_view pin : {"PA15", "PB3", "PB4"}) {
      for (const auto& c : candidates_) {
        if (c.component_pin->name == pin) {
          jtag.emplace_back(pin);
          break;
        }
      }
    }
    if (jtag.empty()) return;
    const bool one = jtag.size() == 1;
    map_.notes.push_back(pin_list(jtag) + (one ? " is" : " are") +
                         " JTAG's after reset: firmware frees " + (one ? "it" : "them") +
                         " by turning JTAG off and keeping SWD, `__HAL_AFIO_REMAP_SWJ_NOJTAG()`, "
                         "as the starter does (RM0008, debug port mapping).");
  }

  // ---- Map pins -----------------------------------------------------------

  MapPin map_pin(const PinCandidate& c, const std::string& name) const {
    MapPin pin;
    pin.name = name;
    pin.pin_name = c.component_pin->name;
    pin.pin_number = c.component_pin->number;
    pin.net = c.net->name;
    pin.gpio = c.gpio;
    pin.port = c.port;
    pin.connects_to = view_.devices_on_net(*c.net, mcu_.path);
    if (c.assignment) {
      const auto& a = *c.assignment;
      PinFunction f{a.peripheral, a.signal, a.function, std::nullopt, std::nullopt};
      if (is_stm32(in_.family) && a.signal != "CS") {
        f.af = stm32_af_number(mcu_.part, c.component_pin->name, a.peripheral, a.function);
      }
      if (a.signal != "CS") {
        for (const auto& d : afio_) {
          if (d.peripheral == kv_model::ascii_upper(a.peripheral)) {
            if (d.fits) f.remap = d.remap;
            break;
          }
        }
      }
      pin.function = std::move(f);
      pin.role = PinRole::None;
      if (a.kind == BusKind::Spi && a.signal == "CS") {
        pin.direction = PinDirection::Output;
        pin.active_level = ActiveLevel::Low;
      } else if (a.direction == kv_library::Direction::open_drain) {
        pin.direction = PinDirection::OpenDrain;
        bool pulled = false;
        for (const auto& b : map_.buses) pulled = pulled || (b.name == a.peripheral && b.pullups);
        pin.pull = pulled ? PinPull::None : PinPull::Up;
      } else if (a.direction == kv_library::Direction::in) {
        pin.direction = PinDirection::Input;
      } else if (a.direction == kv_library::Direction::out) {
        pin.direction = PinDirection::Output;
      }
      return pin;
    }
    if (auto led = led_on(*c.net)) {
      pin.role = PinRole::Led;
      pin.direction = PinDirection::Output;
      if (led->anode && led->rail == NetKind::ground) pin.active_level = ActiveLevel::High;
      if (!led->anode && led->rail == NetKind::power) pin.active_level = ActiveLevel::Low;
      return pin;
    }
    if (auto button = button_on(*c.net)) {
      pin.role = PinRole::Button;
      pin.direction = PinDirection::Input;
      const bool to_ground = button->rail == NetKind::ground;
      pin.active_level = to_ground ? ActiveLevel::Low : ActiveLevel::High;
      if (view_.pull_level(*c.net) == PullLevel::None) {
        pin.pull = to_ground ? PinPull::Up : PinPull::Down;
      }
      return pin;
    }
    classify_plain(c, pin);
    return pin;
  }

  // A transistor whose input the net drives: a source or emitter at ground
  // switches on with a high pin, one at the supply with a low pin.
  // What the source (S or E) of a transistor switched by one of the input
  // members is tied to: power or ground, or signal when no member answers.
  NetKind switch_source_kind(const std::vector<Reached>& members) const {
    for (const auto& r : members) {
      if (r.member->type != kv_library::ElectricalType::input) continue;
      const auto* c = view_.component(r.member->part);
      if (c == nullptr || c->category != Category::discrete) continue;
      for (const auto& p : c->pins) {
        if (!kv_model::ascii_equal_ignoring_case(p.name, "S") &&
            !kv_model::ascii_equal_ignoring_case(p.name, "E")) {
          continue;
        }
        const auto* n = p.net ? view_.net(*p.net) : nullptr;
        if (n == nullptr) break;
        if (n->kind != NetKind::signal) return n->kind;
        break;
      }
    }
    return NetKind::signal;
  }

  // A plain GPIO's direction and level, from the device pins its net reaches.
  void classify_plain(const PinCandidate& c, MapPin& pin) const {
    const auto& near = reached(*c.net);
    for (const auto& r : near) {
      const auto* comp = view_.component(r.member->part);
      if (comp == nullptr || comp->category != Category::connector) continue;
      const auto* part = library().part(comp->part);
      if (part == nullptr) continue;
      for (const auto& iface : part->part.interfaces) {
        const auto it = iface.signals.find("CS");
        if (iface.type == "spi" && it != iface.signals.end() && it->second == r.member->name) {
          pin.direction = PinDirection::Output;
          pin.active_level = ActiveLevel::Low;
          return;
        }
      }
    }
    std::vector<std::pair<const kv_library::Pin*, kv_library::ElectricalType>> types;
    bool transceiver_pin = false;
    for (const auto& r : near) {
      const auto* comp = view_.component(r.member->part);
      if (comp == nullptr) continue;
      const auto* part = library().part(comp->part);
      if (part != nullptr) {
        for (const auto& iface : part->part.interfaces) {
          if (iface.type == "rs485" && r.member->name == "DE") {
            pin.direction = PinDirection::Output;
            pin.active_level = ActiveLevel::High;
            return;
          }
          if (iface.type == "can-logic" && iface.role == "transceiver") {
            for (const auto& [signal, target] : iface.signals) {
              transceiver_pin = transceiver_pin || target == r.member->name;
            }
          }
        }
      }
      if (!counts_as_device(comp) && !(comp->category == Category::led && comp->pins.size() != 2)) {
        continue;
      }
      if (const auto* lib = view_.library_pin(*comp, r.member->number)) {
        types.emplace_back(lib, lib->type);
      }
    }
    bool active_low = transceiver_pin;
    for (const auto& [lib, type] : types) active_low = active_low || lib->active_low;
    pin.active_level = active_low ? ActiveLevel::Low : ActiveLevel::None;
    using kv_library::ElectricalType;
    const auto any = [&](std::initializer_list<ElectricalType> wanted) {
      return std::any_of(types.begin(), types.end(), [&](const auto& t) {
        return std::find(wanted.begin(), wanted.end(), t.second) != wanted.end();
      });
    };
    if (any({ElectricalType::open_collector, ElectricalType::open_emitter})) {
      pin.direction = PinDirection::Input;
      if (view_.pull_level(*c.net) == PullLevel::None) pin.pull = PinPull::Up;
      return;
    }
    if (any({ElectricalType::output, ElectricalType::tri_state, ElectricalType::power_out})) {
      pin.direction = PinDirection::Input;
      return;
    }
    const bool all_inputs = std::all_of(types.begin(), types.end(), [](const auto& t) {
      return t.second == ElectricalType::input;
    });
    // A low-side switch (source on ground) is on while the pin is high.
    const NetKind source = switch_source_kind(near);
    const ActiveLevel drive = source == NetKind::ground  ? ActiveLevel::High
                              : source == NetKind::power ? ActiveLevel::Low
                                                         : ActiveLevel::None;
    if (all_inputs && drive != ActiveLevel::None) {
      pin.direction = PinDirection::Output;
      pin.active_level = drive;
      return;
    }
    if (all_inputs && !types.empty()) {
      pin.direction = PinDirection::Output;
      return;
    }
    pin.direction = PinDirection::InputOrOutput;
  }

  void make_map_pins() {
    bool any_function = false;
    for (std::size_t i = 0; i < candidates_.size() && i < names_.size(); ++i) {
      map_.pins.push_back(map_pin(candidates_[i], names_[i]));
      any_function = any_function || map_.pins.back().function.has_value();
    }
    if (is_stm32(in_.family) && any_function && stm32_af_table(mcu_.part).empty() &&
        remap_table(mcu_.part).empty()) {
      map_.notes.push_back("Korvane doesn't have the alternate-function table of the " +
                           (mcu_.title ? *mcu_.title : mcu_.part) +
                           ", so the pin map leaves out the AF numbers that route its "
                           "peripherals to their pins: look them up in its datasheet.");
    }
  }

  // ---- Devices ------------------------------------------------------------

  std::optional<std::string> mcu_pin_reaching(const Net* n) const {
    if (n == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      if (candidates_[i].net->name == n->name) return names_[i];
      for (const auto& r : reached(*candidates_[i].net)) {
        if (r.via == nullptr) continue;
        for (const auto& m : n->members) {
          if (m.part == r.member->part && m.pin == r.member->pin && m.number == r.member->number &&
              m.name == r.member->name && m.designator == r.member->designator) {
            return names_[i];
          }
        }
      }
    }
    return std::nullopt;
  }

  const Bus* bus_with(const Component& c, BusKind kind) const {
    for (const auto& b : map_.buses) {
      if (b.kind != kind) continue;
      for (const auto& d : b.devices) {
        if (d.path == c.path) return &b;
      }
    }
    return nullptr;
  }

  void make_devices() {
    std::vector<std::string> notes;
    for (const auto* c : device_components_) {
      const auto kind = device_kind(*c);
      MapDevice d;
      d.path = c->path;
      d.designator = c->designator;
      d.label = component_label(*c);
      d.name = prefix_of(c->path).value_or("");
      if (!kind) {
        // I2S microphones are not recognised yet.
        const auto* part = library().part(c->part);
        if (auto chip = oled_controller(*c, part != nullptr ? &part->part : nullptr)) {
          const auto* bus = bus_with(*c, BusKind::I2c);
          if (bus == nullptr) {
            notes.push_back(c->designator + " (" + d.label + ") isn't on an I2C bus of " +
                            mcu_.designator + ", so the starter projects don't write on it.");
            continue;
          }
          d.kind = DeviceKind::Oled;
          d.bus = bus->name;
          d.address = device_i2c_address(view_, *c).value_or(0x3C);
          d.width = 128;
          d.height = 64;
          d.controller_chip = *chip;
          map_.devices.push_back(std::move(d));
          continue;
        }
        if (auto t = can_transceiver_device(*c, d)) map_.devices.push_back(std::move(*t));
        continue;
      }
      switch (kind->kind) {
        case DeviceKindTag::Mcp2515:
        case DeviceKindTag::Mcp2518fd: {
          const bool fd = kind->kind == DeviceKindTag::Mcp2518fd;
          const auto* bus = bus_with(*c, BusKind::Spi);
          if (bus == nullptr) {
            notes.push_back(c->designator + " (" + d.label + ") isn't on an SPI bus of " +
                            mcu_.designator + ", so the starter projects don't drive it.");
            continue;
          }
          d.kind = fd ? DeviceKind::Mcp2518fd : DeviceKind::Mcp2515;
          d.bus = bus->name;
          if (const auto osc = view_.oscillator_known(*c); osc.known) {
            d.oscillator_hz = osc.hz;
          } else {
            notes.push_back("The design doesn't say " + c->designator +
                            "'s oscillator frequency: the starters assume " + (fd ? "40" : "16") +
                            " MHz; change CAN_OSC_HZ if it differs.");
          }
          for (const auto& dev : bus->devices) {
            if (dev.path == c->path) d.select = dev.select;
          }
          d.interrupt = mcu_pin_reaching(view_.pin_net(*c, "INT"));
          if (!fd) d.reset = mcu_pin_reaching(view_.pin_net(*c, "RESET"));
          if (fd) {
            if (const auto* transceiver = view_.can_transceiver(*c))
              d.standby = standby_pin(*transceiver);
          }
          d.termination = view_.can_termination(*c);
          break;
        }
        case DeviceKindTag::Bme280:
        case DeviceKindTag::Sht4x: {
          const auto* bus = bus_with(*c, BusKind::I2c);
          if (bus == nullptr) {
            notes.push_back(c->designator + " (" + d.label + ") isn't on an I2C bus of " +
                            mcu_.designator + ", so the starter projects don't read it.");
            continue;
          }
          d.kind = kind->kind == DeviceKindTag::Bme280 ? DeviceKind::Bme280 : DeviceKind::Sht4x;
          d.bus = bus->name;
          d.address = pin_map_i2c_address(*c).value_or(0x76);
          if (kind->kind == DeviceKindTag::Sht4x && !kind->variant_named) {
            notes.push_back(c->designator +
                            "'s part number doesn't say which SHT4x variant it is: the starters "
                            "use 0x44 (the -AD1B); the -BD1B answers at 0x45.");
          }
          break;
        }
        case DeviceKindTag::Ws2812: {
          const auto* din = view_.pin_net(*c, "DIN");
          if (din == nullptr) continue;
          auto pin = mcu_pin_reaching(din);
          if (!pin) pin = mcu_pin_reaching(view_.translated_net(*din, mcu_.path));
          if (!pin) continue;
          d.kind = DeviceKind::Ws2812;
          d.data_pin = *pin;
          d.count = chain_length(*c);
          break;
        }
      }
      map_.devices.push_back(std::move(d));
    }
    map_.notes.insert(map_.notes.end(), notes.begin(), notes.end());
  }

  std::optional<std::string> standby_pin(const Component& transceiver) const {
    for (std::string_view name : {"STB", "STBY", "S", "RS", "SILENT"}) {
      if (auto pin = mcu_pin_reaching(view_.pin_net(transceiver, name))) return pin;
    }
    return std::nullopt;
  }

  const PinCandidate* candidate_named(const std::optional<std::string>& name) const {
    if (!name) return nullptr;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      if (names_[i] == *name) return &candidates_[i];
    }
    return nullptr;
  }

  // A CAN transceiver whose TXD or RXD an MCU pin drives straight.
  std::optional<MapDevice> can_transceiver_device(const Component& c, MapDevice d) const {
    const auto* part = library().part(c.part);
    if (part == nullptr) return std::nullopt;
    for (const auto& iface : part->part.interfaces) {
      if (iface.type != "can-logic" || iface.role != "transceiver" || iface.peripheral) continue;
      const auto pin_for = [&](const char* signal) -> std::optional<std::string> {
        const auto it = iface.signals.find(signal);
        if (it == iface.signals.end()) return std::nullopt;
        return mcu_pin_reaching(view_.pin_net(c, it->second));
      };
      d.txd = pin_for("TXD");
      d.rxd = pin_for("RXD");
      if (!d.txd && !d.rxd) return std::nullopt;
      d.kind = DeviceKind::CanTransceiver;
      for (const auto& name : {d.txd, d.rxd}) {
        const auto* cand = candidate_named(name);
        if (cand != nullptr && cand->assignment &&
            cand->assignment->interface_type == "can-logic") {
          d.controller = cand->assignment->peripheral;
          break;
        }
      }
      d.standby = standby_pin(c);
      d.termination = view_.can_termination(c);
      return d;
    }
    return std::nullopt;
  }

  std::uint64_t chain_length(const Component& first) const {
    std::set<std::string> chain;
    const Component* at = &first;
    while (at != nullptr && chain.insert(at->path).second) {
      const auto* dout = view_.pin_net(*at, "DOUT");
      const Component* next = nullptr;
      if (dout != nullptr) {
        for (const auto& m : dout->members) {
          if (m.name != "DIN") continue;
          const auto* c = view_.component(m.part);
          if (c != nullptr && device_kind(*c) && device_kind(*c)->kind == DeviceKindTag::Ws2812) {
            next = c;
            break;
          }
        }
      }
      at = next;
    }
    return chain.size();
  }

  // ---- Boot flash and buttons ---------------------------------------------

  void find_flash_and_buttons() {
    if (in_.mcu_part != nullptr) {
      for (const auto& iface : in_.mcu_part->interfaces) {
        if (iface.type != "qspi") continue;
        const auto it = iface.signals.find("SCLK");
        if (it == iface.signals.end()) break;
        const auto* n = view_.pin_net(mcu_, it->second);
        if (n == nullptr) break;
        for (const auto& m : n->members) {
          const auto* c = view_.component(m.part);
          if (c == nullptr || c->category != Category::memory) continue;
          map_.flash = QspiFlash{serial_flash_size(c->part), c->path, c->designator, c->part,
                                 component_label(*c)};
          break;
        }
        break;
      }
    }
    const bool rp2 = in_.family == McuFamily::Rp2040 || in_.family == McuFamily::Rp2350;
    if (rp2 && map_.crystal && map_.crystal->hz != 12'000'000) {
      map_.notes.push_back(mcu_.designator + "'s crystal (" + map_.crystal->designator + ") is " +
                           format_hz(map_.crystal->hz) +
                           ", but the Pico SDK and the USB bootloader expect 12 MHz: fit a 12 MHz "
                           "crystal, or set XOSC_HZ and the PLL settings yourself.");
    }
    if (rp2) map_.bootsel_button = view_.button_on_pin_named(mcu_, BOOTSEL_PIN_NAMES);
    map_.reset_button = view_.button_on_pin_named(mcu_, RESET_PIN_NAMES);
  }

  // ---- Start-up steps -----------------------------------------------------

  bool connected(std::string_view path) {
    if (!connected_known_) {
      for (const auto& b : map_.buses) {
        for (const auto& d : b.devices) connected_.insert(d.path);
      }
      for (const auto& c : candidates_) {
        for (const auto& r : reached(*c.net)) connected_.insert(r.member->part);
      }
      connected_known_ = true;
    }
    return connected_.contains(std::string(path));
  }

  StepAction pin_level_action(const std::string& block, const Component& part,
                              const kv_library::PinLevel& level, std::vector<std::string>& notes) {
    const bool low = level.level == kv_library::BootLevel::low;
    const auto* n = view_.pin_net_or_alias(part, level.pin);
    if (n != nullptr) {
      if (auto pin = mcu_pin_reaching(n)) return DriveGpio{*pin, low};
      std::optional<bool> held_low;
      if (n->kind == NetKind::ground) held_low = true;
      if (n->kind == NetKind::power) held_low = false;
      if (n->kind == NetKind::signal) {
        const auto pull = view_.pull_level(*n);
        if (pull == PullLevel::High) held_low = false;
        if (pull == PullLevel::Low) held_low = true;
      }
      if (held_low == low) return HeldByBoard{level.pin, low};
    }
    const std::string word = low ? "low" : "high";
    notes.push_back(block + " asks for " + part.designator + "'s " + level.pin + " " + word +
                    " at start-up, but no GPIO of " + mcu_.designator +
                    " reaches it and the board doesn't hold it there: tie it " + word + ".");
    return ByHand{};
  }

  StepAction register_action(const std::string& block, const Component& part,
                             const kv_library::FirmwareStep& step,
                             std::vector<std::string>& notes) {
    for (const auto& b : map_.buses) {
      const auto it = std::find_if(b.devices.begin(), b.devices.end(),
                                   [&](const BusDevice& d) { return d.path == part.path; });
      if (it == b.devices.end()) continue;
      if (b.kind == BusKind::I2c && it->address) {
        return RegisterWriteStep{b.name,        step.i2c->register_, step.i2c->value,
                                 step.i2c->set, step.i2c->clear,     *it->address};
      }
      break;
    }
    notes.push_back(block + " asks for a register write to " + part.designator +
                    " at start-up, but " + part.designator + " isn't on an I2C bus of " +
                    mcu_.designator + " with an address Korvane knows: write it yourself (" +
                    step.text + ").");
    return ByHand{};
  }

  void resolve_startup_steps() {
    std::vector<std::string> notes;
    for (const auto& block : view_.circuit().blocks) {
      std::optional<bool> block_connected;
      const auto is_block_connected = [&] {
        if (!block_connected) {
          block_connected = std::any_of(block.parts.begin(), block.parts.end(),
                                        [&](const std::string& p) { return connected(p); });
        }
        return *block_connected;
      };
      for (const auto& raw : block.firmware) {
        auto step = kv_json::from_value<kv_library::FirmwareStep>(raw);
        if (!step) continue;  // a step the circuit wrote can always be read back
        const Component* part = step->part ? view_.component(*step->part) : nullptr;
        if (part != nullptr ? !connected(part->path) : !is_block_connected()) continue;
        StartupStep out;
        out.block = block.path;
        out.text = step->text;
        out.cite = step->cite;
        out.wait_us = step->wait_us;
        if (part != nullptr) {
          out.designator = part->designator;
          out.label = component_label(*part);
          if (step->gpio) {
            out.action = pin_level_action(block.path, *part, *step->gpio, notes);
          } else if (step->i2c) {
            out.action = register_action(block.path, *part, *step, notes);
          }
        }
        map_.startup_steps.push_back(std::move(out));
      }
    }
    map_.notes.insert(map_.notes.end(), notes.begin(), notes.end());
  }

  PinMapInput in_;
  const CircuitView& view_;
  const Component& mcu_;
  PinMap map_;
  std::vector<std::string> usb_numbers_;
  std::vector<std::string> crystal_numbers_;
  std::vector<std::string> debug_numbers_;
  std::vector<PinCandidate> candidates_;
  std::vector<BusCandidate> buses_;
  std::vector<const Component*> device_components_;
  std::map<std::string, std::string> prefixes_;
  std::vector<std::string> names_;
  std::vector<AfioDecision> afio_;
  mutable std::unordered_map<const Net*, std::vector<Reached>> reach_cache_;
  mutable std::unordered_map<const Net*, std::optional<LedOnNet>> led_cache_;
  mutable std::unordered_map<const Net*, std::optional<ButtonOnNet>> button_cache_;
  mutable std::unordered_map<std::string, const kv_circuit::PinAssignment*> assignments_;
  mutable bool assignments_indexed_ = false;
  mutable std::unordered_map<std::string_view, const kv_library::Pin*> mcu_pins_;
  mutable bool mcu_pins_indexed_ = false;
  std::set<std::string> connected_;
  bool connected_known_ = false;
};

}  // namespace

std::string_view direction_text(PinDirection direction) {
  switch (direction) {
    case PinDirection::Input:
      return "input";
    case PinDirection::Output:
      return "output";
    case PinDirection::InputOrOutput:
      return "input or output";
    case PinDirection::OpenDrain:
      return "open drain";
  }
  return "";
}

bool is_peripheral_identifier(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

PinMap build_pin_map(PinMapInput input) {
  return Builder(std::move(input)).run();
}

std::vector<PinMap> build_pin_maps(const CircuitView& view, const std::vector<std::string>& notes) {
  std::vector<PinMap> maps;
  for (const auto& c : view.circuit().components) {
    if (c.dnp) continue;
    const auto family = mcu_from_part_id(c.part);
    if (c.category != Category::mcu && family == McuFamily::Unknown) continue;
    PinMapInput input;
    input.notes = notes;
    input.view = &view;
    input.mcu = &c;
    const auto* part = view.library().part(c.part);
    input.mcu_part = part != nullptr ? &part->part : nullptr;
    input.family = family;
    maps.push_back(build_pin_map(std::move(input)));
  }
  return maps;
}

}  // namespace kv_firmware
