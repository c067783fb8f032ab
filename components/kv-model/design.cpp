#include "kv-model/design.hpp"

#include <iterator>

#include "kv-json/record_io.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design_json.hpp"
#include "kv-model/migrate.hpp"
#include "kv-model/prune.hpp"
#include "kv-model/text.hpp"

namespace kv_model {
namespace {

// Trims in place; a text that trimming would not shorten keeps its storage.
void trim(std::string& text) {
  std::string_view kept = trim_white_space(text);
  if (kept.size() == text.size()) return;
  text = std::string(kept);
}

// An optional text that is blank once trimmed says nothing: it becomes absent.
void trim(std::optional<std::string>& text) {
  if (!text) return;
  trim(*text);
  if (text->empty()) text.reset();
}

void to_ascii_lower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void to_ascii_upper(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// Removes the entries the predicate picks, walking the map once.
template <class Map, class Pred>
void erase_entries_if(Map& map, Pred pred) {
  for (auto it = map.begin(); it != map.end();) {
    it = pred(it->second) ? map.erase(it) : std::next(it);
  }
}

}  // namespace

void Sourcing::trim_text() {
  trim(lcsc);
  if (lcsc) to_ascii_upper(*lcsc);
  trim(mpn);
  trim(manufacturer);
}

void trim_part_texts(std::optional<std::string>& value, std::optional<std::string>& package,
                     std::optional<std::string>& name, std::optional<std::string>& note,
                     std::map<std::string, std::string>& attributes) {
  trim(value);
  trim(package);
  trim(name);
  trim(note);
  for (auto& [key, text] : attributes) trim(text);
}

// Ids, library ids, map keys, nets and the pin map stay exactly as read: they are
// references, and the checks judge them as written.
void Design::trim_text() {
  trim(title);
  for (auto& item : brief) trim(item.text);
  for (auto& parameter : parameters) trim(parameter.label);
  for (auto& b : blocks) {
    trim(b.name);
    trim(b.note);
    for (auto& [path, o] : b.overrides) {
      trim(o.part);
      trim_part_texts(o.value, o.package, o.name, o.note, o.attributes);
      if (o.sourcing) o.sourcing->trim_text();
    }
    for (auto& [key, value] : b.params) {
      if (auto* text = std::get_if<std::string>(&value)) trim(*text);
    }
  }
  for (auto& p : parts) {
    trim_part_texts(p.value, p.package, p.name, p.note, p.attributes);
    p.sourcing.trim_text();
  }
  if (board) {
    trim(board->process);
    if (board->process) to_ascii_lower(*board->process);
  }
  // A via without layers is a through via, so the full span says nothing more.
  for (auto& via : layout.vias) {
    if (via.layers && via.layers->first == CopperLayer::Front &&
        via.layers->last == CopperLayer::Back) {
      via.layers.reset();
    }
  }
  for (auto& zone : layout.zones) {
    trim(zone.name);
    if (zone.thermal && !zone.thermal->gap && !zone.thermal->spoke) zone.thermal.reset();
  }
  for (auto& keepout : layout.keepouts) trim(keepout.name);
  for (auto& graphic : layout.graphics) {
    if (auto* text = std::get_if<TextGraphic>(&graphic.shape)) trim(text->text);
  }
  erase_entries_if(schematic.symbols, [](const SymbolStyle& s) { return !s.rotate && !s.mirror; });
  prune_empty_designators(layout.designators);
  // A legend whose only setting was a blank text is trimmed first, then goes, and a
  // part left without legends goes too.
  for (auto& [path, pins] : layout.legends) {
    for (auto& [pin, legend] : pins) trim(legend.text);
    prune_empty_legends(pins);
  }
  erase_entries_if(layout.legends, [](const auto& pins) { return pins.empty(); });
  for (auto& waiver : checks.waived) trim(waiver.note);
}

std::expected<Design, ReadFailure> read_design_tracked(const kv_json::Value& document) {
  auto design = kv_json::from_value_with_path<Design>(document);
  if (!design) {
    return std::unexpected(
        ReadFailure{std::move(design.error().path), std::move(design.error().error.message)});
  }
  return std::move(*design);
}

std::expected<Design, ModelErrors> read_design(const kv_json::Value& document) {
  if (auto size = check_json_size(document, "The design is"); !size) {
    return std::unexpected(std::move(size.error()));
  }
  auto migrated = migrate_design(document);
  if (!migrated) return std::unexpected(std::move(migrated.error()));
  const kv_json::Value& current = **migrated;

  auto design = read_design_tracked(current);
  if (!design) {
    kv_json::PathReadError failure{std::move(design.error().path),
                                   kv_json::ReadError{std::move(design.error().message)}};
    return std::unexpected(model_error_from_read(failure, current));
  }
  design->trim_text();
  return std::move(*design);
}

std::expected<Design, ModelErrors> parse_design(const kv_json::Value& document) {
  auto design = read_design(document);
  if (!design) return design;
  if (auto valid = design->validate(); !valid) return std::unexpected(std::move(valid.error()));
  return design;
}

}  // namespace kv_model
