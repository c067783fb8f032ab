// The board scene's JSON header, the "KVB1" record and the scene assembly.
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "kv-board/collect.hpp"
#include "kv-board/scene.hpp"
#include "kv-board/values.hpp"
#include "kv-json/sink.hpp"

namespace kv_board {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

double scene_mm(double nm) {
  const double mm = std::round(nm / 1'000'000.0 * 1'000'000.0) / 1'000'000.0;
  return mm == 0.0 ? 0.0 : mm;
}

Value scene_point(Point p) {
  return Array{Value(scene_mm(static_cast<double>(p.x))),
               Value(scene_mm(static_cast<double>(p.y)))};
}

namespace {

Value mm(Coord v) {
  return Value(scene_mm(static_cast<double>(v)));
}

Value box_value(const Rect& r) {
  return Array{scene_point({r.min_x, r.min_y}), scene_point({r.max_x, r.max_y})};
}

Value bounds_value(const Rect& r) {
  Object o;
  o.insert("min", scene_point({r.min_x, r.min_y}));
  o.insert("max", scene_point({r.max_x, r.max_y}));
  return o;
}

// The straight distance in nm: 64-bit differences that saturate, squared exactly.
double distance_nm(Point a, Point b) {
  const auto sat = [](I128 d) {
    return std::clamp<I128>(d, std::numeric_limits<Coord>::min(),
                            std::numeric_limits<Coord>::max());
  };
  const I128 dx = sat(I128{b.x} - a.x), dy = sat(I128{b.y} - a.y);
  return std::sqrt(static_cast<double>(static_cast<kv_geom::U128>(dx * dx) +
                                       static_cast<kv_geom::U128>(dy * dy)));
}

Value words(std::optional<std::string_view> word) {
  return word ? Value(*word) : Value(nullptr);
}

Value copper_names(const std::vector<CopperCode>& layers) {
  Array out;
  for (CopperCode c : layers) out.emplace_back(copper_layer_name(c));
  return out;
}

}  // namespace

Value pad_shape_value(const BoardPadShape& shape) {
  Object o;
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, BoardPadShape::Circle>) {
          o.insert("diameter", mm(s.diameter));
          o.insert("kind", "circle");
        } else if constexpr (std::is_same_v<T, BoardPadShape::Rect>) {
          o.insert("height", mm(s.height));
          o.insert("kind", "rect");
          o.insert("width", mm(s.width));
        } else if constexpr (std::is_same_v<T, BoardPadShape::RoundRect>) {
          o.insert("height", mm(s.height));
          o.insert("kind", "roundRect");
          o.insert("radius", mm(s.radius));
          o.insert("width", mm(s.width));
        } else if constexpr (std::is_same_v<T, BoardPadShape::Oval>) {
          o.insert("height", mm(s.height));
          o.insert("kind", "oval");
          o.insert("width", mm(s.width));
        } else if constexpr (std::is_same_v<T, BoardPadShape::ChamferedRect>) {
          o.insert("chamfers", Array{mm(s.chamfer_bottom_left), mm(s.chamfer_bottom_right),
                                     mm(s.chamfer_top_right), mm(s.chamfer_top_left)});
          o.insert("height", mm(s.height));
          o.insert("kind", "chamferedRect");
          o.insert("radius", mm(s.radius));
          o.insert("width", mm(s.width));
        } else {
          o.insert("kind", "polygon");
          Array points;
          for (Point p : s.points) points.push_back(scene_point(p));
          o.insert("points", std::move(points));
        }
      },
      shape.shape);
  return o;
}

std::size_t ValueTable::intern(Value value) {
  std::string text = kv_json::to_compact(value);
  auto [it, fresh] = positions_.try_emplace(std::move(text), values_.size());
  if (fresh) values_.push_back(std::move(value));
  return it->second;
}

// ---- mesh and strip descriptors ----

MeshCounts mesh_counts(const SceneMesh& mesh) {
  MeshCounts c;
  c.ring_vertices = mesh.ring_vertices.size() / 2;
  c.rings = mesh.ring_starts.size();
  c.capsules = mesh.capsule_segments.size();
  for (std::size_t i = 0; i < c.capsules; ++i) {
    const float* cap = &mesh.capsules[5 * i];
    const bool disc = cap[0] == cap[2] && cap[1] == cap[3];
    c.capsule_vertices += 2 * std::uint64_t{mesh.capsule_segments[i]} + (disc ? 0 : 2);
  }
  c.own_vertices = mesh.vertices.size() / 2;
  c.own_triangles = mesh.indices.size() / 3;
  return c;
}

Value mesh_info(const SceneMesh& mesh) {
  const MeshCounts c = mesh_counts(mesh);
  Object o;
  o.insert("layer", words(mesh.layer));
  o.insert("kind", Value(mesh.kind));
  o.insert("owners", words(mesh.owners));
  o.insert("vertices", Value(c.vertices()));
  o.insert("triangles", Value(c.triangles()));
  o.insert("rings", Value(c.rings));
  o.insert("ringVertices", Value(c.ring_vertices));
  o.insert("capsules", Value(c.capsules));
  o.insert("capsuleVertices", Value(c.capsule_vertices));
  o.insert("runs", Value(std::uint64_t{mesh.runs.size()}));
  o.insert("index16", Value(c.index16()));
  return o;
}

Value strip_info(const SceneStrip& strip) {
  Object o;
  o.insert("layer", words(strip.layer));
  o.insert("kind", Value(strip.kind));
  o.insert("owners", words(strip.owners));
  o.insert("closed", Value(strip.closed));
  o.insert("points", Value(std::uint64_t{strip.points.size() / 2}));
  o.insert("strips", Value(std::uint64_t{strip.strip_starts.size()}));
  if (strip.width) o.insert("width", Value(scene_mm(*strip.width * 1'000'000.0)));
  return o;
}

// ---- header ----

namespace {

constexpr std::string_view SIDE_WORD[2] = {"top", "bottom"};

Value class_entry(const BoardNetClass& c) {
  Object o;
  o.insert("id", Value(c.name));
  o.insert("width", mm(c.width));
  if (c.clearance) o.insert("clearance", mm(*c.clearance));
  o.insert("viaDrill", mm(c.via_drill));
  o.insert("viaDiameter", mm(c.via_diameter));
  if (c.pair) o.insert("pair", Array{mm(c.pair->width), mm(c.pair->gap)});
  return o;
}

Value component_entry(const BuiltBoard& board, const BoardPart& part) {
  (void)board;
  const std::uint64_t flags =
      (part.locked ? 1u : 0u) | (part.placed ? 2u : 0u) | (part.do_not_place ? 4u : 0u);
  return Array{Value(part.id),
               Value(part.designator),
               part.value ? Value(*part.value) : Value(nullptr),
               Value(part.footprint),
               scene_point(part.position),
               Value(part.rotation),
               Value(SIDE_WORD[part.bottom ? 1 : 0]),
               Value(flags),
               box_value(part.bounds),
               Array{Value(std::uint64_t{part.pads.begin}),
                     Value(std::uint64_t{
                         part.pads.end > part.pads.begin ? part.pads.end - part.pads.begin : 0})}};
}

std::string_view silk_layer(bool bottom) {
  return bottom ? "B.Silkscreen" : "F.Silkscreen";
}

Value designator_entry(const BuiltBoard& board, std::size_t part) {
  if (part >= board.designators.size() || !board.designators[part].present) return nullptr;
  const DesignatorLabel& d = board.designators[part];
  const std::uint64_t flags = (d.hidden ? 1u : 0u) | (board.parts[part].placed ? 2u : 0u);
  return Array{scene_point(d.text.at),
               Value(d.text.rotation),
               mm(d.text.height),
               box_value(d.text.bounds),
               Value(silk_layer(d.text.layer.index == 1)),
               Value(flags)};
}

Value legend_entry(const BuiltBoard& board, const BoardLegend& l) {
  const bool placed = l.part < board.parts.size() && board.parts[l.part].placed;
  const std::uint64_t flags = (l.hidden ? 1u : 0u) | (placed ? 2u : 0u);
  return Array{Value(std::uint64_t{l.part}),
               Value(l.pin),
               Value(l.text),
               scene_point(l.position),
               Value(l.rotation),
               mm(l.height),
               box_value(l.bounds),
               Value(silk_layer(l.bottom)),
               Value(flags)};
}

Value drill_info(const BoardHole& hole) {
  Object o;
  o.insert("diameter", mm(hole.diameter));
  if (hole.shape == BoardHole::Shape::Slot)
    o.insert("slot", Array{scene_point(hole.start), scene_point(hole.end)});
  o.insert("plated", Value(hole.plated));
  return o;
}

Value pad_entry(const BoardPad& pad, ValueTable& shapes, ValueTable& layers,
                ValueTable& functions) {
  const std::size_t shape = shapes.intern(pad_shape_value(pad.shape));
  const std::size_t layer = layers.intern(copper_names(pad.layers));
  const std::size_t function = functions.intern(pad.function.to_value());
  const double rotation = std::round(pad.rotation * 1'000'000.0) / 1'000'000.0;
  return Array{Value(std::uint64_t{pad.part}),
               Value(pad.number),
               pad.net ? Value(std::uint64_t{*pad.net}) : Value(nullptr),
               scene_point(pad.position),
               Value(rotation == 0.0 ? 0.0 : rotation),
               Value(std::uint64_t{shape}),
               Value(std::uint64_t{layer}),
               Value(std::uint64_t{function}),
               pad.hole ? drill_info(*pad.hole) : Value(nullptr)};
}

Value track_entry(const BoardTrack& track, ValueTable& layers) {
  const std::size_t layer = layers.intern(Value(copper_layer_name(track.layer)));
  Array path;
  for (const TrackPiece& piece : track.pieces) {
    if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) {
      if (path.empty()) path.push_back(scene_point(line->a));
      path.push_back(scene_point(line->b));
    } else {
      const auto& arc = std::get<kv_geom::CircularArc>(piece.piece);
      if (path.empty()) path.push_back(scene_point(arc.start));
      Object inner;
      inner.insert("end", scene_point(arc.end));
      inner.insert("through", scene_point(arc.mid()));
      Object o;
      o.insert("arc", std::move(inner));
      path.push_back(std::move(o));
    }
  }
  const std::uint64_t flags = (track.auto_routed ? 1u : 0u) | (track.locked ? 2u : 0u);
  return Array{Value(track.id),
               Value(std::uint64_t{track.net}),
               Value(std::uint64_t{layer}),
               mm(track.width),
               Value(flags),
               std::move(path)};
}

double track_length(const BuiltBoard& board) {
  double total = 0;
  for (const BoardTrack& track : board.tracks) {
    for (const TrackPiece& piece : track.pieces) {
      if (const auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) {
        total += distance_nm(line->a, line->b);
      } else {
        const auto& arc = std::get<kv_geom::CircularArc>(piece.piece);
        total += std::abs(arc.sweep) * M_PI / 180.0 * (arc.start_radius() + arc.end_radius()) / 2;
      }
    }
  }
  return total;
}

Value via_entry(const BoardVia& via) {
  const std::uint64_t flags = (via.auto_routed ? 1u : 0u) | (via.locked ? 2u : 0u);
  return Array{Value(via.id),
               Value(std::uint64_t{via.net}),
               scene_point(via.position),
               mm(via.diameter),
               mm(via.drill),
               Value(flags)};
}

Value fill_entry(const ZoneFill& fill) {
  Object o;
  o.insert("layer", Value(copper_layer_name(fill.layer)));
  const double area = std::round(fill.copper.area() / 1e12 * 1e6) / 1e6;
  o.insert("area", Value(area == 0.0 ? 0.0 : area));
  o.insert("pieces", Value(std::uint64_t{fill.pieces.size()}));
  o.insert("removed", Value(std::uint64_t{fill.removed.size()}));
  o.insert("isolated", Value(std::uint64_t{fill.isolated.size()}));
  o.insert("thermals", Value(std::uint64_t{fill.thermals.size()}));
  o.insert("starved", Value(std::uint64_t{fill.starved_count()}));
  return o;
}

Value zone_entry(const BoardZone& zone, Array fills) {
  Object o;
  o.insert("id", Value(zone.id));
  if (zone.name) o.insert("name", Value(*zone.name));
  o.insert("net", Value(std::uint64_t{zone.net}));
  o.insert("layers", copper_names(zone.layers));
  o.insert("priority", Value(std::uint64_t{zone.priority}));
  o.insert("fills", std::move(fills));
  return o;
}

Value keepout_entry(const BoardKeepout& k) {
  Object o;
  o.insert("id", Value(k.id));
  o.insert("layers", copper_names(k.layers));
  Array forbid;
  if (k.no_tracks) forbid.emplace_back("tracks");
  if (k.no_vias) forbid.emplace_back("vias");
  if (k.no_zones) forbid.emplace_back("zones");
  if (k.no_parts) forbid.emplace_back("parts");
  if (k.no_pads) forbid.emplace_back("pads");
  o.insert("forbid", std::move(forbid));
  return o;
}

Value graphic_entry(const kv_model::ResolvedGraphic& g) {
  constexpr std::string_view KINDS[] = {"text", "line", "rect", "circle", "polygon", "svg"};
  Object o;
  o.insert("id", Value(g.id));
  o.insert("layer", Value(g.layer.fmt()));
  o.insert("kind", Value(KINDS[g.shape.index()]));
  return o;
}

Value node_ref(const Anchor& a) {
  constexpr std::string_view KINDS[] = {"pad", "via", "trackStart", "trackEnd"};
  Object o;
  o.insert("kind", Value(KINDS[static_cast<int>(a.kind)]));
  o.insert("index", Value(a.index));
  return o;
}

Value ratsnest_entry(const RatsnestLine& line) {
  const double length = distance_nm(line.from_point, line.to_point);
  Object o;
  o.insert("net", Value(std::uint64_t{line.net}));
  o.insert("from", node_ref(line.from));
  o.insert("to", node_ref(line.to));
  o.insert("length", Value(scene_mm(length)));
  return o;
}

}  // namespace

Value build_scene_header(const BuiltBoard& board, const std::vector<ZoneFill>* fills,
                         const Connectivity& connectivity, std::span<const SceneMesh> meshes,
                         std::span<const SceneStrip> strips) {
  Array classes;
  for (const auto& c : board.classes) classes.push_back(class_entry(c));
  Array nets;
  std::uint64_t routed = 0;
  for (std::size_t i = 0; i < board.nets.size(); ++i) {
    const NetStatus status = i < connectivity.nets.size() ? connectivity.nets[i] : NetStatus{};
    Object o;
    o.insert("name", Value(board.nets[i].name));
    o.insert("class", Value(std::uint64_t{board.nets[i].net_class}));
    o.insert("pads", Value(status.pads));
    o.insert("islands", Value(status.islands));
    o.insert("unrouted", Value(status.unrouted));
    nets.push_back(std::move(o));
    if (status.pads >= 2 && status.islands >= 1 && status.unrouted == 0) ++routed;
  }
  Array components;
  for (const auto& part : board.parts) components.push_back(component_entry(board, part));
  ValueTable shapes, pad_layers, functions, track_layers;
  Array pads;
  for (const auto& pad : board.pads) pads.push_back(pad_entry(pad, shapes, pad_layers, functions));
  Array tracks;
  for (const auto& track : board.tracks) tracks.push_back(track_entry(track, track_layers));
  Array vias;
  for (const auto& via : board.vias) vias.push_back(via_entry(via));
  std::vector<Array> zone_fills(board.zones.size());
  if (fills != nullptr) {
    for (const ZoneFill& f : *fills) {
      if (f.zone < zone_fills.size()) zone_fills[f.zone].push_back(fill_entry(f));
    }
  }
  Array zones;
  for (std::size_t i = 0; i < board.zones.size(); ++i)
    zones.push_back(zone_entry(board.zones[i], std::move(zone_fills[i])));
  Array keepouts;
  for (const auto& k : board.keepouts) keepouts.push_back(keepout_entry(k));
  Array graphics;
  for (const auto& g : board.design_graphics) graphics.push_back(graphic_entry(g));
  Array ratsnest;
  for (const auto& line : connectivity.ratsnest) ratsnest.push_back(ratsnest_entry(line));

  std::uint64_t triangles = 0;
  Array mesh_infos;
  for (const SceneMesh& m : meshes) {
    triangles += mesh_counts(m).triangles();
    mesh_infos.push_back(mesh_info(m));
  }
  Array strip_infos;
  for (const SceneStrip& s : strips) strip_infos.push_back(strip_info(s));

  const std::optional<Rect> outline_box = board.outline.polygons.bounds();
  Rect bounds = outline_box.value_or(Rect{});
  Array unplaced;
  std::optional<Rect> staging;
  std::uint64_t placed = 0;
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const BoardPart& part = board.parts[i];
    bounds = Rect::union_(bounds, part.bounds);
    if (part.placed) {
      ++placed;
    } else {
      unplaced.emplace_back(std::uint64_t{i});
      staging = Rect::union_opt(staging, part.bounds);
    }
  }

  Object stats;
  stats.insert("components", Value(std::uint64_t{board.parts.size()}));
  stats.insert("placed", Value(placed));
  stats.insert("pads", Value(std::uint64_t{board.pads.size()}));
  stats.insert("tracks", Value(std::uint64_t{board.tracks.size()}));
  stats.insert("trackLength", Value(scene_mm(track_length(board))));
  stats.insert("vias", Value(std::uint64_t{board.vias.size()}));
  stats.insert("nets", Value(std::uint64_t{board.nets.size()}));
  stats.insert("unrouted", Value(connectivity.unrouted_count()));
  stats.insert("routedNets", Value(routed));
  stats.insert("zones", Value(std::uint64_t{board.zones.size()}));
  stats.insert("triangles", Value(triangles));

  Object scene_board;
  scene_board.insert("bounds", outline_box ? bounds_value(*outline_box) : Value(nullptr));
  scene_board.insert("size", outline_box ? Array{mm(outline_box->max_x - outline_box->min_x),
                                                 mm(outline_box->max_y - outline_box->min_y)}
                                         : Array{Value(0.0), Value(0.0)});
  scene_board.insert("thickness", mm(board.thickness));
  scene_board.insert("layers", Value(std::uint64_t{board.copper_layers.size()}));
  const auto* process = board.process.process.process;
  scene_board.insert("process", Value(process != nullptr ? process->name : std::string()));
  scene_board.insert("mask", mask_color_value(board.mask_colour));
  scene_board.insert("silk", silk_color_value(board.silk_colour));
  scene_board.insert("finish", finish_value(board.finish));

  Array layers = copper_names(board.copper_layers).array();
  for (std::string_view side : {"F.", "B."}) {
    for (std::string_view name : {"Mask", "Paste", "Silkscreen", "Fab", "Courtyard"})
      layers.emplace_back(std::string(side) + std::string(name));
  }
  layers.emplace_back("Edge.Cuts");

  Array designators;
  for (std::size_t i = 0; i < board.parts.size(); ++i)
    designators.push_back(designator_entry(board, i));

  Object h;
  h.insert("format", Value(4u));
  h.insert("units", Value("mm"));
  h.insert("bounds", bounds_value(bounds));
  h.insert("board", std::move(scene_board));
  h.insert("layers", std::move(layers));
  h.insert("nets", std::move(nets));
  h.insert("classes", std::move(classes));
  h.insert("components", std::move(components));
  h.insert("designators", std::move(designators));
  if (!board.legends.empty()) {
    Array legends;
    for (const auto& l : board.legends) legends.push_back(legend_entry(board, l));
    h.insert("legends", std::move(legends));
  }
  h.insert("pads", std::move(pads));
  h.insert("padShapes", shapes.values());
  h.insert("padLayers", pad_layers.values());
  h.insert("padFunctions", functions.values());
  h.insert("tracks", std::move(tracks));
  h.insert("trackLayers", track_layers.values());
  h.insert("vias", std::move(vias));
  h.insert("zones", std::move(zones));
  h.insert("keepouts", std::move(keepouts));
  h.insert("graphics", std::move(graphics));
  h.insert("ratsnest", std::move(ratsnest));
  h.insert("unplaced", std::move(unplaced));
  h.insert("staging", staging ? bounds_value(*staging) : Value(nullptr));
  h.insert("stats", std::move(stats));
  h.insert("meshes", std::move(mesh_infos));
  h.insert("strips", std::move(strip_infos));
  return h;
}

// ---- record ----

namespace {

constexpr std::uint64_t MAX_RECORDS = 8'192;
constexpr std::uint64_t MAX_VERTICES = 16'000'000;
constexpr std::uint64_t MAX_TRIANGLES = 16'000'000;
constexpr std::uint64_t MAX_STRIP_POINTS = 4'000'000;
constexpr double MAX_EXTENT_MM = 2000.0;
constexpr std::size_t MAX_HEADER = 33'554'432;

template <class T>
void put_array(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
  const std::size_t at = out.size();
  out.resize(at + values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}

void pad4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

double float_extent(const std::vector<float>& values) {
  float m = 0;
  for (float v : values) m = std::max(m, std::abs(v));
  return m;
}

std::string whole(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_scene(
    const Value& header, std::span<const SceneMesh> meshes, std::span<const SceneStrip> strips) {
  std::uint64_t vertices = 0, triangles = 0, points = 0, bytes = 0;
  for (const SceneMesh& m : meshes) {
    const MeshCounts c = mesh_counts(m);
    vertices += c.vertices();
    triangles += c.triangles();
    bytes += 4 * (m.ring_vertices.size() + m.vertices.size() + 2 * m.ring_starts.size() +
                  m.capsules.size() + m.capsule_owners.size() + 2 * m.runs.size()) +
             2 * m.capsule_segments.size() + 4 * m.indices.size() + 8;
  }
  for (const SceneStrip& s : strips) {
    points += s.points.size() / 2;
    bytes += 4 * (s.points.size() + 2 * s.strip_starts.size());
  }
  if (meshes.size() + strips.size() > MAX_RECORDS || vertices > MAX_VERTICES ||
      triangles > MAX_TRIANGLES || points > MAX_STRIP_POINTS) {
    return std::unexpected("The board is too detailed to draw: " + std::to_string(vertices) +
                           " vertices, " + std::to_string(triangles) + " triangles and " +
                           std::to_string(points) +
                           " outline points (at most 16000000, 16000000 and 4000000).");
  }
  double extent = 0;
  for (const SceneMesh& m : meshes) {
    extent = std::max({extent, float_extent(m.ring_vertices), float_extent(m.vertices)});
    for (std::size_t i = 0; i + 5 <= m.capsules.size(); i += 5) {
      const float* c = &m.capsules[i];
      const double reach =
          std::max({std::abs(c[0]), std::abs(c[1]), std::abs(c[2]), std::abs(c[3])});
      extent = std::max(extent, reach + static_cast<double>(c[4]) / 2.0);
    }
  }
  for (const SceneStrip& s : strips) extent = std::max(extent, float_extent(s.points));
  if (extent > MAX_EXTENT_MM) {
    return std::unexpected("Something on the board lies " + whole(extent) +
                           " mm from its center; the board view draws only within " +
                           whole(MAX_EXTENT_MM) +
                           " mm of it. Place the parts waiting beside the board, or move what's "
                           "far out closer.");
  }
  const std::string text = kv_json::to_compact(header);
  if (text.size() > MAX_HEADER) {
    return std::unexpected("The board scene's header is " +
                           std::to_string(text.size() / 1'048'576) + " MB; the limit is 32 MB.");
  }

  std::vector<std::uint8_t> out;
  out.reserve(12 + text.size() + bytes);
  out.insert(out.end(), {'K', 'V', 'B', '1'});
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  pad4(out);
  for (const SceneMesh& m : meshes) {
    put_array(out, m.ring_vertices);
    put_array(out, m.vertices);
    put_array(out, m.ring_starts);
    put_array(out, m.ring_owners);
    put_array(out, m.capsules);
    put_array(out, m.capsule_owners);
    put_array(out, m.capsule_segments);
    pad4(out);
    if (mesh_counts(m).index16()) {
      std::vector<std::uint16_t> narrow(m.indices.begin(), m.indices.end());
      put_array(out, narrow);
      pad4(out);
    } else {
      put_array(out, m.indices);
    }
    for (auto [owner, count] : m.runs) {
      put_u32(out, owner);
      put_u32(out, count);
    }
  }
  for (const SceneStrip& s : strips) {
    put_array(out, s.points);
    put_array(out, s.strip_starts);
    put_array(out, s.strip_owners);
  }
  return out;
}

// ---- assembly ----

namespace {

using Meshes = std::vector<SceneMesh>;

std::expected<Meshes, std::string> holes_and_board_meshes(const BuiltBoard& board) {
  SceneMesh pad_holes = SceneMesh::of("holes", std::nullopt, "pads");
  SceneMesh via_holes = SceneMesh::of("holes", std::nullopt, "vias");
  SceneMesh shape = SceneMesh::of("board", "Edge.Cuts", std::nullopt);
  for (const BoardHole& hole : board.holes) {
    SceneMesh& mesh = hole.owner.kind == HoleOwner::Kind::Pad ? pad_holes : via_holes;
    const auto owner = static_cast<std::uint32_t>(hole.owner.index);
    if (hole.shape == BoardHole::Shape::Slot) {
      mesh.push_capsule(hole.start, hole.end, hole.diameter, owner);
    } else {
      mesh.push_capsule(hole.centre, hole.centre, hole.diameter, owner);
    }
  }
  if (!board.area.empty()) {
    if (auto r = shape.push_polygons(board.area, NO_OWNER); !r) return std::unexpected(r.error());
  }
  Meshes out;
  out.push_back(std::move(pad_holes));
  out.push_back(std::move(via_holes));
  out.push_back(std::move(shape));
  return out;
}

// A closed path flattened; the repeated closing point left out.
std::expected<std::vector<Point>, std::string> closed_path(const kv_geom::Path& path,
                                                           const Phrase& subject) {
  auto points = path.polyline(SCENE_TOLERANCE);
  if (!points) return std::unexpected(subject() + ": " + points.error().fmt());
  if (points->size() > 1 && points->back() == points->front()) points->pop_back();
  return std::move(*points);
}

SceneStrip closed_strip(std::string_view kind, std::optional<std::string_view> layer,
                        std::optional<std::string_view> owners) {
  return SceneStrip::of(kind, layer, owners, true);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> build_scene(
    const BuiltBoard& board, const std::vector<ZoneFill>* fills, const Connectivity& connectivity) {
  const std::vector<SceneGroup> groups = scene_groups(board);
  std::expected<std::vector<SceneGroupGeometry>, std::string> built =
      std::unexpected(std::string());
  std::expected<Meshes, std::string> board_meshes = std::unexpected(std::string());
  tbb::parallel_invoke(
      [&] {
        built = collect_ordered<SceneGroupGeometry, std::string>(
            groups.size(), [&](std::size_t i) -> ItemResult<SceneGroupGeometry, std::string> {
              auto g = build_scene_group(board, fills, groups[i]);
              if (!g) return Failure<std::string>{std::move(g.error())};
              return std::move(*g);
            });
      },
      [&] { board_meshes = holes_and_board_meshes(board); });
  if (!built) return std::unexpected(std::move(built.error()));
  if (!board_meshes) return std::unexpected(std::move(board_meshes.error()));

  std::vector<SceneMesh> meshes;
  std::vector<SceneStrip> group_strips;
  for (auto& g : *built) {
    for (auto& m : g.meshes) meshes.push_back(std::move(m));
    for (auto& s : g.strips) group_strips.push_back(std::move(s));
  }
  for (auto& m : *board_meshes) meshes.push_back(std::move(m));

  std::vector<SceneStrip> strips;
  SceneStrip outline = closed_strip("outline", "Edge.Cuts", std::nullopt);
  std::vector<const kv_geom::Path*> outline_paths;
  for (const auto& p : board.outline.paths) outline_paths.push_back(&p);
  for (const auto& c : board.cutouts) {
    for (const auto& p : c.shape.paths) outline_paths.push_back(&p);
  }
  for (const kv_geom::Path* path : outline_paths) {
    auto points = closed_path(*path, "The board outline");
    if (!points) return std::unexpected(std::move(points.error()));
    outline.push_polyline(*points, NO_OWNER);
  }
  strips.push_back(std::move(outline));
  for (bool bottom : {false, true}) {
    SceneStrip courtyard =
        closed_strip("courtyard", bottom ? "B.Courtyard" : "F.Courtyard", "components");
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
      const BoardPart& part = board.parts[i];
      if (part.bottom == bottom && !part.courtyard.empty())
        courtyard.push_polyline(part.courtyard, static_cast<std::uint32_t>(i));
    }
    strips.push_back(std::move(courtyard));
  }
  for (CopperCode layer : board.copper_layers) {
    SceneStrip zones = closed_strip("zones", copper_layer_name(layer), "zones");
    for (std::size_t i = 0; i < board.zones.size(); ++i) {
      const BoardZone& zone = board.zones[i];
      if (std::find(zone.layers.begin(), zone.layers.end(), layer) == zone.layers.end()) continue;
      for (const kv_geom::Path& path : zone.shape.paths) {
        auto points = closed_path(path, [&] { return "Zone `" + zone.id + "`"; });
        if (!points) return std::unexpected(std::move(points.error()));
        zones.push_polyline(*points, static_cast<std::uint32_t>(i));
      }
    }
    strips.push_back(std::move(zones));
  }
  SceneStrip keepouts = closed_strip("keepouts", std::nullopt, "keepouts");
  for (std::size_t i = 0; i < board.keepouts.size(); ++i) {
    for (const Polygon& polygon : board.keepouts[i].shape.polygons.polygons) {
      for (const kv_geom::Contour& ring : polygon.rings())
        keepouts.push_polyline(ring.points, static_cast<std::uint32_t>(i));
    }
  }
  strips.push_back(std::move(keepouts));
  SceneStrip ratsnest = SceneStrip::of("ratsnest", std::nullopt, "ratsnest", false);
  for (std::size_t i = 0; i < connectivity.ratsnest.size(); ++i) {
    const RatsnestLine& line = connectivity.ratsnest[i];
    const Point ends[2] = {line.from_point, line.to_point};
    ratsnest.push_polyline(ends, static_cast<std::uint32_t>(i));
  }
  strips.push_back(std::move(ratsnest));
  for (auto& s : group_strips) strips.push_back(std::move(s));

  const Value header = build_scene_header(board, fills, connectivity, meshes, strips);
  return encode_scene(header, meshes, strips);
}

}  // namespace kv_board
