#include "library/previews.hpp"

#include <algorithm>

#include "kv-json/record_io.hpp"
#include "kv-library/names.hpp"
#include "library/json_lists.hpp"
#include "library/views.hpp"

namespace korvane {

namespace {

using kv_json::Object;
using kv_json::Value;

Value preview_of(const std::optional<std::string>& name, const kv_library::FootprintSuggestion* suggestion,
                 const kv_library::BuildResult* built, const std::optional<std::string>& problem) {
  Object o;
  if (name) o.insert("name", Value(*name));
  if (suggestion) o.insert("suggestion", footprint_suggestion_value(*suggestion));
  if (built && *built) o.insert("footprint", footprint_preview(**built));
  if (problem) o.insert("problem", Value(*problem));
  return o;
}

}  // namespace

Value footprint_preview(const kv_library::Footprint& footprint) {
  Object o;
  o.insert("name", Value(footprint.name));
  o.insert("aliases", json_strings(footprint.aliases));
  o.insert("description", Value(footprint.description));
  o.insert("mount", kv_json::to_json_value(footprint.attributes.mount));
  std::vector<std::string> pads = footprint.pad_numbers();
  std::stable_sort(pads.begin(), pads.end(), kv_library::NameLess{});
  o.insert("pads", json_strings(pads));
  o.insert("drawing", footprint_view(footprint));
  return o;
}

Value footprint_suggestion_value(const kv_library::FootprintSuggestion& suggestion) {
  Object o;
  o.insert("name", Value(suggestion.name));
  o.insert("footprint", kv_json::to_json_value(suggestion.generator));
  o.insert("ipcName", Value(suggestion.footprint_name));
  if (suggestion.footprint_alias) o.insert("kicadName", Value(*suggestion.footprint_alias));
  o.insert("pads", json_strings(suggestion.pad_numbers));
  if (!suggestion.notes.empty()) o.insert("assumptions", json_strings(suggestion.notes));
  return o;
}

std::vector<Value> package_previews(std::span<const DraftPackage> packages,
                                    const std::optional<std::string>& reference,
                                    std::vector<std::string> pin_numbers) {
  std::vector<Value> out;
  out.reserve(packages.size());
  for (const DraftPackage& package : packages) {
    if (package.footprint) {
      const kv_library::BuildResult built = package.footprint->build();
      if (built) {
        out.push_back(preview_of(package.name.value_or(built->name), nullptr, &built, std::nullopt));
      } else {
        out.push_back(preview_of(package.name, nullptr, nullptr, built.error()));
      }
      continue;
    }
    if (!package.description && !package.name) {
      out.push_back(preview_of(std::nullopt, nullptr, nullptr, std::string(DESCRIBE_THE_PACKAGE)));
      continue;
    }
    kv_library::SuggestionInput input;
    input.pin_numbers = pin_numbers;
    input.reference_prefix = reference;
    auto suggestion = kv_library::suggest_footprint(package.description ? *package.description : *package.name, input);
    if (!suggestion) {
      out.push_back(preview_of(package.name, nullptr, nullptr, suggestion.error()));
      continue;
    }
    const kv_library::BuildResult built = suggestion->generator.build();
    out.push_back(preview_of(package.name.value_or(suggestion->name), &*suggestion, &built,
                             built ? std::nullopt : std::optional<std::string>(built.error())));
  }
  return out;
}

}  // namespace korvane
