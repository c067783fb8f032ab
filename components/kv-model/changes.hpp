// Change records: the only way anything changes a design. A record names the
// entries to add or replace, what to remove or rename, and the settings to patch;
// applying it is the business of the design changes, this header only holds what a
// well-formed record carries and how it travels as JSON.
//
//   auto changes = kv_model::parse_changes(value);     // Changes or ModelErrors
//   auto out = kv_model::write_changes(*changes);      // canonical form or ModelErrors
//
// In every record a list or map left out is empty and a single value left out is
// absent: nothing to change. No key tells null from absence; a setting is cleared
// only through a "reset" or removal list.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kv-model/design.hpp"

namespace kv_json {
class Value;
}

namespace kv_model {

// One entry of "parts": a whole part when "id" is a plain id, or the fields laid
// over a part inside a block when "id" is a path through the block.
struct PartChange {
  std::string id;
  std::optional<std::string> part;
  std::optional<std::string> value;
  std::optional<std::string> package;
  std::optional<std::string> name;
  std::optional<std::string> note;
  std::optional<bool> dnp;
  std::optional<Sourcing> sourcing;
  std::map<std::string, std::string> attributes;
  bool operator==(const PartChange&) const = default;
};

struct BoardChanges {
  std::optional<Outline> outline;
  std::vector<Cutout> cutouts;
  std::vector<std::string> remove_cutouts;
  std::optional<std::uint32_t> layers;
  std::optional<Expr> thickness;
  std::optional<Copper> copper;
  std::optional<std::string> process;
  std::optional<MaskColor> mask;
  std::optional<SilkColor> silk;
  std::optional<Finish> finish;
  std::optional<bool> castellated;
  std::vector<NetClass> net_classes;
  std::vector<std::string> remove_net_classes;
  Rules rules;  // the rules it sets; an unset rule stays as it is
  std::vector<std::string> reset;
  std::map<std::string, std::string> insert_before;
  bool operator==(const BoardChanges&) const = default;
};

// A router's result: replaces the automatic, unlocked copper of the listed nets
// (of every net when "nets" is empty).
struct AutoRoutes {
  std::vector<std::string> nets;
  std::vector<Track> tracks;
  std::vector<Via> vias;
  bool operator==(const AutoRoutes&) const = default;
};

struct LayoutChanges {
  std::map<PartPath, Placement> place;
  std::vector<PartPath> remove_place;
  std::map<PartPath, DesignatorPlacement> designators;
  std::vector<PartPath> remove_designators;
  std::map<PartPath, std::map<std::string, LegendPlacement>> legends;
  std::vector<std::string> remove_legends;  // a part path, optionally "#" and a pin number
  std::vector<PlacementConstraint> constraints;
  std::vector<std::string> remove_constraints;
  std::vector<Track> tracks;
  std::vector<std::string> remove_tracks;
  std::vector<Via> vias;
  std::vector<std::string> remove_vias;
  std::optional<AutoRoutes> auto_routes;
  std::vector<Zone> zones;
  std::vector<std::string> remove_zones;
  std::vector<Keepout> keepouts;
  std::vector<std::string> remove_keepouts;
  std::vector<LayoutGraphic> graphics;
  std::vector<std::string> remove_graphics;
  std::map<std::string, std::string> insert_before;
  bool operator==(const LayoutChanges&) const = default;
};

struct SchematicChanges {
  std::optional<Sheet> sheet;
  std::map<PartPath, std::array<double, 2>> at;
  std::vector<PartPath> remove_at;
  std::map<PartPath, SymbolStyle> symbols;
  std::vector<PartPath> remove_symbols;
  std::map<std::string, Draw> draw;
  std::vector<std::string> remove_draw;
  std::vector<std::string> reset;
  bool operator==(const SchematicChanges&) const = default;
};

struct AssemblyChanges {
  std::optional<AssemblySide> side;
  // The one list whose absence and emptiness differ: a given list, empty or not,
  // replaces the design's excluded parts.
  std::optional<std::vector<PartPath>> exclude;
  std::map<PartPath, double> rotations;
  std::vector<PartPath> remove_rotations;
  std::map<PartPath, std::array<double, 2>> offsets;
  std::vector<PartPath> remove_offsets;
  bool operator==(const AssemblyChanges&) const = default;
};

struct ChecksChanges {
  std::vector<Waiver> waived;
  std::vector<std::string> remove_waived;
  bool operator==(const ChecksChanges&) const = default;
};

// An entry of "disconnect": a pin to take off every net, or a whole part or block.
using DisconnectTarget = PinOrPart;

struct Changes {
  std::optional<std::string> title;
  std::vector<BriefItem> brief;
  std::vector<std::string> remove_brief;
  std::vector<Parameter> parameters;
  std::vector<std::string> remove_parameters;
  std::optional<BoardChanges> board;
  std::vector<Block> blocks;
  std::vector<std::string> remove_blocks;
  std::vector<PartChange> parts;
  std::vector<std::string> remove_parts;
  std::vector<PartPath> remove_overrides;
  std::vector<DesignNet> nets;
  std::vector<std::string> remove_nets;
  std::vector<DisconnectTarget> disconnect;
  std::map<std::string, std::string> rename_nets;  // old name -> new name
  std::map<PinRef, std::map<std::string, PinSpec>> pinmux;
  std::vector<PinRef> remove_pinmux;
  std::map<PartPath, std::string> designators;
  std::vector<PartPath> remove_designators;
  std::optional<LayoutChanges> layout;
  std::optional<SchematicChanges> schematic;
  std::optional<AssemblyChanges> assembly;
  std::optional<ChecksChanges> checks;
  // list name -> id (for "nets", the net name) of the entry the list's new items go before
  std::map<std::string, std::string> insert_before;
  bool operator==(const Changes&) const = default;
};

// Reads a change record from its parsed JSON value: first the size check ("These
// changes are"), then the record, stopping at the first fault with its path.
std::expected<Changes, ModelErrors> parse_changes(const kv_json::Value& value);

// The record as a canonical JSON value: a list or map only when it has entries, a
// single value or section only when present (an empty section as {}). A number that
// is not finite cannot be written: it is refused with one error at its path, and
// nothing is written.
std::expected<kv_json::Value, ModelErrors> write_changes(const Changes& changes);

}  // namespace kv_model
