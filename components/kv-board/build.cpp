#include "kv-board/build.hpp"

#include <atomic>
#include <cassert>
#include <set>

#include "kv-board/artwork.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/layout.hpp"
#include "kv-board/legend.hpp"
#include "kv-board/part.hpp"
#include "kv-geom/boolean.hpp"

namespace kv_board {

namespace {

template <class T>
std::unexpected<std::string> fail(std::expected<T, std::string>& r) {
  return std::unexpected(std::move(r.error()));
}

// A caller's request to stop, read between the steps and between parts; a step that
// sees it ends the build early with `stopped` set and nothing failed.
struct StopCheck {
  const std::atomic<bool>* flag = nullptr;
  bool stopped = false;
  bool operator()() {
    if (!stopped && flag != nullptr && flag->load(std::memory_order_relaxed)) stopped = true;
    return stopped;
  }
};

constexpr Coord MASK_THICKNESS = 15'000;
constexpr double NM_PER_OUNCE = 35'000.0;

std::expected<PolygonSet, std::string> board_area(const OutlineShape& outline,
                                                  const std::vector<BoardCutout>& cutouts) {
  if (cutouts.empty()) return outline.polygons;
  constexpr const char* CONTEXT = "The board's cutouts";
  std::vector<PolygonSet> holes;
  holes.reserve(cutouts.size());
  for (const PolygonSet* set : cutout_polygon_refs<BoardCutout>(cutouts)) holes.push_back(*set);
  auto united = with_context(union_shapes(holes), CONTEXT);
  if (!united) return fail(united);
  return with_context(kv_geom::difference(outline.polygons, *united), CONTEXT);
}

// Steps 12 to 25 (parts, pads, holes, tracks, vias, zones, keep-outs, drawings, legends,
// copper items and their trees, decoupling groups, barriers, the design's own records)
// fill the frame here.
std::expected<void, std::string> build_parts(BuiltBoard& board, const BoardInput& input,
                                             StopCheck& stop) {
  const Rect box = board_outline_bounds(board.outline).value_or(Rect{});
  auto parked = park_unplaced_parts(input, box, board);
  if (!parked) return std::unexpected(std::move(parked.error()));
  board.parts.reserve(input.parts.size());
  std::optional<Rect> parked_box;
  for (std::size_t i = 0; i < input.parts.size(); ++i) {
    if (stop()) return {};
    const BoardPartInput& part = input.parts[i];
    PartSpot spot;
    if (part.placement.state == PartPlacement::State::NotPlaced) {
      const auto at = parked->find(i);
      assert(at != parked->end() && "every part without placement has a parked position");
      spot.parked = at->second;
    } else {
      spot.x = part.placement.x;
      spot.y = part.placement.y;
      spot.rotation = part.placement.rotate;
      spot.bottom = part.placement.side == kv_model::Side::bottom;
      spot.locked = part.placement.state == PartPlacement::State::Locked;
    }
    auto built = build_part(board, part, spot, input.pin_nets);
    if (!built) return built;
    if (!board.parts.back().placed)
      parked_box = Rect::union_opt(parked_box, board.parts.back().bounds);
  }
  board.parked_bounds = parked_box;
  return {};
}

std::expected<void, std::string> build_contents(BuiltBoard& board, const BoardInput& input,
                                                const DrawingSource& drawings, StopCheck& stop) {
  auto parts = build_parts(board, input, stop);
  if (!parts || stop()) return parts;
  board.design_tracks = input.tracks;
  board.design_vias = input.vias;
  board.design_zones = input.zones;
  board.design_graphics = input.graphics;
  if (auto r = build_tracks(board, input); !r || stop()) return r;
  if (auto r = build_vias(board, input); !r || stop()) return r;
  BoardArtwork art{board.drawings, board.texts};
  for (std::size_t i = 0; i < input.graphics.size(); ++i) {
    if (auto r = draw_board_graphic(art, input.graphics[i], i, drawings); !r) return r;
  }
  if (stop()) return {};
  // After the layout's graphics, so the legends keep clear of them; before the zones.
  if (auto r = place_board_legends(board, input); !r || stop()) return r;
  if (auto r = build_zones(board, input); !r || stop()) return r;
  if (auto r = build_design_keepouts(board, input); !r || stop()) return r;
  board.decoupling = board.decoupling_groups(input.decoupling);
  if (auto r = build_barriers(board); !r || stop()) return r;
  index_copper(board);
  return {};
}

}  // namespace

std::vector<CopperCode> board_copper_layers(std::uint32_t layers) {
  if (layers == 4) return {F_CU, IN1_CU, IN2_CU, B_CU};
  if (layers == 1) return {F_CU};
  return {F_CU, B_CU};
}

std::vector<StackEntry> board_stackup(const std::vector<CopperCode>& layers, Coord thickness,
                                      double outer_copper, double inner_copper) {
  using Kind = StackKind::Kind;
  std::vector<StackEntry> stack;
  stack.push_back({"F.Mask", StackKind{Kind::Mask, 0, 0, 0}, MASK_THICKNESS});
  std::vector<std::size_t> dielectrics;
  // A saturated weight makes each entry the largest i64: their sum needs 128 bits.
  kv_geom::I128 copper_sum = 0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const CopperCode code = layers[i];
    const double weight = code == F_CU || code == B_CU ? outer_copper : inner_copper;
    const Coord t = kv_geom::round_to_coord(weight * NM_PER_OUNCE);
    copper_sum += t;
    stack.push_back(
        {std::string(copper_layer_name(code)), StackKind{Kind::Copper, 0, code, weight}, t});
    if (i + 1 < layers.size() || layers.size() == 1) {
      dielectrics.push_back(stack.size());
      stack.push_back(
          {"Dielectric " + std::to_string(i + 1), StackKind{Kind::Dielectric, 0, 0, 0}, 0});
    }
  }
  const kv_geom::I128 n = layers.size() == 4 ? 3 : 1;
  const kv_geom::I128 d = (kv_geom::I128{thickness} - copper_sum) / n;
  const Coord each = d < 1 ? 0 : kv_geom::clamp_to_coord(d);
  for (std::size_t at : dielectrics) stack[at].thickness = each;
  if (layers.size() == 1) {
    stack.push_back({"Bottom", StackKind{Kind::Mask, 1, 0, 0}, 0});
  } else {
    stack.push_back({"B.Mask", StackKind{Kind::Mask, 1, 0, 0}, MASK_THICKNESS});
  }
  return stack;
}

std::vector<BoardNet> board_nets(const BoardInput& input) {
  std::set<std::string> names;
  for (const auto& [key, net] : input.pin_nets) names.insert(net);
  for (const auto& track : input.tracks) names.insert(track.net);
  for (const auto& via : input.vias) names.insert(via.net);
  for (const auto& zone : input.zones) names.insert(zone.net);
  std::vector<BoardNet> nets;
  nets.reserve(names.size());
  for (auto& [name, net_class] : net_class_of_names(input.net_classes, names))
    nets.push_back(BoardNet{std::move(name), net_class});
  return nets;
}

std::expected<BuiltBoard, std::string> build_board(const BoardInput& input,
                                                   const DrawingSource& drawings) {
  auto built = build_board(input, drawings, nullptr);
  if (built) return std::move(*built);
  return std::unexpected(std::move(std::get<std::string>(built.error())));
}

std::expected<BuiltBoard, FillError> build_board(const BoardInput& input,
                                                 const DrawingSource& drawings,
                                                 const std::atomic<bool>* cancel) {
  StopCheck stop{cancel};
  if (stop()) return std::unexpected(FillCancelled{});
  BuiltBoard board;
  board.copper_layers = board_copper_layers(input.layers);
  board.process = input.process;

  auto minimum = BoardRules::from_rule_set(input.process.minimum, "minimum");
  if (!minimum) return fail(minimum);
  board.minimum = *minimum;
  auto recommended = BoardRules::from_rule_set(input.process.recommended, "recommended");
  if (!recommended) return fail(recommended);
  board.recommended = *recommended;

  auto thickness = value_nm(input.thickness, "The board's thickness");
  if (!thickness) return fail(thickness);
  board.thickness = *thickness;
  board.stackup =
      board_stackup(board.copper_layers, board.thickness, input.outer_copper, input.inner_copper);

  auto outline = outline_shape(input.outline, drawings);
  if (!outline) return fail(outline);
  board.outline = std::move(*outline);

  board.cutouts.reserve(input.cutouts.size());
  for (const auto& cutout : input.cutouts) {
    auto shape =
        area_shape(cutout.area, CUTOUT_TOLERANCE, [&] { return "Cutout `" + cutout.id + "`"; });
    if (!shape) return fail(shape);
    board.cutouts.push_back(BoardCutout{cutout.id, std::move(*shape)});
  }
  auto area = board_area(board.outline, board.cutouts);
  if (!area) return fail(area);
  board.area = std::move(*area);

  board.nets = board_nets(input);
  auto classes = board_net_classes(input.net_classes, board.recommended);
  if (!classes) return fail(classes);
  board.classes = std::move(*classes);

  board.mask_colour = input.mask;
  board.finish = input.finish;
  board.silk_colour = input.silk;

  if (stop()) return std::unexpected(FillCancelled{});
  auto contents = build_contents(board, input, drawings, stop);
  if (!contents) return std::unexpected(std::move(contents.error()));
  if (stop.stopped) return std::unexpected(FillCancelled{});
  return board;
}

}  // namespace kv_board
