// The order's price at several quantities: one row per quantity asked, from
// the order estimate run at that quantity.
//
//   std::optional<std::string> currency;
//   auto rows = quantity_rows({5, 10, 30}, prices, input, order, process, 6, currency);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-fab/order_estimate.hpp"
#include "kv-json/value.hpp"

namespace kv_fab {

struct QuantityRow {
  std::uint32_t quantity = 0;  // asked
  std::uint32_t priced = 0;    // what the bare-board estimate priced, else the quantity asked
  std::uint32_t boards = 0;    // priced × boards per panel, 4294967295 past 32 bits
  std::optional<double> bare;
  std::optional<double> assembled;
  bool complete = true;
  std::optional<std::string> unavailable;
  bool operator==(const QuantityRow&) const = default;
};

// The row of one quantity's estimates.
QuantityRow quantity_row(std::uint32_t quantity, const Estimates& estimates,
                         std::uint32_t boards_per_panel);

// One row per quantity, the shorter of the quantities and the price lists
// deciding; `currency` takes the first currency an estimate states when it
// has none yet.
std::vector<QuantityRow> quantity_rows(std::span<const std::uint32_t> quantities,
                                       std::span<const PartPrices> prices, const FabInput& input,
                                       const OrderForm& order, kv_fabs::ProcessRef process,
                                       std::uint32_t boards_per_panel,
                                       std::optional<std::string>& currency);

kv_json::Value quantity_row_value(const QuantityRow& row);

}  // namespace kv_fab
