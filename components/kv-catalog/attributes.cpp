#include "kv-catalog/attributes.hpp"

#include <algorithm>
#include <vector>

#include "kv-catalog/category.hpp"
#include "kv-catalog/words.hpp"
#include "kv-model/names.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

using kv_model::Quantity;

bool contains_ppm(std::string_view text) {
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    if (kv_model::ascii_equal_ignoring_case(text.substr(i, 3), "ppm")) return true;
  }
  return false;
}

// A measure with its unit and nothing else in the text. Every measure has an
// ASCII digit and a unit is never a digit, so texts without a digit or made of
// digits only ("Chip", "0402") are answered before the full value reader.
std::optional<kv_model::ParsedValue> plain_measure(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (std::none_of(text.begin(), text.end(), digit) ||
      std::all_of(text.begin(), text.end(), digit)) {
    return std::nullopt;
  }
  auto v = kv_model::parse_value(text, std::nullopt);
  if (!v || v->tolerance || !v->ratings.empty() || v->dielectric) return std::nullopt;
  return std::move(*v);
}

// An attribute text read as a measure of the quantity without extra measures.
std::optional<double> text_quantity(std::string_view text, Quantity expected) {
  auto v = kv_model::parse_value(kv_model::trim_white_space(text), expected);
  if (!v || v->quantity != expected || !v->ratings.empty()) return std::nullopt;
  return v->value;
}

std::vector<AttributeValue> description_readings(std::string_view description,
                                                 ValueReadings* readings) {
  std::vector<AttributeValue> out;
  for (std::string_view word : split_white_space(description, {})) {
    auto v = readings != nullptr ? readings->word(word) : read_attribute_value(word);
    if (v) out.push_back(*v);
  }
  return out;
}

std::optional<double> first_measure(const std::vector<AttributeValue>& words, Quantity q) {
  for (const AttributeValue& v : words) {
    if (v.kind == AttributeValue::Kind::measure && v.quantity == q) return v.value;
  }
  return std::nullopt;
}

const AttributeValue* first_of(const std::vector<AttributeValue>& words,
                               AttributeValue::Kind kind) {
  for (const AttributeValue& v : words) {
    if (v.kind == kind) return &v;
  }
  return nullptr;
}

const std::string* find_attribute(const Attributes& attributes,
                                  std::span<const std::string_view> names) {
  // A part has a few attributes: a walk over them costs less than a key made for the
  // map's own look-up.
  constexpr std::size_t WALKED = 16;
  for (std::string_view name : names) {
    if (attributes.size() <= WALKED) {
      for (const auto& [key, value] : attributes) {
        if (key == name) return &value;
      }
    } else if (auto it = attributes.find(std::string(name)); it != attributes.end()) {
      return &it->second;
    }
  }
  return nullptr;
}

std::optional<double> kelvin_of(std::string_view text) {
  std::optional<double> best;
  for (std::string_view word : split_white_space(text, "(),-/~")) {
    if (word.size() < 2 || (word.back() != 'K' && word.back() != 'k')) continue;
    auto n = kv_model::decimal_to_double(word.substr(0, word.size() - 1));
    if (n && *n >= 1000 && (!best || *n > *best)) best = n;
  }
  return best;
}

std::string_view band_color(double nm) {
  if (nm < 400) return "uv";
  if (nm < 500) return "blue";
  if (nm < 575) return "green";
  if (nm < 590) return "yellow";
  if (nm < 600) return "amber";
  if (nm < 620) return "orange";
  if (nm <= 780) return "red";
  return "ir";
}

constexpr std::string_view RESISTANCE[] = {"Resistance"};
constexpr std::string_view RESISTOR_POWER[] = {"Power(Watts)", "Power"};
constexpr std::string_view VOLTAGE[] = {"Voltage Rating",      "Voltage Rated",
                                        "Rated Voltage",       "Voltage - Rated",
                                        "Voltage-Supply(Max)", "Overload Voltage (Max)"};
constexpr std::string_view TOLERANCE[] = {"Tolerance"};
constexpr std::string_view CAPACITANCE[] = {"Capacitance"};
constexpr std::string_view INDUCTANCE[] = {"Inductance"};
constexpr std::string_view CURRENT[] = {"Rated Current", "Current Rating", "Current - Rated",
                                        "Current Rating (Max)"};
constexpr std::string_view IMPEDANCE[] = {"Impedance @ Frequency"};
constexpr std::string_view LED_COLOR[] = {"Emitted Color", "Illumination Color", "Color"};
constexpr std::string_view FORWARD_CURRENT[] = {"Forward Current"};
constexpr std::string_view LED_POWER[] = {"Power(Watts)", "Power Dissipation"};
constexpr std::string_view FREQUENCY[] = {"Frequency"};
constexpr std::string_view LOAD[] = {"Load Capacitance"};
constexpr std::string_view TEMPERATURE_COEFFICIENT[] = {"Temperature Coefficient"};
constexpr std::string_view DIELECTRIC[] = {"Dielectric"};
constexpr std::string_view COLOR_TEMPERATURE[] = {"Color Temperature",
                                                  "Correlated Color Temperature", "CCT"};

// One field: the attribute when it reads, else the description's first measure.
class Deriver {
 public:
  Deriver(std::string_view description, const Attributes& attributes, ValueReadings* readings)
      : description_(description), attributes_(attributes), readings_(readings) {}

  std::optional<double> measure(std::span<const std::string_view> names, Quantity q) const {
    if (readings_ != nullptr) {
      if (const std::string* text = find_attribute(attributes_, names)) {
        if (auto v = readings_->quantity(*text, q)) return v;
      }
    } else if (auto v = attribute_quantity(attributes_, names, q)) {
      return v;
    }
    return first_measure(words(), q);
  }
  std::optional<double> tolerance() const {
    if (const std::string* t = find_attribute(attributes_, TOLERANCE)) {
      if (auto v = tolerance_percent(*t)) return v;
    }
    if (const AttributeValue* v = first_of(words(), AttributeValue::Kind::tolerance)) {
      return v->value;
    }
    return std::nullopt;
  }
  std::optional<std::string> dielectric() const {
    // A present temperature coefficient decides, even when it doesn't read.
    const std::string* code = find_attribute(attributes_, TEMPERATURE_COEFFICIENT);
    if (code == nullptr) code = find_attribute(attributes_, DIELECTRIC);
    if (code != nullptr) {
      if (auto d = kv_model::Dielectric::from_code(*code)) return std::string(d->code());
    }
    if (const AttributeValue* v = first_of(words(), AttributeValue::Kind::dielectric)) {
      return std::string(v->dielectric->code());
    }
    return std::nullopt;
  }
  const AttributeValue* impedance() const {
    if (const std::string* t = find_attribute(attributes_, IMPEDANCE)) {
      auto v = read_attribute_value(*t);
      if (v && v->kind == AttributeValue::Kind::measure_at && v->quantity == Quantity::Resistance) {
        held_ = *v;
        return &held_;
      }
    }
    for (const AttributeValue& v : words()) {
      if (v.kind == AttributeValue::Kind::measure_at && v.quantity == Quantity::Resistance) {
        return &v;
      }
    }
    return nullptr;
  }
  std::optional<std::string> color(std::string_view description) const {
    std::optional<std::string> c;
    if (const std::string* t = find_attribute(attributes_, LED_COLOR)) c = led_color(*t);
    if (!c) c = led_color(description);
    if (!c) {
      if (const AttributeValue* v = first_of(words(), AttributeValue::Kind::wavelength)) {
        c = std::string(band_color(v->value));
      }
    }
    if (c == "white") {
      if (auto k = color_temperature(attributes_, description); k && *k <= 3500) {
        c = "warm-white";
      }
    }
    return c;
  }

 private:
  // The description is read only when an attribute leaves a field open.
  const std::vector<AttributeValue>& words() const {
    if (!words_) words_ = description_readings(description_, readings_);
    return *words_;
  }

  std::string_view description_;
  mutable std::optional<std::vector<AttributeValue>> words_;
  const Attributes& attributes_;
  ValueReadings* readings_;
  mutable AttributeValue held_;
};

}  // namespace

std::optional<double> tolerance_percent(std::string_view text) {
  text = kv_model::trim_white_space(text);
  for (std::string_view sign : {"±", "+/-", "+-"}) {
    if (text.starts_with(sign)) {
      text.remove_prefix(sign.size());
      break;
    }
  }
  if (!text.ends_with('%')) return std::nullopt;
  text.remove_suffix(1);
  auto n = kv_model::decimal_to_double(kv_model::trim_white_space(text));
  if (!n || !(*n > 0) || *n > 100) return std::nullopt;
  return n;
}

std::optional<AttributeValue> read_attribute_value(std::string_view text) {
  constexpr std::string_view TRIMMED = "(),;";
  while (!text.empty() && TRIMMED.find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  while (!text.empty() && TRIMMED.find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  // Every reading has a number, and a dielectric code is three letters or digits: a
  // text without an ASCII digit and of another length, or of digits only, reads as
  // nothing ("Chip", "Resistor", "0402").
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool some_digit = std::any_of(text.begin(), text.end(), digit);
  if ((!some_digit && text.size() != 3) ||
      (some_digit && std::all_of(text.begin(), text.end(), digit))) {
    return std::nullopt;
  }
  using Kind = AttributeValue::Kind;
  if (text.find('~') != std::string_view::npos || text.find("°") != std::string_view::npos ||
      text.find("℃") != std::string_view::npos || contains_ppm(text)) {
    return std::nullopt;
  }
  if (text.starts_with('+') || text.starts_with("±") || text.ends_with('%')) {
    auto p = tolerance_percent(text);
    if (!p) return std::nullopt;
    return AttributeValue{.kind = Kind::tolerance, .value = *p};
  }
  if (auto d = kv_model::Dielectric::from_code(text)) {
    return AttributeValue{.kind = Kind::dielectric, .dielectric = *d};
  }
  if (text.size() >= 2 && text.ends_with("nm")) {
    if (auto n = kv_model::decimal_to_double(text.substr(0, text.size() - 2))) {
      return AttributeValue{.kind = Kind::wavelength, .value = *n};
    }
  }
  if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
    auto f = plain_measure(text.substr(at + 1));
    if (!f || f->quantity != Quantity::Frequency) return std::nullopt;
    auto m = plain_measure(text.substr(0, at));
    if (!m) return std::nullopt;
    return AttributeValue{.kind = Kind::measure_at,
                          .value = m->value,
                          .quantity = m->quantity,
                          .frequency = f->value};
  }
  auto m = plain_measure(text);
  if (!m) return std::nullopt;
  return AttributeValue{.kind = Kind::measure, .value = m->value, .quantity = m->quantity};
}

std::optional<double> attribute_quantity(const Attributes& attributes,
                                         std::span<const std::string_view> names,
                                         Quantity expected) {
  const std::string* text = find_attribute(attributes, names);
  if (text == nullptr) return std::nullopt;
  return text_quantity(*text, expected);
}

std::optional<std::string> led_color(std::string_view text) {
  const std::string lower = lower_text(text);
  const std::vector<std::string_view> words = split_words(lower);
  for (std::string_view w : words) {
    if (w == "rgb" || w == "rgbw" || w == "bicolor" || w == "multicolor") return std::nullopt;
  }
  std::vector<std::string_view> found;
  const auto add = [&](std::string_view c) {
    if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
  };
  for (std::size_t i = 0; i < words.size();) {
    const std::string_view w = words[i];
    const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
    if (next == "lens") {
      i += 2;
      continue;
    }
    std::size_t step = 1;
    if (w == "ir" || w == "infrared") {
      add("ir");
    } else if (w == "uv" || w == "ultraviolet") {
      add("uv");
    } else if (w == "ultra" && next == "violet") {
      add("uv");
      step = 2;
    } else if (w == "red" || w == "orange" || w == "amber" || w == "green" || w == "blue" ||
               w == "white") {
      add(w);
    } else if (w == "yellow") {
      if (next == "green") {
        add("green");
        step = 2;
      } else {
        add("yellow");
      }
    } else if (w == "warm" && next == "white") {
      add("warm-white");
      step = 2;
    } else if (w == "water" && next == "clear") {
      step = 2;
    }
    i += step;
  }
  if (found.size() != 1) return std::nullopt;
  return std::string(found.front());
}

std::optional<double> color_temperature(const Attributes& attributes,
                                        std::string_view description) {
  if (const std::string* t = find_attribute(attributes, COLOR_TEMPERATURE)) {
    if (auto k = kelvin_of(*t)) return k;
  }
  return kelvin_of(description);
}

std::optional<AttributeValue> ValueReadings::word(std::string_view text) {
  if (auto it = words_.find(text); it != words_.end()) return it->second;
  auto v = read_attribute_value(text);
  if (words_.size() < KEPT) words_.emplace(std::string(text), v);
  return v;
}

std::optional<double> ValueReadings::quantity(std::string_view text, Quantity expected) {
  auto& table = quantities_[static_cast<std::size_t>(expected)];
  if (auto it = table.find(text); it != table.end()) return it->second;
  auto v = text_quantity(text, expected);
  if (table.size() < KEPT) table.emplace(std::string(text), v);
  return v;
}

Params params_from_attributes(PassiveClass cls, std::string_view description,
                              const Attributes& attributes, ValueReadings* readings) {
  Params p;
  if (cls == PassiveClass::other) return p;
  const Deriver d(description, attributes, readings);
  switch (cls) {
    case PassiveClass::resistor:
    case PassiveClass::resistor_array:
      p.resistance = d.measure(RESISTANCE, Quantity::Resistance);
      p.power = d.measure(RESISTOR_POWER, Quantity::Power);
      p.voltage = d.measure(VOLTAGE, Quantity::Voltage);
      p.tolerance = d.tolerance();
      break;
    case PassiveClass::capacitor:
      p.capacitance = d.measure(CAPACITANCE, Quantity::Capacitance);
      p.voltage = d.measure(VOLTAGE, Quantity::Voltage);
      p.tolerance = d.tolerance();
      p.dielectric = d.dielectric();
      break;
    case PassiveClass::inductor:
      p.inductance = d.measure(INDUCTANCE, Quantity::Inductance);
      p.current = d.measure(CURRENT, Quantity::Current);
      p.tolerance = d.tolerance();
      break;
    case PassiveClass::ferrite_bead:
      if (const AttributeValue* z = d.impedance()) {
        p.impedance = z->value;
        p.frequency = z->frequency;
      }
      p.current = d.measure(CURRENT, Quantity::Current);
      p.tolerance = d.tolerance();
      break;
    case PassiveClass::led:
      p.color = d.color(description);
      p.current = d.measure(FORWARD_CURRENT, Quantity::Current);
      p.power = d.measure(LED_POWER, Quantity::Power);
      break;
    case PassiveClass::crystal:
      p.frequency = d.measure(FREQUENCY, Quantity::Frequency);
      p.capacitance = d.measure(LOAD, Quantity::Capacitance);
      break;
    case PassiveClass::other:
      break;
  }
  return p;
}

void CatalogPart::derive_params() {
  params = params_from_attributes(passive_class(), description, attributes);
}

}  // namespace kv_catalog
