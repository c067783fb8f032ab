#include "kv-circuit/erc/buses.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/order.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/address.hpp"
#include "kv-library/library.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

namespace {

// A record of that interface type and role, compared as views so the test
// stays inline: the bus checks ask it of every record.
bool record_is(const ErcInterface& r, std::string_view type, std::string_view role) {
  return std::string_view(r.type->id) == type && std::string_view(r.role) == role;
}

// What the phases of check_buses look for in a record, as bits.
enum RecordKind : std::uint8_t {
  I2C = 1,  // of type "i2c", any role
  I2C_TARGET = 2,
  SPI_CONTROLLER = 4,
  SPI_PERIPHERAL = 8,
  CAN_LOGIC_CONTROLLER = 16,
  CAN_LOGIC_TRANSCEIVER = 32,
  TERMINATED = 64,  // its type requires a termination
};
constexpr unsigned RECORD_KINDS = 7;

std::uint8_t record_kind(const ErcInterface& r) {
  std::uint8_t kind = 0;
  if (r.type->id == "i2c") kind |= I2C;
  if (record_is(r, "i2c", "target")) kind |= I2C_TARGET;
  if (record_is(r, "spi", "controller")) kind |= SPI_CONTROLLER;
  if (record_is(r, "spi", "peripheral")) kind |= SPI_PERIPHERAL;
  if (record_is(r, "can-logic", "controller")) kind |= CAN_LOGIC_CONTROLLER;
  if (record_is(r, "can-logic", "transceiver")) kind |= CAN_LOGIC_TRANSCEIVER;
  for (const auto& req : r.type->requires_) {
    if (std::holds_alternative<kv_library::requirement::Termination>(req)) kind |= TERMINATED;
  }
  return kind;
}

// The records of each kind, each list in record order, from record_kind of
// check_buses' records worked out once per record class (a type and a
// role): a phase reads its own few records rather than asking every record
// of the check whether it is one of them.
class RecordKinds {
 public:
  RecordKinds(const std::vector<ErcInterface>& records, std::span<const std::uint8_t> kinds) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      for (unsigned k = kinds[i]; k != 0; k &= k - 1) {
        lists_[static_cast<std::size_t>(std::countr_zero(k))].push_back(&records[i]);
      }
    }
  }
  const std::vector<const ErcInterface*>& of(RecordKind kind) const {
    return lists_[static_cast<std::size_t>(std::countr_zero(unsigned{kind}))];
  }

 private:
  std::array<std::vector<const ErcInterface*>, RECORD_KINDS> lists_;
};

}  // namespace

namespace {

using kv_library::ElectricalType;
using kv_model::format_si;
using kv_model::Quantity;

std::string ohms_text(double v) {
  return format_si(v, Quantity::Resistance);
}
std::string volts_text(double v) {
  return format_si(v, Quantity::Voltage);
}

kv_json::Value connect_entry(std::string a, std::string b) {
  kv_json::Object o;
  o.insert("connect", kv_json::Value(kv_json::Array{kv_json::Value(std::move(a)),
                                                    kv_json::Value(std::move(b))}));
  return kv_json::Value(std::move(o));
}

std::string fixed0(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string address_text(unsigned a) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", a & 0xFFu);
  return buf;
}

// A rail whose voltage is known and above 0 V.
bool powered(const PowerAnalysis& power, std::size_t net) {
  return power.voltage[net] && *power.voltage[net] > 0;
}

bool ground_or_powered(const PowerAnalysis& power, std::size_t net) {
  return power.ground[net] || powered(power, net);
}

SignalPins pins_of(const ErcInterface& record, std::string_view signal) {
  const SignalPins* pins = record.signal_pins(signal);
  return pins ? *pins : SignalPins{};
}

// The nets the signal's own pins are on, ascending.
std::vector<std::size_t> own_nets(const ErcContext& ctx, const ErcInterface& record,
                                  std::string_view signal) {
  return collect_sorted_bus_nets(ctx, record.component, pins_of(record, signal));
}

const SignalReach* reach_of(const std::vector<SignalReach>& reach, std::string_view signal) {
  for (const SignalReach& r : reach) {
    if (r.signal == signal) return &r;
  }
  return nullptr;
}

// A signal name's length and first seven bytes in one word: two names of up
// to seven bytes are equal exactly when their keys are, and longer ones only
// when their keys are. Interface signals are short ("SDA", "MOSI", "CANH"),
// so a lookup by key seldom compares text.
using SignalKey = std::uint64_t;
constexpr std::size_t SHORT_SIGNAL = 7;

constexpr SignalKey signal_key(std::string_view name) {
  SignalKey key = std::min<std::size_t>(name.size(), 0xFF);
  auto byte = [&](std::size_t i) {
    return SignalKey{static_cast<unsigned char>(name[i])} << (8 * (i + 1));
  };
  // Byte by byte from the last one kept, without a loop: every check asks
  // it of every signal of every record.
  switch (std::min(name.size(), SHORT_SIGNAL)) {
    case 7:
      key |= byte(6);
      [[fallthrough]];
    case 6:
      key |= byte(5);
      [[fallthrough]];
    case 5:
      key |= byte(4);
      [[fallthrough]];
    case 4:
      key |= byte(3);
      [[fallthrough]];
    case 3:
      key |= byte(2);
      [[fallthrough]];
    case 2:
      key |= byte(1);
      [[fallthrough]];
    case 1:
      key |= byte(0);
      break;
    default:
      break;
  }
  return key;
}

// The names behind equal keys are equal.
bool same_signal(SignalKey a_key, std::string_view a, SignalKey b_key, std::string_view b) {
  return a_key == b_key && (a.size() <= SHORT_SIGNAL || a == b);
}

// The keys of the signals the phases ask for by name.
constexpr SignalKey KEY_SCK = signal_key("SCK");
constexpr SignalKey KEY_CS = signal_key("CS");
constexpr SignalKey KEY_SDA = signal_key("SDA");
constexpr SignalKey KEY_TXD = signal_key("TXD");
constexpr SignalKey KEY_RXD = signal_key("RXD");

// One signal's reach as check_buses holds it: the signal's own entry in the
// record and a view of the walk the check keeps, so a record's reach is no
// list of copies.
struct ReachView {
  const std::string* signal = nullptr;
  SignalKey key = 0;  // signal_key of the signal
  SignalPins pins;
  std::span<const std::size_t> nets;  // ascending, once each
  std::span<const std::size_t> own;   // own_nets: those of its own pins, ascending
  std::size_t walk = 0;               // the memo's walk the nets are read from (or its mark)
  bool reaches(std::size_t net) const { return std::binary_search(nets.begin(), nets.end(), net); }
};

// The first view of that signal, as pins_of and reach_of find it: the views
// follow the record's signals one for one.
const ReachView* view_of(std::span<const ReachView> reach, SignalKey key, std::string_view signal) {
  for (const ReachView& r : reach) {
    if (same_signal(r.key, *r.signal, key, signal)) return &r;
  }
  return nullptr;
}

// own_nets of check_buses' records, read off their reach views rather than
// gathered again by each phase. Only records of the list it was made for.
class OwnNets {
 public:
  OwnNets(const std::vector<ErcInterface>& records, const std::vector<ReachView>& views,
          const std::size_t* start)
      : records_(records), views_(views), start_(start) {}
  std::span<const std::size_t> of(const ErcInterface& record, std::string_view signal) const {
    return of(record, signal_key(signal), signal);
  }
  std::span<const std::size_t> of(const ErcInterface& record, SignalKey key,
                                  std::string_view signal) const {
    const auto i = static_cast<std::size_t>(&record - records_.data());
    const ReachView* v =
        view_of({views_.data() + start_[i], start_[i + 1] - start_[i]}, key, signal);
    return v ? v->own : std::span<const std::size_t>{};
  }

 private:
  const std::vector<ErcInterface>& records_;
  const std::vector<ReachView>& views_;
  const std::size_t* start_;  // record i's views open at start_[i]; one past the last too
};

// Ascending. The lists check_buses sorts are a net or record or few each,
// where an insertion sort beats the setup of std::sort.
void sort_run(std::vector<std::size_t>::iterator first, std::vector<std::size_t>::iterator last) {
  if (last - first > 16) {
    std::sort(first, last);
    return;
  }
  for (auto i = first + 1; i < last; ++i) {
    const std::size_t x = *i;
    auto j = i;
    for (; j != first && x < *(j - 1); --j) *j = *(j - 1);
    *j = x;
  }
}
void sort_indices(std::vector<std::size_t>& v) {
  if (!v.empty()) sort_run(v.begin(), v.end());
}

// Both ascending: one merge step at a time.
bool share_net(std::span<const std::size_t> a, std::span<const std::size_t> b) {
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    if (*x == *y) return true;
    if (*x < *y) {
      ++x;
    } else {
      ++y;
    }
  }
  return false;
}

// A resistor of at most 1000 Ω (by its part name, or a two-pin passive with
// a resistance), a bead or a jumper. The tests are pure and joined by "or",
// so the cheap ones go first: every bus check asks it of every fitted
// two-pin part.
[[gnu::always_inline]] inline bool is_series_part(const ExpandedPart& c) {
  const bool small_resistance =
      c.parsed && c.parsed->quantity == Quantity::Resistance && c.parsed->value <= 1000;
  if (small_resistance && c.library_part &&
      c.library_part->part.category == kv_library::Category::passive && c.package &&
      c.package->pins.size() == 2) {
    return true;
  }
  if (c.library_part) {
    // "FB" or "JP", two bytes compared in place.
    const std::string_view ref = c.library_part->part.reference;
    if (ref.size() == 2 && ((ref[0] == 'F' && ref[1] == 'B') || (ref[0] == 'J' && ref[1] == 'P'))) {
      return true;
    }
  }
  return small_resistance &&
         kv_model::ValueKind::from_name(c.part).value() == kv_model::ValueKind::Resistor;
}

const kv_library::PartInterface* library_interface(const ErcContext& ctx,
                                                   const ErcInterface& record) {
  const ExpandedPart& comp = ctx.expansion.components[record.component];
  if (!comp.library_part) return nullptr;
  const auto& list = comp.library_part->part.interfaces;
  return record.interface < list.size() ? &list[record.interface] : nullptr;
}

const std::string& part_path(const ErcContext& ctx, const ErcInterface& record) {
  return ctx.expansion.components[record.component].path;
}

std::optional<std::size_t> terminal_of(const ErcContext& ctx, std::size_t c, std::size_t p) {
  const std::size_t t = ctx.expansion.components[c].first_terminal + p;
  if (t >= ctx.netlist.terminal_net.size()) return std::nullopt;
  return t;
}

bool has_nc_mark(const ErcContext& ctx, std::size_t c, std::size_t p) {
  const auto t = terminal_of(ctx, c, p);
  return t && *t < ctx.netlist.terminal_nc.size() && ctx.netlist.terminal_nc[*t];
}

bool drives(ElectricalType t) {
  return t == ElectricalType::output || t == ElectricalType::bidirectional ||
         t == ElectricalType::tri_state;
}

// ---- phase 1: interface pairs ----

using SignalPairs = std::vector<std::pair<std::string, std::string>>;

void report_miswired(const ErcContext& ctx, const ErcInterface& a, const ErcInterface& b,
                     const SignalPairs& pairing, const std::string& sa, const std::string& sb,
                     std::size_t net, Findings& findings) {
  const std::string& type = a.type->name;
  std::string hint;
  for (const auto& [first, second] : pairing) {
    if (first == sa) {
      hint = " (" + sa + " goes to " + second + ")";
      break;
    }
  }
  const std::string& net_name = ctx.netlist.nets[net].name;
  Finding f =
      Finding::make("erc.wiring", a.name + "." + sa + "+" + b.name + "." + sb, Severity::error,
                    "`" + a.name + "`'s " + sa + " meets `" + b.name + "`'s " + sb + " on `" +
                        net_name + "`" + hint + ": swap them so each " + type +
                        " signal meets its partner")
          .with_net(net_name)
          .with_part(part_path(ctx, a))
          .with_part(part_path(ctx, b))
          .with_prompt("Rewire `" + a.name + "` and `" + b.name + "` so " + type +
                       " pairs by role; joining them with {\"connect\": [\"" +
                       interface_design_ref(ctx, a) + "\", \"" + interface_design_ref(ctx, b) +
                       "\"]} does it for you.");
  findings.push(std::move(f));
}

// The signal pairing of two roles of a type, asked of the type once per check:
// every record on a shared bus meets every other, and each answer is a fresh
// list of strings. Beside each pair it keeps both signals' definitions, looked
// up by name once rather than once per record pair.
class PairingCache {
 public:
  struct Entry {
    const kv_library::InterfaceType* type = nullptr;
    const kv_library::InterfaceType* other = nullptr;  // the second record's type
    std::string a, b;
    std::optional<SignalPairs> pairs;
    std::vector<std::pair<const kv_library::SignalDef*, const kv_library::SignalDef*>> defs;
    std::vector<std::pair<SignalKey, SignalKey>> keys;  // signal_key of both names, per pair
  };
  // Null when the roles have no pairing.
  const Entry* find(const kv_library::InterfaceType& type, const kv_library::InterfaceType& other,
                    const std::string& a, const std::string& b) {
    for (const Entry& e : entries_) {
      if (e.type == &type && e.other == &other && e.a == a && e.b == b) {
        return e.pairs ? &e : nullptr;
      }
    }
    auto connected = type.connect(a, b);
    Entry& e = entries_.emplace_back();
    e.type = &type;
    e.other = &other;
    e.a = a;
    e.b = b;
    if (connected) {
      e.pairs = std::move(*connected);
      e.defs.reserve(e.pairs->size());
      e.keys.reserve(e.pairs->size());
      for (const auto& [sa, sb] : *e.pairs) {
        e.defs.emplace_back(type.signal(sa), other.signal(sb));
        e.keys.emplace_back(signal_key(sa), signal_key(sb));
      }
    }
    return e.pairs ? &e : nullptr;
  }

 private:
  std::deque<Entry> entries_;  // stable addresses for the pointers handed out
};

// joined_signal_names over views.
std::vector<std::string> joined_view_names(std::span<const ReachView> ra,
                                           std::span<const ReachView> rb,
                                           const PairingCache::Entry& entry) {
  std::vector<std::string> out;
  const SignalPairs& pairs = *entry.pairs;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto& [first, second] = pairs[k];
    const ReachView* x = view_of(ra, entry.keys[k].first, first);
    const ReachView* y = view_of(rb, entry.keys[k].second, second);
    if (x && y && share_net(x->nets, y->nets)) out.push_back(first);
  }
  return out;
}

// The lowest net in all three lists, each ascending and once each: the
// first two are merged, and the third is stepped along only to a net both
// hold.
std::optional<std::size_t> lowest_common_net(std::span<const std::size_t> a,
                                             std::span<const std::size_t> b,
                                             std::span<const std::size_t> c) {
  auto x = a.begin();
  auto y = b.begin();
  auto z = c.begin();
  while (x != a.end() && y != b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      while (z != c.end() && *z < *x) ++z;
      if (z == c.end()) return std::nullopt;
      if (*z == *x) return *x;
      ++x;
      ++y;
    }
  }
  return std::nullopt;
}

// What a pair of records asks of their types, which only their types and
// roles decide: whether the roles link, and their pairing. Kept per pair of
// record classes (a type and a role each), so most pairs ask neither the
// type nor the pairing cache again.
struct PairClass {
  signed char linked = -1;  // unknown until a pair of the classes asks
  bool looked = false;      // `entry` found
  const PairingCache::Entry* entry = nullptr;
};

// `room` is scratch, kept by the caller across pairs, with room for the
// meeting nets of any record; `kind` is the pair's class entry, made and
// filled as the pair needs it. True when the pair reported nothing for
// reasons the records' classes, signal names, walks and pinned signals
// alone decide, so another pair alike in all of them would report nothing
// either; false when it reported or asked of the parts.
bool check_pair(const ErcContext& ctx, const ErcInterface& a, const ErcInterface& b,
                std::span<const ReachView> ra, std::span<const ReachView> rb,
                std::span<const std::size_t> meet_a, std::span<const std::size_t> meet_b,
                PairingCache& pairings, PairClass& kind, std::span<std::size_t> room,
                Findings& findings) {
  if (a.component == b.component) return false;
  if (kind.linked < 0) {
    kind.linked =
        (a.type == b.type || a.type->id == b.type->id) && a.type->roles_linked(a.role, b.role);
  }
  if (!kind.linked) return true;
  // Written in place: a push of each net through an inserter costs a call
  // apiece. The nets both meet on are some of either's.
  const std::span<const std::size_t> shared(
      room.data(),
      static_cast<std::size_t>(std::set_intersection(meet_a.begin(), meet_a.end(), meet_b.begin(),
                                                     meet_b.end(), room.begin()) -
                               room.begin()));
  if (shared.empty()) return true;
  if (!kind.looked) {
    kind.entry = pairings.find(*a.type, *b.type, a.role, b.role);
    kind.looked = true;
  }
  const PairingCache::Entry* connected = kind.entry;
  if (!connected) return true;
  const SignalPairs& pairing = *connected->pairs;
  auto paired = [&](const ReachView& x, const ReachView& y) {
    for (std::size_t k = 0; k < pairing.size(); ++k) {
      if (same_signal(connected->keys[k].first, pairing[k].first, x.key, *x.signal) &&
          same_signal(connected->keys[k].second, pairing[k].second, y.key, *y.signal)) {
        return true;
      }
    }
    return false;
  };
  // Each unpaired pair of signals is reported at the lowest shared net both
  // reach; a pair of names met twice (a name a record lists twice) keeps the
  // lower. Most signals reach a net or two, so the lists are merged rather
  // than each shared net searched for in every signal's.
  std::map<std::pair<std::string, std::string>, std::size_t> miswired;
  for (const ReachView& x : ra) {
    // A signal that reaches no shared net meets none of the other's, and
    // one that reaches a single net, shared, meets a single-net signal
    // exactly when they reach the same net.
    if (!share_net(x.nets, shared)) continue;
    const bool single = x.nets.size() == 1;
    for (const ReachView& y : rb) {
      std::optional<std::size_t> n;
      if (single && y.nets.size() == 1) {
        if (y.nets.front() != x.nets.front()) continue;
        n = x.nets.front();
      } else {
        n = lowest_common_net(x.nets, y.nets, shared);
      }
      if (!n || paired(x, y)) continue;
      const auto [at, fresh] = miswired.try_emplace({*x.signal, *y.signal}, *n);
      if (!fresh && *n < at->second) at->second = *n;
    }
  }
  bool alike = miswired.empty();
  for (const auto& [key, net] : miswired) {
    report_miswired(ctx, a, b, pairing, key.first, key.second, net, findings);
  }
  const std::set<std::string> crossed =
      miswired.empty() ? std::set<std::string>() : crossed_signal_names(miswired);
  // Only an incomplete link names the joined signals: most pairs are whole.
  std::optional<std::vector<std::string>> joined_names;
  const std::string& type = a.type->name;
  const ExpandedPart& pa = ctx.expansion.components[a.component];
  const ExpandedPart& pb = ctx.expansion.components[b.component];
  // view_of, kept inline: every pair of records asks it of every signal pair.
  auto view = [](std::span<const ReachView> reach, SignalKey key,
                 const std::string& signal) -> const ReachView* {
    for (const ReachView& r : reach) {
      if (r.key == key && (signal.size() <= SHORT_SIGNAL || *r.signal == signal)) return &r;
    }
    return nullptr;
  };
  for (std::size_t k = 0; k < pairing.size(); ++k) {
    const auto& [sa, sb] = pairing[k];
    if (!crossed.empty() && (crossed.contains(sa) || crossed.contains(sb))) continue;
    // A select signal is never reported here: it is passed over before its
    // views are looked up.
    const kv_library::SignalDef* def_a = connected->defs[k].first;
    if (def_a && def_a->select) continue;
    const ReachView* xa = view(ra, connected->keys[k].first, sa);
    const ReachView* xb = view(rb, connected->keys[k].second, sb);
    const SignalPins pins_a = xa ? xa->pins : SignalPins{};
    const SignalPins pins_b = xb ? xb->pins : SignalPins{};
    if (pins_a.empty() || pins_b.empty()) continue;
    if (share_net(xa->nets, xb->nets)) continue;
    alike = false;
    const std::string subject = a.name + "." + sa + "+" + b.name + "." + sb;
    const std::string pin_a = pa.pin_ref(pins_a.front());
    const std::string pin_b = pb.pin_ref(pins_b.front());
    auto wired = [&](const ErcInterface& r, SignalPins pins) {
      return std::any_of(pins.begin(), pins.end(),
                         [&](std::size_t p) { return ctx.pin_reaches_other_part(r.component, p); });
    };
    if (wired(a, pins_a) && wired(b, pins_b)) {
      const std::string net_a = signal_net_name(ctx, a, sa);
      const std::string net_b = signal_net_name(ctx, b, sb);
      Finding f = Finding::make("erc.wiring", subject, Severity::error,
                                "`" + a.name + "` and `" + b.name + "` share " + type +
                                    " signals, but `" + b.name + "`'s " + sb + " (`" + pin_b +
                                    "`) is on `" + net_b + "`, not with `" + a.name + "`'s " + sa +
                                    " (`" + pin_a + "`) on `" + net_a + "`")
                      .with_pin(pa.path, pin_a, net_a)
                      .with_pin(pb.path, pin_b, net_b);
      const bool allow = signal_stays_in_block(ctx, a, sa) && signal_stays_in_block(ctx, b, sb);
      findings.push(with_connect_fix(std::move(f), ctx, a, b, allow,
                                     "Wire `" + pin_b + "` to `" + pin_a + "` the way the other " +
                                         type + " signals are joined."));
      continue;
    }
    const kv_library::SignalDef* def_b = connected->defs[k].second;
    if (!def_a || !def_b || !def_a->required || !def_b->required) continue;
    if (!joined_names) joined_names = joined_view_names(ra, rb, *connected);
    if (joined_names->empty()) continue;
    const std::vector<std::string_view> joined(joined_names->begin(), joined_names->end());
    std::string hint;
    Severity severity = Severity::error;
    if (a.type->id == "uart") {
      auto marked = [&](const ErcInterface& r, SignalPins pins) {
        return std::any_of(pins.begin(), pins.end(),
                           [&](std::size_t p) { return has_nc_mark(ctx, r.component, p); });
      };
      if (marked(a, pins_a) || marked(b, pins_b)) continue;
      hint = "; if one direction is all this link needs, mark the unused pin `nc`";
      severity = Severity::warning;
    }
    const std::vector<std::string> open =
        unreached_pair_pins(ctx, {{&a, pins_a.front()}, {&b, pins_b.front()}});
    const std::string missing = sa == sb ? sa : sa + " and " + sb;
    Finding f = Finding::make("erc.interface.incomplete", subject, severity,
                              "`" + a.name + "` and `" + b.name + "` share " + type + " (" +
                                  join_and_str(joined, 4) + " joined), but not " + missing + ": " +
                                  join_and_quoted(open, 2) + " " +
                                  (open.size() == 1 ? "is" : "are") + " unconnected" + hint)
                    .with_pin(pa.path, pin_a)
                    .with_pin(pb.path, pin_b);
    findings.push(with_connect_fix(
        std::move(f), ctx, a, b, true,
        "Connect `" + pin_a + "` to `" + pin_b + "`, the way the other " + type + " signals are."));
  }
  return alike;
}

// ---- phase 2: SPI chip selects ----

bool free_controller_pin(const ErcContext& ctx, std::size_t c, std::size_t p) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  if (comp.pins()[p].type != ElectricalType::bidirectional) return false;
  const auto t = terminal_of(ctx, c, p);
  if (!t) return false;
  const std::size_t group = ctx.netlist.terminal_group[*t];
  if (ctx.netlist.group_pins[group] != 1) return false;
  if (*t < ctx.netlist.listed.size() && ctx.netlist.listed[*t]) return false;
  if (has_nc_mark(ctx, c, p)) return false;
  return std::none_of(ctx.assignments.begin(), ctx.assignments.end(),
                      [&](const MuxAssignment& a) { return a.component == c && a.pin == p; });
}

std::optional<std::size_t> find_free_pin(const ErcContext& ctx, const ErcInterface& controller) {
  const ExpandedPart& comp = ctx.expansion.components[controller.component];
  const auto pins = comp.pins();
  if (const auto* decl = library_interface(ctx, controller); decl && decl->peripheral) {
    if (auto it = decl->signals.find("CS"); it != decl->signals.end()) {
      for (std::size_t p = 0; p < pins.size(); ++p) {
        if (free_controller_pin(ctx, controller.component, p) &&
            pins[p].has_function(*decl->peripheral, it->second)) {
          return p;
        }
      }
    }
  }
  for (std::size_t p = 0; p < pins.size(); ++p) {
    if (free_controller_pin(ctx, controller.component, p) && !pins[p].functions.empty()) return p;
  }
  for (std::size_t p = 0; p < pins.size(); ++p) {
    if (free_controller_pin(ctx, controller.component, p)) return p;
  }
  return std::nullopt;
}

void check_chip_selects(const ErcContext& ctx, const RecordKinds& kinds, const OwnNets& own,
                        Findings& findings) {
  // Every SPI peripheral with its clock nets, and the first bus link naming
  // each peripheral with selects left unjoined, found once rather than once
  // per controller and peripheral.
  std::vector<std::pair<const ErcInterface*, std::span<const std::size_t>>> spi_peripherals;
  for (const ErcInterface* p : kinds.of(SPI_PERIPHERAL)) {
    spi_peripherals.emplace_back(p, own.of(*p, KEY_SCK, "SCK"));
  }
  std::unordered_map<std::string_view, const BusLink*> unjoined_link;
  for (const BusLink& link : ctx.netlist.bus_links) {
    if (!link.unjoined_selects.empty()) unjoined_link.try_emplace(link.other, &link);
  }
  // The peripherals on each clock net, as (net, position in
  // spi_peripherals), ascending: a controller looks up its own clock nets
  // rather than testing every peripheral. One sorted list, not a list per
  // net: a board has a clock net or two per peripheral.
  std::vector<std::pair<std::size_t, std::size_t>> on_clock;
  for (std::size_t k = 0; k < spi_peripherals.size(); ++k) {
    for (std::size_t n : spi_peripherals[k].second) on_clock.emplace_back(n, k);
  }
  std::sort(on_clock.begin(), on_clock.end());
  // Scratch, kept across the controllers.
  std::vector<std::size_t> found;
  std::vector<const ErcInterface*> peripherals;
  for (const ErcInterface* controller : kinds.of(SPI_CONTROLLER)) {
    const ErcInterface& c = *controller;
    const auto sck = own.of(c, KEY_SCK, "SCK");  // ascending, once each
    if (sck.empty()) continue;
    // spi_peripherals_on_clock's list, in record order.
    found.clear();
    for (std::size_t n : sck) {
      auto at = std::lower_bound(on_clock.begin(), on_clock.end(), std::pair{n, std::size_t{0}});
      for (; at != on_clock.end() && at->first == n; ++at) found.push_back(at->second);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    peripherals.clear();
    for (std::size_t k : found) {
      const ErcInterface* p = spi_peripherals[k].first;
      if (p->component != c.component) peripherals.push_back(p);
    }
    // The peripherals whose chip select lies on the net, in peripheral
    // order: asked only of a select net, and most of them hold one, so
    // they are counted first and named only when two share the net.
    auto selects = [&](const ErcInterface& q, std::size_t net) {
      const auto nets = own.of(q, KEY_CS, "CS");
      return std::binary_search(nets.begin(), nets.end(), net);
    };
    auto selecting = [&](std::size_t net) {
      std::vector<std::string_view> names;
      const auto count = std::count_if(peripherals.begin(), peripherals.end(),
                                       [&](const ErcInterface* q) { return selects(*q, net); });
      if (count < 2) return names;
      for (const ErcInterface* q : peripherals) {
        if (selects(*q, net)) names.push_back(q->name);
      }
      return names;
    };
    const std::string& controller_part = part_path(ctx, c);
    for (const ErcInterface* p : peripherals) {
      const auto& cs = pins_of(*p, "CS");
      if (cs.empty()) continue;
      const ExpandedPart& pp = ctx.expansion.components[p->component];
      const std::size_t cs_pin = cs.front();
      const auto cs_net = pin_net(ctx.expansion, ctx.netlist, p->component, cs_pin);
      // Most selects are driven from their own net and report nothing: the
      // texts are made only for a finding.
      if (cs_net) {
        const std::vector<std::string_view> names = selecting(*cs_net);
        if (names.size() >= 2) {
          const std::string& net_name = ctx.netlist.nets[*cs_net].name;
          const std::string cs_ref = pp.pin_ref(cs_pin);
          ctx.mark_pin_reported(p->component, cs_pin);
          findings.push(Finding::make("erc.spi.cs-shared", p->name, Severity::error,
                                      "SPI peripherals " + join_and_quoted_str(names, 4) +
                                          " share one chip select (`" + net_name +
                                          "`): each needs its own, or they'd answer at once")
                            .with_pin(pp.path, cs_ref, net_name)
                            .with_prompt("Give `" + p->name +
                                         "` its own chip select: a free pin of `" +
                                         controller_part + "`."));
          continue;
        }
        bool driven = false;
        for (const auto& [m, mp] : ctx.netlist.nets[*cs_net].members) {
          const ExpandedPart& comp = ctx.expansion.components[m];
          if (m != p->component && comp.fitted() && drives(comp.pins()[mp].type)) driven = true;
        }
        if (driven) continue;
      }
      const std::string cs_ref = pp.pin_ref(cs_pin);
      std::string suffix;
      if (const auto hit = unjoined_link.find(p->name); hit != unjoined_link.end()) {
        const BusLink& link = *hit->second;
        std::string other = "another peripheral";
        for (const BusLink& l : ctx.netlist.bus_links) {
          if (l.hub == link.hub && l.unjoined_selects.empty()) {
            other = l.other;
            break;
          }
        }
        suffix = " (`" + link.hub + "`'s chip select already selects `" + other + "`)";
      }
      ctx.mark_pin_reported(p->component, cs_pin);
      Finding f = Finding::make("erc.spi.cs", p->name, Severity::error,
                                "SPI peripheral `" + p->name + "` has no chip select from `" +
                                    c.name + "`" + suffix + ": connect its CS (`" + cs_ref +
                                    "`) to a free pin of the controller");
      f = cs_net ? std::move(f).with_pin(pp.path, cs_ref, ctx.netlist.nets[*cs_net].name)
                 : std::move(f).with_pin(pp.path, cs_ref);
      const auto free = find_free_pin(ctx, c);
      if (free && !cs_net) {
        const std::string free_name = ctx.pin_name(c.component, *free);
        kv_json::Object record;
        record.insert("nets", kv_json::Value(kv_json::Array{
                                  connect_entry(ctx.pin_name(p->component, cs_pin), free_name)}));
        f = std::move(f).with_changes("Drive it from `" + free_name + "`", std::move(record));
      } else {
        f = std::move(f).with_prompt("Connect `" + cs_ref + "` to a free pin of `" +
                                     controller_part + "`.");
      }
      findings.push(std::move(f));
    }
  }
}

// ---- phase 3: I2C pull-ups and rise time ----

struct BusLine {
  std::string signal;
  std::vector<std::size_t> devices;
  std::optional<double> speed;  // none: unlimited
};

// Two significant digits, cut downwards: 4723 -> 4700, 999 -> 990.
double cut_two_digits(double v) {
  if (!(v > 0) || !std::isfinite(v)) return v;
  const double s = std::pow(10.0, std::floor(std::log10(v)) - 1);
  return std::floor(v / s) * s;
}

void judge_line(const ErcContext& ctx, std::size_t net, const BusLine& line, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  const NetRecord& rec = ctx.netlist.nets[net];
  const std::string& net_name = rec.name;
  // Most lines are fine: the subject is worded only for a finding.
  auto subject = [&] { return ctx.net_subject(net); };
  const auto pull_ups = ctx.pull_ups(net);
  std::size_t connector_pins = 0;
  bool module_pull_up = false;
  for (const auto& [c, p] : rec.members) {
    const ExpandedPart& comp = ex.components[c];
    if (!comp.fitted()) continue;
    const auto category = comp.library_part->part.category;
    if (category == kv_library::Category::connector) ++connector_pins;
    if (category == kv_library::Category::module) {
      const auto& pull = comp.pins()[p].pull;
      if (pull && pull->direction == kv_library::PullDirection::up && !pull->configurable) {
        module_pull_up = true;
      }
    }
  }
  if (module_pull_up && pull_ups.empty()) return;
  if (pull_ups.empty()) {
    const bool connector = connector_pins > 0;
    Finding f = Finding::make(
                    "erc.i2c.pull-up", subject(), connector ? Severity::warning : Severity::error,
                    "I2C " + line.signal + " (`" + net_name +
                        "`) has no pull-up: add one resistor (2.2–10 kΩ, 4.7 kΩ is usual) to the "
                        "bus supply" +
                        (connector ? ", or waive this if the board on the connector has them" : ""))
                    .with_net(net_name);
    // The first supply pin of the line's devices names the bus supply.
    std::optional<std::size_t> supply_net;
    for (std::size_t d : line.devices) {
      const auto pins = ex.components[d].pins();
      for (std::size_t p = 0; p < pins.size() && !supply_net; ++p) {
        if (pins[p].type != ElectricalType::power_in) continue;
        const auto n = pin_net(ex, ctx.netlist, d, p);
        if (n && ctx.net_is_supply(*n)) supply_net = n;
      }
      if (supply_net) break;
    }
    const auto supply = supply_net ? ctx.net_label(*supply_net) : std::nullopt;
    const auto line_label = ctx.net_label(net);
    if (supply && line_label) {
      f = std::move(f).with_changes_str(
          "Add a 4.7 kΩ pull-up", ctx.two_pin_part_change("r_" + to_snake_id(net_name) + "_pu",
                                                          "resistor", "4k7", *line_label, *supply));
    } else {
      f = std::move(f).with_prompt("Add a 4.7 kΩ pull-up from `" + net_name +
                                   "` to the bus supply.");
    }
    findings.push(std::move(f));
    return;
  }
  if (pull_ups.size() > 1) {
    const std::vector<std::string> paths = pull_up_paths(ctx, pull_ups);
    findings.push(Finding::make("erc.i2c.pull-ups", subject(), Severity::warning,
                                "I2C " + line.signal + " (`" + net_name + "`) has " +
                                    std::to_string(pull_ups.size()) + " pull-ups (" +
                                    join_and_quoted(paths, 4) +
                                    "): a bus needs one set; parallel pull-ups make the low level "
                                    "hard to reach")
                      .with_net(net_name)
                      .with_prompt("Keep one pull-up on `" + net_name +
                                   "` and remove the others (or mark them dnp)."));
  }
  std::optional<double> highest;
  for (const ResistorLink& r : pull_ups) {
    if (r.net && ctx.power.voltage[*r.net]) {
      const double v = *ctx.power.voltage[*r.net];
      if (!highest || v > *highest) highest = v;
    }
  }
  const double supply = highest.value_or(3.3);
  const double r_min = std::max(supply - 0.4, 0.1) / 0.003;
  for (const ResistorLink& r : pull_ups) {
    if (!r.resistance || !(*r.resistance < r_min)) continue;
    const std::string& path = ex.components[r.part].path;
    const double current = (supply - 0.4) / *r.resistance;
    findings.push(Finding::make("erc.i2c.pull-up-value", path, Severity::warning,
                                "I2C pull-up `" + path + "` on `" + net_name + "` is " +
                                    ohms_text(*r.resistance) + ": from " + volts_text(supply) +
                                    " a device pulling the line low sinks " +
                                    format_si(current, Quantity::Current) +
                                    ", but I²C devices are only specified to sink 3 mA at 0.4 V, "
                                    "so the low level isn't reached; use at least " +
                                    ohms_text(r_min) + " (4.7 kΩ is usual)")
                      .with_part(path)
                      .with_changes_str("Use 4.7 kΩ", part_value_change(ctx, r.part, "4k7")));
  }
  const std::vector<double> known = known_pull_up_values(pull_ups);
  if (known.size() != pull_ups.size()) return;
  double conductance = 0;
  for (double r : known) conductance += 1 / r;
  const double rp = 1 / conductance;
  const double c = 10e-12 * static_cast<double>(line.devices.size()) +
                   40e-12 * static_cast<double>(connector_pins) + 15e-12;
  const double t = 0.8473 * rp * c;
  // Most lines rise in time: the texts are written only for a finding.
  if (!(t > 1000e-9) && !((!line.speed || *line.speed >= 400000) && t > 300e-9)) return;
  const bool one = pull_ups.size() == 1;
  const std::string title =
      one ? "I2C pull-up `" + ex.components[pull_ups[0].part].path + "` on `" + net_name + "`"
          : "The I2C pull-ups on `" + net_name + "`";
  const std::string rise_subject = one ? ex.components[pull_ups[0].part].path : subject();
  std::string connectors;
  if (connector_pins == 1) connectors = ", 40 pF for the connector's cable and board";
  if (connector_pins >= 2) {
    connectors =
        ", 40 pF for each of " + std::to_string(connector_pins) + " connectors' cables and boards";
  }
  const std::string cap_text = "about " + fixed0(c * 1e12) + " pF (" +
                               std::to_string(line.devices.size()) +
                               " device pins at 10 pF, 15 pF of traces" + connectors + ")";
  const std::string rise_text = fixed0(t * 1e9) + " ns";
  if (t > 1000e-9) {
    const double r_max = 1e-6 / (0.8473 * c);
    Finding f = Finding::make("erc.i2c.pull-up-value", rise_subject, Severity::warning,
                              title + " (" + ohms_text(rp) + ") with " + cap_text +
                                  " rises in about " + rise_text +
                                  ", slower than the 1000 ns even 100 kHz allows: use at most " +
                                  ohms_text(cut_two_digits(r_max)))
                    .with_net(net_name);
    findings.push(with_pull_up_value_fix(std::move(f), ctx, r_max, pull_ups.size(), r_min,
                                         pull_ups[0].part, supply, net_name));
  } else if ((!line.speed || *line.speed >= 400000) && t > 300e-9) {
    const double r_max = 300e-9 / (0.8473 * c);
    Finding f =
        Finding::make("erc.i2c.pull-up-speed", rise_subject, Severity::info,
                      title + " (" + ohms_text(rp) + ") with " + cap_text + " rises in about " +
                          rise_text + ": fine at 100 kHz, but every device on " + line.signal +
                          " takes 400 kHz, which needs 300 ns or less; use at most " +
                          ohms_text(cut_two_digits(r_max)) + " to run it at 400 kHz")
            .with_net(net_name);
    findings.push(with_pull_up_value_fix(std::move(f), ctx, r_max, pull_ups.size(), r_min,
                                         pull_ups[0].part, supply, net_name));
  }
}

void check_pull_ups(const ErcContext& ctx, const RecordKinds& kinds, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  std::map<std::size_t, BusLine> lines;
  for (const ErcInterface* record : kinds.of(I2C)) {
    const ErcInterface& r = *record;
    std::optional<double> speed;
    if (const auto* decl = library_interface(ctx, r); decl && decl->speed) speed = decl->speed->max;
    for (const char* signal : {"SDA", "SCL"}) {
      for (std::size_t p : pins_of(r, signal)) {
        const auto net = pin_net(ex, ctx.netlist, r.component, p);
        if (!net) continue;
        bool other = false;
        for (const auto& [m, mp] : ctx.netlist.nets[*net].members) {
          if (m == r.component && mp == p) continue;
          if (ex.components[m].fitted()) {
            other = true;
            break;
          }
        }
        if (!other || ground_or_powered(ctx.power, *net)) continue;
        auto [it, fresh] = lines.try_emplace(*net);
        if (fresh) it->second.signal = signal;
        it->second.devices.push_back(r.component);
        if (speed && (!it->second.speed || *speed < *it->second.speed)) it->second.speed = speed;
      }
    }
  }
  for (const auto& [net, line] : lines) judge_line(ctx, net, line, findings);
}

// ---- phase 4: I2C addresses ----

struct AddressClaim {
  const ErcInterface* record = nullptr;
  bool known = false;
  std::vector<std::uint8_t> addresses;
};

// ": move `{part}` to {address} (tie {ties})", or "" when the claim can't move.
std::string move_suffix(const ErcContext& ctx, const AddressClaim& claim,
                        const std::set<unsigned>& taken) {
  const auto* decl = library_interface(ctx, *claim.record);
  if (!decl || !decl->address) return "";
  const std::string& path = part_path(ctx, *claim.record);
  std::string ties;
  std::optional<unsigned> target;
  if (const auto* bits = std::get_if<kv_library::InterfaceAddress::Bits>(&decl->address->kind)) {
    std::set<unsigned> options;
    const std::size_t n = bits->bits.size();
    std::vector<std::uint8_t> bit_list;
    for (const auto& [pin, bit] : bits->bits)
      bit_list.push_back(static_cast<std::uint8_t>(bit % 8));
    for (std::size_t mask = 0; mask < (std::size_t{1} << std::min<std::size_t>(n, 16)); ++mask) {
      unsigned a = bits->base;
      for (std::size_t i = 0; i < n && i < 16; ++i) {
        if (mask & (std::size_t{1} << i)) a |= 1u << bit_list[i];
      }
      options.insert(a & 0xFFu);
    }
    for (unsigned a : options) {
      if (!taken.contains(a)) {
        target = a;
        break;
      }
    }
    if (!target) return "";
    const auto up = strap_pins_to_raise(bits->bits, static_cast<std::uint8_t>(*target), bits->base);
    const auto down = strap_pins_to_lower(bits->bits, up);
    auto views = [](const std::vector<std::string>& v) {
      return std::vector<std::string_view>(v.begin(), v.end());
    };
    std::vector<std::string> phrases;
    if (!up.empty()) phrases.push_back(join_and_str(views(up), 3) + " to its supply");
    if (!down.empty()) phrases.push_back(join_and_str(views(down), 3) + " to ground");
    ties = join_and(phrases, 2);
  } else if (const auto* map =
                 std::get_if<kv_library::InterfaceAddress::Strapped>(&decl->address->kind)) {
    std::set<unsigned> options;
    for (const auto& [key, a] : map->map) options.insert(a);
    for (unsigned a : options) {
      if (!taken.contains(a)) {
        target = a;
        break;
      }
    }
    if (!target) return "";
    for (const auto& [key, a] : map->map) {
      if (a != *target) continue;
      ties = join_and(strap_tie_phrases(map->selectors, key), 3);
      break;
    }
  } else {
    return "";
  }
  if (ties.empty()) return "";
  return ": move `" + path + "` to " + address_text(*target) + " (tie " + ties + ")";
}

// address_tie_names of each strapped map a check meets, made once per map:
// every target of one part reads the same map.
class TieNames {
 public:
  const std::set<std::string>& of(const kv_library::InterfaceAddress::Strapped& strapped) {
    for (const auto& [map, names] : kept_) {
      if (map == &strapped) return names;
    }
    return kept_.emplace_back(&strapped, address_tie_names(strapped.map)).second;
  }

 private:
  std::vector<std::pair<const kv_library::InterfaceAddress::Strapped*, std::set<std::string>>>
      kept_;
};

// interface_i2c_address, with the tie names kept across the targets.
I2cAddress i2c_address_with(const ErcContext& context, const ErcInterface& record,
                            TieNames& tie_names);

void check_addresses(const ErcContext& ctx, const RecordKinds& kinds, const OwnNets& own,
                     Findings& findings) {
  std::map<std::size_t, std::vector<AddressClaim>> buses;
  TieNames tie_names;
  for (const ErcInterface* target : kinds.of(I2C_TARGET)) {
    const ErcInterface& r = *target;
    const auto sda = own.of(r, KEY_SDA, "SDA");
    if (sda.empty() || ground_or_powered(ctx.power, sda.front())) continue;
    I2cAddress address = i2c_address_with(ctx, r, tie_names);
    if (address.kind == I2cAddress::Kind::unknown) continue;
    buses[sda.front()].push_back(
        {&r, address.kind == I2cAddress::Kind::known, std::move(address.addresses)});
  }
  std::vector<std::uint8_t> claimed;  // scratch: one bus's addresses
  for (const auto& [net, claims] : buses) {
    // Most buses hold each address once, and have nothing to report: they
    // are passed over before any map of them is made.
    claimed.clear();
    for (const AddressClaim& claim : claims) {
      claimed.insert(claimed.end(), claim.addresses.begin(), claim.addresses.end());
    }
    std::sort(claimed.begin(), claimed.end());
    if (std::adjacent_find(claimed.begin(), claimed.end()) == claimed.end()) continue;
    std::map<unsigned, std::vector<AddressEntry>> map;
    // Every address any target claims, its own or a variant's: a move never
    // lands where a variant part may answer.
    std::set<unsigned> taken;
    std::vector<const ErcInterface*> targets;
    for (std::size_t i = 0; i < claims.size(); ++i) {
      targets.push_back(claims[i].record);
      for (std::uint8_t a : claims[i].addresses) {
        map[a].push_back({i, claims[i].known});
        taken.insert(a);
      }
    }
    const std::string& net_name = ctx.netlist.nets[net].name;
    const std::string net_subject = ctx.net_subject(net);
    for (const auto& [address, list] : map) {
      const std::vector<std::size_t> known = definite_address_entries(list);
      const std::vector<std::size_t> variant = variant_address_entries(list);
      if (known.empty() || list.size() < 2) continue;
      std::size_t certain = known.size();
      for (std::size_t w : variant) {
        const bool cornered =
            std::all_of(claims[w].addresses.begin(), claims[w].addresses.end(), [&](unsigned a) {
              auto it = map.find(a);
              return it != map.end() &&
                     std::any_of(it->second.begin(), it->second.end(), [&](const AddressEntry& e) {
                       return e.definite && e.target != w;
                     });
            });
        if (cornered) ++certain;
      }
      std::string suffix;
      for (std::size_t k : known) {
        suffix = move_suffix(ctx, claims[k], taken);
        if (!suffix.empty()) break;
      }
      if (suffix.empty()) suffix = ": give one of them another address, or put it on another bus";
      const std::string text = address_text(address);
      std::vector<std::size_t> all;
      for (const AddressEntry& e : list) all.push_back(e.target);
      std::string message;
      Severity severity = Severity::error;
      if (certain >= 2) {
        message = join_and(describe_address_entries(ctx, targets, list), 4) + " both answer at " +
                  text + " on the I²C bus `" + net_name + "`, so they'd reply at once" + suffix;
      } else {
        severity = Severity::warning;
        const std::string alternative =
            suffix.starts_with(": move") ? ", or" + suffix.substr(1) : std::string();
        message = join_and(describe_targets(ctx, targets, variant), 3) + " may answer at " + text +
                  " on the I²C bus `" + net_name + "` depending on " +
                  (variant.size() == 1 ? "its" : "their") + " variant, where " +
                  join_and(describe_targets(ctx, targets, known), 3) +
                  " already answers: use a variant at another address" + alternative;
      }
      Finding f =
          Finding::make("erc.i2c.address", net_subject + "." + text, severity, std::move(message))
              .with_net(net_name);
      for (std::size_t i : all) f = std::move(f).with_part(part_path(ctx, *claims[i].record));
      findings.push(std::move(f).with_prompt("Give each I²C target on `" + net_name +
                                             "` its own address (" + text + " is taken twice)" +
                                             suffix + "."));
    }
  }
}

// ---- phase 5: termination ----

Severity severity_of(kv_library::Severity s) {
  switch (s) {
    case kv_library::Severity::error:
      return Severity::error;
    case kv_library::Severity::warning:
      return Severity::warning;
    case kv_library::Severity::info:
      return Severity::info;
  }
  return Severity::warning;
}

void dispatch_termination(const ErcContext& ctx, const RecordKinds& kinds, const OwnNets& own,
                          Findings& findings) {
  struct Requirement {
    const kv_library::InterfaceType* type;
    const kv_library::requirement::Termination* termination;
  };
  std::map<std::tuple<std::string, std::size_t, std::size_t>, bool> buses;
  std::map<std::string, Requirement> requirements;
  for (const ErcInterface* record : kinds.of(TERMINATED)) {
    const ErcInterface& r = *record;
    const kv_library::requirement::Termination* term = nullptr;
    for (const auto& req : r.type->requires_) {
      term = std::get_if<kv_library::requirement::Termination>(&req);
      if (term) break;
    }
    if (!term) continue;
    const auto a = own.of(r, term->signals[0]);
    const auto b = own.of(r, term->signals[1]);
    if (a.empty() || b.empty() || a.front() == b.front()) continue;
    bool& node = buses[{r.type->id, a.front(), b.front()}];
    node = node || r.role == "node";
    requirements.try_emplace(r.type->id, Requirement{r.type, term});
  }
  for (const auto& [key, node] : buses) {
    const Requirement& req = requirements.at(std::get<0>(key));
    const auto parsed = kv_model::parse_value(req.termination->value, Quantity::Resistance);
    if (!parsed) continue;
    TerminationBus bus;
    if (req.type->id == "can-bus") {
      bus = {"can", "CAN", "bus", Severity::warning};
    } else {
      bus = {req.type->id, req.type->name, "line", Severity::info};
    }
    if (req.termination->severity) bus.severity = severity_of(*req.termination->severity);
    check_can_termination(ctx, bus, {req.termination->value, parsed->value}, std::get<1>(key),
                          std::get<2>(key), node, findings);
  }
}

// ---- phase 6: CAN logic levels ----

void check_can_logic(const ErcContext& ctx, const RecordKinds& kinds, const OwnNets& own,
                     Findings& findings) {
  const Expansion& ex = ctx.expansion;
  // can_logic_controllers' list.
  const std::vector<const ErcInterface*>& controllers = kinds.of(CAN_LOGIC_CONTROLLER);
  // Every node of a bus has a controller and a transceiver: each one's TXD
  // and RXD nets are found once, not once per transceiver and controller.
  struct Lines {
    std::span<const std::size_t> txd, rxd;
  };
  auto lines_of = [&](const ErcInterface& r) {
    return Lines{own.of(r, KEY_TXD, "TXD"), own.of(r, KEY_RXD, "RXD")};
  };
  std::vector<Lines> controller_lines;
  controller_lines.reserve(controllers.size());
  for (const ErcInterface* k : controllers) controller_lines.push_back(lines_of(*k));
  // The own nets are ascending and once each, so two lines share a net
  // exactly when share_net says so.
  auto share = [](std::span<const std::size_t> a, std::span<const std::size_t> b) {
    return share_net(a, b);
  };
  for (const ErcInterface* transceiver : kinds.of(CAN_LOGIC_TRANSCEIVER)) {
    const ErcInterface& t = *transceiver;
    const ErcInterface* c = nullptr;
    const Lines own = lines_of(t);
    for (std::size_t i = 0; i < controllers.size(); ++i) {
      if (share(controller_lines[i].txd, own.txd) || share(controller_lines[i].rxd, own.rxd)) {
        c = controllers[i];
        break;
      }
    }
    if (!c) continue;
    const auto& t_rxd = pins_of(t, "RXD");
    const auto& c_rxd = pins_of(*c, "RXD");
    if (t_rxd.empty() || c_rxd.empty()) continue;
    const auto vt = ctx.io_supply(t.component, t_rxd.front());
    if (!vt) continue;
    const ExpandedPart& tp = ex.components[t.component];
    const ExpandedPart& cp = ex.components[c->component];
    std::optional<double> cmax;
    if (cp.library_part) {
      cmax = pin_absolute_max(cp.library_part->part, cp.pins()[c_rxd.front()].number,
                              nominal_voltage_resolver(ctx, c->component));
    }
    const bool overdrive = cmax && *vt > *cmax + 0.05;
    // An overdriven input is the finding whatever the controller's highs
    // are, so their supplies are only read for a transceiver that is not.
    std::optional<double> vc;
    bool too_low = false;
    if (!overdrive) {
      vc = ctx.io_supply(c->component, c_rxd.front());
      if (vc) {
        const auto& t_txd = pins_of(t, "TXD");
        if (!t_txd.empty()) {
          const auto vtx = ctx.io_supply(t.component, t_txd.front());
          too_low = vtx && *vc < 0.7 * *vtx - 0.05;
        }
      }
    }
    if (!overdrive && !too_low) continue;
    bool vio = false;
    for (const kv_library::Pin& pin : tp.pins()) {
      const std::string& n = pin.name;
      if (n.size() == 3 && (n[0] | 0x20) == 'v' && (n[1] | 0x20) == 'i' && (n[2] | 0x20) == 'o') {
        vio = true;
      }
    }
    const std::string advice =
        vio ? "connect `" + tp.path + "`'s VIO to the controller's supply"
            : "use a transceiver with a VIO pin (TJA1051T/3, MCP2562) with VIO on the "
              "controller's supply, or a 3.3 V transceiver (SN65HVD230)";
    {
      auto nets = ctx.logic_level_nets.write();
      for (std::size_t n : component_pin_nets(ctx, t.component, pins_of(t, "TXD"))) nets->insert(n);
      for (std::size_t n : component_pin_nets(ctx, t.component, pins_of(t, "RXD"))) nets->insert(n);
    }
    const std::string t_name = tp.library_part ? tp.library_part->part.name : "";
    const std::string problem =
        overdrive
            ? "`" + tp.path + "` (" + t_name + ") drives RXD at " + volts_text(*vt) + " into `" +
                  cp.path + "`, whose RXD takes at most " + volts_text(*cmax)
            : "`" + tp.path + "` (" + t_name + ") works at " + volts_text(*vt) + " logic, so `" +
                  cp.path + "`'s " + volts_text(*vc) + " TXD highs may not register";
    findings.push(Finding::make("erc.can.logic", tp.path,
                                overdrive ? Severity::error : Severity::warning,
                                problem + ": " + advice)
                      .with_part(tp.path)
                      .with_part(cp.path)
                      .with_prompt("Make `" + tp.path + "` work at `" + cp.path +
                                   "`'s logic level: " + advice + "."));
  }
}

// ---- termination search ----

bool jumper(const ExpandedPart& c) {
  return c.library_part && c.library_part->part.reference == "JP";
}

// The resistance of a terminator element, 0 for a jumper; none for others.
std::optional<double> element_ohms(const ExpandedPart& c) {
  const bool resistance = c.parsed && c.parsed->quantity == Quantity::Resistance;
  if (kv_model::ValueKind::from_name(c.part).value() == kv_model::ValueKind::Resistor) {
    return resistance ? std::optional<double>(c.parsed->value) : std::nullopt;
  }
  if (resistance && c.library_part &&
      c.library_part->part.category == kv_library::Category::passive && c.package &&
      c.package->pins.size() == 2) {
    return c.parsed->value;
  }
  if (jumper(c)) return 0.0;
  return std::nullopt;
}

bool may_enter(const ErcContext& ctx, std::size_t net) {
  if (ctx.power.ground[net] || powered(ctx.power, net)) return false;
  for (const auto& [c, p] : ctx.netlist.nets[net].members) {
    const ExpandedPart& comp = ctx.expansion.components[c];
    if (!comp.fitted()) continue;
    if (!comp.package || comp.package->pins.size() != 2) return false;
    const bool ok =
        kv_model::ValueKind::from_name(comp.part).value() == kv_model::ValueKind::Resistor ||
        (comp.parsed && comp.parsed->quantity == Quantity::Resistance &&
         comp.library_part->part.category == kv_library::Category::passive) ||
        (comp.parsed && comp.parsed->quantity == Quantity::Capacitance) || jumper(comp);
    if (!ok) return false;
  }
  return true;
}

void collect_terminator_chains(const ErcContext& ctx, std::size_t net, std::size_t target,
                               double ohms, std::vector<std::size_t>& chain,
                               std::vector<Terminator>& results) {
  if (chain.size() > 2) return;
  for (const TwoPinLink& link : ctx.two_pin_links(net)) {
    const ExpandedPart& comp = ctx.expansion.components[link.part];
    const auto r = element_ohms(comp);
    if (!r || !link.other) continue;
    if (std::find(chain.begin(), chain.end(), link.part) != chain.end() || *link.other == net) {
      continue;
    }
    chain.push_back(link.part);
    if (*link.other == target) {
      if (std::any_of(chain.begin(), chain.end(), [&](std::size_t c) {
            return ctx.expansion.components[c].is_series_resistor();
          })) {
        results.push_back({chain, ohms + *r});
      }
    } else if (may_enter(ctx, *link.other)) {
      collect_terminator_chains(ctx, *link.other, target, ohms + *r, chain, results);
    }
    chain.pop_back();
  }
}

}  // namespace

// ---- helpers ----

namespace {

// Per net, the far nets of its series parts that are neither ground nor
// powered, with repeats: a step of the walk below, run however many signals
// start from or pass the net. A walk for one signal alone keeps no table: it
// reads the members of each net it meets, in link order, as it comes.
//
// The kept steps are read off the parts, once per check, rather than off
// each net's members: a walk from a signal tied to ground or a rail meets
// that net's every decoupling capacitor, while a board has few series parts.
// A net's members are exactly the pins whose terminals lie on it, so a
// fitted two-pin part on two nets gives the step each of its nets' member
// lists would give, and no other. Only the order of a net's steps differs
// from its members' order, and every walk takes the set of nets it reaches
// (marked as seen, then sorted), never the order it met them in.
class SeriesSteps {
 public:
  SeriesSteps(const ErcContext& context, bool keep) : context_(context) {
    if (!keep) return;
    const std::size_t nets = context.netlist.nets.size();
    // A kept walk asks ground_or_powered of every net it meets, several
    // times over: the answers are read once into a table. Only nets the
    // analysis covers are read ahead; any other is asked as it comes.
    held_.resize(std::min({nets, context.power.ground.size(), context.power.voltage.size()}));
    {
      // ground_or_powered, net after net, through pointers read once: a
      // byte written through the list may alias anything, so the lists'
      // own pointers would be read again after each mark.
      const std::optional<double>* const voltage = context.power.voltage.data();
      std::uint8_t* const held = held_.data();
      auto ground = context.power.ground.begin();
      for (std::size_t n = 0, count = held_.size(); n < count; ++n, ++ground) {
        held[n] = *ground || (voltage[n] && *voltage[n] > 0) ? 1 : 0;
      }
    }
    index_parts(nets);
  }
  // ground_or_powered of the net.
  bool held(std::size_t net) const {
    return net < held_.size() ? held_[net] != 0 : ground_or_powered(context_.power, net);
  }
  // Valid until the next call.
  std::span<const std::size_t> from(std::size_t net) {
    if (net + 1 >= start_.size()) {
      scratch_.clear();
      find(net, scratch_);
      return scratch_;
    }
    return {pool_.data() + start_[net], start_[net + 1] - start_[net]};
  }

 private:
  void find(std::size_t net, std::vector<std::size_t>& out) const {
    each_two_pin_link(context_, net,
                      [&](std::size_t part, const std::optional<std::size_t>& other) {
                        step(net, part, other, out);
                      });
  }
  void step(std::size_t net, std::size_t part, const std::optional<std::size_t>& other,
            std::vector<std::size_t>& out) const {
    if (!other || *other == net) return;
    if (held(*other)) return;
    if (!is_series_part(context_.expansion.components[part])) return;
    out.push_back(*other);
  }
  // Every net's steps as a run of the pool: net n's are pool_[start_[n]] up
  // to pool_[start_[n + 1]]. The steps are counted at start_[n + 2], then
  // placed from start_[n + 1] on, which leaves each run's end there.
  void index_parts(std::size_t nets) {
    const auto& terminal_net = context_.netlist.terminal_net;
    std::vector<std::pair<std::size_t, std::size_t>> steps;  // (net, far net)
    // The fitted two-pin parts are read off the index's marks (one per
    // component), a byte per part where the part's record would take
    // several loads and its package's pin count a division. Whether one is
    // a series part is asked next: it reads the part's own record, and
    // turns away the capacitors and large resistors, most of a board,
    // before any net is looked up.
    const std::uint8_t* const two_pin = context_.index().two_pin.data();
    const ExpandedPart* const parts = context_.expansion.components.data();
    const std::size_t count =
        std::min(context_.index().two_pin.size(), context_.expansion.components.size());
    for (std::size_t k = 0; k < count; ++k) {
      if (two_pin[k] == 0) continue;
      const ExpandedPart& c = parts[k];
      if (!is_series_part(c)) continue;
      const std::size_t t = c.first_terminal;
      if (t + 1 >= terminal_net.size() || !terminal_net[t] || !terminal_net[t + 1]) continue;
      const std::size_t a = *terminal_net[t];
      const std::size_t b = *terminal_net[t + 1];
      if (a == b || a >= nets || b >= nets) continue;
      if (!held(b)) steps.emplace_back(a, b);
      if (!held(a)) steps.emplace_back(b, a);
    }
    start_.assign(nets + 2, 0);
    for (const auto& [net, far] : steps) ++start_[net + 2];
    for (std::size_t n = 2; n < start_.size(); ++n) start_[n] += start_[n - 1];
    pool_.resize(steps.size());
    for (const auto& [net, far] : steps) pool_[start_[net + 1]++] = far;
  }
  const ErcContext& context_;
  std::vector<std::size_t> start_;  // per net and one more, when kept
  std::vector<std::uint8_t> held_;  // per net, when kept: ground_or_powered
  std::vector<std::size_t> pool_;
  std::vector<std::size_t> scratch_;
};

std::set<std::size_t> walk_through_series(const std::vector<std::size_t>& start,
                                          SeriesSteps& steps) {
  std::set<std::size_t> result(start.begin(), start.end());
  std::vector<std::size_t> frontier = start;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::size_t> next;
    for (std::size_t n : frontier) {
      for (std::size_t other : steps.from(n)) {
        if (result.insert(other).second) next.push_back(other);
      }
    }
    frontier = std::move(next);
  }
  return result;
}

std::set<std::size_t> nets_through_series(const ErcContext& context, const ErcInterface& record,
                                          std::string_view signal, SeriesSteps& steps) {
  return walk_through_series(own_nets(context, record, signal), steps);
}

std::vector<SignalReach> signal_reach_with(const ErcContext& context, const ErcInterface& record,
                                           SeriesSteps& steps) {
  std::vector<SignalReach> out;
  for (const auto& [name, pins] : record.signals) {
    const std::set<std::size_t> nets = nets_through_series(context, record, name, steps);
    out.push_back({name, {nets.begin(), nets.end()}});
  }
  return out;
}

// The walk depends on its starting nets alone, and every record on one bus
// starts from the same lines: each distinct start is walked once per check.
//
// Beside each reach it keeps the nets a record can meet another on through
// that signal: none when the signal's own pins sit on ground or a powered
// rail, else the reached nets that are neither. A record's meeting nets are
// those of its signals together, ascending; two records meet on the nets
// both hold.
class ReachMemo {
 public:
  explicit ReachMemo(const ErcContext& context)
      : context_(context),
        steps_(context, true),
        single_(context.netlist.nets.size(), 0),
        seen_(context.netlist.nets.size(), 0) {}
  // Room for the walks of that many signals, each of a net or two, made at
  // once rather than grown walk by walk.
  void reserve(std::size_t signals) {
    walks_.reserve(signals);
    own_pool_.reserve(signals);
    nets_pool_.reserve(2 * signals);
    meeting_pool_.reserve(2 * signals);
  }
  std::vector<SignalReach> of(const ErcInterface& record, std::vector<std::size_t>& meeting) {
    std::vector<ReachView> views;
    meeting.clear();
    of(record, views, meeting);
    resolve(views);
    std::vector<SignalReach> out;
    out.reserve(views.size());
    for (const ReachView& v : views) out.push_back({*v.signal, {v.nets.begin(), v.nets.end()}});
    return out;
  }
  // Appends a view per signal of the record, in signal order, to `views` and
  // the record's meeting nets, ascending, to `meeting`. The views name their
  // walks, and read its nets once `resolve` has run, while the memo lives.
  void of(const ErcInterface& record, std::vector<ReachView>& views,
          std::vector<std::size_t>& meeting) {
    // The record's nets are gathered at the end of `meeting` itself and put
    // in order there: a record's run is written once, with no scratch list
    // copied over.
    const std::size_t opened = meeting.size();
    if (record.signals.empty()) return;
    // pin_net of the record's pins, with the part's first terminal and the
    // netlist's table read once per record: the loop below calls out, so
    // the compiler would read them again for every pin. Each net is handed
    // over as the netlist's table holds it, where a view can read it for as
    // long as the context lives.
    const ExpandedPart& part = context_.expansion.components.at(record.component);
    const std::size_t count = part.pins().size();
    const std::size_t first_terminal = part.first_terminal;
    const std::optional<std::size_t>* const net_of = context_.netlist.terminal_net.data();
    const std::size_t terminals = context_.netlist.terminal_net.size();
    auto net_at = [&](std::size_t pin) -> const std::size_t* {
      if (pin >= count) pin_out_of_package();
      const std::size_t t = first_terminal + pin;
      return t < terminals && net_of[t] ? &*net_of[t] : nullptr;
    };
    std::uint32_t* const single = single_.data();
    const std::size_t single_count = single_.size();
    for (const auto& [name, pins] : record.signals) {
      // Nearly every signal is one pin on one net: its walk is found by the
      // net's own slot, with no start list made; only a start of several
      // nets is hashed.
      const std::size_t* alone = nullptr;
      if (pins.size() == 1) {
        alone = net_at(pins.front());
        if (!alone) start_.clear();
      } else {
        // The start is looked up through one scratch list: most records
        // start where an earlier one did, and need no list of their own.
        start_.clear();
        const std::size_t* first = nullptr;
        for (std::size_t p : pins) {
          if (const std::size_t* n = net_at(p)) {
            if (!first) first = n;
            start_.push_back(*n);
          }
        }
        if (start_.size() > 1) {
          order_indices(start_);
          start_.erase(std::unique(start_.begin(), start_.end()), start_.end());
        }
        if (start_.size() == 1) alone = first;
      }
      std::uint32_t* const slot = alone && *alone < single_count ? single + *alone : nullptr;
      if (slot && *slot == 0) {
        // Most signals start on a net no series part leaves: that walk ends
        // where it starts, and is kept in the slot alone.
        if (steps_.from(*alone).empty()) {
          *slot = steps_.held(*alone) ? LONE_HELD : LONE_MEETS;
        } else if (walks_.size() + 1 < LONE_HELD) {
          *slot = static_cast<std::uint32_t>(walks_.size() + 1);
          const std::size_t one[1] = {*alone};
          start_.assign(1, *alone);
          walk(start_, walked_nets_);
          keep_walk(one, walked_nets_);
        }
      }
      // A lone walk's start, its nets and its meeting net, when the net is
      // neither ground nor powered, are all that one net; another walk's
      // nets are read once `resolve` has run.
      std::span<const std::size_t> nets;
      std::size_t walk_id = 0;
      if (slot && *slot >= LONE_HELD) {
        // Appended in place (emplace_back): this build keeps push_back of
        // an index out of line, a call per net.
        if (*slot == LONE_MEETS) meeting.emplace_back(*alone);
        nets = {alone, 1};
        walk_id = LONE_WALK | *alone;
      } else {
        if (slot && *slot != 0) {
          walk_id = *slot - 1;
        } else {
          // A slot holds a walk's place in 32 bits: past that many walks a
          // new start is hashed instead, which finds the same walk.
          if (alone) start_.assign(1, *alone);
          const auto [at, added] = walked_.try_emplace(start_, walks_.size());
          if (added) {
            walk(start_, walked_nets_);
            keep_walk(start_, walked_nets_);
          }
          walk_id = at->second;
        }
        const Walk& w = walks_[walk_id];
        // A run of a net or two: copied one by one, as a range insert costs
        // more than the copy.
        for (std::size_t k = 0; k < w.meeting_count; ++k) {
          meeting.emplace_back(meeting_pool_[w.meeting_first + k]);
        }
      }
      views.push_back({&name, signal_key(name), pins, nets, nets, walk_id});
    }
    if (meeting.size() - opened > 1) {
      const auto first = meeting.begin() + static_cast<std::ptrdiff_t>(opened);
      // Signals come in the byte order of their names, and a bus's nets
      // are often named after its signals, so many runs are in order
      // already: those are neither sorted nor thinned.
      if (std::adjacent_find(first, meeting.end(), std::greater_equal<>()) != meeting.end()) {
        sort_run(first, meeting.end());
        meeting.erase(std::unique(first, meeting.end()), meeting.end());
      }
    }
  }
  void resolve(std::span<ReachView> views) const {
    for (ReachView& v : views) {
      // Views of a lone walk read their net in place already.
      if (v.walk >= LONE_WALK) continue;
      const Walk& w = walks_[v.walk];
      v.nets = {nets_pool_.data() + w.nets_first, w.nets_count};
      v.own = {own_pool_.data() + w.own_first, w.own_count};
    }
  }

 private:
  // Runs of the two pools below, each ascending.
  struct Walk {
    std::size_t own_first = 0, own_count = 0;  // the start
    std::size_t nets_first = 0, nets_count = 0;
    std::size_t meeting_first = 0, meeting_count = 0;
  };
  // A net's slot: 0 until a signal starts there alone, then 1 + the place
  // of its walk, or one of the marks of a walk that stays on the net, which
  // keeps no walk of its own.
  static constexpr std::uint32_t LONE_HELD = 0xFFFFFFFE;   // on ground or a powered rail
  static constexpr std::uint32_t LONE_MEETS = 0xFFFFFFFF;  // else
  // The walk a view of such a walk names: the net with this bit, which no
  // place in the list reaches, so two views name one walk exactly when
  // they start alike.
  static constexpr std::size_t LONE_WALK = std::size_t{1} << (8 * sizeof(std::size_t) - 1);
  [[noreturn]] static void pin_out_of_package() {
    throw std::out_of_range("a pin index lies within its part's package");
  }
  // Keeps the walk from the start to the nets as the next walk, with the
  // nets it can meet another record on.
  void keep_walk(std::span<const std::size_t> start, std::span<const std::size_t> nets) {
    Walk& w = walks_.emplace_back();
    w.own_first = own_pool_.size();
    w.own_count = start.size();
    for (std::size_t n : start) own_pool_.emplace_back(n);
    w.nets_first = nets_pool_.size();
    w.nets_count = nets.size();
    for (std::size_t n : nets) nets_pool_.emplace_back(n);
    const bool held =
        std::any_of(start.begin(), start.end(), [&](std::size_t n) { return steps_.held(n); });
    w.meeting_first = meeting_pool_.size();
    if (!held) {
      for (std::size_t n : nets) {
        if (!steps_.held(n)) meeting_pool_.emplace_back(n);
      }
    }
    w.meeting_count = meeting_pool_.size() - w.meeting_first;
  }
  // walk_through_series of an ascending start, ascending, with the nets
  // seen marked in one table per check rather than a tree per walk.
  void walk(const std::vector<std::size_t>& start, std::vector<std::size_t>& out) {
    if (++epoch_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0);
      epoch_ = 1;
    }
    auto first_visit = [&](std::size_t n) {
      if (n >= seen_.size()) seen_.resize(n + 1, 0);
      if (seen_[n] == epoch_) return false;
      seen_[n] = epoch_;
      return true;
    };
    out.clear();
    frontier_.clear();
    for (std::size_t n : start) {
      if (first_visit(n)) out.emplace_back(n);
    }
    frontier_.assign(start.begin(), start.end());
    for (int pass = 0; pass < 2; ++pass) {
      next_.clear();
      for (std::size_t n : frontier_) {
        for (std::size_t other : steps_.from(n)) {
          if (first_visit(other)) {
            out.emplace_back(other);
            next_.emplace_back(other);
          }
        }
      }
      frontier_.swap(next_);
    }
    if (out.size() > 1) sort_indices(out);
  }
  const ErcContext& context_;
  SeriesSteps steps_;
  // Starts are looked up, never listed in order, so a hash of their nets will do.
  struct StartHash {
    std::size_t operator()(const std::vector<std::size_t>& start) const noexcept {
      std::size_t h = start.size();
      for (std::size_t n : start) h = (h ^ n) * 0x100000001b3ull;
      return h;
    }
  };
  std::unordered_map<std::vector<std::size_t>, std::size_t, StartHash> walked_;  // -> walks_
  // Per net: 1 + the walk from it alone in walks_, or 0. Both per-net
  // tables are cleared for every check, so they are kept narrow.
  std::vector<std::uint32_t> single_;
  std::vector<Walk> walks_;
  std::vector<std::size_t> own_pool_, nets_pool_, meeting_pool_;
  std::vector<std::size_t> start_;
  std::vector<std::size_t> walked_nets_;  // scratch, sized once for all walks
  std::vector<std::uint8_t> seen_;        // the epoch a net was last seen in
  std::uint8_t epoch_ = 0;
  std::vector<std::size_t> frontier_, next_;
};

}  // namespace

bool SignalReach::reaches(std::size_t net) const {
  return std::binary_search(nets.begin(), nets.end(), net);
}

std::set<std::size_t> signal_nets_through_series(const ErcContext& context,
                                                 const ErcInterface& record,
                                                 std::string_view signal) {
  SeriesSteps steps(context, false);
  return nets_through_series(context, record, signal, steps);
}

std::vector<SignalReach> bus_signal_reach(const ErcContext& context, const ErcInterface& record) {
  SeriesSteps steps(context, false);
  return signal_reach_with(context, record, steps);
}

bool signal_reaches_net(const ErcContext& context, const ErcInterface& record,
                        const std::vector<SignalReach>& reach, std::size_t net) {
  for (const SignalReach& r : reach) {
    const auto own = own_nets(context, record, r.signal);
    if (std::any_of(own.begin(), own.end(),
                    [&](std::size_t n) { return ground_or_powered(context.power, n); })) {
      continue;
    }
    if (r.reaches(net)) return true;
  }
  return false;
}

bool bus_candidate_net(const ErcContext& context, const ErcInterface& record,
                       const std::vector<SignalReach>& reach, std::size_t net) {
  if (context.power.ground[net]) return false;
  if (context.power.supply[net].present() && powered(context.power, net)) return false;
  return signal_reaches_net(context, record, reach, net);
}

bool signal_pair_meets(const std::vector<SignalReach>& a, const std::vector<SignalReach>& b,
                       const std::pair<std::string, std::string>& pair) {
  const SignalReach* x = reach_of(a, pair.first);
  const SignalReach* y = reach_of(b, pair.second);
  return x && y && share_net(x->nets, y->nets);
}

bool sck_meets(const ErcContext& context, const std::set<std::size_t>& sck_nets,
               const ErcInterface& peripheral) {
  for (std::size_t n : own_nets(context, peripheral, "SCK")) {
    if (sck_nets.contains(n)) return true;
  }
  return false;
}

std::string interface_design_ref(const ErcContext& context, const ErcInterface& record) {
  const Expansion& ex = context.expansion;
  const ExpandedPart& comp = ex.components[record.component];
  if (!comp.block) return record.name;
  const std::size_t slash = comp.path.find('/');
  if (slash == std::string::npos) return record.name;
  const std::string block = comp.path.substr(0, slash);
  const std::string inner = comp.path.substr(slash + 1);
  auto top = ex.top.find(block);
  if (top == ex.top.end() || top->second.kind != Expanded::Kind::instance) return record.name;
  const ExpandedBlock& inst = ex.instances[top->second.index];
  if (!inst.block) return record.name;
  const auto* decl = library_interface(context, record);
  const std::string id = decl ? decl->id : std::string();
  for (const kv_library::Port& port : inst.block->ports) {
    if (!port.interface || *port.interface != record.type->id) continue;
    if (port.exports && *port.exports == inner + "." + id) return block + "." + port.id;
    for (const auto& [signal, ref] : port.signals) {
      const std::size_t cut = ref.find_first_of(".#");
      if (cut == std::string::npos) continue;
      const std::string part_id = ref.substr(0, cut);
      const std::string selector =
          ref[cut] == '.' ? ref.substr(cut + 1) : "#" + ref.substr(cut + 1);
      const auto reach = signal_nets_through_series(context, record, signal);
      const std::string path = block + "/" + part_id;
      for (std::size_t c = 0; c < ex.components.size(); ++c) {
        if (ex.components[c].path != path) continue;
        for (std::size_t p : ex.components[c].pins_named(selector)) {
          const auto n = pin_net(ex, context.netlist, c, p);
          if (n && reach.contains(*n)) return block + "." + port.id;
        }
      }
    }
  }
  return record.name;
}

Finding with_connect_fix(Finding finding, const ErcContext& context, const ErcInterface& a,
                         const ErcInterface& b, bool allow_change, std::string prompt) {
  const std::string x = interface_design_ref(context, a);
  const std::string y = interface_design_ref(context, b);
  if (allow_change && x.find('/') == std::string::npos && y.find('/') == std::string::npos) {
    kv_json::Object record;
    record.insert("nets", kv_json::Value(kv_json::Array{connect_entry(x, y)}));
    return std::move(finding).with_changes("Connect `" + x + "` and `" + y + "`",
                                           std::move(record));
  }
  return std::move(finding).with_prompt(std::move(prompt));
}

kv_json::Object part_value_change(const ErcContext& context, std::size_t component,
                                  std::string_view value) {
  kv_json::Object record;
  record.insert("parts", kv_json::Value(kv_json::Array{kv_json::Value(
                             context.part_change(component, "value", kv_json::Value(value)))}));
  return record;
}

Finding with_pull_up_value_fix(Finding finding, const ErcContext& context, double max_ohms,
                               std::size_t pull_ups, double min_ohms, std::size_t first_pull_up,
                               double supply, std::string_view net) {
  const StandardPullUp* pick = nullptr;
  for (const StandardPullUp& s : STANDARD_PULL_UPS) {
    if (s.ohms <= max_ohms && s.ohms >= min_ohms) {
      pick = &s;
      break;
    }
  }
  if (pick && pull_ups == 1) {
    return std::move(finding).with_changes("Use " + ohms_text(pick->ohms),
                                           part_value_change(context, first_pull_up, pick->text));
  }
  return std::move(finding).with_prompt("Make the pull-up on `" + std::string(net) + "` at most " +
                                        ohms_text(cut_two_digits(max_ohms)) + " (from " +
                                        volts_text(supply) + ").");
}

std::string signal_net_name(const ErcContext& context, const ErcInterface& record,
                            std::string_view signal) {
  const auto nets = own_nets(context, record, signal);
  return nets.empty() ? std::string() : context.netlist.nets[nets.front()].name;
}

bool signal_stays_in_block(const ErcContext& context, const ErcInterface& record,
                           std::string_view signal) {
  const std::string& path = part_path(context, record);
  const std::size_t slash = path.find('/');
  if (slash == std::string::npos) return false;
  const std::string prefix = path.substr(0, slash + 1);
  for (std::size_t n : own_nets(context, record, signal)) {
    for (const auto& [c, p] : context.netlist.nets[n].members) {
      if (!context.expansion.components[c].path.starts_with(prefix)) return false;
    }
  }
  return true;
}

std::optional<std::string> address_pin_tie(const ErcContext& context, std::size_t component,
                                           std::size_t pin, const std::set<std::string>& ties) {
  const auto net = pin_net(context.expansion, context.netlist, component, pin);
  if (!net) return std::nullopt;
  if (context.power.ground[*net]) return "GND";
  const ExpandedPart& comp = context.expansion.components[component];
  for (const std::string& name : ties) {
    if (name.size() == 3 && (name[0] | 0x20) == 'g' && (name[1] | 0x20) == 'n' &&
        (name[2] | 0x20) == 'd') {
      continue;
    }
    for (std::size_t p : comp.pins_named(name)) {
      if (p == pin) continue;
      const auto other = pin_net(context.expansion, context.netlist, component, p);
      if (other && *other == *net) return name;
    }
  }
  return std::nullopt;
}

I2cAddress interface_i2c_address(const ErcContext& context, const ErcInterface& record) {
  TieNames tie_names;
  return i2c_address_with(context, record, tie_names);
}

namespace {

I2cAddress i2c_address_with(const ErcContext& context, const ErcInterface& record,
                            TieNames& tie_names) {
  const I2cAddress unknown;
  const auto* decl = library_interface(context, record);
  if (!decl || !decl->address) return unknown;
  const auto& kind = decl->address->kind;
  const Expansion& ex = context.expansion;
  const ExpandedPart& comp = ex.components[record.component];
  if (const auto* f = std::get_if<kv_library::InterfaceAddress::Fixed>(&kind)) {
    return {I2cAddress::Kind::known, {f->addresses.begin(), f->addresses.end()}};
  }
  if (const auto* o = std::get_if<kv_library::InterfaceAddress::OneOf>(&kind)) {
    return {I2cAddress::Kind::variant, {o->addresses.begin(), o->addresses.end()}};
  }
  if (const auto* b = std::get_if<kv_library::InterfaceAddress::Bits>(&kind)) {
    unsigned address = b->base;
    for (const auto& [name, bit] : b->bits) {
      const auto pins = comp.pins_named(name);
      if (pins.empty()) return unknown;
      const auto net = pin_net(ex, context.netlist, record.component, pins.front());
      if (!net) return unknown;
      bool high = false;
      if (context.power.ground[*net]) {
        high = false;
      } else if (context.net_is_supply(*net)) {
        high = true;
      } else {
        const bool up = !context.pull_ups(*net).empty();
        const bool down = !context.pull_downs(*net).empty();
        bool driven = false;
        for (const auto& [m, mp] : context.netlist.nets[*net].members) {
          const ExpandedPart& other = ex.components[m];
          if (m != record.component && other.fitted() && drives(other.pins()[mp].type)) {
            driven = true;
          }
        }
        if (up && !down && !driven) {
          high = true;
        } else if (down && !up && !driven) {
          high = false;
        } else {
          return unknown;
        }
      }
      if (high) address |= 1u << (bit % 8);
    }
    return {I2cAddress::Kind::known, {static_cast<std::uint8_t>(address & 0xFFu)}};
  }
  const auto& strapped = std::get<kv_library::InterfaceAddress::Strapped>(kind);
  const auto ties = strap_pin_ties(context, record, strapped.selectors, tie_names.of(strapped));
  if (!ties) return unknown;
  const auto it = strapped.map.find(*ties);
  if (it == strapped.map.end()) return unknown;
  return {I2cAddress::Kind::known, {it->second}};
}

}  // namespace

std::vector<Terminator> find_terminators(const ErcContext& context, std::size_t a, std::size_t b) {
  std::vector<Terminator> found;
  std::vector<std::size_t> chain;
  collect_terminator_chains(context, a, b, 0.0, chain, found);
  distinct_terminators(context, found);
  return found;
}

void check_can_termination(const ErcContext& context, const TerminationBus& bus,
                           const TerminationValue& value, std::size_t a, std::size_t b,
                           bool report_missing, Findings& findings) {
  const Expansion& ex = context.expansion;
  const auto terminators = find_terminators(context, a, b);
  const std::string subject = context.net_subject(a);
  const std::string& net_a = context.netlist.nets[a].name;
  const std::string& net_b = context.netlist.nets[b].name;
  const std::string bus_name = bus.label + " " + bus.noun;
  const std::string value_text = ohms_text(value.ohms);
  const std::string half = ohms_text(value.ohms / 2);
  if (terminators.empty()) {
    if (!report_missing) return;
    const std::string message =
        bus.severity == Severity::info
            ? bus_name + " `" + net_a + "`/`" + net_b + "` has no " + value_text +
                  " terminator on this board: right for a node in the middle of the line, but "
                  "the nodes at both ends of the cable need one. Add one on a solder jumper so "
                  "this board can be either"
            : bus_name + " `" + net_a + "`/`" + net_b + "` has no " + value_text +
                  " terminator on this board: a bus needs one at each end. Add one (on a solder "
                  "jumper if this node may sit mid-bus), or waive this if the bus is terminated "
                  "elsewhere";
    Finding f = Finding::make("erc." + bus.word + ".termination", subject, bus.severity, message)
                    .with_net(net_a)
                    .with_net(net_b);
    const auto label_a = context.net_label(a);
    const auto label_b = context.net_label(b);
    if (label_a && label_b) {
      const std::string r = context.unique_part_name("r_term");
      const std::string jp = context.unique_part_name("jp_term");
      kv_json::Object resistor;
      resistor.insert("id", kv_json::Value(r));
      resistor.insert("part", kv_json::Value("resistor"));
      resistor.insert("value", kv_json::Value(value.text + " 1%"));
      resistor.insert("package", kv_json::Value("0603"));
      resistor.insert("name", kv_json::Value(bus.label + " terminator"));
      kv_json::Object jumper_part;
      jumper_part.insert("id", kv_json::Value(jp));
      jumper_part.insert("part", kv_json::Value("solder-jumper-2"));
      jumper_part.insert("name", kv_json::Value("Termination"));
      kv_json::Object record;
      record.insert("parts",
                    kv_json::Value(kv_json::Array{kv_json::Value(std::move(resistor)),
                                                  kv_json::Value(std::move(jumper_part))}));
      record.insert("nets", kv_json::Value(kv_json::Array{connect_entry(r + ".1", *label_a),
                                                          connect_entry(r + ".2", jp + ".1"),
                                                          connect_entry(jp + ".2", *label_b)}));
      f = std::move(f).with_changes("Add a " + value_text + " terminator on a solder jumper",
                                    std::move(record));
    }
    findings.push(std::move(f));
    return;
  }
  if (terminators.size() >= 2) {
    const std::vector<std::string> list = describe_terminators(context, terminators);
    findings.push(
        Finding::make("erc." + bus.word + ".terminators", subject, Severity::warning,
                      bus_name + " `" + net_a + "`/`" + net_b + "` has " +
                          std::to_string(terminators.size()) + " terminators on this board (" +
                          join_and(list, 4) + "): a " + bus.noun +
                          " has exactly two, one at each end, so a board usually "
                          "carries at most one")
            .with_net(net_a)
            .with_net(net_b)
            .with_prompt("Keep one terminator between `" + net_a + "` and `" + net_b + "`."));
  }
  for (const Terminator& t : terminators) {
    if (t.ohms >= 0.8333333333333334 * value.ohms && t.ohms <= 1.1666666666666667 * value.ohms) {
      continue;
    }
    std::size_t named = t.parts.front();
    for (std::size_t c : t.parts) {
      if (ex.components[c].is_series_resistor()) {
        named = c;
        break;
      }
    }
    const std::string& part = ex.components[named].path;
    findings.push(Finding::make("erc." + bus.word + ".termination-value", part, Severity::warning,
                                "The " + bus.label + " terminator `" + part + "` between `" +
                                    net_a + "` and `" + net_b + "` is " + ohms_text(t.ohms) +
                                    ": use " + value_text + " (or two " + half + " halves)")
                      .with_part(part)
                      .with_prompt("Make `" + part + "` " + value_text + "."));
  }
}

// ---- steps ----

std::vector<std::vector<SignalReach>> bus_signal_reaches(
    const ErcContext& context, const std::vector<ErcInterface>& records,
    std::vector<std::vector<std::size_t>>& meeting) {
  std::vector<std::vector<SignalReach>> out;
  out.reserve(records.size());
  meeting.assign(records.size(), {});
  ReachMemo memo(context);
  for (std::size_t i = 0; i < records.size(); ++i) out.push_back(memo.of(records[i], meeting[i]));
  return out;
}

std::vector<std::size_t> shared_bus_nets(const ErcContext& context, const ErcInterface& a,
                                         const ErcInterface& b, const std::vector<SignalReach>& ra,
                                         const std::vector<SignalReach>& rb) {
  std::set<std::size_t> out;
  for (const SignalReach& r : ra) {
    const auto own = own_nets(context, a, r.signal);
    if (std::any_of(own.begin(), own.end(),
                    [&](std::size_t n) { return ground_or_powered(context.power, n); })) {
      continue;
    }
    for (std::size_t n : r.nets) {
      if (!ground_or_powered(context.power, n) && signal_reaches_net(context, b, rb, n)) {
        out.insert(n);
      }
    }
  }
  return {out.begin(), out.end()};
}

std::vector<std::string> joined_signal_names(
    const std::vector<SignalReach>& ra, const std::vector<SignalReach>& rb,
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> out;
  for (const auto& pair : pairs) {
    if (signal_pair_meets(ra, rb, pair)) out.push_back(pair.first);
  }
  return out;
}

std::set<std::string> crossed_signal_names(
    const std::map<std::pair<std::string, std::string>, std::size_t>& crossed) {
  std::set<std::string> out;
  for (const auto& [key, net] : crossed) {
    out.insert(key.first);
    out.insert(key.second);
  }
  return out;
}

std::vector<std::string> unreached_pair_pins(
    const ErcContext& context,
    const std::vector<std::pair<const ErcInterface*, std::size_t>>& pins) {
  std::vector<std::string> out;
  for (const auto& [record, pin] : pins) {
    if (context.pin_reaches_other_part(record->component, pin)) continue;
    out.push_back(context.expansion.components[record->component].pin_ref(pin));
  }
  return out;
}

std::vector<const ErcInterface*> spi_peripherals_on_clock(
    const ErcContext& context, const ErcInterface& controller, const std::set<std::size_t>& clock,
    const std::vector<ErcInterface>& records) {
  std::vector<const ErcInterface*> out;
  for (const ErcInterface& p : records) {
    if (record_is(p, "spi", "peripheral") && p.component != controller.component &&
        sck_meets(context, clock, p)) {
      out.push_back(&p);
    }
  }
  return out;
}

std::vector<const ErcInterface*> can_logic_controllers(const std::vector<ErcInterface>& records) {
  std::vector<const ErcInterface*> out;
  for (const ErcInterface& r : records) {
    if (record_is(r, "can-logic", "controller")) out.push_back(&r);
  }
  return out;
}

std::vector<std::string> pull_up_paths(const ErcContext& context,
                                       const std::vector<ResistorLink>& pull_ups) {
  std::vector<std::string> out;
  for (const ResistorLink& r : pull_ups) out.push_back(context.expansion.components[r.part].path);
  return out;
}

std::vector<double> known_pull_up_values(const std::vector<ResistorLink>& pull_ups) {
  std::vector<double> out;
  for (const ResistorLink& r : pull_ups) {
    if (r.resistance) out.push_back(*r.resistance);
  }
  return out;
}

std::vector<std::size_t> definite_address_entries(const std::vector<AddressEntry>& entries) {
  std::vector<std::size_t> out;
  for (const AddressEntry& e : entries) {
    if (e.definite) out.push_back(e.target);
  }
  return out;
}

std::vector<std::size_t> variant_address_entries(const std::vector<AddressEntry>& entries) {
  std::vector<std::size_t> out;
  for (const AddressEntry& e : entries) {
    if (!e.definite) out.push_back(e.target);
  }
  return out;
}

std::vector<std::string> describe_targets(const ErcContext& context,
                                          const std::vector<const ErcInterface*>& targets,
                                          const std::vector<std::size_t>& indices) {
  std::vector<std::string> out;
  for (std::size_t i : indices) {
    const ExpandedPart& comp = context.expansion.components[targets.at(i)->component];
    out.push_back("`" + comp.path + "` (" +
                  (comp.library_part ? comp.library_part->part.name : std::string()) + ")");
  }
  return out;
}

std::vector<std::string> describe_address_entries(const ErcContext& context,
                                                  const std::vector<const ErcInterface*>& targets,
                                                  const std::vector<AddressEntry>& entries) {
  std::vector<std::size_t> indices;
  for (const AddressEntry& e : entries) indices.push_back(e.target);
  return describe_targets(context, targets, indices);
}

std::vector<std::string> strap_pins_to_raise(const std::map<std::string, std::uint8_t>& bits,
                                             std::uint8_t address, std::uint8_t base) {
  std::vector<std::string> out;
  for (const auto& [pin, bit] : bits) {
    const unsigned mask = 1u << (bit % 8);
    if ((address & mask) && !(base & mask)) out.push_back(pin);
  }
  return out;
}

std::vector<std::string> strap_pins_to_lower(const std::map<std::string, std::uint8_t>& bits,
                                             const std::vector<std::string>& raise) {
  std::vector<std::string> out;
  for (const auto& [pin, bit] : bits) {
    if (std::find(raise.begin(), raise.end(), pin) == raise.end()) out.push_back(pin);
  }
  return out;
}

std::vector<std::string> strap_tie_phrases(const std::vector<std::string>& pins,
                                           const std::vector<std::string>& key) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pins.size() && i < key.size(); ++i) {
    out.push_back(pins[i] + " to " + key[i]);
  }
  return out;
}

std::set<std::string> address_tie_names(
    const std::map<std::vector<std::string>, std::uint8_t>& map) {
  std::set<std::string> out;
  for (const auto& [key, address] : map) out.insert(key.begin(), key.end());
  return out;
}

std::optional<std::vector<std::string>> strap_pin_ties(const ErcContext& context,
                                                       const ErcInterface& record,
                                                       const std::vector<std::string>& pins,
                                                       const std::set<std::string>& ties) {
  const ExpandedPart& comp = context.expansion.components[record.component];
  std::vector<std::string> out;
  for (const std::string& name : pins) {
    const auto found = comp.pins_named(name);
    if (found.empty()) return std::nullopt;
    auto tie = address_pin_tie(context, record.component, found.front(), ties);
    if (!tie) return std::nullopt;
    out.push_back(std::move(*tie));
  }
  return out;
}

void distinct_terminators(const ErcContext& context, std::vector<Terminator>& candidates) {
  std::set<std::vector<std::size_t>> seen;
  std::erase_if(candidates, [&](const Terminator& t) {
    std::vector<std::size_t> resistors;
    for (std::size_t c : t.parts) {
      if (context.expansion.components[c].is_series_resistor()) resistors.push_back(c);
    }
    order_indices(resistors);
    return !seen.insert(std::move(resistors)).second;
  });
}

std::vector<std::string> describe_terminators(const ErcContext& context,
                                              const std::vector<Terminator>& terminators) {
  std::vector<std::string> out;
  for (const Terminator& t : terminators) {
    std::string joined;
    for (const std::string& q : quoted_component_paths(context, t.parts)) {
      joined += (joined.empty() ? "" : " + ") + q;
    }
    out.push_back(joined + " (" + ohms_text(t.ohms) + ")");
  }
  return out;
}

void check_buses(const ErcContext& context, Findings& findings) {
  const std::vector<ErcInterface>& records = collect_interfaces(context);
  // Read once: the loops below call out, so the compiler reads it again on
  // every turn, a division by the record's size each time.
  const std::size_t record_count = records.size();
  // Each record's side of shared_bus_nets once; a pair meets where both hold.
  // bus_signal_reaches' lists, kept as views of the memo's walks, record
  // after record in one list each: reach_start[i] and meet_start[i] open
  // record i's runs.
  ReachMemo memo(context);
  std::vector<ReachView> reach_pool;
  std::vector<std::size_t> meet_pool;
  std::vector<std::size_t> reach_start(records.size() + 1, 0);
  std::vector<std::size_t> meet_start(records.size() + 1, 0);
  {
    std::size_t signals = 0;
    for (const ErcInterface& r : records) signals += r.signals.size();
    reach_pool.reserve(signals);
    meet_pool.reserve(2 * signals);
    memo.reserve(signals);
  }
  for (std::size_t i = 0; i < record_count; ++i) {
    memo.of(records[i], reach_pool, meet_pool);
    reach_start[i + 1] = reach_pool.size();
    meet_start[i + 1] = meet_pool.size();
  }
  memo.resolve(reach_pool);
  auto reach = [&](std::size_t i) {
    return std::span<const ReachView>(reach_pool.data() + reach_start[i],
                                      reach_start[i + 1] - reach_start[i]);
  };
  auto meet = [&](std::size_t i) {
    return std::span<const std::size_t>(meet_pool.data() + meet_start[i],
                                        meet_start[i + 1] - meet_start[i]);
  };
  // A pair that meets on no net has nothing to report, so each record is
  // paired only with the later records on its meeting nets, in record order.
  // The records on each net, ascending, laid out net after net in one list
  // (net n's run is on_net[start[n + 1]] up to on_net[start[n + 2]]),
  // rather than a list per net.
  const std::size_t nets = context.netlist.nets.size();
  // First the end of each net's run at start[n + 1], then, filled from the
  // last record back, its opening there: each run ends ascending, and the
  // end of one run is the opening of the next, with the last end kept at
  // start[nets + 1]. The table is its own cursor, so none is copied.
  std::vector<std::size_t> start(nets + 2, 0);
  for (std::size_t i = 0; i < record_count; ++i) {
    for (std::size_t n : meet(i)) {
      if (n < nets) ++start[n + 1];
    }
  }
  for (std::size_t n = 1; n < nets; ++n) start[n + 1] += start[n];
  start[nets + 1] = start[nets];
  // Where each record went in each of its nets' runs, per entry of
  // meet_pool: the pairing below takes the records in order, and finds the
  // later ones on a net just after the record itself.
  std::vector<std::size_t> on_net(start[nets]);
  std::vector<std::size_t> place(meet_pool.size());
  for (std::size_t i = record_count; i-- > 0;) {
    for (std::size_t e = meet_start[i]; e < meet_start[i + 1]; ++e) {
      const std::size_t n = meet_pool[e];
      if (n < nets) {
        place[e] = --start[n + 1];
        on_net[place[e]] = i;
      }
    }
  }
  // Each record's class: the first record of its type and role stands for it.
  std::vector<std::size_t> class_of(records.size(), 0);
  std::vector<std::size_t> class_record;  // per class, its first record
  // Per class, its type, scanned as one flat list: the role is compared
  // only where the type is the record's.
  std::vector<const kv_library::InterfaceType*> class_type;
  // Per class, the class of the record that last came after one of it: the
  // parts of a design repeat, and so does the order of their interfaces, so
  // that guess is tried before the list is scanned.
  std::vector<std::size_t> class_after;
  auto is_class = [&](std::size_t k, const ErcInterface& r) {
    return class_type[k] == r.type && records[class_record[k]].role == r.role;
  };
  for (std::size_t i = 0; i < record_count; ++i) {
    const ErcInterface& r = records[i];
    const std::size_t guess = i == 0 ? class_type.size() : class_after[class_of[i - 1]];
    std::size_t k = 0;
    if (guess < class_type.size() && is_class(guess, r)) {
      k = guess;
    } else {
      while (k < class_type.size() && !is_class(k, r)) ++k;
      if (k == class_type.size()) {
        class_record.push_back(i);
        class_type.push_back(r.type);
        class_after.push_back(static_cast<std::size_t>(-1));
      }
    }
    if (i > 0) class_after[class_of[i - 1]] = k;
    class_of[i] = k;
  }
  const std::size_t classes = class_record.size();
  const OwnNets own(records, reach_pool, reach_start.data());
  std::vector<std::uint8_t> class_kind(classes);
  for (std::size_t k = 0; k < classes; ++k) class_kind[k] = record_kind(records[class_record[k]]);
  std::vector<std::uint8_t> record_kinds(records.size());
  for (std::size_t i = 0; i < record_count; ++i) record_kinds[i] = class_kind[class_of[i]];
  const RecordKinds kinds(records, record_kinds);
  // The nodes of one bus are records alike: of one class, with the same
  // signals walked from the same nets. A pair of such records answers as an
  // earlier pair of their likes did whenever that one's silence came from
  // their likeness alone, so each record names the first record it is like
  // (found among those on its first meeting net, the only ones that can be)
  // and a silent pair of likes is kept to stand for the pairs after it.
  auto alike = [&](std::size_t x, std::size_t y) {
    if (class_of[x] != class_of[y]) return false;
    const auto rx = reach(x);
    const auto ry = reach(y);
    if (rx.size() != ry.size()) return false;
    for (std::size_t k = 0; k < rx.size(); ++k) {
      const ReachView& u = rx[k];
      const ReachView& v = ry[k];
      if (u.walk != v.walk || u.pins.empty() != v.pins.empty() ||
          !same_signal(u.key, *u.signal, v.key, *v.signal)) {
        return false;
      }
    }
    return true;
  };
  std::vector<std::size_t> like(records.size());
  std::vector<std::uint8_t> liked(record_count, 0);  // some later record is like it
  for (std::size_t i = 0; i < record_count; ++i) {
    like[i] = i;
    const auto m = meet(i);
    if (m.empty() || m.front() >= nets) continue;
    for (std::size_t k = start[m.front() + 1]; k < start[m.front() + 2] && on_net[k] < i; ++k) {
      const std::size_t other = on_net[k];
      if (like[other] == other && alike(other, i)) {
        like[i] = other;
        liked[other] = 1;
        break;
      }
    }
  }
  auto check_pairs = [&](Findings& found) {
    std::vector<PairClass> pair_classes(classes * classes);
    // Room for the later records of any record, twice, and for the nets of
    // any record: written in place, with no list grown or cut per record.
    // A union of runs of distinct records holds each record once.
    std::vector<std::size_t> later_room(record_count), merged_room(record_count);
    std::size_t most_meeting = 0;
    for (std::size_t i = 0; i < record_count; ++i) {
      most_meeting = std::max(most_meeting, meet_start[i + 1] - meet_start[i]);
    }
    std::vector<std::size_t> shared(most_meeting);
    PairingCache pairings;
    std::vector<std::pair<std::size_t, std::size_t>> silent;  // pairs of likes, ascending
    // The last pair of likes found among them: a pair once kept stays kept,
    // and a record's later records on one bus are mostly likes of one, so
    // most asks are the one before again.
    std::optional<std::pair<std::size_t, std::size_t>> last_silent;
    for (std::size_t i = 0; i < record_count; ++i) {
      // Each net's later records are ascending and once each, and the nets
      // of one bus hold mostly the same records: the runs are merged as
      // they come, rather than laid end to end and sorted, which moves each
      // record of a second run back past most of the first.
      std::size_t* later = later_room.data();
      std::size_t* merged = merged_room.data();
      std::size_t later_count = 0;
      for (std::size_t e = meet_start[i]; e < meet_start[i + 1]; ++e) {
        const std::size_t n = meet_pool[e];
        if (n >= nets) continue;
        // on_net[place[e]] is record i itself.
        const std::size_t* const at = on_net.data() + place[e] + 1;
        const std::size_t* const last = on_net.data() + start[n + 2];
        if (at == last) continue;
        if (later_count == 0) {
          later_count = static_cast<std::size_t>(std::copy(at, last, later) - later);
          continue;
        }
        later_count = static_cast<std::size_t>(
            std::set_union(later, later + later_count, at, last, merged) - merged);
        std::swap(later, merged);
      }
      for (std::size_t j : std::span<const std::size_t>(later, later_count)) {
        const std::pair<std::size_t, std::size_t> likes{like[i], like[j]};
        // Only a record like an earlier one can meet a pair already judged,
        // and only a pair with a later like is worth keeping.
        if (like[i] != i || like[j] != j) {
          if (last_silent == likes) continue;
          if (std::binary_search(silent.begin(), silent.end(), likes)) {
            last_silent = likes;
            continue;
          }
        }
        const bool quiet =
            check_pair(context, records[i], records[j], reach(i), reach(j), meet(i), meet(j),
                       pairings, pair_classes[class_of[i] * classes + class_of[j]], shared, found);
        if (quiet && (liked[like[i]] || liked[like[j]])) {
          const auto at = std::lower_bound(silent.begin(), silent.end(), likes);
          if (at == silent.end() || *at != likes) silent.insert(at, likes);
        }
      }
    }
  };
  // The rules write straight into the one list in the order they were
  // written: its id table keeps each id's first finding, as it would have
  // kept it from lists laid end to end.
  check_pairs(findings);
  check_chip_selects(context, kinds, own, findings);
  check_pull_ups(context, kinds, findings);
  check_addresses(context, kinds, own, findings);
  dispatch_termination(context, kinds, own, findings);
  check_can_logic(context, kinds, own, findings);
}

}  // namespace kv_circuit
