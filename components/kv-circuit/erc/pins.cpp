#include "kv-circuit/erc/pins.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/package_table.hpp"
#include "kv-circuit/text.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

using kv_library::ElectricalType;

namespace {

std::size_t global_pin(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return ctx.expansion.components[c].first_terminal + p;
}

std::optional<std::size_t> net_of(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return ctx.netlist.terminal_net[global_pin(ctx, c, p)];
}

// The net of the component's first power-in pin that is a supply.
std::optional<std::size_t> supply_net_of_part(const ErcContext& ctx, std::size_t c) {
  const auto pins = ctx.expansion.components[c].pins();
  for (std::size_t p = 0; p < pins.size(); ++p) {
    if (pins[p].type != ElectricalType::power_in) continue;
    const auto n = net_of(ctx, c, p);
    if (n && ctx.net_is_supply(*n)) return n;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------

constexpr std::size_t kTypes = 11;

std::size_t type_index(ElectricalType t) {
  return static_cast<std::size_t>(t);
}

// Rows and columns in the order of ElectricalType; 0 none, 1 warning, 2 error.
constexpr std::array<std::array<std::uint8_t, kTypes>, kTypes> kMatrix{{
    // in out bi tri pas pin pout oc oe nc un
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},  // input
    {{0, 2, 0, 1, 0, 0, 2, 2, 2, 0, 1}},  // output
    {{0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1}},  // bidirectional
    {{0, 1, 0, 0, 0, 1, 2, 1, 1, 0, 1}},  // tri-state
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},  // passive
    {{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},  // power-in
    {{0, 2, 1, 2, 0, 0, 2, 2, 2, 0, 1}},  // power-out
    {{0, 2, 0, 1, 0, 0, 2, 0, 0, 0, 1}},  // open-collector
    {{0, 2, 1, 1, 0, 0, 2, 0, 0, 0, 1}},  // open-emitter
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // no-connect
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}},  // unspecified
}};

// Per row type, the types from it on whose pairing with it the matrix marks.
constexpr std::array<std::uint32_t, kTypes> kConflictsAbove = [] {
  std::array<std::uint32_t, kTypes> out{};
  for (std::size_t a = 0; a < kTypes; ++a) {
    for (std::size_t b = a; b < kTypes; ++b) {
      if (kMatrix[a][b] != 0) out[a] |= 1u << b;
    }
  }
  return out;
}();

constexpr std::uint32_t type_bit(ElectricalType t) {
  return ErcIndex::type_bit(t);
}

// Per set of types present on a net, whether two different types of it
// conflict; and the types that conflict with themselves, which a net needs
// twice. Together they say whether a net may hold a conflicting pair at all.
constexpr std::array<bool, std::size_t{1} << kTypes> kTypesConflict = [] {
  std::array<bool, std::size_t{1} << kTypes> out{};
  for (std::size_t set = 0; set < out.size(); ++set) {
    for (std::size_t a = 0; a < kTypes && !out[set]; ++a) {
      if ((set >> a & 1u) == 0) continue;
      out[set] = (kConflictsAbove[a] & set & ~(std::size_t{1} << a)) != 0;
    }
  }
  return out;
}();
constexpr std::uint32_t kSelfConflicts = [] {
  std::uint32_t out = 0;
  for (std::size_t a = 0; a < kTypes; ++a) {
    if (kMatrix[a][a] != 0) out |= 1u << a;
  }
  return out;
}();

bool fitted(const ErcContext& ctx, std::size_t c) {
  return ctx.expansion.components[c].fitted();
}

const kv_library::Pin& pin_of(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return ctx.expansion.components[c].pins()[p];
}

// The net's fitted members into out, which keeps its storage from net to net.
void fitted_members_into(const ErcContext& ctx, std::size_t net,
                         std::vector<std::pair<std::size_t, std::size_t>>& out) {
  out.clear();
  for (const auto& m : ctx.netlist.nets[net].members) {
    if (fitted(ctx, m.first)) out.push_back(m);
  }
}

std::vector<std::pair<std::size_t, std::size_t>> fitted_members(const ErcContext& ctx,
                                                                std::size_t net) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  fitted_members_into(ctx, net, out);
  return out;
}

// What the conflict and driver passes ask first of every net, read in one
// walk over the members: most nets need no more than this.
struct NetSummary {
  std::size_t fitted = 0;     // fitted members
  std::uint32_t present = 0;  // a bit per type among them
  bool driven = false;        // one of them drives
};

// The summaries, and the nets each net pass reads, in net order, sorted out
// in the same walk: most nets are of none of them, and every pass would
// otherwise step over all of them.
struct NetLists {
  std::vector<NetSummary> summary;       // per net; none for a net of one member
  std::vector<std::size_t> conflicting;  // two fitted members, types that may conflict
  std::vector<std::size_t> undriven;     // two fitted members, undriven or with a power input
  std::vector<std::size_t> nc_wired;     // two fitted members and a no-connect mark
  std::vector<std::size_t> single;       // one member, a net not named after its pin
};

// The pin types each part pass looks for; a part with none of them is passed
// over by all four, so check_pins hands them only the parts with one.
constexpr std::uint32_t kUnconnectedTypes =
    type_bit(ElectricalType::input) | type_bit(ElectricalType::power_in);
constexpr std::uint32_t kNoConnectTypes = type_bit(ElectricalType::no_connect);
constexpr std::uint32_t kGroundPinTypes = type_bit(ElectricalType::power_in);
constexpr std::uint32_t kPullUpTypes = type_bit(ElectricalType::open_collector);

// A pin drives its net when it has a pull, or by any type but these three.
constexpr std::uint32_t kDriving =
    ((1u << kTypes) - 1) & ~(type_bit(ElectricalType::input) | type_bit(ElectricalType::power_in) |
                             type_bit(ElectricalType::no_connect));

// Per set of a part's pin types, whether a member of the part must be read
// pin by pin: not when all its pins are of one driving type (the passives,
// most members of most nets), whose bit is the set and whose pull could
// only make a net driven that already is, unless that type conflicts with
// itself: a second member of such a type is noted on the slow branch alone,
// so the common one only adds its bit. A part that is not fitted (no types)
// takes the same branch, to be counted out there.
constexpr std::array<bool, std::size_t{1} << kTypes> kReadPin = [] {
  std::array<bool, std::size_t{1} << kTypes> out{};
  for (std::size_t set = 0; set < out.size(); ++set) {
    out[set] = (set & (set - 1)) != 0 || (set & kDriving) == 0 || (set & kSelfConflicts) != 0;
  }
  return out;
}();

NetLists summarize_nets(const ErcContext& ctx) {
  const std::uint32_t* const types = ctx.index().pin_types.data();
  const ExpandedPart* const parts = ctx.expansion.components.data();
  const NetRecord* const nets = ctx.netlist.nets.data();
  const std::size_t nets_end = ctx.netlist.nets.size();
  NetLists out;
  out.summary.resize(nets_end);
  // Written through a pointer taken once, and each net pushed as a copy:
  // the lists' growth could otherwise change both as far as the compiler
  // knows, and the net count and the table would be read back per net.
  NetSummary* const summary = out.summary.data();
  for (std::size_t net = 0; net < nets_end; ++net) {
    const NetRecord& rec = nets[net];
    const std::pair<std::size_t, std::size_t>* m = rec.members.data();
    const std::size_t size = rec.members.size();
    if (size < 2) {
      if (size == 1 && rec.origin != NetOrigin::pin) out.single.push_back(std::size_t{net});
      continue;
    }
    // Counted in locals and written once: the net's summary is not read
    // back through memory per member. A pull counts as one more type, past
    // the real ones, so it needs no flag of its own. `twice` holds the
    // types that conflict with themselves had by two members or more: every
    // member of such a type takes the slow branch.
    constexpr std::uint32_t pulled = 1u << kTypes;
    std::size_t unfitted = 0;
    std::uint32_t present = 0, twice = 0;
    for (const auto* const end = m + size; m != end; ++m) {
      std::uint32_t bit = types[m->first];
      if (kReadPin[bit]) [[unlikely]] {
        if (bit == 0) {
          ++unfitted;
          continue;
        }
        const kv_library::Pin& pin = parts[m->first].package->pins[m->second];
        bit = 1u << type_index(pin.type);
        if (pin.pull.has_value()) present |= pulled;
        twice |= present & bit & kSelfConflicts;
      }
      present |= bit;
    }
    // Some member drives: a pull, or a driving type.
    const std::size_t fitted = size - unfitted;
    const bool driven = (present & (pulled | kDriving)) != 0;
    present &= ~pulled;
    summary[net] = NetSummary{fitted, present, driven};
    if (fitted < 2) continue;
    if (kTypesConflict[present] || twice != 0) {
      out.conflicting.push_back(std::size_t{net});
    }
    if (!driven || (present & type_bit(ElectricalType::power_in)) != 0) {
      out.undriven.push_back(std::size_t{net});
    }
    if (rec.nc) out.nc_wired.push_back(std::size_t{net});
  }
  return out;
}

// The pins of the types the part passes look for, in pin order, each with
// whether it is named as a ground: read once per package, where each pass
// would step over every pin of every part (a microcontroller's many GPIOs)
// and read the ground pins' names part after part.
struct TypedPin {
  std::size_t pin;
  ElectricalType type;
  bool ground_name;
};
// A fitted part with a pin of one of those types, with its types' bits from
// the index and its package's list.
struct TypedPart {
  std::size_t component;
  std::uint32_t types;
  std::span<const TypedPin> pins;
};

// A net with a voltage or limits, or one that something feeds (a connector
// pin feeds its net even when no voltage is known).
bool is_rail(const ErcContext& ctx, std::size_t net) {
  return net_has_rail(ctx.power, net) || ctx.power.supply[net].present();
}

// A rail that only its name makes one has nothing feeding it either.
bool rail_supply_none(const ErcContext& ctx, std::size_t net) {
  const SupplySource::Kind k = ctx.power.supply[net].kind;
  return is_rail(ctx, net) && (k == SupplySource::Kind::none || k == SupplySource::Kind::named);
}

std::string quoted(std::string_view s) {
  return "`" + std::string(s) + "`";
}

std::string volts(double v) {
  return kv_model::format_si(v, kv_model::Quantity::Voltage);
}

// Pass 1. Rows are walked with per-type counts of the pins after them, so a
// net of thousands of pins costs a pass per row over eleven types; pairs
// are listed only for the rows that hold one of the lines shown or the
// first error.
void pass_conflicts(const ErcContext& ctx, std::span<const std::size_t> conflicting,
                    Findings& findings) {
  using Pair = std::pair<std::size_t, std::size_t>;
  // Tables of the net at hand, kept from net to net.
  std::vector<Pair> members;
  std::vector<std::size_t> type, by_name, rank, run_end;
  // Most nets join no two types that conflict at all (a ground of power
  // inputs and passives): the summary tells them apart before any table is
  // made.
  for (const std::size_t net : conflicting) {
    members.clear();
    for (const auto& m : ctx.netlist.nets[net].members) {
      if (fitted(ctx, m.first)) members.push_back(m);
    }
    const std::size_t n = members.size();
    type.assign(n, 0);
    std::array<std::size_t, kTypes> after{};
    // Members of one component with one pin name never conflict: each
    // member's later namesakes, found by sorting positions by (component,
    // name, position) rather than by a map per net.
    by_name.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const kv_library::Pin& pin = pin_of(ctx, members[k].first, members[k].second);
      type[k] = type_index(pin.type);
      ++after[type[k]];
      by_name[k] = k;
    }
    auto name_key = [&](std::size_t k) {
      return std::pair<std::size_t, std::string_view>(
          members[k].first, pin_of(ctx, members[k].first, members[k].second).name);
    };
    std::sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) {
      const auto ka = name_key(a), kb = name_key(b);
      return ka != kb ? ka < kb : a < b;
    });
    // rank[k]: k's place in by_name; run_end[r]: the end of the run of places
    // from r on that share r's key, so k's later namesakes sit from rank[k] + 1 on.
    rank.assign(n, 0);
    run_end.assign(n, 0);
    for (std::size_t r = n; r-- > 0;) {
      rank[by_name[r]] = r;
      run_end[r] =
          r + 1 < n && name_key(by_name[r + 1]) == name_key(by_name[r]) ? run_end[r + 1] : r + 1;
    }
    auto severity = [&](std::size_t i, std::size_t j) -> std::uint8_t {
      if (members[i].first == members[j].first &&
          pin_of(ctx, members[i].first, members[i].second).name ==
              pin_of(ctx, members[j].first, members[j].second).name) {
        return 0;
      }
      return kMatrix[type[i]][type[j]];
    };
    std::vector<std::string> lines;
    std::size_t total = 0;
    std::optional<Pair> first, first_error;
    for (std::size_t i = 0; i < n; ++i) {
      --after[type[i]];
      std::size_t row = 0, row_errors = 0;
      for (std::size_t t = 0; t < kTypes; ++t) {
        if (kMatrix[type[i]][t] != 0) row += after[t];
        if (kMatrix[type[i]][t] == 2) row_errors += after[t];
      }
      for (std::size_t r = rank[i] + 1; r < run_end[rank[i]]; ++r) {
        const std::size_t j = by_name[r];
        if (kMatrix[type[i]][type[j]] != 0) --row;
        if (kMatrix[type[i]][type[j]] == 2) --row_errors;
      }
      total += row;
      const bool want_lines = row > 0 && lines.size() < 3;
      const bool want_error = row_errors > 0 && !first_error;
      if (!want_lines && !want_error) continue;
      for (std::size_t j = i + 1; j < n; ++j) {
        const std::uint8_t s = severity(i, j);
        if (s == 0) continue;
        if (!first) first = Pair{i, j};
        if (s == 2 && !first_error) first_error = Pair{i, j};
        if (lines.size() < 3) {
          const auto a = static_cast<ElectricalType>(type[i]);
          const auto b = static_cast<ElectricalType>(type[j]);
          lines.push_back(ctx.pin_with_type(members[i].first, members[i].second) + " and " +
                          ctx.pin_with_type(members[j].first, members[j].second) + ": " +
                          std::string(conflict_reason(a, b)));
        }
        if (lines.size() >= 3 && (first_error || row_errors == 0)) break;
      }
    }
    if (total == 0) continue;
    const bool error = first_error.has_value();
    const Pair subject =
        (severity(first->first, first->second) == 2 || !first_error) ? *first : *first_error;
    std::string list;
    if (total <= 3) {
      list = join_and(lines, 3);
    } else {
      list = lines[0] + ", " + lines[1] + ", " + lines[2] + " and " + std::to_string(total - 3) +
             " more";
    }
    const std::string& name = ctx.netlist.nets[net].name;
    const auto [ac, ap] = members[subject.first];
    const auto [bc, bp] = members[subject.second];
    const ExpandedPart& a = ctx.expansion.components[ac];
    const ExpandedPart& b = ctx.expansion.components[bc];
    findings.push(Finding::make("erc.pins.conflict", a.pin_ref(ap),
                                error ? Severity::error : Severity::warning,
                                "Net " + quoted(name) + " joins pins that conflict: " + list)
                      .with_pin(a.path, a.pin_ref(ap), name)
                      .with_pin(b.path, b.pin_ref(bp), name)
                      .with_net(name)
                      .with_prompt("Net " + quoted(name) +
                                   " has pins that drive against each other; take one of them "
                                   "off it."));
  }
}

// Pass 2. The member list is made only for the nets that get past the
// summary: one nothing drives, or one with power inputs and no supply.
void pass_drivers(const ErcContext& ctx, const NetLists& nets, Findings& findings) {
  std::vector<std::pair<std::size_t, std::size_t>> members;
  for (const std::size_t net : nets.undriven) {
    const NetSummary& sum = nets.summary[net];
    const std::string& name = ctx.netlist.nets[net].name;
    bool listed = false;
    if (!sum.driven && !ctx.power.ground[net] && !is_rail(ctx, net)) {
      fitted_members_into(ctx, net, members);
      listed = true;
      std::vector<std::pair<std::size_t, std::size_t>> inputs;
      for (const auto& [c, p] : members) {
        if (ctx.is_unreported_input(c, p)) {
          inputs.emplace_back(c, p);
        }
      }
      if (!inputs.empty()) {
        bool through_port = false;
        for (const auto& [c, p] : inputs) {
          if (ctx.record_port_pin(c, p)) {
            through_port = true;
            break;
          }
        }
        if (through_port) {
          for (const auto& [c, p] : inputs) ctx.record_port_pin(c, p);
        } else {
          std::vector<std::string> labels;
          for (const auto& [c, p] : inputs) {
            labels.push_back(quoted(ctx.expansion.components[c].pin_label(p)));
          }
          const auto [c0, p0] = inputs.front();
          Finding f = Finding::make(
              "erc.pins.undriven", ctx.expansion.components[c0].pin_ref(p0), Severity::error,
              "Nothing drives net " + quoted(name) + ": " + join_and(labels, 4) + " " +
                  (inputs.size() == 1 ? "is an input" : "are inputs") +
                  " and nothing else is on it. Connect it to an output, or pull it up or down");
          f = std::move(f).with_net(name);
          for (const auto& [c, p] : inputs) {
            const ExpandedPart& comp = ctx.expansion.components[c];
            f = std::move(f).with_pin(comp.path, comp.pin_ref(p), name);
            ctx.mark_pin_reported(c, p);
          }
          findings.push(
              std::move(f).with_prompt("Connect " + quoted(name) + " to what should drive it."));
        }
      }
    }
    if ((sum.present & type_bit(ElectricalType::power_in)) == 0) continue;
    if (ctx.power.ground[net] || (is_rail(ctx, net) && !rail_supply_none(ctx, net))) continue;
    if (!listed) fitted_members_into(ctx, net, members);
    std::vector<std::pair<std::size_t, std::size_t>> power_pins;
    for (const auto& [c, p] : members) {
      const kv_library::Pin& pin = pin_of(ctx, c, p);
      if (pin.type == ElectricalType::power_in && !is_ground_name(pin.name)) {
        power_pins.emplace_back(c, p);
      }
    }
    if (power_pins.empty()) continue;
    if (ctx.fed_from_power_port(net, false)) continue;
    std::vector<std::string> labels;
    for (const auto& [c, p] : power_pins) {
      labels.push_back(quoted(ctx.expansion.components[c].pin_label(p)));
    }
    const std::string list = join_and(labels, 4);
    Finding f =
        rail_supply_none(ctx, net)
            ? Finding::make("erc.power.source", ctx.net_subject(net), Severity::warning,
                            "Nothing on the board supplies " + quoted(name) + " (it feeds " + list +
                                "): connect a regulator's output or a power connector to it. If "
                                "it really comes from outside through a part the design doesn't "
                                "show, waive this")
            : Finding::make("erc.power.undriven", ctx.net_subject(net), Severity::error,
                            "The power pins on net " + quoted(name) + " (" + list +
                                ") have no supply: connect the net to a power rail, a "
                                "regulator's output or a power connector");
    f = std::move(f).with_net(name);
    for (const auto& [c, p] : power_pins) {
      const ExpandedPart& comp = ctx.expansion.components[c];
      f = std::move(f).with_pin(comp.path, comp.pin_ref(p), name);
    }
    findings.push(std::move(f).with_prompt("Connect net " + quoted(name) +
                                           " to the supply it should run from."));
  }
}

// For a pin of a fitted part, given its part's first terminal: its net
// holds another fitted member. The summary has counted the net's fitted
// members, this pin among them, so the net's members need no second walk
// per pin.
bool reaches_other_fitted(const std::optional<std::size_t>* terminals,
                          const std::vector<NetSummary>& summary, std::size_t p) {
  const std::optional<std::size_t>& net = terminals[p];
  return net && summary[*net].fitted >= 2;
}

bool is_supply_or_ground_port(const kv_library::Port& port) {
  return port.interface == "power" || port.interface == "ground";
}

// Pass 3.
void pass_unconnected(const ErcContext& ctx, const std::vector<NetSummary>& summary,
                      std::span<const TypedPart> typed, Findings& findings) {
  for (const TypedPart& part : typed) {
    if ((part.types & kUnconnectedTypes) == 0) continue;
    const std::size_t c = part.component;
    const ExpandedPart& comp = ctx.expansion.components[c];
    const auto pins = comp.pins();
    const auto* const terminals = ctx.netlist.terminal_net.data() + comp.first_terminal;
    for (const TypedPin& typed_pin : part.pins) {
      const bool input = typed_pin.type == ElectricalType::input;
      if (!input && typed_pin.type != ElectricalType::power_in) continue;
      const std::size_t p = typed_pin.pin;
      if (reaches_other_fitted(terminals, summary, p)) continue;
      const kv_library::Pin& pin = pins[p];
      if (ctx.pin_reported(c, p)) continue;
      if (input && pin.pull) continue;
      if (ctx.netlist.terminal_nc[global_pin(ctx, c, p)]) continue;
      if (input) {
        if (ctx.record_port_pin(c, p)) continue;
      } else if (const auto port = ctx.exporting_port(c, p)) {
        const ExpandedBlock& blk = ctx.expansion.instances[port->first];
        if (!blk.parent && is_supply_or_ground_port(*blk.ports[port->second].port)) continue;
      }
      const bool ground = typed_pin.ground_name;
      const std::string name = ctx.pin_name(c, p);
      std::string message = quoted(comp.pin_label(p)) + " (" + comp.library_part->part.name +
                            ") is " +
                            (input    ? "an input"
                             : ground ? "a ground pin"
                                      : "a power pin") +
                            " and isn't connected";
      if (input) {
        message += ": connect it to what drives it, or mark it unused with {\"nc\": [\"" + name +
                   "\"]} if the part allows that";
      }
      Finding f = Finding::make("erc.unconnected", comp.pin_ref(p),
                                input ? Severity::warning : Severity::error, std::move(message))
                      .with_pin(comp.path, comp.pin_ref(p));
      std::optional<kv_json::Object> change;
      std::optional<std::size_t> gnd;
      if (ground) {
        gnd = ctx.ground_net();
        if (gnd) change = ctx.connect_pin_change(*gnd, name);
      }
      if (change) {
        f = std::move(f).with_changes("Connect it to " + quoted(ctx.netlist.nets[*gnd].name),
                                      std::move(*change));
      } else if (input) {
        f = std::move(f).with_prompt("Connect " + quoted(name) +
                                     " to what should drive it, or mark it `nc` if it may float.");
      } else {
        f = std::move(f).with_prompt("Connect " + quoted(name) + " to its supply rail.");
      }
      findings.push(std::move(f));
    }
  }
}

std::string block_text(const ExpandedBlock& blk) {
  return quoted(blk.path) + " (" + blk.block->name + ")";
}

std::string port_text(const ExpandedBlock& blk, std::size_t q) {
  return blk.path + "." + blk.ports[q].port->id;
}

// Pass 4.
void pass_open_ports(const ErcContext& ctx, Findings& findings) {
  const OpenPortRecord record = ctx.open_ports.take();
  for (const auto& [key, pins] : record) {
    const ExpandedBlock& blk = ctx.expansion.instances[key.first];
    const kv_library::Port& port = *blk.ports[key.second].port;
    const std::string text = port_text(blk, key.second);
    std::vector<std::string> labels;
    for (const auto& [c, p] : pins) labels.push_back(ctx.expansion.components[c].pin_label(p));
    const std::string list = join_and_quoted(labels, 4);
    const std::string verb = pins.size() == 1 ? "is" : "are";
    std::string message, prompt;
    if (port.interface && !blk.ports[key.second].terminal) {
      message = "Block " + block_text(blk) + "'s " + *port.interface + " port " + quoted(text) +
                " (" + port.description + ") isn't connected, so " + list + " " + verb +
                " left open: connect it, as in {\"connect\": [\"…\", \"" + text + "\"]}";
      prompt =
          "Connect " + quoted(text) + " to the " + *port.interface + " interface it belongs on.";
    } else {
      message = "Block " + block_text(blk) + "'s input " + quoted(text) + " (" + port.description +
                ") isn't connected, so " + list + " " + verb +
                " left open: connect it to what drives it, or mark it unused with {\"nc\": [\"" +
                text + "\"]} if it may stay open";
      prompt = "Connect " + quoted(text) + " to what should drive it, or mark it `nc`.";
    }
    Finding f = Finding::make("erc.port.unconnected", text, Severity::warning, std::move(message))
                    .with_part(blk.path);
    for (const auto& [c, p] : pins) {
      const ExpandedPart& comp = ctx.expansion.components[c];
      f = std::move(f).with_pin(comp.path, comp.pin_ref(p));
    }
    findings.push(std::move(f).with_prompt(std::move(prompt)));
  }
}

// Pass 5.
void pass_no_connect(const ErcContext& ctx, const std::vector<NetSummary>& summary,
                     std::span<const TypedPart> typed, Findings& findings) {
  for (const TypedPart& part : typed) {
    if ((part.types & kNoConnectTypes) == 0) continue;
    const std::size_t c = part.component;
    const ExpandedPart& comp = ctx.expansion.components[c];
    for (const TypedPin& typed_pin : part.pins) {
      if (typed_pin.type != ElectricalType::no_connect) continue;
      const std::size_t p = typed_pin.pin;
      if (!reaches_other_fitted(ctx.netlist.terminal_net.data() + comp.first_terminal, summary,
                                p)) {
        continue;
      }
      const std::string& net = ctx.netlist.nets[*net_of(ctx, c, p)].name;
      const std::string ref = comp.pin_ref(p);
      findings.push(Finding::make("erc.pins.nc", ref, Severity::error,
                                  quoted(ref) + " (" + comp.library_part->part.name +
                                      ") is a no-connect pin, but it's on net " + quoted(net) +
                                      ": leave it unconnected")
                        .with_pin(comp.path, ref, net)
                        .with_prompt("Take " + quoted(ref) + " off net " + quoted(net) + "."));
    }
  }
}

// Pass 6.
void pass_nc_wired(const ErcContext& ctx, std::span<const std::size_t> nc_wired,
                   Findings& findings) {
  for (const std::size_t net : nc_wired) {
    const NetRecord& rec = ctx.netlist.nets[net];
    const auto members = fitted_members(ctx, net);
    std::vector<std::string> labels;
    for (const auto& [c, p] : members) labels.push_back(ctx.expansion.components[c].pin_label(p));
    const std::string list = join_and_quoted(labels, 4);
    const NcMark& mark = *rec.nc;
    std::string message, prompt;
    if (!mark.from_block) {
      message = quoted(mark.text) + " is marked not connected (`nc`), but it's on net " +
                quoted(rec.name) + " with " + list + ": remove the `nc` mark or the connection";
      prompt = "Decide whether " + quoted(mark.text) +
               " is used: remove its `nc` entry, or take it "
               "off net " +
               quoted(rec.name) + ".";
    } else {
      const ExpandedBlock& blk = ctx.expansion.instances[mark.instance];
      std::string reason;
      if (mark.note) {
        std::string r = *mark.note;
        while (!r.empty() && r.back() == '.') r.pop_back();
        reason = " (" + r + ")";
      }
      message = "Block " + block_text(blk) + " leaves " + quoted(mark.text) +
                " unconnected on purpose" + reason + ", but it's on net " + quoted(rec.name) +
                " with " + list + ": take it off the net";
      prompt = "Take " + quoted(mark.text) + " off net " + quoted(rec.name) + ": block " +
               quoted(blk.path) + " leaves it open.";
    }
    findings.push(Finding::make("erc.pins.nc-wired", mark.text, Severity::error, std::move(message))
                      .with_net(rec.name)
                      .with_prompt(std::move(prompt)));
  }
}

std::int64_t micrometres(double mm) {
  const double v = mm * 1000.0;
  if (std::isnan(v)) return 0;
  // Below 2^52 the whole part and the rest are exact, so a half is told
  // apart as std::round tells it, without a call per coordinate.
  if (std::abs(v) < 4503599627370496.0) {
    auto whole = static_cast<std::int64_t>(v);
    const double rest = v - static_cast<double>(whole);
    if (rest >= 0.5) ++whole;
    if (rest <= -0.5) --whole;
    return whole;
  }
  const double r = std::round(v);  // halves away from zero
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Pass 7.
// The pins a package's symbol draws at one point, for every point holding two
// or more, in point order; within a point the unstacked pins first (the last
// listed leading), then the stacked ones as listed.
std::vector<std::vector<std::size_t>> stacked_groups(const ExpandedPart& comp) {
  // The symbol's pins as (point, place in the list) sorted: a point's pins
  // then sit together in listing order, with no table per point. A symbol
  // pin is looked up among the package's only where it shares its point,
  // and one the package lacks is left out of its point.
  struct Drawn {
    std::int64_t x, y;
    std::size_t seq;
    bool stacked;
  };
  const std::vector<kv_library::SymbolPin>& symbol_pins = comp.package->symbol.pins;
  std::vector<Drawn> drawn;
  drawn.reserve(symbol_pins.size());
  for (std::size_t k = 0; k < symbol_pins.size(); ++k) {
    const kv_library::SymbolPin& sp = symbol_pins[k];
    drawn.push_back({micrometres(sp.at[0]), micrometres(sp.at[1]), k, sp.stacked});
  }
  std::vector<std::vector<std::size_t>> out;
  if (drawn.size() < 2) return out;
  std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    return std::tie(a.x, a.y, a.seq) < std::tie(b.x, b.y, b.seq);
  });
  // A point's pins found in the package, each with whether it is stacked.
  std::vector<std::pair<std::size_t, bool>> found;
  std::string ref = "#";
  for (std::size_t first = 0, end = 0; first < drawn.size(); first = end) {
    end = first + 1;
    while (end < drawn.size() && drawn[end].x == drawn[first].x && drawn[end].y == drawn[first].y) {
      ++end;
    }
    if (end - first < 2) continue;
    found.clear();
    for (std::size_t k = first; k < end; ++k) {
      ref.resize(1);
      ref += symbol_pins[drawn[k].seq].number;
      if (const std::optional<std::size_t> pin = comp.first_pin_named(ref)) {
        found.emplace_back(*pin, drawn[k].stacked);
      }
    }
    if (found.size() < 2) continue;
    std::vector<std::size_t>& group = out.emplace_back();
    for (std::size_t k = found.size(); k-- > 0;) {
      if (!found[k].second) group.push_back(found[k].first);
    }
    for (const auto& [pin, stacked] : found) {
      if (stacked) group.push_back(pin);
    }
  }
  return out;
}

void pass_stacked(const ErcContext& ctx, Findings& findings) {
  // The groups depend on the package alone: found once per package of the
  // build, and the last package's kept at hand, as parts of one package
  // often follow each other.
  using Groups = std::vector<std::vector<std::size_t>>;
  PackageTable<Groups> by_package;
  const kv_library::Resolved* last_package = nullptr;
  std::size_t last_place = 0;
  // A group's connected pins and their nets, kept from group to group.
  std::vector<std::size_t> connected, nets;
  // Only a part whose symbol draws two pins at one point can have a group.
  for (const std::size_t c : ctx.index().stacked) {
    const ExpandedPart& comp = ctx.expansion.components[c];
    const auto pins = comp.pins();
    if (comp.package != last_package) {
      last_package = comp.package;
      last_place = by_package.find(comp.package, [&] { return stacked_groups(comp); });
    }
    for (const std::vector<std::size_t>& group : by_package[last_place]) {
      connected.clear();
      nets.clear();
      for (std::size_t p : group) {
        const auto n = net_of(ctx, c, p);
        if (!n) continue;
        connected.push_back(p);
        if (std::find(nets.begin(), nets.end(), *n) == nets.end()) nets.push_back(*n);
      }
      if (nets.size() < 2) continue;
      const std::size_t lead = group.front();
      std::vector<std::string_view> numbers, names;
      for (std::size_t p : connected) numbers.push_back(pins[p].number);
      for (std::size_t n : nets) names.push_back(ctx.netlist.nets[n].name);
      const std::string nums = join_and_str(numbers, 6);
      const std::string lead_name = pins[lead].name;
      Finding f = Finding::make("erc.pins.stacked", comp.pin_ref(lead), Severity::error,
                                quoted(comp.path) + " pins " + nums + " (" + lead_name +
                                    ") share one connection point on its symbol, but they're on " +
                                    join_and_quoted_str(names, 4) +
                                    ": put them on one net, as the schematic draws them");
      for (std::size_t p : connected) {
        f = std::move(f).with_pin(comp.path, comp.pin_ref(p),
                                  ctx.netlist.nets[*net_of(ctx, c, p)].name);
      }
      findings.push(std::move(f).with_prompt("Put " + quoted(comp.path) + " pins " + nums + " (" +
                                             lead_name + ") on one net."));
    }
  }
}

// Pass 8.
void pass_single(const ErcContext& ctx, std::span<const std::size_t> single, Findings& findings) {
  for (const std::size_t net : single) {
    const NetRecord& rec = ctx.netlist.nets[net];
    const auto [c, p] = rec.members.front();
    const ExpandedPart& comp = ctx.expansion.components[c];
    findings.push(Finding::make("erc.pins.single", ctx.net_subject(net), Severity::warning,
                                "Net " + quoted(rec.name) + " has only one pin, " +
                                    quoted(comp.pin_label(p)) +
                                    ": connect what it should reach, or remove the net")
                      .with_pin(comp.path, comp.pin_ref(p), rec.name)
                      .with_prompt("Connect net " + quoted(rec.name) +
                                   " to the pins it should reach, or remove it."));
  }
}

// Pass 9.
void pass_supply_ports(const ErcContext& ctx, Findings& findings) {
  for (std::size_t b = 0, instances_end = ctx.expansion.instances.size(); b < instances_end; ++b) {
    const ExpandedBlock& blk = ctx.expansion.instances[b];
    if (blk.parent) continue;
    for (std::size_t q = 0; q < blk.ports.size(); ++q) {
      const auto& slot = blk.ports[q].terminal;
      const kv_library::Port& port = *blk.ports[q].port;
      if (!slot || ctx.netlist.listed[*slot] || !is_supply_or_ground_port(port)) continue;
      const std::string text = port_text(blk, q);
      const auto net = ctx.netlist.terminal_net[*slot];
      std::string voltage;
      if (port.voltage && port.voltage->typ) {
        voltage = " (" + volts(*port.voltage->typ) + ")";
      } else if (port.voltage && port.voltage->min && port.voltage->max) {
        voltage = " (" + volts(*port.voltage->min) + "–" + volts(*port.voltage->max) + ")";
      }
      const std::string rail_prompt = "Connect " + quoted(text) + " to the right rail.";
      Finding f;
      if (port.interface == "power" && port.role == "source") {
        if (net) {
          const bool regulated =
              std::any_of(ctx.power.regulators.begin(), ctx.power.regulators.end(),
                          [&](const RegulatorInfo& r) { return r.output == net; });
          const bool connector =
              std::any_of(ctx.netlist.nets[*net].members.begin(),
                          ctx.netlist.nets[*net].members.end(), [&](const auto& m) {
                            const ExpandedPart& comp = ctx.expansion.components[m.first];
                            return comp.fitted() && comp.library_part->part.category ==
                                                        kv_library::Category::connector;
                          });
          if (regulated && connector) continue;
        }
        f = Finding::make("erc.port.unconnected", text, Severity::warning,
                          "Block " + block_text(blk) + "'s supply output " + quoted(text) +
                              voltage + " isn't connected: nothing uses it")
                .with_part(blk.path)
                .with_prompt(rail_prompt);
      } else if (port.interface == "power") {
        f = Finding::make("erc.port.unconnected", text, Severity::error,
                          "Block " + block_text(blk) + "'s supply input " + quoted(text) + voltage +
                              " isn't connected: connect it to the rail it runs from (" +
                              port.description + ")")
                .with_part(blk.path);
        std::optional<kv_json::Object> change;
        std::optional<std::size_t> rail;
        if (port.voltage) {
          // A rail the block itself puts out on one of its ports cannot feed
          // its own input: proposing it would close a loop.
          auto rails = rails_in_range(ctx, *port.voltage);
          std::erase_if(rails, [&](std::size_t n) {
            const auto& ports = ctx.netlist.nets[n].ports;
            return std::any_of(ports.begin(), ports.end(),
                               [&](const auto& bp) { return bp.first == b; });
          });
          if (rails.size() == 1) {
            rail = rails.front();
            change = ctx.connect_pin_change(*rail, text);
          }
        }
        if (change) {
          f = std::move(f).with_changes("Connect it to " + quoted(ctx.netlist.nets[*rail].name),
                                        std::move(*change));
        } else {
          f = std::move(f).with_prompt(rail_prompt);
        }
      } else if (ctx.is_only_ground(*slot)) {
        kv_json::Object entry;
        entry.insert("name", kv_json::Value(std::string("GND")));
        entry.insert("pins", kv_json::Value(kv_json::Array{kv_json::Value(text)}));
        kv_json::Object change;
        change.insert("nets", kv_json::Value(kv_json::Array{kv_json::Value(std::move(entry))}));
        f = Finding::make("erc.port.unconnected", text, Severity::info,
                          "Block " + block_text(blk) + "'s ground port " + quoted(text) +
                              " isn't connected, and the block's ground is the board's only one: "
                              "name it `GND`, the net the board's ground pour and checks look for")
                .with_part(blk.path)
                .with_changes_str("Name it `GND`", std::move(change));
      } else {
        f = Finding::make("erc.port.unconnected", text, Severity::error,
                          "Block " + block_text(blk) + "'s ground port " + quoted(text) +
                              " isn't connected: connect it to the board's ground")
                .with_part(blk.path);
        const auto gnd = ctx.ground_net();
        std::optional<kv_json::Object> change;
        if (gnd) change = ctx.connect_pin_change(*gnd, text);
        if (change) {
          f = std::move(f).with_changes("Connect it to " + quoted(ctx.netlist.nets[*gnd].name),
                                        std::move(*change));
        } else {
          f = std::move(f).with_prompt(rail_prompt);
        }
      }
      findings.push(std::move(f));
    }
  }
}

// Pass 10.
void pass_ground_pins(const ErcContext& ctx, std::span<const TypedPart> typed, Findings& findings) {
  for (const TypedPart& part : typed) {
    if ((part.types & kGroundPinTypes) == 0) continue;
    const std::size_t c = part.component;
    const ExpandedPart& comp = ctx.expansion.components[c];
    for (const TypedPin& typed_pin : part.pins) {
      if (typed_pin.type != ElectricalType::power_in || !typed_pin.ground_name) continue;
      const std::size_t p = typed_pin.pin;
      const auto net = net_of(ctx, c, p);
      if (!net || ctx.power.ground[*net]) continue;
      if (!is_rail(ctx, *net)) continue;
      const auto& v = ctx.power.voltage[*net];
      if (!v || !(*v > 0)) continue;
      const std::string ref = comp.pin_ref(p);
      const std::string& name = ctx.netlist.nets[*net].name;
      findings.push(
          Finding::make("erc.pins.ground", ref, Severity::error,
                        quoted(ref) + " is a ground pin, but it's on " + quoted(name) + " (" +
                            volts(*v) + "): connect it to ground")
              .with_pin(comp.path, ref, name)
              .with_prompt("Move " + quoted(ref) + " from " + quoted(name) + " to ground."));
    }
  }
}

bool connector_carries_supply(const ErcContext& ctx, std::size_t c, std::size_t net) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  if (comp.library_part->part.category != kv_library::Category::connector) return false;
  const auto pins = comp.pins();
  for (std::size_t p = 0; p < pins.size(); ++p) {
    const auto n = net_of(ctx, c, p);
    if (n && *n != net && ctx.net_is_supply(*n)) return true;
  }
  return false;
}

// Pass 11.
void pass_pull_ups(const ErcContext& ctx, std::span<const TypedPart> typed, Findings& findings) {
  for (const TypedPart& part : typed) {
    if ((part.types & kPullUpTypes) == 0) continue;
    const std::size_t c = part.component;
    const ExpandedPart& comp = ctx.expansion.components[c];
    for (const TypedPin& typed_pin : part.pins) {
      if (typed_pin.type != ElectricalType::open_collector) continue;
      const std::size_t p = typed_pin.pin;
      const auto net = net_of(ctx, c, p);
      if (!net) continue;
      const std::size_t n = *net;
      if (!ctx.pull_ups_or_ports(n).empty()) continue;
      if (ctx.net_is_supply(n)) continue;
      if (ctx.fed_from_power_port(n, true)) continue;
      if (ctx.led_to_supply(n)) continue;
      const auto& members = ctx.netlist.nets[n].members;
      if (std::any_of(members.begin(), members.end(), [&](const auto& m) {
            return m.first != c && fitted(ctx, m.first) &&
                   connector_carries_supply(ctx, m.first, n);
          })) {
        continue;
      }
      if (std::any_of(members.begin(), members.end(), [&](const auto& m) {
            if (m == std::pair{c, p} || !fitted(ctx, m.first)) return false;
            const auto& pull = pin_of(ctx, m.first, m.second).pull;
            return pull && pull->direction != kv_library::PullDirection::down;
          })) {
        continue;
      }
      if (ctx.pulled_up_through_resistor(n, n)) continue;
      const std::string ref = comp.pin_ref(p);
      const std::string& name = ctx.netlist.nets[n].name;
      Finding f = Finding::make("erc.pins.pull-up", ref, Severity::warning,
                                quoted(ref) + " is open-collector (it only pulls low), and net " +
                                    quoted(name) +
                                    " has no pull-up: add one (about 10 kΩ to its supply), or "
                                    "waive this if the receiver's internal pull-up is enabled")
                      .with_pin(comp.path, ref, name);
      if (const auto s = supply_net_of_part(ctx, c)) {
        if (const auto label = ctx.net_label(*s)) {
          f = std::move(f).with_changes_str(
              "Add a 10 kΩ pull-up",
              ctx.two_pin_part_change("r_" + to_snake_id(ref) + "_pu", "resistor", "10k",
                                      ctx.pin_name(c, p), *label));
        }
      }
      findings.push(std::move(f));
    }
  }
}

}  // namespace

bool symbol_draws_pins_together(const kv_library::Symbol& symbol) {
  const std::vector<kv_library::SymbolPin>& pins = symbol.pins;
  if (pins.size() < 2) return false;
  // Compared at the micrometre, as the stacked pins' groups are made. Most
  // symbols draw a handful of pins: theirs are held on the stack and tried
  // pair by pair, where a list would be made and sorted for each package.
  using Point = std::pair<std::int64_t, std::int64_t>;
  constexpr std::size_t few = 8;
  if (pins.size() <= few) {
    std::array<Point, few> drawn;
    for (std::size_t i = 0; i < pins.size(); ++i) {
      drawn[i] = {micrometres(pins[i].at[0]), micrometres(pins[i].at[1])};
      for (std::size_t j = 0; j < i; ++j) {
        if (drawn[j] == drawn[i]) return true;
      }
    }
    return false;
  }
  std::vector<Point> points;
  points.reserve(pins.size());
  for (const kv_library::SymbolPin& sp : pins) {
    points.emplace_back(micrometres(sp.at[0]), micrometres(sp.at[1]));
  }
  std::sort(points.begin(), points.end());
  return std::adjacent_find(points.begin(), points.end()) != points.end();
}

std::optional<Severity> pin_conflict(ElectricalType a, ElectricalType b) {
  switch (kMatrix[type_index(a)][type_index(b)]) {
    case 1:
      return Severity::warning;
    case 2:
      return Severity::error;
    default:
      return std::nullopt;
  }
}

std::string_view conflict_reason(ElectricalType a, ElectricalType b) {
  using E = ElectricalType;
  auto is = [&](E x, E y) { return (a == x && b == y) || (a == y && b == x); };
  auto open = [](E t) { return t == E::open_collector || t == E::open_emitter; };
  auto driver = [](E t) { return t == E::output || t == E::power_out; };
  if (is(E::output, E::output)) return "two outputs would fight whenever they disagree";
  if (is(E::output, E::power_out)) return "an output would drive a supply rail";
  if (is(E::power_out, E::power_out)) return "two supplies would drive one rail";
  if ((driver(a) && open(b)) || (driver(b) && open(a))) {
    return "a driven output would fight the open-collector pin";
  }
  if (is(E::tri_state, E::power_out)) return "a tri-state output would drive a supply rail";
  if (a == E::unspecified || b == E::unspecified) {
    return "one pin's type is unspecified, so they may conflict";
  }
  return "they may conflict";
}

std::vector<std::size_t> rails_in_range(const ErcContext& context,
                                        const kv_library::Range& voltage) {
  std::vector<std::size_t> out;
  for (std::size_t n = 0, nets_end = context.netlist.nets.size(); n < nets_end; ++n) {
    if (context.power.ground[n] || !is_rail(context, n) || rail_supply_none(context, n)) {
      continue;
    }
    const auto& v = context.power.voltage[n];
    if (!v || !(*v > 0)) continue;
    if (voltage.min && !(*v >= 0.99 * *voltage.min)) continue;
    if (voltage.max && !(*v <= 1.01 * *voltage.max)) continue;
    out.push_back(n);
  }
  return out;
}

bool ErcContext::is_only_ground(std::size_t slot) const {
  const auto net = netlist.terminal_net[slot];
  if (!net) return false;
  for (std::size_t n = 0, nets_end = netlist.nets.size(); n < nets_end; ++n) {
    if (n == *net || !power.ground[n]) continue;
    for (const auto& m : netlist.nets[n].members) {
      if (expansion.components[m.first].fitted()) return false;
    }
  }
  return true;
}

namespace {

// The fitted parts with a pin of a type the part passes look for, in
// component order, each package's such pins read once into the table.
std::vector<TypedPart> typed_parts(const ErcContext& context,
                                   PackageTable<std::vector<TypedPin>>& table) {
  // Read through a pointer taken once: the lists written below may alias it.
  const std::uint32_t* const types = context.index().pin_types.data();
  const std::size_t components_end = context.expansion.components.size();
  constexpr std::uint32_t looked_for =
      kUnconnectedTypes | kNoConnectTypes | kGroundPinTypes | kPullUpTypes;
  // In component order: most parts are passives, which the part passes
  // need not step over one by one. The parts are picked out first and their
  // pins found after: with the package table's work in the same loop, the
  // walk over every component was left no registers to run in.
  std::vector<TypedPart> typed;
  for (std::size_t c = 0; c < components_end; ++c) {
    if ((types[c] & looked_for) != 0) typed.push_back({c, types[c], {}});
  }
  const ExpandedPart* const parts = context.expansion.components.data();
  const kv_library::Resolved* last_package = nullptr;
  std::size_t last_place = 0;
  for (TypedPart& part : typed) {
    const ExpandedPart& comp = parts[part.component];
    if (comp.package != last_package) {
      last_package = comp.package;
      last_place = table.find(comp.package, [&] {
        std::vector<TypedPin> out;
        const auto pins = comp.pins();
        for (std::size_t p = 0; p < pins.size(); ++p) {
          const ElectricalType t = pins[p].type;
          if ((type_bit(t) & looked_for) == 0) continue;
          out.push_back({p, t, is_ground_name(pins[p].name)});
        }
        return out;
      });
    }
    part.pins = table[last_place];
  }
  return typed;
}

}  // namespace

void check_pins(const ErcContext& context, Findings& findings) {
  PackageTable<std::vector<TypedPin>> typed_pins;
  const std::vector<TypedPart> typed = typed_parts(context, typed_pins);
  const NetLists nets = summarize_nets(context);
  pass_conflicts(context, nets.conflicting, findings);
  // These read and write the pins the earlier families reported and the
  // ports they recorded.
  pass_drivers(context, nets, findings);
  pass_unconnected(context, nets.summary, typed, findings);
  pass_open_ports(context, findings);
  pass_no_connect(context, nets.summary, typed, findings);
  pass_nc_wired(context, nets.nc_wired, findings);
  pass_stacked(context, findings);
  pass_single(context, nets.single, findings);
  pass_supply_ports(context, findings);
  pass_ground_pins(context, typed, findings);
  pass_pull_ups(context, typed, findings);
}

}  // namespace kv_circuit
