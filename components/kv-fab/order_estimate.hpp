// What an order costs: the bare boards (or panels), the house's assembly and
// the parts at catalogue prices, the total in the order's currency, what the
// total leaves out and what soldering the through-hole parts by hand saves.
//
//   auto lines = lcsc_lines(input, order, profile);        // to look up at the catalogue
//   Estimates e = estimate_order_cost(input, order, process, prices);
//   kv_json::to_json_text(e);   // {"currency":"USD","board":{...},...}
//
// Nothing here fails: an amount that can't be worked out keeps the sentence
// that says why, and the record is always returned. Money is rounded to cents
// half away from zero on the amount's shortest decimal text (round_cents).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record.hpp"

namespace kv_fab {

// The catalogue price of one LCSC number, as the caller looked it up. JSON:
// "extendedPrice", "charged", "lcsc", "currency", "problems", "checked",
// "class" (null: the catalogue doesn't say).
struct PartPrice {
  std::optional<double> extended_price;  // what the charged quantity costs
  std::optional<std::uint64_t> charged;  // the quantity charged
  std::string lcsc;
  std::string currency;
  std::vector<std::string> problems;     // the catalogue's remarks, sentence fragments
  std::optional<std::string> checked;    // a date and time, YYYY-MM-DD first
  std::optional<kv_fabs::PartClass> part_class;
  bool operator==(const PartPrice&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PartPrice>);

// None: the caller looked nothing up. An empty list: it looked up and priced nothing.
using PartPrices = std::optional<std::span<const PartPrice>>;

// One amount: its estimate, or the sentence why there is none. JSON: both
// keys always written, null when absent.
struct Priced {
  std::optional<kv_fabs::Estimate> estimate;
  std::optional<std::string> unavailable;
  bool operator==(const Priced&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Priced>);

// JSON: "currency", "board", "assembly", "parts", "total", "complete",
// "missing", "throughHoleSaving"; absent values written as null.
struct Estimates {
  std::string currency;
  Priced board;
  std::optional<Priced> assembly;  // none when the order asks for no assembly
  std::optional<Priced> parts;     // none exactly when assembly is none
  double total = 0;
  bool complete = true;
  std::vector<std::string> missing;
  std::optional<double> through_hole_saving;
  bool operator==(const Estimates&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Estimates>);

// The order's assembled parts of one LCSC number.
struct LcscLine {
  std::string lcsc;  // as the first row with the number writes it
  std::vector<std::string> designators;
  std::uint32_t per_board = 0;
  bool operator==(const LcscLine&) const = default;
};

// The pricing section's currency, "USD" without one.
std::string order_currency(const kv_fabs::Profile& profile);

// The size in mm the board price is asked for: the outline's bounds (0 x 0
// without an outline), or the panel's outer size when the order has a panel.
kv_fabs::SizePair priced_size(const kv_board::BuiltBoard& board, const OrderForm& order);

// The first price whose number has the row's length and equals it ignoring
// ASCII case, or nullptr.
const PartPrice* find_part_price(std::string_view lcsc, std::span<const PartPrice> prices);

// The class a row is charged as: the catalogue's when prices are given, the
// row has a number and the catalogue knows the class; else the row's own
// (none: unknown).
std::optional<kv_fabs::PartClass> line_class(const BomLine& row, PartPrices prices);

// The order's assembled rows grouped by LCSC number (ASCII case ignored), in
// the order of their first rows; empty without assembly.
std::vector<LcscLine> lcsc_lines(const FabInput& input, const OrderForm& order,
                                 const kv_fabs::Profile& profile);

// The estimates that exist, in the order board, assembly, parts.
std::vector<const kv_fabs::Estimate*> present_estimates(const Priced& board,
                                                        const std::optional<Priced>& assembly,
                                                        const std::optional<Priced>& parts);

// The designators of the rows with this LCSC number (ASCII case ignored), flattened.
std::vector<std::string> designators_with_lcsc_number(std::span<const BomLine> rows,
                                                      std::string_view number);

// The parts at catalogue prices and the problems the total leaves out.
struct PricedParts {
  Priced parts;
  std::vector<std::string> problems;
};
PricedParts price_parts(std::span<const BomLine> rows, PartPrices prices, const OrderForm& order,
                        std::string_view currency, kv_fabs::ProcessRef process);

// Every amount of the order, the through-hole saving left null.
Estimates build_estimates(const FabInput& input, const OrderForm& order,
                          kv_fabs::ProcessRef process, PartPrices prices);

// build_estimates with the through-hole saving worked out, from the order with
// leaveThroughHole cleared and set, when the service solders through-hole parts
// and the order has some.
Estimates estimate_order_cost(const FabInput& input, const OrderForm& order,
                              kv_fabs::ProcessRef process, PartPrices prices);

}  // namespace kv_fab
