// The soundness of a pin table: names, functions, pulls, LED currents and
// logic levels, pin by pin in table order, then aliases across pins.
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr double kMaxSupplyVolts = 100.0;
constexpr double kMaxLevelVolts = 100.0;
constexpr double kMaxTimes = 2.0;
constexpr double kMaxDriveAmps = 10.0;
constexpr double kMaxPullOhms = 1e9;
constexpr double kMaxPullAmps = 1.0;
constexpr double kMaxLedAmps = 1.0;
constexpr double kDefaultSupplyVolts = 3.3;
constexpr double kSameSupplyVolts = 1e-9;
constexpr std::size_t kMaxWord = 32;
constexpr std::size_t kShownFunction = 40;

bool blank(std::string_view text) {
  return kv_model::trim_white_space(text).empty();
}

bool has_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = kv_model::decode_utf8(text, at);
    if (kv_model::is_white_space(c.code)) return true;
    at += c.size;
  }
  return false;
}

// The first `count` characters, "…" appended when the text was longer.
std::string shown(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    at += kv_model::decode_utf8(text, at).size;
  }
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "…";
}

bool within(double v, double limit) {
  return std::isfinite(v) && std::fabs(v) <= limit;
}
bool positive_at_most(double v, double limit) {
  return std::isfinite(v) && v > 0.0 && v <= limit;
}

std::optional<std::string> check_functions(const Pin& pin) {
  std::set<std::pair<std::string, std::string>> seen;
  for (const PinFunction& f : pin.functions) {
    if (blank(f.peripheral) || blank(f.signal)) {
      return "Pin " + pin.number + " has an empty function.";
    }
    const std::string whole = f.peripheral + "." + f.signal;
    if (has_white_space(f.peripheral) || has_white_space(f.signal) ||
        kv_model::char_count(f.peripheral) > kMaxWord ||
        kv_model::char_count(f.signal) > kMaxWord) {
      return "Pin " + pin.number + " function `" + shown(whole, kShownFunction) +
             "` is not a function name: a peripheral and a signal are single words of at most "
             "32 characters, like {\"spi0\": \"SCK\"}.";
    }
    if (!seen.emplace(f.peripheral, f.signal).second) {
      return "Pin " + pin.number + " lists function " + whole + " twice.";
    }
  }
  return std::nullopt;
}

bool level_in_range(const Level& level) {
  if (const double* v = std::get_if<double>(&level.form)) return within(*v, kMaxLevelVolts);
  const auto& r = std::get<RelativeLevel>(level.form);
  return positive_at_most(r.times, kMaxTimes) && within(r.plus, kMaxLevelVolts);
}

double level_volts(const Level& level, double supply) {
  if (const double* v = std::get_if<double>(&level.form)) return *v;
  const auto& r = std::get<RelativeLevel>(level.form);
  return supply * r.times + r.plus;
}

std::optional<std::string> check_levels_entry(const LogicLevels& entry, const std::string& m) {
  if (entry.at && !positive_at_most(entry.at->volts, kMaxSupplyVolts)) {
    return m + ": `at.volts` must be a supply voltage.";
  }
  if (!entry.vil && !entry.vih && !entry.vol && !entry.voh) {
    return m + " needs at least one of `vil`, `vih`, `vol` and `voh`.";
  }
  const std::pair<const char*, const std::optional<Level>*> keyed[] = {
      {"vil", &entry.vil}, {"vih", &entry.vih}, {"vol", &entry.vol}, {"voh", &entry.voh}};
  for (const auto& [key, level] : keyed) {
    if (*level && !level_in_range(**level)) {
      return m + " `" + key +
             "` is out of range: give volts, or a supply pin with `times` above 0 and at most 2.";
    }
  }
  const std::pair<const char*, const std::optional<double>*> currents[] = {{"iol", &entry.iol},
                                                                           {"ioh", &entry.ioh}};
  for (const auto& [key, amps] : currents) {
    if (*amps && !positive_at_most(**amps, kMaxDriveAmps)) {
      return m + ": `" + key + "` is a current in amps, above 0 and at most 10.";
    }
  }
  const double supply = entry.at ? entry.at->volts : kDefaultSupplyVolts;
  if (entry.vil && entry.vih &&
      level_volts(*entry.vil, supply) >= level_volts(*entry.vih, supply)) {
    return m + " must have `vil` below `vih`.";
  }
  if (entry.vol && entry.voh &&
      level_volts(*entry.vol, supply) >= level_volts(*entry.voh, supply)) {
    return m + " must have `vol` below `voh`.";
  }
  return std::nullopt;
}

std::optional<std::string> check_one_pin(const Pin& pin, const std::vector<Pin>& pins,
                                         std::set<std::string>& numbers) {
  if (auto bad = check_pin_name("Pin number", pin.number)) return bad;
  if (auto bad = check_pin_name("Pin " + pin.number + " name", pin.name)) return bad;
  if (!numbers.insert(pin.number).second) {
    return "Pin number " + pin.number + " is listed twice.";
  }
  for (const std::string& alias : pin.aliases) {
    if (auto bad = check_pin_name("Pin " + pin.number + " alias", alias)) return bad;
    if (alias == pin.name) continue;
    for (const Pin& other : pins) {
      if (other.name == alias) {
        return "Pin " + pin.number + " alias `" + alias + "` is the name of pin " + other.number +
               ".";
      }
    }
  }
  if (auto bad = check_functions(pin)) return bad;
  if (pin.group && (blank(*pin.group) || kv_model::char_count(*pin.group) > kMaxWord)) {
    return "Pin " + pin.number + " needs a group name of 1 to 32 characters.";
  }

  const std::string label = "Pin " + pin.number + " (" + pin.name + ")";
  const bool unpowered_logic = pin.type == ElectricalType::power_in ||
                               pin.type == ElectricalType::power_out ||
                               pin.type == ElectricalType::no_connect;
  if (unpowered_logic && (pin.pull || !pin.levels.empty())) {
    return label + " is a power or no-connect pin: it has no pull or logic levels.";
  }
  if (pin.pull) {
    const std::string pull = label + " pull";
    if (pin.pull->ohms) {
      if (auto bad = check_positive_range(*pin.pull->ohms, pull + " `ohms`", kMaxPullOhms)) {
        return bad;
      }
    }
    if (pin.pull->current) {
      if (auto bad = check_positive_range(*pin.pull->current, pull + " `current`", kMaxPullAmps)) {
        return bad;
      }
    }
  }
  if (pin.led_current) {
    switch (pin.type) {
      case ElectricalType::output:
      case ElectricalType::bidirectional:
      case ElectricalType::tri_state:
      case ElectricalType::passive:
      case ElectricalType::open_collector:
      case ElectricalType::open_emitter:
        break;
      default:
        return label +
               ": only a pin that drives an LED (an output, open-collector, tri-state, "
               "bidirectional or passive pin) sets an `ledCurrent`.";
    }
    if (auto bad = check_positive_range(*pin.led_current, label + " `ledCurrent`", kMaxLedAmps)) {
      return bad;
    }
  }
  const std::string m = label + " levels";
  for (const LogicLevels& entry : pin.levels) {
    if (auto bad = check_levels_entry(entry, m)) return bad;
  }
  if (pin.levels.size() >= 2) {
    for (std::size_t i = 0; i < pin.levels.size(); ++i) {
      const auto& at = pin.levels[i].at;
      if (!at) {
        return label + " has several `levels` entries: give each the supply voltage it holds `at`.";
      }
      for (std::size_t j = 0; j < i; ++j) {
        const auto& earlier = pin.levels[j].at;
        if (earlier && earlier->pin == at->pin &&
            std::fabs(earlier->volts - at->volts) < kSameSupplyVolts) {
          return label + " has two `levels` entries at " + at->pin + " = " +
                 kv_model::plain_decimal(at->volts) + " V.";
        }
      }
    }
  }
  return std::nullopt;
}

// At least one value given, and the given ones not decreasing.
std::optional<std::string> check_range_order(const Range& range, std::string_view label) {
  std::optional<double> last;
  for (const auto& v : {range.min, range.typ, range.max}) {
    if (!v) continue;
    if (last && *last > *v) return std::string(label) + " must have min ≤ typ ≤ max.";
    last = v;
  }
  if (!last) return std::string(label) + " needs a min, typ or max.";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_range(const Range& range, std::string_view label) {
  for (const auto& v : {range.min, range.typ, range.max}) {
    if (v && !within(*v, 1000.0)) return std::string(label) + " has a value out of range.";
  }
  return check_range_order(range, label);
}

std::optional<std::string> check_positive_range(const Range& range, std::string_view label,
                                                double ceiling) {
  for (const auto& v : {range.min, range.typ, range.max}) {
    if (v && !positive_at_most(*v, ceiling)) {
      return std::string(label) + " must be above 0 and at most " +
             kv_model::plain_decimal(ceiling) + ".";
    }
  }
  return check_range_order(range, label);
}

std::optional<std::string> check_part_pins(const std::vector<Pin>& pins) {
  std::set<std::string> numbers;
  for (const Pin& pin : pins) {
    if (auto bad = check_one_pin(pin, pins, numbers)) return bad;
  }
  std::map<std::string, std::string> alias_owner;
  for (const Pin& pin : pins) {
    for (const std::string& alias : pin.aliases) {
      auto [it, fresh] = alias_owner.try_emplace(alias, pin.name);
      if (!fresh && it->second != pin.name) {
        return "Alias `" + alias + "` is used by pins named `" + it->second + "` and `" + pin.name +
               "`.";
      }
      it->second = pin.name;
    }
  }
  return std::nullopt;
}

}  // namespace kv_library
