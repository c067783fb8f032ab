#include "kv-fab/quantity_table.hpp"

#include <algorithm>
#include <limits>

namespace kv_fab {

namespace {

kv_json::Value optional_value(const std::optional<double>& v) {
  return v ? kv_json::Value(*v) : kv_json::Value();
}

}  // namespace

QuantityRow quantity_row(std::uint32_t quantity, const Estimates& e,
                         std::uint32_t boards_per_panel) {
  QuantityRow row;
  row.quantity = quantity;
  const std::optional<kv_fabs::Estimate>& bare = e.board.estimate;
  row.priced = bare ? bare->quantity : quantity;
  if (__builtin_mul_overflow(row.priced, boards_per_panel, &row.boards))
    row.boards = std::numeric_limits<std::uint32_t>::max();
  if (bare) row.bare = bare->total;
  if (e.assembly && e.assembly->estimate) row.assembled = e.assembly->estimate->total;
  row.complete = e.complete;
  if (e.board.unavailable)
    row.unavailable = e.board.unavailable;
  else if (e.assembly && e.assembly->unavailable)
    row.unavailable = e.assembly->unavailable;
  return row;
}

std::vector<QuantityRow> quantity_rows(std::span<const std::uint32_t> quantities,
                                       std::span<const PartPrices> prices, const FabInput& input,
                                       const OrderForm& order, kv_fabs::ProcessRef process,
                                       std::uint32_t boards_per_panel,
                                       std::optional<std::string>& currency) {
  const std::size_t n = std::min(quantities.size(), prices.size());
  std::vector<QuantityRow> out;
  out.reserve(n);
  OrderForm at = order;
  for (std::size_t i = 0; i < n; ++i) {
    at.quantity = quantities[i];
    const Estimates e = build_estimates(input, at, process, prices[i]);
    if (!currency && !e.currency.empty()) currency = e.currency;
    out.push_back(quantity_row(quantities[i], e, boards_per_panel));
  }
  return out;
}

kv_json::Value quantity_row_value(const QuantityRow& row) {
  kv_json::Object o;
  o.insert_new("quantity", kv_json::Value(row.quantity));
  o.insert_new("priced", kv_json::Value(row.priced));
  o.insert_new("boards", kv_json::Value(row.boards));
  o.insert_new("bare", optional_value(row.bare));
  o.insert_new("assembled", optional_value(row.assembled));
  o.insert_new("complete", kv_json::Value(row.complete));
  o.insert_new("unavailable",
               row.unavailable ? kv_json::Value(*row.unavailable) : kv_json::Value());
  return kv_json::Value(std::move(o));
}

}  // namespace kv_fab
