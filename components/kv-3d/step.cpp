#include "kv-3d/step.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "kv-3d/kinds.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/profile.hpp"
#include "kv-model/text.hpp"

namespace kv_3d {
namespace {

std::string ref(std::uint64_t n) { return "#" + std::to_string(n); }

std::string ref_list(const std::vector<std::uint64_t>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out += ref(items[i]);
  }
  return out;
}

std::string point_text(const Vec3& p) {
  return format_real(p[0]) + "," + format_real(p[1]) + "," + format_real(p[2]);
}

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 neg(const Vec3& a) { return {-a[0], -a[1], -a[2]}; }
double length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::int64_t direction_key(double c) {
  const double v = c * 1e9;
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::round(v));  // halves away from zero
}

// One component of the assembly: the board or a part.
struct AssemblyComponent {
  std::uint64_t definition = 0;
  std::uint64_t representation = 0;
  std::uint64_t placement = 0;
  std::string name;
};

struct AssemblyWriter {
  StepWriter w;
  std::vector<std::uint64_t> styled_items;
  std::map<std::uint64_t, std::uint64_t> origins;
  std::map<std::uint32_t, std::uint64_t> colour_styles;
  std::vector<std::uint64_t> products;
  std::uint64_t context = 9;
};

void write_colour_style(AssemblyWriter& a, std::uint64_t item, Rgb colour) {
  const std::uint32_t key = (std::uint32_t{colour[0]} << 16) | (std::uint32_t{colour[1]} << 8) | colour[2];
  auto it = a.colour_styles.find(key);
  if (it == a.colour_styles.end()) {
    StepWriter& w = a.w;
    std::uint64_t n = w.add_entity("COLOUR_RGB(''," + format_real(colour[0] / 255.0) + "," +
                                   format_real(colour[1] / 255.0) + "," + format_real(colour[2] / 255.0) + ")");
    n = w.add_entity("FILL_AREA_STYLE_COLOUR(''," + ref(n) + ")");
    n = w.add_entity("FILL_AREA_STYLE('',(" + ref(n) + "))");
    n = w.add_entity("SURFACE_STYLE_FILL_AREA(" + ref(n) + ")");
    n = w.add_entity("SURFACE_SIDE_STYLE('',(" + ref(n) + "))");
    n = w.add_entity("SURFACE_STYLE_USAGE(.BOTH.," + ref(n) + ")");
    n = w.add_entity("PRESENTATION_STYLE_ASSIGNMENT((" + ref(n) + "))");
    it = a.colour_styles.emplace(key, n).first;
  }
  a.styled_items.push_back(a.w.add_entity("STYLED_ITEM('color',(" + ref(it->second) + ")," + ref(item) + ")"));
}

std::uint64_t write_brep_representation(AssemblyWriter& a, const std::vector<std::uint64_t>& solids) {
  const std::uint64_t origin = write_placement(a.w, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  std::vector<std::uint64_t> items{origin};
  items.insert(items.end(), solids.begin(), solids.end());
  const std::uint64_t n =
      a.w.add_entity("ADVANCED_BREP_SHAPE_REPRESENTATION('',(" + ref_list(items) + ")," + ref(a.context) + ")");
  a.origins[n] = origin;
  return n;
}

std::uint64_t write_product(AssemblyWriter& a, std::string_view id, std::string_view name) {
  const std::uint64_t product =
      a.w.add_entity("PRODUCT('" + escape_step_text(id) + "','" + escape_step_text(name) + "','',(#3))");
  a.products.push_back(product);
  const std::uint64_t formation = a.w.add_entity("PRODUCT_DEFINITION_FORMATION('',''," + ref(product) + ")");
  return a.w.add_entity("PRODUCT_DEFINITION('design',''," + ref(formation) + ",#4)");
}

// A segment's sweep about its centre, counter-clockwise positive; a segment ending where
// it starts is a whole turn.
double arc_sweep(const ProfileSegment& s, const Vec2& end) {
  const double a0 = std::atan2(s.start[1] - s.centre[1], s.start[0] - s.centre[0]);
  const double a1 = std::atan2(end[1] - s.centre[1], end[0] - s.centre[0]);
  double d = a1 - a0;
  const double turn = 2 * std::numbers::pi;
  if (s.kind == SegmentKind::CounterClockwise) {
    while (d <= 0) d += turn;
    while (d > turn) d -= turn;
  } else {
    while (d >= 0) d -= turn;
    while (d < -turn) d += turn;
  }
  return d;
}

}  // namespace

std::int64_t system_step_clock() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint64_t StepWriter::add_entity(std::string_view text) {
  ++last;
  data.push_back('#');
  data += std::to_string(last);
  data.push_back('=');
  data += text;
  data += ";\n";
  return last;
}

std::string format_real(double x) {
  if (std::fabs(x) < 5e-7) x = 0;
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
  std::string out(buf, r.ptr);
  while (!out.empty() && out.back() == '0') out.pop_back();
  return out;
}

std::string escape_step_text(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  auto unit = [&](std::string& out, std::uint32_t u) {
    for (int s = 12; s >= 0; s -= 4) out.push_back(HEX[(u >> s) & 15]);
  };
  std::string out;
  for (const char32_t c : kv_model::code_points(text)) {
    if (c == U'\'') {
      out += "''";
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c <= 0x7E) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\X2\\";
      if (c > 0xFFFF) {
        const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
        unit(out, 0xD800 + (v >> 10));
        unit(out, 0xDC00 + (v & 0x3FF));
      } else {
        unit(out, static_cast<std::uint32_t>(c));
      }
      out += "\\X0\\";
    }
  }
  return out;
}

std::uint64_t write_point(StepWriter& w, const Vec3& p) {
  return w.add_entity("CARTESIAN_POINT('',(" + point_text(p) + "))");
}

StepVertex write_vertex(StepWriter& w, const Vec3& p) {
  const std::uint64_t point = write_point(w, p);
  return {w.add_entity("VERTEX_POINT(''," + ref(point) + ")"), point};
}

std::uint64_t write_direction(StepWriter& w, const Vec3& v) {
  Vec3 d = v;
  const double sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (sq > 0) d = scale(v, 1 / std::sqrt(sq));
  const auto key = std::make_tuple(direction_key(d[0]), direction_key(d[1]), direction_key(d[2]));
  if (const auto it = w.directions.find(key); it != w.directions.end()) return it->second;
  const std::uint64_t n = w.add_entity("DIRECTION('',(" + point_text(d) + "))");
  w.directions.emplace(key, n);
  return n;
}

std::uint64_t write_placement(StepWriter& w, const Vec3& point, const Vec3& axis, const Vec3& reference) {
  const std::uint64_t p = write_point(w, point);
  const std::uint64_t a = write_direction(w, axis);
  const std::uint64_t r = write_direction(w, reference);
  return w.add_entity("AXIS2_PLACEMENT_3D(''," + ref(p) + "," + ref(a) + "," + ref(r) + ")");
}

std::uint64_t write_plane(StepWriter& w, const Vec3& point, const Vec3& normal, const Vec3& reference) {
  const std::uint64_t placement = write_placement(w, point, normal, reference);
  return w.add_entity("PLANE(''," + ref(placement) + ")");
}

std::uint64_t write_line_edge(StepWriter& w, const StepVertex& a, const StepVertex& b, const Vec3& p,
                              const Vec3& q) {
  const std::uint64_t dir = write_direction(w, sub(q, p));
  const std::uint64_t vec = w.add_entity("VECTOR(''," + ref(dir) + "," + format_real(std::max(length(sub(q, p)), 1e-6)) + ")");
  const std::uint64_t line = w.add_entity("LINE(''," + ref(a.point) + "," + ref(vec) + ")");
  return w.add_entity("EDGE_CURVE(''," + ref(a.vertex) + "," + ref(b.vertex) + "," + ref(line) + ",.T.)");
}

std::uint64_t write_circle_edge(StepWriter& w, const StepVertex& a, const StepVertex& b, const Vec3& centre,
                                const Vec3& axis, const Vec3& p) {
  const std::uint64_t placement = write_placement(w, centre, axis, sub(p, centre));
  const std::uint64_t circle =
      w.add_entity("CIRCLE(''," + ref(placement) + "," + format_real(length(sub(p, centre))) + ")");
  return w.add_entity("EDGE_CURVE(''," + ref(a.vertex) + "," + ref(b.vertex) + "," + ref(circle) + ",.T.)");
}

std::uint64_t write_face(StepWriter& w, std::uint64_t surface, const std::vector<std::vector<EdgeUse>>& loops,
                         bool same_sense) {
  std::vector<std::uint64_t> bounds;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    std::vector<std::uint64_t> edges;
    for (const auto& use : loops[l])
      edges.push_back(w.add_entity("ORIENTED_EDGE('',*,*," + ref(use.edge) + "," + (use.along ? ".T." : ".F.") + ")"));
    const std::uint64_t loop = w.add_entity("EDGE_LOOP('',(" + ref_list(edges) + "))");
    bounds.push_back(w.add_entity(std::string(l == 0 ? "FACE_OUTER_BOUND" : "FACE_BOUND") + "(''," + ref(loop) + ",.T.)"));
  }
  return w.add_entity("ADVANCED_FACE('',(" + ref_list(bounds) + ")," + ref(surface) + "," +
                      (same_sense ? ".T." : ".F.") + ")");
}

std::uint64_t write_solid(StepWriter& w, const Extrusion& e, std::string_view name) {
  const auto at = [&](const Vec2& xy, double h) {
    return add(add(add(e.origin, scale(e.x_axis, xy[0])), scale(e.y_axis, xy[1])), scale(e.normal, h));
  };
  struct Side {
    std::uint64_t surface;
    bool sense;
    std::vector<EdgeUse> loop;
  };
  std::vector<std::vector<EdgeUse>> bottom_bounds, top_bounds;
  std::vector<Side> sides;
  for (const auto& loop : e.loops) {
    const auto& segs = loop.segments;
    const std::size_t k = segs.size();
    std::vector<StepVertex> bottom(k), top(k);
    for (std::size_t i = 0; i < k; ++i) bottom[i] = write_vertex(w, at(segs[i].start, e.bottom));
    for (std::size_t i = 0; i < k; ++i) top[i] = write_vertex(w, at(segs[i].start, e.top));
    std::vector<std::uint64_t> vertical(k), bottom_edge(k), top_edge(k);
    for (std::size_t i = 0; i < k; ++i)
      vertical[i] = write_line_edge(w, bottom[i], top[i], at(segs[i].start, e.bottom), at(segs[i].start, e.top));
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t j = (i + 1) % k;
      for (const bool is_top : {false, true}) {
        const double h = is_top ? e.top : e.bottom;
        const auto& va = is_top ? top[i] : bottom[i];
        const auto& vb = is_top ? top[j] : bottom[j];
        std::uint64_t edge;
        if (segs[i].kind == SegmentKind::Straight) {
          edge = write_line_edge(w, va, vb, at(segs[i].start, h), at(segs[j].start, h));
        } else {
          const Vec3 axis = segs[i].kind == SegmentKind::CounterClockwise ? e.normal : neg(e.normal);
          edge = write_circle_edge(w, va, vb, at(segs[i].centre, h), axis, at(segs[i].start, h));
        }
        (is_top ? top_edge : bottom_edge)[i] = edge;
      }
    }
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t j = (i + 1) % k;
      Side side;
      if (segs[i].kind == SegmentKind::Straight) {
        const double dx = segs[j].start[0] - segs[i].start[0];
        const double dy = segs[j].start[1] - segs[i].start[1];
        side.surface = write_plane(w, at(segs[i].start, e.bottom), sub(scale(e.x_axis, dy), scale(e.y_axis, dx)),
                                   add(scale(e.x_axis, dx), scale(e.y_axis, dy)));
        side.sense = true;
      } else {
        const Vec3 c = at(segs[i].centre, e.bottom);
        const std::uint64_t placement = write_placement(w, c, e.normal, sub(at(segs[i].start, e.bottom), c));
        const double r = std::hypot(segs[i].start[0] - segs[i].centre[0], segs[i].start[1] - segs[i].centre[1]);
        side.surface = w.add_entity("CYLINDRICAL_SURFACE(''," + ref(placement) + "," + format_real(r) + ")");
        side.sense = segs[i].kind == SegmentKind::CounterClockwise;
      }
      side.loop = {{bottom_edge[i], true}, {vertical[j], true}, {top_edge[i], false}, {vertical[i], false}};
      sides.push_back(std::move(side));
    }
    std::vector<EdgeUse> bottom_bound, top_bound;
    for (std::size_t i = k; i-- > 0;) bottom_bound.push_back({bottom_edge[i], false});
    for (std::size_t i = 0; i < k; ++i) top_bound.push_back({top_edge[i], true});
    bottom_bounds.push_back(std::move(bottom_bound));
    top_bounds.push_back(std::move(top_bound));
  }
  std::vector<std::uint64_t> faces;
  faces.push_back(write_face(w, write_plane(w, at({0, 0}, e.bottom), neg(e.normal), e.x_axis), bottom_bounds, true));
  faces.push_back(write_face(w, write_plane(w, at({0, 0}, e.top), e.normal, e.x_axis), top_bounds, true));
  for (const auto& side : sides) faces.push_back(write_face(w, side.surface, {side.loop}, side.sense));
  const std::uint64_t shell = w.add_entity("CLOSED_SHELL('',(" + ref_list(faces) + "))");
  return w.add_entity("MANIFOLD_SOLID_BREP('" + escape_step_text(name) + "'," + ref(shell) + ")");
}

std::uint64_t write_solid(StepWriter& w, const BoxStack& b, std::string_view name) {
  const std::size_t n = b.stations.size();
  const auto corner = [&](std::size_t j, std::size_t c) {
    const auto& s = b.stations[j];
    const double hx = std::max(s.half_x, 0.0001), hy = std::max(s.half_y, 0.0001);
    const double x = (c == 0 || c == 3) ? -hx : hx;
    const double y = c < 2 ? -hy : hy;
    return add(add(add(b.origin, scale(b.x_axis, x)), scale(b.y_axis, y)), scale(b.z_axis, s.z));
  };
  std::vector<std::array<StepVertex, 4>> v(n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t c = 0; c < 4; ++c) v[j][c] = write_vertex(w, corner(j, c));
  std::vector<std::array<std::uint64_t, 4>> ring(n), along(n ? n - 1 : 0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t c = 0; c < 4; ++c)
      ring[j][c] = write_line_edge(w, v[j][c], v[j][(c + 1) % 4], corner(j, c), corner(j, (c + 1) % 4));
  for (std::size_t j = 0; j + 1 < n; ++j)
    for (std::size_t c = 0; c < 4; ++c)
      along[j][c] = write_line_edge(w, v[j][c], v[j + 1][c], corner(j, c), corner(j + 1, c));
  std::vector<std::uint64_t> faces;
  faces.push_back(write_face(w, write_plane(w, corner(0, 0), neg(b.z_axis), b.x_axis),
                             {{{ring[0][3], false}, {ring[0][2], false}, {ring[0][1], false}, {ring[0][0], false}}},
                             true));
  faces.push_back(write_face(w, write_plane(w, corner(n - 1, 0), b.z_axis, b.x_axis),
                             {{{ring[n - 1][0], true}, {ring[n - 1][1], true}, {ring[n - 1][2], true}, {ring[n - 1][3], true}}},
                             true));
  for (std::size_t j = 0; j + 1 < n; ++j)
    for (std::size_t c = 0; c < 4; ++c) {
      const Vec3 p0 = corner(j, c);
      const Vec3 e1 = sub(corner(j, (c + 1) % 4), p0);
      const Vec3 e2 = sub(corner(j + 1, c), p0);
      Vec3 normal = cross(e1, e2);
      if (const double len = length(normal); len > 0) normal = scale(normal, 1 / len);
      const std::uint64_t plane = write_plane(w, p0, normal, e1);
      faces.push_back(write_face(
          w, plane, {{{ring[j][c], true}, {along[j][(c + 1) % 4], true}, {ring[j + 1][c], false}, {along[j][c], false}}},
          true));
    }
  const std::uint64_t shell = w.add_entity("CLOSED_SHELL('',(" + ref_list(faces) + "))");
  return w.add_entity("MANIFOLD_SOLID_BREP('" + escape_step_text(name) + "'," + ref(shell) + ")");
}

Vec3 place_point(const PartModel& part, const Vec3& p) { return place_point(part.rotation, part.translation, p); }

ProfileLoop reversed_loop(const ProfileLoop& loop) {
  const auto& s = loop.segments;
  const std::size_t k = s.size();
  ProfileLoop out;
  if (k == 0) return out;
  // The reversed loop's segment from vertex i runs backwards along old segment i - 1.
  out.segments.reserve(k);
  for (std::size_t n = 0; n < k; ++n) {
    const std::size_t vertex = (k - n) % k;      // 0, k-1, ..., 1
    const std::size_t old = (vertex + k - 1) % k;  // the old segment ending at that vertex
    ProfileSegment seg = s[old];
    seg.start = s[vertex].start;
    if (seg.kind == SegmentKind::Clockwise)
      seg.kind = SegmentKind::CounterClockwise;
    else if (seg.kind == SegmentKind::CounterClockwise)
      seg.kind = SegmentKind::Clockwise;
    out.segments.push_back(seg);
  }
  return out;
}

double exact_loop_area(const ProfileLoop& loop) {
  const auto& s = loop.segments;
  double area = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Vec2& a = s[i].start;
    const Vec2& b = s[(i + 1) % s.size()].start;
    area += (a[0] * b[1] - b[0] * a[1]) / 2;
    if (s[i].kind != SegmentKind::Straight) {
      const double r2 = (a[0] - s[i].centre[0]) * (a[0] - s[i].centre[0]) +
                        (a[1] - s[i].centre[1]) * (a[1] - s[i].centre[1]);
      const double t = arc_sweep(s[i], b);
      area += r2 / 2 * (t - std::sin(t));
    }
  }
  return area;
}

BoxStack boxed_stack(const BoxStack& stack) {
  if (stack.stations.size() <= 2) return stack;
  double hx = 0, hy = 0;
  for (const auto& s : stack.stations) {
    if (s.half_x > hx) hx = s.half_x;  // a NaN compares false and is passed over
    if (s.half_y > hy) hy = s.half_y;
  }
  BoxStack out = stack;
  out.stations = {{hx, hy, stack.stations.front().z}, {hx, hy, stack.stations.back().z}};
  return out;
}

std::string step_time_stamp(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::chrono::sys_seconds t{std::chrono::seconds{seconds}};
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{t - day};
  const auto two = [&](char* p, long v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
  };
  std::string year = std::to_string(static_cast<int>(ymd.year()));
  while (year.size() < 4) year.insert(year.begin(), '0');
  std::string out = year + "-00-00T00:00:00";
  char* p = out.data() + year.size();
  two(p + 1, static_cast<unsigned>(ymd.month()));
  two(p + 4, static_cast<unsigned>(ymd.day()));
  two(p + 7, hms.hours().count());
  two(p + 10, hms.minutes().count());
  two(p + 13, hms.seconds().count());
  return out;
}

std::string write_step(const BoardModel& model, std::string_view title, const StepClock& clock) {
  AssemblyWriter a;
  StepWriter& w = a.w;
  // The prologue, #1 to #9.
  w.add_entity("APPLICATION_CONTEXT('core data for automotive mechanical design processes')");
  w.add_entity("APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#1)");
  w.add_entity("PRODUCT_CONTEXT('',#1,'mechanical')");
  w.add_entity("PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design')");
  w.add_entity("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
  w.add_entity("(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))");
  w.add_entity("(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT())");
  w.add_entity("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-06),#5,'distance_accuracy_value','confusion accuracy')");
  w.add_entity(
      "(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#8))GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,#6,#7))"
      "REPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY'))");

  // The assembly.
  const std::uint64_t assembly = write_product(a, "board-assembly", title);
  const std::uint64_t assembly_shape = w.add_entity("PRODUCT_DEFINITION_SHAPE('',''," + ref(assembly) + ")");
  const std::uint64_t assembly_origin = write_placement(w, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});

  std::vector<AssemblyComponent> components;

  // The board slab.
  const std::uint64_t board = write_product(a, "board", "Board");
  std::vector<Extrusion> slabs;
  const auto slab = [&](std::vector<ProfileLoop> loops) {
    Extrusion e;
    e.loops = std::move(loops);
    e.bottom = -model.half_thickness;
    e.top = model.half_thickness;
    return e;
  };
  if (model.profile) {
    std::vector<ProfileLoop> loops;
    for (std::size_t i = 0; i < model.profile->loops.size(); ++i) {
      const auto& loop = model.profile->loops[i];
      const double area = exact_loop_area(loop);
      loops.push_back((i == 0 ? area < 0 : area > 0) ? reversed_loop(loop) : loop);
    }
    slabs.push_back(slab(std::move(loops)));
  } else {
    for (auto& loops : region_loops(model.region)) slabs.push_back(slab(std::move(loops)));
  }
  std::vector<std::uint64_t> board_solids;
  for (const auto& e : slabs) {
    const std::uint64_t solid = write_solid(w, e, "Board");
    write_colour_style(a, solid, model.mask_color);
    board_solids.push_back(solid);
  }
  const std::uint64_t board_rep = write_brep_representation(a, board_solids);
  const std::uint64_t board_place = write_placement(w, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  components.push_back({board, board_rep, board_place, "Board"});

  // The parts.
  for (const auto& part : model.parts) {
    const PartBody& body = model.bodies[part.body];
    std::vector<std::uint64_t> solids;
    for (const auto& solid : body.solids) {
      if (solid.kind == SolidKind::MeshOnly || solid.kind == SolidKind::Overlay) continue;
      const std::string name = material_name(solid.material);
      std::uint64_t n;
      if (const auto* e = std::get_if<Extrusion>(&solid.geometry)) {
        n = write_solid(w, *e, name);
      } else {
        const auto& stack = std::get<BoxStack>(solid.geometry);
        n = write_solid(w, solid.kind == SolidKind::Boxed ? boxed_stack(stack) : stack, name);
      }
      write_colour_style(a, n, material_color(solid.material, model));
      solids.push_back(n);
    }
    if (solids.empty()) continue;
    const std::string id = part.designator.empty() ? part.path : part.designator;
    const std::string label = part.designator.empty() ? part.path : part.designator + " (" + part.path + ")";
    const std::uint64_t definition = write_product(a, id, label);
    const std::uint64_t rep = write_brep_representation(a, solids);
    const auto& r = part.rotation;
    const std::uint64_t place = write_placement(w, part.translation, {r[2], r[5], r[8]}, {r[0], r[3], r[6]});
    components.push_back({definition, rep, place, label});
  }

  // The assembly's shape and its components.
  std::vector<std::uint64_t> placements{assembly_origin};
  for (const auto& c : components) placements.push_back(c.placement);
  const std::uint64_t assembly_rep =
      w.add_entity("SHAPE_REPRESENTATION('',(" + ref_list(placements) + ")," + ref(a.context) + ")");
  w.add_entity("SHAPE_DEFINITION_REPRESENTATION(" + ref(assembly_shape) + "," + ref(assembly_rep) + ")");
  for (std::size_t k = 0; k < components.size(); ++k) {
    const auto& c = components[k];
    const std::uint64_t shape = w.add_entity("PRODUCT_DEFINITION_SHAPE('',''," + ref(c.definition) + ")");
    w.add_entity("SHAPE_DEFINITION_REPRESENTATION(" + ref(shape) + "," + ref(c.representation) + ")");
    const std::uint64_t usage =
        w.add_entity("NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + std::to_string(k + 1) + "','" + escape_step_text(c.name) +
                     "',''," + ref(assembly) + "," + ref(c.definition) + ",$)");
    const std::uint64_t usage_shape = w.add_entity("PRODUCT_DEFINITION_SHAPE('',''," + ref(usage) + ")");
    const std::uint64_t transform = w.add_entity("ITEM_DEFINED_TRANSFORMATION('',''," + ref(a.origins.at(c.representation)) +
                                                 "," + ref(c.placement) + ")");
    const std::uint64_t relation = w.add_entity("(REPRESENTATION_RELATIONSHIP('',''," + ref(c.representation) + "," +
                                                ref(assembly_rep) + ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" +
                                                ref(transform) + ")SHAPE_REPRESENTATION_RELATIONSHIP())");
    w.add_entity("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + ref(relation) + "," + ref(usage_shape) + ")");
  }
  w.add_entity("PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(" + ref_list(a.products) + "))");
  if (!a.styled_items.empty())
    w.add_entity("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(" + ref_list(a.styled_items) + ")," +
                 ref(a.context) + ")");

  // The header goes in front once the data is complete, so its time stamp follows it.
  const std::string escaped_title = escape_step_text(title);
  std::string out;
  out.reserve(w.data.size() + 512);
  out += "ISO-10303-21;\nHEADER;\n";
  out += "FILE_DESCRIPTION(('" + escape_step_text(std::string(title) + ": board and parts for enclosure design") +
         "'),'2;1');\n";
  out += "FILE_NAME('" + escaped_title + ".step','" + step_time_stamp(clock()) +
         "',(''),(''),'Korvane kv-3d','Korvane','');\n";
  out += "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
  out += w.data;
  out += "ENDSEC;\nEND-ISO-10303-21;\n";
  return out;
}

}  // namespace kv_3d
