#include "copilot/tools/library_tools.hpp"

#include <utility>

#include "kv-catalog/catalog.hpp"
#include "kv-catalog/time.hpp"
#include "library/json_lists.hpp"
#include "library/lookup.hpp"

namespace korvane {

namespace {

using kv_json::Object;
using kv_json::Value;

constexpr std::size_t STATUS_NAME_CHARS = 60;

constexpr std::string_view NOTHING_MATCHED =
    "Nothing matched. Try other words, a part number, or fewer filters.";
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
constexpr std::string_view CATALOG_ENTRY_NOTE =
    "A catalog entry: sourcing facts, never pins or a footprint. Use its LCSC number as "
    "`sourcing` of a library or KiCad part for the same part number, or a generic part with "
    "the same value and package.";

bool unchecked_hit(const Value& hit) {
  const Value* verification = hit.is_object() ? hit.object().find("verification") : nullptr;
  return verification != nullptr && verification->is_string() &&
         (verification->string() == "kicad" || verification->string() == "catalog");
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

Object search_library_answer(std::vector<Value> hits, std::uint64_t left, CatalogState state,
                             std::optional<std::uint64_t> online_left) {
  std::vector<std::string_view> note;
  if (hits.empty()) {
    note.push_back(NOTHING_MATCHED);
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
  if (state == CatalogState::off) {
    out.insert("catalogSearched", Value(std::string(OFFLINE_ONLY) + std::string(LOOKUPS_OFF)));
    note.push_back(NOT_SEARCHED_OFF);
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
