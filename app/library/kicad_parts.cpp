#include "library/kicad_parts.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "kv-json/record_io.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-library/part.hpp"
#include "kv-library/snapshot.hpp"
#include "library/kicad.hpp"
#include "library/lookup.hpp"
#include "library/search.hpp"
#include "library/sources.hpp"

namespace korvane {

namespace {

using Reference = std::pair<std::string, std::optional<std::string>>;
using Choice = KicadPartCache::Choice;

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

// What a reference needs: the part's own package (none), a footprint it must carry, or why not.
Choice choose(const kv_kicad::KicadIndex& index, const Reference& ref) {
  const auto& [id, package] = ref;
  auto part = index.part(id);
  if (!part) return std::unexpected(part.error().to_text());
  if (!part->part.packages.empty() &&
      (!package || part->part.packages.front().answers_to(*package))) {
    return std::nullopt;
  }
  auto fitting = index.footprints_for_symbol(id);
  if (!fitting) return std::unexpected(fitting.error().to_text());
  const std::string list = short_list(*fitting);
  if (!package) {
    return std::unexpected("KiCad's symbol names no footprint of its own: give the part a "
                           "`package` that fits it (" + list +
                           "), or use the library's generic part instead.");
  }
  for (const std::string& name : *fitting) {
    const std::size_t colon = name.rfind(':');
    const std::string_view tail =
        colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
    if (equal_ignoring_ascii_case(name, *package) || equal_ignoring_ascii_case(tail, *package)) {
      return name;
    }
  }
  return std::unexpected("`" + *package + "` isn't one of KiCad's footprints that fit it; these do: " +
                         list + ".");
}

// The part with its own package (when it has one) and every footprint of the set, merged
// into one part; or the failure's text.
std::expected<std::string, std::string> build_part_text(const kv_kicad::KicadIndex& index,
                                                        const std::string& id,
                                                        const std::set<std::string>& footprints) {
  auto own = index.part(id);
  if (!own) return std::unexpected(own.error().to_text());
  std::vector<kv_library::Part> variants;
  if (!own->part.packages.empty()) variants.push_back(std::move(own->part));
  for (const std::string& footprint : footprints) {
    auto variant = index.part_with_footprint(id, footprint);
    if (!variant) return std::unexpected(variant.error().to_text());
    variants.push_back(std::move(variant->part));
  }
  if (variants.empty()) return std::unexpected(std::string("KiCad's symbol names no footprint of its own"));
  kv_library::Part merged = std::move(variants.front());
  if (!merged.packages.empty()) merged.default_package = merged.packages.front().name;
  std::set<std::string> names;
  for (const kv_library::Package& p : merged.packages) {
    names.insert(lower_ascii(p.name));
    for (const std::string& alias : p.aliases) names.insert(lower_ascii(alias));
  }
  for (std::size_t i = 1; i < variants.size(); ++i) {
    for (kv_library::Package& p : variants[i].packages) {
      bool taken = names.contains(lower_ascii(p.name));
      for (const std::string& alias : p.aliases) taken = taken || names.contains(lower_ascii(alias));
      if (taken) continue;
      names.insert(lower_ascii(p.name));
      for (const std::string& alias : p.aliases) names.insert(lower_ascii(alias));
      merged.packages.push_back(std::move(p));
    }
    for (kv_library::Citation& source : variants[i].provenance.sources) {
      if (std::ranges::find(merged.provenance.sources, source) == merged.provenance.sources.end()) {
        merged.provenance.sources.push_back(std::move(source));
      }
    }
  }
  return kv_json::to_json_text_checked(merged);
}

}  // namespace

std::string kicad_problem_sentence(const KicadPartProblem& problem) {
  std::string out = "Korvane couldn't use KiCad's `" + problem.id + "`";
  if (problem.package) out += " in package `" + *problem.package + "`";
  return out + ": " + problem.message;
}

std::vector<KicadPartProblem> add_kicad_parts_for_design(const LibraryState& state,
                                                         const kv_model::Design& design) {
  const kv_library::Snapshot* pinned = state.snapshot ? state.snapshot->items() : nullptr;
  std::set<Reference> references;
  for (const kv_model::Part& part : design.parts) {
    const std::string& id = part.part;
    if (!has_kicad_prefix(id) || state.user_kicad_ids.contains(id)) continue;
    if (pinned != nullptr && pinned->parts.contains(id)) continue;
    references.emplace(id, part.package);
  }
  std::vector<KicadPartProblem> problems;
  if (references.empty()) return problems;

  if (state.kicad) state.kicad->open_index();
  const kv_kicad::KicadIndex* index = state.kicad ? state.kicad->index() : nullptr;
  if (index == nullptr) {
    const std::string message =
        state.kicad ? state.kicad->unavailable_message() : std::string(KICAD_NOT_IN_BUILD);
    for (const auto& [id, package] : references) problems.push_back({id, package, message});
    return problems;
  }

  auto cache_lock = state.lock_kicad_cache();
  KicadPartCache& cache = state.kicad_cache();
  std::map<std::string, std::set<std::string>> needed;
  for (const Reference& ref : references) {
    auto stored = cache.choices.find(ref);
    if (stored == cache.choices.end()) stored = cache.choices.emplace(ref, choose(*index, ref)).first;
    if (stored->second) {
      std::set<std::string>& set = needed[ref.first];
      if (*stored->second) set.insert(**stored->second);
    } else {
      problems.push_back({ref.first, ref.second, stored->second.error()});
    }
  }

  const auto fail_id = [&](const std::string& id, const std::string& message) {
    for (const Reference& ref : references) {
      if (ref.first != id) continue;
      cache.choices[ref] = std::unexpected(message);
      problems.push_back({ref.first, ref.second, message});
    }
  };

  std::vector<std::string> new_ids;
  bool rebuild = false;
  for (const auto& [id, wanted] : needed) {
    const auto carried = cache.footprints.find(id);
    std::set<std::string> to_build = wanted;
    if (carried != cache.footprints.end()) {
      const std::set<std::string> have(carried->second.begin(), carried->second.end());
      if (std::ranges::includes(have, wanted)) continue;
      to_build.insert(have.begin(), have.end());
    }
    auto text = build_part_text(*index, id, to_build);
    if (!text) {
      fail_id(id, text.error());
      continue;
    }
    const bool known = carried != cache.footprints.end();
    cache.footprints[id] = std::vector<std::string>(to_build.begin(), to_build.end());
    cache.texts[id] = std::move(*text);
    if (known) {
      rebuild = true;
    } else {
      new_ids.push_back(id);
    }
  }

  std::optional<kv_library::Library> rebuilt;
  if (rebuild) {
    rebuilt.emplace(assemble_library(state.files, cache.texts).first);
    if (pinned != nullptr) {
      if (auto with_pinned = rebuilt->with_snapshot(*pinned)) rebuilt.emplace(std::move(*with_pinned));
    }
  } else if (new_ids.empty()) {
    return problems;
  }

  LibraryWriteGuard library = state.write_library();
  state.note_library_change();
  std::size_t first_problem = 0;
  if (rebuilt) {
    *library = std::move(*rebuilt);
  } else {
    first_problem = library->problems.size();
    const std::vector<EntrySource> sources = kicad_part_sources(new_ids, cache.texts);
    kv_library::load_library_entries(*library, loader_entries(sources), kv_library::ItemOrigin::user);
  }
  std::vector<std::string> refused;
  for (const auto& [id, text] : cache.texts) {
    if (library->part(id) == nullptr) refused.push_back(id);
  }
  for (const std::string& id : refused) {
    const std::string path = part_entry_path(id);
    std::string messages;
    for (std::size_t i = first_problem; i < library->problems.size(); ++i) {
      const kv_library::LoadProblem& problem = library->problems[i];
      if (problem.path != path) continue;
      if (!messages.empty()) messages += "; ";
      messages += problem.message;
    }
    cache.footprints.erase(id);
    cache.texts.erase(id);
    fail_id(id, "its part from KiCad's libraries isn't valid: " + messages);
  }
  return problems;
}

}  // namespace korvane
