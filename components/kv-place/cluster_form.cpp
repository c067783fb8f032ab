// Cluster formation: which small parts travel with which larger part, and the block
// hints that place parts at fixed offsets from their anchors.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include "kv-board/board.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-place/cluster.hpp"
#include "kv-place/order.hpp"

namespace kv_place {

namespace {

using NameMap = std::map<std::string, std::size_t, std::less<>>;

NameMap name_map(const PlaceModel& model) {
  NameMap out;
  for (std::size_t i = 0; i < model.parts.size(); ++i) out.emplace(model.parts[i].name, i);
  return out;
}

std::optional<std::size_t> look_up(const NameMap& names, std::string_view name) {
  const auto it = names.find(name);
  return it == names.end() ? std::nullopt : std::optional(it->second);
}

bool has_side(const PlacePart& part, bool bottom) {
  return std::ranges::any_of(part.orientations,
                             [&](const Orientation& o) { return (o.side == 1) == bottom; });
}

bool has_top(const PlacePart& part) { return has_side(part, false); }

bool small_class(PartClass c) {
  const auto v = static_cast<int>(c);
  return v >= static_cast<int>(PartClass::Resistor) && v <= static_cast<int>(PartClass::Protection);
}

double box_area(const Box& b) {
  if (!(b.x1 >= b.x0) || !(b.y1 >= b.y0)) return 0;
  return b.width() * b.height();
}

// The distinct nets of a part's pads of the given kinds, ascending.
std::vector<std::size_t> nets_of(const PlaceModel& model, std::size_t part,
                                 std::initializer_list<NetKind> kinds) {
  std::vector<std::size_t> out;
  for (const std::optional<std::size_t>& n : model.parts[part].pad_nets)
    if (n && std::ranges::find(kinds, model.nets[*n].kind) != kinds.end()) out.push_back(*n);
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

struct Formation {
  PlaceModel& model;
  std::vector<bool> used;
  std::vector<bool> attached;
  std::vector<ClusterLink> links;
  std::vector<Constraint> new_constraints;
  std::map<std::size_t, std::size_t> crystal_nets;
  std::map<PinRef, std::size_t> pin_uses;

  // The link back when it stays a proximity rule; nothing when it was taken or dropped.
  std::optional<ClusterLink> consider_link(ClusterLink link) {
    const std::size_t a = link.part;
    const std::size_t b = link.host;
    if (used[a] || link.pins.empty() || a == b) return std::nullopt;
    const PlacePart& pa = model.parts[a];
    const PlacePart& pb = model.parts[b];
    const bool loop_pair = pa.companion == b && link.max <= 10;
    const bool busy_pair =
        pb.clearance > 0 && link.max <= 10 && shared_signal_net_count(model, a, b) >= 4;
    bool connector_net = false;
    if (link.max <= 10)
      for (const std::optional<std::size_t>& n : pa.pad_nets) {
        if (!n || model.nets[*n].kind == NetKind::Ground) continue;
        for (const PinRef& m : model.nets[*n].pins)
          if (m.first != a && model.parts[m.first].part_class == PartClass::Connector)
            connector_net = true;
      }
    bool small = loop_pair || busy_pair;
    if (!small && small_class(pa.part_class)) {
      const Box& hb = pb.base.outline;
      const double limit = hb.valid() ? std::max(12.0, 0.4 * box_area(hb)) : 12.0;
      small = box_area(pa.base.outline) <= limit;
    }
    const bool eligible = pa.to_place && pb.to_place && !pa.keep && !pb.keep && !pa.edge_rule &&
                          !pa.region && !attached[a];
    if (!eligible) {
      used[a] = true;
      return link;
    }
    if (!has_side(pa, !has_top(pb))) {
      used[a] = true;
      return link;
    }
    used[a] = true;
    if (small && (loop_pair || busy_pair || connector_net || link.max <= 6)) {
      links.push_back(std::move(link));
      return std::nullopt;
    }
    return link;
  }

  void add_link(ClusterLink link) {
    std::optional<ClusterLink> back = consider_link(std::move(link));
    if (back && model.parts[back->part].to_place) new_constraints.push_back(back->as_constraint());
  }
};

std::vector<PinRef> members_with(const PlaceModel& model, std::size_t net, std::size_t except,
                                 PartClass role) {
  std::vector<PinRef> out;
  for (const PinRef& m : model.nets[net].pins)
    if (m.first != except && model.parts[m.first].part_class == role) out.push_back(m);
  return out;
}

ClusterLink inferred(std::vector<std::size_t> pins, std::size_t part, std::size_t host, double max) {
  return {std::move(pins), {ConstraintSource::Kind::Circuit, 0, {}}, part, host, max};
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The words of a decoupling capacitor's name that may name the pin it serves.
std::vector<std::string> name_words(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string last = lower(slash == std::string_view::npos ? name : name.substr(slash + 1));
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= last.size()) {
    std::size_t end = last.find('_', start);
    if (end == std::string::npos) end = last.size();
    if (end - start >= 2) out.push_back(last.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::size_t word_score(const std::vector<std::string>& words, std::string_view text) {
  std::size_t n = 0;
  for (const std::string& w : words)
    if (text.find(w) != std::string_view::npos) ++n;
  return n;
}

// Each part's host: its block anchor, replaced by its link's host.
std::vector<std::optional<std::size_t>> parents_of(std::size_t n, std::span<const ClusterLink> links,
                                                   const Attachments& attachments) {
  std::vector<std::optional<std::size_t>> parent(n);
  for (std::size_t i = 0; i < n && i < attachments.size(); ++i)
    if (attachments[i]) parent[i] = attachments[i]->anchor;
  for (const ClusterLink& l : links) parent[l.part] = l.host;
  return parent;
}

// Keeps a satellite's options on the side its root host lies on.
void narrow_to_root_side(PlaceModel& model, std::span<const ClusterLink> links,
                         const Attachments& attachments) {
  const std::size_t n = model.parts.size();
  const std::vector<std::optional<std::size_t>> parent = parents_of(n, links, attachments);
  for (std::size_t p = 0; p < n; ++p) {
    std::size_t root = p;
    for (std::size_t step = 0; step < n && parent[root]; ++step) root = *parent[root];
    if (root == p) continue;
    const std::uint8_t side = has_top(model.parts[root]) ? 0 : 1;
    std::vector<Orientation> kept;
    for (const Orientation& o : model.parts[p].orientations)
      if (o.side == side) kept.push_back(o);
    if (kept.empty())
      for (double r : {0.0, 90.0, 180.0, 270.0}) kept.push_back({r, side});
    model.parts[p].orientations = std::move(kept);
  }
}

// Cuts chains of more than two links, and cycles, back to near-pin constraints.
void limit_depth(PlaceModel& model, std::vector<ClusterLink>& links) {
  for (bool removed = true; removed;) {
    removed = false;
    std::map<std::size_t, std::size_t> host_of;
    for (const ClusterLink& l : links) host_of[l.part] = l.host;
    for (std::size_t i = 0; i < links.size(); ++i) {
      std::size_t at = links[i].part;
      std::size_t steps = 0;
      bool cut = false;
      for (auto it = host_of.find(at); it != host_of.end(); it = host_of.find(at)) {
        at = it->second;
        ++steps;
        if (steps > 2 || steps > links.size()) {
          cut = true;
          break;
        }
      }
      if (!cut) continue;
      model.constraints.push_back(links[i].as_constraint());
      links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      break;
    }
  }
}

}  // namespace

double ceil_001(double v) {
  return std::round(std::ceil(v / 0.01 - 1e-6) * 0.01 * 1'000'000.0) / 1'000'000.0;
}

double round_001(double v) {
  return std::round(std::round(v / 0.01) * 0.01 * 1'000'000.0) / 1'000'000.0;
}

std::optional<std::pair<std::size_t, std::vector<std::size_t>>> best_host(
    std::span<const PinRef> candidates) {
  std::map<std::size_t, std::vector<std::size_t>> by_part;
  for (const PinRef& c : candidates) by_part[c.first].push_back(c.second);
  std::optional<std::pair<std::size_t, std::vector<std::size_t>>> best;
  for (auto& [part, pins] : by_part)
    if (!best || pins.size() > best->second.size()) best = std::pair(part, pins);
  return best;
}

Attachments block_attachments(const PlaceModel& model, const kv_circuit::Circuit& circuit) {
  const std::size_t n = model.parts.size();
  Attachments out(n);
  const NameMap names = name_map(model);
  for (const kv_circuit::BlockInstance& block : circuit.blocks) {
    if (!block.layout.anchor) continue;
    const std::optional<std::size_t> anchor = look_up(names, *block.layout.anchor);
    if (!anchor) continue;
    const PlacePart& a = model.parts[*anchor];
    if (!a.to_place || a.keep || a.edge_rule) continue;
    const bool bottom = !has_top(a);
    for (const kv_circuit::RelativePlacement& place : block.layout.place) {
      const std::optional<std::size_t> part = look_up(names, place.part);
      if (!part || *part == *anchor) continue;
      const PlacePart& p = model.parts[*part];
      if (!p.to_place || p.keep || out[*part] || p.edge_rule || p.region || !has_side(p, bottom))
        continue;
      out[*part] = RelativeAttachment{*anchor, {place.at[0], place.at[1]},
                                      normalize_rotation(place.rotate), false};
    }
  }
  std::vector<bool> cut(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = i;
    for (std::size_t step = 0; step < n && out[at]; ++step) {
      at = out[at]->anchor;
      if (at == i) {
        cut[i] = true;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (cut[i]) out[i].reset();
  return out;
}

std::vector<ClusterLink> form_clusters(PlaceModel& model, const kv_board::BuiltBoard& board,
                                       const kv_circuit::Circuit& circuit,
                                       const Attachments& attachments) {
  const std::size_t n = model.parts.size();
  Formation f{model, std::vector<bool>(n, false), std::vector<bool>(n, false), {}, {}, {}, {}};
  for (std::size_t i = 0; i < n && i < attachments.size(); ++i) f.attached[i] = attachments[i].has_value();
  const NameMap names = name_map(model);

  // The design's near constraints between one part and one other.
  const std::size_t design_count = model.constraints.size();
  for (std::size_t ci = 0; ci < design_count; ++ci) {
    const Constraint& c = model.constraints[ci];
    const auto* near = std::get_if<NearRule>(&c.rule);
    if (!near || near->near.size() != 1 || near->to.size() != 1) continue;
    const std::size_t a = near->near[0];
    const std::size_t b = near->to[0];
    const PlacePart& pb = model.parts[b];
    const auto a_has = [&](std::size_t net) {
      return std::ranges::find(model.parts[a].pad_nets, std::optional(net)) !=
             model.parts[a].pad_nets.end();
    };
    std::vector<std::size_t> pins;
    for (std::size_t k = 0; k < pb.pad_nets.size(); ++k)
      if (pb.pad_nets[k] && model.nets[*pb.pad_nets[k]].kind != NetKind::Ground && a_has(*pb.pad_nets[k]))
        pins.push_back(k);
    if (pins.empty())
      for (std::size_t k = 0; k < pb.pad_nets.size(); ++k)
        if (pb.pad_nets[k] && a_has(*pb.pad_nets[k])) pins.push_back(k);
    if (pins.empty())
      for (std::size_t k = 0; k < pb.pad_nets.size(); ++k) pins.push_back(k);
    (void)f.consider_link({std::move(pins), c.source, a, b, near->max});
  }

  // The blocks' near hints and groups.
  for (const kv_circuit::BlockInstance& block : circuit.blocks) {
    const LinkSource source{ConstraintSource::Kind::Labelled, 0, block.path};
    for (const kv_circuit::NearPin& near : block.layout.near) {
      const std::optional<std::size_t> part = look_up(names, near.part);
      const std::optional<std::size_t> to = look_up(names, near.to);
      if (!part || !to) continue;
      std::vector<std::size_t> pins;
      const PlacePart& host = model.parts[*to];
      for (std::size_t k = 0; k < host.pad_names.size(); ++k)
        if (std::ranges::find(near.pins, host.pad_names[k]) != near.pins.end()) pins.push_back(k);
      f.add_link({std::move(pins), source, *part, *to, near.max});
    }
    for (const kv_circuit::KeepTogether& group : block.layout.groups) {
      std::vector<std::size_t> parts;
      for (const std::string& name : group.parts)
        if (const auto p = look_up(names, name)) parts.push_back(*p);
      if (parts.size() >= 2) f.new_constraints.push_back({GroupRule{std::move(parts), group.max}, source});
    }
  }

  // The board's near-pad rules.
  if (n > 0) {
    std::map<std::size_t, std::size_t> of_board;
    for (std::size_t i = 0; i < n; ++i) of_board.emplace(model.parts[i].board_index, i);
    const auto model_part = [&](std::size_t board_part) -> std::optional<std::size_t> {
      const auto it = of_board.find(board_part);
      return it == of_board.end() ? std::nullopt : std::optional(it->second);
    };
    for (const kv_board::DecouplingGroup& rule : board.decoupling) {
      if (rule.pads.empty() || rule.pads[0] >= board.pads.size()) continue;
      const std::optional<std::size_t> sat = model_part(rule.capacitor);
      const std::size_t host_board = board.pads[rule.pads[0]].part;
      const std::optional<std::size_t> host = model_part(host_board);
      if (!sat || !host || host_board >= board.parts.size()) continue;
      std::vector<std::size_t> pins;
      for (std::size_t pad : rule.pads) pins.push_back(pad - board.parts[host_board].pads.begin);
      f.add_link({std::move(pins), {ConstraintSource::Kind::Labelled, 0, "board"}, *sat, *host,
                  static_cast<double>(rule.distance) / 1'000'000.0});
    }
  }

  for (std::size_t i = 0; i < n; ++i)
    if (f.attached[i]) f.used[i] = true;

  std::vector<ClusterLink> inferred_links;
  // Crystals on the IC they clock.
  for (std::size_t x = 0; x < n; ++x) {
    if (model.parts[x].part_class != PartClass::Crystal) continue;
    const std::vector<std::size_t> signal = nets_of(model, x, {NetKind::Signal});
    std::vector<PinRef> candidates;
    for (std::size_t net : signal) {
      std::vector<PinRef> m = members_with(model, net, x, PartClass::MultiPin);
      candidates.insert(candidates.end(), m.begin(), m.end());
    }
    const auto host = best_host(candidates);
    if (!host) continue;
    for (std::size_t net : signal) f.crystal_nets[net] = x;
    if (!f.used[x] && model.parts[x].to_place)
      inferred_links.push_back(inferred(host->second, x, host->first, 4.0));
  }
  // Two-pin parts: LED and connector resistors, pull resistors, load capacitors.
  for (std::size_t z = 0; z < n; ++z) {
    const PlacePart& p = model.parts[z];
    if (f.used[z] || !p.to_place || p.pad_nets.size() != 2) continue;
    const std::vector<std::size_t> signal = nets_of(model, z, {NetKind::Signal});
    const bool supplied = !nets_of(model, z, {NetKind::Ground, NetKind::Power}).empty();
    if (p.part_class == PartClass::Resistor && signal.size() == 2) {
      bool done = false;
      for (const auto& [role, max] : {std::pair{PartClass::Led, 3.0}, std::pair{PartClass::Connector, 5.0}}) {
        for (std::size_t net : signal) {
          const auto host = best_host(members_with(model, net, z, role));
          if (!host) continue;
          inferred_links.push_back(inferred(host->second, z, host->first, max));
          done = true;
          break;
        }
        if (done) break;
      }
    } else if (p.part_class == PartClass::Resistor && signal.size() == 1 && supplied) {
      if (const auto host = best_host(members_with(model, signal[0], z, PartClass::MultiPin)))
        inferred_links.push_back(inferred(host->second, z, host->first, 3.0));
    } else if (p.part_class == PartClass::Capacitor && signal.size() == 1) {
      const auto it = f.crystal_nets.find(signal[0]);
      if (it != f.crystal_nets.end()) {
        std::vector<std::size_t> pins;
        const PlacePart& xtal = model.parts[it->second];
        for (std::size_t k = 0; k < xtal.pad_nets.size(); ++k)
          if (xtal.pad_nets[k] == signal[0]) pins.push_back(k);
        inferred_links.push_back(inferred(std::move(pins), z, it->second, 2.0));
      }
    }
  }
  // Protection parts at their connector.
  for (std::size_t q = 0; q < n; ++q) {
    const PlacePart& p = model.parts[q];
    if (p.part_class != PartClass::Protection || f.used[q] || !p.to_place) continue;
    std::vector<PinRef> candidates;
    for (std::size_t net : nets_of(model, q, {NetKind::Power, NetKind::Signal})) {
      std::vector<PinRef> m = members_with(model, net, q, PartClass::Connector);
      candidates.insert(candidates.end(), m.begin(), m.end());
    }
    if (const auto host = best_host(candidates))
      inferred_links.push_back(inferred(host->second, q, host->first, 6.0));
  }

  // Decoupling capacitors, each on the least used power pin that its name points to.
  for (const ClusterLink& l : f.links)
    for (std::size_t pin : l.pins) ++f.pin_uses[{l.host, pin}];
  for (const Constraint& c : f.new_constraints)
    if (const auto* r = std::get_if<NearPinRule>(&c.rule))
      for (std::size_t pin : r->pins) ++f.pin_uses[{r->target, pin}];
  std::vector<ClusterLink> decoupling;
  for (std::size_t c = 0; c < n; ++c) {
    const PlacePart& p = model.parts[c];
    if (p.part_class != PartClass::Capacitor || f.used[c] || !p.to_place) continue;
    std::optional<std::size_t> power;
    std::size_t entries = 0;
    bool ground = false;
    for (const std::optional<std::size_t>& net : p.pad_nets) {
      if (!net) continue;
      ++entries;
      if (model.nets[*net].kind == NetKind::Power) power = *net;
      if (model.nets[*net].kind == NetKind::Ground) ground = true;
    }
    if (entries != 2 || !power || !ground) continue;
    const std::vector<std::string> words = name_words(p.name);
    std::optional<PinRef> best;
    std::size_t best_uses = 0;
    std::size_t best_score = 0;
    for (const PinRef& m : model.nets[*power].pins) {
      const PlacePart& host = model.parts[m.first];
      if (host.part_class != PartClass::MultiPin || m.second >= host.pins.size()) continue;
      const std::optional<PinInfo>& info = host.pins[m.second];
      if (!info || (info->type != kv_library::ElectricalType::power_in &&
                    info->type != kv_library::ElectricalType::power_out))
        continue;
      std::size_t score = word_score(words, lower(info->name));
      if (score == 0) score = word_score(words, lower(host.name));
      const auto it = f.pin_uses.find(m);
      const std::size_t uses = it == f.pin_uses.end() ? 0 : it->second;
      const bool better = !best || uses < best_uses ||
                          (uses == best_uses && (score > best_score || (score == best_score && m < *best)));
      if (better) {
        best = m;
        best_uses = uses;
        best_score = score;
      }
    }
    if (!best) continue;
    ++f.pin_uses[*best];
    decoupling.push_back(inferred({best->second}, c, best->first, 3.0));
  }
  inferred_links.insert(inferred_links.end(), std::make_move_iterator(decoupling.begin()),
                        std::make_move_iterator(decoupling.end()));
  for (ClusterLink& l : inferred_links) f.add_link(std::move(l));

  for (Constraint& c : f.new_constraints) model.constraints.push_back(std::move(c));
  limit_depth(model, f.links);
  narrow_to_root_side(model, f.links, attachments);
  return std::move(f.links);
}

void register_clusters(PlaceModel& model, std::span<const ClusterLink> links,
                       const Attachments& attachments) {
  const std::size_t n = model.parts.size();
  const std::vector<std::optional<std::size_t>> parent = parents_of(n, links, attachments);
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<std::size_t> host;
    std::size_t at = i;
    for (std::size_t step = 0; step < n && parent[at]; ++step) {
      at = *parent[at];
      if (model.parts[at].clearance > 0) {
        host = at;
        break;
      }
    }
    model.parts[i].cluster_host = host;
    model.parts[i].host_pins.clear();
  }
  for (const ClusterLink& l : links)
    if (model.parts[l.host].clearance > 0) model.parts[l.part].host_pins = l.pins;
  for (std::size_t h = 0; h < n; ++h) {
    if (!(model.parts[h].clearance > 0)) continue;
    std::vector<std::size_t> pins;
    for (const ClusterLink& l : links)
      if (l.host == h) pins.insert(pins.end(), l.pins.begin(), l.pins.end());
    refresh_side_reach(model, h, pins);
  }
}

std::vector<Constraint> cluster_link_constraints(std::span<const ClusterLink> links,
                                                 double margin) {
  std::vector<Constraint> out;
  out.reserve(4);
  for (const ClusterLink& l : links) {
    if (l.source.kind == ConstraintSource::Kind::Design) continue;
    Constraint c = l.as_constraint();
    std::get<NearPinRule>(c.rule).max = l.max - margin;
    out.push_back(std::move(c));
  }
  return out;
}

namespace {
std::vector<Constraint> with_links(const PlaceModel& model, std::span<const ClusterLink> links,
                                   double margin) {
  std::vector<Constraint> extra = cluster_link_constraints(links, margin);
  std::vector<Constraint> out;
  out.reserve(model.constraints.size() + extra.size());
  out.insert(out.end(), model.constraints.begin(), model.constraints.end());
  for (Constraint& c : extra) out.push_back(std::move(c));
  return out;
}
}  // namespace

std::vector<Constraint> start_constraints(const PlaceModel& model, std::span<const ClusterLink> links) {
  return with_links(model, links, 0.1);
}

std::vector<Constraint> report_constraints(const PlaceModel& model, std::span<const ClusterLink> links) {
  return with_links(model, links, 0.0);
}

}  // namespace kv_place
