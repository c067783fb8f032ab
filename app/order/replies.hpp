#pragma once

// The records the order commands answer with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kv-fab/order_estimate.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-json/record.hpp"

namespace korvane::order {

// One row of "order_price_breaks".
struct PriceBreakRow {
  std::uint32_t quantity = 0;
  std::uint32_t priced = 0;
  std::uint32_t boards = 0;
  std::optional<double> bare;
  std::optional<double> assembled;
  bool complete = true;
  std::optional<std::string> unavailable;
  bool operator==(const PriceBreakRow&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PriceBreakRow>);

struct PriceBreaks {
  std::string currency = "USD";
  std::vector<PriceBreakRow> rows;
  bool assembled = false;
  bool operator==(const PriceBreaks&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PriceBreaks>);

// A charge of the assembly service made per distinct part of the listed classes.
struct PartFee {
  std::string item;
  std::vector<kv_fabs::PartClass> classes;
  double amount = 0;
  bool operator==(const PartFee&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PartFee>);

// Where part prices came from.
struct PriceSource {
  std::string source;
  std::string name;
  bool list = false;
  std::uint32_t parts = 0;
  std::optional<std::string> checked;
  bool operator==(const PriceSource&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PriceSource>);

// "order_estimate": the estimates' members, then the lookup's.
struct EstimateReply {
  kv_fab::Estimates estimates;
  std::vector<std::string> notes;
  std::vector<PriceSource> sources;
  bool online_lookups = false;
  bool fresh = true;
  bool cancelled = false;
  std::vector<PartFee> part_fees;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<EstimateReply>);

// The readiness checklist as the order page reads it: each pointer writes every key in
// the order part, net, designator, zone, finding, at, an absent one as null.
struct ReadinessReply {
  using type = std::vector<kv_fab::ReadinessItem>;
  static void write(const type& items, kv_json::Sink& sink);
};

// The price-break rows of the estimates made at each quantity, with boards per panel.
PriceBreakRow price_break_row(std::uint32_t quantity, const kv_fab::Estimates& estimates,
                              std::uint64_t per_panel);

// The service's part fees, in its order; none without assembly or a named service.
std::vector<PartFee> part_fees(const kv_fab::OrderForm& form, const kv_fabs::Profile& profile);

}  // namespace korvane::order
