#include "kv-specctra/design.hpp"

#include "kv-specctra/images.hpp"
#include "kv-specctra/keepouts.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/network.hpp"
#include "kv-specctra/writer.hpp"

namespace kv_specctra {

std::expected<DsnExport, SpecctraError> write_specctra_design(const kv_board::BuiltBoard& board,
                                                              const DsnOptions& options) {
  const auto margin = margin_nm(options);
  if (!margin) return std::unexpected(margin.error());
  if (auto outline = check_outline(board); !outline) return std::unexpected(outline.error());

  const NetNames nets = net_names(board);
  const std::vector<std::string> components = component_names(board);
  const std::set<kv_board::CopperCode> planes = plane_layers(board, options);

  DsnExport out;
  SexprWriter writer;
  write_design_head(writer, options);
  PadstackRegistry vias;
  std::vector<std::string> class_vias;
  write_structure_rules(writer, board, *margin, planes, vias, class_vias);
  const auto via_padstacks = register_board_vias(board, options, vias);
  KeepoutCounts keepouts;
  if (auto r = write_keepouts_and_planes(writer, board, nets, planes, keepouts); !r) {
    return std::unexpected(r.error());
  }
  writer.close();  // structure

  auto tables = prepare_images(board, components);
  if (!tables) return std::unexpected(tables.error());
  write_placement(writer, *tables);
  write_library(writer, *tables, vias);

  NetworkCounts network;
  write_network(writer, board, nets, tables->pin_refs, class_vias, *margin, network);
  write_wiring(writer, board, nets, via_padstacks, options, network);
  writer.close();  // pcb

  out.text = writer.finish();
  out.router_args = router_args(board, *margin);
  out.unplaced_parts = std::move(tables->unplaced_parts);
  out.components = tables->components;
  out.pins = tables->pins;
  out.nets = network.nets;
  out.classes = network.classes;
  out.class_pairs = network.class_pairs;
  out.padstacks = tables->pad_padstacks.entries().size() + vias.entries().size();
  out.images = tables->image_registry.entries().size();
  out.keepouts = keepouts.keepouts;
  out.planes = keepouts.planes;
  out.wires = network.wires;
  out.vias = network.vias;
  return out;
}

}  // namespace kv_specctra
