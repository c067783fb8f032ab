// The draft check: one pass over a part draft that lists every problem as an
// Issue (severity, code, path, sentence, the edits that mend it) in a fixed
// order, then sorted errors first, and, when no error remains, builds the
// library part that saving writes and holds it to the library's own check.
//
//   DraftValidation v = kv_library::validate_draft(draft, library);
//   auto part = kv_library::part_from_draft(draft, library, "2026-11-26");  // Part or issues
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-library/library.hpp"
#include "kv-library/wizard/draft.hpp"

namespace kv_library {

struct DraftValidation {
  std::vector<Issue> issues;
  std::optional<Part> part;  // only when no issue is an error and the part check passed
  std::vector<Resolved> packages;  // the part's packages as that check built them
};

DraftValidation validate_draft(const DraftPart& draft, const Library& library);
std::vector<Issue> draft_issues(const DraftPart& draft, const Library& library);
// The part with `checked` set to the date, or every issue when one is an error.
std::expected<Part, std::vector<Issue>> part_from_draft(const DraftPart& draft,
                                                        const Library& library,
                                                        std::string_view check_date);
std::expected<Part, std::vector<Issue>> part_from_draft_today(const DraftPart& draft,
                                                              const Library& library);

// The id the draft saves under ("user:" and a library id), or the sentence.
std::expected<std::string, std::string> draft_part_id(const DraftPart& draft);
// A part number or name as the id after "user:": "TPS7A02 (DBV)" -> "tps7a02-dbv".
std::string part_id_slug(std::string_view text);

// The pin table's checks (issues appended to the list); answers the rows that
// have a number and a name as library pins.
std::vector<Pin> validate_draft_pins(const DraftPart& draft, std::vector<Issue>& issues);

enum class PinNameKind : std::uint8_t { ground, supply, not_connected, exposed_pad, other };
PinNameKind classify_pin_name(std::string_view name);

// "1–4" for a run of three or more, else the numbers joined by ", " in
// natural order ("... and 3 more" past twelve).
std::string format_pin_list(std::vector<std::string> numbers);
// "p. 3", "pp. 3, 5–7", "p. 5–7".
std::string format_page_list(std::vector<std::uint32_t> pages);
std::string electrical_type_name(ElectricalType type);

// Pin references gathered with the paths they stand at: (path, reference).
using PinPath = std::pair<std::string, std::string>;
void tvs_pin_paths(std::size_t i, const std::vector<std::string>& pins, std::vector<PinPath>& out);
void power_pin_paths(std::size_t i, const std::vector<std::string>& pins,
                     std::vector<PinPath>& out);
void absolute_maximum_paths(const std::vector<std::string>& pins, std::size_t i,
                            std::vector<PinPath>& out);
void check_pin_paths(const std::vector<std::string>& pins, std::size_t i, std::size_t j,
                     std::vector<PinPath>& out);
// The pin references of the rows' logic levels (the `at` pin, then each
// threshold given against a supply pin), at pins[i].levels[k].
std::vector<PinPath> level_pin_references(const std::vector<DraftPin>& pins);
// Every row as a library pin, or the one sentence when a row lacks its
// number, its name or its type.
std::expected<std::vector<Pin>, std::string> collect_pins(const std::vector<DraftPin>& pins);

// Per reference, how many pins it names ("#N" by number, else name or alias).
std::vector<std::size_t> count_pin_matches(const std::vector<std::string>& references,
                                           const std::vector<Pin>& pins);

// {"severity", "code", "path", "message", "fix" (when any), "schema" (when any)}.
kv_json::Value issue_to_value(const Issue& issue);

}  // namespace kv_library
