#include "kv-fab/order_options.hpp"

#include <algorithm>
#include <cmath>

#include "kv-board/outline.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/limits.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fab/panel_check.hpp"
#include "kv-fab/text.hpp"
#include "kv-fab/written_as.hpp"
#include "kv-fab/record_info.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"

namespace kv_fab {

namespace {

using kv_fabs::Side;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr double EPSILON = 1e-6;

// The house's panel figures and the service's quantities as the order dialog reads
// them: every key written, an absent value as null, and a cited figure's "verified"
// before its note (the profile's own writer leaves absent members out).

constexpr FieldInfo CITED_FIELDS[] = {
    req<&kv_fabs::Cited::value>("value"),
    req<&kv_fabs::Cited::source>("source"),
    req<&kv_fabs::Cited::verified>("verified"),
    opt<&kv_fabs::Cited::note>("note").always_written(),
};
constexpr kv_json::RecordInfo CITED_INFO{.expecting = "struct Cited", .fields = CITED_FIELDS};
using CitedForm = WrittenAs<CITED_INFO, kv_fabs::Cited>;

// "max" after "verified", not beside "min".
constexpr FieldInfo CITED_RANGE_FIELDS[] = {
    opt<&kv_fabs::CitedRange::min>("min").always_written(),
    req<&kv_fabs::CitedRange::source>("source"),
    req<&kv_fabs::CitedRange::verified>("verified"),
    opt<&kv_fabs::CitedRange::max>("max").always_written(),
    opt<&kv_fabs::CitedRange::note>("note").always_written(),
};
constexpr kv_json::RecordInfo CITED_RANGE_INFO{.expecting = "struct CitedRange",
                                               .fields = CITED_RANGE_FIELDS};
using CitedRangeForm = WrittenAs<CITED_RANGE_INFO, kv_fabs::CitedRange>;

using kv_fabs::PanelRules;
constexpr FieldInfo PANEL_RULES_FIELDS[] = {
    opt<&PanelRules::rail_width>("railWidth").always_written(),
    opt<&PanelRules::tooling_hole>("toolingHole").always_written(),
    opt<&PanelRules::fiducial>("fiducial").always_written(),
    opt<&PanelRules::fiducial_inset>("fiducialInset").always_written(),
    opt<&PanelRules::board_spacing>("boardSpacing").always_written(),
    opt<&PanelRules::vscore_min_panel>("vscoreMinPanel").always_written(),
    opt<&PanelRules::vscore_max_panel>("vscoreMaxPanel").always_written(),
    opt<&PanelRules::vscore_min_pitch>("vscoreMinPitch").always_written(),
    opt<&PanelRules::vscore_thickness, CitedRangeForm>("vscoreThickness").always_written(),
    opt<&PanelRules::vscore_max_lines, CitedForm>("vscoreMaxLines").always_written(),
    opt<&PanelRules::tab_min_width, CitedForm>("tabMinWidth").always_written(),
    opt<&PanelRules::mouse_bite_hole, CitedRangeForm>("mouseBiteHole").always_written(),
    opt<&PanelRules::mouse_bite_spacing, CitedRangeForm>("mouseBiteSpacing").always_written(),
    opt<&PanelRules::rails_when_copper_within>("railsWhenCopperWithin").always_written(),
    opt<&PanelRules::panelize_below>("panelizeBelow").always_written(),
    req<&PanelRules::source>("source"),
    req<&PanelRules::note>("note"),
};
constexpr kv_json::RecordInfo PANEL_RULES_INFO{.expecting = "struct PanelRules",
                                               .fields = PANEL_RULES_FIELDS};
using PanelRulesForm = WrittenAs<PANEL_RULES_INFO, PanelRules>;

constexpr FieldInfo QUANTITY_RANGE_FIELDS[] = {
    req<&kv_fabs::Quantity::min>("min"),
    opt<&kv_fabs::Quantity::max>("max").always_written(),
};
constexpr kv_json::RecordInfo QUANTITY_RANGE_INFO{.expecting = "struct Quantity",
                                                  .fields = QUANTITY_RANGE_FIELDS};
using QuantityRangeForm = WrittenAs<QUANTITY_RANGE_INFO, kv_fabs::Quantity>;

// A problem's flag as the severity word of the house's rules: "warning" when soft.
struct SoftAsSeverity {
  using type = bool;
  static kv_json::ReadStatus read(bool& out, kv_json::Source& src, const kv_json::Link& link) {
    kv_fabs::Severity severity = kv_fabs::Severity::Error;
    if (auto ok = kv_json::Codec<kv_fabs::Severity>::read(severity, src, link); !ok) return ok;
    out = severity == kv_fabs::Severity::Warning;
    return {};
  }
  static void write(const bool& soft, kv_json::Sink& sink) {
    kv_json::Codec<kv_fabs::Severity>::write(
        soft ? kv_fabs::Severity::Warning : kv_fabs::Severity::Error, sink);
  }
};

constexpr FieldInfo PROBLEM_FIELDS[] = {
    req<&OrderProblem::key>("option"),
    req<&OrderProblem::soft, SoftAsSeverity>("severity"),
    req<&OrderProblem::text>("message"),
    opt<&OrderProblem::note>("source").always_written(),
};
constexpr FieldInfo VALUE_FIELDS[] = {
    req<&OptionValue::value>("value"),
    req<&OptionValue::label>("label"),
};
constexpr FieldInfo FIELD_FIELDS[] = {
    req<&OptionField::id>("id"),
    req<&OptionField::label>("label"),
    req<&OptionField::values>("values"),
    req<&OptionField::default_value>("default"),
    req<&OptionField::design>("design"),
    req<&OptionField::fixed>("fixed"),
    opt<&OptionField::note>("note").always_written(),
    opt<&OptionField::source>("source").always_written(),
    req<&OptionField::verified>("verified"),
};
constexpr FieldInfo CONSTRAINT_FIELDS[] = {
    req<&ConstraintInfo::id>("id"),
    req<&ConstraintInfo::when>("when"),
    opt<&ConstraintInfo::require>("require").always_written(),
    opt<&ConstraintInfo::forbid>("forbid").always_written(),
    req<&ConstraintInfo::message>("message"),
    req<&ConstraintInfo::severity>("severity"),
    opt<&ConstraintInfo::source>("source").always_written(),
};
constexpr FieldInfo QUANTITIES_FIELDS[] = {
    req<&Quantities::min>("min"),
    req<&Quantities::default_quantity>("default"),
    req<&Quantities::steps>("steps"),
    opt<&Quantities::multiple_of>("multipleOf").always_written(),
};
constexpr FieldInfo SIZE_FIELDS[] = {
    opt<&SizeLimits::min>("min").always_written(),
    opt<&SizeLimits::max>("max").always_written(),
};
constexpr FieldInfo PANEL_FIELDS[] = {
    req<&PanelOffer::vscore>("vscore"),
    opt<&PanelOffer::rules, PanelRulesForm>("rules").always_written(),
    req<&PanelOffer::suggested>("suggested"),
};
constexpr FieldInfo CHECK_FIELDS[] = {
    req<&ServiceOrderCheck::service>("service"),
    req<&ServiceOrderCheck::problems>("problems"),
    req<&ServiceOrderCheck::panel>("panel"),
};
constexpr FieldInfo SUMMARY_FIELDS[] = {
    req<&ProcessSummary::id>("id"),
    req<&ProcessSummary::name>("name"),
    req<&ProcessSummary::summary>("summary"),
    req<&ProcessSummary::layers>("layers"),
    req<&ProcessSummary::impedance_control>("impedanceControl"),
    req<&ProcessSummary::fields>("fields"),
    req<&ProcessSummary::defaults>("defaults"),
    req<&ProcessSummary::changed>("changed"),
    req<&ProcessSummary::problems>("problems"),
    req<&ProcessSummary::constraints>("constraints"),
    req<&ProcessSummary::quantities>("quantities"),
    req<&ProcessSummary::size>("size"),
    req<&ProcessSummary::panel>("panel"),
    req<&ProcessSummary::services>("services"),
};
constexpr FieldInfo UNFIT_FIELDS[] = {
    req<&UnfitProcess::process>("process"),
    req<&UnfitProcess::name>("name"),
    req<&UnfitProcess::reason>("reason"),
};
constexpr FieldInfo SERVICE_FIELDS[] = {
    req<&ServiceInfo::id>("id"),
    req<&ServiceInfo::name>("name"),
    req<&ServiceInfo::summary>("summary"),
    req<&ServiceInfo::sides>("sides"),
    req<&ServiceInfo::default_sides>("defaultSides"),
    req<&ServiceInfo::layers>("layers"),
    opt<&ServiceInfo::thickness>("thickness").always_written(),
    req<&ServiceInfo::board_min>("boardMin"),
    req<&ServiceInfo::board_max>("boardMax"),
    opt<&ServiceInfo::panel_max>("panelMax").always_written(),
    req<&ServiceInfo::separations>("separations"),
    req<&ServiceInfo::quantity, QuantityRangeForm>("quantity"),
    req<&ServiceInfo::smallest_package>("smallestPackage"),
    req<&ServiceInfo::min_pitch>("minPitch"),
    req<&ServiceInfo::rails_required>("railsRequired"),
    req<&ServiceInfo::fiducials_required>("fiducialsRequired"),
    req<&ServiceInfo::castellated>("castellated"),
    opt<&ServiceInfo::edge_clearance>("edgeClearance").always_written(),
    req<&ServiceInfo::quote_only>("quoteOnly"),
    req<&ServiceInfo::through_hole>("throughHole"),
    opt<&ServiceInfo::note>("note").always_written(),
    opt<&ServiceInfo::source>("source").always_written(),
};
constexpr FieldInfo ASSEMBLY_FIELDS[] = {
    opt<&AssemblyOffer::catalog>("catalog").always_written(),
    req<&AssemblyOffer::services>("services"),
    req<&AssemblyOffer::through_hole>("throughHole"),
};
constexpr FieldInfo ENTRY_FIELDS[] = {
    req<&ProfileOrderEntry::id>("id"),
    req<&ProfileOrderEntry::name>("name"),
    req<&ProfileOrderEntry::website>("website"),
    req<&ProfileOrderEntry::about>("about"),
    req<&ProfileOrderEntry::upload>("upload"),
    req<&ProfileOrderEntry::last_checked>("lastChecked"),
    req<&ProfileOrderEntry::processes>("processes"),
    req<&ProfileOrderEntry::unfit>("unfit"),
    opt<&ProfileOrderEntry::assembly>("assembly").always_written(),
};
constexpr FieldInfo OPTIONS_FIELDS[] = {
    req<&OrderOptions::process>("process"),
    opt<&OrderOptions::unknown_process>("unknownProcess").always_written(),
    req<&OrderOptions::layers>("layers"),
    req<&OrderOptions::size>("size"),
    req<&OrderOptions::assembly_sides>("assemblySides"),
    req<&OrderOptions::parts_on>("partsOn"),
    req<&OrderOptions::through_hole>("throughHole"),
    req<&OrderOptions::fabs>("fabs"),
};

bool offered(const std::vector<double>& values, double v) {
  return std::any_of(values.begin(), values.end(),
                     [&](double x) { return std::fabs(x - v) <= EPSILON; });
}

bool listed(const std::vector<std::string>& values, const std::string& v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

kv_fabs::SizePair sorted(kv_fabs::SizePair p) {
  if (p[1] < p[0]) std::swap(p[0], p[1]);
  return p;
}

// The board's size from its outline's box; zeros without one.
kv_fabs::SizePair board_size(const kv_board::BuiltBoard& board) {
  if (auto box = kv_board::board_outline_bounds(board.outline))
    return {static_cast<double>(box->max_x - box->min_x) / 1e6,
            static_cast<double>(box->max_y - box->min_y) / 1e6};
  return {0, 0};
}

Quantities quantities_of(kv_fabs::ProcessRef ref) {
  Quantities q;
  const kv_fabs::BoardPricing* pricing = ref.board_pricing();
  if (!pricing) return q;
  q.steps = pricing->quantities;
  if (pricing->min_quantity) {
    q.min = q.default_quantity = *pricing->min_quantity;
  } else if (!pricing->quantities.empty()) {
    q.min = q.default_quantity = pricing->quantities.front();
  }
  if (!pricing->tiers.empty()) {
    const auto first = pricing->tiers.front().multiple_of;
    const bool same = std::all_of(pricing->tiers.begin(), pricing->tiers.end(),
                                  [&](const kv_fabs::PriceTier& t) { return t.multiple_of == first; });
    if (same) q.multiple_of = first;
  }
  return q;
}

}  // namespace

KV_FAB_RECORD(OrderProblem, PROBLEM_FIELDS)
KV_FAB_RECORD(OptionValue, VALUE_FIELDS)
KV_FAB_RECORD(OptionField, FIELD_FIELDS)
KV_FAB_RECORD(ConstraintInfo, CONSTRAINT_FIELDS)
KV_FAB_RECORD(Quantities, QUANTITIES_FIELDS)
KV_FAB_RECORD(SizeLimits, SIZE_FIELDS)
KV_FAB_RECORD(PanelOffer, PANEL_FIELDS)
KV_FAB_RECORD(ServiceOrderCheck, CHECK_FIELDS)
KV_FAB_RECORD(ProcessSummary, SUMMARY_FIELDS)
KV_FAB_RECORD(UnfitProcess, UNFIT_FIELDS)
KV_FAB_RECORD(ServiceInfo, SERVICE_FIELDS)
KV_FAB_RECORD(AssemblyOffer, ASSEMBLY_FIELDS)
KV_FAB_RECORD(ProfileOrderEntry, ENTRY_FIELDS)
KV_FAB_RECORD(OrderOptions, OPTIONS_FIELDS)

OrderProblem order_problem(const kv_fabs::ProcessProblem& problem) {
  return {problem.field, problem.message, problem.source,
          problem.severity == kv_fabs::Severity::Warning};
}

std::optional<std::string> source_url(const kv_fabs::Profile& profile, std::string_view id) {
  if (const kv_fabs::Source* source = profile.source(id)) return source->url;
  return std::nullopt;
}

std::vector<Side> sides_assembled_by(const kv_fabs::Service& service, std::span<const Side> sides) {
  std::vector<Side> out;
  for (Side s : sides)
    if (std::find(service.sides.begin(), service.sides.end(), s) != service.sides.end())
      out.push_back(s);
  return out;
}

std::vector<OptionValue> numeric_option_choices(std::span<const double> values,
                                                std::string_view unit) {
  std::vector<OptionValue> out;
  out.reserve(values.size());
  for (double v : values)
    out.push_back({kv_json::Value(v), format_decimal(v, 4) + " " + std::string(unit)});
  return out;
}

std::vector<OptionValue> text_option_choices(std::string_view option,
                                             std::span<const std::string> values) {
  std::vector<OptionValue> out;
  out.reserve(values.size());
  for (const std::string& v : values)
    out.push_back({kv_json::Value(v), kv_fabs::display_choice(option, v)});
  return out;
}

std::vector<ConstraintInfo> constraint_entries(std::span<const kv_fabs::Constraint> constraints,
                                               const kv_fabs::Profile& profile) {
  std::vector<ConstraintInfo> out;
  out.reserve(constraints.size());
  for (const kv_fabs::Constraint& c : constraints)
    out.push_back(
        {c.id, c.when, c.require, c.forbid, c.message, c.severity, source_url(profile, c.source)});
  return out;
}

OptionField numeric_option_field(const kv_fabs::Profile& profile, std::string_view key,
                                 std::string_view label, std::string_view unit,
                                 const kv_fabs::NumberChoice& spec, double design) {
  OptionField f;
  f.id = std::string(key);
  f.label = std::string(label);
  f.values = numeric_option_choices(spec.values, unit);
  f.default_value = kv_json::Value(spec.default_value);
  f.design = kv_json::Value(design);
  f.fixed = spec.fixed;
  f.note = spec.note;
  f.source = source_url(profile, spec.source);
  f.verified = spec.verified;
  return f;
}

OptionField choice_option_field(const kv_fabs::Profile& profile, std::string_view key,
                                std::string_view label, const kv_fabs::TextChoice& spec,
                                const std::string& design) {
  OptionField f;
  f.id = std::string(key);
  f.label = std::string(label);
  f.values = text_option_choices(key, spec.values);
  f.default_value = kv_json::Value(spec.default_value);
  f.design = kv_json::Value(design);
  f.fixed = spec.fixed;
  f.note = spec.note;
  f.source = source_url(profile, spec.source);
  f.verified = spec.verified;
  return f;
}

ServiceInfo service_info(const kv_fabs::Service& service, const kv_fabs::Profile& profile,
                         std::span<const Side> sides) {
  ServiceInfo s;
  s.id = service.id;
  s.name = service.name;
  s.summary = service.summary;
  s.sides = service.sides;
  s.default_sides = sides_assembled_by(service, sides);
  s.layers = service.layers;
  s.thickness = service.thickness;
  s.board_min = service.board_min;
  s.board_max = service.board_max;
  s.panel_max = service.panel_max;
  s.separations = service.separations;
  s.quantity = service.quantity;
  s.smallest_package = service.smallest_package;
  s.min_pitch = service.min_pitch;
  s.rails_required = service.rails_required;
  s.fiducials_required = service.fiducials_required;
  s.castellated = service.castellated;
  s.edge_clearance = service.edge_clearance;
  s.quote_only = service.quote_only;
  const kv_fabs::Service* first = kv_fabs::assembly_service(profile, service.id);
  s.through_hole = first ? first->through_hole : service.through_hole;
  s.note = service.note;
  s.source = source_url(profile, service.source);
  return s;
}

ServiceOrderCheck service_order_check(const kv_fabs::Service& service, const FabInput& input,
                                      kv_fabs::SizePair size, const kv_fabs::Options& defaults,
                                      std::uint32_t quantity, std::span<const Side> sides,
                                      const kv_fabs::Profile& profile,
                                      const kv_fabs::Process& process) {
  ServiceOrderCheck out;
  out.service = service.id;
  const AssemblyForm form{sides_assembled_by(service, sides), service.id};
  kv_geom::Point origin{0, 0};
  if (auto box = kv_board::board_outline_bounds(input.board->outline))
    origin = {box->min_x, box->min_y};
  const AssemblyPlan plan =
      plan_assembly(input, form, quantity, profile, origin, service.through_hole);
  kv_fabs::AssemblyOrder order = service_assembly_order(plan, quantity);
  order.size = size;
  for (const kv_fabs::ProcessProblem& p :
       kv_fabs::Service::check_order(profile, process, defaults, order))
    out.problems.push_back(order_problem(p));
  const auto figures = part_figures(input, plan);
  const std::span<const kv_fabs::Service> services =
      profile.assembly ? std::span<const kv_fabs::Service>(profile.assembly->services)
                       : std::span<const kv_fabs::Service>();
  if (auto wording = describe_part_limits(service, services, figures))
    out.problems.push_back({"parts", std::move(wording->text), source_url(profile, service.source),
                            false});
  out.panel = suggest_panel(profile, size, &service);
  return out;
}

std::expected<ProcessSummary, std::string> summarize_process(const FabInput& input,
                                                             const kv_fabs::Profile& profile,
                                                             const kv_fabs::Process& process,
                                                             kv_fabs::SizePair size,
                                                             std::span<const Side> sides) {
  const kv_board::BuiltBoard& board = *input.board;
  const auto layers = static_cast<std::uint32_t>(board.copper_layers.size());
  if (layers != process.layers)
    return std::unexpected("This process makes " + std::to_string(process.layers) +
                           "-layer boards, and this board has " + std::to_string(layers) + ".");
  const kv_fabs::ProcessRef ref{&profile, &process};
  const kv_fabs::Options& design = board.process.options;
  const kv_fabs::OptionSpecs& specs = process.options;

  kv_fabs::Options defaults = kv_fabs::default_options(ref);
  if (offered(specs.thickness.values, design.thickness)) defaults.thickness = design.thickness;
  if (offered(specs.outer_copper.values, design.outer_copper))
    defaults.outer_copper = design.outer_copper;
  if (specs.inner_copper && offered(specs.inner_copper->values, design.inner_copper))
    defaults.inner_copper = design.inner_copper;
  if (listed(specs.mask.values, design.mask)) defaults.mask = design.mask;
  if (listed(specs.silk.values, design.silk)) defaults.silk = design.silk;
  if (listed(specs.finish.values, design.finish)) defaults.finish = design.finish;
  defaults.castellated = design.castellated;

  SizeLimits limits;
  for (const kv_fabs::SizeLimit& limit : process.board) {
    if (!kv_fabs::matches(limit.when, defaults, process.layers)) continue;
    if (limit.min) {
      const auto m = sorted(*limit.min);
      limits.min = limits.min ? kv_fabs::SizePair{std::max((*limits.min)[0], m[0]),
                                                  std::max((*limits.min)[1], m[1])}
                              : m;
    }
    if (limit.max) {
      const auto m = sorted(*limit.max);
      limits.max = limits.max ? kv_fabs::SizePair{std::min((*limits.max)[0], m[0]),
                                                  std::min((*limits.max)[1], m[1])}
                              : m;
    }
  }
  if (limits.max) {
    const auto s = sorted(size);
    if (s[0] > (*limits.max)[0] + EPSILON || s[1] > (*limits.max)[1] + EPSILON)
      return std::unexpected("This process makes boards up to " +
                             format_decimal((*limits.max)[0], 2) + " x " +
                             format_decimal((*limits.max)[1], 2) + " mm, and this board is " +
                             format_decimal(size[0], 2) + " x " + format_decimal(size[1], 2) +
                             " mm.");
  }

  ProcessSummary out;
  out.id = process.id;
  out.name = process.name;
  out.summary = process.summary;
  out.layers = layers;
  out.impedance_control = process.impedance_control;
  out.defaults = defaults;
  out.size = limits;

  std::vector<std::string_view> changed;
  if (std::fabs(design.thickness - defaults.thickness) > EPSILON) changed.push_back("thickness");
  if (std::fabs(design.outer_copper - defaults.outer_copper) > EPSILON)
    changed.push_back("outerCopper");
  if (std::fabs(design.inner_copper - defaults.inner_copper) > EPSILON)
    changed.push_back("innerCopper");
  if (design.mask != defaults.mask) changed.push_back("mask");
  if (design.silk != defaults.silk) changed.push_back("silk");
  if (design.finish != defaults.finish) changed.push_back("finish");
  for (const kv_fabs::ProcessProblem& p : kv_fabs::check_options(profile, process, design))
    if (std::find(changed.begin(), changed.end(), p.field) != changed.end())
      out.changed.push_back(order_problem(p));
  for (const kv_fabs::ProcessProblem& p : kv_fabs::check_options(profile, process, defaults))
    out.problems.push_back(order_problem(p));
  kv_fabs::SizePair checked = size;
  for (const kv_fabs::ProcessProblem& p :
       kv_fabs::check_board_size(profile, process, defaults, checked))
    out.problems.push_back(order_problem(p));

  out.quantities = quantities_of(ref);
  out.constraints = constraint_entries(process.constraints, profile);
  if (profile.assembly)
    for (const kv_fabs::Service& service : profile.assembly->services)
      out.services.push_back(service_order_check(service, input, size, defaults,
                                                 out.quantities.default_quantity, sides, profile,
                                                 process));
  out.panel.vscore = kv_fabs::rules_for(ref, defaults).get("vscoreClearance").has_value();
  if (profile.assembly) out.panel.rules = profile.assembly->panel;
  out.panel.suggested = suggest_panel(profile, size, nullptr);

  out.fields.push_back(
      numeric_option_field(profile, "thickness", "Thickness", "mm", specs.thickness, design.thickness));
  out.fields.push_back(numeric_option_field(profile, "outerCopper", "Outer copper", "oz",
                                            specs.outer_copper, design.outer_copper));
  if (specs.inner_copper && process.layers >= 4)
    out.fields.push_back(numeric_option_field(profile, "innerCopper", "Inner copper", "oz",
                                              *specs.inner_copper, design.inner_copper));
  out.fields.push_back(choice_option_field(profile, "mask", "Solder mask", specs.mask, design.mask));
  out.fields.push_back(choice_option_field(profile, "silk", "Silkscreen", specs.silk, design.silk));
  out.fields.push_back(
      choice_option_field(profile, "finish", "Surface finish", specs.finish, design.finish));
  OptionField castellated;
  castellated.id = "castellated";
  castellated.label = "Castellated holes";
  castellated.values.push_back({kv_json::Value(false), "No"});
  if (specs.castellated.available) castellated.values.push_back({kv_json::Value(true), "Yes"});
  castellated.default_value = kv_json::Value(false);
  castellated.design = kv_json::Value(design.castellated);
  castellated.note = specs.castellated.note;
  castellated.source = source_url(profile, specs.castellated.source);
  out.fields.push_back(std::move(castellated));
  return out;
}

ProfileOrderEntry profile_order_entry(const kv_fabs::Profile& profile, const FabInput& input,
                                      kv_fabs::SizePair size, std::span<const Side> sides) {
  ProfileOrderEntry entry;
  for (const kv_fabs::Process& process : profile.processes) {
    auto summary = summarize_process(input, profile, process, size, sides);
    if (summary)
      entry.processes.push_back(std::move(*summary));
    else
      entry.unfit.push_back({process.id, process.name, std::move(summary.error())});
  }
  entry.id = profile.id;
  entry.name = profile.name;
  entry.website = profile.website;
  entry.about = profile.about;
  entry.upload = profile.upload.page;
  entry.last_checked = profile.last_checked;
  if (profile.assembly) {
    AssemblyOffer offer;
    if (profile.assembly->parts) offer.catalog = profile.assembly->parts->catalog;
    for (const kv_fabs::Service& service : profile.assembly->services)
      offer.services.push_back(service_info(service, profile, sides));
    offer.through_hole = profile.assembly->services.empty();
    entry.assembly = std::move(offer);
  }
  return entry;
}

OrderOptions order_options_for_board(const FabInput& input,
                                     std::span<const kv_fabs::Profile> profiles) {
  const kv_board::BuiltBoard& board = *input.board;
  OrderOptions out;
  out.size = board_size(board);
  if (board.process.process.profile)
    out.assembly_sides = assembly_sides(*board.process.process.profile, input.assembly).sides;
  else
    out.assembly_sides = {Side::Top};
  out.parts_on = fitted_sides(input);
  out.through_hole = fitted_through_hole(input);
  out.fabs.reserve(profiles.size());
  for (const kv_fabs::Profile& profile : profiles)
    out.fabs.push_back(profile_order_entry(profile, input, out.size, out.assembly_sides));
  if (board.process.process.process) out.process = board.process.process.process->id;
  out.unknown_process = board.process.unknown_process;
  out.layers = static_cast<std::uint32_t>(board.copper_layers.size());
  return out;
}

OrderOptions order_options_for_board(const FabInput& input) {
  return order_options_for_board(input, kv_fabs::loaded_profiles());
}

}  // namespace kv_fab
