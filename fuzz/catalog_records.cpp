// Feeds any bytes to the catalogue's readers of outside input: part records,
// passive needs and price breaks as JSON, price texts, times, LCSC numbers and
// attribute texts. Nothing may crash; an accepted record writes and reads back
// equal; a read time writes back to a text that reads to the same time.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-catalog/attributes.hpp"
#include "kv-catalog/lcsc.hpp"
#include "kv-catalog/part.hpp"
#include "kv-catalog/passive.hpp"
#include "kv-catalog/time.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void round_trip(std::string_view text) {
  auto read = kv_json::from_text<T>(text);
  if (!read) return;
  const std::string written = kv_json::to_json_text(*read);
  auto again = kv_json::from_text<T>(written);
  check(again.has_value());
  check(kv_json::to_json_text(*again) == written);
  if (auto value = kv_json::parse_json_value(text)) {
    auto from_value = kv_json::from_value<T>(*value);
    check(from_value.has_value());
    check(kv_json::to_json_text(*from_value) == written);
  }
}

void time_back(std::optional<kv_catalog::TimeMs> t) {
  if (!t) return;
  check(kv_catalog::parse_utc_time(kv_catalog::format_utc_time(*t)) == t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace kv_catalog;

  if (auto part = kv_json::from_text<CatalogPart>(text)) {
    auto back = kv_json::from_text<CatalogPart>(kv_json::to_json_text(*part));
    check(back.has_value() && *back == *part);
  }
  round_trip<PassiveNeed>(text);
  round_trip<PriceBreak>(text);

  const auto breaks = parse_price_breaks(text);
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    check(std::isfinite(breaks[i].price) && !(breaks[i].price < 0));
    if (i > 0) check(breaks[i - 1].min < breaks[i].min);
  }

  time_back(parse_utc_time(text));
  time_back(parse_header_date(text));

  if (auto n = normalize_lcsc(text)) {
    check(!n->empty() && n->size() <= 13 && (*n)[0] == 'C');
    check(normalize_lcsc(*n) == n);
  }

  (void)read_attribute_value(text);
  (void)tolerance_percent(text);
  (void)led_color(text);
  if (auto attributes = kv_json::from_text<Attributes>(text)) {
    for (int c = 0; c <= static_cast<int>(PassiveClass::other); ++c) {
      (void)params_from_attributes(static_cast<PassiveClass>(c), text, *attributes);
    }
  } else {
    for (int c = 0; c <= static_cast<int>(PassiveClass::other); ++c) {
      (void)params_from_attributes(static_cast<PassiveClass>(c), text, {});
    }
  }
  return 0;
}
