// The order's price breaks: the bill of materials priced at each quantity the
// caller lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-catalog/pricing.hpp"

namespace korvane {

// A priced line as the price breaks show it. Only its first member, the
// quantity charged, is read here: zero when nothing of the line is charged.
struct PricedLineView {
  std::uint64_t charged = 0;
  std::string lcsc;
  std::optional<double> extended_price;
  bool operator==(const PricedLineView&) const = default;
};

struct PricedSummary {
  double parts = 0;
  double fees = 0;
  double total = 0;
  bool complete = true;
  bool operator==(const PricedSummary&) const = default;
};

PricedSummary priced_summary(const kv_catalog::BomPrice& price);
std::vector<PricedLineView> priced_line_views(const kv_catalog::BomPrice& price);

struct QuantityPrice {
  std::uint32_t quantity = 0;       // the quantity priced
  std::vector<std::string> shared;  // the caller's list that goes with every entry
  PricedSummary summary;
  std::optional<std::vector<PricedLineView>> lines;
  bool first_flag = false;
  bool second_flag = false;
};

// What the caller hands over besides the quantities.
struct QuantityPriceInput {
  std::span<const kv_catalog::BomLine> lines;
  std::span<const kv_catalog::CatalogPart> parts;
  const kv_catalog::BomPricing* pricing = nullptr;
  std::vector<std::string> shared;
  bool first_flag = false;
  bool second_flag = false;
  bool keep_lines = false;  // the order form's flag
};

// One entry per quantity, 0 priced as 1; the line views kept when the form asks
// for them or some view has a non-zero first member.
std::vector<QuantityPrice> priced_at_quantities(std::span<const std::uint32_t> quantities,
                                                const QuantityPriceInput& input);

}  // namespace korvane
