#include "kv-model/patch.hpp"

#include <array>
#include <utility>

#include "kv-model/patch_merge.hpp"
#include "kv-model/write_design.hpp"

namespace kv_model {
namespace {

constexpr std::array<std::string_view, 5> TOP_LEVEL_ANCHORED{"brief", "parameters", "blocks",
                                                             "parts", "nets"};

std::string key_text(const std::string& key) {
  return key;
}
const std::string& key_text(const PartPath& key) {
  return key.text();
}
std::string key_text(const PinRef& key) {
  return key.fmt();
}

constexpr auto TEXT = [](const auto& key) -> std::string { return std::string(key_text(key)); };

}  // namespace

std::expected<Design, ModelErrors> apply_changes(const Design& design, Changes changes) {
  Design copy = design;
  ModelErrors errors;
  patch_design(errors, copy, std::move(changes));
  if (!errors.errors.empty()) return std::unexpected(std::move(errors));
  copy.trim_text();
  if (auto valid = copy.validate(); !valid) return std::unexpected(std::move(valid.error()));
  if (auto size = check_json_size(copy, "The design would be"); !size) {
    return std::unexpected(std::move(size.error()));
  }
  return copy;
}

void patch_design(ModelErrors& errors, Design& design, Changes&& changes) {
  const auto& anchors = changes.insert_before;
  check_insert_before_keys(errors, "insertBefore", anchors, TOP_LEVEL_ANCHORED);
  if (changes.title) design.title = std::move(*changes.title);
  patch_keyed_list(errors, design.brief, changes.brief, changes.remove_brief,
                   anchor_of(anchors, "brief"),
                   ListPaths{"brief", "removeBrief", "insertBefore.brief"}, "brief item", BY_ID);
  patch_keyed_list(errors, design.parameters, changes.parameters, changes.remove_parameters,
                   anchor_of(anchors, "parameters"),
                   ListPaths{"parameters", "removeParameters", "insertBefore.parameters"},
                   "parameter", BY_ID);
  if (changes.board) patch_board(errors, design, std::move(*changes.board), "board");
  patch_blocks_and_parts(errors, design, std::move(changes.blocks),
                         std::move(changes.remove_blocks), std::move(changes.parts),
                         std::move(changes.remove_parts), std::move(changes.remove_overrides),
                         anchors, "");
  patch_nets(errors, design, std::move(changes.disconnect), std::move(changes.remove_nets),
             std::move(changes.rename_nets), std::move(changes.nets), anchor_of(anchors, "nets"));
  patch_keyed_map(errors, design.pinmux, changes.pinmux, changes.remove_pinmux, "pinmux",
                  "removePinmux", "pin map", TEXT);
  patch_keyed_map(errors, design.designators, changes.designators, changes.remove_designators,
                  "designators", "removeDesignators", "designator", TEXT);
  if (changes.layout) patch_layout(errors, design, std::move(*changes.layout), "layout");
  if (changes.schematic) patch_schematic(errors, design, std::move(*changes.schematic));
  if (changes.assembly) patch_assembly(errors, design, std::move(*changes.assembly));
  if (changes.checks) patch_checks(errors, design, std::move(*changes.checks));
}

void patch_schematic(ModelErrors& errors, Design& design, SchematicChanges&& changes) {
  Schematic& schematic = design.schematic;
  for (std::size_t i = 0; i < changes.reset.size(); ++i) {
    const std::string& entry = changes.reset[i];
    if (entry != "sheet") {
      add_error(errors, index_path("schematic.reset", i),
                "`" + entry +
                    "` can't be reset: use `sheet` (`removeAt`, `removeSymbols` and `removeDraw` "
                    "take entries out)");
    } else if (changes.sheet) {
      add_error(errors, index_path("schematic.reset", i), "`sheet` is set and reset in one change");
    } else {
      schematic.sheet.reset();
    }
  }
  if (changes.sheet) schematic.sheet = *changes.sheet;
  patch_keyed_map(errors, schematic.at, changes.at, changes.remove_at, "schematic.at",
                  "schematic.removeAt", "schematic position", TEXT);
  patch_keyed_map(errors, schematic.symbols, changes.symbols, changes.remove_symbols,
                  "schematic.symbols", "schematic.removeSymbols", "symbol style", TEXT);
  patch_keyed_map(errors, schematic.draw, changes.draw, changes.remove_draw, "schematic.draw",
                  "schematic.removeDraw", "drawing choice", TEXT);
}

void patch_assembly(ModelErrors& errors, Design& design, AssemblyChanges&& changes) {
  Assembly& assembly = design.assembly;
  if (changes.side) assembly.side = *changes.side;
  if (changes.exclude) assembly.exclude = std::move(*changes.exclude);
  patch_keyed_map(errors, assembly.rotations, changes.rotations, changes.remove_rotations,
                  "assembly.rotations", "assembly.removeRotations", "rotation correction", TEXT);
  patch_keyed_map(errors, assembly.offsets, changes.offsets, changes.remove_offsets,
                  "assembly.offsets", "assembly.removeOffsets", "position correction", TEXT);
}

void patch_checks(ModelErrors& errors, Design& design, ChecksChanges&& changes) {
  patch_keyed_list(errors, design.checks.waived, changes.waived, changes.remove_waived, nullptr,
                   ListPaths{"checks.waived", "checks.removeWaived", ""}, "waiver", BY_ID);
}

}  // namespace kv_model
