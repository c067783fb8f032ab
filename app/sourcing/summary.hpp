#pragma once

// How one built design's assembled parts source at the board house's assembly service,
// for the assistant: the lines, the unsourced and through-hole parts, the catalogue
// classes, the Extended parts and a rough price for five boards from saved records only.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kv-catalog/part.hpp"
#include "kv-catalog/pricing.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/value.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace kv_catalog {
class Catalog;
}

namespace korvane::sourcing {

// The assembly service the parts are costed for and what pricing needs of it.
struct AssemblyTerms {
  std::string service;                    // the service's id
  std::string label;                      // "JLCPCB Economic PCBA"
  std::string currency;                   // the profile's, "USD" without pricing
  std::vector<kv_catalog::FeeRule> fees;  // the per-unique-part fees, in profile order
};

// The board house of a design: its process key up to the first "/", else the fallback.
std::string board_house(const kv_model::Design& design, std::string_view fallback);

// None when no profile has the house's id, or when no service is asked and the house
// assembles nothing or only on quote; a sentence when an asked service is missing.
std::expected<std::optional<AssemblyTerms>, std::string> assembly_terms_in(
    std::span<const kv_fabs::Profile> profiles, const kv_model::Design& design,
    std::string_view fallback, const std::optional<std::string>& service);
std::expected<std::optional<AssemblyTerms>, std::string> assembly_terms(
    const kv_model::Design& design, std::string_view fallback,
    const std::optional<std::string>& service);

// The service's fees charged once per unique part, in profile order.
std::vector<kv_catalog::FeeRule> unique_part_fees(const kv_fabs::Service& service);

// The class a line's number gets: the saved record's, else the library's, else none.
// Both maps are keyed by canonical numbers.
struct ClassLookups {
  std::unordered_map<std::string, kv_catalog::CatalogPart> saved;
  std::unordered_map<std::string, kv_library::JlcClass> library;
  std::optional<kv_library::JlcClass> class_of(const std::string& number) const;
};

// The library classes the components' sourcing declares, under the canonical number
// (a later component wins); every component counts, assembled or not.
std::unordered_map<std::string, kv_library::JlcClass> library_classes(
    std::span<const kv_circuit::Component> components);

// Lines per class word ("basic", "extended", "preferred", "unknown"), present ones only.
std::map<std::string, std::uint64_t> count_classes(std::span<const kv_catalog::BomLine> lines,
                                                   const ClassLookups& lookups);

// The components that are fitted, not mechanical, and whose part and package resolve to
// a through-hole footprint, in circuit order (excluded ones count).
std::vector<const kv_circuit::Component*> through_hole_components(
    std::span<const kv_circuit::Component> components, const kv_library::Library& library);

// The summary object; never fails. The caller holds the library for reading.
kv_json::Value sourcing_summary_in(std::span<const kv_fabs::Profile> profiles,
                                   std::span<const kv_circuit::Component> components,
                                   const kv_model::Design& design, std::string_view fallback,
                                   kv_catalog::Catalog& catalog,
                                   const kv_library::Library& library);
kv_json::Value sourcing_summary(std::span<const kv_circuit::Component> components,
                                const kv_model::Design& design, std::string_view fallback,
                                kv_catalog::Catalog& catalog, const kv_library::Library& library);

inline constexpr std::string_view NO_SOURCED_PARTS =
    "No assembled part has an LCSC number yet: library parts and generics bring theirs.";
inline constexpr std::string_view INCOMPLETE_ESTIMATE =
    "Some lines have no price or stock the catalog knows yet; the user's BOM view looks them up.";

// An amount to the cent, halves away from zero.
double to_cents(double amount);

}  // namespace korvane::sourcing
