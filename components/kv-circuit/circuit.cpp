#include "kv-circuit/circuit.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "kv-circuit/designators.hpp"
#include "kv-circuit/erc/brief.hpp"
#include "kv-circuit/erc/decoupling.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/flatten.hpp"
#include "kv-circuit/isolation.hpp"
#include "kv-circuit/legends.hpp"
#include "kv-circuit/name_keys.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/pinmux_entries.hpp"
#include "kv-circuit/sourcing.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/short_text.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/library.hpp"
#include "kv-library/names.hpp"
#include "kv-model/design.hpp"

namespace kv_circuit {
const Component* Circuit::component(std::string_view path) const {
  for (const Component& c : components) {
    if (c.path == path) return &c;
  }
  return nullptr;
}

const Net* Circuit::net(std::string_view name) const {
  for (const Net& n : nets) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

LibraryUses Circuit::library_uses() const {
  LibraryUses uses;
  for (const Component& c : components) {
    auto& packages = uses.parts[c.part];
    if (c.package) packages.insert(*c.package);
  }
  for (const BlockInstance& b : blocks) uses.blocks.insert(b.block);
  return uses;
}

std::map<std::string, std::map<std::string, std::string>> Circuit::pins_by_interface() const {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const PinAssignment& a : pin_assignments) out[a.interface][a.function] = a.pin;
  return out;
}

namespace {

// The circuit's texts are mostly short (paths, designators, pin numbers and
// names, net names), so a copy of one into a record's fresh field is written
// into the field's own buffer.
using kv_json::fill_text;
using kv_json::take_text;

[[gnu::always_inline]] inline void fill_text(std::optional<std::string>& to,
                                             const std::string& from) {
  fill_text(to.emplace(), from);
}

// A record's text made by conversion as the record is made: a field
// initialised from a conversion's answer is that answer (the copy is elided),
// so the text is written into it once. A record made empty in its place is
// first cleared to zeros whole (value-initialised), then set, then written.
struct TextOf {
  const std::string& from;
  operator std::string() const {
    std::string to;
    fill_text(to, from);
    return to;
  }
};

// A text, or none (a net's name, a part's library title), made as TextOf
// makes a text. A present one is made present from the start: an optional
// made empty, to be filled after, has its whole buffer cleared first.
struct MaybeTextOf {
  const std::string* text;
  operator std::optional<std::string>() const {
    return text ? std::optional<std::string>(std::in_place, TextOf{*text})
                : std::optional<std::string>();
  }
};

// A text its source no longer needs, made as take_text takes it.
struct TakenTextOf {
  std::string& from;
  operator std::string() const {
    std::string to;
    take_text(to, from);
    return to;
  }
};

// An optional text, made as TextOf makes a text.
struct OptionalTextOf {
  const std::optional<std::string>& from;
  operator std::optional<std::string>() const {
    return from ? std::optional<std::string>(std::in_place, TextOf{*from})
                : std::optional<std::string>();
  }
};

// "{head}{mark}{tail}", made as TextOf makes a text. A short one is put
// together in a buffer of 32 bytes from the two texts' sixteen each (both
// are at most fourteen bytes long, so each is read from a buffer of at least
// sixteen), and the buffer's first sixteen are written whole.
struct JoinedText {
  const std::string& head;
  char mark;
  const std::string& tail;
  operator std::string() const {
    std::string to;
    const std::size_t d = head.size();
    const std::size_t k = tail.size();
    if (d + 1 + k <= 15) {
      to.resize_and_overwrite(15, [&](char* at, std::size_t) {
        char joined[32];
        std::memcpy(joined, head.data(), 16);
        joined[d] = mark;
        std::memcpy(joined + d + 1, tail.data(), 16);
        std::memcpy(at, joined, 16);
        return d + 1 + k;
      });
    } else {
      to.reserve(d + 1 + k);
      to.append(head).append(1, mark).append(tail);
    }
    return to;
  }
};

// What assembly reads of one build.
struct BuildContext {
  const Expansion& expansion;
  const Netlist& netlist;
  const PowerAnalysis& power;
  // Each component's choice moves into its record.
  std::vector<ComponentSourcing>& sourcing;
  const std::vector<MuxAssignment>& assignments;
  // Per component, its assignments' positions in assignment order.
  std::vector<std::vector<std::size_t>> assignments_of = {};
};

// Where the block records find the parts their layout and firmware name,
// kept per library block: a design holds many copies of a few blocks, and
// the copies mostly hold the same parts, so the k-th lookup of a copy first
// tries the place in the table where the last copy's k-th lookup found its
// id. A tried place answers only when it holds that very id (a table holds
// each id once), else the table is searched and its answer kept.
class PartPlaces {
 public:
  // Starts the lookups of one instance.
  void start(const ExpandedBlock& inst) {
    inst_ = &inst;
    next_ = 0;
    for (Known& k : known_) {
      if (k.block == inst.block) {
        places_ = &k.places;
        return;
      }
    }
    places_ = &known_.emplace_back(Known{inst.block, {}}).places;
  }
  // The component the started instance's table gives `id`, if it is one.
  std::optional<std::size_t> component(std::string_view id) {
    const IdTable& table = inst_->parts;
    const std::size_t k = next_++;
    if (k == places_->size()) places_->push_back(none);
    std::size_t& place = (*places_)[k];
    IdTable::const_iterator it;
    if (place < table.size() && TextWords::equal((table.begin() + place)->first, id)) {
      it = table.begin() + place;
    } else {
      it = table.find(id);
      place = it == table.end() ? none : static_cast<std::size_t>(it - table.begin());
    }
    if (it == table.end() || it->second.kind != Expanded::Kind::component) return std::nullopt;
    return it->second.index;
  }

 private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  struct Known {
    const kv_library::Block* block;
    std::vector<std::size_t> places;
  };
  std::vector<Known> known_;
  const ExpandedBlock* inst_ = nullptr;
  std::vector<std::size_t>* places_ = nullptr;
  std::size_t next_ = 0;
};

// Fills the block record's empty hints, each text written into its place.
// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN void layout_hints(LayoutHints& h, const Expansion& ex, const ExpandedBlock& inst,
                             PartPlaces& places) {
  const kv_library::LayoutTemplate& layout = inst.block->layout;
  auto path_of = [&](std::string_view id) -> const std::string* {
    if (auto c = places.component(id)) return &ex.components[*c].path;
    return nullptr;
  };
  // The parts kept near others are mostly near one same part, the block's
  // anchor most often: the last target's answer is kept, the anchor's first.
  std::string_view last_target;
  std::optional<std::size_t> last;
  if (layout.anchor) {
    last_target = *layout.anchor;
    last = places.component(last_target);
    if (last) fill_text(h.anchor, ex.components[*last].path);
  }
  if (!layout.place.empty()) h.place.reserve(layout.place.size());
  if (!layout.near.empty()) h.near.reserve(layout.near.size());
  if (!layout.groups.empty()) h.groups.reserve(layout.groups.size());
  for (const auto& [id, placement] : layout.place) {
    if (const std::string* p = path_of(id)) {
      h.place.emplace_back(TextOf{*p}, placement.at, placement.rotate);
    }
  }
  for (const kv_library::Near& n : layout.near) {
    const std::string* part = path_of(n.part);
    if (!part) continue;
    // The first '.' or '#', found in one pass: find_first_of looks each
    // byte up in the set with a call.
    const std::size_t cut = static_cast<std::size_t>(
        std::find_if(n.to.begin(), n.to.end(), [](char c) { return c == '.' || c == '#'; }) -
        n.to.begin());
    if (cut == n.to.size()) continue;
    const std::string_view target_id = std::string_view(n.to).substr(0, cut);
    if (last_target.data() == nullptr || target_id != last_target) {
      last = places.component(target_id);
      last_target = target_id;
    }
    const std::optional<std::size_t> target = last;
    if (!target) continue;
    const ExpandedPart& tc = ex.components[*target];
    const std::string_view to = n.to;
    const std::string_view spec = to[cut] == '#' ? to.substr(cut) : to.substr(cut + 1);
    // The package's index answers without a list made for the question.
    std::vector<std::size_t> listed;
    std::span<const std::size_t> matched;
    if (const PackagePinIndex* index = tc.index()) {
      matched = index->named(spec);
    } else {
      listed = tc.pins_named(spec);
      matched = listed;
    }
    if (matched.empty()) continue;
    NearPin& np =
        h.near.emplace_back(TextOf{*part}, TextOf{tc.path}, std::vector<std::string>{}, n.max);
    np.pins.reserve(matched.size());
    const auto pins = tc.pins();
    for (std::size_t i : matched) np.pins.emplace_back(TextOf{pins[i].number});
  }
  for (const kv_library::Group& g : layout.groups) {
    // Made in its place, and taken back when it holds fewer than two parts.
    KeepTogether& k = h.groups.emplace_back();
    k.parts.reserve(g.parts.size());
    for (const std::string& id : g.parts) {
      if (const std::string* p = path_of(id)) k.parts.emplace_back(TextOf{*p});
    }
    if (k.parts.size() < 2) {
      h.groups.pop_back();
      continue;
    }
    k.max = g.max;
    if (g.note) fill_text(k.note, *g.note);
  }
}

void firmware_steps(std::vector<kv_json::Value>& out, const Expansion& ex,
                    const ExpandedBlock& inst, PartPlaces& places) {
  for (const kv_library::FirmwareStep& step : inst.block->firmware) {
    if (!kv_library::when_holds(step.when, inst.parameters)) continue;
    kv_json::Value v = kv_json::to_json_value(step);
    if (step.part) {
      auto c = places.component(*step.part);
      if (!c) continue;
      const ExpandedPart& comp = ex.components[*c];
      const kv_library::BlockPart* entry = nullptr;
      for (const kv_library::BlockPart& bp : inst.block->parts) {
        if (bp.id == *step.part && kv_library::when_holds(bp.when, inst.parameters)) {
          entry = &bp;
          break;
        }
      }
      if (!comp.fitted() || !entry || !entry->part || comp.part != *entry->part) continue;
      v.object().insert("part", kv_json::Value(comp.path));
    }
    if (step.wait_us && *step.wait_us == 0) v.object().shift_remove("waitUs");
    out.push_back(std::move(v));
  }
}

// A block port as "{path}.{id}".
JoinedText port_ref(const Expansion& ex, std::size_t instance, std::size_t port) {
  const ExpandedBlock& inst = ex.instances[instance];
  return {inst.path, '.', inst.ports[port].port->id};
}

// The name of the terminal's net, if it is on one.
const std::string* net_name_of(const BuildContext& ctx, std::size_t terminal) {
  const auto n = ctx.netlist.terminal_net[terminal];
  return n ? &ctx.netlist.nets[*n].name : nullptr;
}

// A net's name as its record is made: a long one is left empty here and
// taken from the netlist once nothing reads it (take_records).
struct ShortNameOf {
  const std::string& name;
  operator std::string() const {
    std::string to;
    if (name.size() <= 15) kv_json::assign_short_whole(to, name.data(), name.size());
    return to;
  }
};

// Adds a net's record to the circuit's list, made whole in its place (one
// made empty first is cleared to zeros whole), and lists the supply pins a
// rail on it would feed (with `consumers` given). Its calls are inlined into
// it (flatten), as component_entry's are.
KV_FLATTEN void net_entry(std::vector<Net>& list, const Expansion& ex, const NetRecord& rec,
                          NetKind kind, std::optional<double> voltage,
                          std::vector<std::string>* consumers) {
  Net& net = list.emplace_back(ShortNameOf{rec.name}, rec.origin, TextOf{rec.class_}, kind, voltage,
                               std::vector<NetMember>{}, std::vector<std::string>{});
  net.members.reserve(rec.members.size());
  if (!rec.ports.empty()) net.ports.reserve(rec.ports.size());
  // Every pin of the design is a member once: each record is made in its
  // place, its texts written into it as it is made.
  for (const auto& [comp, pin] : rec.members) {
    const ExpandedPart& e = ex.components[comp];
    const kv_library::Pin& p = e.pins()[pin];
    net.members.emplace_back(JoinedText{e.designator, '.', p.number}, TextOf{e.path},
                             TextOf{e.designator}, TextOf{p.number}, TextOf{p.name}, p.type);
    if (consumers && p.type == kv_library::ElectricalType::power_in && e.fitted() && e.package &&
        !is_ground_name(p.name)) {
      consumers->push_back(e.pin_ref(pin));
    }
  }
  for (const auto& [inst, port] : rec.ports) {
    net.ports.emplace_back(port_ref(ex, inst, port));
  }
}

// `consumers` holds each net's supply pins, as the nets' entries found them.
// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::vector<Rail> rails(const BuildContext& ctx,
                                   std::vector<std::vector<std::string>>& consumers) {
  const Expansion& ex = ctx.expansion;
  const PowerAnalysis& pw = ctx.power;
  std::vector<Rail> out;
  // The ground flags are walked beside the nets: a flag found by its
  // position costs a division of the position into a word and a bit.
  auto ground = pw.ground.cbegin();
  for (std::size_t n = 0; n < ctx.netlist.nets.size(); ++n, ++ground) {
    // A ground net is never a rail.
    if (*ground) continue;
    const NetRecord& rec = ctx.netlist.nets[n];
    const SupplySource& s = pw.supply[n];
    const bool sourced =
        s.kind == SupplySource::Kind::regulator || s.kind == SupplySource::Kind::port;
    if (!sourced && consumers[n].empty() && !pw.limits[n]) continue;
    // Made only for a rail, in its place: most nets are none.
    Rail& r = out.emplace_back();
    r.consumers = std::move(consumers[n]);
    fill_text(r.net, rec.name);
    r.voltage = pw.voltage[n];
    if (const auto& l = pw.limits[n]) {
      r.min = r.voltage ? std::min(l->min, *r.voltage) : l->min;
      r.max = r.voltage ? std::max(l->max, *r.voltage) : l->max;
    }
    switch (s.kind) {
      case SupplySource::Kind::none:
        r.supply.kind = RailSupply::Kind::none;
        break;
      case SupplySource::Kind::regulator:
        r.supply.kind = RailSupply::Kind::regulator;
        r.supply.pin = ex.components[s.a].pin_ref(s.b);
        break;
      case SupplySource::Kind::connector:
        r.supply.kind = RailSupply::Kind::connector;
        r.supply.pin = ex.components[s.a].pin_ref(s.b);
        break;
      case SupplySource::Kind::port:
        r.supply.kind = RailSupply::Kind::port;
        r.supply.port = port_ref(ex, s.a, s.b);
        break;
      case SupplySource::Kind::through:
        r.supply.kind = RailSupply::Kind::through;
        fill_text(r.supply.net, ctx.netlist.nets[s.a].name);
        fill_text(r.supply.part, ex.components[s.b].path);
        break;
      case SupplySource::Kind::named:
        r.supply.kind = RailSupply::Kind::name;
        break;
    }
    std::tie(r.load, r.peak) = rail_load(pw, ex, ctx.netlist, n);
  }
  return out;
}

// Each record made in its place, its lists sized before they are filled.
std::vector<Regulator> regulators(const BuildContext& ctx) {
  const Expansion& ex = ctx.expansion;
  std::vector<Regulator> out;
  out.reserve(ctx.power.regulators.size());
  auto net_name = [&](std::optional<std::size_t> n, std::optional<std::string>& to) {
    if (n) fill_text(to, ctx.netlist.nets[*n].name);
  };
  for (const RegulatorInfo& info : ctx.power.regulators) {
    Regulator& r = out.emplace_back();
    fill_text(r.part, ex.components[info.component].path);
    net_name(info.output, r.output);
    net_name(info.input, r.input);
    r.vout = info.vout;
    r.vin = info.vin;
    r.rating = info.rating;
    r.load = info.load;
    r.peak = info.peak;
    r.consumers.reserve(info.consumers.size());
    for (const RegulatorConsumer& c : info.consumers) {
      r.consumers.emplace_back(TextOf{ex.components[c.component].path}, c.amps, c.peak);
    }
    r.undeclared.reserve(info.undeclared.size());
    for (std::size_t c : info.undeclared) r.undeclared.emplace_back(TextOf{ex.components[c].path});
    r.linear = info.linear;
    r.dissipation = info.dissipation;
    if (info.dissipation_limit) r.dissipation_limit = info.dissipation_limit->watts;
  }
  return out;
}

// The reference of a terminal: a pin's reference, or a port as "{path}.{id}",
// made as TextOf makes a text.
struct TerminalRefOf {
  const Expansion& ex;
  std::size_t terminal;
  operator std::string() const {
    const TerminalOwner& o = ex.terminals[terminal];
    if (o.kind == TerminalOwner::Kind::pin) return ex.components[o.owner].pin_ref(o.member);
    return port_ref(ex, o.owner, o.member);
  }
};

// Fills an interface use made in its place in the circuit's list; `assigned`
// is room for the pins a signal was given, kept from one use to the next.
// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN void interface_entry(InterfaceUse& out, const BuildContext& ctx,
                                const InterfaceUseRecord& use, std::vector<std::size_t>& assigned) {
  out.signals.reserve(use.signals.size());
  for (const EndSignal& s : use.signals) {
    const std::vector<std::size_t>* listed = std::get_if<Terminals>(&s.target);
    if (!listed) {
      std::vector<std::size_t>& terminals = assigned;
      terminals.clear();
      // A signal left to pin multiplexing shows the pins it was given.
      const auto& d = std::get<DeferredTarget>(s.target);
      static const std::vector<std::size_t> none;
      const std::vector<std::size_t>& own =
          d.component < ctx.assignments_of.size() ? ctx.assignments_of[d.component] : none;
      for (std::size_t i : own) {
        const MuxAssignment& a = ctx.assignments[i];
        if (a.interface_index == d.interface && a.signal == d.signal) {
          terminals.push_back(assignment_pin_index(a, ctx.expansion.components).pin);
        }
      }
    }
    const std::vector<std::size_t>& terminals = listed ? *listed : assigned;
    // Made in its place with its name and net, its pins written in after.
    InterfaceSignal& sig = out.signals.emplace_back(
        TextOf{s.signal}, std::vector<std::string>{},
        MaybeTextOf{terminals.empty() ? nullptr : net_name_of(ctx, terminals.front())});
    sig.pins.reserve(terminals.size());
    for (std::size_t t : terminals) sig.pins.emplace_back(TerminalRefOf{ctx.expansion, t});
  }
}

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN std::vector<PinAssignment> pin_assignments(const BuildContext& ctx) {
  std::vector<PinAssignment> out;
  out.reserve(ctx.assignments.size());
  for (const MuxAssignment& a : ctx.assignments) {
    const ExpandedPart& e = ctx.expansion.components[a.component];
    const kv_library::Pin& p = e.pins()[a.pin];
    const auto& pi = e.library_part->part.interfaces[a.interface_index];
    // Made in its place: the texts are written into the record once, never moved on.
    static const std::string no_peripheral;
    const std::size_t terminal = assignment_pin_index(a, ctx.expansion.components).pin;
    out.emplace_back(TextOf{a.interface}, TextOf{e.path},
                     TextOf{pi.peripheral ? *pi.peripheral : no_peripheral}, TextOf{a.signal},
                     TextOf{a.function}, TextOf{p.name}, TextOf{p.number},
                     MaybeTextOf{net_name_of(ctx, terminal)}, a.source);
  }
  order_pin_assignments(out);
  return out;
}

// The part's value as its record shows it: value_text's answer, the parsed
// value's canonical text, else the value as written (taken from the part).
struct ValueOf {
  ExpandedPart& e;
  operator std::optional<std::string>() const {
    if (!e.parsed) return std::move(e.value);
    if (e.parsed_text) return std::optional<std::string>(std::in_place, TextOf{*e.parsed_text});
    return e.parsed->fmt();
  }
};

// The component's sourcing, moved from the choices: most parts have none,
// and their record's is made empty.
struct SourcingOf {
  std::vector<ComponentSourcing>& sourcing;
  std::size_t i;
  operator ComponentSourcing() const {
    if (i < sourcing.size() && !sourcing[i].empty()) return std::move(sourcing[i]);
    return {};
  }
};

// Adds the component's record to the circuit's list from the expansion's
// part `e`, whose own texts it may take. The record is made whole in its
// place, each field from its text as it is made: one made empty first is
// cleared to zeros whole (value-initialised), then written field by field.
// Its calls are inlined into it (flatten): a call for each of its few-byte
// texts costs more than the copy.
KV_FLATTEN void component_entry(std::vector<Component>& list, const BuildContext& ctx,
                                ExpandedPart& e, std::size_t i, Counts& counts) {
  const Expansion& ex = ctx.expansion;
  counts.populated += e.fitted() ? 1 : 0;
  const kv_library::Part* lib = e.library_part ? &e.library_part->part : nullptr;
  Component& comp = list.emplace_back(
      TakenTextOf{e.path}, TakenTextOf{e.designator}, TakenTextOf{e.part},
      MaybeTextOf{lib ? &lib->name : nullptr}, std::move(e.name), ValueOf{e},
      MaybeTextOf{e.package ? &e.package->name : nullptr},
      MaybeTextOf{e.package ? &e.package->footprint.name : nullptr},
      lib ? std::optional<kv_library::Category>(lib->category) : std::nullopt,
      lib ? std::optional<kv_library::Verification>(lib->verification) : std::nullopt,
      SourcingOf{ctx.sourcing, i}, e.dnp,
      MaybeTextOf{e.block ? &ex.instances[*e.block].path : nullptr}, std::vector<ComponentPin>{});
  const auto pins = e.pins();
  comp.pins.reserve(pins.size());
  const std::vector<std::optional<std::size_t>>& terminal_net = ctx.netlist.terminal_net;
  for (std::size_t k = 0; k < pins.size(); ++k) {
    const kv_library::Pin& p = pins[k];
    const std::size_t t = e.first_terminal + k;
    const std::optional<std::size_t> n = terminal_net[t];
    counts.connected_pins += n ? 1 : 0;
    comp.pins.emplace_back(TextOf{p.number}, TextOf{p.name}, p.type,
                           MaybeTextOf{n ? &ctx.netlist.nets[*n].name : nullptr},
                           !n && ctx.netlist.terminal_nc[t]);
  }
  counts.pins += comp.pins.size();
}

// Net n's record, and its supply pins for the rails (none on a ground net).
// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN void net_record(const BuildContext& ctx, std::size_t n, bool ground,
                           std::vector<Net>& list, std::vector<std::string>& consumers) {
  const bool fed = ctx.power.supply[n].present();
  const std::optional<double> v = ctx.power.voltage[n];
  NetKind kind = NetKind::signal;
  std::optional<double> voltage;
  if (ground) {
    kind = NetKind::ground;
    voltage = v;
  } else if (fed && v && *v > 0) {
    kind = NetKind::power;
    voltage = v;
  }
  net_entry(list, ctx.expansion, ctx.netlist.nets[n], kind, voltage, ground ? nullptr : &consumers);
}

// The nets' records, and each net's supply pins for the rails, each made
// in its place.
void net_records(const BuildContext& ctx, Circuit& c,
                 std::vector<std::vector<std::string>>& consumers) {
  const std::size_t count = ctx.netlist.nets.size();
  c.nets.reserve(count);
  consumers.resize(count);
  // The ground flags walked beside the nets, as rails walks them.
  auto ground = ctx.power.ground.cbegin();
  for (std::size_t n = 0; n != count; ++n, ++ground) {
    net_record(ctx, n, *ground, c.nets, consumers[n]);
  }
}

// The texts of the interface uses, which name the ports they connect,
// hashed and compared a word at a time: a byte at a time cost more than the
// rest of each lookup.
struct UseTextHash {
  std::size_t operator()(std::string_view text) const noexcept { return TextWords::hash(text); }
};
struct UseTextEqual {
  bool operator()(std::string_view x, std::string_view y) const noexcept {
    return TextWords::equal(x, y);
  }
};
using UseTexts = std::unordered_set<std::string_view, UseTextHash, UseTextEqual>;

// Fills the block instance's record made empty in its place, each text
// written straight into its field.
// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN void block_record(BlockInstance& b, const BuildContext& ctx, const ExpandedBlock& inst,
                             const UseTexts& used_ports, PartPlaces& places) {
  const Expansion& ex = ctx.expansion;
  fill_text(b.path, inst.path);
  fill_text(b.block, inst.block->id);
  fill_text(b.title, inst.block->name);
  if (inst.name) fill_text(b.name, *inst.name);
  if (inst.parent) fill_text(b.parent, ex.instances[*inst.parent].path);
  // The settings are taken from the instance once the rule check is done (take_records).
  std::size_t parts = 0;
  for (const auto& [id, what] : inst.parts) parts += what.kind == Expanded::Kind::component;
  b.parts.reserve(parts);
  if (parts != inst.parts.size()) b.blocks.reserve(inst.parts.size() - parts);
  for (const auto& [id, what] : inst.parts) {
    if (what.kind == Expanded::Kind::component) {
      b.parts.emplace_back(TextOf{ex.components[what.index].path});
    } else {
      b.blocks.emplace_back(TextOf{ex.instances[what.index].path});
    }
  }
  b.ports.reserve(inst.ports.size());
  // "{path}." once, each port's id put after it in turn.
  std::string port_text = inst.path;
  port_text.append(1, '.');
  const std::size_t stem = port_text.size();
  for (const InstancePort& ip : inst.ports) {
    const kv_library::Port& p = *ip.port;
    const std::string* net = nullptr;
    bool connected = false;
    // A port whose terminal a connection lists is connected whatever else
    // names it; only the others are looked up among the interface uses.
    if (ip.terminal) {
      net = net_name_of(ctx, *ip.terminal);
      connected = ctx.netlist.listed[*ip.terminal];
    }
    if (!connected) {
      port_text.resize(stem);
      port_text.append(p.id);
      connected = used_ports.contains(port_text);
    }
    b.ports.emplace_back(TextOf{p.id}, TextOf{p.description}, OptionalTextOf{p.interface},
                         OptionalTextOf{p.role}, p.direction, MaybeTextOf{net}, connected);
  }
  places.start(inst);
  layout_hints(b.layout, ex, inst, places);
  firmware_steps(b.firmware, ex, inst, places);
  b.verification = inst.block->verification;
}

// The block instances' records, each made in its place once the ports the
// interface uses name are known.
void block_records(const BuildContext& ctx, Circuit& c) {
  const Expansion& ex = ctx.expansion;
  UseTexts used_ports;
  used_ports.reserve(ctx.netlist.interface_uses.size());
  for (const InterfaceUseRecord& use : ctx.netlist.interface_uses) used_ports.insert(use.text);
  c.blocks.resize(ex.instances.size());
  PartPlaces places;
  for (std::size_t i = 0; i < ex.instances.size(); ++i) {
    block_record(c.blocks[i], ctx, ex.instances[i], used_ports, places);
  }
}

// Every record but the components' and the findings', made from the build's
// stages without taking anything from them, each into its own member of `c`.
void shared_records(const BuildContext& ctx, Circuit& c) {
  const Expansion& ex = ctx.expansion;
  {
    std::vector<std::vector<std::string>> consumers;
    net_records(ctx, c, consumers);
    c.rails = rails(ctx, consumers);
  }
  block_records(ctx, c);
  c.interfaces.reserve(ctx.netlist.interface_uses.size());
  std::vector<std::size_t> assigned;
  for (const InterfaceUseRecord& use : ctx.netlist.interface_uses) {
    // Its texts but the type's are taken from the use once the rule check
    // is done (take_records).
    InterfaceUse& entry = c.interfaces.emplace_back();
    if (use.type) fill_text(entry.type, use.type->id);
    interface_entry(entry, ctx, use, assigned);
  }
  c.pin_assignments = pin_assignments(ctx);
  c.regulators = regulators(ctx);
  c.decoupling = decoupled_entries(ex, ctx.netlist, ctx.power);
  c.isolation = isolation_domains(ex, ctx.netlist, ctx.power);
  c.legends = collect_legends(ex, ctx.netlist);
}

// The components' records, from the expansion's own parts, whose texts they
// take, each made in its place.
void component_records(const BuildContext& ctx, std::vector<ExpandedPart>& parts, Circuit& c) {
  c.components.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    component_entry(c.components, ctx, parts[i], i, c.counts);
  }
}

// What the shared records left to take from the stages: once the rule check
// and the components' records are done, nothing reads the stages' texts and
// trees again, so the records take them rather than copies (a long text's
// buffer, a settings tree's nodes, a list of connections).
void take_records(Expansion& ex, Netlist& netlist, Circuit& c) {
  if (c.blocks.size() != ex.instances.size() || c.nets.size() != netlist.nets.size() ||
      c.interfaces.size() != netlist.interface_uses.size()) {
    throw std::logic_error("a shared record is made for every instance, net and interface use");
  }
  for (std::size_t i = 0; i < ex.instances.size(); ++i) {
    c.blocks[i].settings = std::move(ex.instances[i].parameters);
  }
  for (std::size_t n = 0; n < netlist.nets.size(); ++n) {
    std::string& name = netlist.nets[n].name;
    if (name.size() > 15) c.nets[n].name = std::move(name);
  }
  for (std::size_t u = 0; u < netlist.interface_uses.size(); ++u) {
    InterfaceUseRecord& use = netlist.interface_uses[u];
    InterfaceUse& entry = c.interfaces[u];
    take_text(entry.interface, use.text);
    take_text(entry.owner, use.owner);
    take_text(entry.id, use.interface);
    take_text(entry.role, use.role);
    entry.connected = std::move(use.connected);
  }
}

// The circuit's totals of records and of findings by severity.
void count_totals(Circuit& c) {
  Counts& counts = c.counts;
  counts.components = c.components.size();
  counts.nets = c.nets.size();
  for (const Finding& f : c.findings) {
    if (f.waived) {
      ++counts.waived;
    } else if (f.severity == Severity::error) {
      ++counts.errors;
    } else if (f.severity == Severity::warning) {
      ++counts.warnings;
    } else {
      ++counts.infos;
    }
  }
}

}  // namespace

Circuit build_circuit(const kv_model::Design& design, const kv_library::Library& library,
                      const PinPlanner* planner) {
  Findings findings;
  Expansion ex(library);
  // Each block's library entry found once, and room made for the parts they
  // bring (nested blocks aside) and the design's own.
  std::vector<const kv_library::LibraryBlock*> lib_blocks;
  lib_blocks.reserve(design.blocks.size());
  std::size_t room = design.parts.size();
  // A design uses few distinct blocks, many times each: each id is looked up once.
  std::unordered_map<std::string_view, const kv_library::LibraryBlock*> block_of;
  for (const kv_model::Block& block : design.blocks) {
    auto [known, fresh] = block_of.try_emplace(block.block, nullptr);
    if (fresh) known->second = library.block(block.block);
    lib_blocks.push_back(known->second);
    if (lib_blocks.back()) room += lib_blocks.back()->block.parts.size();
  }
  ex.components.reserve(room);
  ex.instances.reserve(design.blocks.size());
  // The design's ids are sorted once, each with its place (blocks first, then
  // parts, in design order). The first entry of an id wins, but a block the
  // library lacks wins nothing: the entries after an id's winner are passed
  // over, and the top table and the list of ids are filled in order at their end.
  const std::size_t block_count = design.blocks.size();
  struct IdEntry {
    std::string_view id;
    std::size_t place;
    std::uint64_t head;  // the id's first eight bytes: most comparisons end there
  };
  // The ids are sorted by head and place first, each as one number of
  // sixteen bytes (the head above the place) that a comparison reads and a
  // swap moves whole; a run of ids sharing a head is then put in id order,
  // its places settling ties, which gives the order by head, id and place.
  const std::size_t id_count = block_count + design.parts.size();
  auto id_at = [&](std::size_t place) -> std::string_view {
    return place < block_count ? std::string_view(design.blocks[place].id)
                               : std::string_view(design.parts[place - block_count].id);
  };
  std::vector<unsigned __int128> keys;
  keys.reserve(id_count);
  for (std::size_t place = 0; place < id_count; ++place) {
    keys.push_back(static_cast<unsigned __int128>(text_head(id_at(place))) << 64 | place);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<IdEntry> sorted_ids;
  sorted_ids.reserve(id_count);
  for (const unsigned __int128 k : keys) {
    const auto place = static_cast<std::size_t>(static_cast<std::uint64_t>(k));
    sorted_ids.push_back({id_at(place), place, static_cast<std::uint64_t>(k >> 64)});
  }
  for (std::size_t i = 0; i < sorted_ids.size();) {
    std::size_t j = i + 1;
    while (j < sorted_ids.size() && sorted_ids[j].head == sorted_ids[i].head) ++j;
    if (j - i > 1) {
      std::sort(sorted_ids.begin() + static_cast<std::ptrdiff_t>(i),
                sorted_ids.begin() + static_cast<std::ptrdiff_t>(j),
                [](const IdEntry& x, const IdEntry& y) {
                  return x.id != y.id ? x.id < y.id : x.place < y.place;
                });
    }
    i = j;
  }
  // Ids whose heads differ differ, and nearly every neighbour's head does:
  // only a shared head leaves the texts to be compared.
  const auto same_id = [](const IdEntry& x, const IdEntry& y) {
    return x.head == y.head && x.id == y.id;
  };
  std::vector<bool> passed_over(sorted_ids.size(), false);
  for (std::size_t i = 0; i < sorted_ids.size();) {
    std::size_t j = i;
    bool won = false;
    for (; j < sorted_ids.size() && (j == i || same_id(sorted_ids[j], sorted_ids[i])); ++j) {
      const std::size_t place = sorted_ids[j].place;
      if (won) {
        passed_over[place] = true;
      } else if (place >= block_count || lib_blocks[place]) {
        won = true;
      }
    }
    i = j;
  }
  std::vector<Expanded> made(sorted_ids.size());
  for (std::size_t b = 0; b < block_count; ++b) {
    if (passed_over[b]) continue;
    const kv_model::Block& block = design.blocks[b];
    const kv_library::LibraryBlock* lib_block = lib_blocks[b];
    if (!lib_block) {
      findings.push(report_unknown_block(library, block));
      ex.unresolved.insert(block.id);
      continue;
    }
    kv_library::Configuration params =
        resolve_block_params(lib_block->block, block.params, block.id, findings);
    OverrideScope scope{block.overrides, findings, {}};
    const std::size_t inst = expand_block(ex, block.id, lib_block->block, std::move(params),
                                          std::nullopt, "", block.name, scope);
    made[b] = Expanded{Expanded::Kind::instance, inst};
    for (const auto& [key, ov] : block.overrides) {
      if (!scope.applied.contains(key.text())) {
        findings.push(report_stale_override(ex.instances[inst], key.text()));
      }
    }
  }
  for (std::size_t p = 0; p < design.parts.size(); ++p) {
    if (passed_over[block_count + p]) continue;
    const kv_model::Part& part = design.parts[p];
    PartSpec spec;
    // The description is fresh: each text the part has goes into its empty field.
    fill_text(spec.path, part.id);
    fill_text(spec.part, part.part);
    auto put = [](std::optional<std::string>& to, const std::optional<std::string>& from) {
      if (from) fill_text(to, *from);
    };
    put(spec.value, part.value);
    put(spec.package, part.package);
    put(spec.name, part.name);
    put(spec.lcsc, part.sourcing.lcsc);
    put(spec.mpn, part.sourcing.mpn);
    put(spec.manufacturer, part.sourcing.manufacturer);
    spec.dnp = part.dnp;
    const std::size_t comp = expand_part_from(ex, spec, &part, findings);
    made[block_count + p] = Expanded{Expanded::Kind::component, comp};
  }
  // The sourcing reads the parts as expanded, before the designators.
  std::vector<ComponentSourcing> sourcing = choose_all_sourcing(ex);
  // Every id the design takes, each once in byte order, for the fixes that
  // make new ones; they view the design's own texts.
  std::vector<std::string_view> taken;
  taken.reserve(sorted_ids.size());
  ex.top.reserve(sorted_ids.size());
  for (std::size_t i = 0; i < sorted_ids.size(); ++i) {
    const IdEntry& e = sorted_ids[i];
    if (i > 0 && same_id(e, sorted_ids[i - 1])) continue;
    taken.push_back(e.id);
    // The id's winner is its first entry that is not a block the library lacks.
    for (std::size_t j = i; j < sorted_ids.size() && (j == i || same_id(sorted_ids[j], e)); ++j) {
      const std::size_t place = sorted_ids[j].place;
      if (place >= block_count || lib_blocks[place]) {
        ex.top.emplace(e.id, made[place]);
        break;
      }
    }
  }
  // The designators, and the parts' order the netlist's finish lists
  // members in, which reads them.
  PartOrder part_order;
  std::map<std::string, std::string> designators = assign_designators(ex, design, &part_order);
  part_order = order_parts(ex, std::move(part_order));
  bool changed = designators.size() != design.designators.size();
  if (!changed) {
    auto a = designators.begin();
    for (auto b = design.designators.begin(); b != design.designators.end(); ++a, ++b) {
      if (a->first != b->first.text() || a->second != b->second) {
        changed = true;
        break;
      }
    }
  }
  NetlistBuilder builder(ex);
  for (std::size_t i = 0; i < ex.instances.size(); ++i) {
    builder.add_block_nets(i, findings);
    builder.add_block_ncs(i, findings);
  }
  for (const kv_model::DesignNet& net : design.nets) {
    builder.add_design_net(net, findings);
  }
  const std::vector<MuxAssignment> assignments = check_pinmux(builder, design, planner, findings);
  Netlist netlist = Netlist::finish(std::move(builder), design, findings, std::move(part_order));
  const PowerAnalysis power = analyze_power(ex, netlist);
  const ErcContext context{ex,           netlist,  power,           assignments,
                           design.parts, sourcing, TakenIds(taken), bom_choices_of(sourcing)};
  BuildContext built{ex, netlist, power, sourcing, assignments};
  built.assignments_of.resize(ex.components.size());
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    if (assignments[i].component < ex.components.size()) {
      built.assignments_of[assignments[i].component].push_back(i);
    }
  }
  // The records that take nothing from the stages first; the components'
  // records take the parts' texts and their sourcing, so they follow the
  // rule check and the brief, which read them.
  Circuit c;
  shared_records(built, c);
  run_erc(context, findings);
  c.brief = brief_findings(context, design.brief, findings);
  c.findings = apply_waivers(std::move(findings), design.checks.waived);
  if (holds_unreadable_names(design)) drop_unreadable_fixes(design, c.findings);
  component_records(built, ex.components, c);
  take_records(ex, netlist, c);
  c.designators = std::move(designators);
  c.designators_changed = changed;
  count_totals(c);
  return c;
}

}  // namespace kv_circuit
