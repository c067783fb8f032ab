// Reading a board's `setup`: the margins, origins and stack-up an import
// needs; every other child is kept as written.
#include "kv-kicad/board/board.hpp"

namespace kv_kicad {

namespace {

template <class T>
std::unexpected<KicadError> fail(T& result) {
  return std::unexpected(std::move(result.error()));
}

bool is_headed(const Sexpr& node) {
  return !node.items.empty() && node.items[0].kind == Sexpr::Kind::Symbol;
}

KicadResult<void> read_number_into(const Sexpr& node, std::optional<double>& slot) {
  auto v = node.number_at(0);
  if (!v) return fail(v);
  slot = *v;
  return {};
}

KicadResult<void> read_text_into(const Sexpr& node, std::optional<std::string>& slot) {
  auto v = node.text_at(0);
  if (!v) return fail(v);
  slot = std::move(*v);
  return {};
}

KicadResult<KicadStackupLayer> read_stackup_layer(const Sexpr& node) {
  KicadStackupLayer layer;
  const auto names = leading_atom_texts(node.args());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) layer.name += ' ';
    layer.name += names[i];
  }
  for (const Sexpr& child : node.args()) {
    if (child.is_atom()) continue;
    const std::string_view head = is_headed(child) ? child.head() : std::string_view{};
    KicadResult<void> read;
    if (head == "type") {
      read = read_text_into(child, layer.type);
    } else if (head == "color") {
      read = read_text_into(child, layer.color);
    } else if (head == "material") {
      read = read_text_into(child, layer.material);
    } else if (head == "thickness") {
      read = read_number_into(child, layer.thickness);
    } else if (head == "epsilon_r") {
      read = read_number_into(child, layer.epsilon_r);
    } else if (head == "loss_tangent") {
      read = read_number_into(child, layer.loss_tangent);
    } else {
      layer.extras.push_back(child);
    }
    if (!read) return fail(read);
  }
  return layer;
}

KicadResult<KicadPoint> read_point(const Sexpr& node) {
  auto xy = node.xy();
  if (!xy) return fail(xy);
  return KicadPoint{xy->first, xy->second};
}

}  // namespace

std::vector<std::string> leading_atom_texts(std::span<const Sexpr> nodes) {
  std::vector<std::string> texts;
  for (const Sexpr& node : nodes) {
    if (node.is_list()) break;
    texts.push_back(node.text);
  }
  return texts;
}

KicadResult<KicadStackup> read_board_stackup(const Sexpr& node) {
  KicadStackup stackup;
  for (const Sexpr& child : node.args()) {
    if (child.is_atom()) continue;
    if (!is_headed(child)) {
      stackup.extras.push_back(child);
      continue;
    }
    const std::string_view head = child.head();
    if (head == "layer") {
      auto layer = read_stackup_layer(child);
      if (!layer) return fail(layer);
      stackup.layers.push_back(std::move(*layer));
    } else if (head == "copper_finish") {
      if (auto r = read_text_into(child, stackup.copper_finish); !r) return fail(r);
    } else if (head == "edge_connector") {
      if (auto r = read_text_into(child, stackup.edge_connector); !r) return fail(r);
    } else if (head == "dielectric_constraints") {
      stackup.dielectric_constraints = child.is_true();
    } else if (head == "castellated_pads") {
      stackup.castellated_pads = child.is_true();
    } else if (head == "edge_plating") {
      stackup.edge_plating = child.is_true();
    } else {
      stackup.extras.push_back(child);
    }
  }
  return stackup;
}

KicadResult<KicadSetup> read_kicad_setup(const Sexpr& node) {
  KicadSetup setup;
  for (const Sexpr& child : node.args()) {
    if (child.is_atom()) continue;
    if (!is_headed(child)) {
      setup.extras.push_back(child);
      continue;
    }
    const std::string_view head = child.head();
    KicadResult<void> read;
    if (head == "pad_to_mask_clearance") {
      read = read_number_into(child, setup.pad_to_mask_clearance);
    } else if (head == "solder_mask_min_width") {
      read = read_number_into(child, setup.solder_mask_min_width);
    } else if (head == "pad_to_paste_clearance") {
      read = read_number_into(child, setup.pad_to_paste_clearance);
    } else if (head == "pad_to_paste_clearance_ratio") {
      read = read_number_into(child, setup.pad_to_paste_clearance_ratio);
    } else if (head == "aux_axis_origin" || head == "grid_origin") {
      auto point = read_point(child);
      if (!point) return fail(point);
      (head == "grid_origin" ? setup.grid_origin : setup.aux_axis_origin) = *point;
    } else if (head == "allow_soldermask_bridges_in_footprints") {
      setup.allow_soldermask_bridges_in_footprints = child.is_true();
    } else if (head == "stackup") {
      auto stackup = read_board_stackup(child);
      if (!stackup) return fail(stackup);
      setup.stackup = std::move(*stackup);
    } else {
      setup.extras.push_back(child);
    }
    if (!read) return fail(read);
  }
  return setup;
}

}  // namespace kv_kicad
