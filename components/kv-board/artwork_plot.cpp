#include "kv-board/artwork.hpp"

#include <algorithm>

#include "kv-board/collect.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/mask.hpp"
#include "kv-board/pad.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/fracture.hpp"

namespace kv_board {

namespace {

constexpr std::uint8_t COPPER_CLASS = 0;
constexpr std::uint8_t SILK_CLASS = 1;
constexpr std::uint8_t MASK_CLASS = 2;
constexpr std::uint8_t PASTE_CLASS = 3;
constexpr std::uint8_t EDGE_CLASS = 6;
// Paste keeps this far from any hole, so it cannot run into the hole in reflow.
constexpr Coord PASTE_HOLE_MARGIN = 150'000;
constexpr ArcTolerance PASTE_TOLERANCE{.max_error = 5'000, .outside = true};
constexpr ArcTolerance CHAMFER_TOLERANCE{.max_error = 5'000, .outside = false};

using Opt = std::optional<std::string>;

bool owner_placed(const BuiltBoard& board, const ArtOwner& owner) {
  return owner.kind != ArtOwner::Kind::Part ||
         (owner.index < board.parts.size() && board.parts[owner.index].placed);
}

bool pad_placed(const BuiltBoard& board, const BoardPad& pad) {
  return pad.part < board.parts.size() && board.parts[pad.part].placed;
}

bool has_side(const std::vector<std::uint8_t>& sides, std::uint8_t side) {
  return std::find(sides.begin(), sides.end(), side) != sides.end();
}

Opt net_name(const BuiltBoard& board, std::optional<std::size_t> net) {
  if (!net || *net >= board.nets.size()) return std::nullopt;
  return board.nets[*net].name;
}

Aperture aperture_of(const BoardPadShape& shape) {
  using S = BoardPadShape;
  return std::visit(
      [&](const auto& s) -> Aperture {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, S::Circle>) {
          return {Aperture::Circle{s.diameter}};
        } else if constexpr (std::is_same_v<T, S::Rect>) {
          return {Aperture::Rectangle{s.width, s.height}};
        } else if constexpr (std::is_same_v<T, S::RoundRect>) {
          return {Aperture::RoundedRectangle{s.width, s.height, s.radius}};
        } else if constexpr (std::is_same_v<T, S::Oval>) {
          return {Aperture::Oval{s.width, s.height}};
        } else if constexpr (std::is_same_v<T, S::ChamferedRect>) {
          auto ring = shape.polygons(CHAMFER_TOLERANCE);
          if (!ring) return {Aperture::Polygon{}};
          return {Aperture::Polygon{std::move(ring->points)}};
        } else {
          return {Aperture::Polygon{s.points}};
        }
      },
      shape.shape);
}

ArtFlash pad_flash(const BuiltBoard& board, std::size_t i, const BoardPadShape& shape) {
  const BoardPad& pad = board.pads[i];
  return ArtFlash{aperture_of(shape),     net_name(board, pad.net),
                  pad_part_pin(board, i), pad.position,
                  pad.rotation,           ArtFunction::of(pad.function)};
}

// A drawing as regions (filled) or as one draw (its line or arc), non-conductor, no net.
std::expected<void, std::string> add_drawing(ArtLayer& layer, const BoardGraphic& g) {
  if (const auto* set = std::get_if<PolygonSet>(&g.shape))
    return add_regions(layer, *set, ArtFunction::non_conductor(), std::nullopt);
  ArtDraw draw;
  if (const auto* line = std::get_if<BoardGraphic::Line>(&g.shape)) {
    draw.piece.piece = TrackPiece::Line{line->a, line->b};
  } else {
    draw.piece.piece = std::get<kv_geom::CircularArc>(g.shape);
  }
  draw.width = g.width;
  draw.function = ArtFunction::non_conductor();
  layer.draws.push_back(std::move(draw));
  return {};
}

std::expected<void, std::string> add_layer_drawings(const BuiltBoard& board, ArtLayer& layer,
                                                    std::uint8_t kind, std::uint8_t index) {
  for (const BoardGraphic& g : board.drawings) {
    if (g.layer.kind != kind || g.layer.index != index || !owner_placed(board, g.owner)) continue;
    if (auto r = add_drawing(layer, g); !r) return r;
  }
  return {};
}

std::expected<ArtLayer, std::string> copper_layer(const BuiltBoard& board, CopperCode code,
                                                  std::span<const ZoneFill> fills) {
  ArtLayer layer;
  layer.layer = BoardLayer{COPPER_CLASS, code};
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (!pad.on_layer(code) || !pad_placed(board, pad)) continue;
    layer.flashes.push_back(pad_flash(board, i, pad.shape));
  }
  for (const BoardVia& via : board.vias) {
    if (std::find(via.layers.begin(), via.layers.end(), code) == via.layers.end()) continue;
    layer.flashes.push_back(ArtFlash{Aperture{Aperture::Circle{via.diameter}},
                                     net_name(board, via.net), std::nullopt, via.position, 0.0,
                                     ArtFunction::of(PadFunction{PadFunction::Kind::ViaPad})});
  }
  for (const BoardTrack& track : board.tracks) {
    if (track.layer != code) continue;
    for (const TrackPiece& piece : track.pieces)
      layer.draws.push_back(
          ArtDraw{piece, net_name(board, track.net), track.width, ArtFunction::conductor()});
  }
  for (const ZoneFill& fill : fills) {
    if (fill.layer != code) continue;
    const std::size_t first = layer.regions.size();
    if (auto r =
            add_regions(layer, fill.copper, ArtFunction::conductor(), net_name(board, fill.net));
        !r)
      return std::unexpected(std::move(r.error()));
    if (layer.regions.size() == first) continue;
    auto source = std::make_shared<ArtRegionSource>();
    source->polygons = fill.copper;
    source->rings.reserve(layer.regions.size() - first);
    for (std::size_t k = first; k < layer.regions.size(); ++k)
      source->rings.push_back(layer.regions[k].contour);
    layer.region_sets.push_back(ArtRegionSet{first, std::move(source)});
  }
  if (auto r = add_layer_drawings(board, layer, COPPER_CLASS, code); !r)
    return std::unexpected(std::move(r.error()));
  return layer;
}

std::expected<ArtLayer, std::string> mask_layer(const BuiltBoard& board, std::uint8_t side) {
  ArtLayer layer;
  layer.layer = BoardLayer{MASK_CLASS, side};
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (!has_side(pad.mask, side) || !pad_placed(board, pad)) continue;
    const auto grown = pad.mask_shape();
    if (!grown) continue;
    layer.flashes.push_back(pad_flash(board, i, *grown));
  }
  if (auto r = add_layer_drawings(board, layer, MASK_CLASS, side); !r)
    return std::unexpected(std::move(r.error()));
  return layer;
}

std::expected<ArtLayer, std::string> paste_layer(const BuiltBoard& board, std::uint8_t side,
                                                 const CopperTree& holes) {
  ArtLayer layer;
  layer.layer = BoardLayer{PASTE_CLASS, side};
  auto takes_part = [&](const BoardPad& pad) {
    return has_side(pad.paste, side) && pad_placed(board, pad);
  };
  // The cuts are independent booleans: made on the pool, kept by pad, and read in pad
  // order below so that the first failing pad is the one reported.
  using Cut = std::expected<std::optional<PolygonSet>, std::string>;
  auto cuts = collect_ordered<Cut, std::string>(board.pads.size(), [&](std::size_t i) {
    const BoardPad& pad = board.pads[i];
    if (!takes_part(pad) || !pad.paste_shape()) return ItemResult<Cut, std::string>{Cut{}};
    return ItemResult<Cut, std::string>{paste_around_holes(board, holes, i)};
  });
  if (!cuts) return std::unexpected(std::move(cuts.error()));
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (!takes_part(pad)) continue;
    const auto grown = pad.paste_shape();
    if (!grown) continue;
    Cut& cut = (*cuts)[i];
    if (!cut) return std::unexpected(std::move(cut.error()));
    if (*cut) {
      if (auto r =
              add_regions(layer, **cut, ArtFunction::of(pad.function), net_name(board, pad.net));
          !r)
        return std::unexpected(std::move(r.error()));
      continue;
    }
    layer.flashes.push_back(pad_flash(board, i, *grown));
  }
  if (auto r = add_layer_drawings(board, layer, PASTE_CLASS, side); !r)
    return std::unexpected(std::move(r.error()));
  return layer;
}

std::expected<ArtLayer, std::string> silk_layer(const BuiltBoard& board, std::uint8_t side) {
  ArtLayer layer;
  layer.layer = BoardLayer{SILK_CLASS, side};
  auto pieces = clip_silkscreen(board, side);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  for (const SilkPiece& piece : *pieces) {
    if (const auto* clipped = std::get_if<SilkPiece::Clipped>(&piece.piece)) {
      if (auto r = add_drawing(layer, clipped->graphic); !r) return std::unexpected(r.error());
      continue;
    }
    const BoardGraphic& g = board.drawings[piece.drawing()];
    if (!owner_placed(board, g.owner)) continue;
    if (auto r = add_drawing(layer, g); !r) return std::unexpected(r.error());
  }
  return layer;
}

ArtDrill drill_of(const BuiltBoard& board, const BoardHole& hole) {
  ArtDrill drill;
  drill.shape = hole.shape;
  drill.centre = hole.centre;
  drill.start = hole.start;
  drill.end = hole.end;
  drill.diameter = hole.diameter;
  drill.plated = hole.plated;
  drill.kind = hole.kind;
  if (hole.owner.kind == HoleOwner::Kind::Pad) {
    if (hole.owner.index < board.pads.size()) {
      drill.net = net_name(board, board.pads[hole.owner.index].net);
      drill.pin = pad_part_pin(board, hole.owner.index);
    }
  } else if (hole.owner.index < board.vias.size()) {
    drill.net = net_name(board, board.vias[hole.owner.index].net);
  }
  return drill;
}

}  // namespace

const PolygonSet* ArtLayer::region_polygons(std::size_t first, std::size_t end) const {
  for (const ArtRegionSet& set : region_sets) {
    if (set.first != first || !set.source) continue;
    const auto& rings = set.source->rings;
    if (end < first || end - first != rings.size() || end > regions.size()) return nullptr;
    for (std::size_t k = 0; k < rings.size(); ++k)
      if (regions[first + k].contour != rings[k]) return nullptr;
    return &set.source->polygons;
  }
  return nullptr;
}

const ArtLayer* Artwork::layer(std::uint8_t kind, std::uint8_t index) const {
  for (const ArtLayer& l : layers) {
    if (l.layer.kind == kind && (kind == EDGE_CLASS || l.layer.index == index)) return &l;
  }
  return nullptr;
}

std::string art_layer_name(const BoardLayer& layer) {
  if (layer.kind == COPPER_CLASS) return std::string(copper_layer_name(layer.index));
  if (layer.kind == EDGE_CLASS) return "Edge.Cuts";
  std::string side = layer.index == 0 ? "F." : "B.";
  switch (layer.kind) {
    case SILK_CLASS:
      return side + "Silkscreen";
    case MASK_CLASS:
      return side + "Mask";
    case PASTE_CLASS:
      return side + "Paste";
    case 4:
      return side + "Fab";
    case 5:
      return side + "Courtyard";
    default:
      return side + "Unknown";
  }
}

std::expected<void, std::string> add_regions(ArtLayer& layer, const PolygonSet& polygons,
                                             ArtFunction function, const Opt& net) {
  auto rings = with_context(kv_geom::fracture_polygon(polygons),
                            [&] { return "A region on " + art_layer_name(layer.layer); });
  if (!rings) return std::unexpected(std::move(rings.error()));
  for (auto& ring : *rings) layer.regions.push_back(ArtRegion{std::move(ring), net, function});
  return {};
}

std::optional<PartPin> pad_part_pin(const BuiltBoard& board, std::size_t pad) {
  if (pad >= board.pads.size()) return std::nullopt;
  const BoardPad& p = board.pads[pad];
  if (p.number.empty() || p.part >= board.parts.size()) return std::nullopt;
  const BoardPart& part = board.parts[p.part];
  return PartPin{part.designator.empty() ? part.id : part.designator, p.number};
}

std::expected<std::optional<PolygonSet>, std::string> paste_around_holes(const BuiltBoard& board,
                                                                         const CopperTree& holes,
                                                                         std::size_t index) {
  const BoardPad& pad = board.pads[index];
  if (pad.paste.empty()) return std::nullopt;
  const Coord m = std::max<Coord>({pad.paste_margin.first, pad.paste_margin.second, 0});
  const Coord reach = kv_geom::sat_add(kv_geom::sat_add(m, m), PASTE_HOLE_MARGIN);
  const Rect box = pad.stroke.bounds();
  bool any = false;
  for (std::size_t h : holes.query(box.inflate(reach))) {
    if (h >= board.holes.size()) continue;
    const Rect hb = hole_stroke(board.holes[h]).bounds();
    if (!boxes_within(box, hb, reach)) continue;
    any = true;
    break;
  }
  if (!any) return std::nullopt;
  auto context = [&] { return "The paste of " + board.pad_phrase(index); };
  const auto shape = pad.paste_shape();
  if (!shape) return std::nullopt;
  auto paste = pad_stroke(*shape, pad.rotation, pad.position, context);
  if (!paste) return std::unexpected(std::move(paste.error()));
  const auto near = holes_near_stroke(board, holes, pad.stroke);
  if (near.empty()) return std::nullopt;
  auto wrap = [&](std::string message) { return context() + ": " + message; };
  kv_geom::BooleanInput input;
  auto opening = paste->outline(0, PASTE_TOLERANCE);
  if (!opening) return std::unexpected(wrap(std::move(opening.error())));
  input.add_subject(*opening);
  for (std::size_t h : near) {
    auto grown = hole_stroke(board.holes[h]).outline(PASTE_HOLE_MARGIN, PASTE_TOLERANCE);
    if (!grown) return std::unexpected(wrap(std::move(grown.error())));
    input.add_clip(*grown);
  }
  auto cut = with_context(
      kv_geom::boolean_op_owned(input, kv_geom::BooleanOp::Difference, kv_geom::FillRule::NonZero),
      context);
  if (!cut) return std::unexpected(std::move(cut.error()));
  return std::optional<PolygonSet>(std::move(*cut));
}

std::expected<Artwork, std::string> build_artwork(const BuiltBoard& board,
                                                  std::span<const ZoneFill> fills) {
  Artwork art;
  art.layers.reserve(board.copper_layers.size() + 6);
  for (CopperCode code : board.copper_layers) {
    auto layer = copper_layer(board, code, fills);
    if (!layer) return std::unexpected(std::move(layer.error()));
    art.layers.push_back(std::move(*layer));
  }
  const CopperTree holes = board_hole_index(board);
  for (std::uint8_t side : {std::uint8_t{0}, std::uint8_t{1}}) {
    auto mask = mask_layer(board, side);
    if (!mask) return std::unexpected(std::move(mask.error()));
    art.layers.push_back(std::move(*mask));
    auto paste = paste_layer(board, side, holes);
    if (!paste) return std::unexpected(std::move(paste.error()));
    art.layers.push_back(std::move(*paste));
    auto silk = silk_layer(board, side);
    if (!silk) return std::unexpected(std::move(silk.error()));
    art.layers.push_back(std::move(*silk));
  }
  for (const Path& path : board.outline.paths) art.profile.push_back(path);
  for (const BoardCutout& cutout : board.cutouts)
    for (const Path& path : cutout.shape.paths) art.profile.push_back(path);
  art.drills.reserve(board.holes.size());
  for (const BoardHole& hole : board.holes) art.drills.push_back(drill_of(board, hole));
  return art;
}

}  // namespace kv_board
