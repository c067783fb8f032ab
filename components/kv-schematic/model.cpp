#include "kv-schematic/model.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "kv-library/layout.hpp"
#include "kv-library/package_symbol.hpp"
#include "kv-model/ids.hpp"
#include "kv-schematic/order.hpp"
#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

namespace {

std::uint8_t category_code(const std::optional<kv_library::Category>& c) noexcept {
  return c ? static_cast<std::uint8_t>(*c) : NO_CATEGORY;
}

std::size_t scalar_count(std::string_view text) noexcept {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string_view last_segment(std::string_view path) noexcept {
  const auto at = path.rfind('/');
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::optional<GridPos> asked_position(const kv_model::Schematic& section, std::string_view path) {
  auto parsed = kv_model::parse_part_path(path);
  if (!parsed) return std::nullopt;
  auto it = section.at.find(*parsed);
  if (it == section.at.end()) return std::nullopt;
  return GridPos{to_grid_i32(it->second[0] / GRID), to_grid_i32(it->second[1] / GRID)};
}

// The placeholder of a part that cannot even be drawn from its pins.
kv_library::Symbol placeholder_symbol() {
  kv_library::Symbol s;
  s.body = std::array<kv_library::Point, 2>{kv_library::Point{-2.54, -2.54},
                                            kv_library::Point{2.54, 2.54}};
  s.reference = {{0, 3.81}, kv_library::Align::left};
  s.value = {{0, -3.81}, kv_library::Align::left};
  return s;
}

}  // namespace

// ---- indexes and names ----

NameIndex net_index_by_name(const std::vector<kv_circuit::Net>& nets) {
  NameIndex index;
  index.reserve(nets.size());
  for (std::size_t i = 0; i < nets.size(); ++i) index[nets[i].name] = i;
  return index;
}

NameIndex part_index_by_name(const std::vector<ModelPart>& parts) {
  NameIndex index;
  index.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) index[parts[i].path] = i;
  return index;
}

BlockPaths top_block_paths(const std::vector<kv_circuit::BlockInstance>& blocks) {
  BlockPaths out;
  for (const auto& b : blocks) {
    if (!b.parent) out.insert(b.path);
  }
  return out;
}

std::string short_net_name(std::string_view name, const BlockPaths& top_blocks) {
  // Top-level paths hold no "/", so only the first "/" can follow one.
  const auto at = name.find('/');
  if (at == std::string_view::npos || !top_blocks.contains(name.substr(0, at))) {
    return std::string(name);
  }
  return std::string(name.substr(at + 1));
}

std::vector<std::string> net_labels(const std::vector<kv_circuit::Net>& nets,
                                    const BlockPaths& top_blocks) {
  std::unordered_map<std::string, std::size_t> counts;
  std::unordered_set<std::string_view> full_names;
  std::vector<std::string> shorts;
  shorts.reserve(nets.size());
  for (const auto& n : nets) {
    shorts.push_back(short_net_name(n.name, top_blocks));
    ++counts[shorts.back()];
    full_names.insert(n.name);
  }
  std::vector<std::string> labels;
  labels.reserve(nets.size());
  for (std::size_t i = 0; i < nets.size(); ++i) {
    std::string& s = shorts[i];
    // A short name that another net carries in full would join the two nets
    // by their labels, so it is taken only when no net is named so.
    const bool take = s != nets[i].name && counts[s] == 1 && !full_names.contains(s);
    labels.push_back(take ? std::move(s) : nets[i].name);
  }
  return labels;
}

// ---- symbols ----

std::uint8_t standard_symbol_class(kv_library::StandardSymbol standard) noexcept {
  using S = kv_library::StandardSymbol;
  switch (standard) {
    case S::resistor:
    case S::potentiometer:
      return SymbolClass::resistor;
    case S::capacitor:
    case S::capacitor_polarized:
      return SymbolClass::capacitor;
    case S::inductor:
    case S::ferrite_bead:
      return SymbolClass::inductor;
    case S::diode:
    case S::zener:
    case S::schottky:
    case S::tvs:
    case S::tvs_bidirectional:
      return SymbolClass::diode;
    case S::led:
      return SymbolClass::led;
    case S::crystal:
    case S::crystal_gnd24:
      return SymbolClass::crystal;
    case S::fuse:
      return SymbolClass::fuse;
    case S::push_button:
    case S::switch_spdt:
      return SymbolClass::switch_;
    case S::connector:
      return SymbolClass::connector;
    case S::npn:
    case S::pnp:
    case S::nmos:
    case S::pmos:
      return SymbolClass::transistor;
    case S::opamp:
      return SymbolClass::opamp;
    case S::regulator:
      return SymbolClass::regulator;
    case S::test_point:
      return SymbolClass::test_point;
    case S::mounting_hole:
    case S::fiducial:
      return SymbolClass::mounting;
    case S::solder_jumper:
      return SymbolClass::jumper;
    case S::relay:
    case S::optocoupler:
      return SymbolClass::generic;
  }
  return SymbolClass::generic;
}

std::uint8_t category_symbol_class(std::uint8_t category) noexcept {
  using C = kv_library::Category;
  if (category == std::uint8_t(C::mechanical)) return SymbolClass::jumper;
  if (category == std::uint8_t(C::switch_)) return SymbolClass::switch_;
  if (category == std::uint8_t(C::connector)) return SymbolClass::connector;
  return SymbolClass::generic;
}

std::vector<kv_library::Pin> library_pins_for(const std::vector<kv_circuit::ComponentPin>& pins) {
  std::vector<kv_library::Pin> out;
  out.reserve(pins.size());
  for (const auto& p : pins) out.push_back(kv_library::Pin::make(p.number, p.name, p.type));
  return out;
}

SymbolInstance symbol_for_part(const kv_circuit::Component& component,
                               const kv_library::Library& library, bool resolve_afresh,
                               std::vector<SchematicNote>& notes) {
  const std::optional<std::string_view> package =
      component.package ? std::optional<std::string_view>(*component.package) : std::nullopt;
  if (const kv_library::LibraryPart* lp = library.part(component.part)) {
    auto resolved = lp->resolved(package);
    auto chosen = lp->part.package(package);
    if (resolved && chosen) {
      const kv_library::Resolved& r = **resolved;
      const kv_library::SymbolSpec& spec = (*chosen)->symbol ? *(*chosen)->symbol : lp->part.symbol;
      const kv_library::Symbol* symbol = &r.symbol;
      std::optional<kv_library::Symbol> fresh;
      if (resolve_afresh) {
        const auto groups = kv_library::interface_pin_groups(lp->part.interfaces, r.pins);
        auto built = kv_library::build_package_symbol(spec, r.pins, groups, r.footprint.pads, false,
                                                      lp->part.name);
        if (built) symbol = &fresh.emplace(std::move(*built));
      }
      const std::uint8_t cls = spec.standard
                                   ? standard_symbol_class(*spec.standard)
                                   : category_symbol_class(category_code(component.category));
      return schematic_symbol(*symbol, cls);
    }
  }
  notes.push_back({"`" + component.path + "` (" + component.part +
                       ") isn't in the parts library, so its symbol is drawn from its pins.",
                   {component.path}});
  auto drawn = kv_library::auto_symbol(library_pins_for(component.pins), std::nullopt, false,
                                       component.path);
  if (drawn)
    return schematic_symbol(*drawn, category_symbol_class(category_code(component.category)));
  return schematic_symbol(placeholder_symbol(), SymbolClass::generic);
}

// ---- parts and nets ----

std::vector<std::optional<std::size_t>> map_pin_nets(
    const std::vector<InstancePin>& symbol_pins,
    const std::vector<kv_circuit::ComponentPin>& component_pins, const NameIndex& net_index) {
  std::unordered_map<std::string_view, const kv_circuit::ComponentPin*> by_number;
  by_number.reserve(component_pins.size());
  for (const auto& p : component_pins) by_number.emplace(p.number, &p);
  std::vector<std::optional<std::size_t>> out;
  out.reserve(symbol_pins.size());
  for (const InstancePin& sp : symbol_pins) {
    std::optional<std::size_t> net;
    auto it = by_number.find(sp.number);
    if (it != by_number.end() && it->second->net) {
      auto n = net_index.find(*it->second->net);
      if (n != net_index.end()) net = n->second;
    }
    out.push_back(net);
  }
  return out;
}

ModelPart build_model_part(const kv_circuit::Component& component,
                           const kv_library::Library& library, bool resolve_afresh,
                           std::vector<SchematicNote>& notes, const NameIndex& net_index,
                           const BlockPaths& top_blocks, const kv_model::Schematic& section,
                           std::size_t index) {
  ModelPart p;
  p.symbol = symbol_for_part(component, library, resolve_afresh, notes);
  p.pin_nets = map_pin_nets(p.symbol.pins, component.pins, net_index);

  std::unordered_map<std::string_view, const kv_circuit::ComponentPin*> by_number;
  for (const auto& cp : component.pins) by_number.emplace(cp.number, &cp);
  const std::size_t n = p.symbol.pins.size();
  p.pin_nc.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (p.pin_nets[i]) continue;
    auto it = by_number.find(p.symbol.pins[i].number);
    p.pin_nc[i] = it != by_number.end() &&
                  (it->second->nc || it->second->type == kv_library::ElectricalType::no_connect);
  }

  // Pins drawn on one point and side form a stack; its carrier is the first
  // with a net, else the first marked unconnected, else the first.
  p.stacked_on.assign(n, std::nullopt);
  std::map<std::tuple<std::int32_t, std::int32_t, PinSide>, std::vector<std::size_t>> stacks;
  for (std::size_t i = 0; i < n; ++i) {
    const InstancePin& ip = p.symbol.pins[i];
    stacks[{ip.x, ip.y, ip.side}].push_back(i);
  }
  for (const auto& [key, members] : stacks) {
    if (members.size() < 2) continue;
    std::size_t carrier = members.front();
    auto with_net = std::find_if(members.begin(), members.end(),
                                 [&](std::size_t k) { return p.pin_nets[k].has_value(); });
    if (with_net != members.end()) {
      carrier = *with_net;
    } else {
      auto nc =
          std::find_if(members.begin(), members.end(), [&](std::size_t k) { return p.pin_nc[k]; });
      if (nc != members.end()) carrier = *nc;
    }
    for (std::size_t k : members) {
      if (k != carrier) p.stacked_on[k] = carrier;
    }
  }

  if (component.block) {
    const std::string_view b = *component.block;
    const std::string_view top = b.substr(0, b.find('/'));
    if (top_blocks.contains(top)) p.block = std::string(top);
  }

  std::optional<std::string> display;
  if (component.title) {
    display = component.title;
    const auto& mpn = component.sourcing.mpn;
    if (scalar_count(*component.title) >= 19 && mpn && mpn->size() < component.title->size()) {
      display = mpn;
    }
  }
  const std::uint8_t k = p.symbol.kind;
  if (component.value) {
    p.value_text = component.value;
  } else if (k != SymbolClass::switch_ && k != SymbolClass::jumper &&
             k != SymbolClass::test_point && k != SymbolClass::mounting) {
    p.value_text = display;
  }
  if (component.dnp) p.value_text = p.value_text ? *p.value_text + " (DNP)" : std::string("DNP");

  p.path = component.path;
  p.designator = component.designator;
  p.part = component.part;
  p.title = component.title;
  p.name = component.name;
  p.value = component.value;
  p.dnp = component.dnp;
  p.category = category_code(component.category);
  p.index = index;

  p.at = asked_position(section, component.path);
  if (auto parsed = kv_model::parse_part_path(component.path)) {
    if (auto it = section.symbols.find(*parsed); it != section.symbols.end()) {
      p.rotate_given = it->second.rotate ? 1 : 0;
      p.turns = it->second.rotate ? std::uint8_t((*it->second.rotate / 90) % 4) : 0;
      p.mirror = it->second.mirror;
    }
  }
  return p;
}

ModelNet build_model_net(const kv_circuit::Net& net, const kv_model::Schematic& section) {
  ModelNet m;
  m.name = net.name;
  m.label = net.name;
  m.kind = net.kind;
  const auto it = section.draw.find(net.name);
  m.draw_chosen = it != section.draw.end();
  const bool signal = net.kind == kv_circuit::NetKind::signal;
  if (!m.draw_chosen) {
    m.drawn = signal ? NetDrawing::wire : NetDrawing::power;
  } else if (it->second == kv_model::Draw::wire) {
    m.drawn = NetDrawing::wire;
  } else {
    m.drawn = signal ? NetDrawing::label : NetDrawing::power;
  }
  return m;
}

std::optional<InterfaceLink> interface_link(const kv_circuit::InterfaceUse& use,
                                            const NameIndex& part_index,
                                            const NameIndex& net_index) {
  auto owner = part_index.find(use.owner);
  if (owner == part_index.end()) return std::nullopt;
  InterfaceLink link{use.interface, {}, owner->second};
  for (const auto& s : use.signals) {
    if (!s.net) continue;
    if (auto n = net_index.find(*s.net); n != net_index.end()) link.nets.push_back(n->second);
  }
  if (link.nets.size() < 2) return std::nullopt;
  return link;
}

bool net_leaves_group(const SchematicModel& model, std::size_t net, std::size_t group) {
  if (net >= model.nets.size()) fault("net index");
  for (const PinRef& m : model.nets[net].members) {
    if (m.part >= model.part_group.size()) fault("part index");
    if (model.part_group[m.part] != group) return true;
  }
  return false;
}

SchematicModel build_schematic_model(const kv_circuit::Circuit& circuit,
                                     const kv_library::Library& library,
                                     const kv_model::Schematic& section, bool resolve_afresh) {
  SchematicModel m;
  const NameIndex net_index = net_index_by_name(circuit.nets);
  const BlockPaths top_blocks = top_block_paths(circuit.blocks);
  m.parts.reserve(circuit.components.size());
  for (std::size_t i = 0; i < circuit.components.size(); ++i) {
    m.parts.push_back(build_model_part(circuit.components[i], library, resolve_afresh, m.notes,
                                       net_index, top_blocks, section, i));
  }
  const NameIndex part_index = part_index_by_name(m.parts);
  m.nets.reserve(circuit.nets.size());
  for (const auto& n : circuit.nets) m.nets.push_back(build_model_net(n, section));
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    const auto& pin_nets = m.parts[p].pin_nets;
    for (std::size_t k = 0; k < pin_nets.size(); ++k) {
      if (!pin_nets[k]) continue;
      if (*pin_nets[k] >= m.nets.size()) fault("net index");
      m.nets[*pin_nets[k]].members.push_back({p, k});
    }
  }
  std::vector<std::string> labels = net_labels(circuit.nets, top_blocks);
  for (std::size_t i = 0; i < m.nets.size(); ++i) m.nets[i].label = std::move(labels[i]);
  for (const auto& use : circuit.interfaces) {
    if (auto link = interface_link(use, part_index, net_index)) {
      m.interfaces.push_back(std::move(*link));
    }
  }
  m.groups = group_into_frames(circuit, library, m.parts, m.nets, part_index, section);
  m.part_group.assign(m.parts.size(), NO_GROUP);
  for (std::size_t g = 0; g < m.groups.size(); ++g) {
    for (std::size_t p : m.groups[g].parts) {
      if (p >= m.parts.size()) fault("part index");
      m.part_group[p] = g;
    }
  }
  return m;
}

// ---- grouping ----

namespace {

constexpr std::int32_t DEFAULT_RANKS[18] = {2, 3, 3, 1, 3, 4, 5, 5, 5, 5, 5, 3, 3, 3, 6, 3, 3, 5};

std::size_t connected_pins(const ModelPart& p) noexcept {
  return std::size_t(std::count_if(p.pin_nets.begin(), p.pin_nets.end(),
                                   [](const auto& n) { return n.has_value(); }));
}

int anchor_rank(std::uint8_t cls) noexcept {
  switch (cls) {
    case SymbolClass::generic:
      return 0;
    case SymbolClass::regulator:
      return 1;
    case SymbolClass::opamp:
      return 2;
    case SymbolClass::connector:
      return 3;
    default:
      return 4;
  }
}

bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The words of a text between runs of Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < text.size()) {
    const std::size_t at = i;
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t cp = b0;
    std::size_t len = 1;
    if (b0 >= 0xC0 && b0 < 0xE0 && i + 1 < text.size()) {
      cp = char32_t(b0 & 0x1F) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      len = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && i + 2 < text.size()) {
      cp = char32_t(b0 & 0x0F) << 12 |
           char32_t(static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6 |
           (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      len = 3;
    }
    i += len;
    if (is_unicode_space(cp)) {
      if (in_word) out.push_back(text.substr(start, at - start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = at;
    }
  }
  if (in_word) out.push_back(text.substr(start));
  return out;
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The leading words every central part's name shares with the first name.
std::optional<std::string> shared_title(const std::vector<ModelPart>& parts,
                                        const std::vector<std::size_t>& set) {
  std::vector<std::vector<std::string_view>> names;
  for (std::size_t p : set) {
    if (is_central(parts[p].symbol.kind) && parts[p].name)
      names.push_back(words_of(*parts[p].name));
  }
  if (names.empty()) return std::nullopt;
  std::size_t k = names[0].size();
  for (std::size_t n = 1; n < names.size(); ++n) {
    std::size_t shared = 0;
    while (shared < k && shared < names[n].size() &&
           same_ascii_case_blind(names[0][shared], names[n][shared])) {
      ++shared;
    }
    k = shared;
  }
  if (k == 0) return std::nullopt;
  std::string title;
  for (std::size_t w = 0; w < k; ++w) {
    if (w) title += ' ';
    title += names[0][w];
  }
  return title;
}

bool has_signal_pin(const ModelPart& p, const std::vector<ModelNet>& nets) {
  for (const auto& n : p.pin_nets) {
    if (n && nets[*n].kind == kv_circuit::NetKind::signal) return true;
  }
  return false;
}

// A cluster's kind: the first rule that holds.
int set_kind(const std::vector<ModelPart>& parts, const std::vector<ModelNet>& nets,
             const std::vector<std::size_t>& set) {
  auto any_class = [&](auto pred) {
    return std::any_of(set.begin(), set.end(),
                       [&](std::size_t p) { return pred(parts[p].symbol.kind); });
  };
  if (any_class([](std::uint8_t k) {
        return k == SymbolClass::generic || k == SymbolClass::regulator || k == SymbolClass::opamp;
      })) {
    return 0;
  }
  if (any_class([](std::uint8_t k) { return k == SymbolClass::connector; })) return 1;
  if (any_class([](std::uint8_t k) { return k == SymbolClass::led; })) return 2;
  if (std::all_of(set.begin(), set.end(), [&](std::size_t p) {
        return connected_pins(parts[p]) > 0 && !has_signal_pin(parts[p], nets);
      })) {
    return 3;
  }
  if (std::all_of(set.begin(), set.end(), [&](std::size_t p) {
        return parts[p].symbol.kind == SymbolClass::test_point ||
               parts[p].symbol.kind == SymbolClass::mounting;
      })) {
    return 4;
  }
  return 5;
}

PartGroup loose_group(const std::vector<ModelPart>& parts, std::vector<std::size_t> members) {
  PartGroup g;
  g.parts = std::move(members);
  g.anchor = choose_anchor(parts, g.parts);
  g.first = g.parts.front();
  g.kind = FrameKind::group;
  return g;
}

}  // namespace

std::int32_t frame_rank(std::uint8_t category, bool power_source) noexcept {
  if (category > NO_CATEGORY) category = NO_CATEGORY;
  if (power_source && category == std::uint8_t(kv_library::Category::connector)) return 0;
  return DEFAULT_RANKS[category];
}

std::optional<std::size_t> choose_anchor(const std::vector<ModelPart>& parts,
                                         const std::vector<std::size_t>& list) {
  std::optional<std::size_t> best;
  int best_rank = 0;
  std::size_t best_pins = 0;
  for (std::size_t p : list) {
    if (p >= parts.size()) fault("part index");
    const int rank = anchor_rank(parts[p].symbol.kind);
    const std::size_t pins = connected_pins(parts[p]);
    if (!best || rank < best_rank || (rank == best_rank && pins > best_pins) ||
        (rank == best_rank && pins == best_pins && p < *best)) {
      best = p;
      best_rank = rank;
      best_pins = pins;
    }
  }
  return best;
}

JoinSets::JoinSets(std::size_t n) : parent(n), size(n, 1) {
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
}

std::size_t JoinSets::find(std::size_t a) {
  if (a >= parent.size()) fault("union position");
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

void join_capped(JoinSets& sets, std::size_t a, std::size_t b, std::size_t limit) {
  std::size_t ra = sets.find(a), rb = sets.find(b);
  if (ra == rb || sets.size[ra] + sets.size[rb] > limit) return;
  if (ra > rb) std::swap(ra, rb);
  sets.parent[rb] = ra;
  sets.size[ra] += sets.size[rb];
}

std::vector<GroupPair> weighted_pairs(const std::vector<ModelPart>& parts,
                                      const std::vector<ModelNet>& nets,
                                      const std::vector<std::size_t>& loose_of) {
  std::vector<std::size_t> loose;
  for (std::size_t p = 0; p < loose_of.size(); ++p) {
    if (loose_of[p] != NO_GROUP) loose.push_back(p);
  }
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> counts;
  std::vector<std::size_t> positions;
  for (const ModelNet& n : nets) {
    if (n.kind != kv_circuit::NetKind::signal) continue;
    positions.clear();
    for (const PinRef& m : n.members) {
      if (m.part >= loose_of.size()) fault("part index");
      if (loose_of[m.part] != NO_GROUP) positions.push_back(loose_of[m.part]);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // A net of many loose parts (a bus, a shared reset) pairs only its first
    // part with the others, so its pairs grow with its size, not its square.
    for (std::size_t a = 0; a < positions.size(); ++a) {
      for (std::size_t b = a + 1; b < positions.size(); ++b) ++counts[{positions[a], positions[b]}];
      if (positions.size() > 12) break;
    }
  }
  std::vector<GroupPair> pairs;
  pairs.reserve(counts.size());
  for (const auto& [key, count] : counts) {
    const bool both = is_central(parts[loose[key.first]].symbol.kind) &&
                      is_central(parts[loose[key.second]].symbol.kind);
    pairs.push_back({key.first, key.second, count, both});
  }
  order_group_pairs(pairs);
  return pairs;
}

std::vector<PartGroup> group_into_frames(const kv_circuit::Circuit& circuit,
                                         const kv_library::Library& library,
                                         const std::vector<ModelPart>& parts,
                                         const std::vector<ModelNet>& nets,
                                         const NameIndex& part_index,
                                         const kv_model::Schematic& section) {
  std::vector<PartGroup> out;

  // Block frames. The parts of each top-level block, and the instances at or
  // below it, are gathered in one pass each.
  std::unordered_map<std::string_view, std::vector<std::size_t>> block_parts;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (parts[p].block) block_parts[*parts[p].block].push_back(p);
  }
  std::unordered_map<std::string_view, std::vector<const kv_circuit::BlockInstance*>> below;
  for (const kv_circuit::BlockInstance& inner : circuit.blocks) {
    const std::string_view path = inner.path;
    below[path.substr(0, path.find('/'))].push_back(&inner);
  }
  for (const kv_circuit::BlockInstance& b : circuit.blocks) {
    if (b.parent) continue;
    PartGroup g;
    if (auto it = block_parts.find(b.path); it != block_parts.end()) g.parts = it->second;
    if (g.parts.empty()) continue;
    const std::string inner_prefix = b.path + "/";
    for (const kv_circuit::BlockInstance* inner_block : below[b.path]) {
      const kv_circuit::BlockInstance& inner = *inner_block;
      if (inner.path != b.path && !inner.path.starts_with(inner_prefix)) continue;
      for (const kv_circuit::NearPin& near : inner.layout.near) {
        auto sat = part_index.find(near.part);
        auto host = part_index.find(near.to);
        if (sat == part_index.end() || host == part_index.end()) continue;
        GroupLink link{sat->second, host->second, {}};
        const ModelPart& h = parts[host->second];
        // Hints carry pin numbers; a stacked pin gives way to its carrier.
        for (const std::string& number : near.pins) {
          for (std::size_t k = 0; k < h.symbol.pins.size(); ++k) {
            if (h.symbol.pins[k].number != number) continue;
            link.host_pins.push_back(h.stacked_on[k] ? *h.stacked_on[k] : k);
            break;
          }
        }
        g.links.push_back(std::move(link));
      }
    }
    if (b.layout.anchor) {
      if (auto a = part_index.find(*b.layout.anchor); a != part_index.end()) g.anchor = a->second;
    }
    if (!g.anchor) g.anchor = choose_anchor(parts, g.parts);
    g.id = "frame:" + b.path;
    g.title = b.name ? *b.name : b.title;
    g.subtitle = b.path + " \u00b7 " + b.block;
    g.block = b.path;
    g.at = asked_position(section, b.path);
    const kv_library::LibraryBlock* lb = library.block(b.block);
    const std::uint8_t category = lb ? std::uint8_t(lb->block.category) : NO_CATEGORY;
    const bool source = std::any_of(b.ports.begin(), b.ports.end(), [](const auto& port) {
      return port.interface == "power" && port.role == "source";
    });
    g.order = frame_rank(category, source);
    g.first = g.parts.front();
    g.kind = FrameKind::block;
    out.push_back(std::move(g));
  }

  // Loose parts and the signal nets they share.
  std::vector<std::size_t> loose;
  std::vector<std::size_t> loose_of(parts.size(), NO_GROUP);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (!parts[p].block) {
      loose_of[p] = loose.size();
      loose.push_back(p);
    }
  }
  if (loose.empty()) return out;

  const std::vector<GroupPair> pairs = weighted_pairs(parts, nets, loose_of);
  JoinSets sets(loose.size());
  for (const GroupPair& pr : pairs) join_capped(sets, pr.i, pr.j, 40);

  // A lone supply part (a decoupling capacitor) joins the IC it serves.
  const std::size_t unlimited = std::numeric_limits<std::size_t>::max();
  for (std::size_t m = 0; m < loose.size(); ++m) {
    const ModelPart& s = parts[loose[m]];
    if (is_central(s.symbol.kind) || connected_pins(s) == 0 || has_signal_pin(s, nets)) continue;
    if (sets.size[sets.find(m)] != 1) continue;
    std::vector<std::size_t> supplies;
    for (const auto& n : s.pin_nets) {
      if (n && nets[*n].kind == kv_circuit::NetKind::power) supplies.push_back(*n);
    }
    const std::string text =
        ascii_lower(std::string(last_segment(s.path)) + " " + (s.name ? *s.name : std::string()));
    std::optional<std::size_t> best;
    long long best_score = 0, best_close = 0;
    for (std::size_t h = 0; h < loose.size(); ++h) {
      const ModelPart& host = parts[loose[h]];
      if (!is_central(host.symbol.kind)) continue;
      long long id_score = 0;
      std::string_view id = last_segment(host.path);
      const std::string lower_id = ascii_lower(id);
      for (std::size_t from = 0; from <= lower_id.size();) {
        const std::size_t cut = std::min(lower_id.find('_', from), lower_id.size());
        const std::string_view word = std::string_view(lower_id).substr(from, cut - from);
        if (word.size() >= 3 && text.find(word) != std::string::npos) ++id_score;
        from = cut + 1;
      }
      for (std::size_t k = 0; k < host.pin_nets.size(); ++k) {
        const auto& n = host.pin_nets[k];
        if (!n || std::find(supplies.begin(), supplies.end(), *n) == supplies.end()) continue;
        const std::string pin = ascii_lower(host.symbol.pins[k].name);
        const long long score =
            (pin.size() >= 2 && text.find(pin) != std::string::npos ? 3 : 0) + id_score;
        const long long d = (long long)s.index - (long long)host.index;
        const long long close = d < 0 ? 2 * d : -d;
        if (!best || score > best_score || (score == best_score && close > best_close)) {
          best = h;
          best_score = score;
          best_close = close;
        }
      }
    }
    if (best) join_capped(sets, m, *best, unlimited);
  }

  // The clusters, in the order of their roots, each listing its parts in order.
  std::map<std::size_t, std::vector<std::size_t>> by_root;
  for (std::size_t m = 0; m < loose.size(); ++m) by_root[sets.find(m)].push_back(loose[m]);
  std::vector<std::vector<std::size_t>> of_kind[6];
  for (auto& [root, set] : by_root) of_kind[set_kind(parts, nets, set)].push_back(std::move(set));

  for (auto& set : of_kind[0]) {
    PartGroup g = loose_group(parts, set);
    const ModelPart& main = parts[*g.anchor];
    if (auto t = shared_title(parts, g.parts)) {
      g.title = *t;
    } else {
      g.title = main.name ? *main.name : main.title ? *main.title : std::string("Part");
    }
    g.id = "frame:group:" + main.path;
    g.order = frame_rank(main.category, false);
    out.push_back(std::move(g));
  }
  for (int kind = 1; kind <= 5; ++kind) {
    if (of_kind[kind].empty()) continue;
    std::vector<std::size_t> all;
    for (const auto& set : of_kind[kind]) all.insert(all.end(), set.begin(), set.end());
    std::sort(all.begin(), all.end());
    PartGroup g = loose_group(parts, std::move(all));
    switch (kind) {
      case 1:
        if (of_kind[1].size() == 1) {
          const ModelPart& best = parts[*choose_anchor(parts, of_kind[1][0])];
          g.id = "frame:group:" + best.path;
          g.title = best.name ? *best.name : std::string("Connector");
          const std::string prefix = best.path + ".";
          const bool supplies =
              std::any_of(circuit.rails.begin(), circuit.rails.end(), [&](const auto& r) {
                return r.supply.kind == kv_circuit::RailSupply::Kind::connector &&
                       r.supply.pin.starts_with(prefix);
              });
          g.order = supplies ? 0 : 4;
        } else {
          g.id = "frame:group:connectors";
          g.title = "Connectors";
          g.order = 4;
        }
        break;
      case 2: {
        const auto leds = std::count_if(g.parts.begin(), g.parts.end(), [&](std::size_t p) {
          return parts[p].symbol.kind == SymbolClass::led;
        });
        g.id = "frame:group:leds";
        g.title = leds == 1 ? "Status LED" : "Status LEDs";
        g.order = 5;
        break;
      }
      case 3:
        g.id = "frame:group:power";
        g.title = "Power";
        g.order = 1;
        break;
      case 4:
        g.id = "frame:group:mechanical";
        g.title = "Mechanical";
        g.order = 6;
        break;
      default:
        g.id = "frame:group:other";
        g.title = "Other parts";
        g.order = 5;
        break;
    }
    out.push_back(std::move(g));
  }

  // Group frames that share a title tell themselves apart by their anchors.
  std::map<std::string, std::size_t> titles;
  for (const PartGroup& g : out) {
    if (g.kind == FrameKind::group) ++titles[g.title];
  }
  for (PartGroup& g : out) {
    if (g.kind == FrameKind::group && titles[g.title] >= 2 && g.anchor) {
      g.subtitle = parts[*g.anchor].designator;
    }
  }
  return out;
}

}  // namespace kv_schematic
