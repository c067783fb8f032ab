// Scene meshes and strips, the pour triangulation cache and the layer groups.
#include "kv-board/scene.hpp"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "kv-board/artwork.hpp"
#include "kv-board/collect.hpp"
#include "kv-board/copper.hpp"
#include "kv-board/mask.hpp"
#include "kv-board/pad.hpp"
#include "kv-geom/stroke.hpp"
#include "kv-model/siphash.hpp"

namespace kv_board {

namespace {

float to_f32_mm(Coord v) {
  return static_cast<float>(static_cast<double>(v) / 1'000'000.0);
}

void append_point(std::vector<float>& out, Point p) {
  out.push_back(to_f32_mm(p.x));
  out.push_back(to_f32_mm(p.y));
}

std::uint32_t count32(std::size_t n) {
  return static_cast<std::uint32_t>(n);
}

// Differences clamp at the 64-bit limits so that far-apart points still compare soundly.
I128 saturating_sub(Coord a, Coord b) {
  const I128 d = I128{a} - I128{b};
  return std::clamp<I128>(d, std::numeric_limits<Coord>::min(), std::numeric_limits<Coord>::max());
}

bool ring_is_convex(std::span<const Point> ring) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = ring[i], q = ring[(i + 1) % n], r = ring[(i + 2) % n];
    const I128 ax = saturating_sub(q.x, p.x), ay = saturating_sub(q.y, p.y);
    const I128 bx = saturating_sub(r.x, p.x), by = saturating_sub(r.y, p.y);
    if (ax * by < ay * bx) return false;
  }
  return true;
}

std::string subject_error(std::string_view subject, const kv_geom::GeomError& error) {
  return std::string(subject) + ": " + error.fmt();
}

}  // namespace

// ---- meshes ----

void SceneMesh::push_ring(std::span<const Point> ring, std::uint32_t owner) {
  if (ring.size() < 3) return;
  ring_starts.push_back(count32(ring_vertices.size() / 2));
  ring_owners.push_back(owner);
  for (Point p : ring) append_point(ring_vertices, p);
}

void SceneMesh::push_triangles(std::span<const Point> points,
                               std::span<const std::uint32_t> tri_indices, std::uint32_t owner) {
  const std::size_t c = tri_indices.size() / 3;
  if (c == 0) return;
  const std::uint32_t base = count32(vertices.size() / 2);
  for (Point p : points) append_point(vertices, p);
  for (std::uint32_t i : tri_indices) indices.push_back(i + base);
  if (!runs.empty() && runs.back().first == owner) {
    runs.back().second += count32(c);
  } else {
    runs.emplace_back(owner, count32(c));
  }
}

void SceneMesh::push_capsule(Point a, Point b, Coord width, std::uint32_t owner) {
  if (width <= 0) return;
  const float x0 = to_f32_mm(a.x), y0 = to_f32_mm(a.y), x1 = to_f32_mm(b.x), y1 = to_f32_mm(b.y);
  const double radius = static_cast<double>(width) / 2.0;
  std::uint64_t f = 0;
  if (x0 == x1 && y0 == y1) {
    f = (SCENE_TOLERANCE.segments(radius, 360.0) + 3) / 4;
  } else {
    f = (SCENE_TOLERANCE.segments(radius, 180.0) + 1) / 2;
  }
  const std::uint64_t segments = std::clamp<std::uint64_t>(2 * f, 2, 8'192);
  capsules.insert(capsules.end(), {x0, y0, x1, y1, to_f32_mm(width)});
  capsule_segments.push_back(static_cast<std::uint16_t>(segments));
  capsule_owners.push_back(owner);
}

std::expected<void, std::string> SceneMesh::push_polygons(const PolygonSet& set,
                                                          std::uint32_t owner) {
  if (set.polygons.size() == 1 && set.polygons[0].holes.empty() &&
      set.polygons[0].outer.points.size() >= 3 && ring_is_convex(set.polygons[0].outer.points)) {
    push_ring(set.polygons[0].outer.points, owner);
    return {};
  }
  auto mesh = kv_geom::triangulate_polygon(set);
  if (!mesh) return std::unexpected(subject_error("A shape of the board scene", mesh.error()));
  push_triangles(mesh->points, mesh->indices, owner);
  return {};
}

std::expected<void, std::string> SceneMesh::push_track_piece(const TrackPiece& piece, Coord width,
                                                             std::uint32_t owner) {
  if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) {
    push_capsule(line->a, line->b, width, owner);
    return {};
  }
  auto outline =
      kv_geom::stroke(std::get<kv_geom::CircularArc>(piece.piece), width, SCENE_TOLERANCE);
  if (!outline) return std::unexpected(subject_error("An arc of the board scene", outline.error()));
  return push_polygons(*outline, owner);
}

std::expected<void, std::string> SceneMesh::push_stroke(const Stroke& stroke, std::uint32_t owner) {
  if (const auto* p = std::get_if<Point>(&stroke.shape)) {
    push_capsule(*p, *p, stroke.width, owner);
    return {};
  }
  if (const auto* s = std::get_if<Segment>(&stroke.shape)) {
    push_capsule(s->a, s->b, stroke.width, owner);
    return {};
  }
  auto outline = stroke.outline(0, SCENE_TOLERANCE);
  if (!outline) return std::unexpected(outline.error());
  return push_polygons(*outline, owner);
}

void SceneStrip::push_polyline(std::span<const Point> line, std::uint32_t owner) {
  if (line.empty()) return;
  strip_starts.push_back(count32(points.size() / 2));
  strip_owners.push_back(owner);
  for (Point p : line) append_point(points, p);
}

std::expected<void, std::string> StripSet::add_piece(std::string_view owners, Coord width,
                                                     std::uint32_t owner, const ScenePiece& piece) {
  auto [it, fresh] = entries_.try_emplace({owners, width});
  Entry& entry = it->second;
  if (fresh) {
    entry.strip.width = static_cast<double>(width) / 1'000'000.0;
    entry.strip.kind = kind_;
    entry.strip.layer = layer_;
    entry.strip.owners = owners;
  }
  std::vector<Point> points;
  if (const auto* line = std::get_if<TrackPiece::Line>(&piece)) {
    points = {line->a, line->b};
  } else {
    auto flat = std::get<kv_geom::CircularArc>(piece).flatten(SCENE_TOLERANCE);
    if (!flat) return std::unexpected(subject_error("An arc of the board scene", flat.error()));
    points = std::move(*flat);
  }
  assert(!points.empty() && "a piece has two ends");
  const Point last = points.back();
  if (entry.last && entry.last->first == owner && points.front() == entry.last->second) {
    const Point first = points.front();
    std::size_t k = 1;
    while (k < points.size() && points[k] == first) ++k;
    for (; k < points.size(); ++k) append_point(entry.strip.points, points[k]);
  } else {
    entry.strip.push_polyline(points, owner);
  }
  entry.last = std::pair{owner, last};
  return {};
}

std::vector<SceneStrip> StripSet::strips() && {
  std::vector<SceneStrip> out;
  out.reserve(entries_.size());
  for (auto& [key, entry] : entries_) out.push_back(std::move(entry.strip));
  return out;
}

void SceneGroupGeometry::extend(SceneGroupGeometry other) {
  for (auto& m : other.meshes) meshes.push_back(std::move(m));
  for (auto& s : other.strips) strips.push_back(std::move(s));
}

namespace {

constexpr std::string_view SIDE_LAYERS[5][2] = {
    {"", ""},
    {"F.Silkscreen", "B.Silkscreen"},
    {"F.Mask", "B.Mask"},
    {"F.Paste", "B.Paste"},
    {"F.Fab", "B.Fab"},
};

std::string_view mark_layer_name(std::uint8_t layer_kind, std::uint8_t index) {
  if (layer_kind == 0) return copper_layer_name(index);
  return SIDE_LAYERS[layer_kind][index & 1];
}

std::string_view owner_word(const ArtOwner& owner) {
  return owner.kind == ArtOwner::Kind::Part ? "components" : "graphics";
}

// A drawn path element as a scene piece; none for a filled area.
std::optional<ScenePiece> mark_piece(const BoardGraphic& mark) {
  if (const auto* line = std::get_if<BoardGraphic::Line>(&mark.shape))
    return ScenePiece{TrackPiece::Line{line->a, line->b}};
  if (const auto* arc = std::get_if<kv_geom::CircularArc>(&mark.shape)) return ScenePiece{*arc};
  return std::nullopt;
}

}  // namespace

std::expected<SceneGroupGeometry, std::string> build_mark_layer(std::span<const BoardGraphic> marks,
                                                                std::uint8_t layer_kind,
                                                                std::uint8_t index,
                                                                std::string_view kind) {
  const std::string_view layer = mark_layer_name(layer_kind, index);
  SceneMesh components = SceneMesh::of(kind, layer, "components");
  SceneMesh graphics = SceneMesh::of(kind, layer, "graphics");
  StripSet strips(layer, kind);
  for (const BoardGraphic& mark : marks) {
    if (mark.layer.kind != layer_kind || mark.layer.index != index) continue;
    const auto owner = count32(mark.owner.index);
    if (auto piece = mark_piece(mark)) {
      if (auto r = strips.add_piece(owner_word(mark.owner), mark.width, owner, *piece); !r)
        return std::unexpected(r.error());
    } else {
      SceneMesh& mesh = mark.owner.kind == ArtOwner::Kind::Part ? components : graphics;
      if (auto r = mesh.push_polygons(std::get<PolygonSet>(mark.shape), owner); !r)
        return std::unexpected(r.error());
    }
  }
  SceneGroupGeometry out;
  out.meshes.push_back(std::move(components));
  out.meshes.push_back(std::move(graphics));
  out.strips = std::move(strips).strips();
  return out;
}

// ---- pour triangulation cache ----

namespace {

// The key's byte stream, fed to the hasher a few kilobytes at a time: a large pour is
// megabytes of points.
class KeyStream {
 public:
  void word(std::uint64_t v) {
    if (used_ + 8 > sizeof buffer_) flush();
    for (int i = 0; i < 8; ++i) buffer_[used_ + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    used_ += 8;
  }
  void ring(const kv_geom::Contour& ring) {
    word(ring.points.size());
    for (Point p : ring.points) {
      word(static_cast<std::uint64_t>(p.x));
      word(static_cast<std::uint64_t>(p.y));
    }
  }
  std::uint64_t finish() {
    flush();
    return hasher_.finish();
  }

 private:
  void flush() {
    hasher_.write(std::string_view(buffer_, used_));
    used_ = 0;
  }
  kv_model::SipHasher13 hasher_;
  char buffer_[4096];
  std::size_t used_ = 0;
};

}  // namespace

std::uint64_t pour_key(const Polygon& polygon) {
  KeyStream key;
  key.ring(polygon.outer);
  key.word(polygon.holes.size());
  for (const auto& hole : polygon.holes) key.ring(hole);
  return key.finish();
}

std::uint64_t PourTriangleCache::key_of(const Polygon& polygon) const {
  return key_ != nullptr ? key_(polygon) : pour_key(polygon);
}

PourTriangleCache& PourTriangleCache::shared() {
  static PourTriangleCache* cache = new PourTriangleCache();  // lives to the process's end
  return *cache;
}

std::expected<SharedPourTriangles, std::string> PourTriangleCache::get(const Polygon& polygon) {
  const std::uint64_t key = key_of(polygon);
  {
    std::lock_guard guard(lock_);
    const std::uint64_t stamp = ++clock_;
    if (auto it = entries_.find(key); it != entries_.end() && it->second.polygon == polygon) {
      it->second.last_used = stamp;
      return it->second.triangles;
    }
  }
  auto mesh = triangulate_(PolygonSet::from_polygon(polygon));
  if (!mesh) return std::unexpected(subject_error("A pour of the board scene", mesh.error()));
  auto triangles = std::make_shared<const PourTriangles>(
      PourTriangles{std::move(mesh->points), std::move(mesh->indices)});
  const std::uint64_t weight = polygon.vertex_count() + triangles->vertices.size();

  std::lock_guard guard(lock_);
  Entry entry{polygon, triangles, ++clock_, weight};
  if (auto it = entries_.find(key); it != entries_.end()) {
    total_weight_ -= it->second.weight;
    it->second = std::move(entry);
  } else {
    entries_.emplace(key, std::move(entry));
  }
  total_weight_ += weight;
  if (total_weight_ > BUDGET) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
    order.reserve(entries_.size());
    for (const auto& [k, e] : entries_) order.emplace_back(e.last_used, k);
    std::sort(order.begin(), order.end());
    for (const auto& [stamp, k] : order) {
      if (total_weight_ <= TRIM_TO) break;
      auto it = entries_.find(k);
      total_weight_ -= it->second.weight;
      entries_.erase(it);
    }
  }
  return triangles;
}

std::uint64_t PourTriangleCache::total_weight() const {
  std::lock_guard guard(lock_);
  return total_weight_;
}

std::size_t PourTriangleCache::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

bool PourTriangleCache::holds(const Polygon& polygon) const {
  std::lock_guard guard(lock_);
  auto it = entries_.find(key_of(polygon));
  return it != entries_.end() && it->second.polygon == polygon;
}

void PourTriangleCache::clear() {
  std::lock_guard guard(lock_);
  entries_.clear();
  total_weight_ = 0;
}

std::expected<SharedPourTriangles, std::string> pour_triangles(const Polygon& polygon) {
  return PourTriangleCache::shared().get(polygon);
}

// ---- layer groups ----

std::vector<SceneGroup> scene_groups(const BuiltBoard& board) {
  std::vector<SceneGroup> groups;
  for (CopperCode code : board.copper_layers) groups.push_back({0, code});
  for (std::uint8_t side : {0, 1}) {
    for (std::uint8_t code : {1, 2, 3}) groups.push_back({code, side});
  }
  return groups;
}

namespace {

using GroupResult = std::expected<SceneGroupGeometry, std::string>;

void push_pad_stroke(SceneMesh& mesh, const Stroke& stroke, std::uint32_t owner) {
  if (const auto* p = std::get_if<Point>(&stroke.shape)) {
    mesh.push_capsule(*p, *p, stroke.width, owner);
  } else if (const auto* s = std::get_if<Segment>(&stroke.shape)) {
    mesh.push_capsule(s->a, s->b, stroke.width, owner);
  }
}

bool is_round(const BoardPadShape& shape) {
  return std::holds_alternative<BoardPadShape::Circle>(shape.shape) ||
         std::holds_alternative<BoardPadShape::Oval>(shape.shape);
}

bool is_custom(const BoardPadShape& shape) {
  return std::holds_alternative<BoardPadShape::Custom>(shape.shape);
}

std::expected<std::vector<SceneMesh>, std::string> copper_items(const BuiltBoard& board,
                                                                CopperCode layer) {
  const std::string_view name = copper_layer_name(layer);
  SceneMesh pads = SceneMesh::of("pads", name, "pads");
  SceneMesh tracks = SceneMesh::of("tracks", name, "tracks");
  SceneMesh vias = SceneMesh::of("vias", name, "vias");
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    if (!pad.on_layer(layer)) continue;
    if (is_round(pad.shape)) {
      push_pad_stroke(pads, pad.stroke, count32(i));
      continue;
    }
    auto ring = pad.copper_polygons(SCENE_TOLERANCE);
    if (!ring) return std::unexpected(ring.error());
    if (is_custom(pad.shape)) {
      if (auto r = pads.push_polygons(PolygonSet::from_contour(std::move(*ring)), count32(i)); !r)
        return std::unexpected(r.error());
    } else {
      pads.push_ring(ring->points, count32(i));
    }
  }
  for (std::size_t i = 0; i < board.tracks.size(); ++i) {
    const BoardTrack& track = board.tracks[i];
    if (track.layer != layer) continue;
    for (const TrackPiece& piece : track.pieces) {
      if (auto r = tracks.push_track_piece(piece, track.width, count32(i)); !r)
        return std::unexpected(r.error());
    }
  }
  for (std::size_t i = 0; i < board.vias.size(); ++i) {
    const BoardVia& via = board.vias[i];
    if (std::find(via.layers.begin(), via.layers.end(), layer) == via.layers.end()) continue;
    vias.push_capsule(via.position, via.position, via.diameter, count32(i));
  }
  std::vector<SceneMesh> out;
  out.push_back(std::move(pads));
  out.push_back(std::move(tracks));
  out.push_back(std::move(vias));
  return out;
}

std::expected<SceneMesh, std::string> fill_mesh(const std::vector<ZoneFill>* fills,
                                                CopperCode layer) {
  SceneMesh mesh = SceneMesh::of("fills", copper_layer_name(layer), "zones");
  if (fills == nullptr) return mesh;
  std::vector<std::pair<const Polygon*, std::uint32_t>> pours;
  for (const ZoneFill& fill : *fills) {
    if (fill.layer != layer) continue;
    for (const Polygon& p : fill.copper.polygons) pours.emplace_back(&p, count32(fill.zone));
  }
  auto triangles = collect_ordered<SharedPourTriangles, std::string>(
      pours.size(), [&](std::size_t i) -> ItemResult<SharedPourTriangles, std::string> {
        auto t = pour_triangles(*pours[i].first);
        if (!t) return Failure<std::string>{std::move(t.error())};
        return std::move(*t);
      });
  if (!triangles) return std::unexpected(std::move(triangles.error()));
  for (std::size_t i = 0; i < pours.size(); ++i)
    mesh.push_triangles((*triangles)[i]->vertices, (*triangles)[i]->indices, pours[i].second);
  return mesh;
}

GroupResult copper_group(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                         CopperCode layer) {
  std::expected<std::vector<SceneMesh>, std::string> items = std::unexpected(std::string());
  std::expected<SceneMesh, std::string> pours = std::unexpected(std::string());
  tbb::parallel_invoke([&] { items = copper_items(board, layer); },
                       [&] { pours = fill_mesh(fills, layer); });
  if (!items) return std::unexpected(std::move(items.error()));
  if (!pours) return std::unexpected(std::move(pours.error()));
  SceneGroupGeometry out;
  out.meshes = std::move(*items);
  out.meshes.push_back(std::move(*pours));
  auto marks = build_mark_layer(board.drawings, 0, layer, "copper");
  if (!marks) return std::unexpected(std::move(marks.error()));
  out.extend(std::move(*marks));
  return out;
}

// One mask or paste target of a pad: the grown shape at the pad's placement.
std::expected<void, std::string> push_grown_pad(SceneMesh& mesh, const BuiltBoard& board,
                                                std::size_t index, const BoardPadShape& grown) {
  const BoardPad& pad = board.pads[index];
  const auto owner = count32(index);
  if (is_round(grown)) {
    auto stroke =
        pad_stroke(grown, pad.rotation, pad.position, [&] { return board.pad_phrase(index); });
    if (!stroke) return std::unexpected(stroke.error());
    push_pad_stroke(mesh, *stroke, owner);
    return {};
  }
  auto ring = grown.polygons(SCENE_TOLERANCE);
  if (!ring) return std::unexpected(board.pad_phrase(index) + ": " + ring.error().fmt());
  // The pad's own transform falls back to rotation 0 when its rotation makes none.
  auto placed = pad.transform().apply_points(ring->points);
  if (is_custom(pad.shape))
    return mesh.push_polygons(PolygonSet::from_contour(kv_geom::Contour{std::move(placed)}), owner);
  mesh.push_ring(placed, owner);
  return {};
}

GroupResult mask_paste_group(const BuiltBoard& board, std::uint8_t side) {
  const CopperTree holes = board_hole_index(board);
  SceneMesh mask = SceneMesh::of("mask", SIDE_LAYERS[2][side], "pads");
  SceneMesh paste = SceneMesh::of("paste", SIDE_LAYERS[3][side], "pads");
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const BoardPad& pad = board.pads[i];
    const auto has = [&](const std::vector<std::uint8_t>& sides) {
      return std::find(sides.begin(), sides.end(), side) != sides.end();
    };
    if (has(pad.mask)) {
      if (auto grown = pad.shape.grown(pad.mask_margin, pad.mask_margin)) {
        if (auto r = push_grown_pad(mask, board, i, *grown); !r) return std::unexpected(r.error());
      }
    }
    if (has(pad.paste)) {
      if (auto grown = pad.shape.grown(pad.paste_margin.first, pad.paste_margin.second)) {
        // Paste printed over a hole would run down it: where a hole comes near, the
        // opening is drawn as the board house gets it, with the hole cut out.
        auto cut = paste_around_holes(board, holes, i);
        if (!cut) return std::unexpected(std::move(cut.error()));
        if (*cut) {
          if (auto r = paste.push_polygons(**cut, count32(i)); !r)
            return std::unexpected(r.error());
        } else if (auto r = push_grown_pad(paste, board, i, *grown); !r) {
          return std::unexpected(r.error());
        }
      }
    }
  }
  SceneGroupGeometry out;
  out.meshes.push_back(std::move(mask));
  out.meshes.push_back(std::move(paste));
  for (auto [kind, word] : {std::pair<std::uint8_t, std::string_view>{2, "mask"}, {3, "paste"}}) {
    auto marks = build_mark_layer(board.drawings, kind, side, word);
    if (!marks) return std::unexpected(std::move(marks.error()));
    out.extend(std::move(*marks));
  }
  return out;
}

GroupResult silk_group(const BuiltBoard& board, std::uint8_t side) {
  const std::string_view layer = SIDE_LAYERS[1][side];
  SceneMesh components = SceneMesh::of("silk", layer, "components");
  SceneMesh graphics = SceneMesh::of("silk", layer, "graphics");
  SceneMesh designators = SceneMesh::of("silk", layer, "designators");
  StripSet strips(layer, "silk");
  std::unordered_map<std::size_t, std::size_t> legend_of_text;
  for (std::size_t i = 0; i < board.legends.size(); ++i) {
    if (board.legends[i].drawn) legend_of_text.emplace(board.legends[i].text_index, i);
  }
  // The ink as it will print: drawings cut back from openings, holes and the edge.
  auto silk = clip_silkscreen(board, side);
  if (!silk) return std::unexpected(std::move(silk.error()));
  for (const SilkPiece& silk_piece : *silk) {
    const auto* clipped = std::get_if<SilkPiece::Clipped>(&silk_piece.piece);
    const BoardGraphic& mark =
        clipped != nullptr ? clipped->graphic : board.drawings[silk_piece.drawing()];
    const auto piece = mark_piece(mark);
    std::expected<void, std::string> r;
    const bool designator = mark.owner.kind == ArtOwner::Kind::Part && mark.text &&
                            *mark.text < board.texts.size() &&
                            board.texts[*mark.text].kind == TextKind::Designator;
    const auto legend = mark.text ? legend_of_text.find(*mark.text) : legend_of_text.end();
    if (designator) {
      r = piece ? strips.add_piece("designators", mark.width, count32(mark.owner.index), *piece)
                : designators.push_polygons(std::get<PolygonSet>(mark.shape),
                                            count32(mark.owner.index));
    } else if (piece && legend != legend_of_text.end()) {
      r = strips.add_piece("legends", mark.width, count32(legend->second), *piece);
    } else if (piece) {
      r = strips.add_piece(owner_word(mark.owner), mark.width, count32(mark.owner.index), *piece);
    } else {
      SceneMesh& mesh = mark.owner.kind == ArtOwner::Kind::Part ? components : graphics;
      r = mesh.push_polygons(std::get<PolygonSet>(mark.shape), count32(mark.owner.index));
    }
    if (!r) return std::unexpected(r.error());
  }
  SceneGroupGeometry out;
  out.meshes.push_back(std::move(components));
  out.meshes.push_back(std::move(graphics));
  out.meshes.push_back(std::move(designators));
  out.strips = std::move(strips).strips();
  return out;
}

}  // namespace

std::expected<SceneGroupGeometry, std::string> build_scene_group(const BuiltBoard& board,
                                                                 const std::vector<ZoneFill>* fills,
                                                                 SceneGroup group) {
  switch (group.code) {
    case 0:
      return copper_group(board, fills, group.index);
    case 1:
      return mask_paste_group(board, group.index);
    case 2:
      return silk_group(board, group.index);
    default:
      return build_mark_layer(board.drawings, 4, group.index, "fab");
  }
}

}  // namespace kv_board
