// The catalogue part record: what the catalogue knows about one orderable part,
// with its price breaks, typed parameters and the times its data was checked.
// One record table serves every place a record is written or read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-catalog/time.hpp"
#include "kv-json/codec.hpp"
#include "kv-library/enums.hpp"

namespace kv_catalog {

using kv_library::JlcClass;

// The simple parts the system chooses by value; also the kind of a passive need.
enum class PassiveClass : std::uint8_t {
  resistor,
  resistor_array,
  capacitor,
  inductor,
  ferrite_bead,
  led,
  crystal,
  other,
};

struct PriceBreak {
  std::uint64_t min = 0;
  double price = 0.0;  // in the record's currency
  friend bool operator==(const PriceBreak&, const PriceBreak&) = default;
};

// Typed electrical parameters, in SI base units (tolerance in percent).
struct Params {
  std::optional<double> resistance;
  std::optional<double> capacitance;
  std::optional<double> inductance;
  std::optional<double> impedance;
  std::optional<double> voltage;
  std::optional<double> tolerance;
  std::optional<std::string> dielectric;
  std::optional<double> power;
  std::optional<double> current;
  std::optional<double> frequency;
  std::optional<std::string> color;

  bool is_empty() const noexcept { return *this == Params{}; }
  friend bool operator==(const Params&, const Params&) = default;
};

struct CatalogPart {
  std::string lcsc;  // canonical, see normalize_lcsc
  std::string mpn;
  std::optional<std::string> manufacturer;
  std::string description;
  std::optional<std::string> package;
  std::optional<std::string> category;
  std::optional<std::string> subcategory;
  std::optional<JlcClass> jlc;         // none: unknown
  std::optional<std::uint64_t> stock;  // none: unknown
  std::optional<TimeMs> stock_checked_at;
  std::vector<PriceBreak> prices;  // ascending by min
  std::string currency;
  std::optional<std::string> datasheet;
  Params params;
  std::map<std::string, std::string> attributes;
  std::optional<std::uint32_t> joints;
  std::optional<std::uint64_t> min_order;
  std::optional<std::uint64_t> attrition;
  TimeMs checked_at = 0;
  std::string source;

  // The record every producer starts from: currency "USD", all else empty.
  static CatalogPart make(std::string lcsc, std::string_view source, TimeMs checked_at);

  // The kinds read from the catalogue's words (category.cpp). Each lower-cases
  // texts: compute once per record, never per comparison.
  PassiveClass passive_class() const;
  // (`category` names the catalogue's own word, so the library kind has a longer name.)
  kv_library::Category library_category() const;
  // Replaces the params with those derived from the class, the description and
  // the attributes (attributes.cpp).
  void derive_params();

  friend bool operator==(const CatalogPart&, const CatalogPart&) = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<PriceBreak>);
const kv_json::RecordInfo& json_record(kv_json::Tag<Params>);
const kv_json::RecordInfo& json_record(kv_json::Tag<CatalogPart>);

// A decimal number with an optional sign ("inf" and "nan" are not numbers here).
std::optional<double> read_signed_decimal(std::string_view text);

// A unit price a list may hold: finite and not below zero (-0 counts as zero).
bool usable_price(double p);

// One piece of a price text such as "10-99:0.0101"; nothing when it doesn't read.
std::optional<PriceBreak> parse_price_break(std::string_view piece);
// A price text of pieces separated by ",", ascending by min, the first of each
// equal min kept; never fails.
std::vector<PriceBreak> parse_price_breaks(std::string_view text);
// The elements of a parts service's "priceRanges" array; never fails.
std::vector<PriceBreak> read_price_breaks(std::span<const kv_json::Value> elements);
// The break that applies to a quantity: the last whose min is at most it,
// else the first; none without breaks.
const PriceBreak* price_break_for(const std::vector<PriceBreak>& breaks, std::uint64_t quantity);
// The catalogue's order of a price list: ascending by min, stable.
void sort_price_breaks(std::vector<PriceBreak>& breaks);

}  // namespace kv_catalog
