#include "kv-board/debug_text.hpp"

#include <array>
#include <string_view>

namespace kv_board {
namespace {

using kv_geom::DebugRecord;

// Fields whose form is not their C++ type's: a copper code and a side.
struct CopperField {
  CopperCode layer;
};
void write_debug(std::string& out, CopperField f) {
  write_debug_copper_layer(out, f.layer);
}

struct SideField {
  bool bottom;
};
void write_debug(std::string& out, SideField f) {
  out += f.bottom ? "Bottom" : "Top";
}

}  // namespace

void write_debug_copper_layer(std::string& out, CopperCode layer) {
  // The codes 0 to 3 are the copper layers' own order, top down.
  if (layer > B_CU) {
    out += '?';
    return;
  }
  kv_model::write_debug(out,
                        kv_model::CopperLayer(static_cast<kv_model::CopperLayer::Value>(layer)));
}

void write_debug(std::string& out, const IndexRange& range) {
  out += std::to_string(range.begin);
  out += "..";
  out += std::to_string(range.end);
}

void write_debug(std::string& out, const BoardPart& part) {
  DebugRecord(out, "Component")
      .field("path", part.id)
      .field("designator", part.designator)
      .field("value", part.value)
      .field("footprint", part.footprint)
      .field("at", part.position)
      .field("rotation", part.rotation)
      .field("side", SideField{part.bottom})
      .field("locked", part.locked)
      .field("dnp", part.do_not_place)
      .field("placed", part.placed)
      .field("transform", part.transform)
      .field("pads", part.pads)
      .field("courtyard", part.courtyard)
      .field("bounds", part.bounds)
      .field("mount", part.mount)
      .field("fiducial", part.fiducial)
      .field("exclude_from_bom", part.exclude_from_bom)
      .field("exclude_from_position", part.exclude_from_position)
      .field("body", part.body)
      .field("model", part.model)
      .field("pin1", part.pin1);
}

void write_debug(std::string& out, const StackKind& kind) {
  switch (kind.kind) {
    case StackKind::Kind::Copper:
      DebugRecord(out, "Copper")
          .field("layer", CopperField{kind.layer})
          .field("ounces", kind.weight);
      return;
    case StackKind::Kind::Mask:
      out += "Mask(";
      out += kind.side == 0 ? "Top" : "Bottom";
      out += ')';
      return;
    case StackKind::Kind::Dielectric:
      out += "Dielectric";
      return;
  }
}

void write_debug(std::string& out, const StackEntry& layer) {
  DebugRecord(out, "StackLayer")
      .field("name", layer.name)
      .field("kind", layer.kind)
      .field("thickness", layer.thickness);
}

void write_debug_stackup(std::string& out, Coord thickness, const std::vector<StackEntry>& layers) {
  DebugRecord(out, "Stackup").field("thickness", thickness).field("layers", layers);
}

}  // namespace kv_board
