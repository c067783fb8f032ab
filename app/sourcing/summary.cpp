#include "sourcing/summary.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "kv-catalog/catalog.hpp"
#include "kv-catalog/lcsc.hpp"
#include "kv-catalog/time.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fabs/process.hpp"
#include "kv-library/enums.hpp"
#include "sourcing/bom_lines.hpp"

namespace korvane::sourcing {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

constexpr std::string_view UNKNOWN_CLASS = "unknown";
constexpr std::size_t MAX_UNSOURCED_SHOWN = 20;
constexpr std::uint32_t ESTIMATE_BOARDS = 5;

kv_library::JlcClass jlc_class(kv_fabs::PartClass c) {
  switch (c) {
    case kv_fabs::PartClass::Basic:
      return kv_library::JlcClass::basic;
    case kv_fabs::PartClass::Preferred:
      return kv_library::JlcClass::preferred;
    case kv_fabs::PartClass::Extended:
      return kv_library::JlcClass::extended;
  }
  return kv_library::JlcClass::extended;
}

std::string class_word(const std::optional<kv_library::JlcClass>& c) {
  if (!c) return std::string(UNKNOWN_CLASS);
  return std::string(kv_library::enum_name(*c));
}

const kv_fabs::Service* first_priced(const kv_fabs::Profile& profile) {
  if (!profile.assembly) return nullptr;
  for (const kv_fabs::Service& s : profile.assembly->services) {
    if (!s.quote_only) return &s;
  }
  return nullptr;
}

Value strings(const std::vector<std::string>& texts) {
  Array out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return Value(std::move(out));
}

Value class_counts(const std::map<std::string, std::uint64_t>& counts) {
  Object out;
  for (const auto& [word, n] : counts) out.insert(word, Value(n));
  return Value(std::move(out));
}

// A cheaper part as the circuit document writes it.
Value cheaper_value(const kv_circuit::Cheaper& alt) {
  Object out;
  out.insert("part", Value(alt.part));
  if (alt.package) out.insert("package", Value(*alt.package));
  out.insert("lcsc", Value(alt.lcsc));
  out.insert("jlc", Value(kv_library::enum_name(alt.jlc)));
  out.insert("dropIn", Value(alt.drop_in));
  return Value(std::move(out));
}

}  // namespace

double to_cents(double amount) {
  return std::round(amount * 100.0) / 100.0;
}

std::string board_house(const kv_model::Design& design, std::string_view fallback) {
  if (design.board && design.board->process) {
    const std::string& key = *design.board->process;
    return key.substr(0, key.find('/'));
  }
  return std::string(fallback);
}

std::vector<kv_catalog::FeeRule> unique_part_fees(const kv_fabs::Service& service) {
  std::vector<kv_catalog::FeeRule> out;
  for (const kv_fabs::Fee& fee : service.fees) {
    if (fee.basis != kv_fabs::FeeBasis::UniquePart) continue;
    kv_catalog::FeeRule rule{fee.item, {}, fee.amount.value_or(0.0)};
    for (const kv_fabs::PartClass c : fee.classes) rule.classes.push_back(jlc_class(c));
    out.push_back(std::move(rule));
  }
  return out;
}

std::expected<std::optional<AssemblyTerms>, std::string> assembly_terms_in(
    std::span<const kv_fabs::Profile> profiles, const kv_model::Design& design,
    std::string_view fallback, const std::optional<std::string>& service) {
  const kv_fabs::Profile* profile = kv_fabs::find_profile(profiles, board_house(design, fallback));
  if (profile == nullptr) return std::optional<AssemblyTerms>{};
  if (!profile->assembly) {
    if (!service) return std::optional<AssemblyTerms>{};
    return std::unexpected(profile->name + " doesn't assemble boards, so it has no service `" +
                           *service + "`.");
  }
  const kv_fabs::Service* chosen = nullptr;
  if (service) {
    for (const kv_fabs::Service& s : profile->assembly->services) {
      if (s.id == *service) {
        chosen = &s;
        break;
      }
    }
    if (chosen == nullptr) {
      std::string ids;
      for (const kv_fabs::Service& s : profile->assembly->services) {
        if (!ids.empty()) ids += ", ";
        ids += s.id;
      }
      return std::unexpected(profile->name + " has no assembly service `" + *service +
                             "`; it has " + ids + ".");
    }
  } else {
    chosen = first_priced(*profile);
    if (chosen == nullptr) return std::optional<AssemblyTerms>{};
  }
  AssemblyTerms terms;
  terms.service = chosen->id;
  terms.label = profile->name + " " + chosen->name;
  terms.currency = profile->pricing ? profile->pricing->currency : std::string("USD");
  terms.fees = unique_part_fees(*chosen);
  return std::optional<AssemblyTerms>(std::move(terms));
}

std::expected<std::optional<AssemblyTerms>, std::string> assembly_terms(
    const kv_model::Design& design, std::string_view fallback,
    const std::optional<std::string>& service) {
  return assembly_terms_in(kv_fabs::loaded_profiles(), design, fallback, service);
}

std::optional<kv_library::JlcClass> ClassLookups::class_of(const std::string& number) const {
  if (auto it = saved.find(number); it != saved.end() && it->second.jlc) return it->second.jlc;
  if (auto it = library.find(number); it != library.end()) return it->second;
  return std::nullopt;
}

std::unordered_map<std::string, kv_library::JlcClass> library_classes(
    std::span<const kv_circuit::Component> components) {
  // Keyed by the canonical number, as the lines are: a library that writes "c2040"
  // still gives its line the class it declares.
  std::unordered_map<std::string, kv_library::JlcClass> out;
  for (const kv_circuit::Component& c : components) {
    if (!c.sourcing.lcsc || !c.sourcing.jlc) continue;
    auto number = kv_catalog::normalize_lcsc(*c.sourcing.lcsc);
    if (number) out.insert_or_assign(std::move(*number), *c.sourcing.jlc);
  }
  return out;
}

std::map<std::string, std::uint64_t> count_classes(std::span<const kv_catalog::BomLine> lines,
                                                   const ClassLookups& lookups) {
  std::map<std::string, std::uint64_t> out;
  for (const kv_catalog::BomLine& line : lines) ++out[class_word(lookups.class_of(line.lcsc))];
  return out;
}

std::vector<const kv_circuit::Component*> through_hole_components(
    std::span<const kv_circuit::Component> components, const kv_library::Library& library) {
  std::vector<const kv_circuit::Component*> out;
  for (const kv_circuit::Component& c : components) {
    if (c.dnp || c.category == kv_library::Category::mechanical) continue;
    const kv_library::LibraryPart* part = library.part(c.part);
    if (part == nullptr) continue;
    std::optional<std::string_view> package;
    if (c.package) package = *c.package;
    auto resolved = part->resolved(package);
    if (!resolved) continue;
    if (kv_fab::footprint_is_through_hole((*resolved)->footprint)) out.push_back(&c);
  }
  return out;
}

kv_json::Value sourcing_summary_in(std::span<const kv_fabs::Profile> profiles,
                                   std::span<const kv_circuit::Component> components,
                                   const kv_model::Design& design, std::string_view fallback,
                                   kv_catalog::Catalog& catalog,
                                   const kv_library::Library& library) {
  const auto through_hole = through_hole_components(components, library);
  bool takes_through_hole = false;
  if (!through_hole.empty()) {
    const kv_fabs::Profile* profile =
        kv_fabs::find_profile(profiles, board_house(design, fallback));
    const kv_fabs::Service* service = profile ? first_priced(*profile) : nullptr;
    takes_through_hole = service != nullptr && service->through_hole;
  }
  std::set<std::string> left_out;
  if (!takes_through_hole) {
    for (const kv_circuit::Component* c : through_hole) left_out.insert(c->path);
  }
  const BomLines bom = bom_lines(components, design, left_out);

  ClassLookups lookups;
  for (const kv_catalog::BomLine& line : bom.lines) {
    if (auto record = catalog.cached(line.lcsc)) {
      std::string key = record->lcsc;
      lookups.saved.insert_or_assign(std::move(key), std::move(*record));
    }
  }
  lookups.library = library_classes(components);

  Object out;
  std::uint64_t placed = 0;
  for (const kv_catalog::BomLine& line : bom.lines) placed += line.quantity;
  out.insert("lines", Value(static_cast<std::uint64_t>(bom.lines.size())));
  out.insert("components", Value(placed));
  if (!bom.unsourced.empty()) {
    Array shown;
    for (std::size_t i = 0; i < bom.unsourced.size() && i < MAX_UNSOURCED_SHOWN; ++i) {
      shown.emplace_back(bom.unsourced[i].designator);
    }
    Object unsourced;
    unsourced.insert("count", Value(static_cast<std::uint64_t>(bom.unsourced.size())));
    unsourced.insert("designators", Value(std::move(shown)));
    out.insert("unsourced", Value(std::move(unsourced)));
  }
  if (!through_hole.empty()) {
    Object th;
    std::vector<std::string> designators;
    for (const kv_circuit::Component* c : through_hole) designators.push_back(c->designator);
    th.insert("designators", strings(designators));
    if (takes_through_hole) {
      const std::set<std::string> named(designators.begin(), designators.end());
      std::vector<kv_catalog::BomLine> th_lines;
      for (const kv_catalog::BomLine& line : bom.lines) {
        if (std::ranges::any_of(line.designators,
                                [&](const std::string& d) { return named.contains(d); })) {
          th_lines.push_back(line);
        }
      }
      th.insert("lines", Value(static_cast<std::uint64_t>(th_lines.size())));
      th.insert("classes", class_counts(count_classes(th_lines, lookups)));
    } else {
      th.insert("lines", Value(std::uint64_t{0}));
      th.insert("assembled", Value(false));
    }
    out.insert("throughHole", Value(std::move(th)));
  }
  if (bom.lines.empty()) {
    out.insert("note", Value(NO_SOURCED_PARTS));
    return Value(std::move(out));
  }
  out.insert("classes", class_counts(count_classes(bom.lines, lookups)));

  Array labels;
  Object why;
  Array avoidable;
  for (const kv_catalog::BomLine& line : bom.lines) {
    if (lookups.class_of(line.lcsc) != kv_library::JlcClass::extended) continue;
    const std::set<std::string> named(line.designators.begin(), line.designators.end());
    std::vector<const kv_circuit::Component*> members;
    for (const kv_circuit::Component& c : components) {
      if (!named.contains(c.designator) || !c.sourcing.lcsc) continue;
      if (kv_catalog::normalize_lcsc(*c.sourcing.lcsc) == line.lcsc) members.push_back(&c);
    }
    std::string label = line.lcsc + " (";
    for (std::size_t i = 0; i < line.designators.size(); ++i) {
      if (i > 0) label += ", ";
      label += line.designators[i];
    }
    labels.emplace_back(label + ")");
    const auto reasoned = std::ranges::find_if(
        members, [](const kv_circuit::Component* c) { return c->sourcing.extended.has_value(); });
    if (reasoned != members.end()) {
      why.insert(line.lcsc, Value(*(*reasoned)->sourcing.extended));
      continue;
    }
    const auto cheaper = std::ranges::find_if(
        members, [](const kv_circuit::Component* c) { return !c->sourcing.cheaper.empty(); });
    if (cheaper == members.end()) continue;
    Object entry;
    entry.insert("lcsc", Value(line.lcsc));
    entry.insert("part", Value((*cheaper)->part));
    entry.insert("designators", strings(line.designators));
    std::vector<std::string> paths;
    for (const kv_circuit::Component* c : members) paths.push_back(c->path);
    entry.insert("paths", strings(paths));
    Array alternatives;
    for (const kv_circuit::Cheaper& alt : (*cheaper)->sourcing.cheaper) {
      alternatives.push_back(cheaper_value(alt));
    }
    entry.insert("cheaper", Value(std::move(alternatives)));
    avoidable.emplace_back(std::move(entry));
  }
  if (!labels.empty()) out.insert("extendedParts", Value(std::move(labels)));
  if (!why.empty()) out.insert("extendedWhy", Value(std::move(why)));
  if (!avoidable.empty()) out.insert("avoidable", Value(std::move(avoidable)));

  auto terms = assembly_terms_in(profiles, design, fallback, std::nullopt);
  std::optional<AssemblyTerms> chosen = terms ? std::move(*terms) : std::nullopt;
  kv_catalog::BomPricing pricing{"USD", {}};
  if (chosen) pricing = {chosen->currency, chosen->fees};
  std::vector<kv_catalog::CatalogPart> records;
  records.reserve(lookups.saved.size());
  for (const auto& entry : lookups.saved) records.push_back(entry.second);
  const kv_catalog::BomPrice price =
      kv_catalog::price_bom(bom.lines, ESTIMATE_BOARDS, records, pricing);
  Object estimate;
  estimate.insert("boards", Value(ESTIMATE_BOARDS));
  estimate.insert("parts", Value(to_cents(price.parts)));
  estimate.insert("fees", Value(to_cents(price.fees)));
  estimate.insert("currency", Value(price.currency));
  estimate.insert("complete", Value(price.complete));
  if (chosen) estimate.insert("service", Value(chosen->label));
  if (!price.complete) estimate.insert("note", Value(INCOMPLETE_ESTIMATE));
  out.insert("estimate", Value(std::move(estimate)));
  if (price.oldest_check)
    out.insert("checked", Value(kv_catalog::format_utc_date(*price.oldest_check)));
  return Value(std::move(out));
}

kv_json::Value sourcing_summary(std::span<const kv_circuit::Component> components,
                                const kv_model::Design& design, std::string_view fallback,
                                kv_catalog::Catalog& catalog, const kv_library::Library& library) {
  return sourcing_summary_in(kv_fabs::loaded_profiles(), components, design, fallback, catalog,
                             library);
}

}  // namespace korvane::sourcing
