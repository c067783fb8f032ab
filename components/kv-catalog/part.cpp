#include "kv-catalog/part.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-catalog/lcsc.hpp"
#include "kv-json/value.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo PRICE_BREAK_FIELDS[] = {
    req<&PriceBreak::min>("min"),
    req<&PriceBreak::price>("price"),
};
constexpr kv_json::RecordInfo PRICE_BREAK{.expecting = "struct PriceBreak",
                                          .fields = PRICE_BREAK_FIELDS,
                                          .unknown = kv_json::UnknownKeys::Skip};

constexpr FieldInfo PARAMS_FIELDS[] = {
    opt<&Params::resistance>("resistance"), opt<&Params::capacitance>("capacitance"),
    opt<&Params::inductance>("inductance"), opt<&Params::impedance>("impedance"),
    opt<&Params::voltage>("voltage"),       opt<&Params::tolerance>("tolerance"),
    opt<&Params::dielectric>("dielectric"), opt<&Params::power>("power"),
    opt<&Params::current>("current"),       opt<&Params::frequency>("frequency"),
    opt<&Params::color>("color"),
};
constexpr kv_json::RecordInfo PARAMS{
    .expecting = "struct Params", .fields = PARAMS_FIELDS, .unknown = kv_json::UnknownKeys::Skip};

constexpr FieldInfo CATALOG_PART_FIELDS[] = {
    req<&CatalogPart::lcsc>("lcsc"),
    dflt<&CatalogPart::mpn>("mpn"),
    opt<&CatalogPart::manufacturer>("manufacturer"),
    dflt<&CatalogPart::description>("description"),
    opt<&CatalogPart::package>("package"),
    opt<&CatalogPart::category>("category"),
    opt<&CatalogPart::subcategory>("subcategory"),
    opt<&CatalogPart::jlc>("jlc"),
    opt<&CatalogPart::stock>("stock"),
    opt<&CatalogPart::stock_checked_at, UtcTimeCodec>("stockCheckedAt"),
    dflt<&CatalogPart::prices>("prices").skip_empty(),
    req<&CatalogPart::currency>("currency"),
    opt<&CatalogPart::datasheet>("datasheet"),
    dflt<&CatalogPart::params>("params").skip_default(),
    dflt<&CatalogPart::attributes>("attributes").skip_empty(),
    opt<&CatalogPart::joints>("joints"),
    opt<&CatalogPart::min_order>("minOrder"),
    opt<&CatalogPart::attrition>("attrition"),
    req<&CatalogPart::checked_at, UtcTimeCodec>("checkedAt"),
    req<&CatalogPart::source>("source"),
};
constexpr kv_json::RecordInfo CATALOG_PART{.expecting = "struct CatalogPart",
                                           .fields = CATALOG_PART_FIELDS,
                                           .unknown = kv_json::UnknownKeys::Skip};

}  // namespace

std::optional<double> read_signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  auto v = kv_model::decimal_to_double(text);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

bool usable_price(double p) {
  return std::isfinite(p) && !(p < 0.0);
}

const kv_json::RecordInfo& json_record(kv_json::Tag<PriceBreak>) {
  return PRICE_BREAK;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Params>) {
  return PARAMS;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<CatalogPart>) {
  return CATALOG_PART;
}

CatalogPart CatalogPart::make(std::string lcsc, std::string_view source, TimeMs checked_at) {
  CatalogPart p;
  p.lcsc = std::move(lcsc);
  p.currency = "USD";
  p.checked_at = checked_at;
  p.source = std::string(source);
  return p;
}

std::optional<PriceBreak> parse_price_break(std::string_view piece) {
  piece = kv_model::trim_white_space(piece);
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view quantity = piece.substr(0, colon);
  quantity = quantity.substr(0, quantity.find('-'));
  const auto min = read_unsigned_decimal(kv_model::trim_white_space(quantity));
  if (!min) return std::nullopt;
  const auto price = read_signed_decimal(kv_model::trim_white_space(piece.substr(colon + 1)));
  if (!price || !usable_price(*price)) return std::nullopt;
  return PriceBreak{*min, *price};
}

const PriceBreak* price_break_for(const std::vector<PriceBreak>& breaks, std::uint64_t quantity) {
  if (breaks.empty()) return nullptr;
  const PriceBreak* chosen = &breaks.front();
  for (const PriceBreak& b : breaks) {
    if (b.min <= quantity) chosen = &b;
  }
  return chosen;
}

void sort_price_breaks(std::vector<PriceBreak>& breaks) {
  std::stable_sort(breaks.begin(), breaks.end(),
                   [](const PriceBreak& a, const PriceBreak& b) { return a.min < b.min; });
}

std::vector<PriceBreak> parse_price_breaks(std::string_view text) {
  std::vector<PriceBreak> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (auto b = parse_price_break(text.substr(start, comma - start))) out.push_back(*b);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  sort_price_breaks(out);
  out.erase(std::unique(out.begin(), out.end(),
                        [](const PriceBreak& a, const PriceBreak& b) { return a.min == b.min; }),
            out.end());
  return out;
}

std::vector<PriceBreak> read_price_breaks(std::span<const kv_json::Value> elements) {
  std::vector<PriceBreak> out;
  for (const kv_json::Value& e : elements) {
    if (!e.is_object()) continue;
    const kv_json::Value* quantity = e.find("startQuantity");
    const kv_json::Value* price = e.find("unitPrice");
    if (quantity == nullptr || !quantity->is_u64() || price == nullptr || !price->is_number()) {
      continue;
    }
    const double p = price->number_as_f64();
    if (!usable_price(p)) continue;
    out.push_back({quantity->as_u64(), p});
  }
  return out;
}

}  // namespace kv_catalog
