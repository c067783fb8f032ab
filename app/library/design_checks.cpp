#include "library/design_checks.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>

namespace korvane {

bool legends_enabled(const char* value) {
  return value == nullptr || std::string_view(value) != "0";
}

bool legends_enabled() {
  static const bool enabled = legends_enabled(std::getenv("KORVANE_LEGENDS"));
  return enabled;
}

void attach_part_legends(std::vector<kv_board::BundlePart>& parts,
                         const std::vector<kv_circuit::Legend>& legends) {
  std::map<std::string_view, const kv_circuit::Legend*> by_part;
  for (const kv_circuit::Legend& legend : legends) by_part.insert_or_assign(legend.part, &legend);
  for (kv_board::BundlePart& part : parts) {
    part.legend.clear();
    auto it = by_part.find(part.path);
    if (it == by_part.end()) continue;
    for (const kv_circuit::LegendPin& pin : it->second->pins) {
      part.legend.push_back({pin.pin, pin.text, pin.fixed});
    }
  }
}

const kv_json::Value& default_outline() {
  static const kv_json::Value outline = [] {
    kv_json::Object o;
    o.insert("kind", kv_json::Value("rect"));
    o.insert("size", kv_json::Value(kv_json::Array{kv_json::Value(100u), kv_json::Value(100u)}));
    return kv_json::Value(std::move(o));
  }();
  return outline;
}

bool is_change_key(std::string_view key) {
  static constexpr std::array<std::string_view, 15> KEYS = {
      "nets",     "title",     "brief",      "board",       "parts",
      "blocks",   "pinmux",    "layout",     "checks",      "version",
      "assembly", "schematic", "parameters", "designators", "insertBefore"};
  for (std::string_view k : KEYS) {
    if (k == key) return true;
  }
  return key.size() >= 6 && (key.starts_with("remove") || key.starts_with("rename"));
}

bool part_path_exists(const kv_model::Design& design, const kv_model::PartPath& path) {
  const std::vector<std::string_view> ids = path.ids();
  if (ids.size() == 1) {
    for (const kv_model::Part& part : design.parts) {
      if (part.id == ids[0]) return true;
    }
    return false;
  }
  if (ids.size() == 2 || ids.size() == 3) {
    for (const kv_model::Block& block : design.blocks) {
      if (block.id == ids[0]) return true;
    }
  }
  return false;
}

bool placement_changed(const kv_model::ResolvedPlacement* before,
                       const kv_model::ResolvedPlacement* after) {
  if (before == nullptr || after == nullptr) return (before == nullptr) != (after == nullptr);
  // Positions are millimetres; the tolerance is 1,000 nm.
  constexpr double POSITION = 0.001;
  if (std::abs(before->at.x - after->at.x) > POSITION ||
      std::abs(before->at.y - after->at.y) > POSITION) {
    return true;
  }
  double turn = std::fmod(after->rotate - before->rotate, 360.0);
  if (turn < 0) turn += 360.0;
  if (std::min(turn, 360.0 - turn) > 0.01) return true;
  return before->side != after->side;
}

std::optional<std::pair<std::string, kv_json::Value>> silkscreen_text_item(
    const kv_json::Value& item) {
  if (!item.is_object()) return std::nullopt;
  const kv_json::Object& o = item.object();
  const kv_json::Value* layer = o.find("layer");
  const kv_json::Value* kind = o.find("kind");
  const kv_json::Value* id = o.find("id");
  if (layer == nullptr || !layer->is_string() || !layer->string().ends_with("Silkscreen")) {
    return std::nullopt;
  }
  if (kind == nullptr || !kind->is_string() || kind->string() != "text") return std::nullopt;
  if (id == nullptr || !id->is_string()) return std::nullopt;
  kv_json::Object without = o;
  without.shift_remove("text");
  return std::pair{id->string(), kv_json::Value(std::move(without))};
}

}  // namespace korvane
