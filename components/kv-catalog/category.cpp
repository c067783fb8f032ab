#include "kv-catalog/category.hpp"

#include <utility>

#include "kv-model/names.hpp"

namespace kv_catalog {

namespace {

using kv_library::Category;

bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

std::string lower_or_empty(const std::optional<std::string>& text) {
  return text ? kv_model::lower_case(*text) : std::string();
}

// First row that holds decides.
constexpr std::pair<std::string_view, PassiveClass> CLASS_ROWS_BEFORE_ARRAY[] = {
    {"resistor network", PassiveClass::resistor_array},
    {"resistor array", PassiveClass::resistor_array},
};
constexpr std::pair<std::string_view, PassiveClass> CLASS_ROWS_AFTER_ARRAY[] = {
    {"potentiometer", PassiveClass::other}, {"variable resistor", PassiveClass::other},
    {"thermistor", PassiveClass::other},    {"varistor", PassiveClass::other},
    {"resistor", PassiveClass::resistor},   {"ferrite bead", PassiveClass::ferrite_bead},
    {"common mode", PassiveClass::other},   {"inductor", PassiveClass::inductor},
    {"capacitor", PassiveClass::capacitor}, {"led driver", PassiveClass::other},
    {"led indication", PassiveClass::led},  {"light emitting diode", PassiveClass::led},
    {" leds", PassiveClass::led},
};

constexpr std::pair<std::string_view, Category> CATEGORY_ROWS[] = {
    {"microcontroller", Category::mcu},   {"embedded processor", Category::mcu},
    {"memory", Category::memory},         {"flash", Category::memory},
    {"eeprom", Category::memory},         {"power management", Category::power},
    {"regulator", Category::power},       {"circuit protection", Category::protection},
    {"esd", Category::protection},        {"interface", Category::interface},
    {"transceiver", Category::interface}, {"connector", Category::connector},
    {"switch", Category::switch_},        {"sensor", Category::sensor},
    {"amplifier", Category::analog},      {"logic", Category::logic},
    {"module", Category::module},
};

}  // namespace

std::string_view passive_class_word(PassiveClass c) {
  switch (c) {
    case PassiveClass::resistor:
      return "resistor";
    case PassiveClass::resistor_array:
      return "resistor array";
    case PassiveClass::capacitor:
      return "capacitor";
    case PassiveClass::inductor:
      return "inductor";
    case PassiveClass::ferrite_bead:
      return "ferrite bead";
    case PassiveClass::led:
      return "led";
    case PassiveClass::crystal:
      return "crystal";
    case PassiveClass::other:
      break;
  }
  return {};
}

PassiveClass passive_class_of(std::string_view s, std::string_view c, std::string_view description,
                              const std::optional<std::string>& package) {
  std::string joined;
  std::string_view h = description;
  if (!s.empty() || !c.empty()) {
    joined.reserve(s.size() + 3 + c.size());
    joined.append(s).append(" | ").append(c);
    h = joined;
  }
  const bool crystal = !s.empty() ? has(s, "crystal") && !has(s, "oscillator")
                                  : has(h, "crystals") && !has(h, "crystal oscillators");
  const bool array_package = package && !package->empty() && (*package)[0] >= '0' &&
                             (*package)[0] <= '9' &&
                             kv_model::lower_case(*package).find('x') != std::string::npos;
  for (const auto& [word, cls] : CLASS_ROWS_BEFORE_ARRAY) {
    if (has(h, word)) return cls;
  }
  if (array_package && has(h, "resistor")) return PassiveClass::resistor_array;
  for (const auto& [word, cls] : CLASS_ROWS_AFTER_ARRAY) {
    if (has(h, word)) return cls;
  }
  return crystal ? PassiveClass::crystal : PassiveClass::other;
}

PassiveClass CatalogPart::passive_class() const {
  const std::string s = lower_or_empty(subcategory);
  const std::string c = lower_or_empty(category);
  // The description is read only when both categories are empty.
  const std::string d = s.empty() && c.empty() ? kv_model::lower_case(description) : std::string();
  return passive_class_of(s, c, d, package);
}

kv_library::Category CatalogPart::library_category() const {
  switch (passive_class()) {
    case PassiveClass::resistor:
    case PassiveClass::resistor_array:
    case PassiveClass::capacitor:
    case PassiveClass::inductor:
    case PassiveClass::ferrite_bead:
      return Category::passive;
    case PassiveClass::led:
      return Category::led;
    case PassiveClass::crystal:
      return Category::crystal;
    case PassiveClass::other:
      break;
  }
  std::string text = category.value_or("");
  text += ' ';
  text += subcategory.value_or("");
  text += ' ';
  if (!category) text += description;
  text = kv_model::lower_case(text);
  for (const auto& [word, cat] : CATEGORY_ROWS) {
    if (has(text, word)) return cat;
  }
  if (has(text, "diode") || has(text, "transistor") || has(text, "mosfet")) {
    return Category::discrete;
  }
  return Category::other;
}

}  // namespace kv_catalog
