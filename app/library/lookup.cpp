#include "library/lookup.hpp"

#include <algorithm>

#include "kv-json/record_io.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-library/names.hpp"
#include "library/assistant_views.hpp"
#include "library/kicad.hpp"
#include "library/views.hpp"
#include "library/json_lists.hpp"

namespace korvane {

namespace {

using kv_json::Object;
using kv_json::Value;

constexpr std::string_view KICAD_PREFIX = "kicad:";

const kv_kicad::KicadIndex* open_index(const LibraryState& state) {
  return state.kicad ? state.kicad->index() : nullptr;
}

std::string unavailable(const LibraryState& state) {
  return state.kicad ? state.kicad->unavailable_message() : std::string(KICAD_NOT_IN_BUILD);
}

std::vector<std::string_view> sorted_ids(const auto& map) {
  std::vector<std::string_view> ids;
  ids.reserve(map.size());
  for (const auto& [id, item] : map) ids.emplace_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The assistant's view of a KiCad part the index builds on the spot.
std::expected<Value, std::string> assistant_kicad_view(const LibraryState& state, std::string_view id,
                                                       std::optional<std::string_view> package) {
  const kv_kicad::KicadIndex* index = open_index(state);
  if (index == nullptr) return std::unexpected(unavailable(state));
  auto built = kicad_part_by_id(state, id);
  if (!built) return std::unexpected(std::move(built.error()));
  kv_library::LibraryPart& part = *built;
  if (part.part.datasheet) part.part.datasheet = secure_link(*part.part.datasheet);
  const std::string source = "KiCad's libraries " + index->info.kicad_version;
  if (!part.packages.empty()) {
    auto view = assistant_part_view(part, package);
    if (!view) return view;
    view->object().insert("source", Value(source));
    view->object().insert("caution", Value(KICAD_PART_CAUTION));
    return view;
  }
  auto choices = index->footprints_for_symbol(id);
  if (!choices) return std::unexpected(choices.error().to_text());
  if (choices->size() > KICAD_FOOTPRINT_CHOICES) choices->resize(KICAD_FOOTPRINT_CHOICES);
  Object o;
  o.insert("kind", Value("part"));
  o.insert("id", Value(part.part.id));
  o.insert("name", Value(part.part.name));
  o.insert("description", Value(part.part.description));
  o.insert("category", kv_json::to_json_value(part.part.category));
  o.insert("verification", kv_json::to_json_value(part.part.verification));
  o.insert("reference", Value(part.part.reference));
  o.insert("packages", Value(kv_json::Array{}));
  kv_json::Array pins;
  for (const auto& pin : part.part.pins) pins.push_back(assistant_pin_view(pin));
  o.insert("pins", Value(std::move(pins)));
  o.insert("footprintChoices", json_strings(*choices));
  o.insert("note", Value(KICAD_NO_FOOTPRINT_NOTE));
  if (part.part.datasheet) o.insert("datasheet", Value(*part.part.datasheet));
  o.insert("source", Value(source));
  o.insert("caution", Value(KICAD_PART_CAUTION));
  return Value(std::move(o));
}

}  // namespace

bool has_kicad_prefix(std::string_view id) {
  return id.starts_with(KICAD_PREFIX);
}

bool is_index_kicad_id(const LibraryState& state, std::string_view id) {
  return has_kicad_prefix(id) && !state.user_kicad_ids.contains(std::string(id));
}

std::string secure_link(std::string_view link) {
  if (link.starts_with("http://")) return "https://" + std::string(link.substr(7));
  return std::string(link);
}

std::expected<kv_library::LibraryPart, std::string> kicad_part_by_id(const LibraryState& state,
                                                                     std::string_view id) {
  const kv_kicad::KicadIndex* index = open_index(state);
  if (index == nullptr) return std::unexpected(unavailable(state));
  auto built = index->part(id);
  if (!built) return std::unexpected(built.error().to_text());
  kv_library::LibraryPart part;
  part.part = std::move(built->part);
  part.packages = std::move(built->resolved);
  return part;
}

// A KiCad part already taken into the library for a design.
bool taken_for_designs(const LibraryState& state, std::string_view id) {
  auto lock = state.lock_kicad_cache();
  return state.kicad_cache().texts.contains(std::string(id));
}

std::expected<Value, std::string> assistant_item_view(const LibraryState& state, std::string_view id,
                                                      std::optional<std::string_view> package) {
  if (is_index_kicad_id(state, id) && !taken_for_designs(state, id)) {
    return assistant_kicad_view(state, id, package);
  }
  LibraryReadGuard library = state.read_library();
  if (const kv_library::LibraryBlock* block = library->block(id)) {
    return assistant_block_view(block->block);
  }
  if (const kv_library::LibraryPart* part = library->part(id)) {
    return assistant_part_view(*part, package);
  }
  if (const kv_kicad::KicadIndex* index = open_index(state); index && index->footprint(id)) {
    return std::unexpected("`" + std::string(id) +
                           "` is a KiCad footprint, not a part: designs use parts, which bring "
                           "their own footprints.");
  }
  std::vector<std::string_view> candidates = sorted_ids(library->parts);
  const std::vector<std::string_view> blocks = sorted_ids(library->blocks);
  candidates.insert(candidates.end(), blocks.begin(), blocks.end());
  return std::unexpected("There's no part or block `" + std::string(id) +
                         "` in the library: " + kv_library::names_hint(id, candidates) +
                         " Find parts and blocks with search_library.");
}

std::expected<Value, std::string> get_part(const LibraryState& state, std::string_view id) {
  if (is_index_kicad_id(state, id)) {
    auto built = kicad_part_by_id(state, id);
    if (!built) return std::unexpected(std::move(built.error()));
    if (built->part.datasheet) built->part.datasheet = secure_link(*built->part.datasheet);
    const std::string license = state.kicad ? state.kicad->license() : std::string(KICAD_FALLBACK_LICENSE);
    return part_view(*built, "kicad", kicad_license_note(license));
  }
  LibraryReadGuard library = state.read_library();
  auto part = library->find_part(id);
  if (!part) return std::unexpected(std::move(part.error()));
  return part_view(**part, origin_word((*part)->origin), std::nullopt);
}

std::expected<Value, std::string> get_block(const LibraryState& state, std::string_view id) {
  LibraryReadGuard library = state.read_library();
  auto found = library->find_block(id);
  if (!found) return std::unexpected(std::move(found.error()));
  const kv_library::Block& block = (*found)->block;
  Object o;
  o.insert("id", Value(block.id));
  o.insert("name", Value(block.name));
  o.insert("description", Value(block.description));
  o.insert("category", kv_json::to_json_value(block.category));
  o.insert("keywords", json_strings(block.keywords));
  o.insert("parameters", json_records(block.parameters));
  o.insert("ports", json_records(block.ports));
  o.insert("parts", json_records(block.parts));
  o.insert("notes", json_records(block.notes));
  o.insert("provenance", kv_json::to_json_value(block.provenance));
  o.insert("verification", kv_json::to_json_value(block.verification));
  o.insert("origin", Value(origin_word((*found)->origin)));
  return Value(std::move(o));
}

std::expected<Value, std::string> kicad_footprint_view(const LibraryState& state,
                                                       std::string_view name) {
  const kv_kicad::KicadIndex* index = open_index(state);
  if (index == nullptr) return std::unexpected(unavailable(state));
  auto found = index->footprint(name);
  if (!found) return std::unexpected(found.error().to_text());
  const kv_library::Footprint& fp = found->footprint;
  Object o;
  o.insert("id", Value(found->full_name()));
  o.insert("name", Value(fp.name));
  o.insert("library", Value(found->library));
  o.insert("description", Value(fp.description));
  o.insert("tags", json_strings(found->tags));
  o.insert("mount", kv_json::to_json_value(fp.attributes.mount));
  o.insert("pads", json_records(fp.pads));
  if (fp.body) o.insert("body", kv_json::to_json_value(*fp.body));
  if (auto model = model_of(fp)) o.insert("model", std::move(*model));
  o.insert("drawing", footprint_view(fp));
  o.insert("notes", json_strings(found->notes));
  o.insert("verification", kv_json::to_json_value(kv_library::Verification::kicad));
  o.insert("origin", Value("kicad"));
  o.insert("license", Value(kicad_license_note(index->info.license)));
  o.insert("url", Value(std::string(KICAD_REPOSITORY_HOST) + "/kicad/libraries/kicad-footprints/-/blob/" +
                        index->info.kicad_version + "/" + found->library + ".pretty/" + fp.name +
                        ".kicad_mod"));
  return Value(std::move(o));
}

std::expected<DatasheetLink, std::string> datasheet_link(const LibraryState& state,
                                                         std::string_view id) {
  if (is_index_kicad_id(state, id)) {
    auto built = kicad_part_by_id(state, id);
    if (!built) return std::unexpected(std::move(built.error()));
    if (!built->part.datasheet) {
      return std::unexpected("KiCad's " + built->part.name + " has no datasheet link.");
    }
    return DatasheetLink{built->part.name, secure_link(*built->part.datasheet)};
  }
  LibraryReadGuard library = state.read_library();
  if (library->block(id) != nullptr) {
    return std::unexpected("`" + std::string(id) +
                           "` is a block: read the datasheets of the parts it places (get_part "
                           "lists them).");
  }
  auto part = library->find_part(id);
  if (!part) return std::unexpected(std::move(part.error()));
  const kv_library::Part& p = (*part)->part;
  if (!p.datasheet) return std::unexpected("The library has no datasheet link for " + p.name + ".");
  return DatasheetLink{p.name, *p.datasheet};
}

}  // namespace korvane
