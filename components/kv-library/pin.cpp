// Pin lookups: references to pins by number ("#5") or by name and alias.
#include "kv-library/pin.hpp"

#include <algorithm>

#include "kv-library/layout.hpp"
#include "kv-library/names.hpp"

namespace kv_library {

Pin Pin::make(std::string number, std::string name, ElectricalType type) {
  Pin p;
  p.number = std::move(number);
  p.name = std::move(name);
  p.type = type;
  return p;
}

Pin Pin::default_pin() {
  Pin p;
  p.type = ElectricalType::unspecified;
  return p;
}

std::vector<std::string_view> Pin::level_supply_pins() const {
  std::vector<std::string_view> out;
  for (const LogicLevels& entry : levels) {
    if (entry.at) out.push_back(entry.at->pin);
    for (const auto* level : {&entry.vil, &entry.vih, &entry.vol, &entry.voh}) {
      if (!*level) continue;
      if (const auto* r = std::get_if<RelativeLevel>(&(*level)->form)) out.push_back(r->pin);
    }
  }
  return out;
}

std::set<std::string> pin_numbers(const std::vector<Pin>& pins) {
  std::set<std::string> out;
  for (const Pin& p : pins) out.insert(p.number);
  return out;
}

bool Pin::answers_to(std::string_view text) const noexcept {
  return name == text || std::find(aliases.begin(), aliases.end(), text) != aliases.end();
}

bool Pin::has_function(std::string_view peripheral, std::string_view signal) const noexcept {
  return std::any_of(functions.begin(), functions.end(), [&](const PinFunction& f) {
    return f.peripheral == peripheral && f.signal == signal;
  });
}

PinRefs pins_with_name(const std::vector<Pin>& pins, std::string_view name) {
  PinRefs out;
  for (const Pin& p : pins) {
    if (p.answers_to(name)) out.push_back(&p);
  }
  return out;
}

PinRefs pins_with_number(const std::vector<Pin>& pins, std::string_view number) {
  PinRefs out;
  for (const Pin& p : pins) {
    if (p.number == number) out.push_back(&p);
  }
  return out;
}

PinRefs select_pins(const std::vector<Pin>& pins, std::string_view reference) {
  if (reference.starts_with('#')) return pins_with_number(pins, reference.substr(1));
  return pins_with_name(pins, reference);
}

std::expected<PinRefs, std::string> find_pin(const std::vector<Pin>& pins,
                                             std::string_view reference, std::string_view quoted,
                                             std::string_view part) {
  PinRefs found = select_pins(pins, reference);
  if (!found.empty()) return found;
  std::string hint;
  if (reference.starts_with('#')) {
    if (pins.empty()) {
      hint = "it has no pins.";
    } else {
      std::vector<std::string_view> numbers;
      for (const Pin& p : pins) numbers.push_back(p.number);
      std::stable_sort(numbers.begin(), numbers.end(), NameLess{});
      if (numbers.front() == numbers.back()) {
        hint = "its only pin is " + std::string(numbers.front()) + ".";
      } else {
        hint = "its pins are numbered " + std::string(numbers.front()) + "\u2013" +
               std::string(numbers.back()) + ".";
      }
    }
  } else {
    hint = names_hint(reference, pin_name_candidates(pins));
  }
  return std::unexpected("`" + std::string(quoted) + "` is not a pin of " + std::string(part) +
                         ": " + hint);
}

PinRefs pins_with_function(const std::vector<Pin>& pins, std::string_view peripheral,
                           std::string_view signal) {
  PinRefs out;
  for (const Pin& p : pins) {
    if (p.has_function(peripheral, signal)) out.push_back(&p);
  }
  return out;
}

std::vector<std::string_view> pin_name_candidates(const std::vector<Pin>& pins) {
  std::vector<std::string_view> out;
  for (const Pin& p : pins) {
    out.push_back(p.name);
    for (const std::string& a : p.aliases) out.push_back(a);
  }
  return out;
}

std::vector<std::string_view> peripheral_signal_names(const std::vector<Pin>& pins,
                                                      std::string_view peripheral) {
  std::vector<std::string_view> out;
  for (const Pin& p : pins) {
    for (const PinFunction& f : p.functions) {
      if (f.peripheral == peripheral) out.push_back(f.signal);
    }
  }
  return out;
}

PinRefs pins_without_pad(const std::vector<Pin>& pins, const std::set<std::string>& pads) {
  PinRefs out;
  for (const Pin& p : pins) {
    if (!pads.contains(p.number)) out.push_back(&p);
  }
  return out;
}

std::vector<std::string_view> pads_without_pin(const std::set<std::string>& pads,
                                               const std::set<std::string>& pin_numbers) {
  std::vector<std::string_view> out;
  for (const std::string& pad : pads) {
    if (!pin_numbers.contains(pad)) out.push_back(pad);
  }
  return out;
}

std::vector<std::string_view> pad_number_list(const std::set<std::string>& pads) {
  return {pads.begin(), pads.end()};
}

std::vector<std::string> join_pin_lists(const std::vector<std::string>& first,
                                        const std::vector<std::string>& second) {
  std::vector<std::string> out = first;
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

std::vector<Pin> pins_from_footprint(const std::vector<std::string>& numbers, ElectricalType type) {
  std::vector<Pin> out;
  out.reserve(numbers.size());
  for (const std::string& n : numbers) out.push_back(Pin::make(n, n, type));
  return out;
}

PinRefs supply_pins(const std::vector<Pin>& pins) {
  PinRefs out;
  for (const Pin& p : pins) {
    if ((p.type == ElectricalType::power_in || p.type == ElectricalType::power_out) &&
        !is_ground_pin_name(p.name)) {
      out.push_back(&p);
    }
  }
  return out;
}

}  // namespace kv_library
