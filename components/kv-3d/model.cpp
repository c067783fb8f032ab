#include "kv-3d/model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "kv-3d/bodies.hpp"
#include "kv-3d/kinds.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/profile.hpp"
#include "kv-model/enums.hpp"

namespace kv_3d {
namespace {

constexpr double NM_PER_MM = 1'000'000.0;
constexpr kv_geom::ArcTolerance PAD_TOL{10'000, false};

double round4(double v) {
  const double r = std::round(v * 10'000.0) / 10'000.0;
  return r == 0.0 ? 0.0 : r;
}

std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string vec_text(const Vec2& v) { return "[" + num(v[0]) + ", " + num(v[1]) + "]"; }

Vec2 to_part(const kv_geom::Transform& inverse, kv_geom::Point p) {
  const auto q = inverse.apply(p);
  return {static_cast<double>(q.x) / NM_PER_MM, static_cast<double>(q.y) / NM_PER_MM};
}

// Cosine and sine, the table values at exact quarter turns.
std::pair<double, double> quarter_exact(double a) {
  if (a == 0.0) return {1.0, 0.0};
  if (a == 90.0) return {0.0, 1.0};
  if (a == 180.0) return {-1.0, 0.0};
  if (a == 270.0) return {0.0, -1.0};
  const double r = a * std::numbers::pi / 180.0;
  return {std::cos(r), std::sin(r)};
}

template <class E>
std::string_view word(E value) {
  const auto words = kv_model::enum_words<E>();
  const auto i = static_cast<std::size_t>(value);
  return i < words.size() ? words[i] : std::string_view{};
}

}  // namespace

Matrix3 part_rotation(double degrees, bool bottom) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  if (a >= 360.0) a -= 360.0;
  const auto [c, s] = quarter_exact(a);
  if (!bottom) return {c, -s, 0, s, c, 0, 0, 0, 1};
  return {-c, s, 0, s, c, 0, 0, 0, -1};
}

std::vector<PadInfo> part_pads(const kv_board::BuiltBoard& board, std::size_t part) {
  const auto& p = board.parts[part];
  const auto inverse = p.transform.inverse();
  std::vector<PadInfo> out;
  for (std::size_t i = p.pads.begin; i < p.pads.end && i < board.pads.size(); ++i) {
    const auto& pad = board.pads[i];
    if (pad.layers.empty() && !pad.hole) continue;
    PadInfo info;
    info.number = pad.number;
    const auto at = to_part(inverse, pad.position);
    info.at = {round4(at[0]), round4(at[1])};
    info.min = info.max = info.at;
    if (!pad.layers.empty()) {
      if (auto outline = pad.copper_polygons(PAD_TOL); outline && !outline->points.empty()) {
        Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
        for (const auto& q : outline->points) {
          const auto v = to_part(inverse, q);
          lo = {std::min(lo[0], v[0]), std::min(lo[1], v[1])};
          hi = {std::max(hi[0], v[0]), std::max(hi[1], v[1])};
        }
        info.min = {round4(lo[0]), round4(lo[1])};
        info.max = {round4(hi[0]), round4(hi[1])};
      }
    }
    if (pad.hole) {
      const auto& h = *pad.hole;
      const double d = static_cast<double>(h.diameter) / NM_PER_MM;
      double dx = 0, dy = 0;
      if (h.shape == kv_board::BoardHole::Shape::Slot) {
        const auto a = to_part(inverse, h.start);
        const auto b = to_part(inverse, h.end);
        dx = std::abs(b[0] - a[0]);
        dy = std::abs(b[1] - a[1]);
      }
      info.hole = PadHole{{round4(d + dx), round4(d + dy)}, h.plated};
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<Box2> part_keepout_extents(const std::vector<kv_board::BoardKeepout>& keepouts,
                                       std::size_t part, const kv_geom::Transform& inverse) {
  std::vector<Box2> out;
  for (const auto& k : keepouts) {
    if (k.source.kind != kv_board::KeepoutSource::Kind::Part || k.source.index != part ||
        !k.no_parts)
      continue;
    bool any = false;
    Box2 box{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (const auto& polygon : k.shape.polygons.polygons)
      for (const kv_geom::Contour& ring : polygon.rings())
        for (const auto& p : ring.points) {
          const auto v = to_part(inverse, p);
          box.min = {std::min(box.min[0], v[0]), std::min(box.min[1], v[1])};
          box.max = {std::max(box.max[0], v[0]), std::max(box.max[1], v[1])};
          any = true;
        }
    if (any) out.push_back(box);
  }
  return out;
}

std::string body_debug_text(const kv_library::Body& b) {
  std::string s = "Body { family: " + std::to_string(static_cast<int>(b.family)) + ", size: [" +
                  num(b.size[0]) + ", " + num(b.size[1]) + ", " + num(b.size[2]) +
                  "], offset: [" + num(b.offset[0]) + ", " + num(b.offset[1]) +
                  "], standoff: " + num(b.standoff) + ", leads: ";
  if (b.leads)
    s += "Leads { pitch: " + num(b.leads->pitch) + ", span: " + num(b.leads->span) +
         ", width: " + num(b.leads->width) + ", length: " + num(b.leads->length) +
         ", count: " + std::to_string(b.leads->count) + " }";
  else
    s += "None";
  s += ", color: " + (b.color ? "\"" + *b.color + "\"" : std::string("None")) + " }";
  return s;
}

std::string pad_debug_text(const PadInfo& p) {
  std::string s = "PadInfo { number: \"" + p.number + "\", at: " + vec_text(p.at) +
                  ", min: " + vec_text(p.min) + ", max: " + vec_text(p.max) + ", hole: ";
  s += p.hole ? vec_text(p.hole->size) + (p.hole->plated ? " plated" : " unplated") : "None";
  return s + " }";
}

std::expected<BoardModel, std::string> build_board_model(const kv_board::BuiltBoard& board,
                                                         const std::vector<FillPiece>* fills,
                                                         const ModelSource& models,
                                                         const ModelOptions& options) {
  BoardModel model;
  auto layers = build_board_solid(board, fills);
  if (!layers) return std::unexpected(layers.error());
  for (const auto& layer : *layers) {
    auto shaded = shade_mesh(layer.mesh, layer.material);
    if (!shaded.indices.empty()) model.layers.push_back(std::move(shaded));
  }
  const auto t = layer_thicknesses(board);
  model.copper_top = t.copper_top;
  model.copper_bottom = t.copper_bottom;
  model.mask_top = t.mask_top;
  model.mask_bottom = t.mask_bottom;
  model.half_thickness = t.half_thickness;
  model.mask_color = mask_rgb(word(board.mask_colour));
  model.silk_color = silk_rgb(word(board.silk_colour));
  model.finish_color = finish_rgb(word(board.finish));
  // A NaN comparison keeps the copper.
  auto surface = [](double copper, double mask) { return mask > copper ? mask : copper; };
  const double seat_top = t.half_thickness + surface(t.copper_top, t.mask_top);
  const double seat_bottom = t.half_thickness + surface(t.copper_bottom, t.mask_bottom);
  const double board_thickness = 2 * t.half_thickness + surface(t.copper_top, t.mask_top) +
                                 surface(t.copper_bottom, t.mask_bottom);

  std::map<std::string, std::size_t> shared;
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const auto& part = board.parts[i];
    if (!part.placed || part.do_not_place) continue;
    kv_library::Body body;
    if (part.body) {
      body = *part.body;
    } else {
      body.family = kv_library::BodyFamily::gull_wing;
    }
    if (body.family == kv_library::BodyFamily::none) continue;
    const auto inverse = part.transform.inverse();
    BodyContext ctx;
    ctx.body = body;
    ctx.pads = part_pads(board, i);
    ctx.footprint_name = part.footprint;
    const auto pins = static_cast<std::size_t>(
        std::count_if(ctx.pads.begin(), ctx.pads.end(), [](const PadInfo& p) { return p.pin(); }));
    const std::uint8_t category = i < options.categories.size() && options.categories[i]
                                      ? *options.categories[i]
                                      : NO_CATEGORY;
    ctx.kind = classify_part_kind(part.footprint, part.body ? &*part.body : nullptr, category, pins);
    if (ctx.kind == PartKind::Led) ctx.led_color_text = part.value;
    ctx.board_thickness = board_thickness;
    ctx.keepout_boxes = part_keepout_extents(board.keepouts, i, inverse);
    if (!part.courtyard.empty()) {
      ctx.footprint_box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
      for (const auto& p : part.courtyard) {
        const auto v = to_part(inverse, p);
        ctx.footprint_box = {std::min(ctx.footprint_box[0], v[0]), std::min(ctx.footprint_box[1], v[1]),
                             std::max(ctx.footprint_box[2], v[0]), std::max(ctx.footprint_box[3], v[1])};
      }
    } else if (!ctx.pads.empty()) {
      ctx.footprint_box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
      for (const auto& p : ctx.pads)
        ctx.footprint_box = {std::min(ctx.footprint_box[0], p.min[0]), std::min(ctx.footprint_box[1], p.min[1]),
                             std::max(ctx.footprint_box[2], p.max[0]), std::max(ctx.footprint_box[3], p.max[1])};
    }

    std::string key = part.footprint + "|" + body_debug_text(body) + "|" +
                      std::string(part_kind_text(ctx.kind)) + "|" + ctx.led_color_text.value_or("") + "|";
    for (const auto& p : ctx.pads) key += pad_debug_text(p) + ";";
    key += "|";
    for (const auto& b : ctx.keepout_boxes) key += vec_text(b.min) + vec_text(b.max) + ";";
    key += "|";
    for (const double v : ctx.footprint_box) key += num(v) + ",";
    key += "|";
    auto loaded = models.load_part_model(part);
    if (loaded) {
      const auto& m = loaded->model;
      key += loaded->path + "|" + num(loaded->file.scale);
      for (const auto* v : {&m.offset, &m.rotate, &m.scale}) key += "|" + num((*v)[0]) + "," + num((*v)[1]) + "," + num((*v)[2]);
    }

    auto [it, fresh] = shared.try_emplace(key, model.bodies.size());
    if (fresh) {
      PartBody made;
      made.solids = generate_part_body(ctx);
      if (loaded) {
        // The model's pins take the metal word of the generated body's first metal part.
        LeadWord metal = LeadWord::lead;
        for (const auto& s : made.solids)
          if (s.material.surface() == SurfaceKind::Lead) {
            metal = static_cast<LeadWord>(std::min<std::uint8_t>(s.material.bytes[4], 2));
            break;
          }
        made.meshes = place_model_shapes(*loaded, kind_family(ctx.kind), metal);
        if (!made.meshes.empty()) made.model_path = loaded->path;
      }
      if (made.meshes.empty()) {
        for (const auto& s : made.solids) {
          auto mesh = mesh_solid(s);
          if (!mesh) return std::unexpected(mesh.error());
          made.meshes.push_back(shade_mesh(*mesh, s.material));
        }
      }
      model.bodies.push_back(std::move(made));
    }
    PartModel placed;
    placed.path = part.id;
    placed.designator = part.designator;
    placed.footprint = part.footprint;
    placed.value = part.value;
    placed.rotation = part_rotation(part.rotation, part.bottom);
    placed.translation = {static_cast<double>(part.position.x) / NM_PER_MM,
                          static_cast<double>(part.position.y) / NM_PER_MM,
                          part.bottom ? -seat_bottom : seat_top};
    placed.body = it->second;
    placed.side = part.bottom ? 1 : 0;
    placed.kind = ctx.kind;
    model.parts.push_back(std::move(placed));
  }
  auto region = board_region_without_holes(board);
  if (!region) return std::unexpected(region.error());
  model.region = std::move(*region);
  auto profile = build_board_profile(board);
  if (!profile) return std::unexpected(profile.error());
  model.profile = std::move(*profile);
  return model;
}

std::expected<std::vector<MeshPiece>, std::string> part_meshes(const PartModel& part,
                                                               const BoardModel& model) {
  std::vector<MeshPiece> out;
  if (part.body >= model.bodies.size()) return out;
  for (const auto& s : model.bodies[part.body].solids) {
    if (s.kind == SolidKind::Overlay) continue;
    auto mesh = mesh_solid(s);
    if (!mesh) return std::unexpected(mesh.error());
    out.push_back({weld_mesh(*mesh, part.rotation, part.translation), s.material});
  }
  return out;
}

std::expected<PlainMesh, std::string> board_mesh(const BoardModel& model) {
  TriangleMesh mesh;
  auto done = extrude_polygons(model.region, Frame{}, -model.half_thickness, model.half_thickness,
                               true, true, true, mesh);
  if (!done) return std::unexpected(done.error());
  return weld_mesh(mesh, identity_rotation(), {0, 0, 0});
}

std::optional<LoadedModel> StoreModels::load_part_model(const kv_board::BoardPart& part) const {
  if (!store_) return std::nullopt;
  std::optional<kv_library::Model3d> reference = part.model;
  if (const auto it = map_.find(part.id); it != map_.end()) reference = it->second;
  if (!reference) return std::nullopt;
  auto path = resolve_model_path(context_, *reference);
  if (!path) return std::nullopt;
  auto file = store_->model_for_file(*path);
  if (!file) return std::nullopt;
  return LoadedModel{std::move(*path), std::move(*reference), std::move(*file)};
}

}  // namespace kv_3d
