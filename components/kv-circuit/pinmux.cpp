#include "kv-circuit/pinmux.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <ranges>
#include <set>
#include <span>
#include <unordered_map>

#include "kv-circuit/erc/order.hpp"
#include "kv-circuit/pinmux_entries.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/library.hpp"
#include "kv-library/pin.hpp"

namespace kv_circuit {

void order_pin_assignments(std::vector<PinAssignment>& list) {
  // Positions are sorted, stably, and each record then moves once.
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const PinAssignment& x = list[a];
    const PinAssignment& y = list[b];
    if (x.part != y.part) return x.part < y.part;
    if (x.interface != y.interface) return x.interface < y.interface;
    return compare_names(x.number, y.number) < 0;
  });
  std::vector<PinAssignment> sorted;
  sorted.reserve(list.size());
  for (std::size_t i : order) sorted.push_back(std::move(list[i]));
  list.swap(sorted);
}

std::vector<std::pair<std::string, std::string>> order_signals_by_definition(
    const Expansion& ex, std::size_t component, std::size_t interface) {
  const ExpandedPart& part = ex.components[component];
  if (!part.library_part) return {};
  const kv_library::PartInterface& pi = part.library_part->part.interfaces[interface];
  const kv_library::LibraryInterface* li = ex.library->interface(pi.type);
  if (!li) return {};
  std::vector<std::pair<std::string, std::string>> out(pi.signals.begin(), pi.signals.end());
  order_signals_by_definition(out, li->interface,
                              [](const auto& s) -> std::string_view { return s.first; });
  return out;
}

std::optional<std::vector<std::size_t>> choose_pins(
    const std::vector<std::vector<std::size_t>>& candidates,
    const std::vector<std::size_t>& fixed) {
  const std::size_t n = candidates.size();
  constexpr std::size_t limit = 20000;
  std::size_t product = 1;
  for (const auto& c : candidates) {
    const std::size_t f = std::max<std::size_t>(c.size(), 1);
    if (product > limit / f) {
      product = limit + 1;
      break;
    }
    product *= f;
  }
  const std::set<std::size_t> fixed_set(fixed.begin(), fixed.end());
  std::vector<std::size_t> chosen;
  if (product > limit) {
    for (const auto& list : candidates) {
      std::size_t sum = 0, count = 0;
      for (std::size_t f : fixed) sum += f, ++count;
      for (std::size_t c : chosen) sum += c, ++count;
      const std::size_t centre = count ? sum / count : 0;
      std::optional<std::size_t> best;
      for (std::size_t c : list) {
        if (fixed_set.contains(c) || std::find(chosen.begin(), chosen.end(), c) != chosen.end()) {
          continue;
        }
        auto dist = [&](std::size_t x) { return x > centre ? x - centre : centre - x; };
        if (!best || dist(c) < dist(*best) || (dist(c) == dist(*best) && c < *best)) best = c;
      }
      if (!best) return std::nullopt;
      chosen.push_back(*best);
    }
    return chosen;
  }
  std::optional<std::vector<std::size_t>> kept;
  std::size_t kept_span = 0, kept_sum = 0;
  std::vector<std::size_t> path;
  auto search = [&](auto&& self, std::size_t depth) -> void {
    if (depth == n) {
      std::size_t lo = std::numeric_limits<std::size_t>::max(), hi = 0, sum = 0;
      bool any = false;
      for (const std::vector<std::size_t>* list :
           {&fixed, static_cast<const std::vector<std::size_t>*>(&path)}) {
        for (std::size_t x : *list) {
          lo = std::min(lo, x);
          hi = std::max(hi, x);
          sum += x;
          any = true;
        }
      }
      const std::size_t span = any ? hi - lo : 0;
      if (!kept || span < kept_span || (span == kept_span && sum < kept_sum)) {
        kept = path;
        kept_span = span;
        kept_sum = sum;
      }
      return;
    }
    for (std::size_t c : candidates[depth]) {
      if (fixed_set.contains(c) || std::find(path.begin(), path.end(), c) != path.end()) continue;
      path.push_back(c);
      self(self, depth + 1);
      path.pop_back();
    }
  };
  search(search, 0);
  return kept;
}

namespace {

using Pair = std::pair<std::size_t, std::size_t>;

struct PinMapEntry {
  std::string label;
  std::vector<std::pair<std::string, Finding>> pending;
  std::size_t component = 0;
  std::size_t interface_index = 0;
  std::map<std::string, std::string> written;
};

// "A, B and C" with its last " and " as " or ".
std::string or_last(std::string text) {
  if (const std::size_t at = text.rfind(" and "); at != std::string::npos) {
    text.replace(at, 5, " or ");
  }
  return text;
}

std::string or_all(std::string text) {
  for (std::size_t at = text.find(" and "); at != std::string::npos;
       at = text.find(" and ", at + 4)) {
    text.replace(at, 5, " or ");
  }
  return text;
}

class PinMux {
 public:
  PinMux(NetlistBuilder& b, const kv_model::Design& design, const PinPlanner* planner,
         Findings& findings)
      : b_(b), ex_(b.expansion()), design_(design), planner_(planner), findings_(findings) {}

  std::vector<MuxAssignment> run() {
    find_wired();
    needed_ = b_.deferred_signals;
    for (const auto& [key, signals] : design_.pinmux) read_entry(key, signals);
    check_duplex();
    for (auto& [pair, names] : needed_) choose(pair, names);
    for (PinMapEntry& entry : entries_) {
      if (entry.pending.empty()) continue;
      kv_json::Object pins;
      for (const MuxAssignment& a : assignments_) {
        if (a.component != entry.component || a.interface_index != entry.interface_index) continue;
        auto w = entry.written.find(a.signal);
        pins.insert(w != entry.written.end() ? w->second : a.function,
                    kv_json::Value(pin_map_text(a.component, a.pin)));
      }
      kv_json::Object inner;
      inner.insert(entry.label, kv_json::Value(std::move(pins)));
      kv_json::Object change;
      change.insert("pinmux", kv_json::Value(std::move(inner)));
      for (auto& [signal, finding] : entry.pending) {
        findings_.push(
            std::move(finding).with_changes("Use free pins that carry these signals", change));
      }
    }
    // A link's deferred side takes the first assignment of its signal: the
    // assignments' positions sorted by interface, in assignment order within
    // one, so a side reads only its own interface's.
    std::vector<std::size_t> by_interface(assignments_.size());
    for (std::size_t k = 0; k < by_interface.size(); ++k) by_interface[k] = k;
    auto interface_of = [&](std::size_t k) {
      return Pair(assignments_[k].component, assignments_[k].interface_index);
    };
    std::stable_sort(by_interface.begin(), by_interface.end(), [&](std::size_t x, std::size_t y) {
      return interface_of(x) < interface_of(y);
    });
    b_.resolve_pending_links([&](std::size_t c, std::size_t i,
                                 std::string_view s) -> std::optional<std::size_t> {
      auto at =
          std::lower_bound(by_interface.begin(), by_interface.end(), Pair(c, i),
                           [&](std::size_t k, const Pair& key) { return interface_of(k) < key; });
      for (; at != by_interface.end() && interface_of(*at) == Pair(c, i); ++at) {
        const MuxAssignment& a = assignments_[*at];
        if (a.signal == s) return terminal(a.component, a.pin);
      }
      return std::nullopt;
    });
    return std::move(assignments_);
  }

 private:
  std::size_t terminal(std::size_t component, std::size_t pin) const {
    return ex_.components[component].first_terminal + pin;
  }

  const kv_library::PartInterface& part_interface(Pair pair) const {
    return ex_.components[pair.first].library_part->part.interfaces[pair.second];
  }

  std::string peripheral(Pair pair) const {
    if (!ex_.components[pair.first].library_part) return "";
    return part_interface(pair).peripheral.value_or("");
  }

  // The interface's signals in definition order, made once per library part
  // and interface: the pin map, the duplex check and the choice each read
  // them, and the order depends on nothing but the part's definition, so the
  // parts of one library part share it.
  const std::vector<std::pair<std::string, std::string>>& signals_of(Pair pair) {
    auto [at, added] =
        signal_orders_.try_emplace(std::pair(ex_.components[pair.first].library_part, pair.second));
    if (added) at->second = order_signals_by_definition(ex_, pair.first, pair.second);
    return at->second;
  }

  const kv_library::InterfaceType* type_of(Pair pair) const {
    if (!ex_.components[pair.first].library_part) return nullptr;
    const auto* li = ex_.library->interface(part_interface(pair).type);
    return li ? &li->interface : nullptr;
  }

  // The pins that carry the interface's peripheral's function, in pin order.
  // The answer depends only on the package's pins, the peripheral and the
  // function: it is found once for the parts that share them (a design's
  // copies of one controller), not once per part and signal.
  const std::vector<std::size_t>& function_pins(Pair pair, std::string_view function) const {
    const std::string per = peripheral(pair);
    const auto pins = ex_.components[pair.first].pins();
    for (const FunctionPins& f : function_pins_) {
      if (f.pins == pins.data() && f.count == pins.size() && f.peripheral == per &&
          f.function == function) {
        return f.found;
      }
    }
    FunctionPins& f = function_pins_.emplace_back(
        pins.data(), pins.size(), per, std::string(function), std::vector<std::size_t>{});
    for (std::size_t i = 0; i < pins.size(); ++i) {
      if (pins[i].has_function(per, function)) f.found.push_back(i);
    }
    return f.found;
  }

  std::string pin_map_text(std::size_t component, std::size_t pin) const {
    return pin_label(ex_.components[component].pins(), pin);
  }

  std::string pin_hint(Pair pair, std::string_view function) const {
    std::vector<std::string> texts;
    for (std::size_t p : function_pins(pair, function))
      texts.push_back(pin_map_text(pair.first, p));
    return peripheral(pair) + "." + std::string(function) + " is on " + or_all(join_and(texts, 12));
  }

  std::string label(Pair pair) const {
    for (const PinMapEntry& e : entries_) {
      if (e.component == pair.first && e.interface_index == pair.second) return e.label;
    }
    for (const InterfaceUseRecord& use : b_.interface_uses) {
      for (const EndSignal& s : use.signals) {
        const auto* d = std::get_if<DeferredTarget>(&s.target);
        if (d && d->component == pair.first && d->interface == pair.second) return use.text;
      }
    }
    return ex_.components[pair.first].path;
  }

  bool assigned(Pair pair, std::string_view signal) const {
    return std::any_of(assignments_.begin(), assignments_.end(), [&](const MuxAssignment& a) {
      return a.component == pair.first && a.interface_index == pair.second && a.signal == signal;
    });
  }

  // Every terminal's root and which pins are wired: dense tables over the
  // terminals.
  void find_wired() {
    const std::size_t n = ex_.terminals.size();
    std::vector<std::uint32_t> pins(n, 0);
    std::vector<bool> marked(n, false);
    roots_.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
      // A terminal's parent shares its root: a parent already met gives it
      // (unions link the larger root under the smaller, so it mostly is).
      const std::size_t p = b_.parent[t];
      const std::size_t r = p < t ? roots_[p] : b_.root(t);
      roots_[t] = r;
      if (ex_.terminals[t].kind == TerminalOwner::Kind::pin) ++pins[r];
      if (b_.listed[t] || b_.nc[t]) marked[r] = true;
    }
    wired_.assign(n, false);
    for (std::size_t t = 0; t < n; ++t) {
      if (ex_.terminals[t].kind != TerminalOwner::Kind::pin) continue;
      if (pins[roots_[t]] >= 2 || marked[roots_[t]]) wired_[t] = true;
    }
  }

  // A root's members in terminal order, from one flat table over the roots
  // found by find_wired, made when a net is first walked: most builds walk none.
  std::span<const std::size_t> members(std::size_t root) const {
    if (member_start_.empty()) list_members();
    return std::span<const std::size_t>(member_list_)
        .subspan(member_start_[root], member_start_[root + 1] - member_start_[root]);
  }

  void list_members() const {
    const std::size_t n = roots_.size();
    std::vector<std::size_t> count(n + 1, 0);
    for (std::size_t t = 0; t < n; ++t) ++count[roots_[t] + 1];
    for (std::size_t r = 0; r < n; ++r) count[r + 1] += count[r];
    member_start_ = count;
    member_list_.resize(n);
    for (std::size_t t = 0; t < n; ++t) member_list_[count[roots_[t]]++] = t;
  }

  void read_entry(const kv_model::PinRef& key,
                  const std::map<std::string, kv_model::PinSpec>& map) {
    const std::string text = key.fmt();
    const std::string& part = key.path.text();
    Endpoint e = b_.resolve_design_ref(key, text);
    if (std::holds_alternative<Terminals>(e)) {
      findings_.push(Finding::make("erc.pinmux.ref", text, Severity::error,
                                   "`" + text +
                                       "` is a pin or port, not an interface: the pin map is keyed "
                                       "by interface, such as `" +
                                       part + ".spi0`")
                         .with_part(part));
      return;
    }
    if (const auto* u = std::get_if<Unresolved>(&e)) {
      if (u->message) {
        findings_.push(
            Finding::make("erc.pinmux.ref", text, Severity::error, "In the pin map: " + *u->message)
                .with_part(part));
      }
      return;
    }
    InterfaceEnd& end = std::get<InterfaceEnd>(e);
    const auto pair = first_deferred_signal(end);
    if (!pair) {
      kv_json::Object change;
      change.insert("removePinmux", kv_json::Value(kv_json::Array{kv_json::Value(text)}));
      findings_.push(Finding::make("erc.pinmux.fixed", text, Severity::error,
                                   "`" + text + "` (" + end.type->name +
                                       ") has fixed pins, so it takes no pin map: only interfaces "
                                       "with pin muxing (an MCU's `spi0`, `uart1`) do")
                         .with_part(end.owner)
                         .with_changes("Remove it from the pin map", std::move(change)));
      return;
    }
    // The end is done with once its use is recorded: the record takes its
    // texts and signals, and only the type is read below.
    const kv_library::InterfaceType* type = end.type;
    b_.record_interface_use(std::move(end), {});
    const auto& signals = signals_of(*pair);
    const std::string per = peripheral(*pair);
    const ExpandedPart& comp = ex_.components[pair->first];
    PinMapEntry entry{text, {}, pair->first, pair->second, {}};
    for (const auto& [signal_key, value] : map) {
      const std::string name = text + "." + signal_key;
      const auto canonical = type->canonical_signal(signal_key);
      auto match = std::find_if(signals.begin(), signals.end(),
                                [&](const auto& s) { return canonical && s.first == *canonical; });
      if (match == signals.end()) {
        match = std::find_if(signals.begin(), signals.end(),
                             [&](const auto& s) { return s.second == signal_key; });
      }
      if (match == signals.end()) {
        std::vector<std::string> choices;
        for (const auto& [s, f] : signals) choices.push_back(s == f ? s : s + " (" + f + ")");
        findings_.push(Finding::make("erc.pinmux.signal", name, Severity::error,
                                     "`" + signal_key + "` is not a signal of `" + text + "` (" +
                                         type->name + "): use " + or_last(join_and(choices, 12)))
                           .with_part(comp.path));
        continue;
      }
      const auto& [signal, function] = *match;
      entry.written[signal] = signal_key;
      needed_[*pair].insert(signal);
      const std::string pin_text = value.fmt();
      // The hint is written only into a finding: most entries hold.
      const auto hint = [&] { return pin_hint(*pair, function); };
      const std::vector<std::size_t> named = comp.pins_named(pin_text);
      if (named.empty()) {
        static const std::vector<kv_library::Pin> none;
        auto miss = kv_library::find_pin(comp.package ? comp.package->pins : none, pin_text,
                                         comp.path + "." + pin_text,
                                         comp.library_part ? comp.library_part->part.id : "");
        const std::string error = miss ? "" : miss.error();
        entry.pending.emplace_back(signal, Finding::make("erc.pinmux.pin", name, Severity::error,
                                                         "In the pin map of `" + text +
                                                             "`: " + error + " (" + hint() + ")")
                                               .with_part(comp.path));
        continue;
      }
      const std::size_t pin = named.front();
      const kv_library::Pin& p = comp.pins()[pin];
      const std::size_t t = terminal(pair->first, pin);
      auto held = [&](std::string rule, std::string message) {
        entry.pending.emplace_back(signal,
                                   Finding::make(rule, name, Severity::error, std::move(message))
                                       .with_pin(comp.path, comp.pin_ref(pin)));
      };
      if (!p.has_function(per, function)) {
        held("erc.pinmux.function",
             "`" + p.name + "` can't carry " + signal + " of `" + text + "`: " + hint());
        continue;
      }
      if (auto it = taken_.find(t); it != taken_.end()) {
        held("erc.pinmux.taken", "`" + p.name + "` already carries " + it->second.second + " of `" +
                                     it->second.first + "`; a pin carries one signal (" + hint() +
                                     ")");
        continue;
      }
      if (wired_[t]) {
        auto own = b_.deferred_signals.find(*pair);
        if (own != b_.deferred_signals.end() && own->second.contains(signal)) {
          const Terminals linked = b_.deferred_signal_pins(pair->first, pair->second, signal);
          const bool own_link =
              !linked.empty() && std::all_of(linked.begin(), linked.end(),
                                             [&](std::size_t x) { return roots_[x] == roots_[t]; });
          if (!own_link) {
            if (auto other = conflicting_pin(t, pair->first)) {
              held("erc.pinmux.wired", "`" + p.name + "` can't carry " + signal + " of `" + text +
                                           "`: it is already wired to `" + *other + "` (" + hint() +
                                           ")");
              continue;
            }
          }
        }
      }
      taken_[t] = {text, signal};
      assignments_.push_back(
          {text, signal, function, pair->first, pair->second, pin, AssignmentSource::pinmux});
    }
    entries_.push_back(std::move(entry));
  }

  std::optional<std::string> conflicting_pin(std::size_t t, std::size_t component) const {
    for (std::size_t x : members(roots_[t])) {
      const TerminalOwner& o = ex_.terminals[x];
      if (o.kind != TerminalOwner::Kind::pin || o.owner == component) continue;
      const ExpandedPart& other = ex_.components[o.owner];
      if (!other.library_part || other.dnp) continue;
      if (other.pins()[o.member].type == kv_library::ElectricalType::passive) continue;
      return other.pin_ref(o.member);
    }
    return std::nullopt;
  }

  void check_duplex() {
    for (auto& [pair, names] : needed_) {
      std::map<std::string, std::vector<std::string>> lines;
      for (const auto& [signal, function] : signals_of(pair)) {
        if (names.contains(signal)) lines[function].push_back(signal);
      }
      for (const auto& [function, group] : lines) {
        if (group.size() < 2) continue;
        const ExpandedPart& comp = ex_.components[pair.first];
        const std::string lbl = label(pair);
        std::string type;
        if (comp.library_part) {
          const auto* t = type_of(pair);
          type = t ? t->name : part_interface(pair).type;
        }
        std::vector<std::string> others;
        if (comp.library_part) {
          const auto& ifs = comp.library_part->part.interfaces;
          for (std::size_t i = 0; i < ifs.size(); ++i) {
            if (i != pair.second && ifs[i].type == ifs[pair.second].type) {
              others.push_back(ifs[i].id);
            }
          }
        }
        const std::string alternative = others.empty()
                                            ? "a part with a full-duplex " + type + " interface"
                                            : "another " + type + " interface of `" + comp.path +
                                                  "` (" + join_and_quoted(others, 4) + ")";
        std::vector<std::string_view> views(group.begin(), group.end());
        std::string rest;
        for (std::size_t i = 1; i < group.size(); ++i) rest += (i > 1 ? " and " : "") + group[i];
        findings_.push(Finding::make("erc.pinmux.duplex", lbl + "." + function, Severity::error,
                                     "`" + lbl + "` can't carry both " + join_and_str(views, 4) +
                                         " on its one " + function +
                                         " line: it takes one direction per design (half "
                                         "duplex). Put " +
                                         rest + " on " + alternative)
                           .with_part(comp.path));
        for (std::size_t i = 1; i < group.size(); ++i) {
          if (!assigned(pair, group[i])) names.erase(group[i]);
        }
      }
    }
  }

  std::optional<std::pair<std::size_t, std::size_t>> connector_share(std::size_t t) const {
    if (b_.nc[t]) return std::nullopt;
    const std::size_t own = ex_.terminals[t].owner;
    for (std::size_t x : members(roots_[t])) {
      if (x == t) continue;
      if (b_.nc[x]) return std::nullopt;
      const TerminalOwner& o = ex_.terminals[x];
      if (o.kind != TerminalOwner::Kind::pin) continue;
      if (o.owner == own) return std::nullopt;
      const ExpandedPart& other = ex_.components[o.owner];
      if (!other.library_part || other.dnp ||
          other.library_part->part.category != kv_library::Category::connector) {
        return std::nullopt;
      }
      return std::pair(o.owner, o.member);
    }
    return std::nullopt;
  }

  bool pull_only(std::size_t t) const {
    if (b_.nc[t] || b_.listed[t]) return false;
    const std::size_t own = ex_.terminals[t].owner;
    const ExpandedPart& mine = ex_.components[own];
    bool any = false;
    for (std::size_t x : members(roots_[t])) {
      if (x == t) continue;
      if (b_.nc[x] || b_.listed[x]) return false;
      const TerminalOwner& o = ex_.terminals[x];
      if (o.kind != TerminalOwner::Kind::pin) continue;
      const ExpandedPart& r = ex_.components[o.owner];
      if (!r.library_part || r.dnp) continue;
      if (o.owner == own) return false;
      if (r.block != mine.block) return false;
      if (!r.is_series_resistor() || r.pins().size() != 2) return false;
      const std::size_t far = r.first_terminal + 1 - o.member;
      bool supplied = false;
      for (std::size_t y : members(roots_[far])) {
        const TerminalOwner& q = ex_.terminals[y];
        if (q.kind != TerminalOwner::Kind::port) continue;
        const auto& iface = ex_.instances[q.owner].ports[q.member].port->interface;
        if (iface && (*iface == "power" || *iface == "ground")) supplied = true;
      }
      if (!supplied) return false;
      any = true;
    }
    return any;
  }

  struct ToAssign {
    std::string signal;
    std::string function;
    std::vector<std::size_t> candidates;
  };

  void choose(Pair pair, const std::set<std::string>& names) {
    const ExpandedPart& comp = ex_.components[pair.first];
    const std::string lbl = label(pair);
    std::vector<std::size_t> fixed;
    for (const MuxAssignment& a : assignments_) {
      if (a.component == pair.first && a.interface_index == pair.second) fixed.push_back(a.pin);
    }
    std::map<std::string, std::map<std::size_t, std::pair<std::size_t, std::size_t>>> shared;
    std::vector<ToAssign> items;
    const kv_library::InterfaceType* type = type_of(pair);
    for (const auto& [signal, function] : signals_of(pair)) {
      if (!names.contains(signal) || assigned(pair, signal)) continue;
      std::vector<std::size_t> open;
      for (std::size_t p : function_pins(pair, function)) {
        if (!taken_.contains(terminal(pair.first, p))) open.push_back(p);
      }
      std::vector<std::size_t> candidates;
      for (std::size_t p : open) {
        if (!wired_[terminal(pair.first, p)]) candidates.push_back(p);
      }
      if (candidates.empty()) {
        for (std::size_t p : open) {
          if (auto c = connector_share(terminal(pair.first, p))) {
            candidates.push_back(p);
            shared[signal][p] = *c;
          }
        }
      }
      if (candidates.empty()) {
        for (std::size_t p : open) {
          if (pull_only(terminal(pair.first, p))) candidates.push_back(p);
        }
      }
      if (candidates.empty()) {
        findings_.push(
            Finding::make("erc.pinmux.none", lbl + "." + signal, Severity::error,
                          "No free pin of `" + comp.path + "` can carry " + signal + " of `" + lbl +
                              "`: every pin with " + peripheral(pair) + "." + function +
                              " is wired or taken. Free one, or use another " +
                              (type ? type->name : std::string("interface")) + " instance")
                .with_part(comp.path));
        continue;
      }
      items.push_back({signal, function, std::move(candidates)});
    }
    if (items.empty()) return;
    std::vector<std::vector<std::size_t>> options;
    for (const ToAssign& item : items) options.push_back(item.candidates);
    std::optional<std::vector<std::size_t>> chosen;
    AssignmentSource source = AssignmentSource::auto_;
    if (planner_) {
      PinPlanRequest request{comp.path, lbl, peripheral(pair), {}};
      for (const ToAssign& item : items) {
        PlanSignal s{item.signal, item.function, {}, {}};
        for (std::size_t p : item.candidates) {
          s.candidates.push_back({comp.pins()[p].number, comp.pins()[p].name});
        }
        for (std::size_t t : b_.deferred_signal_pins(pair.first, pair.second, item.signal)) {
          const TerminalOwner& o = ex_.terminals[t];
          if (o.kind != TerminalOwner::Kind::pin) continue;
          s.peers.push_back(
              {ex_.components[o.owner].path, ex_.components[o.owner].pins()[o.member].number});
        }
        request.signals.push_back(std::move(s));
      }
      auto answer = planner_->plan(request);
      // The planner's answer counts only when it picks one listed option per
      // signal and no pin twice.
      if (answer && answer->size() == items.size() &&
          std::ranges::all_of(std::views::iota(std::size_t{0}, items.size()),
                              [&](std::size_t i) { return (*answer)[i] < options[i].size(); })) {
        std::vector<std::size_t> pins = planned_pin_choices(options, *answer);
        std::vector<std::size_t> sorted = pins;
        order_indices(sorted);
        if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
          chosen = std::move(pins);
          source = AssignmentSource::planner;
        }
      }
    }
    if (!chosen) {
      chosen = choose_pins(options, fixed);
      if (!chosen) return;
    }
    std::vector<std::string> shared_signals, uses;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::size_t pin = (*chosen)[i];
      if (auto s = shared.find(items[i].signal); s != shared.end()) {
        if (auto c = s->second.find(pin); c != s->second.end()) {
          const ExpandedPart& conn = ex_.components[c->second.first];
          shared_signals.push_back(items[i].signal);
          uses.push_back(items[i].signal + " on `" + pin_map_text(pair.first, pin) + "` with `" +
                         conn.path + "` pin " + conn.pins()[c->second.second].number);
        }
      }
      taken_[terminal(pair.first, pin)] = {lbl, items[i].signal};
      assignments_.push_back(
          {lbl, items[i].signal, items[i].function, pair.first, pair.second, pin, source});
    }
    if (uses.empty()) return;
    const bool one = uses.size() == 1;
    kv_json::Object pins =
        pinmux_fix_entries(assignments_, pair.first, pair.second,
                           [&](std::size_t c) { return ex_.components[c].pins(); });
    kv_json::Object inner;
    inner.insert(lbl, kv_json::Value(std::move(pins)));
    kv_json::Object change;
    change.insert("pinmux", kv_json::Value(std::move(inner)));
    findings_.push(
        Finding::make("erc.pinmux.shared", lbl, Severity::info,
                      "No free pin of `" + comp.path + "` can carry " +
                          or_all(join_and(shared_signals, 6)) + " of `" + lbl + "`, so " +
                          (one ? "it shares a pin with" : "they share pins with") +
                          " a connector's: " + join_and(uses, 6) +
                          ". Whatever plugs in there "
                          "mustn't drive " +
                          (one ? "that line" : "those lines") +
                          " while the bus runs (unplug an ISP programmer); choose other pins in "
                          "the pin map if that won't do")
            .with_part(comp.path)
            .with_changes("Keep these pins: write them in the pin map", std::move(change)));
  }

  NetlistBuilder& b_;
  const Expansion& ex_;
  const kv_model::Design& design_;
  const PinPlanner* planner_;
  Findings& findings_;
  std::vector<std::size_t> roots_;
  // Made on first use by members().
  mutable std::vector<std::size_t> member_start_;  // by root, one past the last root
  mutable std::vector<std::size_t> member_list_;
  std::vector<bool> wired_;
  std::unordered_map<std::size_t, std::pair<std::string, std::string>> taken_;
  std::map<Pair, std::set<std::string>> needed_;
  std::map<std::pair<const kv_library::LibraryPart*, std::size_t>,
           std::vector<std::pair<std::string, std::string>>>
      signal_orders_;
  struct FunctionPins {
    const kv_library::Pin* pins = nullptr;
    std::size_t count = 0;
    std::string peripheral;
    std::string function;
    std::vector<std::size_t> found;
  };
  // A deque, so an answer handed out stays where it is while others are added.
  mutable std::deque<FunctionPins> function_pins_;
  std::vector<PinMapEntry> entries_;
  std::vector<MuxAssignment> assignments_;
};

}  // namespace

std::vector<MuxAssignment> check_pinmux(NetlistBuilder& builder, const kv_model::Design& design,
                                        const PinPlanner* planner, Findings& findings) {
  // Nothing to check or choose: no pin map and no signal left to multiplexing.
  if (design.pinmux.empty() && builder.deferred_signals.empty() && builder.pending_links.empty()) {
    return {};
  }
  return PinMux(builder, design, planner, findings).run();
}

}  // namespace kv_circuit
