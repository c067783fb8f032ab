// Catalogue attribute texts ("10kΩ", "±1%", "600Ω @ 100MHz", "Red",
// "2700K~3000K") read into a part's typed parameters.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kv-catalog/part.hpp"
#include "kv-model/values.hpp"

namespace kv_catalog {

using Attributes = std::map<std::string, std::string>;

// The reading of one value text or description word.
struct AttributeValue {
  enum class Kind : std::uint8_t { measure, measure_at, tolerance, dielectric, wavelength };
  Kind kind = Kind::measure;
  double value = 0.0;  // the measure, the percent or the nanometres
  kv_model::Quantity quantity = kv_model::Quantity::Resistance;
  double frequency = 0.0;  // measure_at: hertz
  std::optional<kv_model::Dielectric> dielectric;
  friend bool operator==(const AttributeValue&, const AttributeValue&) = default;
};

std::optional<AttributeValue> read_attribute_value(std::string_view text);
// "±5%", "+/-5%", "+-0.1%", "5 %": a percent in (0, 100].
std::optional<double> tolerance_percent(std::string_view text);
// The value of the first of the names present, read as a measure of the
// quantity without extra measures; a later name is not tried.
std::optional<double> attribute_quantity(const Attributes& attributes,
                                         std::span<const std::string_view> names,
                                         kv_model::Quantity expected);
// Exactly one distinct LED colour word in the text.
std::optional<std::string> led_color(std::string_view text);
// The largest kelvin figure of the colour-temperature attribute, else of the description.
std::optional<double> color_temperature(const Attributes& attributes, std::string_view description);

// The readings of value texts, kept over the parts of one answer: its parts share most
// of their description words and many attribute texts. Each reading is the one the
// plain functions give; past a few thousand texts new ones are read without keeping.
class ValueReadings {
 public:
  std::optional<AttributeValue> word(std::string_view text);
  std::optional<double> quantity(std::string_view text, kv_model::Quantity expected);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  template <class T>
  using Table = std::unordered_map<std::string, T, Hash, std::equal_to<>>;
  static constexpr std::size_t KEPT = 4096;
  Table<std::optional<AttributeValue>> words_;
  Table<std::optional<double>> quantities_[7];
};

// With `readings`, the texts are read through it.
Params params_from_attributes(PassiveClass cls, std::string_view description,
                              const Attributes& attributes, ValueReadings* readings = nullptr);

}  // namespace kv_catalog
