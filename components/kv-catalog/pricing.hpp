// Pricing a bill of materials from catalogue records: lines merged by part,
// the quantity charged, the price break, the board house's per-part charges
// and the totals. Never fails: what can't be priced is a sentence on its line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kv-catalog/part.hpp"

namespace kv_catalog {

struct BomLine {
  std::string lcsc;  // as written in the design
  std::vector<std::string> designators;
  std::uint32_t quantity = 0;  // per board
};

// A charge made once for every distinct part whose class is listed.
struct FeeRule {
  std::string item;
  std::vector<JlcClass> classes;
  double amount = 0.0;
};

struct BomPricing {
  std::string currency;
  std::vector<FeeRule> fees;
};

struct Fee {
  std::string item;
  double amount = 0.0;
  friend bool operator==(const Fee&, const Fee&) = default;
};

struct PricedLine {
  std::string lcsc;
  std::vector<std::string> designators;
  std::uint32_t per_board = 0;
  std::uint64_t needed = 0;
  std::uint64_t charged = 0;
  std::optional<double> unit_price;
  std::optional<double> extended_price;
  std::vector<Fee> fees;
  std::optional<std::uint64_t> stock;
  std::optional<bool> enough_stock;
  std::optional<JlcClass> jlc;
  std::optional<TimeMs> checked_at;
  std::optional<std::string> source;
  std::vector<std::string> problems;
};

struct BomPrice {
  std::uint32_t boards = 0;
  std::string currency;
  std::vector<PricedLine> lines;
  double parts = 0.0;
  double fees = 0.0;
  double total = 0.0;
  bool complete = true;
  std::optional<TimeMs> oldest_check;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<Fee>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PricedLine>);
const kv_json::RecordInfo& json_record(kv_json::Tag<BomPrice>);

// The charges of the rules that list the class, each rule once, in rule order.
std::vector<Fee> class_charges(std::span<const FeeRule> rules, JlcClass jlc);

// The parts under their numbers, a later one winning; the map borrows them.
std::unordered_map<std::string_view, const CatalogPart*> parts_by_lcsc(
    std::span<const CatalogPart> parts);

BomPrice price_bom(std::span<const BomLine> lines, std::uint32_t boards,
                   std::span<const CatalogPart> parts, const BomPricing& pricing);

}  // namespace kv_catalog
