#pragma once

// The part wizard's preview of each package of a draft: the footprint built from the
// package's generator, or suggested from its datasheet words (else its name) and built,
// or the sentence saying why there is none.
//
//   for (const kv_json::Value& preview : package_previews(draft_packages, "U")) ...

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-library/wizard/suggest.hpp"

namespace korvane {

inline constexpr std::string_view DESCRIBE_THE_PACKAGE =
    "Describe the package as the datasheet does (`SOIC-8`).";

// What a preview reads of a draft package.
struct DraftPackage {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<kv_library::FootprintGenerator> footprint;
};

// {"name", "aliases", "description", "mount", "pads" (each number once, in natural order:
// 1, 2, 10, A1), "drawing"}.
kv_json::Value footprint_preview(const kv_library::Footprint& footprint);
// {"name", "footprint", "ipcName", "kicadName"?, "pads", "assumptions"?}: "assumptions"
// only when the suggestion assumed anything.
kv_json::Value footprint_suggestion_value(const kv_library::FootprintSuggestion& suggestion);

// One preview per package, in order: {"name"?, "suggestion"?, "footprint"?, "problem"?}.
// The draft's pin numbers go to the suggester, so a suggested footprint fits the pins.
std::vector<kv_json::Value> package_previews(std::span<const DraftPackage> packages,
                                             const std::optional<std::string>& reference,
                                             std::vector<std::string> pin_numbers = {});

}  // namespace korvane
