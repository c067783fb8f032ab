#include "kv-firmware/view.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>
#include <set>

#include "kv-firmware/model.hpp"
#include "kv-library/library.hpp"
#include "kv-model/text.hpp"
#include "kv-model/values.hpp"

namespace kv_firmware {
namespace {

using kv_circuit::Component;
using kv_circuit::Net;
using kv_circuit::NetKind;
using kv_circuit::NetMember;
using kv_library::Category;

bool is_rail(NetKind kind) {
  return kind == NetKind::ground || kind == NetKind::power;
}

// The first library pin of each number, for walks over every component pin.
std::unordered_map<std::string_view, const kv_library::Pin*> pins_by_number(
    std::span<const kv_library::Pin> pins) {
  std::unordered_map<std::string_view, const kv_library::Pin*> out;
  out.reserve(pins.size());
  for (const auto& p : pins) out.emplace(p.number, &p);
  return out;
}

const kv_library::Pin* lookup(
    const std::unordered_map<std::string_view, const kv_library::Pin*>& pins,
    std::string_view number) {
  const auto it = pins.find(number);
  return it == pins.end() ? nullptr : it->second;
}

// A frequency as whole Hz, when it is a sensible one.
std::optional<std::uint64_t> whole_hz(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = std::round(value);
  if (whole < 1.0 || whole >= 1e10) return std::nullopt;
  return static_cast<std::uint64_t>(whole);
}

}  // namespace

CircuitView::CircuitView(const kv_circuit::Circuit& circuit, const kv_library::Library& library)
    : circuit_(&circuit), library_(&library) {
  components_.reserve(circuit.components.size());
  for (const auto& c : circuit.components) components_[c.path] = &c;
  nets_.reserve(circuit.nets.size());
  for (const auto& n : circuit.nets) nets_[n.name] = &n;
}

const Component* CircuitView::component(std::string_view path) const {
  const auto it = components_.find(path);
  return it == components_.end() ? nullptr : it->second;
}

const Net* CircuitView::net(std::string_view name) const {
  const auto it = nets_.find(name);
  return it == nets_.end() ? nullptr : it->second;
}

std::span<const kv_library::Pin> CircuitView::library_pins(const Component& c) const {
  const auto* part = library_->part(c.part);
  if (part == nullptr) return {};
  const auto pins = part->package_pins(c.package);
  if (!pins) return {};
  return **pins;
}

const kv_library::Pin* CircuitView::library_pin(const Component& c, std::string_view number) const {
  for (const auto& pin : library_pins(c)) {
    if (pin.number == number) return &pin;
  }
  return nullptr;
}

const Net* CircuitView::pin_net(const Component& c, std::string_view name) const {
  for (const auto& pin : c.pins) {
    if (pin.name != name) continue;
    return pin.net ? net(*pin.net) : nullptr;
  }
  return nullptr;
}

const Net* CircuitView::pin_net_or_alias(const Component& c, std::string_view name) const {
  if (const auto* found = pin_net(c, name)) return found;
  for (const auto& lib_pin : library_pins(c)) {
    if (std::find(lib_pin.aliases.begin(), lib_pin.aliases.end(), name) == lib_pin.aliases.end()) {
      continue;
    }
    for (const auto& pin : c.pins) {
      if (pin.number != lib_pin.number) continue;
      return pin.net ? net(*pin.net) : nullptr;
    }
    return nullptr;
  }
  return nullptr;
}

const Net* CircuitView::other_pin_net(const NetMember& member) const {
  const auto* c = component(member.part);
  if (c == nullptr || c->pins.size() != 2) return nullptr;
  const kv_circuit::ComponentPin* other = &c->pins[0];
  if (member.number == c->pins[0].number) {
    if (member.number == c->pins[1].number) return nullptr;
    other = &c->pins[1];
  }
  return other->net ? net(*other->net) : nullptr;
}

const kv_circuit::ComponentPin* CircuitView::interface_pin(
    const Component& c, const kv_library::PartInterface& interface, std::string_view signal) const {
  const auto it = interface.signals.find(std::string(signal));
  if (it == interface.signals.end()) return nullptr;
  const std::string& target = it->second;
  const auto by_number = pins_by_number(library_pins(c));
  for (const auto& pin : c.pins) {
    const auto* lib_pin = lookup(by_number, pin.number);
    if (interface.peripheral) {
      if (lib_pin != nullptr && lib_pin->has_function(*interface.peripheral, target)) return &pin;
    } else if (pin.name == target || (lib_pin != nullptr && lib_pin->answers_to(target))) {
      return &pin;
    }
  }
  return nullptr;
}

bool CircuitView::is_resistor(const Component& c) const {
  if (c.pins.size() != 2) return false;
  if (kv_model::ValueKind::from_name(c.part) == kv_model::ValueKind::Resistor) return true;
  // Only U+03A9: a value written with the ohm sign or the word "ohm" isn't read.
  return c.category == Category::passive && c.value &&
         c.value->find("\xCE\xA9") != std::string::npos;
}

std::vector<Reached> CircuitView::reachable_members(const Net& walked,
                                                    std::string_view excluded_path) const {
  std::vector<Reached> out;
  for (const auto& m : walked.members) {
    if (m.part == excluded_path) continue;
    out.push_back({&m, nullptr});
    if (components_.empty()) continue;
    const auto* c = component(m.part);
    if (c == nullptr || !is_resistor(*c)) continue;
    const auto* far = other_pin_net(m);
    if (far == nullptr || far->kind != NetKind::signal || far->name == walked.name) continue;
    for (const auto& r : far->members) {
      if (r.part == m.part || r.part == excluded_path) continue;
      out.push_back({&r, &m});
    }
  }
  return out;
}

PullLevel CircuitView::pull_level(const Net& n) const {
  if (n.members.empty() || components_.empty()) return PullLevel::None;
  for (const auto& m : n.members) {
    const auto* c = component(m.part);
    if (c == nullptr || !is_resistor(*c)) continue;
    const auto* far = other_pin_net(m);
    if (far == nullptr) continue;
    if (far->kind == NetKind::ground) return PullLevel::Low;
    if (far->kind == NetKind::power) return PullLevel::High;
  }
  return PullLevel::None;
}

std::string CircuitView::describe_device_pins(std::span<const NetMember* const> members) const {
  if (members.empty()) return "";
  const auto* c = component(members.front()->part);
  if (c == nullptr) return members.front()->pin;
  const std::string label = component_label(*c);
  if (c->pins.size() == 2 && c->category == Category::passive) {
    return c->designator + " (" + label + ")";
  }
  bool by_number = c->category == Category::connector;
  if (!by_number) {
    by_number = true;
    for (const auto* m : members) by_number = by_number && m->name == m->number;
  }
  std::vector<std::string> texts;
  for (const auto* m : members) {
    const std::string& t = by_number ? m->number : m->name;
    if (std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(t);
  }
  std::string pins;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) pins.push_back('/');
    pins += texts[i];
  }
  if (by_number) pins = (texts.size() == 1 ? "pin " : "pins ") + pins;
  return c->designator + " " + pins + " (" + label + ")";
}

namespace {

// Members grouped by their part, groups in order of first appearance.
std::vector<std::vector<const NetMember*>> group_by_part(
    const Net& n, std::initializer_list<std::string_view> excluded) {
  std::vector<std::vector<const NetMember*>> groups;
  for (const auto& m : n.members) {
    bool skip = false;
    for (auto e : excluded) skip = skip || m.part == e;
    if (skip) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.front()->part == m.part; });
    if (it == groups.end()) {
      groups.push_back({&m});
    } else {
      it->push_back(&m);
    }
  }
  return groups;
}

}  // namespace

std::vector<std::string> CircuitView::devices_on_net(const Net& n,
                                                     std::string_view excluded_path) const {
  std::vector<std::string> out;
  for (const auto& group : group_by_part(n, {excluded_path})) {
    std::string text = describe_device_pins(group);
    const auto* c = component(group.front()->part);
    const auto* far =
        (c != nullptr && c->pins.size() == 2) ? other_pin_net(*group.front()) : nullptr;
    if (far == nullptr || far->name == n.name) {
      out.push_back(std::move(text));
      continue;
    }
    if (is_rail(far->kind)) {
      out.push_back(text + " to " + far->name);
      continue;
    }
    const auto far_groups = group_by_part(*far, {group.front()->part, excluded_path});
    if (far_groups.empty()) {
      out.push_back(std::move(text));
      continue;
    }
    std::string joined;
    for (std::size_t i = 0; i < far_groups.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += describe_device_pins(far_groups[i]);
    }
    out.push_back(text + " to " + joined);
  }
  return out;
}

std::pair<const Net*, TranslatorFlow> CircuitView::through_translator(const NetMember& m) const {
  const auto* c = component(m.part);
  if (c == nullptr) return {nullptr, TranslatorFlow::None};
  const std::string id = kv_model::ascii_lower(c->part);
  // A level set by a rail or by a pull resistor on a signal net.
  const auto level_high = [&](const Net* n) -> std::optional<bool> {
    if (n == nullptr) return std::nullopt;
    if (n->kind == NetKind::power) return true;
    if (n->kind == NetKind::ground) return false;
    const auto pull = pull_level(*n);
    if (pull == PullLevel::High) return true;
    if (pull == PullLevel::Low) return false;
    return std::nullopt;
  };
  if (id.find("lvc1t45") != std::string::npos || id.find("avc1t45") != std::string::npos ||
      id.find("axc1t45") != std::string::npos) {
    const auto dir = level_high(pin_net(*c, "DIR"));
    if (!dir) return {nullptr, TranslatorFlow::None};
    if (m.name == "A") {
      const auto* far = pin_net(*c, "B");
      if (far == nullptr) return {nullptr, TranslatorFlow::None};
      return {far, *dir ? TranslatorFlow::ToFar : TranslatorFlow::ToQueried};
    }
    if (m.name == "B") {
      const auto* far = pin_net(*c, "A");
      if (far == nullptr) return {nullptr, TranslatorFlow::None};
      return {far, *dir ? TranslatorFlow::ToQueried : TranslatorFlow::ToFar};
    }
    return {nullptr, TranslatorFlow::None};
  }
  if (id.size() >= 7 && (id.starts_with("txs0104") || id.starts_with("txs0108"))) {
    const auto enabled = level_high(pin_net(*c, "OE"));
    if (!enabled || !*enabled) return {nullptr, TranslatorFlow::None};
    std::string mapped;
    if (m.name.starts_with("A")) {
      mapped = "B" + m.name.substr(1);
    } else if (m.name.starts_with("B")) {
      mapped = "A" + m.name.substr(1);
    } else {
      return {nullptr, TranslatorFlow::None};
    }
    const auto* far = pin_net(*c, mapped);
    if (far == nullptr) return {nullptr, TranslatorFlow::None};
    return {far, TranslatorFlow::Both};
  }
  return {nullptr, TranslatorFlow::None};
}

const Net* CircuitView::translated_net(const Net& n, std::string_view excluded_path) const {
  for (const auto& r : reachable_members(n, excluded_path)) {
    const auto [far, flow] = through_translator(*r.member);
    if (flow == TranslatorFlow::ToQueried || flow == TranslatorFlow::Both) return far;
  }
  return nullptr;
}

std::optional<LedOnNet> CircuitView::led_on_net(const Component& mcu, const Net& n) const {
  for (const auto& r : reachable_members(n, mcu.path)) {
    const auto* c = component(r.member->part);
    if (c == nullptr || c->category != Category::led || c->pins.size() != 2) continue;
    const kv_circuit::ComponentPin* other = nullptr;
    for (const auto& p : c->pins) {
      if (p.number != r.member->number) {
        other = &p;
        break;
      }
    }
    if (other == nullptr || !other->net) continue;
    const auto* far = net(*other->net);
    if (far == nullptr) continue;
    LedOnNet led{c, kv_model::ascii_upper(r.member->name).starts_with("A"), std::nullopt};
    if (is_rail(far->kind)) {
      led.rail = far->kind;
    } else {
      const auto pull = pull_level(*far);
      if (pull == PullLevel::High) led.rail = NetKind::power;
      if (pull == PullLevel::Low) led.rail = NetKind::ground;
    }
    return led;
  }
  return std::nullopt;
}

std::optional<ButtonOnNet> CircuitView::button_on_net(const Component& mcu, const Net& n) const {
  for (const auto& r : reachable_members(n, mcu.path)) {
    const auto* c = component(r.member->part);
    if (c == nullptr || c->category != Category::switch_) continue;
    for (const auto& p : c->pins) {
      if (p.number == r.member->number || !p.net) continue;
      const auto* far = net(*p.net);
      if (far != nullptr && is_rail(far->kind)) return ButtonOnNet{c, far->kind};
    }
  }
  return std::nullopt;
}

std::optional<std::string> CircuitView::button_on_pin_named(
    const Component& mcu, std::span<const std::string_view> names) const {
  const auto by_number = pins_by_number(library_pins(mcu));
  for (const auto& pin : mcu.pins) {
    const auto* lib_pin = lookup(by_number, pin.number);
    bool named = false;
    for (auto n : names) named = named || kv_model::ascii_equal_ignoring_case(pin.name, n);
    named = named || (lib_pin != nullptr && aliases_match_any(*lib_pin, names));
    if (!named || !pin.net) continue;
    const auto* n = net(*pin.net);
    if (n == nullptr) continue;
    for (const auto& r : reachable_members(*n, mcu.path)) {
      const auto* c = component(r.member->part);
      if (c != nullptr && c->category == Category::switch_) return c->designator;
    }
  }
  return std::nullopt;
}

FrequencyKnown CircuitView::frequency_known(const Component& c) const {
  if (c.value) {
    if (auto parsed = kv_model::parse_value(*c.value, kv_model::Quantity::Frequency)) {
      if (parsed->quantity == kv_model::Quantity::Frequency) {
        if (auto hz = whole_hz(parsed->value)) return {true, *hz};
      }
    }
  }
  const auto* part = library_->part(c.part);
  if (part == nullptr || !part->part.crystal) return {};
  if (auto hz = whole_hz(part->part.crystal->frequency)) return {true, *hz};
  return {};
}

std::string component_label(const Component& c) {
  if (c.category && c.value) {
    if (*c.category == Category::led && c.pins.size() == 2) return *c.value + " LED";
    if (*c.category == Category::passive) return *c.value;
  }
  if (c.title) return *c.title;
  if (c.value) return *c.value;
  return c.designator;
}

bool aliases_match_any(const kv_library::Pin& pin, std::span<const std::string_view> names) {
  for (const auto& alias : pin.aliases) {
    for (auto n : names) {
      if (kv_model::ascii_equal_ignoring_case(alias, n)) return true;
    }
  }
  return false;
}

NaturalKey split_trailing_number(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  NaturalKey key{text.substr(0, start), 0, text};
  const auto digits = text.substr(start);
  if (digits.size() > 20) return key;
  std::uint64_t value = 0;
  for (char d : digits) {
    const auto digit = static_cast<std::uint64_t>(d - '0');
    if (value > (UINT64_MAX - digit) / 10) return key;
    value = value * 10 + digit;
  }
  key.number = value;
  return key;
}

std::strong_ordering compare_natural(std::string_view a, std::string_view b) {
  const auto ka = split_trailing_number(a);
  const auto kb = split_trailing_number(b);
  if (auto c = ka.stem.compare(kb.stem); c != 0) return c <=> 0;
  if (auto c = ka.number <=> kb.number; c != 0) return c;
  return a.compare(b) <=> 0;
}

namespace {

const kv_library::PartInterface* interface_of(const kv_library::Library& lib, const Component& c,
                                              std::string_view type,
                                              std::optional<std::string_view> role) {
  const auto* part = lib.part(c.part);
  if (part == nullptr) return nullptr;
  for (const auto& iface : part->part.interfaces) {
    if (iface.type == type && (!role || iface.role == *role)) return &iface;
  }
  return nullptr;
}

}  // namespace

Termination CircuitView::can_termination(const Component& c) const {
  const Component* worked = &c;
  if (interface_of(*library_, c, "can-bus", std::nullopt) == nullptr) {
    worked = can_transceiver(c);
    if (worked == nullptr) return {};
  }
  const auto* bus = interface_of(*library_, *worked, "can-bus", std::nullopt);
  if (bus == nullptr) return {};
  const auto h = bus->signals.find("CANH");
  const auto l = bus->signals.find("CANL");
  if (h == bus->signals.end() || l == bus->signals.end()) return {};
  const auto* canh = pin_net(*worked, h->second);
  const auto* canl = pin_net(*worked, l->second);
  if (canh == nullptr || canl == nullptr) return {};
  return termination_between(*canh, *canl);
}

Termination CircuitView::termination_between(const Net& canh, const Net& canl) const {
  if (canh.members.empty() || components_.empty()) return {};
  for (const auto& m : canh.members) {
    const auto* c = component(m.part);
    if (c == nullptr || c->pins.size() != 2) continue;
    const auto* f = other_pin_net(m);
    if (f == nullptr) continue;
    if (f->name == canl.name && is_resistor(*c)) {
      return {c->dnp ? Termination::Kind::NotFitted : Termination::Kind::Fitted, c->designator, "",
              std::nullopt};
    }
    if (f->kind != NetKind::signal || f->name == canh.name) continue;
    for (const auto& p : f->members) {
      if (p.part == c->path) continue;
      const auto* d = component(p.part);
      if (d == nullptr || d->pins.size() != 2) continue;
      const auto* far = other_pin_net(p);
      if (far == nullptr || far->name != canl.name) continue;
      const bool rc = is_resistor(*c);
      const bool rd = is_resistor(*d);
      if (rc && rd) {
        Termination t{Termination::Kind::Split, c->designator, d->designator, std::nullopt};
        for (const auto& q : f->members) {
          const auto* x = component(q.part);
          if (x == nullptr ||
              kv_model::ValueKind::from_name(x->part) != kv_model::ValueKind::Capacitor) {
            continue;
          }
          const auto* g = other_pin_net(q);
          if (g != nullptr && g->kind == NetKind::ground) {
            t.capacitor = x->designator;
            break;
          }
        }
        return t;
      }
      if (rc != rd) {
        const Component* resistor = rc ? c : d;
        const Component* other = rc ? d : c;
        if (other->category == Category::mechanical) {
          return {Termination::Kind::ThroughJumper, resistor->designator, other->designator,
                  std::nullopt};
        }
      }
    }
  }
  return {};
}

const Component* CircuitView::can_transceiver(const Component& controller) const {
  const auto* iface = interface_of(*library_, controller, "can-logic", "controller");
  if (iface == nullptr || components_.empty()) return nullptr;
  const auto txd = iface->signals.find("TXD");
  if (txd == iface->signals.end()) return nullptr;
  const auto* n = pin_net(controller, txd->second);
  if (n == nullptr) return nullptr;
  for (const auto& m : n->members) {
    if (m.part == controller.path) continue;
    const auto* c = component(m.part);
    if (c != nullptr && interface_of(*library_, *c, "can-logic", "transceiver") != nullptr) {
      return c;
    }
  }
  return nullptr;
}

FrequencyKnown CircuitView::oscillator_known(const Component& c) const {
  const auto* n = pin_net(c, "OSC1");
  if (n == nullptr) return {};
  for (const auto& m : n->members) {
    const auto* x = component(m.part);
    if (x == nullptr || x->path == c.path) continue;
    if (x->category != Category::crystal && m.type != kv_library::ElectricalType::output) continue;
    const auto known = frequency_known(*x);
    if (known.known) return known;
  }
  return {};
}

namespace {

std::string hex_address(std::uint8_t a) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(a));
  return buffer;
}

}  // namespace

std::string address_ties_text(std::span<const std::string> ties) {
  std::string joined;
  for (std::size_t i = 0; i < ties.size(); ++i) joined += (i ? ", " : "") + ties[i];
  return "its address pins' ties (" + joined + ") give no address";
}

std::expected<std::uint8_t, std::string> device_i2c_address(const CircuitView& view,
                                                            const Component& c) {
  using Address = kv_library::InterfaceAddress;
  const kv_library::PartInterface* iface = nullptr;
  if (const auto* part = view.library().part(c.part)) {
    for (const auto& i : part->part.interfaces) {
      if (i.id == "i2c" && i.address) {
        iface = &i;
        break;
      }
    }
  }
  if (iface == nullptr) {
    const auto kind = device_kind(c);
    if (kind && kind->kind == DeviceKindTag::Sht4x && kind->variant_named) return kind->address;
    return std::unexpected(std::string("the library gives no I2C address for it"));
  }
  const auto& form = iface->address->kind;
  if (const auto* fixed = std::get_if<Address::Fixed>(&form)) {
    if (fixed->addresses.empty()) {
      return std::unexpected(std::string("the library gives no I2C address for it"));
    }
    return fixed->addresses.front();
  }
  if (const auto* one_of = std::get_if<Address::OneOf>(&form)) {
    std::string list;
    for (std::size_t i = 0; i < one_of->addresses.size(); ++i) {
      list += (i ? " or " : "") + hex_address(one_of->addresses[i]);
    }
    return std::unexpected("its address depends on its variant: " + list);
  }
  if (const auto* bits = std::get_if<Address::Bits>(&form)) {
    std::uint8_t address = bits->base;
    for (const auto& [pin, bit] : bits->bits) {
      const auto* n = view.pin_net(c, pin);
      std::optional<bool> high;
      if (n != nullptr) {
        if (n->kind == NetKind::ground) high = false;
        if (n->kind == NetKind::power) high = true;
        if (n->kind == NetKind::signal) {
          const auto pull = view.pull_level(*n);
          if (pull == PullLevel::High) high = true;
          if (pull == PullLevel::Low) high = false;
        }
      }
      if (!high) return std::unexpected("its address pin " + pin + " isn't tied high or low");
      if (*high) address = static_cast<std::uint8_t>(address | (1u << (bit % 8)));
    }
    return address;
  }
  const auto& strapped = std::get<Address::Strapped>(form);
  std::set<std::string> names;
  for (const auto& [ties, address] : strapped.map) names.insert(ties.begin(), ties.end());
  std::string candidates;
  for (const auto& name : names) candidates += (candidates.empty() ? "" : ", ") + name;
  std::vector<std::string> ties;
  for (const auto& pin : strapped.selectors) {
    const auto* n = view.pin_net(c, pin);
    const std::string reason = "its address pin " + pin + " isn't tied to one of " + candidates;
    if (n == nullptr) return std::unexpected(reason);
    if (n->kind == NetKind::ground) {
      ties.emplace_back("GND");
      continue;
    }
    std::optional<std::string> tie;
    for (const auto& name : names) {
      if (kv_model::ascii_equal_ignoring_case(name, "gnd") || name == pin) continue;
      const auto* own = view.pin_net(c, name);
      if (own != nullptr && own->name == n->name) {
        tie = name;
        break;
      }
    }
    if (!tie) return std::unexpected(reason);
    ties.push_back(*tie);
  }
  const auto it = strapped.map.find(ties);
  if (it == strapped.map.end()) return std::unexpected(address_ties_text(ties));
  return it->second;
}

std::optional<kv_library::Identity> interface_identity(const kv_library::Library& library,
                                                       std::string_view part_id,
                                                       std::string_view interface_name) {
  const auto* part = library.part(part_id);
  if (part == nullptr) return std::nullopt;
  for (const auto& i : part->part.interfaces) {
    if (i.id == interface_name && i.identity) return *i.identity;
  }
  return std::nullopt;
}

std::optional<std::string> part_on_net(const CircuitView& view, std::string_view mcu_path,
                                       std::string_view net_name, Category category) {
  const auto* n = view.net(net_name);
  if (n == nullptr) return std::nullopt;
  for (const auto& r : view.reachable_members(*n, mcu_path)) {
    const auto* c = view.component(r.member->part);
    if (c != nullptr && c->category == category) return c->designator;
  }
  return std::nullopt;
}

}  // namespace kv_firmware
