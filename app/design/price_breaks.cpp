#include "design/price_breaks.hpp"

#include <algorithm>

namespace korvane {

PricedSummary priced_summary(const kv_catalog::BomPrice& price) {
  return {price.parts, price.fees, price.total, price.complete};
}

std::vector<PricedLineView> priced_line_views(const kv_catalog::BomPrice& price) {
  std::vector<PricedLineView> out;
  out.reserve(price.lines.size());
  for (const kv_catalog::PricedLine& line : price.lines)
    out.push_back({line.charged, line.lcsc, line.extended_price});
  return out;
}

std::vector<QuantityPrice> priced_at_quantities(std::span<const std::uint32_t> quantities,
                                                const QuantityPriceInput& input) {
  static const kv_catalog::BomPricing no_pricing;
  const kv_catalog::BomPricing& pricing = input.pricing ? *input.pricing : no_pricing;
  std::vector<QuantityPrice> out;
  out.reserve(quantities.size());
  for (const std::uint32_t listed : quantities) {
    const std::uint32_t quantity = listed == 0 ? 1 : listed;
    const kv_catalog::BomPrice price =
        kv_catalog::price_bom(input.lines, quantity, input.parts, pricing);
    QuantityPrice entry;
    entry.quantity = quantity;
    entry.shared = input.shared;
    entry.summary = priced_summary(price);
    std::vector<PricedLineView> views = priced_line_views(price);
    if (input.keep_lines || std::any_of(views.begin(), views.end(),
                                        [](const PricedLineView& v) { return v.charged != 0; }))
      entry.lines = std::move(views);
    entry.first_flag = input.first_flag;
    entry.second_flag = input.second_flag;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace korvane
