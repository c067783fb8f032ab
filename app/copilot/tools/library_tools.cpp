#include "copilot/tools/library_tools.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "kv-catalog/catalog.hpp"
#include "kv-catalog/time.hpp"
#include "copilot/tools/budgets.hpp"
#include "copilot/tools/lookups.hpp"
#include "library/catalog_commands.hpp"
#include "library/json_lists.hpp"
#include "library/lookup.hpp"

namespace korvane {

namespace {

using kv_json::Object;
using kv_json::Value;

constexpr std::size_t STATUS_NAME_CHARS = 60;

constexpr std::string_view NOTHING_MATCHED =
    "Nothing matched. Try other words, a part number, or fewer filters.";
constexpr std::string_view NOTHING_MATCHED_ONLINE =
    "Nothing matched, in the library or in JLCPCB's catalog online. Try other words, a part "
    "number, or fewer filters.";
constexpr std::string_view UNCHECKED_HITS =
    "Hits with verification `kicad` are KiCad's symbols: pins unchecked against the datasheet, "
    "no LCSC number. Hits with verification `catalog` (ids `lcsc:C\u2026`, `online` when "
    "JLCPCB's catalog was searched just now) are sourcing facts only, never pins: to use one, "
    "give the library or KiCad part with the same part number, or a generic part of the same "
    "value and package, `sourcing: {\"lcsc\": \"C\u2026\"}`.";
constexpr std::string_view OFFLINE_ONLY = "only the catalog parts saved on this computer";
constexpr std::string_view LOOKUPS_OFF = ": Online part lookups are off (Settings \u203a Libraries)";
constexpr std::string_view NOT_SEARCHED_OFF =
    "JLCPCB's catalog wasn't searched online (Online part lookups are off), so don't tell the "
    "user LCSC has no such part: say what was searched, and that they can turn Online part "
    "lookups on in Settings \u203a Libraries or choose a part in the BOM tab.";
constexpr std::string_view NOT_SEARCHED_THIS_TIME =
    "JLCPCB's catalog wasn't searched online this time, so don't tell the user LCSC has no such "
    "part: say what was searched, and that they can choose a part in the BOM tab.";
constexpr std::string_view SEARCHED_ONLINE =
    "JLCPCB's catalog online, and the parts saved on this computer";
constexpr std::string_view NO_SOURCE_ANSWERED = "no source answered";
constexpr std::string_view BASIC_LIST_SOURCE = "basic-list";
constexpr std::string_view CATALOG_ENTRY_NOTE =
    "A catalog entry: sourcing facts, never pins or a footprint. Use its LCSC number as "
    "`sourcing` of a library or KiCad part for the same part number, or a generic part with "
    "the same value and package.";

bool unchecked_hit(const Value& hit) {
  const Value* verification = hit.is_object() ? hit.object().find("verification") : nullptr;
  return verification != nullptr && verification->is_string() &&
         (verification->string() == "kicad" || verification->string() == "catalog");
}

// The first source's error, or that none answered.
std::string source_error_text(std::optional<std::string> error) {
  return error ? std::move(*error) : std::string(NO_SOURCE_ANSWERED);
}

}  // namespace

std::string search_status(const LibraryQuery& query) {
  auto text = trimmed_nonempty(query.text);
  if (!text) return std::string(BROWSING_LIBRARY);
  return "Searching the library for \u201c" + clip_chars(*text, STATUS_NAME_CHARS) +
         "\u201d\u2026";
}

std::string part_status(std::string_view id) {
  return "Looking up " + clip_chars(id, STATUS_NAME_CHARS) + " in the library\u2026";
}

std::vector<Value> library_hits(const LibraryState& library, const LibraryQuery& query,
                                kv_catalog::Catalog* catalog) {
  std::optional<StoredCatalog> local;
  if (catalog != nullptr) local.emplace(*catalog);
  const auto rows =
      library_search(library, query, local ? &*local : nullptr, ASSISTANT_SEARCH);
  std::vector<Value> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(search_hit_json(row));
  return out;
}

OnlineSearch catalog_search_online(kv_catalog::Catalog& catalog, LibraryQuery query,
                                   const kv_catalog::Cancel& cancel) {
  if (!catalog.online_lookups()) return OnlineLookupsOff{};
  query.limit = ONLINE_SEARCH_LIMIT;
  kv_catalog::CatalogAnswer answer = catalog.search(cancel, library_results_query(query));
  OnlineParts out;
  out.parts = std::move(answer.value);
  // Fresh: a source answered this search (or the same search within the cache's age).
  out.answered = answer.fresh;
  for (auto& note : answer.notes) out.source_errors.push_back(std::move(note.message));
  return out;
}

CatalogStep online_step_of(const OnlineSearch& found) {
  if (std::holds_alternative<OnlineLookupsOff>(found)) return {CatalogState::off, {}};
  if (const auto* error = std::get_if<std::string>(&found)) {
    return {CatalogState::failed, clip_chars(*error, REASON_CHARS)};
  }
  const auto& parts = std::get<OnlineParts>(found);
  if (parts.answered) return {CatalogState::searched, {}};
  std::optional<std::string> first;
  if (!parts.source_errors.empty()) first = clip_chars(parts.source_errors.front(), REASON_CHARS);
  return {CatalogState::failed, source_error_text(std::move(first))};
}

std::string online_search_status(const LibraryQuery& query) {
  auto text = trimmed_nonempty(query.text).value_or(std::string());
  return "Searching JLCPCB's catalog for \u201c" + clip_chars(text, STATUS_NAME_CHARS) +
         "\u201d\u2026";
}

std::vector<Value> online_hits(const kv_catalog::Catalog& catalog,
                               std::span<const kv_catalog::CatalogPart> parts,
                               std::span<const Value> library_hits) {
  const std::set<std::string> known = hit_lcsc_numbers(library_hits);
  std::vector<const kv_catalog::CatalogPart*> kept;
  for (const auto& part : parts) {
    if (part.lcsc.empty() || known.contains(part.lcsc)) continue;
    kept.push_back(&part);
  }
  std::ranges::stable_partition(
      kept, [](const kv_catalog::CatalogPart* p) { return p->source != BASIC_LIST_SOURCE; });
  if (kept.size() > HITS_PER_ONLINE_SEARCH) kept.resize(HITS_PER_ONLINE_SEARCH);
  std::map<std::string, std::string> names;
  for (const auto& provider : catalog.status().providers) {
    names.emplace(std::string(provider.info.id), std::string(provider.info.name));
  }
  std::vector<Value> out;
  out.reserve(kept.size());
  for (const auto* part : kept) {
    Value hit = search_hit_json(search_row_from_catalog_part(*part, names));
    hit.object().insert("online", Value(true));
    out.push_back(std::move(hit));
  }
  return out;
}

Object search_library_answer(std::vector<Value> hits, std::uint64_t left, const CatalogStep& step,
                             std::optional<std::uint64_t> online_left) {
  const CatalogState state = step.state;
  std::vector<std::string_view> note;
  if (hits.empty()) {
    note.push_back(state == CatalogState::searched ? NOTHING_MATCHED_ONLINE : NOTHING_MATCHED);
  } else {
    for (const auto& hit : hits) {
      if (!unchecked_hit(hit)) continue;
      note.push_back(UNCHECKED_HITS);
      break;
    }
  }
  Object out;
  out.insert("hits", Value(std::move(hits)));
  out.insert(LOOKUPS_LEFT_KEY, Value(left));
  switch (state) {
    case CatalogState::not_needed:
      break;
    case CatalogState::off:
      out.insert("catalogSearched", Value(std::string(OFFLINE_ONLY) + std::string(LOOKUPS_OFF)));
      note.push_back(NOT_SEARCHED_OFF);
      break;
    case CatalogState::used_up:
      out.insert("catalogSearched",
                 Value(std::string(OFFLINE_ONLY) + ": this turn's " +
                       std::to_string(ONLINE_SEARCHES_PER_TURN) +
                       " online catalog searches are used up"));
      note.push_back(NOT_SEARCHED_THIS_TIME);
      break;
    case CatalogState::failed:
      out.insert("catalogSearched",
                 Value(std::string(OFFLINE_ONLY) +
                       ": JLCPCB's catalog couldn't be searched online (" + step.reason + ")"));
      note.push_back(NOT_SEARCHED_THIS_TIME);
      break;
    case CatalogState::searched:
      out.insert("catalogSearched", Value(SEARCHED_ONLINE));
      break;
  }
  if (online_left) out.insert(ONLINE_SEARCHES_LEFT_KEY, Value(*online_left));
  if (!note.empty()) {
    std::string joined;
    for (auto sentence : note) {
      if (!joined.empty()) joined += ' ';
      joined += sentence;
    }
    out.insert("note", Value(std::move(joined)));
  }
  return out;
}

ToolResult catalog_part_result(kv_catalog::Catalog* catalog, std::string_view number,
                               std::uint64_t left) {
  auto record = catalog != nullptr ? catalog->cached(number) : std::nullopt;
  if (!record) {
    return tool_failure("The catalog knows nothing of `" + std::string(number) +
                            "` yet: search for it first.",
                        LOOKUPS_LEFT_KEY, left);
  }
  const auto& part = *record;
  Object out;
  out.insert("kind", Value("catalog"));
  out.insert("id", Value(std::string(CATALOG_PREFIX) + part.lcsc));
  out.insert("lcsc", Value(part.lcsc));
  out.insert("mpn", Value(part.mpn));
  out.insert("description", Value(part.description));
  out.insert("currency", Value(part.currency));
  out.insert("checked", Value(kv_catalog::format_utc_date(part.checked_at)));
  out.insert("note", Value(CATALOG_ENTRY_NOTE));
  if (part.manufacturer) out.insert("manufacturer", Value(*part.manufacturer));
  if (part.package) out.insert("package", Value(*part.package));
  if (part.datasheet) out.insert("datasheet", Value(*part.datasheet));
  if (part.jlc) out.insert("jlc", json_word(*part.jlc));
  if (part.stock) out.insert("stock", Value(*part.stock));
  if (!part.prices.empty()) out.insert("prices", json_records(part.prices));
  out.insert(LOOKUPS_LEFT_KEY, Value(left));
  return tool_result(Value(std::move(out)), true);
}

ToolResult library_part_result(const LibraryState& library, const PartArgs& args,
                               std::string_view id, std::uint64_t left) {
  std::optional<std::string_view> package;
  if (args.package) package = *args.package;
  auto view = assistant_item_view(library, id, package);
  if (!view) return tool_failure(view.error(), LOOKUPS_LEFT_KEY, left);
  if (!view->is_object()) return tool_failure(PART_READ_STOPPED, LOOKUPS_LEFT_KEY, left);
  view->object().insert(LOOKUPS_LEFT_KEY, Value(left));
  return tool_result(*view, true);
}

}  // namespace korvane
