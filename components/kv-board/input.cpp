#include "kv-board/input.hpp"

#include "kv-geom/arc.hpp"

namespace kv_board {

namespace {

const kv_model::ResolvedPlacement* find_placement(const kv_model::ResolvedLayout& layout,
                                                  std::string_view path) {
  auto parsed = kv_model::parse_part_path(path);
  if (!parsed) return nullptr;
  const auto it = layout.place.find(*parsed);
  return it == layout.place.end() ? nullptr : &it->second;
}

template <class Map>
auto find_entry(const Map& map, std::string_view path) -> const typename Map::mapped_type* {
  auto parsed = kv_model::parse_part_path(path);
  if (!parsed) return nullptr;
  const auto it = map.find(*parsed);
  return it == map.end() ? nullptr : &it->second;
}

kv_model::Side flipped(kv_model::Side side) {
  return side == kv_model::Side::top ? kv_model::Side::bottom : kv_model::Side::top;
}

std::expected<BoardInput, std::string> prepare(const kv_model::ResolvedDesign& design,
                                               CircuitBundle bundle,
                                               std::expected<BoardProcess, std::string> process) {
  if (!process) return std::unexpected(std::move(process.error()));
  const kv_model::ResolvedBoard& board = *design.board;
  BoardInput input;
  input.rules = board.rules;
  input.outline = board.outline;
  input.cutouts = board.cutouts;
  input.net_classes = board.net_classes;
  input.process_key = board.process;
  input.thickness = board.thickness;
  input.outer_copper = board.copper.outer;
  input.inner_copper = board.copper.inner;
  input.layers = board.layers;
  input.castellated = board.castellated;
  input.mask = board.mask;
  input.finish = board.finish;
  input.silk = board.silk;
  input.process = std::move(*process);

  input.parts.reserve(bundle.parts.size());
  for (BundlePart& part : bundle.parts) {
    BoardPartInput entry;
    entry.path = part.path;
    entry.placement = resolve_placement(design.layout, part);
    if (part.designator) {
      entry.designator = *part.designator;
    } else if (const auto* fallback = find_entry(design.designators, part.path)) {
      entry.designator = *fallback;
    }
    if (const auto* settings = find_entry(design.layout.designators, part.path))
      entry.designator_settings = *settings;
    if (const auto* legends = find_entry(design.layout.legends, part.path))
      entry.legend_settings = *legends;
    entry.part = std::move(part);
    input.parts.push_back(std::move(entry));
  }
  // A pin listed under two nets belongs to the later one.
  for (const BundleNet& net : bundle.nets) {
    for (const NetMember& member : net.members) {
      input.pin_nets.insert_or_assign({member.part, member.pin}, net.name);
    }
  }
  input.tracks = design.layout.tracks;
  input.vias = design.layout.vias;
  input.zones = design.layout.zones;
  input.keepouts = design.layout.keepouts;
  input.graphics = design.layout.graphics;
  input.decoupling = std::move(bundle.decoupling);
  input.waivers = design.checks.waived;
  return input;
}

}  // namespace

PartPlacement resolve_placement(const kv_model::ResolvedLayout& layout, const BundlePart& part) {
  using State = PartPlacement::State;
  if (const auto* own = find_placement(layout, part.path)) {
    return PartPlacement{own->at.x, own->at.y, own->rotate, own->side,
                         own->locked ? State::Locked : State::Placed};
  }
  if (!part.in_block) return {};
  const BlockPosition& inner = *part.in_block;
  std::string_view prefix = part.path;
  while (true) {
    const auto cut = prefix.rfind('/');
    if (cut == std::string_view::npos) return {};
    prefix = prefix.substr(0, cut);
    const auto* block = find_placement(layout, prefix);
    if (block == nullptr) continue;
    const bool block_bottom = block->side == kv_model::Side::bottom;
    const auto [c, s] = kv_geom::exact_cos_sin(block->rotate);
    double dx = inner.x * c - inner.y * s;
    const double dy = inner.x * s + inner.y * c;
    if (block_bottom) dx = -dx;
    PartPlacement out;
    out.x = block->at.x + dx;
    out.y = block->at.y + dy;
    const double turned = inner.side == kv_model::Side::bottom ? inner.rotate - block->rotate
                                                               : inner.rotate + block->rotate;
    out.rotate = kv_model::normalize_rotation(turned);
    out.side = block_bottom ? flipped(inner.side) : inner.side;
    out.state = block->locked || inner.locked ? State::Locked : State::Placed;
    return out;
  }
}

std::expected<BoardInput, std::string> prepare_board(const kv_model::ResolvedDesign& design,
                                                     CircuitBundle bundle) {
  if (!design.board) return std::unexpected(NO_BOARD_MESSAGE);
  return prepare(design, std::move(bundle), BoardProcess::resolve(*design.board));
}

std::expected<BoardInput, std::string> prepare_board(const kv_model::ResolvedDesign& design,
                                                     CircuitBundle bundle,
                                                     std::span<const kv_fabs::Profile> profiles) {
  if (!design.board) return std::unexpected(NO_BOARD_MESSAGE);
  return prepare(design, std::move(bundle), BoardProcess::resolve(profiles, *design.board));
}

}  // namespace kv_board
