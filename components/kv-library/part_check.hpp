// The gate every library part passes: its fields and sourcing checked, then
// its packages built once (footprint, pin list, symbol), the first fault
// answered as one sentence.
//   auto built = kv_library::check_part(part, lookup);
//   if (!built) report(built.error()); else part_resolved = *built;
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/footprint/generator.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/part.hpp"

namespace kv_library {

// Finds interface types by id; the library answers from what it loaded.
class InterfaceLookup {
 public:
  virtual ~InterfaceLookup() = default;
  // The type of that id, or nothing when the library holds none.
  virtual const InterfaceType* interface(std::string_view id) const = 0;
};

// The 1-to-300 rule of notes and citations: true when the text is blank after
// trimming Unicode white space, or holds more than 300 characters (Unicode
// scalar values of the untrimmed text).
bool bad_text_length(std::string_view text);
inline bool is_bad_note(std::string_view text) {
  return bad_text_length(text);
}

// A text's compact matching key: look-alike characters folded, then only
// letters and digits kept, lower-cased ("4K7" and "4k-7" share "4k7").
std::string search_key(std::string_view text);

// A date written YYYY-MM-DD (only its shape: 2026-13-45 passes), else
// "{label}: `{text}` is not a date like 2026-11-26."
std::optional<std::string> check_date(std::string_view label, std::string_view text);

// What an item may claim about where its figures come from: every source
// titled, its hash and file name well formed, its pages counted from 1, the
// `checked` date a date, and a verified item citing a revision and sections.
// Every sentence begins with the label ("Part `{id}`", "the block").
std::optional<std::string> check_provenance(const Provenance& provenance, std::string_view label,
                                            Verification verification);

// A figure range: each given value finite and within ±1000, at least one
// given, min ≤ typ ≤ max; else the sentence under that label.
std::optional<std::string> check_range(const Range& range, std::string_view label);
// As check_range, each given value above 0 and at most the ceiling.
std::optional<std::string> check_positive_range(const Range& range, std::string_view label,
                                                double ceiling);

// The first fault of a pin table, naming the pin, or nothing.
std::optional<std::string> check_part_pins(const std::vector<Pin>& pins);

// The part's thermal entries, or the first fault.
std::optional<std::string> check_thermal(const Part& part);

// What the part's interfaces, bootloaders, power entries, limits, datasheet
// checks, crystal, TVS entries and pin levels ask of one package's pins, in
// that order, or the first fault.
std::optional<std::string> check_package_details(const Part& part, const std::vector<Pin>& pins,
                                                 const InterfaceLookup& lookup);

// A pin reference selecting some pin of the package, else "{label}: " and
// the pin lookup's sentence naming the part.
std::optional<std::string> check_pin_ref(const std::vector<Pin>& pins, std::string_view part,
                                         std::string_view reference, std::string_view label);

// How an absolute-maximum `max` may be written: a finite number, a supply pin
// of the package plus a finite `plus`, or a list of two or more such bounds.
std::optional<std::string> check_limit_bound(const LimitBound& bound, std::string_view label,
                                             const std::vector<Pin>& pins, std::string_view part);

// TVS figures one way: the stand-off, the breakdown range above it, and
// clamping points at or above the breakdown (else the stand-off).
std::optional<std::string> check_tvs_figures(double standoff, const std::optional<Range>& breakdown,
                                             const std::vector<ClampPoint>& clamp,
                                             std::string_view label);

// How many pins the references select together; a pin selected twice counts twice.
std::size_t count_selected_pins(const std::vector<std::string>& references,
                                const std::vector<Pin>& pins);
// Some pin the reference selects has the number of a listed pin.
bool selects_same_pin(const PinRefs& listed, const std::vector<Pin>& pins,
                      std::string_view reference);
// The pin references a rule names: both pins of a pair, a filter's pins then
// its supplies, none for an attached interface.
std::vector<std::string_view> rule_pins(const Rule& rule);

// One TVS entry against a package's pins (the part named in pin messages):
// the protected pins, the figures each way, the citation; or the first fault.
std::optional<std::string> check_tvs_entry(const Tvs& entry, const std::vector<Pin>& pins,
                                           std::string_view part);

// Every package of the part built in package order, or the first fault: the
// package names, the default package, then per package its footprint, body,
// pads against pins and symbol.
// With a memo, footprints are taken from it (same results, built once per
// distinct generator across the parts checked with it).
std::expected<std::vector<Resolved>, std::string> check_packages(const Part& part,
                                                                 const InterfaceLookup& lookup,
                                                                 FootprintMemo* memo = nullptr);

// The part's own fields and sourcing, before any package is built: ids,
// texts, reference prefix, keywords and part numbers, value, LCSC entries,
// equivalents, datasheet, temperature, lifecycle, ratings, provenance.
std::optional<std::string> check_part_fields(const Part& part);

// The one gate every library part passes: its own fields and sourcing, then
// its packages (check_packages). Answers the packages built, one per package
// in package order, or the first fault as one sentence.
std::expected<std::vector<Resolved>, std::string> check_part(const Part& part,
                                                             const InterfaceLookup& lookup,
                                                             FootprintMemo* memo = nullptr);

}  // namespace kv_library
