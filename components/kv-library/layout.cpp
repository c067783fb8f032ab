// The automatic symbol layout: pins gathered into groups (supply names, the
// author's groups, buses, interfaces, shared names), each group given a side,
// the sides balanced and ordered, then rows stacked and drawn around a body
// sized to the pin names.
#include "kv-library/layout.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "kv-library/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

namespace {

constexpr double PITCH = 2.54;
constexpr double PIN_LENGTH = 2.54;
constexpr double NAME_MARGIN = 1.27;
constexpr double MIN_BODY = 5.08;
constexpr double OUTLINE_WIDTH = 0.254;
constexpr std::size_t UNDECIDED = 4;
constexpr std::size_t SPLIT_ABOVE = 32;

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_power(ElectricalType t) {
  return t == ElectricalType::power_in || t == ElectricalType::power_out;
}
bool is_passive_like(ElectricalType t) {
  return t == ElectricalType::passive || t == ElectricalType::unspecified;
}

// A pin that several pins of one row may share: supplies, grounds and no-connects.
bool stacks(const Pin& p) {
  return is_power(p.type) || p.type == ElectricalType::no_connect ||
         (is_passive_like(p.type) && is_ground_pin_name(p.name));
}

enum class KeyKind : std::uint8_t { by_group, by_interface, by_name, by_bus, alone };

struct GroupKey {
  KeyKind kind = KeyKind::alone;
  std::string text;
  std::size_t index = 0;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
  friend auto operator<=>(const GroupKey&, const GroupKey&) = default;
};

struct BusLabel {
  std::string prefix;
  std::string name;
};

struct PinGroup {
  std::vector<std::size_t> pins;
  std::optional<std::string> label;
  std::optional<BusLabel> bus_label;
  std::uint64_t first_pin = 0;
  bool gap = false;
  std::size_t side = UNDECIDED;
};

using Entry = std::optional<std::size_t>;  // a pin, or a spacer
using Row = std::vector<std::size_t>;      // empty for a spacer

std::vector<Row> stack_rows(const std::vector<Pin>& pins, const std::vector<Entry>& entries) {
  std::vector<Row> rows;
  for (const Entry& e : entries) {
    if (!e) {
      rows.emplace_back();
      continue;
    }
    const Pin& p = pins[*e];
    if (!rows.empty() && !rows.back().empty() && stacks(p)) {
      const Pin& first = pins[rows.back().front()];
      if (first.name == p.name && first.type == p.type) {
        rows.back().push_back(*e);
        continue;
      }
    }
    rows.push_back({*e});
  }
  return rows;
}

std::uint64_t group_height(const std::vector<Pin>& pins, const PinGroup& g) {
  const std::vector<Entry> entries(g.pins.begin(), g.pins.end());
  return stack_rows(pins, entries).size() + (g.gap ? 1 : 0);
}

std::uint64_t cluster_height(const std::vector<std::uint64_t>& heights,
                             const std::vector<std::size_t>& cluster) {
  std::uint64_t h = 0;
  for (std::size_t g : cluster) h += heights[g];
  return h;
}

void balance_sides(const std::vector<Pin>& pins, std::vector<PinGroup>& groups) {
  std::vector<std::uint64_t> heights;
  heights.reserve(groups.size());
  for (const PinGroup& g : groups) heights.push_back(group_height(pins, g));
  std::vector<std::vector<std::size_t>> clusters;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].side != UNDECIDED) continue;
    bool joined = false;
    if (groups[i].bus_label) {
      for (auto& c : clusters) {
        const auto& head = groups[c.front()].bus_label;
        if (head && head->prefix == groups[i].bus_label->prefix) {
          c.push_back(i);
          joined = true;
          break;
        }
      }
    }
    if (!joined) clusters.push_back({i});
  }
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].side <= 1 || groups[i].side == UNDECIDED) total += heights[i];
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> order;  // height, cluster
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    order.emplace_back(cluster_height(heights, clusters[c]), c);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  if (!order.empty() && order.front().first >= 8 && 2 * order.front().first >= total) {
    const auto& dominant = clusters[order.front().second];
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].side <= 1 || groups[i].side == UNDECIDED) groups[i].side = 0;
    }
    for (std::size_t g : dominant) groups[g].side = 1;
    return;
  }
  for (const auto& [height, c] : order) {
    std::uint64_t left = 0, right = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].side == 0) left += heights[i];
      if (groups[i].side == 1) right += heights[i];
    }
    const std::size_t side = right < left ? 1 : 0;
    for (std::size_t g : clusters[c]) groups[g].side = side;
  }
}

// Digits then an ASCII letter at the start: unit-numbered names such as 1A or 10OE.
bool unit_numbered(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && is_ascii_digit(name[i])) ++i;
  return i > 0 && i < name.size() && is_ascii_letter(name[i]);
}

std::vector<std::size_t> side_groups_in_order(const std::vector<Pin>& pins,
                                              const std::vector<PinGroup>& groups,
                                              std::size_t side) {
  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].side == side) members.push_back(i);
  }
  if (members.size() < 2) return members;
  bool name_ordered = true;
  for (std::size_t i : members) {
    const PinGroup& g = groups[i];
    if (g.label || g.bus_label) continue;
    if (g.pins.size() != 1 || !unit_numbered(pins[g.pins.front()].name)) {
      name_ordered = false;
      break;
    }
  }
  struct Sorted {
    int cls;
    std::string key;
    std::uint64_t first_pin;
    std::size_t group;
  };
  std::vector<Sorted> keyed;
  for (std::size_t i : members) {
    const PinGroup& g = groups[i];
    if (g.bus_label) {
      keyed.push_back(
          {1, g.bus_label->prefix + std::string(1, '\0') + g.bus_label->name, g.first_pin, i});
    } else if (g.label) {
      keyed.push_back({2, *g.label, g.first_pin, i});
    } else {
      keyed.push_back(
          {0, name_ordered ? pins[g.pins.front()].name : std::string(), g.first_pin, i});
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Sorted& a, const Sorted& b) {
    if (a.cls != b.cls) return a.cls < b.cls;
    const auto c = compare_names(a.key, b.key);
    if (c != 0) return c < 0;
    return a.first_pin < b.first_pin;
  });
  std::vector<std::size_t> out;
  for (const Sorted& s : keyed) out.push_back(s.group);
  return out;
}

std::vector<Entry> side_entries(const std::vector<PinGroup>& groups,
                                const std::vector<std::size_t>& ordered) {
  std::vector<Entry> entries;
  for (std::size_t k = 0; k < ordered.size(); ++k) {
    const PinGroup& g = groups[ordered[k]];
    const bool has_next = k + 1 < ordered.size();
    const bool spaced = g.gap || (has_next && groups[ordered[k + 1]].gap);
    if (spaced && !entries.empty() && entries.back().has_value()) entries.emplace_back();
    for (std::size_t p : g.pins) entries.emplace_back(p);
    if (spaced && has_next) entries.emplace_back();
  }
  while (!entries.empty() && !entries.back()) entries.pop_back();
  return entries;
}

std::optional<BusLabel> bus_label_of(const GroupKey& key,
                                     const std::vector<InterfacePinGroup>& interfaces) {
  std::string_view name;
  if (key.kind == KeyKind::by_group) {
    name = key.text;
  } else if (key.kind == KeyKind::by_interface) {
    name = interfaces[key.index].name;
  } else {
    return std::nullopt;
  }
  const auto prefix = bus_prefix(name);
  if (!prefix) return std::nullopt;
  return BusLabel{std::string(*prefix), std::string(name)};
}

// The side code of a group's members: the last supply-like pin decides, else
// the balance of inputs and outputs.
std::size_t side_code(const std::vector<Pin>& pins, const std::vector<std::size_t>& members,
                      bool power_as_signal) {
  std::size_t code = UNDECIDED;
  std::size_t inputs = 0, outputs = 0;
  for (std::size_t i : members) {
    const Pin& p = pins[i];
    switch (p.type) {
      case ElectricalType::input:
        ++inputs;
        break;
      case ElectricalType::output:
      case ElectricalType::tri_state:
      case ElectricalType::open_collector:
      case ElectricalType::open_emitter:
      case ElectricalType::no_connect:
        ++outputs;
        break;
      default:
        break;
    }
    const bool supply_like = is_power(p.type) || is_passive_like(p.type);
    if (supply_like && is_ground_pin_name(p.name)) {
      code = 3;
    } else if (p.type == ElectricalType::power_in) {
      if (power_as_signal) {
        ++inputs;
      } else {
        code = 2;
      }
    } else if (p.type == ElectricalType::power_out) {
      if (power_as_signal) {
        ++outputs;
      } else {
        code = 2;
      }
    }
  }
  if (code != UNDECIDED) return code;
  if (inputs == outputs) return UNDECIDED;
  return inputs > outputs ? 0 : 1;
}

std::array<std::vector<Entry>, 4> automatic_entries(
    const std::vector<Pin>& pins, bool power_as_signal,
    const std::vector<InterfacePinGroup>& interfaces) {
  const auto supply = [&](const Pin& p) {
    if (!is_power(p.type) && !is_passive_like(p.type)) return false;
    return is_ground_pin_name(p.name) || (!power_as_signal && is_power(p.type));
  };
  std::map<std::string_view, std::size_t> name_counts;
  for (const Pin& p : pins) {
    if (!supply(p)) ++name_counts[p.name];
  }
  const auto bus_candidate = [&](const Pin& p) -> std::optional<std::string_view> {
    if (supply(p) || p.group || name_counts[p.name] != 1) return std::nullopt;
    return bus_prefix(p.name);
  };
  std::map<std::string_view, std::size_t> prefix_counts;
  for (const Pin& p : pins) {
    if (auto prefix = bus_candidate(p)) ++prefix_counts[*prefix];
  }
  const auto shared_bus_prefix = [&](const Pin& p,
                                     std::size_t level) -> std::optional<std::string_view> {
    auto prefix = bus_candidate(p);
    if (prefix && prefix_counts[*prefix] >= level) return prefix;
    return std::nullopt;
  };
  std::vector<GroupKey> keys;
  keys.reserve(pins.size());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const Pin& p = pins[i];
    if (supply(p)) {
      keys.push_back({KeyKind::by_name, p.name, 0});
    } else if (p.group) {
      keys.push_back({KeyKind::by_group, *p.group, 0});
    } else if (auto bus = shared_bus_prefix(p, 9)) {
      keys.push_back({KeyKind::by_bus, std::string(*bus), 0});
    } else if (auto it = std::find_if(interfaces.begin(), interfaces.end(),
                                      [&](const InterfacePinGroup& e) {
                                        return std::find(e.pins.begin(), e.pins.end(), p.number) !=
                                               e.pins.end();
                                      });
               it != interfaces.end()) {
      keys.push_back(
          {KeyKind::by_interface, {}, static_cast<std::size_t>(it - interfaces.begin())});
    } else if (name_counts[p.name] >= 2) {
      keys.push_back({KeyKind::by_name, p.name, 0});
    } else if (auto small = shared_bus_prefix(p, 2)) {
      keys.push_back({KeyKind::by_bus, std::string(*small), 0});
    } else {
      keys.push_back({KeyKind::alone, {}, i});
    }
  }
  std::map<std::string, std::set<GroupKey>> label_keys;
  for (const GroupKey& k : keys) {
    if (auto label = bus_label_of(k, interfaces)) label_keys[label->prefix].insert(k);
  }
  std::vector<PinGroup> groups;
  std::vector<bool> taken(pins.size(), false);
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (taken[i]) continue;
    std::vector<std::size_t> members;
    for (std::size_t j = i; j < pins.size(); ++j) {
      if (!taken[j] && keys[j] == keys[i]) {
        taken[j] = true;
        members.push_back(j);
      }
    }
    PinGroup g;
    g.pins = order_group_pins(pins, std::move(members));
    g.side = side_code(pins, g.pins, power_as_signal);
    const GroupKey& key = keys[i];
    if (key.kind == KeyKind::by_bus) g.label = key.text;
    if (auto label = bus_label_of(key, interfaces);
        label && label_keys[label->prefix].size() >= 2) {
      g.bus_label = std::move(label);
    }
    g.first_pin = i;
    g.gap = (key.kind == KeyKind::by_group || key.kind == KeyKind::by_interface ||
             key.kind == KeyKind::by_bus) &&
            g.pins.size() >= 2;
    if (g.label && g.side == UNDECIDED && g.pins.size() > SPLIT_ABOVE) {
      const std::size_t half = (g.pins.size() + 1) / 2;
      PinGroup second = g;
      second.bus_label.reset();
      second.side = 1;
      second.pins.assign(g.pins.begin() + static_cast<std::ptrdiff_t>(half), g.pins.end());
      g.bus_label.reset();
      g.side = 0;
      g.pins.resize(half);
      groups.push_back(std::move(g));
      groups.push_back(std::move(second));
    } else {
      groups.push_back(std::move(g));
    }
  }
  balance_sides(pins, groups);
  std::array<std::vector<Entry>, 4> sides;
  for (std::size_t s = 0; s < 4; ++s) {
    sides[s] = side_entries(groups, side_groups_in_order(pins, groups, s));
  }
  return sides;
}

std::expected<std::array<std::vector<Entry>, 4>, std::string> listed_entries(
    const std::vector<Pin>& pins, const SideLayout& layout, std::string_view part_name) {
  std::array<std::vector<Entry>, 4> sides;
  std::vector<bool> used(pins.size(), false);
  const std::vector<std::string>* lists[4] = {&layout.left, &layout.right, &layout.top,
                                              &layout.bottom};
  for (std::size_t s = 0; s < 4; ++s) {
    for (const std::string& text : *lists[s]) {
      if (text.empty()) {
        sides[s].emplace_back();
        continue;
      }
      auto found = find_pin(pins, text, text, part_name);
      if (!found) return std::unexpected(std::move(found.error()));
      for (const Pin* p : *found) {
        const auto i = static_cast<std::size_t>(p - pins.data());
        if (used[i]) {
          return std::unexpected("The symbol layout places pin " + p->number + " (" + p->name +
                                 ") twice.");
        }
        used[i] = true;
        sides[s].emplace_back(i);
      }
    }
  }
  std::string left_out;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (used[i]) continue;
    if (!left_out.empty()) left_out += ", ";
    left_out += pins[i].number + " (" + pins[i].name + ")";
  }
  if (!left_out.empty())
    return std::unexpected("The symbol layout leaves out pins " + left_out + ".");
  return sides;
}

double band(const std::vector<Pin>& pins, const std::vector<Row>& rows) {
  if (rows.empty()) return PITCH;
  std::size_t m = 0;
  for (const Row& r : rows) {
    if (!r.empty()) m = std::max(m, kv_model::char_count(pins[r.front()].name));
  }
  return std::ceil((static_cast<double>(m) + NAME_MARGIN) / PITCH - 1e-9) * PITCH;
}

double round_half_away(double v) {
  return std::round(v);
}

}  // namespace

bool is_ground_pin_name(std::string_view name) noexcept {
  std::string up(name);
  for (char& c : up) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return up.find("GND") != std::string::npos || up.starts_with("VSS") || up == "EP" ||
         up == "VEE" || up == "PAD";
}

std::optional<BusName> bus_name(std::string_view name) noexcept {
  std::size_t start = name.size();
  while (start > 0 && is_ascii_digit(name[start - 1])) --start;
  if (start == name.size() || start == 0) return std::nullopt;
  const char c = name[start - 1];
  if (!(is_ascii_letter(c) || c == '_' || c == '.' || c == ' ')) return std::nullopt;
  std::uint64_t n = 0;
  bool overflow = false;
  for (std::size_t i = start; i < name.size(); ++i) {
    const auto d = static_cast<std::uint64_t>(name[i] - '0');
    if (n > (UINT64_MAX - d) / 10) {
      overflow = true;
      break;
    }
    n = n * 10 + d;
  }
  return BusName{name.substr(0, start), overflow ? 0 : n};
}

std::optional<std::string_view> bus_prefix(std::string_view name) noexcept {
  if (auto b = bus_name(name)) return b->prefix;
  return std::nullopt;
}

double snap_to_grid(double v) noexcept {
  return round_half_away(round_half_away(v / 1.27) * 1.27 * 1'000'000.0) / 1'000'000.0;
}

std::vector<std::size_t> order_group_pins(const std::vector<Pin>& pins,
                                          std::vector<std::size_t> members) {
  std::map<std::string_view, std::size_t> first_by_prefix;
  for (std::size_t i : members) {
    if (auto b = bus_name(pins[i].name)) first_by_prefix.emplace(b->prefix, i);
  }
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
  const auto key = [&](std::size_t i) -> Key {
    if (auto b = bus_name(pins[i].name)) return {first_by_prefix.at(b->prefix), b->number, i};
    return {i, 0, i};
  };
  std::stable_sort(members.begin(), members.end(),
                   [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return members;
}

std::vector<InterfacePinGroup> interface_pin_groups(const std::vector<PartInterface>& interfaces,
                                                    const std::vector<Pin>& pins) {
  std::vector<std::pair<std::string, std::set<std::string>>> groups;
  for (const PartInterface& iface : interfaces) {
    if (iface.peripheral) continue;
    std::pair<std::string, std::set<std::string>> fresh{iface.id, {}};
    for (const auto& [signal, reference] : iface.signals) {
      for (const Pin* p : select_pins(pins, reference)) fresh.second.insert(p->number);
    }
    std::vector<std::pair<std::string, std::set<std::string>>> kept;
    for (auto& g : groups) {
      const bool shares = std::any_of(g.second.begin(), g.second.end(), [&](const std::string& n) {
        return fresh.second.contains(n);
      });
      if (shares) {
        fresh.second.insert(g.second.begin(), g.second.end());
        fresh.first = g.first;
      } else {
        kept.push_back(std::move(g));
      }
    }
    groups = std::move(kept);
    if (fresh.second.size() >= 2) groups.push_back(std::move(fresh));
  }
  std::vector<InterfacePinGroup> out;
  for (auto& [id, numbers] : groups) {
    out.push_back({id, std::vector<std::string>(numbers.begin(), numbers.end())});
  }
  return out;
}

std::expected<Symbol, std::string> layout_symbol(
    const std::vector<Pin>& pins, const std::optional<SideLayout>& side_layout,
    bool power_as_signal, const std::vector<InterfacePinGroup>& interface_pins,
    std::string_view part_name) {
  if (pins.empty()) return std::unexpected(std::string(part_name) + " has no pins to draw.");
  std::array<std::vector<Entry>, 4> entries;
  if (side_layout) {
    auto listed = listed_entries(pins, *side_layout, part_name);
    if (!listed) return std::unexpected(std::move(listed.error()));
    entries = std::move(*listed);
  } else {
    entries = automatic_entries(pins, power_as_signal, interface_pins);
  }
  std::array<std::vector<Row>, 4> rows;
  for (std::size_t s = 0; s < 4; ++s) rows[s] = stack_rows(pins, entries[s]);
  const auto count = [](std::size_t a, std::size_t b) {
    return static_cast<double>(std::max<std::size_t>({a, b, 1}));
  };
  const double n_rows = count(rows[0].size(), rows[1].size());
  const double n_cols = count(rows[2].size(), rows[3].size());
  const double band_l = band(pins, rows[0]);
  const double band_r = band(pins, rows[1]);
  const double band_t = band(pins, rows[2]);
  const double band_b = band(pins, rows[3]);
  const double width = std::max((n_cols - 1) * PITCH + band_l + band_r, MIN_BODY);
  const double height = std::max((n_rows - 1) * PITCH + band_t + band_b, MIN_BODY);
  const double left = snap_to_grid(-width / 2);
  const double top = snap_to_grid(height / 2);
  const double right = left + width;
  const double bottom = top - height;

  Symbol sym;
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::size_t i = 0; i < rows[s].size(); ++i) {
      const double step = static_cast<double>(i) * PITCH;
      Point at{};
      switch (static_cast<Side>(s)) {
        case Side::left:
          at = {left - PIN_LENGTH, top - band_t - step};
          break;
        case Side::right:
          at = {right + PIN_LENGTH, top - band_t - step};
          break;
        case Side::top:
          at = {left + band_l + step, top + PIN_LENGTH};
          break;
        case Side::bottom:
          at = {left + band_l + step, bottom - PIN_LENGTH};
          break;
      }
      at = {snap_to_grid(at[0]), snap_to_grid(at[1])};
      bool first = true;
      for (std::size_t p : rows[s][i]) {
        SymbolPin sp;
        sp.number = pins[p].number;
        sp.name = pins[p].name;
        sp.at = at;
        sp.side = static_cast<Side>(s);
        sp.length = PIN_LENGTH;
        sp.type = pins[p].type;
        sp.active_low = pins[p].active_low;
        sp.name_visible = first;
        sp.number_visible = first;
        sp.stacked = !first;
        first = false;
        sym.pins.push_back(std::move(sp));
      }
    }
  }
  sym.body = std::array<Point, 2>{Point{snap_to_grid(left), snap_to_grid(bottom)},
                                  Point{snap_to_grid(right), snap_to_grid(top)}};
  sym.graphics.push_back(
      symbol::Rect{{left, bottom}, {right, top}, OUTLINE_WIDTH, Fill::background});
  sym.reference = {{left, snap_to_grid(top + (rows[2].empty() ? 1.27 : 3.81))}, Align::left};
  sym.value = {{left, snap_to_grid(bottom - (rows[3].empty() ? 1.27 : 3.81))}, Align::left};
  return sym;
}

std::expected<Symbol, std::string> auto_symbol(const std::vector<Pin>& pins,
                                               const std::optional<SideLayout>& side_layout,
                                               bool power_as_signal, std::string_view part_name) {
  return layout_symbol(pins, side_layout, power_as_signal, {}, part_name);
}

}  // namespace kv_library
