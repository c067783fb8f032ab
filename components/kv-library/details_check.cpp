// What a part's datasheet records ask of one package: every interface a sound
// use of its type, every bootloader on an interface that can carry one, every
// pin reference selecting a pin of the package.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <set>

#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"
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
  auto found = find_pin(c.pins, reference, reference, c.part);
  if (!found) return std::string(label) + ": " + found.error();
  return std::nullopt;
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
  for (const LogicLevels& entry : pin.levels) {
    if (entry.at) {
      if (auto bad = pin_ref(c, entry.at->pin, label)) return bad;
    }
    for (const auto* level : {&entry.vil, &entry.vih, &entry.vol, &entry.voh}) {
      if (!*level) continue;
      if (const auto* r = std::get_if<RelativeLevel>(&(*level)->form)) {
        if (auto bad = pin_ref(c, r->pin, label)) return bad;
      }
    }
  }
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
  for (const Pin& pin : pins) {
    if (auto bad = check_level_supplies(pin, c)) return bad;
  }
  return std::nullopt;
}

}  // namespace kv_library
