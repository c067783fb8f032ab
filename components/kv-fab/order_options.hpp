// What every loaded house can make of the board, for the order dialog: per
// profile the processes that fit (each summarised with its option fields,
// starting options, problems, quantities, size limits, panel and assembly
// services) and those that don't, with the reason.
//
//   OrderOptions o = order_options_for_board(input);
//   kv_json::to_json_text(o);   // {"process":"jlcpcb/2-layer",...,"fabs":[...]}
//
// Nothing fails: an unfit process and every problem are data.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/options.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/record.hpp"
#include "kv-json/value.hpp"

namespace kv_fab {

// One problem of an order. JSON "option" (the key), "severity" ("warning" when soft,
// else "error"), "message" (the text), "source" (the note, null when none).
struct OrderProblem {
  std::string key;
  std::string text;
  std::optional<std::string> note;
  bool soft = false;  // only a warning
  bool operator==(const OrderProblem&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OrderProblem>);
OrderProblem order_problem(const kv_fabs::ProcessProblem& problem);

struct OptionValue {
  kv_json::Value value;  // a number, a text or a flag
  std::string label;
  bool operator==(const OptionValue&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OptionValue>);

// JSON "id", "label", "values", "default", "design", "fixed", "note",
// "source", "verified".
struct OptionField {
  std::string id;
  std::string label;
  std::vector<OptionValue> values;
  kv_json::Value default_value;
  kv_json::Value design;
  bool fixed = false;
  std::optional<std::string> note;
  std::optional<std::string> source;  // the cited source's address
  bool verified = true;
  bool operator==(const OptionField&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OptionField>);

// A process constraint with its source resolved to an address.
struct ConstraintInfo {
  std::string id;
  kv_fabs::When when;
  std::optional<kv_fabs::When> require;
  std::optional<kv_fabs::When> forbid;
  std::string message;
  kv_fabs::Severity severity = kv_fabs::Severity::Error;
  std::optional<std::string> source;
  bool operator==(const ConstraintInfo&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ConstraintInfo>);

struct Quantities {
  std::uint32_t min = 1;
  std::uint32_t default_quantity = 5;  // "default"
  std::vector<std::uint32_t> steps;
  std::optional<std::uint32_t> multiple_of;
  bool operator==(const Quantities&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Quantities>);

struct SizeLimits {
  std::optional<kv_fabs::SizePair> min;  // smaller side first
  std::optional<kv_fabs::SizePair> max;
  bool operator==(const SizeLimits&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<SizeLimits>);

struct PanelOffer {
  bool vscore = false;
  std::optional<kv_fabs::PanelRules> rules;
  PanelSpec suggested;
  bool operator==(const PanelOffer&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PanelOffer>);

// Ordering assembly at one service: JSON "service", "problems", "panel".
struct ServiceOrderCheck {
  std::string service;
  std::vector<OrderProblem> problems;
  PanelSpec panel;
  bool operator==(const ServiceOrderCheck&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ServiceOrderCheck>);

struct ProcessSummary {
  std::string id;
  std::string name;
  std::string summary;
  std::uint32_t layers = 0;
  bool impedance_control = false;
  std::vector<OptionField> fields;
  kv_fabs::Options defaults;
  std::vector<OrderProblem> changed;
  std::vector<OrderProblem> problems;
  std::vector<ConstraintInfo> constraints;
  Quantities quantities;
  SizeLimits size;
  PanelOffer panel;
  std::vector<ServiceOrderCheck> services;
  bool operator==(const ProcessSummary&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ProcessSummary>);

struct UnfitProcess {
  std::string process;
  std::string name;
  std::string reason;
  bool operator==(const UnfitProcess&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<UnfitProcess>);

// One assembly service as the dialog offers it.
struct ServiceInfo {
  std::string id;
  std::string name;
  std::string summary;
  std::vector<kv_fabs::Side> sides;
  std::vector<kv_fabs::Side> default_sides;
  std::vector<std::uint32_t> layers;
  std::optional<kv_fabs::Range> thickness;
  kv_fabs::SizePair board_min{};
  kv_fabs::SizePair board_max{};
  std::optional<kv_fabs::SizePair> panel_max;
  std::vector<kv_fabs::Separation> separations;
  kv_fabs::Quantity quantity;
  std::string smallest_package;
  double min_pitch = 0;
  bool rails_required = false;
  bool fiducials_required = false;
  bool castellated = false;
  std::optional<double> edge_clearance;
  bool quote_only = false;
  bool through_hole = false;
  std::optional<std::string> note;
  std::optional<std::string> source;
  bool operator==(const ServiceInfo&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ServiceInfo>);

struct AssemblyOffer {
  std::optional<std::string> catalog;
  std::vector<ServiceInfo> services;
  bool through_hole = false;  // the section lists no services
  bool operator==(const AssemblyOffer&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<AssemblyOffer>);

struct ProfileOrderEntry {
  std::string id;
  std::string name;
  std::string website;
  std::string about;
  std::string upload;  // the upload page
  std::string last_checked;
  std::vector<ProcessSummary> processes;
  std::vector<UnfitProcess> unfit;
  std::optional<AssemblyOffer> assembly;
  bool operator==(const ProfileOrderEntry&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ProfileOrderEntry>);

struct OrderOptions {
  std::string process;
  std::optional<std::string> unknown_process;
  std::uint32_t layers = 0;
  std::array<double, 2> size{0, 0};
  std::vector<kv_fabs::Side> assembly_sides;
  std::vector<kv_fabs::Side> parts_on;
  std::vector<std::string> through_hole;
  std::vector<ProfileOrderEntry> fabs;
  bool operator==(const OrderOptions&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OrderOptions>);

// The cited source's address, or none.
std::optional<std::string> source_url(const kv_fabs::Profile& profile, std::string_view id);

// The sides of the list that the service assembles, in the list's order.
std::vector<kv_fabs::Side> sides_assembled_by(const kv_fabs::Service& service,
                                         std::span<const kv_fabs::Side> sides);

// One choice per value, labelled "{value} {unit}" with up to four decimals; the number
// is the choice's value.
std::vector<OptionValue> numeric_option_choices(std::span<const double> values,
                                                std::string_view unit);
// One choice per value, labelled as the house writes the option's values (enig reads ENIG).
std::vector<OptionValue> text_option_choices(std::string_view option,
                                             std::span<const std::string> values);
// One entry per constraint, its source resolved to the profile's address (none when the
// profile has no source of that id, or the source has no address).
std::vector<ConstraintInfo> constraint_entries(std::span<const kv_fabs::Constraint> constraints,
                                               const kv_fabs::Profile& profile);

OptionField numeric_option_field(const kv_fabs::Profile& profile, std::string_view key,
                                 std::string_view label, std::string_view unit,
                                 const kv_fabs::NumberChoice& spec, double design);
OptionField choice_option_field(const kv_fabs::Profile& profile, std::string_view key,
                                std::string_view label, const kv_fabs::TextChoice& spec,
                                const std::string& design);

ServiceInfo service_info(const kv_fabs::Service& service, const kv_fabs::Profile& profile,
                         std::span<const kv_fabs::Side> sides);

// The service's problems with the board at the summary's defaults and default
// quantity on that process, its part-limit breach last, and a suggested panel.
ServiceOrderCheck service_order_check(const kv_fabs::Service& service, const FabInput& input,
                                      kv_fabs::SizePair size, const kv_fabs::Options& defaults,
                                      std::uint32_t quantity, std::span<const kv_fabs::Side> sides,
                                      const kv_fabs::Profile& profile,
                                      const kv_fabs::Process& process);

// The process summarised for the board, or the sentence why it can't make it.
std::expected<ProcessSummary, std::string> summarize_process(const FabInput& input,
                                                             const kv_fabs::Profile& profile,
                                                             const kv_fabs::Process& process,
                                                             kv_fabs::SizePair size,
                                                             std::span<const kv_fabs::Side> sides);

ProfileOrderEntry profile_order_entry(const kv_fabs::Profile& profile, const FabInput& input,
                                      kv_fabs::SizePair size,
                                      std::span<const kv_fabs::Side> sides);

// Over the given profiles (the loaded ones by default).
OrderOptions order_options_for_board(const FabInput& input,
                                     std::span<const kv_fabs::Profile> profiles);
OrderOptions order_options_for_board(const FabInput& input);

}  // namespace kv_fab
