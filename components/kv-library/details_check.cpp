// What a part's datasheet records ask of one package: every interface a sound
// use of its type, every bootloader on an interface that can carry one, every
// datasheet rule, crystal and TVS figure physically sensible, every pin
// reference selecting a pin of the package.
#include <algorithm>
#include <cmath>
#include <expected>
#include <initializer_list>
#include <iterator>
#include <set>
#include <type_traits>
#include <variant>

#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/quantity.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr double kMaxSpeed = 100000000000.0;  // per second
constexpr std::size_t kMaxIdentityBytes = 8;
constexpr std::uint32_t kMaxResetUs = 1000000;
constexpr std::size_t kMaxNote = 300;

bool text_check(std::string_view text, std::size_t max) {
  return !kv_model::trim_white_space(text).empty() && kv_model::char_count(text) <= max;
}

bool bad_optional_text(const std::optional<std::string>& text) {
  return text && !text_check(*text, kMaxNote);
}

struct PinContext {
  const std::vector<Pin>& pins;
  const std::string& part;
};

std::optional<std::string> pin_ref(const PinContext& c, std::string_view reference,
                                   std::string_view label) {
  return check_pin_ref(c.pins, c.part, reference, label);
}

std::optional<std::string> check_identity(const PartInterface& i, const std::string& label) {
  const Identity& id = *i.identity;
  if (i.type != "i2c" && i.type != "spi")
    return label + ": `identity` is for I²C and SPI interfaces.";
  if (id.expect.empty() || id.expect.size() > kMaxIdentityBytes ||
      id.write.size() > kMaxIdentityBytes || id.reset.size() > kMaxIdentityBytes) {
    return label + ": an identity expects 1 to 8 bytes and writes at most 8.";
  }
  if (!id.mask.empty() && id.mask.size() != id.expect.size()) {
    return label + ": the identity's `mask` has a byte for each expected byte.";
  }
  if (!id.reset.empty() || id.reset_us) {
    if (i.type == "i2c") return label + ": an identity's `reset` and `resetUs` are for SPI.";
    if (id.reset_us && (id.reset.empty() || *id.reset_us > kMaxResetUs)) {
      return label + ": `resetUs` is the wait after `reset`, at most 1 000 000 µs.";
    }
  }
  if (!text_check(id.cite, kMaxNote)) {
    return label +
           ": the identity's `cite` says where the datasheet gives it (1 to 300 characters).";
  }
  return std::nullopt;
}

std::optional<std::string> check_interface(const Part& part, const PartInterface& i,
                                           const PinContext& c, const InterfaceLookup& lookup,
                                           std::set<std::string>& ids) {
  if (auto bad = check_name_id("Interface", i.id)) return bad;
  bool pin_name = false;
  for (const Pin& p : c.pins) pin_name = pin_name || p.answers_to(i.id);
  if (pin_name || !ids.insert(i.id).second) {
    return "Interface id `" + i.id + "` is used twice or is also a pin name.";
  }
  const std::string label = "Interface `" + i.id + "`";
  const InterfaceType* type = lookup.interface(i.type);
  if (type == nullptr) return label + ": there is no interface type `" + i.type + "`.";
  auto role = type->find_role(i.role);
  if (!role) return label + ": " + role.error();
  for (const auto& [key, value] : i.signals) {
    auto signal = type->find_signal(key);
    if (!signal) return label + ": " + signal.error();
    if (!(*role)->directions.contains((*signal)->name)) {
      return label + ": a " + type->name + " " + i.role + " doesn't use `" + key + "`.";
    }
    if (i.peripheral) {
      bool found = false;
      for (const Pin& p : c.pins) found = found || p.has_function(*i.peripheral, value);
      if (!found) return label + ": no pin has function " + *i.peripheral + "." + value + ".";
    } else if (auto bad = pin_ref(c, value, label)) {
      return bad;
    }
  }
  for (const SignalDef& s : type->signals) {
    if (!s.required) continue;
    bool present = false;
    for (const auto& entry : i.signals) present = present || type->signal(entry.first) == &s;
    if (!present && (*role)->directions.contains(s.name)) {
      return label + ": a " + type->name + " " + i.role + " needs `" + s.name + "`.";
    }
  }
  if (i.address) {
    if (i.type != "i2c") {
      return label + ": `address` is for I²C interfaces (`\"type\": \"i2c\"`).";
    }
    for (const std::string& pin : i.address->pin_names()) {
      if (auto bad = pin_ref(c, pin, label + " address")) return bad;
    }
  }
  if (i.speed) {
    if (auto bad = check_positive_range(*i.speed, label + " speed", kMaxSpeed)) return bad;
  }
  if (i.identity) {
    if (auto bad = check_identity(i, label)) return bad;
  }
  if (i.mode_of) {
    const PartInterface* main = nullptr;
    for (const PartInterface& other : part.interfaces) {
      if (other.id == *i.mode_of && other.id != i.id) {
        main = &other;
        break;
      }
    }
    if (main == nullptr) {
      return label + ": `modeOf` names `" + *i.mode_of +
             "`, which isn't another of the part's interfaces.";
    }
    if (main->mode_of) {
      return label + ": `modeOf` names `" + *i.mode_of +
             "`, which is itself a mode of another; name the main one.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_bootloader(const Part& part, const Bootloader& b,
                                            const PinContext& c) {
  const std::string label = "Bootloader on `" + b.interface + "`";
  const PartInterface* on = nullptr;
  for (const PartInterface& i : part.interfaces) {
    if (i.id == b.interface) {
      on = &i;
      break;
    }
  }
  if (on == nullptr) return label + ": the part has no interface `" + b.interface + "`.";
  static constexpr std::string_view kCarriers[] = {"usb2", "uart", "i2c", "spi", "can-logic"};
  if (std::find(std::begin(kCarriers), std::end(kCarriers), on->type) == std::end(kCarriers)) {
    return label + ": bootloaders listen on USB, UART, I²C, SPI or CAN, not " + on->type + ".";
  }
  for (const auto& [key, reference] : b.pins) {
    const auto signal = on->signals.find(key);
    if (signal == on->signals.end()) {
      return label + ": `" + on->id + "` has no signal `" + key + "`.";
    }
    auto selected = find_pin(c.pins, reference, reference, c.part);
    if (!selected) return label + ": " + selected.error();
    if (on->peripheral) {
      for (const Pin* p : *selected) {
        if (!p->has_function(*on->peripheral, signal->second)) {
          return label + ": `" + reference + "` has no function " + *on->peripheral + "." +
                 signal->second + ".";
        }
      }
    }
  }
  for (const auto& strap : b.straps) {
    if (auto bad = pin_ref(c, strap.first, label)) return bad;
  }
  if (!text_check(b.cite, kMaxNote) || bad_optional_text(b.protocol) ||
      bad_optional_text(b.entry)) {
    return label +
           ": `cite` (where the datasheet says so), `protocol` and `entry` take 1 to 300 "
           "characters.";
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : ", ") + t;
  return out;
}

std::optional<std::string> check_power(const PowerSpec& e, const PinContext& c) {
  const std::string label = "Power entry for " + joined(e.pins);
  for (const auto* list : {&e.pins, &e.source}) {
    for (const std::string& ref : *list) {
      if (auto bad = pin_ref(c, ref, label)) return bad;
    }
  }
  if (auto bad = check_range(e.voltage, label + " voltage")) return bad;
  if (e.current) {
    if (auto bad = check_range(*e.current, label + " current")) return bad;
  }
  const bool input = e.kind == PowerKind::input;
  if (e.supply && !(input && std::isfinite(*e.supply) && *e.supply > 0.0 && *e.supply <= 100.0)) {
    return label +
           ": `supply` is the amps an input's supply must deliver, above 0 and at most 100.";
  }
  const bool switching_data = e.topology || e.efficiency || e.frequency;
  if (input && (e.regulator || e.dropout || switching_data || e.feedback || !e.source.empty())) {
    return label +
           ": `source`, `regulator`, `dropout`, `topology`, `feedback`, `efficiency` and "
           "`frequency` describe outputs.";
  }
  if (!input && switching_data && e.regulator != Regulation::switching) {
    return label +
           ": `topology`, `efficiency` and `frequency` describe switching regulators "
           "(`\"regulator\": \"switching\"`).";
  }
  if (e.efficiency && !(*e.efficiency > 0.0 && *e.efficiency <= 1.0)) {
    return label + ": `efficiency` is a fraction above 0, at most 1.";
  }
  if (e.frequency &&
      !(std::isfinite(*e.frequency) && *e.frequency > 0.0 && *e.frequency <= 1000000000.0)) {
    return label + ": `frequency` is the switching frequency in Hz (500 kHz is 500000).";
  }
  if (e.feedback) {
    if (auto bad = pin_ref(c, e.feedback->pin, label)) return bad;
    if (const auto& r = e.feedback->reference) {
      if (auto bad = check_range(*r, label + " feedback reference")) return bad;
      for (const auto& v : {r->min, r->typ, r->max}) {
        if (v && *v == 0.0) return label + ": the feedback reference can't be 0 V.";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_bound(const LimitBound& bound, const std::string& label,
                                       const PinContext& c, bool in_list) {
  if (const double* v = std::get_if<double>(&bound.form)) {
    if (!std::isfinite(*v)) return label + ": `max` must be a number.";
    return std::nullopt;
  }
  if (const auto* r = std::get_if<RelativeBound>(&bound.form)) {
    if (auto bad = pin_ref(c, r->pin, label)) return bad;
    if (!std::isfinite(r->plus)) return label + ": `plus` must be a number.";
    return std::nullopt;
  }
  const auto& list = std::get<std::vector<LimitBound>>(bound.form);
  if (in_list) return label + ": a list of bounds can't hold another list.";
  if (list.size() < 2) return label + ": a list of bounds needs two or more (the lowest applies).";
  for (const LimitBound& b : list) {
    if (auto bad = check_bound(b, label, c, true)) return bad;
  }
  return std::nullopt;
}

std::optional<std::string> check_limit(const Limit& l, const PinContext& c) {
  const std::string label = "Absolute maximum for " + joined(l.pins);
  for (const std::string& ref : l.pins) {
    if (auto bad = pin_ref(c, ref, label)) return bad;
  }
  if (!l.max) {
    if (!l.min) return label + " needs a `min` or `max`.";
    return std::nullopt;
  }
  return check_bound(*l.max, label, c, false);
}

// The supply pins a pin's logic levels refer to, each checked as written.
std::optional<std::string> check_level_supplies(const Pin& pin, const PinContext& c) {
  const std::string label = "Pin " + pin.number + " (" + pin.name + ") levels";
  for (std::string_view supply : pin.level_supply_pins()) {
    if (auto bad = pin_ref(c, supply, label)) return bad;
  }
  return std::nullopt;
}

std::optional<std::string> tvs_figures(double standoff, const std::optional<Range>& breakdown,
                                       const std::vector<ClampPoint>& clamp,
                                       const std::string& label) {
  if (!(std::isfinite(standoff) && standoff > 0.0 && standoff <= 1000.0)) {
    return label + ": `standoff` is VRWM in volts, above 0 and at most 1000.";
  }
  double floor = standoff;
  if (breakdown) {
    if (auto bad = check_positive_range(*breakdown, label + " breakdown", 2000.0)) return bad;
    floor = breakdown->min ? *breakdown->min : breakdown->typ ? *breakdown->typ : *breakdown->max;
    if (standoff > floor) return label + ": the breakdown voltage can't be below the stand-off.";
  }
  if (clamp.empty()) {
    return label + ": `clamp` gives the clamping voltage at a peak pulse current at least once.";
  }
  for (const ClampPoint& point : clamp) {
    if (!(std::isfinite(point.amps) && point.amps > 0.0 && point.amps <= 100000.0)) {
      return label + ": a clamp's `amps` must be above 0 and at most 100000.";
    }
    if (!(std::isfinite(point.volts) && point.volts >= floor && point.volts <= 5000.0)) {
      return label + ": a clamping voltage can't be below the breakdown (or stand-off) voltage.";
    }
  }
  return std::nullopt;
}

std::expected<double, std::string> parse_capacitance(const std::string& label,
                                                     std::string_view text) {
  auto read = UnitValue::parse(text, Unit::farad);
  if (!read) return std::unexpected(label + ": " + read.error());
  return read->value;
}

std::optional<std::string> check_quantity(const std::string& label, std::string_view text,
                                          Unit unit) {
  auto read = UnitValue::parse(text, unit);
  if (!read) return label + ": " + read.error();
  return std::nullopt;
}

constexpr std::size_t kMaxCheckMessage = 400;
constexpr double kMaxBuiltInLoad = 1e-10;  // farads per pin

// What the rule itself asks, once its pin references resolved.
std::optional<std::string> check_rule(const Part& part, const Rule& what, const std::string& label,
                                      const PinContext& c) {
  using namespace kv_library::rule;
  if (const auto* r = std::get_if<rule::Connect>(&what)) {
    if (count_selected_pins(r->pins, c.pins) < 2) {
      return label + ": `connect` needs at least two pins.";
    }
  } else if (const auto* r = std::get_if<rule::Capacitor>(&what)) {
    return check_quantity(label, r->value, Unit::farad);
  } else if (const auto* r = std::get_if<rule::CapacitorBetween>(&what)) {
    auto value = parse_capacitance(label, r->value);
    if (!value) return value.error();
    std::optional<double> min, max;
    if (r->min) {
      auto read = parse_capacitance(label, *r->min);
      if (!read) return read.error();
      min = *read;
    }
    if (r->max) {
      auto read = parse_capacitance(label, *r->max);
      if (!read) return read.error();
      max = *read;
    }
    if ((min && !(*min <= *value)) || (max && !(*value <= *max))) {
      return label + ": the capacitor needs `min` ≤ `value` ≤ `max`.";
    }
    if (selects_same_pin(select_pins(c.pins, r->pins[0]), c.pins, r->pins[1])) {
      return label + ": `capacitorBetween` names two different pins.";
    }
  } else if (const auto* r = std::get_if<rule::Series>(&what)) {
    return check_quantity(label, r->value, Unit::ohm);
  } else if (const auto* r = std::get_if<rule::Pull>(&what)) {
    if (r->value) return check_quantity(label, *r->value, Unit::ohm);
  } else if (const auto* r = std::get_if<rule::Crystal>(&what)) {
    if (auto bad = check_quantity(label, r->frequency, Unit::hertz)) return bad;
    if (r->built_in_load) {
      auto load = parse_capacitance(label, *r->built_in_load);
      if (!load) return load.error();
      if (!(*load > 0.0 && *load <= kMaxBuiltInLoad)) {
        return label +
               ": `builtInLoad` is the load capacitance on each pin, above 0 and at most 100 pF.";
      }
    }
  } else if (const auto* r = std::get_if<rule::Attached>(&what)) {
    if (!part.interface(r->interface))
      return label + ": the part has no interface `" + r->interface + "`.";
  } else if (const auto* r = std::get_if<rule::Strap>(&what)) {
    if (r->pins.empty()) return label + ": `strap` names the strapping pins.";
  } else if (const auto* r = std::get_if<rule::Filtered>(&what)) {
    if (r->pins.empty() || r->from.empty()) {
      return label +
             ": `filtered` names the filtered `pins` and the supply pins they are fed `from`.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_datasheet_check(const Part& part, const Check& check,
                                                 const PinContext& c, std::set<std::string>& ids) {
  if (auto bad = check_name_id("Check", check.id)) return bad;
  const std::string label = "Check `" + check.id + "`";
  if (!ids.insert(check.id).second) return label + " is defined twice.";
  if (!text_check(check.message, kMaxCheckMessage)) {
    return label + " needs a message of 1 to 400 characters.";
  }
  for (std::string_view ref : rule_pins(check.rule)) {
    if (auto bad = pin_ref(c, ref, label)) return bad;
  }
  return check_rule(part, check.rule, label, c);
}

// The one pin a crystal terminal reference selects, or why it doesn't.
std::expected<const Pin*, std::string> crystal_terminal_pin(const PinContext& c,
                                                            std::string_view reference) {
  auto found = find_pin(c.pins, reference, reference, c.part);
  if (!found) return std::unexpected(found.error());
  if (found->size() > 1) {
    return std::unexpected("`crystal.terminals`: `" + std::string(reference) +
                           "` names several pins; give one `#number`.");
  }
  return found->front();
}

std::optional<std::string> check_crystal(const Part& part, const PinContext& c) {
  if (part.category != Category::crystal) {
    return "Only crystal parts (`\"category\": \"crystal\"`) describe a `crystal`.";
  }
  const CrystalSpec& x = *part.crystal;
  const struct {
    const char* field;
    std::optional<double> value;
    double ceiling;
  } figures[] = {
      {"frequency", x.frequency, 1e10},
      {"loadCapacitance", x.load_capacitance, 1e-9},
      {"esr", x.esr, 1e6},
      {"shuntCapacitance", x.shunt_capacitance, 1e-9},
      {"driveLevel", x.drive_level, 0.1},
      {"tolerancePpm", x.tolerance_ppm, 10000.0},
      {"stabilityPpm", x.stability_ppm, 10000.0},
  };
  for (const auto& f : figures) {
    if (f.value && !(*f.value > 0.0 && *f.value <= f.ceiling)) {
      return "`crystal." + std::string(f.field) + "` must be above 0 and at most " +
             kv_model::plain_decimal(f.ceiling) + ".";
    }
  }
  if (x.terminals.empty()) return std::nullopt;
  const std::string two_pins = "`crystal.terminals` names the crystal's two pins.";
  if (x.terminals.size() != 2) return two_pins;
  const Pin* ends[2] = {};
  for (std::size_t k = 0; k < 2; ++k) {
    auto pin = crystal_terminal_pin(c, x.terminals[k]);
    if (!pin) return pin.error();
    ends[k] = *pin;
  }
  if (ends[0]->number == ends[1]->number) return two_pins;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_package_details(const Part& part, const std::vector<Pin>& pins,
                                                 const InterfaceLookup& lookup) {
  const PinContext c{pins, part.name};
  std::set<std::string> ids;
  for (const PartInterface& i : part.interfaces) {
    if (auto bad = check_interface(part, i, c, lookup, ids)) return bad;
  }
  for (const Bootloader& b : part.bootloaders) {
    if (auto bad = check_bootloader(part, b, c)) return bad;
  }
  for (const PowerSpec& e : part.power) {
    if (auto bad = check_power(e, c)) return bad;
  }
  for (const Limit& l : part.absolute_maximum) {
    if (auto bad = check_limit(l, c)) return bad;
  }
  std::set<std::string> check_ids;
  for (const Check& check : part.checks) {
    if (auto bad = check_datasheet_check(part, check, c, check_ids)) return bad;
  }
  if (part.crystal) {
    if (auto bad = check_crystal(part, c)) return bad;
  }
  for (const Tvs& entry : part.tvs) {
    if (auto bad = check_tvs_entry(entry, pins, part.name)) return bad;
  }
  for (const Pin& pin : pins) {
    if (auto bad = check_level_supplies(pin, c)) return bad;
  }
  return std::nullopt;
}

std::optional<std::string> check_tvs_entry(const Tvs& entry, const std::vector<Pin>& pins,
                                           std::string_view part) {
  const std::string label = "TVS clamp of " + joined(entry.pins) + " to " + entry.to;
  if (entry.pins.empty()) return "A TVS clamp's `pins` names the lines it protects.";
  std::set<std::string> protected_numbers;
  for (const std::string& reference : entry.pins) {
    auto found = find_pin(pins, reference, reference, part);
    if (!found) return label + ": " + found.error();
    for (const Pin* p : *found) protected_numbers.insert(p->number);
  }
  auto to = find_pin(pins, entry.to, entry.to, part);
  if (!to) return label + ": " + to.error();
  for (const Pin* p : *to) {
    if (protected_numbers.contains(p->number)) {
      return label + ": `to` is one of the lines it protects.";
    }
  }
  if (auto bad = tvs_figures(entry.standoff, entry.breakdown, entry.clamp, label)) return bad;
  if (entry.power && !(std::isfinite(entry.power->watts) && entry.power->watts > 0.0 &&
                       entry.power->watts <= 1000000.0)) {
    return label + ": `power.watts` must be above 0 and at most 1000000.";
  }
  if (entry.reverse) {
    if (!entry.bidirectional) return label + ": only a bidirectional part has `reverse` figures.";
    const TvsReverse& r = *entry.reverse;
    if (auto bad = tvs_figures(r.standoff, r.breakdown, r.clamp, label + ", reverse")) {
      return bad;
    }
  }
  if (is_bad_note(entry.cite) || (entry.note && is_bad_note(*entry.note))) {
    return label +
           ": `cite` (where the datasheet gives the figures) and `note` take 1 to 300 characters.";
  }
  return std::nullopt;
}

std::optional<std::string> check_limit_bound(const LimitBound& bound, std::string_view label,
                                             const std::vector<Pin>& pins, std::string_view part) {
  const std::string name(part);
  return check_bound(bound, std::string(label), PinContext{pins, name}, false);
}

std::optional<std::string> check_tvs_figures(double standoff, const std::optional<Range>& breakdown,
                                             const std::vector<ClampPoint>& clamp,
                                             std::string_view label) {
  return tvs_figures(standoff, breakdown, clamp, std::string(label));
}

std::optional<std::string> check_pin_ref(const std::vector<Pin>& pins, std::string_view part,
                                         std::string_view reference, std::string_view label) {
  auto found = find_pin(pins, reference, reference, part);
  if (!found) return std::string(label) + ": " + found.error();
  return std::nullopt;
}

std::size_t count_selected_pins(const std::vector<std::string>& references,
                                const std::vector<Pin>& pins) {
  std::size_t count = 0;
  for (const std::string& reference : references) count += select_pins(pins, reference).size();
  return count;
}

bool selects_same_pin(const PinRefs& listed, const std::vector<Pin>& pins,
                      std::string_view reference) {
  for (const Pin* selected : select_pins(pins, reference)) {
    for (const Pin* p : listed) {
      if (p->number == selected->number) return true;
    }
  }
  return false;
}

std::vector<std::string_view> rule_pins(const Rule& what) {
  using namespace kv_library::rule;
  std::vector<std::string_view> out;
  std::visit(
      [&out](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, Attached>) {
          return;
        } else {
          out.assign(r.pins.begin(), r.pins.end());
          if constexpr (std::is_same_v<R, Filtered>)
            out.insert(out.end(), r.from.begin(), r.from.end());
        }
      },
      what);
  return out;
}

}  // namespace kv_library
