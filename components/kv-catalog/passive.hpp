// Catalogue parts for a generic passive of a design: the request and its
// matching-ready form, the check of one part against it, and the pick of up
// to five parts with the sentence that explains the choice.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-catalog/part.hpp"
#include "kv-library/part.hpp"
#include "kv-model/values.hpp"

namespace kv_catalog {

// The "need" argument of the pick, as received.
struct PassiveNeed {
  std::string part;
  std::string value;
  std::optional<std::string> package;
  std::vector<std::string> package_aliases;
  std::vector<kv_library::Lcsc> curated;
  std::optional<double> working_voltage;
  std::optional<std::uint64_t> quantity;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PassiveNeed>);

struct ResolvedNeed;

// A curated library entry resolved against the need.
struct LibraryOption {
  Params params;
  std::optional<TimeMs> checked_at;
  std::string lcsc;
  kv_library::Lcsc entry;

  // `kind` is the quantity the entry's value is read in; none for an LED.
  static std::optional<LibraryOption> from_entry(const ResolvedNeed& need,
                                                 const kv_library::Lcsc& entry,
                                                 std::optional<kv_model::Quantity> kind);
};

struct ResolvedNeed {
  std::optional<double> working_voltage;       // > 0 and finite
  std::optional<std::uint64_t> quantity;       // not 0
  std::optional<kv_model::ParsedValue> value;  // none for an LED
  std::vector<std::string> package_keys;
  std::vector<std::string> package_codes;
  std::vector<LibraryOption> library;
  std::optional<std::string> color;
  std::optional<std::string> package;  // as given
  PassiveClass cls = PassiveClass::other;

  // The need, or the sentence for the user saying why it can't be served.
  static std::expected<ResolvedNeed, std::string> from_need(const PassiveNeed& need);
  bool fits_package(std::string_view text) const;
};

// ASCII letters (lowered) and digits only: "0603 (1608 Metric)" -> "06031608metric".
std::string package_key(std::string_view text);
// The first "dddd-dd" with no digit beside it.
std::optional<std::string_view> metric_size_code(std::string_view text);
Params params_from_value(PassiveClass cls, const kv_model::ParsedValue& value);

// The verdict of one check, its reasons (empty: the part fits), and the keys
// by which the pick ranks candidates.
struct CheckKeys {
  std::vector<std::string> reasons;
  std::uint64_t unit_price_micros = 0;
  std::uint64_t stock = 0;
  std::uint64_t lcsc_number = 0;
  std::uint8_t class_rank = 0;
  std::uint8_t dielectric_fit = 0;
  std::uint8_t voltage_short = 0;
  std::uint8_t not_curated = 0;
  std::uint8_t stock_rank = 0;
  std::uint8_t preferred = 0;
  bool curated = false;
};

// The check with its own copy of the part.
struct CandidateCheck : CheckKeys {
  CatalogPart part;
};

CheckKeys check_keys(const ResolvedNeed& need, const CatalogPart& part, bool curated);
CandidateCheck check_candidate(const ResolvedNeed& need, const CatalogPart& part, bool curated);
// The ranking: the first differing key decides (stable sorts keep gathering order).
bool ranks_before(const CheckKeys& a, const CheckKeys& b);

// What a provider is asked for.
struct PassiveQuery {
  bool has_value = false;
  double number = 0.0;
  std::optional<std::string> color;
  std::optional<std::string> size_code;  // a package of exactly four digits
  std::optional<std::string> package;    // the need's package as given
  PassiveClass cls = PassiveClass::other;

  static PassiveQuery from_need(const ResolvedNeed& need);
  bool matches(const CatalogPart& part) const;
  // With the part's class already known.
  bool matches(PassiveClass part_class, const Params& params) const;
  // The value (or colour) test alone, without the class.
  bool matches_value(const Params& params) const;
};

struct PickEntry {
  CatalogPart part;
  std::string note;
  bool curated = false;
};
struct PassivePick {
  std::vector<PickEntry> picks;
  std::vector<PickEntry> near;
  std::string reason;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PickEntry>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PassivePick>);

std::vector<std::string> curated_numbers(const ResolvedNeed& need);
CatalogPart library_candidate(const LibraryOption& option, const CatalogPart* record,
                              const ResolvedNeed& need);
std::string candidate_summary(const ResolvedNeed& need, const CandidateCheck& candidate);
std::string candidate_label(const CandidateCheck& candidate);
std::string need_description(const ResolvedNeed& need);
PassivePick choose_passive(const ResolvedNeed& need, std::span<const CatalogPart> records);

}  // namespace kv_catalog
