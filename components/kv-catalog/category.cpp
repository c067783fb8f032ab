#include "kv-catalog/category.hpp"

#include <utility>

#include "kv-model/names.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

using kv_library::Category;

bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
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

void append_lower(std::string& out, std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out += kv_model::lower_case(text);
      return;
    }
  }
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

std::string lower_text(std::string_view text) {
  std::string out;
  append_lower(out, text);
  return out;
}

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

namespace {

// The class from the lower-case text H and the lower-case subcategory S (a
// start of H, or empty).
PassiveClass classify(std::string_view h, std::string_view s,
                      const std::optional<std::string>& package) {
  const bool crystal = !s.empty() ? has(s, "crystal") && !has(s, "oscillator")
                                  : has(h, "crystals") && !has(h, "crystal oscillators");
  // Only X lower-cases to x, so the bytes as written tell.
  const bool array_package = package && !package->empty() && (*package)[0] >= '0' &&
                             (*package)[0] <= '9' &&
                             package->find_first_of("xX") != std::string::npos;
  for (const auto& [word, cls] : CLASS_ROWS_BEFORE_ARRAY) {
    if (has(h, word)) return cls;
  }
  if (array_package && has(h, "resistor")) return PassiveClass::resistor_array;
  for (const auto& [word, cls] : CLASS_ROWS_AFTER_ARRAY) {
    if (has(h, word)) return cls;
  }
  return crystal ? PassiveClass::crystal : PassiveClass::other;
}

}  // namespace

PassiveClass CatalogPart::passive_class() const {
  const std::string_view sub = subcategory ? std::string_view(*subcategory) : std::string_view();
  const std::string_view cat = category ? std::string_view(*category) : std::string_view();
  std::string h;
  if (sub.empty() && cat.empty()) {
    // The description is read only when both categories are empty.
    append_lower(h, description);
    return classify(h, {}, package);
  }
  h.reserve(sub.size() + 3 + cat.size());
  append_lower(h, sub);
  const std::size_t s_size = h.size();
  h += " | ";
  append_lower(h, cat);
  return classify(h, std::string_view(h).substr(0, s_size), package);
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
  text = lower_text(text);
  for (const auto& [word, cat] : CATEGORY_ROWS) {
    if (has(text, word)) return cat;
  }
  if (has(text, "diode") || has(text, "transistor") || has(text, "mosfet")) {
    return Category::discrete;
  }
  return Category::other;
}

}  // namespace kv_catalog
