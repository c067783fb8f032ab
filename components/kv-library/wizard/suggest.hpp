// Footprints suggested from package words: a package text and the part's pin
// table become candidate generator values (tried in order), a display name
// and the notes on what was assumed; the first candidate that builds wins.
//
//   auto s = kv_library::suggest_footprint("QFN-56 7x7 mm 0.4 mm pitch EP 3.2x3.2",
//                                          {.pin_numbers = numbers});
//   if (s) draft_package.footprint = s->generator;   // else s.error() is one sentence
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-library/wizard/package_text.hpp"

namespace kv_library {

struct SuggestionInput {
  std::vector<std::string> pin_numbers;         // the pin table's, in table order
  std::optional<std::string> reference_prefix;  // read for chips only
};

struct CandidateSet {
  std::string name;                        // display name: "SOIC-8", "0603"
  std::vector<kv_json::Value> candidates;  // {"generator": g, "params": p}, in trial order
  std::vector<std::string> notes;
};

struct FootprintSuggestion {
  FootprintGenerator generator;
  std::string name;
  std::string footprint_name;
  std::vector<std::string> pad_numbers;  // distinct, non-empty, natural order
  std::vector<std::string> notes;
  std::optional<std::string> footprint_alias;
};

std::expected<FootprintSuggestion, std::string> suggest_footprint(std::string_view text,
                                                                  const SuggestionInput& input);
std::expected<CandidateSet, std::string> suggest_generator(const PackageText& text,
                                                           const SuggestionInput& input);

// The number the exposed pad takes when the pin table names one for it; adds
// the notes of a table without one or with several.
std::optional<std::string> exposed_pad_number(const std::vector<std::string>& pin_numbers,
                                              std::uint32_t leads, std::vector<std::string>& notes);

// The ball positions (row index, column) of pin numbers read as ball names,
// or nothing as soon as one is not a ball name.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> collect_ball_positions(
    const std::vector<std::string>& pin_numbers);

// One suggestion per candidate exposed-pad size (x first): the base
// parameters with the pad written the way each generator holds it.
void suggest_no_lead_exposed_pads(std::vector<std::pair<double, double>> sizes,
                                  const kv_json::Value& params,
                                  const std::optional<std::string>& number,
                                  std::vector<kv_json::Value>& out);
void suggest_small_outline_exposed_pads(std::vector<std::pair<double, double>> sizes,
                                        const kv_json::Value& params,
                                        const std::optional<std::string>& number,
                                        std::vector<kv_json::Value>& out);

// {"generator": name, "params": params}.
kv_json::Value generator_json(std::string_view generator, kv_json::Value params);

// A built footprint's body agrees with the text: its first size within 0.3 mm
// of the length, its leads' pitch within 0.01 mm of the pitch (each when given).
bool body_matches_text(std::optional<double> length, std::optional<double> pitch,
                       const std::optional<Body>& body);

// [min, max] of x ± t, each rounded to 0.001 mm halves away from zero, never -0.
kv_json::Value tolerance_range(double x, double t);

}  // namespace kv_library
