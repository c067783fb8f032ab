#include "kv-circuit/isolation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "kv-circuit/flatten.hpp"
#include "kv-circuit/text.hpp"

namespace kv_circuit {

void prune_isolation_field_parts(std::set<std::size_t>& field,
                                 const std::set<std::size_t>& barrier) {
  for (std::size_t b : barrier) field.erase(b);
}

void prune_isolation_field_nets(std::set<std::size_t>& nets, const std::set<std::size_t>& field,
                                const std::set<std::size_t>& barrier, const Netlist& netlist,
                                const std::vector<ExpandedPart>& components) {
  std::erase_if(nets, [&](std::size_t n) {
    for (const auto& [c, pin] : netlist.nets[n].members) {
      if (!components[c].fitted()) continue;
      if (!field.contains(c) && !barrier.contains(c)) return true;
    }
    return false;
  });
}

namespace {

using kv_library::Category;
using kv_library::ElectricalType;

struct Candidate {
  std::optional<double> gap;
  std::set<std::size_t> barrier;
  std::set<std::size_t> field_parts;
  std::set<std::size_t> field_nets;
};

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool has_keyword(const kv_library::Part& part, std::string_view word) {
  return std::ranges::any_of(part.keywords,
                             [&](const std::string& k) { return equals_ignoring_case(k, word); });
}

std::optional<std::size_t> net_of(const Expansion& ex, const Netlist& netlist, std::size_t c,
                                  std::size_t pin) {
  return pin_net(ex, netlist, c, pin);
}

bool lies_inside(const Expansion& ex, std::size_t component, std::size_t instance) {
  std::optional<std::size_t> at = ex.components[component].block;
  while (at) {
    if (*at == instance) return true;
    at = ex.instances[*at].parent;
  }
  return false;
}

std::set<std::size_t> member_parts(const ExpandedBlock& instance,
                                   const std::vector<std::string>& names) {
  std::set<std::size_t> out;
  for (const std::string& name : names) {
    auto it = instance.parts.find(name);
    if (it != instance.parts.end() && it->second.kind == Expanded::Kind::component) {
      out.insert(it->second.index);
    }
  }
  return out;
}

void add_part_nets(const Expansion& ex, const Netlist& netlist, std::size_t c,
                   std::set<std::size_t>& nets) {
  for (std::size_t p = 0; p < ex.components[c].pins().size(); ++p) {
    if (auto n = net_of(ex, netlist, c, p)) nets.insert(*n);
  }
}

// Step 1: the barriers that blocks declare; also remembers every instance
// whose layout carries an isolation list at all.
void block_candidates(const Expansion& ex, const Netlist& netlist, std::vector<Candidate>& out,
                      std::vector<std::size_t>& isolation_blocks) {
  for (std::size_t i = 0; i < ex.instances.size(); ++i) {
    const ExpandedBlock& inst = ex.instances[i];
    if (inst.block == nullptr) continue;
    auto entries = inst.block->layout.active_isolation(inst.parameters);
    if (!entries) continue;
    isolation_blocks.push_back(i);
    for (const kv_library::BlockIsolation* entry : *entries) {
      Candidate cand;
      cand.gap = entry->gap;
      cand.barrier = member_parts(inst, entry->barrier);
      cand.field_parts = member_parts(inst, entry->field);
      for (const std::string& name : entry->field) {
        for (const InstancePort& port : inst.ports) {
          if (port.port == nullptr || port.port->id != name || !port.terminal) continue;
          if (*port.terminal >= netlist.terminal_net.size()) continue;
          auto n = netlist.terminal_net[*port.terminal];
          if (!n) continue;
          cand.field_nets.insert(*n);
          for (const auto& [c, pin] : netlist.nets[*n].members) {
            if (ex.components[c].fitted() && !lies_inside(ex, c, i)) cand.field_parts.insert(c);
          }
        }
      }
      prune_isolation_field_parts(cand.field_parts, cand.barrier);
      for (std::size_t c : cand.field_parts) add_part_nets(ex, netlist, c, cand.field_nets);
      prune_isolation_field_nets(cand.field_nets, cand.field_parts, cand.barrier, netlist,
                                 ex.components);
      if (!cand.barrier.empty() && !cand.field_parts.empty()) out.push_back(std::move(cand));
    }
  }
}

enum class IsolatorKind : std::uint8_t { optocoupler, relay, current_sensor };

std::optional<IsolatorKind> classify(const kv_library::Part& part) {
  for (std::string_view w : {"optocoupler", "optoisolator", "opto isolator", "photocoupler"}) {
    if (has_keyword(part, w)) return IsolatorKind::optocoupler;
  }
  if (part.category == Category::switch_ && has_keyword(part, "relay")) {
    return IsolatorKind::relay;
  }
  for (std::string_view w : {"current sensor", "hall-effect current sensor"}) {
    if (has_keyword(part, w)) return IsolatorKind::current_sensor;
  }
  return std::nullopt;
}

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return name.starts_with(p); });
}

// Which side a pin belongs to: 'A', 'B' or none.
std::optional<char> pin_side(IsolatorKind kind, std::string_view upper_name) {
  switch (kind) {
    case IsolatorKind::optocoupler:
      if (upper_name == "A" || upper_name == "K" || upper_name == "ANODE" ||
          upper_name == "CATHODE") {
        return 'A';
      }
      return 'B';
    case IsolatorKind::relay:
      if (starts_with_any(upper_name, {"COM", "NO", "NC"})) return 'A';
      if (upper_name.starts_with("COIL")) return 'B';
      return std::nullopt;
    case IsolatorKind::current_sensor:
      return upper_name.starts_with("IP") ? 'A' : 'B';
  }
  return std::nullopt;
}

bool passes_through(const ExpandedPart& part) {
  if (part.pins().size() != 2) return false;
  switch (part.library_part->part.category) {
    case Category::protection:
    case Category::passive:
    case Category::discrete:
    case Category::led:
      return true;
    default:
      return false;
  }
}

bool shares(const std::set<std::size_t>& a, const std::set<std::size_t>& b) {
  return std::ranges::any_of(a, [&](std::size_t x) { return b.contains(x); });
}

void merge_gap(std::optional<double>& into, std::optional<double> other) {
  if (into && other) {
    into = std::min(*into, *other);
  } else if (other) {
    into = other;
  }
}

// The fitted isolators outside isolation blocks, with their kind, in part
// order. Kept apart from the rest of the step (and not inlined into it): most
// parts are no isolator, and the walk over them then holds its few values in
// registers.
[[gnu::noinline]] std::vector<std::pair<std::size_t, IsolatorKind>> find_isolators(
    const Expansion& ex, const std::vector<std::size_t>& isolation_blocks) {
  std::vector<std::pair<std::size_t, IsolatorKind>> out;
  // Parts of a build share few library parts: each answer is kept in a small
  // open-addressed table by the part's address (once the table is three
  // quarters full, further parts are classified each time they come), and
  // the last answer is kept aside, since a design lists its copies of a part
  // side by side.
  struct Known {
    const kv_library::Part* part = nullptr;
    std::optional<IsolatorKind> kind;
  };
  constexpr std::size_t slots = 256;
  std::array<Known, slots> known{};
  std::size_t filled = 0;
  const kv_library::Part* last_part = nullptr;
  std::optional<IsolatorKind> last_kind;
  const ExpandedPart* const parts = ex.components.data();
  const std::size_t count = ex.components.size();
  const bool in_blocks = !isolation_blocks.empty();
  for (std::size_t c = 0; c < count; ++c) {
    const ExpandedPart& part = parts[c];
    if (!part.fitted()) continue;
    if (in_blocks && std::ranges::any_of(isolation_blocks,
                                         [&](std::size_t i) { return lies_inside(ex, c, i); })) {
      continue;
    }
    const kv_library::Part& library_part = part.library_part->part;
    if (&library_part != last_part) {
      const auto address =
          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&library_part));
      std::size_t at = static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ULL) >> 56);
      while (known[at].part && known[at].part != &library_part) at = (at + 1) % slots;
      if (known[at].part) {
        last_kind = known[at].kind;
      } else {
        last_kind = classify(library_part);
        if (4 * (filled + 1) <= 3 * slots) {
          known[at] = {&library_part, last_kind};
          ++filled;
        }
      }
      last_part = &library_part;
    }
    if (last_kind) out.emplace_back(c, *last_kind);
  }
  return out;
}

// Step 2: optocouplers, relays and current sensors outside isolation blocks.
void standalone_candidates(const Expansion& ex, const Netlist& netlist, const PowerAnalysis& power,
                           const std::vector<std::size_t>& isolation_blocks,
                           std::vector<Candidate>& out) {
  for (const auto& [c, isolator] : find_isolators(ex, isolation_blocks)) {
    const ExpandedPart& part = ex.components[c];
    const std::optional<IsolatorKind> kind = isolator;
    std::vector<std::size_t> side_a;
    std::vector<std::size_t> side_b;
    const auto pins = part.pins();
    for (std::size_t p = 0; p < pins.size(); ++p) {
      if (pins[p].type == ElectricalType::no_connect) continue;
      auto side = pin_side(*kind, upper(pins[p].name));
      if (side == 'A') side_a.push_back(p);
      if (side == 'B') side_b.push_back(p);
    }
    if (side_a.empty() || side_b.empty()) continue;
    SideWalk walk_a = walk_isolator_side(ex, netlist, power, c, side_a);
    SideWalk walk_b = walk_isolator_side(ex, netlist, power, c, side_b);
    if (shares(walk_a.nets, walk_b.nets)) continue;
    const SideWalk* field = &walk_a;
    const SideWalk* logic = &walk_b;
    if (*kind == IsolatorKind::optocoupler) {
      if (walk_a.reaches_connector == walk_b.reaches_connector) continue;
      if (walk_b.reaches_connector) std::swap(field, logic);
    }
    if (logic->parts.empty() || field->touches_supply) continue;
    Candidate cand;
    cand.gap = min_box_distance(pad_boxes(part, side_a), pad_boxes(part, side_b));
    cand.barrier = {c};
    cand.field_parts = field->parts;
    cand.field_nets = field->nets;
    for (auto it = out.begin(); it != out.end();) {
      if (shares(it->field_parts, cand.field_parts)) {
        cand.barrier.insert(it->barrier.begin(), it->barrier.end());
        cand.field_parts.insert(it->field_parts.begin(), it->field_parts.end());
        cand.field_nets.insert(it->field_nets.begin(), it->field_nets.end());
        merge_gap(cand.gap, it->gap);
        it = out.erase(it);
      } else {
        ++it;
      }
    }
    out.push_back(std::move(cand));
  }
}

std::vector<std::string> part_paths(const Expansion& ex, const std::set<std::size_t>& parts) {
  std::vector<std::string> out;
  for (std::size_t c : parts) out.push_back(ex.components[c].path);
  return out;
}

std::vector<std::string> net_names(const Netlist& netlist, const std::set<std::size_t>& nets) {
  std::vector<std::string> out;
  for (std::size_t n : nets) out.push_back(netlist.nets[n].name);
  return out;
}

}  // namespace

SideWalk walk_isolator_side(const Expansion& ex, const Netlist& netlist, const PowerAnalysis& power,
                            std::size_t isolator, std::span<const std::size_t> pins) {
  SideWalk walk;
  std::vector<std::size_t> stack;
  for (std::size_t p : pins) {
    if (auto n = net_of(ex, netlist, isolator, p)) stack.push_back(*n);
  }
  while (!stack.empty()) {
    const std::size_t n = stack.back();
    stack.pop_back();
    if (!walk.nets.insert(n).second) continue;
    if (n < power.ground.size() && power.ground[n]) {
      walk.touches_supply = true;
      continue;
    }
    if (n < power.supply.size()) {
      const SupplySource::Kind k = power.supply[n].kind;
      if (k == SupplySource::Kind::regulator || k == SupplySource::Kind::port) {
        walk.touches_supply = true;
        continue;
      }
    }
    const auto& members = netlist.nets[n].members;
    const bool powered_pin = std::ranges::any_of(members, [&](const auto& m) {
      const ExpandedPart& part = ex.components[m.first];
      if (!part.fitted()) return false;
      const kv_library::Pin& pin = part.pins()[m.second];
      return pin.type == ElectricalType::power_in && !is_ground_name(pin.name);
    });
    if (powered_pin) {
      walk.touches_supply = true;
      continue;
    }
    for (const auto& [c, p] : members) {
      const ExpandedPart& part = ex.components[c];
      if (c == isolator || !part.fitted()) continue;
      walk.parts.insert(c);
      if (part.library_part->part.category == Category::connector) {
        walk.reaches_connector = true;
        continue;
      }
      if (passes_through(part)) {
        if (auto other = net_of(ex, netlist, c, 1 - p)) stack.push_back(*other);
      }
    }
  }
  return walk;
}

std::vector<PadBox> pad_boxes(const ExpandedPart& part, std::span<const std::size_t> pins) {
  std::vector<PadBox> out;
  if (part.package == nullptr) return out;
  const auto all = part.pins();
  for (std::size_t p : pins) {
    for (const kv_library::Pad& pad : part.package->footprint.pads) {
      if (pad.number != all[p].number) continue;
      const double t = pad.rotation * 0.017453292519943295;
      const double w = pad.size[0];
      const double h = pad.size[1];
      const double hx = (std::abs(std::cos(t)) * w + std::abs(std::sin(t)) * h) / 2;
      const double hy = (std::abs(std::sin(t)) * w + std::abs(std::cos(t)) * h) / 2;
      out.push_back({pad.at[0] - hx, pad.at[1] - hy, pad.at[0] + hx, pad.at[1] + hy});
    }
  }
  return out;
}

std::optional<double> min_box_distance(std::span<const PadBox> a, std::span<const PadBox> b) {
  std::optional<double> best;
  for (const PadBox& x : a) {
    for (const PadBox& y : b) {
      const double dx = std::max(y[0] - x[2], x[0] - y[2]);
      const double dy = std::max(y[1] - x[3], x[1] - y[3]);
      const double d = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
      if (std::isnan(d)) continue;
      if (!best || d < *best) best = d;
    }
  }
  return best;
}

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::vector<Isolation> isolation_domains(const Expansion& ex, const Netlist& netlist,
                                                    const PowerAnalysis& power) {
  std::vector<Candidate> candidates;
  std::vector<std::size_t> isolation_blocks;
  block_candidates(ex, netlist, candidates, isolation_blocks);
  std::vector<Candidate> standalone;
  standalone_candidates(ex, netlist, power, isolation_blocks, standalone);
  for (Candidate& cand : standalone) {
    if (cand.gap) cand.gap = std::floor(*cand.gap * 10) / 10;
    candidates.push_back(std::move(cand));
  }
  // Most circuits have no barrier: the nets are then never walked.
  if (candidates.empty()) return {};

  std::set<std::size_t> fenced;
  for (const Candidate& cand : candidates)
    fenced.insert(cand.field_nets.begin(), cand.field_nets.end());
  std::vector<std::size_t> active;
  for (std::size_t n = 0; n < netlist.nets.size(); ++n) {
    if (std::ranges::any_of(netlist.nets[n].members,
                            [&](const auto& m) { return ex.components[m.first].fitted(); })) {
      active.push_back(n);
    }
  }

  std::vector<Isolation> out;
  for (Candidate& cand : candidates) {
    std::set<std::size_t> field = cand.field_parts;
    prune_isolation_field_parts(field, cand.barrier);
    std::vector<std::size_t> stack;
    for (std::size_t b : cand.barrier) {
      for (std::size_t p = 0; p < ex.components[b].pins().size(); ++p) {
        auto n = net_of(ex, netlist, b, p);
        if (n && !cand.field_nets.contains(*n)) stack.push_back(*n);
      }
    }
    std::set<std::size_t> visited;
    while (!stack.empty()) {
      const std::size_t n = stack.back();
      stack.pop_back();
      if (fenced.contains(n) || !visited.insert(n).second) continue;
      for (const auto& [c, pin] : netlist.nets[n].members) {
        if (!ex.components[c].fitted()) continue;
        for (std::size_t p = 0; p < ex.components[c].pins().size(); ++p) {
          auto m = net_of(ex, netlist, c, p);
          if (m && !visited.contains(*m)) stack.push_back(*m);
        }
      }
    }
    std::set<std::size_t> logic;
    for (std::size_t c = 0; c < ex.components.size(); ++c) {
      if (field.contains(c) || cand.barrier.contains(c) || !ex.components[c].fitted()) continue;
      for (std::size_t p = 0; p < ex.components[c].pins().size(); ++p) {
        auto n = net_of(ex, netlist, c, p);
        if (n && visited.contains(*n)) {
          logic.insert(c);
          break;
        }
      }
    }
    std::set<std::size_t> logic_nets;
    for (std::size_t n : active) {
      if (visited.contains(n) && !cand.field_nets.contains(n)) logic_nets.insert(n);
    }
    Isolation iso;
    iso.barrier = part_paths(ex, cand.barrier);
    iso.field = part_paths(ex, field);
    iso.logic = part_paths(ex, logic);
    iso.field_nets = net_names(netlist, cand.field_nets);
    iso.logic_nets = net_names(netlist, logic_nets);
    iso.gap = cand.gap.value_or(0.0);
    out.push_back(std::move(iso));
  }
  return out;
}

}  // namespace kv_circuit
