// build_place_model: the board, the circuit and the design's constraints made into the
// placement model, in a fixed order of steps (each later step reads what the earlier ones
// settled).
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"
#include "kv-board/legend.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-fabs/assembly_files.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/resolve.hpp"
#include "kv-place/model.hpp"

namespace kv_place {

namespace {

constexpr std::string_view NO_OUTLINE = "The board has no outline.";
constexpr std::string_view NO_AREA = "The board has no area to place parts on.";

double mm(kv_geom::Coord v) {
  return static_cast<double>(v) / 1e6;
}
Pt mm(kv_geom::Point p) {
  return {mm(p.x), mm(p.y)};
}

Box box_of_points(std::span<const Pt> points) {
  Box b = Box::empty();
  for (Pt p : points) b.include(p);
  return b;
}

// A rect's corners mapped into the footprint frame (mm).
Box frame_box(const kv_geom::Transform& inverse, const kv_geom::Rect& r) {
  Box b = Box::empty();
  for (kv_geom::Point p : {kv_geom::Point{r.min_x, r.min_y}, kv_geom::Point{r.max_x, r.min_y},
                           kv_geom::Point{r.max_x, r.max_y}, kv_geom::Point{r.min_x, r.max_y}})
    b.include(mm(inverse.apply(p)));
  return b;
}

Rings rings_of(const kv_geom::PolygonSet& set) {
  Rings out;
  for (const kv_geom::Contour& c : set.rings()) {
    std::vector<Pt> ring;
    ring.reserve(c.points.size());
    for (kv_geom::Point p : c.points) ring.push_back(mm(p));
    out.push_back(std::move(ring));
  }
  return out;
}

using kv_library::BodyFamily;

std::optional<BodyFamily> family_of(const kv_board::BoardPart& part) {
  if (part.body) return part.body->family;
  return std::nullopt;
}

bool family_in(std::optional<BodyFamily> f, std::initializer_list<BodyFamily> list) {
  return f && std::ranges::find(list, *f) != list.end();
}

double box_edge(const Box& b, Side s) {
  switch (s) {
    case SIDE_RIGHT:
      return b.x1;
    case SIDE_TOP:
      return b.y1;
    case SIDE_LEFT:
      return b.x0;
    default:
      return b.y0;
  }
}

// How far the outer box reaches beyond the inner one on a side.
double beyond(const Box& outer, const Box& inner, Side s) {
  switch (s) {
    case SIDE_RIGHT:
      return outer.x1 - inner.x1;
    case SIDE_TOP:
      return outer.y1 - inner.y1;
    case SIDE_LEFT:
      return inner.x0 - outer.x0;
    default:
      return inner.y0 - outer.y0;
  }
}

struct FacingInput {
  PartClass part_class = PartClass::Minor;
  std::optional<BodyFamily> family;
  std::optional<Box> courtyard;  // the courtyard rectangle, when the part has one
  Box pad_box;
  Box part_box;
  Box inner_box;  // pads and courtyard, before growing
  std::vector<Box> keepouts;
  std::optional<kv_library::Category> category;
  std::optional<Box> legend;  // the box of the part's legend room
};

struct Facing {
  Side side = SIDE_NONE;
  double offset = 0;
  bool edge_mounted = false;
  bool pin_header = false;
};

Side connector_side(const FacingInput& in) {
  using F = BodyFamily;
  if (in.part_class != PartClass::Connector || !in.courtyard || !in.pad_box.valid())
    return SIDE_NONE;
  if (family_in(in.family, {F::pin_header, F::pin_socket, F::shrouded})) {
    const Pt cc = in.courtyard->centre();
    const Pt pc = in.pad_box.centre();
    const double dx = cc.x - pc.x, dy = cc.y - pc.y;
    const double along =
        std::abs(dx) >= std::abs(dy) ? in.courtyard->width() : in.courtyard->height();
    if (std::hypot(dx, dy) < std::max(0.02 * along, 0.15) ||
        (std::abs(dx) < 1e-6 && std::abs(dy) < 1e-6))
      return SIDE_NONE;
    if (std::abs(dy) <= std::abs(dx)) return dx > 0 ? SIDE_RIGHT : SIDE_LEFT;
    return dy > 0 ? SIDE_TOP : SIDE_BOTTOM;
  }
  if (family_in(in.family, {F::screw_terminal, F::usb_c, F::usb_micro_b, F::usb_a, F::modular_jack,
                            F::card_socket, F::d_sub}))
    return SIDE_BOTTOM;
  if (family_in(in.family, {F::barrel_jack})) return SIDE_LEFT;
  if (family_in(in.family, {F::coaxial})) return SIDE_TOP;
  return SIDE_NONE;
}

Side keepout_side(const FacingInput& in) {
  if (!in.pad_box.valid()) return SIDE_NONE;
  const Box& p = in.pad_box;
  const double hw = p.width() / 2, hh = p.height() / 2;
  Side best = SIDE_NONE;
  double best_area = 0;
  for (const Box& k : in.keepouts) {
    const double w = k.width(), h = k.height();
    Side s = SIDE_NONE;
    if (h >= hh && k.x0 >= p.x1 - 1e-6 && w >= 2.0)
      s = SIDE_RIGHT;
    else if (k.y0 >= p.y1 - 1e-6 && h >= 2.0 && w >= hw)
      s = SIDE_TOP;
    else if (h >= hh && k.x1 <= p.x0 + 1e-6 && w >= 2.0)
      s = SIDE_LEFT;
    else if (k.y1 <= p.y0 + 1e-6 && h >= 2.0 && w >= hw)
      s = SIDE_BOTTOM;
    if (s == SIDE_NONE) continue;
    const double area = w * h;
    if (best == SIDE_NONE || area >= best_area) best = s, best_area = area;
  }
  return best;
}

Side module_side(const FacingInput& in) {
  if (!in.keepouts.empty() || in.category != kv_library::Category::module || !in.pad_box.valid())
    return SIDE_NONE;
  Side found = SIDE_NONE;
  int count = 0;
  for (Side s = 0; s < 4; ++s)
    if (beyond(in.part_box, in.pad_box, s) >= 2.0) found = s, ++count;
  return count == 1 ? found : SIDE_NONE;
}

Facing facing_of(const FacingInput& in) {
  using F = BodyFamily;
  Facing f;
  f.side = connector_side(in);
  if (f.side == SIDE_NONE) f.side = keepout_side(in);
  if (f.side == SIDE_NONE) f.side = module_side(in);
  if (f.side != SIDE_NONE) {
    if (in.courtyard && family_in(in.family, {F::d_sub, F::coaxial})) {
      // A coaxial connector's mating line is taken at its courtyard edge, like a D-sub's.
      f.offset = box_edge(*in.courtyard, f.side);
    } else {
      double g = 1.0;
      for (Side s = 0; s < 4; ++s)
        if (s != f.side) g = std::min(g, beyond(in.part_box, in.inner_box, s));
      const double e = box_edge(in.part_box, f.side);
      f.offset = (f.side == SIDE_RIGHT || f.side == SIDE_TOP) ? e - g : e + g;
    }
    f.edge_mounted =
        in.courtyard.has_value() && family_in(in.family, {F::usb_c, F::usb_micro_b, F::usb_a,
                                                          F::modular_jack, F::coaxial, F::d_sub});
  } else {
    f.pin_header = in.part_class == PartClass::Connector && in.courtyard &&
                   family_in(in.family, {F::pin_header, F::pin_socket, F::shrouded});
  }
  // A pin header's legend sits beside its pins; the header faces away from it.
  if (f.pin_header && in.legend && in.legend->valid() && in.pad_box.valid()) {
    const Pt lc = in.legend->centre(), pc = in.pad_box.centre();
    const double dx = lc.x - pc.x, dy = lc.y - pc.y;
    const bool on_x = std::abs(dx) >= std::abs(dy);
    const double d = on_x ? dx : dy;
    const double size = on_x ? in.pad_box.width() : in.pad_box.height();
    if (std::abs(d) >= 0.25 * std::max(size, 1.0)) {
      if (on_x)
        f.side = dx > 0 ? SIDE_LEFT : SIDE_RIGHT;
      else
        f.side = dy > 0 ? SIDE_BOTTOM : SIDE_TOP;
      f.offset = box_edge(in.pad_box, f.side);
    }
  }
  return f;
}

std::string quoted(std::string_view s) {
  return "`" + std::string(s) + "`";
}

// The design's constraint outline as rings in mm, arcs as runs of points.
std::vector<Pt> arc_run(Pt c, double r, double from, double to) {
  const std::size_t n = arc_step_count(from, to);
  return arc_points(c, r, from, to, n, 0, n);
}

Rings area_rings(const kv_model::ResolvedArea& area) {
  Rings out;
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        std::vector<Pt> ring;
        if constexpr (std::is_same_v<A, kv_model::ResolvedRectArea>) {
          const double hw = a.size.x / 2, hh = a.size.y / 2;
          const double r = std::clamp(a.corners.value_or(0.0), 0.0, std::min(hw, hh));
          std::vector<Pt> local;
          if (r > 0) {
            const Pt centres[4] = {
                {hw - r, -hh + r}, {hw - r, hh - r}, {-hw + r, hh - r}, {-hw + r, -hh + r}};
            for (int k = 0; k < 4; ++k) {
              auto run = arc_run(centres[k], r, -90.0 + 90.0 * k, 90.0 * k);
              local.insert(local.end(), run.begin(), run.end());
            }
          } else {
            local = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
          }
          for (Pt p : local) {
            const Pt q = rotate_point(p, a.rotate, false);
            ring.push_back({q.x + a.at.x, q.y + a.at.y});
          }
        } else if constexpr (std::is_same_v<A, kv_model::ResolvedCircleArea>) {
          ring = arc_points({a.at.x, a.at.y}, a.diameter / 2, 0, 360, 72, 0, 71);
        } else if constexpr (std::is_same_v<A, kv_model::ResolvedPolygon>) {
          for (const auto& e : a.points) {
            if (const auto* xy = std::get_if<kv_model::ResolvedXy>(&e)) {
              ring.push_back({xy->x, xy->y});
            } else {
              const auto& arc = std::get<kv_model::ResolvedArc>(e);
              auto run = arc_run({arc.center.x, arc.center.y}, arc.radius, arc.from, arc.to);
              ring.insert(ring.end(), run.begin(), run.end());
            }
          }
        } else {
          const double dx = a.to.x - a.from.x, dy = a.to.y - a.from.y;
          const double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
          const double r = a.width / 2;
          auto end = arc_run({a.to.x, a.to.y}, r, angle - 90, angle + 90);
          auto start = arc_run({a.from.x, a.from.y}, r, angle + 90, angle + 270);
          ring.insert(ring.end(), end.begin(), end.end());
          ring.insert(ring.end(), start.begin(), start.end());
        }
        out.push_back(std::move(ring));
      },
      area);
  return out;
}

// The rounded rectangle of a trial board, centred on the origin.
Rings seed_board_rings(const SeedBoard& b) {
  const double hw = b.width / 2, hh = b.height / 2;
  const double r = std::clamp(b.corner_radius, 0.0, std::max(0.0, std::min(hw, hh)));
  std::vector<Pt> ring;
  if (r > 0) {
    const Pt centres[4] = {
        {hw - r, -hh + r}, {hw - r, hh - r}, {-hw + r, hh - r}, {-hw + r, -hh + r}};
    for (int k = 0; k < 4; ++k) {
      auto run = arc_run(centres[k], r, -90.0 + 90.0 * k, 90.0 * k);
      ring.insert(ring.end(), run.begin(), run.end());
    }
  } else {
    ring = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  }
  return {ring};
}

// The rectangle reaching d to both sides of edge ab and d beyond both of its ends.
std::vector<Pt> edge_band(Pt a, Pt b, double d) {
  double ux = b.x - a.x, uy = b.y - a.y;
  const double len = std::hypot(ux, uy);
  if (len > 0) {
    ux /= len, uy /= len;
  } else {
    ux = 1, uy = 0;
  }
  const double nx = -uy, ny = ux;
  const Pt s{a.x - ux * d, a.y - uy * d}, e{b.x + ux * d, b.y + uy * d};
  return {{s.x + nx * d, s.y + ny * d},
          {s.x - nx * d, s.y - ny * d},
          {e.x - nx * d, e.y - ny * d},
          {e.x + nx * d, e.y + ny * d}};
}

struct Grid {
  Pt origin;
  double cell = 0.05;
  std::size_t nx = 1, ny = 1;
  Raster make(std::uint8_t value) const { return Raster::over(origin, cell, nx, ny, value); }
};

Grid grid_for(const Box& box) {
  Grid g;
  const double w = box.width(), h = box.height();
  g.cell = raster_cell(w, h);
  g.origin = {box.x0 - 2 * g.cell, box.y0 - 2 * g.cell};
  // The cell rule keeps the grid near four million cells; the cap only guards the count
  // against a box that does not read as numbers.
  const auto count = [&](double len) {
    const double n = std::ceil(len / g.cell) + 4;
    return static_cast<std::size_t>(std::clamp(n, 1.0, 1e7));
  };
  g.nx = count(w);
  g.ny = count(h);
  return g;
}

NetKind kind_by_name(std::string_view full) {
  const std::size_t slash = full.rfind('/');
  std::string n(slash == std::string_view::npos ? full : full.substr(slash + 1));
  for (char& c : n)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto starts = [&](std::string_view p) { return n.starts_with(p); };
  if (n.size() < 3) return starts("+") ? NetKind::Power : NetKind::Signal;
  if (starts("GND") || starts("VSS") || n.ends_with("GND")) return NetKind::Ground;
  if (starts("+") || starts("VCC") || starts("VDD") || starts("VIN") ||
      (n.size() > 3 && starts("VBUS")))
    return NetKind::Power;
  return NetKind::Signal;
}

void sort_unique(std::vector<std::size_t>& v) {
  std::ranges::sort(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

class Builder {
 public:
  Builder(const kv_board::BuiltBoard& board, const kv_circuit::Circuit& circuit,
          const PlaceOptions& options, const std::optional<SeedLayout>& seed, PlaceMode mode)
      : board_(board), circuit_(circuit), options_(options), seed_(seed), mode_(mode) {}

  std::expected<PlaceModel, std::string> run(std::span<const kv_model::PlacementConstraint> list,
                                             const kv_model::ParameterScope& parameters) {
    spacing_table();
    lookups();
    parts();
    nets();
    regulators();
    part_nets();
    routing_room();
    if (auto ok = board_area(); !ok) return std::unexpected(ok.error());
    rasters();
    assemble();
    design_constraints(list, parameters);
    edge_connectors();
    m_.constraints.insert(m_.constraints.end(), hot_.begin(), hot_.end());
    isolation();
    if (options_.pairs) pairs();
    kept_parts();
    orientations();
    return std::move(m_);
  }

 private:
  const kv_board::BuiltBoard& board_;
  const kv_circuit::Circuit& circuit_;
  const PlaceOptions& options_;
  const std::optional<SeedLayout>& seed_;
  PlaceMode mode_;
  PlaceModel m_;
  std::vector<std::string> families_;
  std::map<std::string, const kv_circuit::Component*, std::less<>> components_;
  std::map<std::string, const kv_circuit::Legend*, std::less<>> legends_;
  std::map<std::string, std::size_t, std::less<>> part_by_name_;
  std::map<std::string, std::size_t, std::less<>> net_by_name_;
  std::vector<std::optional<std::size_t>> net_of_board_net_;
  std::vector<Constraint> hot_;
  Rings outline_;
  Grid grid_;

  // (n + 2) x (n + 2); row and column n ("other") take the separations of "soic".
  void spacing_table() {
    const kv_fabs::Profile* profile = board_.process.process.profile;
    const kv_fabs::Spacing* spacing = profile && profile->assembly && profile->assembly->spacing
                                          ? &*profile->assembly->spacing
                                          : nullptr;
    if (spacing) families_ = spacing->families;
    const std::size_t n = families_.size();
    m_.spacing.assign(n + 2, std::vector<double>(n + 2, 0.0));
    if (!spacing) return;
    const auto soic = std::ranges::find(families_, "soic");
    const std::optional<std::size_t> soic_index =
        soic == families_.end() ? std::nullopt
                                : std::optional(static_cast<std::size_t>(soic - families_.begin()));
    for (std::size_t r = 0; r <= n; ++r)
      for (std::size_t c = 0; c <= n; ++c) {
        const std::optional<std::size_t> a = r == n ? soic_index : std::optional(r);
        const std::optional<std::size_t> b = c == n ? soic_index : std::optional(c);
        if (!a || !b) continue;
        m_.spacing[r][c] = kv_fabs::between(*spacing, families_[*a], families_[*b]).value_or(0.0);
      }
  }

  void lookups() {
    for (const kv_circuit::Component& c : circuit_.components) components_.emplace(c.path, &c);
    for (const kv_circuit::Legend& l : circuit_.legends) legends_.emplace(l.part, &l);
  }

  const kv_circuit::Component* component(std::string_view path) const {
    auto it = components_.find(path);
    return it == components_.end() ? nullptr : it->second;
  }

  bool in_scope(const kv_board::BoardPart& part) const {
    if (part.locked) return false;
    if (options_.parts.empty()) return true;
    return std::ranges::any_of(options_.parts,
                               [&](const std::string& e) { return name_matches(part.id, e); });
  }

  const SeedRecord* seed_for(std::size_t index) const {
    if (!seed_ || !seed_->seeds) return nullptr;
    for (const SeedRecord& s : *seed_->seeds)
      if (s.part == index) return &s;
    return nullptr;
  }

  void parts() {
    for (std::size_t i = 0; i < board_.parts.size(); ++i) {
      const kv_board::BoardPart& bp = board_.parts[i];
      const SeedRecord* seed = seed_for(i);
      const bool scope = in_scope(bp);
      if (!scope && !bp.placed && !seed) continue;
      PlacePart p;
      p.name = bp.id;
      p.board_index = i;
      if (seed) {
        p.existing = {seed->x, seed->y};
        p.existing_rotation = seed->rotation;
        p.existing_side = seed->side == 1 ? 1 : 0;
      } else if (bp.placed) {
        p.existing = mm(bp.position);
        p.existing_rotation = normalize_rotation(bp.rotation);
        p.existing_side = bp.bottom ? 1 : 0;
      }
      p.to_place = scope && !seed && !(bp.placed && mode_ == PlaceMode::KeepPlaced);
      p.keep = scope && bp.placed && !seed && mode_ == PlaceMode::Refine;
      footprint(i, p);
      part_by_name_[p.name] = m_.parts.size();
      m_.parts.push_back(std::move(p));
    }
  }

  void footprint(std::size_t index, PlacePart& p) {
    const kv_board::BoardPart& bp = board_.parts[index];
    const kv_geom::Transform inverse = bp.transform.inverse();
    PartVariant& base = p.base;
    const kv_circuit::Component* comp = component(bp.id);
    std::size_t connected = 0;
    for (std::size_t k = bp.pads.begin; k < bp.pads.end && k < board_.pads.size(); ++k) {
      const kv_board::BoardPad& pad = board_.pads[k];
      base.pin_points.push_back(mm(inverse.apply(pad.position)));
      base.pad_boxes.push_back(frame_box(inverse, pad.bounds()));
      p.pad_nets.push_back(std::nullopt);
      p.pad_names.push_back(pad.number);
      std::optional<PinInfo> pin;
      if (comp)
        for (const kv_circuit::ComponentPin& cp : comp->pins)
          if (cp.number == pad.number) {
            pin = PinInfo{cp.name, cp.type};
            break;
          }
      p.pins.push_back(std::move(pin));
      if (pad.net) ++connected;
      if (pad.hole && pad.hole->plated) p.through_hole = true;
    }
    base.pad_box = Box::empty();
    for (const Box& b : base.pad_boxes) base.pad_box.include(b);

    std::optional<Box> courtyard;
    std::vector<Pt> outline;
    for (kv_geom::Point q : bp.courtyard) outline.push_back(mm(inverse.apply(q)));
    if (!outline.empty()) {
      const Box c = box_of_points(outline);
      if (c.width() > 0 && c.height() > 0) courtyard = c;
    }
    Box inner = base.pad_box;
    if (courtyard) inner.include(*courtyard);
    base.outline = inner;
    Box fp = inner;
    if (!fp.valid()) fp = {-0.5, -0.5, 0.5, 0.5};
    fp = fp.grown(0.25);
    if (outline.size() >= 3) fp = box_of_points(outline);
    base.courtyard = fp;

    if (bp.pin1) base.pin1 = mm(inverse.apply(*bp.pin1));
    for (const kv_board::BoardKeepout& k : board_.keepouts) {
      if (!k.no_parts || k.source.kind != kv_board::KeepoutSource::Kind::Part ||
          k.source.index != index)
        continue;
      if (auto b = k.shape.polygons.bounds()) base.extra_boxes.push_back(frame_box(inverse, *b));
    }
    std::optional<Box> legend;
    if (auto it = legends_.find(bp.id); it != legends_.end()) {
      std::vector<kv_board::LegendPin> pins;
      for (const kv_circuit::LegendPin& lp : it->second->pins)
        pins.push_back({lp.pin, lp.text, lp.fixed});
      for (const kv_board::LegendRoom& room : kv_board::part_legend_room(board_, index, pins)) {
        const Box b{mm(room.rect.min_x), mm(room.rect.min_y), mm(room.rect.max_x),
                    mm(room.rect.max_y)};
        base.legend_boxes.push_back(b);
        if (!legend) legend = Box::empty();
        legend->include(b);
      }
    }

    const std::optional<kv_library::Category> category =
        comp ? comp->category : std::optional<kv_library::Category>();
    p.part_class = part_class({bp.footprint, comp ? std::string_view(comp->part) : "",
                               bp.designator, category, connected});
    p.spacing_class = families_.size() + 1;
    if (bp.mount == kv_library::Mount::smd && !p.through_hole) {
      p.spacing_class = families_.size();
      if (auto family = spacing_family(bp.footprint)) {
        auto it = std::ranges::find(families_, *family);
        if (it != families_.end())
          p.spacing_class = static_cast<std::size_t>(it - families_.begin());
      }
    }
    p.crystal_or_sensor =
        p.part_class == PartClass::Crystal || category == kv_library::Category::sensor;

    FacingInput in;
    in.part_class = p.part_class;
    in.family = family_of(bp);
    in.courtyard = courtyard;
    in.pad_box = base.pad_box;
    in.part_box = base.courtyard;
    in.inner_box = inner;
    in.keepouts = base.extra_boxes;
    in.category = category;
    in.legend = legend;
    const Facing f = facing_of(in);
    p.facing = f.side;
    p.edge_mounted = f.edge_mounted;
    p.pin_header = f.pin_header;
    base.edge_code = f.side;
    base.edge_reach = f.side == SIDE_NONE ? 0.0 : f.offset;

    base.pad_sides =
        pad_sides(base.pad_boxes, base.pin_points, base.pad_box, base.pad_box.centre());
    base.net_points = base.pin_points;
    base.rotation = 0;
    base.side = 0;
  }

  void nets() {
    net_of_board_net_.assign(board_.nets.size(), std::nullopt);
    std::vector<std::vector<PinRef>> pins(board_.nets.size());
    for (std::size_t i = 0; i < m_.parts.size(); ++i) {
      const kv_board::BoardPart& bp = board_.parts[m_.parts[i].board_index];
      for (std::size_t k = bp.pads.begin; k < bp.pads.end && k < board_.pads.size(); ++k)
        if (auto n = board_.pads[k].net; n && *n < pins.size())
          pins[*n].push_back({i, k - bp.pads.begin});
    }
    std::map<std::string_view, const kv_circuit::Net*> circuit_nets;
    for (const kv_circuit::Net& n : circuit_.nets) circuit_nets.emplace(n.name, &n);
    std::set<std::string_view> pair_classes;
    for (const kv_board::BoardNetClass& c : board_.classes)
      if (c.pair) pair_classes.insert(c.name);
    for (std::size_t n = 0; n < pins.size(); ++n) {
      if (pins[n].empty()) continue;
      PlaceNet net;
      net.name = board_.nets[n].name;
      net.pins = std::move(pins[n]);
      if (auto it = circuit_nets.find(net.name); it != circuit_nets.end()) {
        using K = kv_circuit::NetKind;
        const K k = it->second->kind;
        net.kind = k == K::ground  ? NetKind::Ground
                   : k == K::power ? NetKind::Power
                                   : NetKind::Signal;
      } else {
        net.kind = kind_by_name(net.name);
      }
      const std::size_t cls = board_.nets[n].net_class;
      const std::string_view class_name =
          cls < board_.classes.size() ? std::string_view(board_.classes[cls].name) : "";
      if (net.kind == NetKind::Ground) {
        net.weight = 0.0;
      } else if (net.kind == NetKind::Power) {
        net.weight = 0.35;
      } else if (std::ranges::any_of(net.pins, [&](const PinRef& e) {
                   return m_.parts[e.first].part_class == PartClass::Crystal;
                 })) {
        net.weight = 3.0;
      } else if (pair_classes.contains(net.name) || pair_classes.contains(class_name)) {
        net.weight = 1.5;
      } else {
        net.weight = 1.0;
      }
      const std::size_t index = m_.nets.size();
      for (const PinRef& e : net.pins) m_.parts[e.first].pad_nets[e.second] = index;
      net_of_board_net_[n] = index;
      net_by_name_[net.name] = index;
      m_.nets.push_back(std::move(net));
    }
  }

  std::optional<std::size_t> part_named(std::string_view name) const {
    auto it = part_by_name_.find(name);
    return it == part_by_name_.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::size_t> net_named(std::string_view name) const {
    auto it = net_by_name_.find(name);
    return it == net_by_name_.end() ? std::nullopt : std::optional(it->second);
  }

  bool small_part(const PlacePart& p) const {
    const std::size_t pads = p.pad_nets.size();
    switch (p.part_class) {
      case PartClass::Diode:
      case PartClass::Protection:
      case PartClass::Inductor:
        return pads <= 2;
      case PartClass::MultiPin:
        return pads < 4;
      default:
        return false;
    }
  }

  void regulators() {
    std::set<std::size_t> regulator_parts;
    std::set<std::string_view> outputs;
    for (const kv_circuit::Regulator& r : circuit_.regulators) {
      if (auto p = part_named(r.part)) regulator_parts.insert(*p);
      if (r.output) outputs.insert(*r.output);
    }
    std::vector<std::size_t> hot;
    for (const kv_circuit::Regulator& r : circuit_.regulators) {
      const auto part = part_named(r.part);
      if (!part) continue;
      if (r.input && !outputs.contains(*r.input))
        if (auto input = net_named(*r.input)) input_path(*input, regulator_parts);
      if (r.linear) {
        if (r.dissipation && *r.dissipation >= 0.25) hot.push_back(*part);
      } else {
        switching_loop(*part);
      }
    }
    for (std::size_t i = 0; i < hot.size(); ++i)
      for (std::size_t j = i + 1; j < hot.size(); ++j)
        hot_.push_back({AwayRule{{hot[i]}, {hot[j]}, 8.0}, {}});
    for (std::size_t h : hot) {
      std::vector<std::size_t> sensitive;
      for (std::size_t i = 0; i < m_.parts.size(); ++i)
        if (i != h && m_.parts[i].crystal_or_sensor) sensitive.push_back(i);
      if (!sensitive.empty()) hot_.push_back({AwayRule{{h}, sensitive, 5.0}, {}});
    }
  }

  // The nets from a regulator's input out to a connector, through small parts, weigh
  // at least 2.0: the input current loop is kept short.
  void input_path(std::size_t input, const std::set<std::size_t>& regulator_parts) {
    std::map<std::size_t, std::optional<std::size_t>> from{{input, std::nullopt}};
    std::set<std::size_t> marked{input};
    std::vector<std::size_t> frontier{input};
    for (int pass = 0; pass < 4 && !frontier.empty(); ++pass) {
      std::vector<std::size_t> next;
      for (std::size_t net : frontier) {
        const PlaceNet& n = m_.nets[net];
        const bool connector = std::ranges::any_of(n.pins, [&](const PinRef& e) {
          return m_.parts[e.first].part_class == PartClass::Connector;
        });
        if (connector) {
          for (std::optional<std::size_t> at = net; at; at = from[*at]) marked.insert(*at);
          continue;
        }
        for (const PinRef& e : n.pins) {
          const PlacePart& p = m_.parts[e.first];
          if (regulator_parts.contains(e.first) || !small_part(p)) continue;
          for (std::size_t k = 0; k < p.pad_nets.size(); ++k) {
            const auto other = p.pad_nets[k];
            if (k == e.second || !other || *other == net) continue;
            if (m_.nets[*other].kind == NetKind::Ground || from.contains(*other)) continue;
            from[*other] = net;
            next.push_back(*other);
          }
        }
      }
      frontier = std::move(next);
    }
    for (std::size_t net : marked)
      if (m_.nets[net].kind != NetKind::Ground)
        m_.nets[net].weight = std::max(m_.nets[net].weight, 2.0);
  }

  void switching_loop(std::size_t reg) {
    const PlacePart& p = m_.parts[reg];
    std::vector<std::size_t> seen;
    for (const auto& net : p.pad_nets) {
      if (!net || std::ranges::find(seen, *net) != seen.end()) continue;
      seen.push_back(*net);
      PlaceNet& n = m_.nets[*net];
      if (n.kind == NetKind::Ground) continue;
      const bool inductor = std::ranges::any_of(n.pins, [&](const PinRef& e) {
        return m_.parts[e.first].part_class == PartClass::Inductor;
      });
      if (!inductor) continue;
      n.weight = std::max(n.weight, 3.0);
      for (const PinRef& e : n.pins)
        if (e.first != reg) m_.parts[e.first].companion = reg;
    }
  }

  void part_nets() {
    m_.part_nets.assign(m_.parts.size(), {});
    for (std::size_t n = 0; n < m_.nets.size(); ++n)
      for (const PinRef& e : m_.nets[n].pins) m_.part_nets[e.first].push_back(n);
    for (auto& list : m_.part_nets) sort_unique(list);
  }

  void routing_room() {
    for (std::size_t i = 0; i < m_.parts.size(); ++i) {
      PlacePart& p = m_.parts[i];
      p.fine_pitch = fine_pitch(p.base);
      if (p.part_class != PartClass::MultiPin && p.part_class != PartClass::Connector) continue;
      const bool signal = std::ranges::any_of(
          p.pad_nets, [&](const auto& n) { return n && m_.nets[*n].kind == NetKind::Signal; });
      if (!signal || !(p.fine_pitch < 0.7)) continue;
      p.clearance = p.fine_pitch < 0.45 ? 1.6 : 1.3;
      push_net_points(p.base, p.clearance);
    }
    for (std::size_t i = 0; i < m_.parts.size(); ++i)
      if (m_.parts[i].clearance > 0)
        m_.parts[i].base.reaches = side_reaches(m_.parts[i], i, m_.nets, {});
  }

  std::expected<void, std::string> board_area() {
    if (seed_ && seed_->board) {
      const SeedBoard& b = *seed_->board;
      outline_ = seed_board_rings(b);
      m_.board_box = {-b.width / 2, -b.height / 2, b.width / 2, b.height / 2};
      m_.board_area = b.width * b.height;
    } else {
      if (board_.area.empty()) return std::unexpected(std::string(NO_OUTLINE));
      const auto bounds = board_.area.bounds();
      if (!bounds) return std::unexpected(std::string(NO_OUTLINE));
      outline_ = rings_of(board_.area);
      m_.board_box = {mm(bounds->min_x), mm(bounds->min_y), mm(bounds->max_x), mm(bounds->max_y)};
      m_.board_area = board_.area.area() / 1e12;
    }
    const Box& b = m_.board_box;
    // A box or area that does not read as a finite number leaves nothing to place on.
    if (!(b.x1 > b.x0) || !(b.y1 > b.y0) || !(m_.board_area > 0) || !std::isfinite(b.x0) ||
        !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1) ||
        !std::isfinite(m_.board_area))
      return std::unexpected(std::string(NO_AREA));
    return {};
  }

  void rasters() {
    grid_ = grid_for(m_.board_box);
    Raster board = grid_.make(1);
    board.fill(outline_, 0);
    board.stroke(outline_);
    const double rec = mm(board_.recommended.edge_clearance);
    const double min = mm(board_.minimum.edge_clearance);
    double edge = std::max({min, rec, 0.0});
    if (board_.process.assembly_service && board_.process.assembly_service->edge_clearance)
      edge = std::max(edge, *board_.process.assembly_service->edge_clearance);
    m_.edge_clearance = edge;
    Raster inner = board;
    if (edge > 0)
      for (const auto& ring : outline_)
        for (std::size_t j = 0; j < ring.size(); ++j) {
          // Each band alone: bands overlap at corners, and an even-odd fill of them
          // together would clear the overlaps again.
          const Rings band{edge_band(ring[j], ring[(j + 1) % ring.size()], edge)};
          inner.fill(band, 1);
          inner.stroke(band);
        }
    m_.board_raster = RasterSum::build(board, true);
    m_.inner_raster = RasterSum::build(inner, true);
    for (int side = 0; side < 2; ++side) {
      const kv_board::CopperCode layer = side == 0 ? kv_board::F_CU : kv_board::B_CU;
      Rings rings;
      for (const kv_board::BoardKeepout& k : board_.keepouts) {
        if (!k.no_parts || k.source.kind != kv_board::KeepoutSource::Kind::Design) continue;
        if (std::ranges::find(k.layers, layer) == k.layers.end()) continue;
        for (auto& r : rings_of(k.shape.polygons)) rings.push_back(std::move(r));
      }
      if (rings.empty()) continue;
      Raster r = grid_.make(0);
      for (const auto& ring : rings) r.fill({ring}, 1);
      r.stroke(rings);
      m_.side_rasters[side] = RasterSum::build(r, false);
    }
  }

  void assemble() {
    m_.edge_inset = grid_.cell;
    m_.option_value = std::max(options_.step, 0.001);
    // A step that is no finite number is no grid: the floor stands in.
    if (!std::isfinite(m_.option_value)) m_.option_value = 0.001;
    m_.copper_layers =
        std::max<std::uint32_t>(static_cast<std::uint32_t>(board_.copper_layers.size()), 1);
    const double mask = mm(board_.recommended.mask_expansion);
    const double silk =
        std::max(mm(board_.recommended.silk_clearance), mm(board_.minimum.silk_clearance));
    m_.pin1_mark_clearance = std::max(mask, 0.0) + std::max(silk, 0.0) + 0.3;
    double pitch = 0;
    if (!board_.classes.empty()) {
      const kv_board::BoardNetClass& c = board_.classes[0];
      pitch = mm(c.clearance.value_or(board_.recommended.clearance)) + mm(c.width);
    }
    m_.routing_pitch = std::max(pitch, 0.05);
    m_.part_gap = 0;
    m_.partners.assign(m_.parts.size(), std::nullopt);
    m_.partner_pins.assign(m_.parts.size(), {});
    m_.part_barriers.assign(m_.parts.size(), {});
  }

  std::vector<std::size_t> matches(std::string_view reference) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < m_.parts.size(); ++i)
      if (name_matches(m_.parts[i].name, reference)) out.push_back(i);
    return out;
  }

  void design_constraints(std::span<const kv_model::PlacementConstraint> list,
                          const kv_model::ParameterScope& parameters) {
    for (std::size_t ci = 0; ci < list.size(); ++ci) {
      const kv_model::PlacementConstraint& written = list[ci];
      kv_model::ResolveContext context;
      context.scope = parameters;
      const kv_model::ResolvedConstraint c =
          kv_model::resolve(written, context, kv_model::ResolvePath("layout.constraints"));
      DesignConstraint record;
      std::vector<std::string> missing;
      for (const kv_model::PartPath* path : kv_model::part_paths(written)) {
        record.names.push_back(path->text());
        if (matches(path->text()).empty()) missing.push_back(quoted(path->text()));
      }
      if (!missing.empty()) {
        std::string joined;
        for (std::size_t k = 0; k < missing.size(); ++k) joined += (k ? ", " : "") + missing[k];
        record.problem = "it names " + joined + ", which isn't on the board";
      }
      const ConstraintSource source{ConstraintSource::Kind::Design, ci, {}};
      const auto all = [&](const std::vector<kv_model::PartPath>& refs) {
        std::vector<std::size_t> out;
        for (const auto& r : refs)
          for (std::size_t i : matches(r.text())) out.push_back(i);
        return out;
      };
      std::visit(
          [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, kv_model::ResolvedEdgeConstraint>) {
              record.kind = "edge";
              edge_constraint(k, ci, record);
            } else if constexpr (std::is_same_v<K, kv_model::ResolvedNearConstraint>) {
              record.kind = "near";
              auto a = matches(k.near.text()), b = matches(k.to.text());
              record.parts = a;
              record.parts.insert(record.parts.end(), b.begin(), b.end());
              if (!a.empty() && !b.empty())
                m_.constraints.push_back({NearRule{std::move(a), std::move(b), k.max}, source});
            } else if constexpr (std::is_same_v<K, kv_model::ResolvedAwayConstraint>) {
              record.kind = "away";
              auto a = matches(k.away.text()), b = matches(k.from.text());
              record.parts = a;
              record.parts.insert(record.parts.end(), b.begin(), b.end());
              if (!a.empty() && !b.empty())
                m_.constraints.push_back({AwayRule{std::move(a), std::move(b), k.min}, source});
            } else if constexpr (std::is_same_v<K, kv_model::SideConstraint>) {
              record.kind = "side";
              record.parts = all(k.parts);
              const std::uint8_t side = k.side == kv_model::Side::bottom ? 1 : 0;
              for (std::size_t i : record.parts) {
                PlacePart& p = m_.parts[i];
                if (side == 1 && p.through_hole) {
                  record.problem = quoted(p.name) + " is a through-hole part; it stays on the top";
                  continue;
                }
                p.orientations = {{0, side}, {90, side}, {180, side}, {270, side}};
              }
            } else if constexpr (std::is_same_v<K, kv_model::GroupConstraint>) {
              record.kind = "group";
              record.parts = all(k.group);
              if (record.parts.size() >= 2)
                m_.constraints.push_back({GroupRule{record.parts, std::nullopt}, source});
            } else if constexpr (std::is_same_v<K, kv_model::ResolvedRegionConstraint>) {
              record.kind = "region";
              record.parts = all(k.parts);
              const Rings rings = area_rings(k.region);
              Raster r = grid_.make(1);
              r.fill(rings, 0);
              r.stroke(rings);
              const std::size_t index = m_.region_rasters.size();
              m_.region_rasters.push_back(RasterSum::build(r, true));
              for (std::size_t i : record.parts) m_.parts[i].region = index;
            } else {
              record.kind = "orient";
              record.parts = all(k.parts);
              std::vector<double> rotations;
              for (double r : k.orient) {
                const double n = normalize_rotation(r);
                if (!rotations.empty() && std::abs(n - rotations.back()) < 1e-6) continue;
                rotations.push_back(n);
              }
              for (std::size_t i : record.parts) {
                PlacePart& p = m_.parts[i];
                const std::uint8_t side = p.orientations.empty() ? 0 : p.orientations[0].side;
                p.orientations.clear();
                for (double r : rotations) p.orientations.push_back({r, side});
              }
            }
          },
          c.kind);
      m_.design_constraints.push_back(std::move(record));
    }
  }

  void edge_constraint(const kv_model::ResolvedEdgeConstraint& k, std::size_t ci,
                       DesignConstraint& record) {
    using E = kv_model::BoardEdge;
    const bool any = k.edge == E::any;
    const Side code = k.edge == E::right    ? SIDE_RIGHT
                      : k.edge == E::top    ? SIDE_TOP
                      : k.edge == E::bottom ? SIDE_BOTTOM
                                            : SIDE_LEFT;
    record.edge = any ? SIDE_NONE : code;
    for (const kv_model::PartPath& ref : k.parts) {
      const std::vector<std::size_t> found = matches(ref.text());
      std::vector<std::size_t> held;
      if (found.size() == 1 && m_.parts[found[0]].name == ref.text()) {
        held = found;
      } else {
        for (std::size_t i : found)
          if (m_.parts[i].part_class == PartClass::Connector) held.push_back(i);
        if (held.empty()) {
          for (const kv_circuit::BlockInstance& b : circuit_.blocks) {
            if (b.path != ref.text() || !b.layout.anchor) continue;
            for (std::size_t i : found)
              if (m_.parts[i].name == *b.layout.anchor) held = {i};
            break;
          }
        }
        if (held.empty()) held = found;
      }
      for (std::size_t i : held) {
        record.parts.push_back(i);
        PlacePart& p = m_.parts[i];
        if (!p.to_place) continue;
        if (p.edge_rule) {
          record.problem = quoted(p.name) + " is already held to an edge by another constraint";
          continue;
        }
        p.edge_rule = EdgeRule{k.max, ci, any, code};
        p.edge_code = code;
      }
    }
  }

  void edge_connectors() {
    if (!options_.model_rules) return;
    for (PlacePart& p : m_.parts) {
      if (!p.to_place || p.edge_rule || p.region) continue;
      if (p.facing == SIDE_NONE && !p.pin_header) continue;
      p.edge_rule = EdgeRule{std::nullopt, std::nullopt, true, SIDE_LEFT};
      p.edge_code = SIDE_LEFT;
    }
  }

  std::vector<std::size_t> matches_of(const std::vector<std::string>& refs) const {
    std::vector<std::size_t> out;
    for (const std::string& r : refs)
      for (std::size_t i : matches(r)) out.push_back(i);
    sort_unique(out);
    return out;
  }

  std::vector<std::size_t> nets_of(const std::vector<std::string>& names,
                                   const std::vector<std::size_t>& parts) const {
    std::vector<std::size_t> out;
    if (!names.empty()) {
      for (const std::string& n : names)
        if (auto i = net_named(n)) out.push_back(*i);
    } else {
      for (std::size_t p : parts)
        for (const auto& n : m_.parts[p].pad_nets)
          if (n) out.push_back(*n);
    }
    sort_unique(out);
    return out;
  }

  void isolation() {
    for (const kv_circuit::Isolation& iso : circuit_.isolation) {
      if (!(iso.gap > 0)) continue;
      IsolationGroup g;
      g.gap = iso.gap;
      const std::vector<std::size_t> barrier = matches_of(iso.barrier);
      g.side_a = matches_of(iso.field);
      g.side_b = matches_of(iso.logic);
      const std::vector<std::size_t> field = nets_of(iso.field_nets, g.side_a);
      const std::vector<std::size_t> logic = nets_of(iso.logic_nets, g.side_b);
      for (std::size_t b : barrier) {
        auto [a_pads, b_pads] = pins_by_domain(m_.parts, b, field, logic);
        g.barrier_parts.push_back({std::move(a_pads), b, std::move(b_pads)});
      }
      const auto listed = [&](std::size_t i) {
        return std::ranges::binary_search(barrier, i) ||
               std::ranges::find(g.side_a, i) != g.side_a.end() ||
               std::ranges::find(g.side_b, i) != g.side_b.end();
      };
      std::vector<std::size_t> more_a, more_b;
      for (std::size_t i = 0; i < m_.parts.size(); ++i) {
        if (listed(i)) continue;
        bool on_field = false, on_logic = false;
        for (const auto& n : m_.parts[i].pad_nets) {
          if (!n) continue;
          const bool f = std::ranges::binary_search(field, *n);
          const bool l = std::ranges::binary_search(logic, *n);
          if (f && !l) on_field = true;
          if (l) on_logic = true;
        }
        if (on_field && !on_logic)
          more_a.push_back(i);
        else if (on_logic && !on_field)
          more_b.push_back(i);
      }
      g.side_a.insert(g.side_a.end(), more_a.begin(), more_a.end());
      g.side_b.insert(g.side_b.end(), more_b.begin(), more_b.end());
      const bool barrier_a = std::ranges::any_of(
          g.barrier_parts, [](const BarrierPart& b) { return !b.pads_a.empty(); });
      if (g.side_a.empty() && !barrier_a) continue;
      for (std::size_t n : field) {
        if (std::ranges::binary_search(logic, n)) continue;
        std::set<std::size_t> parts;
        for (const PinRef& e : m_.nets[n].pins) parts.insert(e.first);
        if (parts.size() >= 2) g.guarded_nets.push_back(n);
      }
      m_.isolation_groups.push_back(std::move(g));
    }
    for (std::size_t gi = 0; gi < m_.isolation_groups.size(); ++gi) {
      const IsolationGroup& g = m_.isolation_groups[gi];
      const ConstraintSource source{ConstraintSource::Kind::Barrier, gi, {}};
      for (IsolationPair& pair : isolation_pairs(g)) {
        if (!m_.parts[pair.part_a].to_place && !m_.parts[pair.part_b].to_place) continue;
        m_.barriers.push_back({pair.pads_a, pair.pads_b, pair.part_a, pair.part_b, g.gap});
        m_.constraints.push_back(
            {IsolationRule{pair.pads_a, pair.pads_b, pair.part_a, pair.part_b, g.gap}, source});
      }
      std::vector<std::pair<std::size_t, std::vector<std::size_t>>> side_b;
      for (std::size_t p : g.side_b) side_b.push_back({p, {}});
      for (const BarrierPart& b : g.barrier_parts)
        if (!b.pads_b.empty()) side_b.push_back({b.part, b.pads_b});
      for (std::size_t n : g.guarded_nets) {
        std::vector<std::size_t> parts;
        for (const PinRef& e : m_.nets[n].pins) parts.push_back(e.first);
        sort_unique(parts);
        const bool net_moves =
            std::ranges::any_of(parts, [&](std::size_t p) { return m_.parts[p].to_place; });
        for (const auto& [member, pads] : side_b) {
          if (std::ranges::binary_search(parts, member)) continue;
          if (!m_.parts[member].to_place && !net_moves) continue;
          m_.constraints.push_back({FieldNetRule{parts, pads, n, member, g.gap}, source});
        }
        m_.nets[n].weight = std::max(m_.nets[n].weight, 3.0);
      }
    }
    for (std::size_t bi = 0; bi < m_.barriers.size(); ++bi) {
      const Barrier& b = m_.barriers[bi];
      m_.part_barriers[b.part_a].push_back({b.part_b, bi});
      m_.part_barriers[b.part_b].push_back({b.part_a, bi});
    }
  }

  void pairs() {
    const ConstraintSource source{ConstraintSource::Kind::Circuit, 0, {}};
    for (const auto& [ba, bb] : board_.diff_pairs()) {
      if (ba >= net_of_board_net_.size() || bb >= net_of_board_net_.size()) continue;
      const auto na = net_of_board_net_[ba], nb = net_of_board_net_[bb];
      if (!na || !nb) continue;
      auto sa = series_part_on_net(m_.parts, m_.nets, *na, *nb, *na);
      auto sb = series_part_on_net(m_.parts, m_.nets, *na, *nb, *nb);
      if (!sa || !sb) continue;
      for (const SeriesPart* s : {&*sa, &*sb}) {
        PlacePart& p = m_.parts[s->part];
        const Box& pad = p.base.pad_boxes[s->pin];
        const Pt at = p.base.pin_points[s->pin];
        const Pt other = p.base.pin_points[1 - s->pin];
        const double dx = std::abs(at.x - other.x), dy = std::abs(at.y - other.y);
        Box room;
        if (dx >= dy) {
          const bool plus = at.x > other.x;
          room = plus ? Box{pad.x1, pad.y0, pad.x1 + 2.0, pad.y1}
                      : Box{pad.x0 - 2.0, pad.y0, pad.x0, pad.y1};
        } else {
          const bool plus = at.y > other.y;
          room = plus ? Box{pad.x0, pad.y1, pad.x1, pad.y1 + 2.0}
                      : Box{pad.x0, pad.y0 - 2.0, pad.x1, pad.y0};
        }
        p.base.extra_boxes.push_back(room);
        p.rebuild_variants();
        m_.constraints.push_back({FacingRule{s->part, s->pin, s->others}, source});
      }
      CrossingRule crossing;
      crossing.legs = {Leg{sa->part, sa->pin, sa->others}, Leg{sb->part, sb->pin, sb->others}};
      std::vector<std::size_t> both;
      for (std::size_t i = 0; i < m_.parts.size(); ++i) {
        if (i == sa->part || i == sb->part) continue;
        const auto& nets = m_.part_nets[i];
        if (std::ranges::binary_search(nets, *na) && std::ranges::binary_search(nets, *nb))
          both.push_back(i);
      }
      if (both.size() >= 2) {
        std::size_t best = both[0];
        for (std::size_t i : both)
          if (m_.parts[i].pad_nets.size() < m_.parts[best].pad_nets.size()) best = i;
        crossing.part = best;
      }
      m_.constraints.push_back({std::move(crossing), source});
    }
  }

  void kept_parts() {
    const ConstraintSource source{ConstraintSource::Kind::Kept, 0, {}};
    const Box& board = m_.board_box;
    for (std::size_t i = 0; i < m_.parts.size(); ++i) {
      PlacePart& p = m_.parts[i];
      if (!p.keep) continue;
      if (p.existing_side == NO_SIDE) {
        p.keep = false;
        continue;
      }
      m_.constraints.push_back({StayRule{i, p.existing.x, p.existing.y}, source});
      if (!p.edge_rule) continue;
      const PartVariant v =
          orient_variant(p.base, p.facing, p.existing_rotation, p.existing_side == 1);
      std::optional<Side> nearest;
      double nearest_d = 0;
      bool wanted = false;
      for (Side e = 0; e < 4; ++e) {
        double s = box_edge(v.courtyard, e);
        if (p.edge_mounted && v.edge_code == e) s = v.edge_reach;
        const double x = p.existing.x, y = p.existing.y;
        double d;
        bool ok;
        switch (e) {
          case SIDE_RIGHT:
            d = board.x1 - (x + s), ok = d <= 1.0;
            break;
          case SIDE_TOP:
            d = board.y1 - (y + s), ok = d <= 1.0;
            break;
          case SIDE_LEFT:
            d = board.x0 - (x + s), ok = d >= -1.0;
            break;
          default:
            d = board.y0 - (y + s), ok = d >= -1.0;
            break;
        }
        if (!ok) continue;
        if (!p.edge_rule->any && e == p.edge_rule->edge) wanted = true;
        if (!nearest || std::abs(d) < nearest_d) nearest = e, nearest_d = std::abs(d);
      }
      if (p.edge_rule->any && nearest) {
        p.edge_rule->edge = *nearest;
        p.edge_code = *nearest;
      } else if (!wanted) {
        p.edge_rule.reset();
      }
    }
  }

  void orientations() {
    for (PlacePart& p : m_.parts) {
      if ((!p.to_place || p.keep) && p.existing_side != NO_SIDE) {
        p.orientations = {{normalize_rotation(p.existing_rotation), p.existing_side}};
      } else if (p.orientations.empty()) {
        p.orientations = {{0, 0}, {90, 0}, {180, 0}, {270, 0}};
        const bool small = p.part_class == PartClass::Resistor ||
                           p.part_class == PartClass::Capacitor ||
                           p.part_class == PartClass::Inductor || p.part_class == PartClass::Led ||
                           p.part_class == PartClass::Diode;
        if (options_.allow_bottom && !p.through_hole && small)
          for (double r : {0.0, 90.0, 180.0, 270.0}) p.orientations.push_back({r, 1});
      }
      p.variants.clear();
      for (const Orientation& o : p.orientations)
        p.variants.push_back(orient_variant(p.base, p.facing, o.rotation, o.side == 1));
    }
  }
};

}  // namespace

std::expected<PlaceModel, std::string> build_place_model(
    const kv_board::BuiltBoard& board, const kv_circuit::Circuit& circuit,
    std::span<const kv_model::PlacementConstraint> constraints,
    const kv_model::ParameterScope& parameters, const PlaceOptions& options,
    const std::optional<SeedLayout>& seed, PlaceMode mode) {
  return Builder(board, circuit, options, seed, mode).run(constraints, parameters);
}

}  // namespace kv_place
