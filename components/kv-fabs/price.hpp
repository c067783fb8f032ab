// What an order costs at a board house: the bare boards of one process from
// the profile's price models, and the assembly of them by one of its services;
// the checks of an assembly order against that service.
//
// Every function is pure over the loaded profiles and never fails: an
// estimate, a list of problems, or one sentence that says why there is none.
// Money is kept in exact decimal cents: each line is rounded half away from
// zero on its shortest decimal text (1.005 gives 1.01), and a total is the
// exact sum of its rounded lines.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fabs/options.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/record.hpp"

namespace kv_fabs {

// One price line: a name and an amount in the estimate's currency.
struct Item {
  std::string name;
  double amount = 0;
  bool operator==(const Item&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Item>);

// A priced offer. JSON: fab, process, currency, checked, quantity, tier,
// items, total, notes, in that order.
struct Estimate {
  std::string fab;      // the profile's name
  std::string process;  // the process's id
  std::string currency;
  std::string checked;
  std::uint32_t quantity = 0;  // boards actually priced
  std::string tier;            // the tier's name or the promotion's item
  std::vector<Item> items;
  double total = 0;
  std::vector<std::string> notes;
  bool operator==(const Estimate&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Estimate>);

// ---- money ----

// The amount rounded to cents, half away from zero on its shortest decimal
// text; a zero result is +0, a value that is not finite stays as it is.
double round_cents(double amount);

// Price lines merged by name at the first line's place, each item rounded to
// cents, and the exact sum of the rounded items.
struct MergedItems {
  std::vector<Item> items;
  double total = 0;
};
MergedItems merge_items(const std::vector<Item>& lines);

// ---- bare boards ----

// One charge for `quantity` boards of that size: nothing when the board is
// not small enough or not large enough for it, else the line (an amount of 0
// still makes one).
std::optional<Item> charge_amount(const Charge& charge, SizePair size, std::uint32_t quantity);

// The cheapest offer of the process's price model for `quantity` boards with
// those options and outline size (mm), or the sentence why there is none.
std::expected<Estimate, std::string> board_price(ProcessRef process, const Options& options,
                                                 SizePair size, std::uint32_t quantity);

// ---- assembly ----

// The facts of one assembly order.
struct AssemblyOrder {
  std::optional<double> min_pitch;              // mm, finest lead pitch; none when unknown
  std::optional<double> min_bga_pitch;          // mm, finest ball pitch; none without BGAs
  std::optional<std::string> smallest_package;  // size code such as "0402"
  std::string service;                          // the chosen service's id
  std::vector<Side> sides;                      // the sides that carry parts
  SizePair size{};                              // the board's width and height, mm
  std::uint32_t boards = 0;
  std::uint32_t smt_joints = 0;                 // per board
  std::uint32_t tht_joints = 0;                 // per board
  std::uint32_t parts = 0;                      // per board
  std::array<std::uint32_t, 3> unique_parts{};  // basic, preferred, extended
  std::uint32_t xray_parts = 0;                 // per board
  bool operator==(const AssemblyOrder&) const = default;
};

// The first service of the profile with that id, or nullptr.
const Service* assembly_service(const Profile& profile, std::string_view id);

// The service the order names, or the sentence why the profile has none.
std::expected<const Service*, std::string> find_order_service(const Profile& profile,
                                                              const AssemblyOrder& order);

// The fees of the service the order names for the order, or the sentence why
// there is no estimate.
std::expected<Estimate, std::string> assembly_estimate(const Profile& profile,
                                                       const Process& process,
                                                       const Options& options,
                                                       const AssemblyOrder& order);

// The size of a chip package code in inches ("0402" gives 0.04, "01005" 0.01):
// the first two characters of a 4-byte code, three of a 5- or 6-byte one, as a
// decimal fraction; none for other lengths or a prefix that is not a number.
std::optional<double> package_size(std::string_view code);

// Two decimals (ties to even on the exact value), trailing zeros and point
// dropped: 1.6, 100, 1.23.
std::string format_short_number(double x);

// "$14.93" for USD, "14.93 EUR" for any other currency.
std::string format_money(double amount, std::string_view currency);

}  // namespace kv_fabs
