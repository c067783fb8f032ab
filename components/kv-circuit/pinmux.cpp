#include "kv-circuit/pinmux.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <span>

#include "kv-circuit/erc/order.hpp"
#include "kv-circuit/name_keys.hpp"
#include "kv-circuit/pinmux_entries.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/library.hpp"
#include "kv-library/pin.hpp"

namespace kv_circuit {

void order_pin_assignments(std::vector<PinAssignment>& list) {
  const std::size_t n = list.size();
  // The list comes as runs of one part and interface (an interface's
  // assignments are made together): the runs are ordered, their records
  // staying in list order, and only the few records of one part and
  // interface are ordered by number. That is the stable order by part,
  // interface and number, with far fewer comparisons of the long texts.
  struct Run {
    std::size_t begin;
    std::size_t end;
  };
  const auto same_interface = [&](std::size_t a, std::size_t b) {
    return list[a].part == list[b].part && list[a].interface == list[b].interface;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || !same_interface(i - 1, i)) {
      runs.push_back({i, i + 1});
    } else {
      runs.back().end = i + 1;
    }
  }
  std::stable_sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
    const PinAssignment& x = list[a.begin];
    const PinAssignment& y = list[b.begin];
    if (const int c = x.part.compare(y.part); c != 0) return c < 0;
    return x.interface < y.interface;
  });
  // Each number's natural-order key is made once, so a comparison reads
  // bytes where compare_names would read each number's digits anew.
  std::string numbers;
  std::size_t room = 0;
  for (const PinAssignment& a : list) room += 3 * a.number.size();
  numbers.reserve(room);
  std::vector<NameKeySpan> number_keys;
  number_keys.reserve(n);
  for (const PinAssignment& a : list) number_keys.push_back(append_name_key(numbers, a.number));
  const auto by_number = [&](std::size_t a, std::size_t b) {
    return name_key(numbers, number_keys[a]) < name_key(numbers, number_keys[b]);
  };
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t k = 0; k < runs.size();) {
    const std::size_t start = order.size();
    std::size_t j = k;
    do {
      for (std::size_t i = runs[j].begin; i < runs[j].end; ++i) order.push_back(i);
      ++j;
    } while (j < runs.size() && same_interface(runs[j].begin, runs[k].begin));
    // An interface mostly holds a few pins: they are put in place one by one,
    // a later record behind every earlier one of an equal key. A long list
    // is merged instead, not walked over and over.
    if (order.size() - start > 16) {
      std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start), order.end(), by_number);
    }
    for (std::size_t i = start + 1; i < order.size(); ++i) {
      const std::size_t record = order[i];
      std::size_t at = i;
      for (; at > start && by_number(record, order[at - 1]); --at) order[at] = order[at - 1];
      order[at] = record;
    }
    k = j;
  }
  // Positions are sorted, and each record then moves once.
  std::vector<PinAssignment> sorted;
  sorted.reserve(n);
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
  std::vector<Finding> pending;
  std::size_t component = 0;
  std::size_t interface_index = 0;
  // Signal and the key the pin map wrote it under, views of the interface's
  // signal list and of the design: a signal written twice keeps its last key.
  std::vector<std::pair<std::string_view, std::string_view>> written;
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

// What the check knows of one signal of an interface it multiplexes.
enum SignalMark : std::uint8_t {
  wanted = 1,    // the signal needs a pin
  deferred = 2,  // a link of the design left its pin to the check
  held = 4,      // some assignment carries it
};

// An interface that has signals to multiplex: the pin map's and the links'
// wishes by the position of each signal in the interface's definition order.
// Only those positions are ever asked about, so a flag each replaces a set of
// names per interface.
struct Need {
  Pair pair;
  const std::vector<std::pair<std::string, std::string>>* signals = nullptr;
  std::size_t marks_at = 0;  // into PinMux::marks_, one per signal
  // The positions in the assignments of those for this interface, in order.
  std::vector<std::size_t> assignments;
  const std::string* label = nullptr;
};

// Bits of a terminal's state: as a root, whether its net has one pin, two or
// more, or a mark that it is listed or not connected (a net wired either
// way); as a terminal, whether an assignment carries it.
enum TerminalMark : std::uint8_t {
  one_pin = 1,
  two_pins = 2,
  marked = 4,
  taken = 8,
};

class PinMux {
 public:
  PinMux(NetlistBuilder& b, const kv_model::Design& design, const PinPlanner* planner,
         Findings& findings)
      : b_(b), ex_(b.expansion()), design_(design), planner_(planner), findings_(findings) {}

  std::vector<MuxAssignment> run() {
    find_wired();
    std::size_t expected = 0;
    for (const auto& [key, signals] : design_.pinmux) expected += signals.size();
    needs_.reserve(b_.deferred_signals.size());
    for (const auto& [pair, names] : b_.deferred_signals) {
      Need& need = add_need(needs_.end(), pair);
      for (const std::string& name : names) {
        const auto& signals = *need.signals;
        for (std::size_t i = 0; i < signals.size(); ++i) {
          if (signals[i].first == name) marks_[need.marks_at + i] = wanted | deferred;
        }
      }
      expected += names.size();
    }
    assignments_.reserve(expected);
    entries_.reserve(design_.pinmux.size());
    for (const auto& [key, signals] : design_.pinmux) read_entry(key, signals);
    label_needs();
    check_duplex();
    for (Need& need : needs_) choose(need);
    for (PinMapEntry& entry : entries_) {
      if (entry.pending.empty()) continue;
      kv_json::Object pins;
      for (const MuxAssignment& a : assignments_) {
        if (a.component != entry.component || a.interface_index != entry.interface_index) continue;
        auto w = std::find_if(entry.written.rbegin(), entry.written.rend(),
                              [&](const auto& s) { return s.first == a.signal; });
        pins.insert(w != entry.written.rend() ? w->second : std::string_view(a.function),
                    kv_json::Value(pin_map_text(a.component, a.pin)));
      }
      kv_json::Object inner;
      inner.insert(entry.label, kv_json::Value(std::move(pins)));
      kv_json::Object change;
      change.insert("pinmux", kv_json::Value(std::move(inner)));
      for (Finding& finding : entry.pending) {
        findings_.push(
            std::move(finding).with_changes("Use free pins that carry these signals", change));
      }
    }
    // A link's deferred side takes the first assignment of its signal on its
    // own interface. An interface's links mostly come one after another.
    const Need* last = nullptr;
    b_.resolve_pending_links(
        [&](std::size_t c, std::size_t i, std::string_view s) -> std::optional<std::size_t> {
          const Pair pair(c, i);
          if (!last || last->pair != pair) last = find_need(pair);
          if (const Need* need = last) {
            for (std::size_t k : need->assignments) {
              const MuxAssignment& a = assignments_[k];
              if (a.signal == s) return terminal(a.component, a.pin);
            }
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

  std::string_view peripheral(Pair pair) const {
    if (!ex_.components[pair.first].library_part) return {};
    const auto& p = part_interface(pair).peripheral;
    return p ? std::string_view(*p) : std::string_view();
  }

  // The interface's signals in definition order, made once per library part
  // and interface: the pin map, the duplex check and the choice each read
  // them, and the order depends on nothing but the part's definition, so the
  // parts of one library part share it.
  const std::vector<std::pair<std::string, std::string>>& signals_of(Pair pair) {
    const kv_library::LibraryPart* part = ex_.components[pair.first].library_part;
    // A design has a few library parts with interfaces to multiplex: the
    // lists are looked through in turn.
    for (const SignalOrder& o : signal_orders_) {
      if (o.part == part && o.interface == pair.second) return o.signals;
    }
    return signal_orders_
        .emplace_back(part, pair.second, order_signals_by_definition(ex_, pair.first, pair.second))
        .signals;
  }

  // Needs stay sorted by interface: the choice and the duplex check walk them
  // in that order.
  Need* find_need(Pair pair) {
    auto at = std::lower_bound(needs_.begin(), needs_.end(), pair,
                               [](const Need& n, const Pair& p) { return n.pair < p; });
    return at != needs_.end() && at->pair == pair ? &*at : nullptr;
  }
  const Need* find_need(Pair pair) const { return const_cast<PinMux*>(this)->find_need(pair); }

  Need& add_need(std::vector<Need>::iterator at, Pair pair) {
    Need need;
    need.pair = pair;
    need.signals = &signals_of(pair);
    need.marks_at = marks_.size();
    marks_.resize(marks_.size() + need.signals->size(), 0);
    return *needs_.insert(at, std::move(need));
  }

  Need& need_of(Pair pair) {
    auto at = std::lower_bound(needs_.begin(), needs_.end(), pair,
                               [](const Need& n, const Pair& p) { return n.pair < p; });
    if (at != needs_.end() && at->pair == pair) return *at;
    return add_need(at, pair);
  }

  // Where a pin-map key names a signal of the list: by its canonical name,
  // else by the part's function name; the list's size when neither. The
  // answer depends on the type, the list and the key alone, and a design
  // writes the same few keys for its copies of one part: each is worked out
  // once.
  std::size_t signal_position(const kv_library::InterfaceType* type,
                              const std::vector<std::pair<std::string, std::string>>& signals,
                              std::string_view key) {
    for (const KeyPosition& k : key_positions_) {
      if (k.type == type && k.signals == &signals && k.key == key) return k.position;
    }
    const auto canonical = type->canonical_signal(key);
    auto match = std::find_if(signals.begin(), signals.end(),
                              [&](const auto& s) { return canonical && s.first == *canonical; });
    if (match == signals.end()) {
      match = std::find_if(signals.begin(), signals.end(),
                           [&](const auto& s) { return s.second == key; });
    }
    const auto position = static_cast<std::size_t>(match - signals.begin());
    key_positions_.push_back({type, &signals, key, position});
    return position;
  }

  std::uint8_t& mark(const Need& need, std::size_t signal) {
    return marks_[need.marks_at + signal];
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
    const std::string_view per = peripheral(pair);
    const auto pins = ex_.components[pair.first].pins();
    for (const FunctionPins& f : function_pins_) {
      if (f.pins == pins.data() && f.count == pins.size() && f.peripheral == per &&
          f.function == function) {
        return f.found;
      }
    }
    FunctionPins& f =
        function_pins_.emplace_back(pins.data(), pins.size(), std::string(per),
                                    std::string(function), std::vector<std::size_t>{});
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
    return std::string(peripheral(pair)) + "." + std::string(function) + " is on " +
           or_all(join_and(texts, 12));
  }

  // Each interface's label: the first pin-map entry's for it, else the text
  // of the first recorded use that leaves one of its signals to the check,
  // else its part's path. One walk over the uses answers every interface,
  // stopping once none is left without one.
  void label_needs() {
    std::size_t open = needs_.size();
    for (const PinMapEntry& e : entries_) {
      Need* need = find_need(Pair(e.component, e.interface_index));
      if (need && !need->label) {
        need->label = &e.label;
        --open;
      }
    }
    Need* last = nullptr;
    for (const InterfaceUseRecord& use : b_.interface_uses) {
      if (open == 0) break;
      for (const EndSignal& s : use.signals) {
        const auto* d = std::get_if<DeferredTarget>(&s.target);
        if (!d) continue;
        const Pair pair(d->component, d->interface);
        Need* need = last && last->pair == pair ? last : find_need(pair);
        last = need;
        if (need && !need->label) {
          need->label = &use.text;
          --open;
        }
      }
    }
    for (Need& need : needs_) {
      if (!need.label) need.label = &ex_.components[need.pair.first].path;
    }
  }

  bool wired(std::size_t t) const {
    return ex_.terminals[t].kind == TerminalOwner::Kind::pin &&
           (state_[roots_[t]] & (two_pins | marked)) != 0;
  }

  // Every terminal's root, and each root's pins and marks: dense tables over
  // the terminals, filled in one walk. Not inlined: inside run() the walk's
  // pointers would spill for want of registers.
  [[gnu::noinline]] void find_wired() {
    const std::size_t n = ex_.terminals.size();
    // Every entry is written before it is read: no value is set first.
    roots_ = std::make_unique_for_overwrite<std::size_t[]>(n);
    terminal_count_ = n;
    state_.assign(n, 0);
    std::size_t* const roots = roots_.get();
    std::uint8_t* const state = state_.data();
    const std::size_t* const parent = b_.parent.get();
    const TerminalOwner* const owners = ex_.terminals.data();
    // Read through locals: the byte stores below could alias any field.
    const std::uint32_t* const nc = b_.nc.data();
    const std::uint8_t* const listed = b_.listed.data();
    for (std::size_t t = 0; t < n; ++t) {
      // A terminal's parent shares its root: a parent already met gives it
      // (unions link the larger root under the smaller, so it mostly is),
      // and a terminal that is its own parent is a root.
      const std::size_t p = parent[t];
      const std::size_t r = p < t ? roots[p] : p == t ? t : b_.root(t);
      roots[t] = r;
      std::uint8_t s = state[r];
      // A root known to be wired learns nothing more from its other
      // terminals: most terminals sit on nets of many pins.
      if (s & (two_pins | marked)) continue;
      // The first pin sets one_pin, a later one two_pins.
      if (owners[t].kind == TerminalOwner::Kind::pin) {
        s |= static_cast<std::uint8_t>(1 + (s & one_pin));
      }
      if (listed[t] || nc[t]) s |= marked;
      state[r] = s;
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
    const std::size_t n = terminal_count_;
    std::vector<std::size_t> count(n + 1, 0);
    for (std::size_t t = 0; t < n; ++t) ++count[roots_[t] + 1];
    for (std::size_t r = 0; r < n; ++r) count[r + 1] += count[r];
    member_start_ = count;
    member_list_.resize(n);
    for (std::size_t t = 0; t < n; ++t) member_list_[count[roots_[t]]++] = t;
  }

  // A terminal carries at most one assignment: the pin map skips taken pins
  // and the choice offers none. Its record is looked for only for a message.
  const MuxAssignment& holder(std::size_t t) const {
    return *std::find_if(assignments_.begin(), assignments_.end(),
                         [&](const MuxAssignment& a) { return terminal(a.component, a.pin) == t; });
  }

  void assign(Need& need, std::size_t signal, const std::string& label, AssignmentSource source,
              std::size_t pin) {
    const auto& [name, function] = (*need.signals)[signal];
    state_[terminal(need.pair.first, pin)] |= taken;
    mark(need, signal) |= held;
    if (need.assignments.empty()) need.assignments.reserve(need.signals->size());
    need.assignments.push_back(assignments_.size());
    assignments_.emplace_back(label, name, function, need.pair.first, need.pair.second, pin,
                              source);
  }

  void read_entry(const kv_model::PinRef& key,
                  const std::map<std::string, kv_model::PinSpec>& map) {
    std::string text = key.fmt();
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
    const std::string_view per = peripheral(*pair);
    const ExpandedPart& comp = ex_.components[pair->first];
    PinMapEntry entry{{}, {}, pair->first, pair->second, {}};
    entry.written.reserve(map.size());
    // The need is found once the entry names a signal; needs are not added
    // to while the entry is read, so the reference stays put.
    Need* need = nullptr;
    for (const auto& [signal_key, value] : map) {
      // The finding's subject is made only for a finding: most entries hold.
      const auto name = [&] { return text + "." + signal_key; };
      const auto match =
          signals.begin() + static_cast<std::ptrdiff_t>(signal_position(type, signals, signal_key));
      if (match == signals.end()) {
        std::vector<std::string> choices;
        for (const auto& [s, f] : signals) choices.push_back(s == f ? s : s + " (" + f + ")");
        findings_.push(Finding::make("erc.pinmux.signal", name(), Severity::error,
                                     "`" + signal_key + "` is not a signal of `" + text + "` (" +
                                         type->name + "): use " + or_last(join_and(choices, 12)))
                           .with_part(comp.path));
        continue;
      }
      const std::size_t position = static_cast<std::size_t>(match - signals.begin());
      const auto& [signal, function] = *match;
      entry.written.emplace_back(signal, signal_key);
      if (!need) need = &need_of(*pair);
      const bool was_deferred = (mark(*need, position) & deferred) != 0;
      mark(*need, position) |= wanted;
      // A name is the pin map's text itself; only a number is printed anew.
      std::string number;
      const std::string_view pin_text =
          value.is_number() ? std::string_view(number = value.fmt()) : std::string_view(value.text);
      // The hint is written only into a finding: most entries hold.
      const auto hint = [&] { return pin_hint(*pair, function); };
      const std::optional<std::size_t> named = comp.first_pin_named(pin_text);
      if (!named) {
        static const std::vector<kv_library::Pin> none;
        const std::string pin_name(pin_text);
        auto miss = kv_library::find_pin(comp.package ? comp.package->pins : none, pin_name,
                                         comp.path + "." + pin_name,
                                         comp.library_part ? comp.library_part->part.id : "");
        const std::string error = miss ? "" : miss.error();
        entry.pending.push_back(
            Finding::make("erc.pinmux.pin", name(), Severity::error,
                          "In the pin map of `" + text + "`: " + error + " (" + hint() + ")")
                .with_part(comp.path));
        continue;
      }
      const std::size_t pin = *named;
      const kv_library::Pin& p = comp.pins()[pin];
      const std::size_t t = terminal(pair->first, pin);
      auto held_back = [&](std::string rule, std::string message) {
        entry.pending.push_back(Finding::make(rule, name(), Severity::error, std::move(message))
                                    .with_pin(comp.path, comp.pin_ref(pin)));
      };
      if (!p.has_function(per, function)) {
        held_back("erc.pinmux.function",
                  "`" + p.name + "` can't carry " + signal + " of `" + text + "`: " + hint());
        continue;
      }
      if (state_[t] & taken) {
        const MuxAssignment& other = holder(t);
        held_back("erc.pinmux.taken", "`" + p.name + "` already carries " + other.signal + " of `" +
                                          other.interface + "`; a pin carries one signal (" +
                                          hint() + ")");
        continue;
      }
      if (wired(t) && was_deferred) {
        const Terminals linked = b_.deferred_signal_pins(pair->first, pair->second, signal);
        const bool own_link =
            !linked.empty() && std::all_of(linked.begin(), linked.end(),
                                           [&](std::size_t x) { return roots_[x] == roots_[t]; });
        if (!own_link) {
          if (auto other = conflicting_pin(t, pair->first)) {
            held_back("erc.pinmux.wired", "`" + p.name + "` can't carry " + signal + " of `" +
                                              text + "`: it is already wired to `" + *other +
                                              "` (" + hint() + ")");
            continue;
          }
        }
      }
      assign(*need, position, text, AssignmentSource::pinmux, pin);
    }
    entry.label = std::move(text);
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
    for (Need& need : needs_) {
      const auto& signals = *need.signals;
      // Most interfaces give each wanted signal its own line: the lines are
      // grouped only when two wanted signals share one.
      bool shared_line = false;
      for (std::size_t i = 0; i < signals.size() && !shared_line; ++i) {
        if (!(mark(need, i) & wanted)) continue;
        for (std::size_t j = i + 1; j < signals.size(); ++j) {
          if ((mark(need, j) & wanted) && signals[j].second == signals[i].second) {
            shared_line = true;
            break;
          }
        }
      }
      if (!shared_line) continue;
      const Pair pair = need.pair;
      std::map<std::string_view, std::vector<std::size_t>> lines;
      for (std::size_t i = 0; i < signals.size(); ++i) {
        if (mark(need, i) & wanted) lines[signals[i].second].push_back(i);
      }
      for (const auto& [function, group] : lines) {
        if (group.size() < 2) continue;
        const ExpandedPart& comp = ex_.components[pair.first];
        const std::string& lbl = *need.label;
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
        std::vector<std::string_view> views;
        for (std::size_t i : group) views.push_back(signals[i].first);
        std::string rest;
        for (std::size_t i = 1; i < group.size(); ++i) {
          rest += (i > 1 ? " and " : "") + signals[group[i]].first;
        }
        const std::string line(function);
        findings_.push(Finding::make("erc.pinmux.duplex", lbl + "." + line, Severity::error,
                                     "`" + lbl + "` can't carry both " + join_and_str(views, 4) +
                                         " on its one " + line +
                                         " line: it takes one direction per design (half "
                                         "duplex). Put " +
                                         rest + " on " + alternative)
                           .with_part(comp.path));
        for (std::size_t i = 1; i < group.size(); ++i) {
          if (!(mark(need, group[i]) & held))
            mark(need, group[i]) &= static_cast<std::uint8_t>(~wanted);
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
    std::size_t signal = 0;  // its position in the interface's signals
    std::string_view name;
    std::string_view function;
  };

  void choose(Need& need) {
    const Pair pair = need.pair;
    const ExpandedPart& comp = ex_.components[pair.first];
    const std::string& lbl = *need.label;
    const auto& signals = *need.signals;
    std::map<std::string_view, std::map<std::size_t, std::pair<std::size_t, std::size_t>>> shared;
    std::vector<ToAssign> items;
    // Each item's candidates, by the item's position: the choice reads them as
    // one list of lists.
    std::vector<std::vector<std::size_t>> options;
    for (std::size_t i = 0; i < signals.size(); ++i) {
      if ((mark(need, i) & (wanted | held)) != wanted) continue;
      const auto& [signal, function] = signals[i];
      open_.clear();
      for (std::size_t p : function_pins(pair, function)) {
        if (!(state_[terminal(pair.first, p)] & taken)) open_.push_back(p);
      }
      std::vector<std::size_t> candidates;
      candidates.reserve(open_.size());
      for (std::size_t p : open_) {
        if (!wired(terminal(pair.first, p))) candidates.push_back(p);
      }
      if (candidates.empty()) {
        for (std::size_t p : open_) {
          if (auto c = connector_share(terminal(pair.first, p))) {
            candidates.push_back(p);
            shared[signal][p] = *c;
          }
        }
      }
      if (candidates.empty()) {
        for (std::size_t p : open_) {
          if (pull_only(terminal(pair.first, p))) candidates.push_back(p);
        }
      }
      if (candidates.empty()) {
        const kv_library::InterfaceType* type = type_of(pair);
        findings_.push(
            Finding::make("erc.pinmux.none", lbl + "." + signal, Severity::error,
                          "No free pin of `" + comp.path + "` can carry " + signal + " of `" + lbl +
                              "`: every pin with " + std::string(peripheral(pair)) + "." +
                              function + " is wired or taken. Free one, or use another " +
                              (type ? type->name : std::string("interface")) + " instance")
                .with_part(comp.path));
        continue;
      }
      if (items.empty()) {
        items.reserve(signals.size() - i);
        options.reserve(signals.size() - i);
      }
      items.push_back({i, signal, function});
      options.push_back(std::move(candidates));
    }
    if (items.empty()) return;
    std::optional<std::vector<std::size_t>> chosen;
    AssignmentSource source = AssignmentSource::auto_;
    if (planner_) {
      PinPlanRequest request{comp.path, lbl, std::string(peripheral(pair)), {}};
      for (std::size_t i = 0; i < items.size(); ++i) {
        const ToAssign& item = items[i];
        PlanSignal s{std::string(item.name), std::string(item.function), {}, {}};
        for (std::size_t p : options[i]) {
          s.candidates.push_back({comp.pins()[p].number, comp.pins()[p].name});
        }
        for (std::size_t t : b_.deferred_signal_pins(pair.first, pair.second, item.name)) {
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
      fixed_.clear();
      for (std::size_t k : need.assignments) fixed_.push_back(assignments_[k].pin);
      chosen = choose_pins(options, fixed_);
      if (!chosen) return;
    }
    std::vector<std::string> shared_signals, uses;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::size_t pin = (*chosen)[i];
      if (auto s = shared.find(items[i].name); s != shared.end()) {
        if (auto c = s->second.find(pin); c != s->second.end()) {
          const ExpandedPart& conn = ex_.components[c->second.first];
          shared_signals.emplace_back(items[i].name);
          uses.push_back(std::string(items[i].name) + " on `" + pin_map_text(pair.first, pin) +
                         "` with `" + conn.path + "` pin " + conn.pins()[c->second.second].number);
        }
      }
      assign(need, items[i].signal, lbl, source, pin);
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
  std::unique_ptr<std::size_t[]> roots_;
  std::size_t terminal_count_ = 0;
  std::vector<std::uint8_t> state_;  // TerminalMark bits, by terminal
  // Made on first use by members().
  mutable std::vector<std::size_t> member_start_;  // by root, one past the last root
  mutable std::vector<std::size_t> member_list_;
  std::vector<Need> needs_;
  std::vector<std::uint8_t> marks_;  // SignalMark bits, per need and signal
  struct SignalOrder {
    const kv_library::LibraryPart* part;
    std::size_t interface;
    std::vector<std::pair<std::string, std::string>> signals;
  };
  // A deque, so a list handed out stays where it is while others are added.
  std::deque<SignalOrder> signal_orders_;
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
  struct KeyPosition {
    const kv_library::InterfaceType* type;
    const std::vector<std::pair<std::string, std::string>>* signals;
    std::string_view key;  // the design's own text
    std::size_t position;
  };
  std::vector<KeyPosition> key_positions_;
  // Lists reused from interface to interface by the choice.
  std::vector<std::size_t> open_;
  std::vector<std::size_t> fixed_;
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
