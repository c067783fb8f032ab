#include "kv-sim/lookups.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "kv-library/library.hpp"
#include "kv-sim/names.hpp"

namespace kv_sim {

namespace {

bool is_label(std::string_view s) {
  if (s.size() > 2) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// The pin-name map of the chosen package, else the part's own.
const std::map<std::string, std::string>& pin_name_map(const kv_circuit::Component& component,
                                                       const kv_library::LibraryPart& part) {
  auto package = part.part.package(component.package);
  if (package && *package && (*package)->symbol && !(*package)->symbol->map.empty()) {
    return (*package)->symbol->map;
  }
  return part.part.symbol.map;
}

}  // namespace

CircuitIndex::CircuitIndex(const kv_circuit::Circuit& circuit) : circuit_(&circuit) {
  nets_.reserve(circuit.nets.size());
  for (const auto& n : circuit.nets) nets_.emplace(n.name, &n);
  paths_.reserve(circuit.components.size());
  designators_.reserve(circuit.components.size());
  for (const auto& c : circuit.components) {
    paths_.emplace(c.path, &c);
    designators_.emplace(c.designator, &c);
  }
  for (const auto& r : circuit.rails) rails_.emplace(r.net, &r);
  for (const auto& r : circuit.regulators) regulators_[r.part].push_back(&r);
}

const kv_circuit::Rail* CircuitIndex::rail(std::string_view net) const {
  const auto it = rails_.find(net);
  return it == rails_.end() ? nullptr : it->second;
}

std::span<const kv_circuit::Regulator* const> CircuitIndex::regulators(
    std::string_view path) const {
  const auto it = regulators_.find(path);
  if (it == regulators_.end()) return {};
  return it->second;
}

const kv_circuit::Net* CircuitIndex::net(std::string_view name) const {
  const auto it = nets_.find(name);
  return it == nets_.end() ? nullptr : it->second;
}

const kv_circuit::Component* CircuitIndex::by_path(std::string_view path) const {
  const auto it = paths_.find(path);
  return it == paths_.end() ? nullptr : it->second;
}

const kv_circuit::Component* CircuitIndex::component(std::string_view reference) const {
  if (const auto* c = by_path(reference)) return c;
  const auto it = designators_.find(reference);
  return it == designators_.end() ? nullptr : it->second;
}

std::expected<const kv_circuit::Net*, std::string> find_net(const CircuitIndex& index,
                                                            std::string_view name) {
  if (const auto* n = index.net(name)) return n;
  std::string listing;
  const auto& nets = index.circuit().nets;
  for (std::size_t i = 0; i < nets.size() && i < 30; ++i) {
    listing += i == 0 ? ", whose nets include " : ", ";
    listing += nets[i].name;
  }
  return std::unexpected("There's no net `" + std::string(name) + "` in the circuit" + listing +
                         ".");
}

std::expected<const kv_circuit::ComponentPin*, std::string> find_pin(
    const kv_circuit::Component& component, std::string_view text) {
  const kv_circuit::ComponentPin* named = nullptr;
  for (const auto& p : component.pins) {
    if (p.name != text) continue;
    if (named != nullptr) {
      return std::unexpected("Several pins of " + component.designator + " are named `" +
                             std::string(text) + "`: give its number.");
    }
    named = &p;
  }
  if (named != nullptr) return named;
  const std::string_view number = text.starts_with('#') ? text.substr(1) : text;
  for (const auto& p : component.pins) {
    if (p.number == number) return &p;
  }
  std::string names;
  for (std::size_t i = 0; i < component.pins.size(); ++i) {
    if (i > 0) names += ", ";
    names += component.pins[i].name;
  }
  return std::unexpected(component.designator + " has no pin `" + std::string(text) +
                         "`; its pins are " + names + ".");
}

std::expected<std::string, std::string> resolve_net_ref(const CircuitIndex& index,
                                                        std::string_view text) {
  if (index.net(text) != nullptr) return std::string(text);
  if (const auto dot = text.rfind('.'); dot != std::string_view::npos) {
    if (const auto* c = index.component(text.substr(0, dot))) {
      auto pin = find_pin(*c, text.substr(dot + 1));
      if (!pin) return std::unexpected(pin.error());
      if ((*pin)->net) return *(*pin)->net;
      return std::unexpected("`" + std::string(text) + "` isn't connected to a net.");
    }
  }
  auto net = find_net(index, text);
  return std::unexpected(net ? std::string() : net.error());
}

std::vector<const kv_circuit::ComponentPin*> role_pins(const kv_circuit::Component& component,
                                                       const kv_library::LibraryPart& part,
                                                       std::string_view reference) {
  std::vector<const kv_circuit::ComponentPin*> out;
  const auto pin = part.package_pin(component.package, reference);
  if (!pin || *pin == nullptr) return out;
  for (const auto& p : component.pins) {
    if (p.number == (*pin)->number) out.push_back(&p);
  }
  return out;
}

const kv_circuit::ComponentPin* find_pin_by_role(const kv_circuit::Component& component,
                                                 const kv_library::LibraryPart& part,
                                                 std::string_view name) {
  const auto& map = pin_name_map(component, part);
  if (const auto it = map.find(std::string(name)); it != map.end()) {
    const auto pins = role_pins(component, part, it->second);
    return pins.empty() ? nullptr : pins.front();
  }
  const kv_circuit::ComponentPin* named = nullptr;
  std::size_t count = 0;
  for (const auto& p : component.pins) {
    if (p.name == name) {
      named = &p;
      ++count;
    }
  }
  if (count == 1) return named;
  for (const auto& p : component.pins) {
    if (p.number == name) return &p;
  }
  return nullptr;
}

bool is_opamp_text(std::string_view text) {
  const std::string l = ascii_lower(text);
  return l.find("op-amp") != std::string::npos || l.find("opamp") != std::string::npos ||
         l.find("operational amplifier") != std::string::npos;
}

bool is_opamp_part(const kv_library::LibraryPart& part) {
  for (const auto& k : part.part.keywords) {
    if (is_opamp_text(k)) return true;
  }
  return is_opamp_text(part.part.description);
}

namespace {

enum class Role : std::uint8_t { none, output, plus, minus };

struct PinRole {
  Role role = Role::none;
  std::string label;
};

PinRole signal_role(std::string name) {
  // U+2212 minus sign, as some datasheets print it.
  for (std::size_t at; (at = name.find("\xE2\x88\x92")) != std::string::npos;) {
    name.replace(at, 3, "-");
  }
  std::string_view n = name;
  const auto labelled = [](Role role, std::string_view label) {
    return is_label(label) ? PinRole{role, std::string(label)} : PinRole{};
  };
  const auto sign = [](char c) { return c == '+' ? Role::plus : Role::minus; };
  if (n.starts_with("VOUT")) return labelled(Role::output, n.substr(4));
  if (n.starts_with("OUT")) return labelled(Role::output, n.substr(3));
  if (n.ends_with("OUT")) return labelled(Role::output, n.substr(0, n.size() - 3));
  if (n.starts_with("VIN")) n.remove_prefix(1);
  if (n.starts_with("IN") && n.size() > 2 && (n.back() == '+' || n.back() == '-')) {
    return labelled(sign(n.back()), n.substr(2, n.size() - 3));
  }
  if (n.starts_with("IN") && n.size() > 2 && (n[2] == '+' || n[2] == '-')) {
    return labelled(sign(n[2]), n.substr(3));
  }
  if (n.starts_with('+') || n.starts_with('-')) {
    if (n.substr(1).starts_with("IN")) return labelled(sign(n[0]), n.substr(3));
    return {};
  }
  if (const auto in = n.find("IN"); in != std::string_view::npos && in + 3 == n.size() &&
                                    (n[in + 2] == '+' || n[in + 2] == '-')) {
    return labelled(sign(n[in + 2]), n.substr(0, in));
  }
  return {};
}

}  // namespace

std::optional<OpAmpPins> op_amp_pin_roles(const std::vector<kv_circuit::ComponentPin>& pins) {
  static constexpr std::array<std::string_view, 7> POSITIVE = {"V+",  "VCC",  "VDD", "VS+",
                                                               "+VS", "VCC+", "AVDD"};
  static constexpr std::array<std::string_view, 8> NEGATIVE = {"V-",  "VEE", "VSS",  "GND",
                                                               "VS-", "-VS", "VCC-", "AVSS"};
  std::optional<std::string> positive, negative;
  std::map<std::string, OpAmpUnit> units;
  for (const auto& p : pins) {
    const std::string name = ascii_upper(p.name);
    const bool is_pos = std::find(POSITIVE.begin(), POSITIVE.end(), name) != POSITIVE.end();
    const bool is_neg = std::find(NEGATIVE.begin(), NEGATIVE.end(), name) != NEGATIVE.end();
    if (is_pos || is_neg) {
      auto& slot = is_pos ? positive : negative;
      if (!slot) slot = p.number;
      continue;
    }
    const PinRole r = signal_role(name);
    if (r.role == Role::none) continue;
    OpAmpUnit& u = units[r.label];
    u.name = r.label;
    std::string& slot = r.role == Role::output ? u.output : r.role == Role::plus ? u.plus : u.minus;
    if (slot.empty()) slot = p.number;
  }
  // Two labels may be one amplifier whose pins were labelled unevenly (IN+, IN-, OUT1).
  if (units.size() == 2) {
    const OpAmpUnit& a = units.begin()->second;
    const OpAmpUnit& b = std::next(units.begin())->second;
    const auto one_of = [](const std::string& x, const std::string& y) {
      return x.empty() != y.empty() ? (x.empty() ? y : x) : std::string();
    };
    OpAmpUnit merged{"", one_of(a.plus, b.plus), one_of(a.minus, b.minus),
                     one_of(a.output, b.output)};
    if (!merged.plus.empty() && !merged.minus.empty() && !merged.output.empty()) {
      units.clear();
      units.emplace("", std::move(merged));
    }
  }
  OpAmpPins out;
  for (auto& [label, u] : units) {
    if (!u.plus.empty() && !u.minus.empty() && !u.output.empty()) out.units.push_back(u);
  }
  if (out.units.empty() || !positive || !negative) return std::nullopt;
  out.positive = *positive;
  out.negative = *negative;
  return out;
}

}  // namespace kv_sim
