#include "kv-place/report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "kv-json/record_io.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/layout.hpp"
#include "kv-place/global.hpp"

namespace kv_place {

// ---- numbers and names ----

double round_report(double v) {
  const double r = std::round(v * 1000.0) / 1000.0;
  return r == 0 ? 0.0 : r;
}

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

std::string quoted(std::string_view name) {
  return "`" + std::string(name) + "`";
}

std::string no_decimals(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

const std::string& part_name(const State& s, std::size_t p) {
  return s.model->parts[p].name;
}

std::vector<std::string> names_of(const State& s, std::span<const std::size_t> parts) {
  std::vector<std::string> out;
  for (std::size_t p : parts) {
    const std::string& n = part_name(s, p);
    if (out.empty() || out.back() != n) out.push_back(n);
  }
  return out;
}

double shift_of(const State& s, std::size_t p) {
  const PlacePart& part = s.model->parts[p];
  const std::optional<Pose>& pose = s.poses[p];
  if (!part.keep || part.existing_side == NO_SIDE || !pose) return 0;
  return std::hypot(pose->x - part.existing.x, pose->y - part.existing.y);
}

bool unchanged(const State& s, std::size_t p) {
  if (!s.unit_of_part[p]) return true;
  const PlacePart& part = s.model->parts[p];
  return part.keep && (part.existing_side == NO_SIDE || !s.poses[p] || shift_of(s, p) < 1e-9);
}

Side fit_edge(const State& s, std::size_t p) {
  const std::optional<std::size_t>& u = s.unit_of_part[p];
  if (!u) return SIDE_NONE;
  const PlaceUnit& unit = s.units[*u];
  if (unit.edge_rule && unit.has_anchor() && unit.members[unit.anchor].part == p) return s.unit_edges[*u];
  return SIDE_NONE;
}

bool part_fits(const State& s, std::size_t p) {
  return s.placement_allowed(p, *s.poses[p], fit_edge(s, p));
}

double box_area(const Box& b) {
  if (b.x1 < b.x0 || b.y1 < b.y0) return 0;
  return (b.x1 - b.x0) * (b.y1 - b.y0);
}

const char* edge_word(Side e) {
  switch (e) {
    case SIDE_RIGHT: return "right";
    case SIDE_TOP: return "top";
    case SIDE_LEFT: return "left";
    default: return "bottom";
  }
}

}  // namespace

std::string name_list(const PlaceModel& model, std::span<const std::size_t> parts, std::size_t max) {
  std::string out;
  const std::size_t shown = std::min(parts.size(), max);
  for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + quoted(model.parts[parts[i]].name);
  if (parts.size() > max) out += " and " + std::to_string(parts.size() - max) + " more";
  return out;
}

// ---- measures ----

bool parts_overlap(const State& state, std::size_t a, std::size_t b) {
  const std::optional<Pose>& pa = state.poses[a];
  const std::optional<Pose>& pb = state.poses[b];
  if (!pa || !pb) return false;
  const PartVariant& va = state.model->parts[a].variants[pa->variant];
  const PartVariant& vb = state.model->parts[b].variants[pb->variant];
  if (va.side != vb.side) return false;
  const Box ba = va.courtyard.moved({pa->x, pa->y});
  const Box bb = vb.courtyard.moved({pb->x, pb->y});
  return ba.x0 < bb.x1 - 1e-6 && bb.x0 < ba.x1 - 1e-6 && ba.y0 < bb.y1 - 1e-6 && bb.y0 < ba.y1 - 1e-6;
}

std::vector<std::string> find_placement_problems(const State& state) {
  std::vector<std::size_t> placed;
  for (std::size_t p = 0; p < state.poses.size(); ++p)
    if (state.poses[p]) placed.push_back(p);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const std::size_t a = placed[i];
    const bool a_same = unchanged(state, a);
    if (!a_same && !part_fits(state, a)) out.push_back(quoted(part_name(state, a)) + " is off the board");
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const std::size_t b = placed[j];
      if (a_same && unchanged(state, b)) continue;
      if (parts_overlap(state, a, b))
        out.push_back(quoted(part_name(state, a)) + " and " + quoted(part_name(state, b)) + " overlap");
    }
  }
  return out;
}

std::pair<double, double> wire_measures(const State& state) {
  double hpwl = 0, tree = 0;
  std::vector<Pt> points;
  for (const PlaceNet& net : state.model->nets) {
    if (net.kind == NetKind::Ground) continue;
    points.clear();
    for (const auto& [part, pin] : net.pins)
      if (const std::optional<Pt> p = state.pin_position(part, pin)) points.push_back(*p);
    if (points.size() < 2) continue;
    Box b = Box::empty();
    for (const Pt& p : points) b.include(p);
    hpwl += b.width() + b.height();
    for (const auto& [from, to] : minimum_spanning_tree(points))
      tree += std::hypot(points[from].x - points[to].x, points[from].y - points[to].y);
  }
  return {hpwl, tree};
}

CongestionSummary congestion_summary(const State& state) {
  const PlaceModel& m = *state.model;
  const Box& board = m.board_box;
  Congestion grid;
  grid.origin_x = board.x0;
  grid.origin_y = board.y0;
  grid.cell = 2.0;
  grid.nx = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil((board.x1 - board.x0) * 0.5)));
  grid.ny = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil((board.y1 - board.y0) * 0.5)));
  grid.capacity = std::max(static_cast<double>(m.copper_layers) * 2.0 * 2 / m.routing_pitch, 1e-9);
  grid.demand.assign(grid.nx * grid.ny, 0.0);
  for (const PlaceNet& net : m.nets) {
    if (net.kind == NetKind::Ground) continue;
    Box b = Box::empty();
    std::size_t count = 0;
    for (const auto& [part, pin] : net.pins)
      if (const std::optional<Pt> p = state.net_pin_position(part, pin)) {
        b.include(*p);
        ++count;
      }
    if (count >= 2) grid.add_box(b, 1.0);
  }
  std::vector<double> ratios = positive_shares(grid.demand, grid.capacity);
  if (ratios.empty()) return {};
  std::ranges::sort(ratios, [](double a, double b) { return std::strong_order(a, b) > 0; });
  const double cells = static_cast<double>(grid.nx * grid.ny);
  const std::size_t g = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(cells / 10)));
  double top = 0, all = 0;
  std::size_t over = 0;
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    if (i < g) top += ratios[i];
    all += ratios[i];
    if (ratios[i] > 1) ++over;
  }
  return {round_report(ratios.front()), round_report(top / static_cast<double>(g)), round_report(all / cells),
          round_report(static_cast<double>(over) / cells)};
}

// ---- constraint statuses ----

std::pair<bool, std::string> constraint_detail(const State& state, const Constraint& c) {
  const std::optional<Measure> m = state.constraint_error(c);
  if (!m) return {false, "Its parts aren't on the board."};
  const double v = m->value;
  const double l = m->limit;
  const std::string vs = two_decimals(v);
  return std::visit(
      [&](const auto& r) -> std::pair<bool, std::string> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, NearPinRule>) {
          std::string pins;
          const PlacePart& target = state.model->parts[r.target];
          for (std::size_t i = 0; i < r.pins.size(); ++i)
            pins += (i ? "/" : "") + (r.pins[i] < target.pad_names.size() ? target.pad_names[r.pins[i]] : std::string());
          return {v <= l + 1e-6, quoted(part_name(state, r.part)) + " is " + vs + " mm from pin " + pins + " of " +
                                     quoted(target.name) + " (at most " + shortest(l) + ")."};
        } else if constexpr (std::is_same_v<R, NearRule>) {
          return {v <= l + 1e-6, vs + " mm apart, courtyard to courtyard (at most " + shortest(l) + ")."};
        } else if constexpr (std::is_same_v<R, AwayRule>) {
          return {v >= l - 1e-6, vs + " mm apart, courtyard to courtyard (at least " + shortest(l) + ")."};
        } else if constexpr (std::is_same_v<R, GroupRule>) {
          if (r.max) return {v <= *r.max + 1e-6, "The group spans " + vs + " mm (at most " + shortest(*r.max) + ")."};
          return {true, "The group spans " + vs + " mm."};
        } else if constexpr (std::is_same_v<R, StayRule>) {
          return {v < 1e-6, "It moved " + vs + " mm."};
        } else if constexpr (std::is_same_v<R, IsolationRule>) {
          return {v >= l - 1e-6, vs + " mm apart across an isolation barrier (at least " + shortest(l) + ")."};
        } else if constexpr (std::is_same_v<R, FieldNetRule>) {
          return {v >= l - 1e-6, "A field-side net runs " + vs + " mm from it (at least " + shortest(l) + ")."};
        } else {
          return {v < 1e-6, ""};
        }
      },
      c.rule);
}

namespace {

std::pair<bool, std::string> edge_result(const State& state, const DesignConstraint& dc) {
  const PlaceModel& m = *state.model;
  const Box& board = m.board_box;
  bool all = true;
  std::string detail;
  for (std::size_t p : dc.parts) {
    const std::string name = quoted(part_name(state, p));
    std::string piece;
    bool flag = true;
    const std::optional<Pose>& pose = state.poses[p];
    if (!pose) {
      piece = name + " isn't on the board.";
      flag = false;
    } else {
      const PlacePart& part = m.parts[p];
      const PartVariant& v = part.variants[pose->variant];
      const Side f = v.edge_code;
      std::optional<Side> e;
      if (const std::optional<std::size_t>& u = state.unit_of_part[p]) {
        if (state.unit_edges[*u] != SIDE_NONE) e = state.unit_edges[*u];
      } else if (dc.edge != SIDE_NONE) {
        e = dc.edge;
      } else if (f != SIDE_NONE) {
        e = f;
      } else {
        e = nearest_edge(board, v.courtyard.moved({pose->x, pose->y}).centre())[0].first;
      }
      if (!e) {
        piece = name + " has no edge.";
        flag = false;
      } else {
        const bool has_limit = part.edge_rule && part.edge_rule->max.has_value();
        const double limit_value = has_limit ? *part.edge_rule->max + 1e-6 : 0.0;
        const double b = *e == SIDE_RIGHT ? board.x1 : *e == SIDE_TOP ? board.y1 : *e == SIDE_LEFT ? board.x0 : board.y0;
        const auto inward = [&](double c) { return *e == SIDE_RIGHT || *e == SIDE_TOP ? b - c : c - b; };
        const Box body = v.courtyard.moved({pose->x, pose->y});
        const double toward = *e == SIDE_RIGHT ? body.x1 : *e == SIDE_TOP ? body.y1 : *e == SIDE_LEFT ? body.x0 : body.y0;
        if (f == SIDE_NONE) {
          const double gap = inward(toward);
          piece = name + " is " + two_decimals(std::max(gap, 0.0)) + " mm from the " + edge_word(*e) + " edge.";
          flag = gap <= (has_limit ? limit_value : 1.000001);
        } else if (f != *e) {
          piece = name + " doesn't face the " + edge_word(*e) + " edge.";
          flag = false;
        } else {
          double inset = 0;
          if (part.edge_mounted)
            inset = inward((*e == SIDE_RIGHT || *e == SIDE_LEFT ? pose->x : pose->y) + v.edge_reach);
          else
            inset = inward(toward) - m.edge_clearance - 2 * m.edge_inset;
          piece = std::abs(inset) < 0.01 ? name + " faces out of the " + edge_word(*e) + " edge, flush."
                                         : name + " faces out of the " + edge_word(*e) + " edge, " +
                                               two_decimals(inset) + " mm in.";
          flag = inset <= (has_limit ? limit_value : 0.500001);
        }
      }
    }
    detail += (detail.empty() ? "" : " ") + piece;
    all = all && flag;
  }
  return {all, detail};
}

}  // namespace

std::vector<ConstraintStatus> design_constraint_statuses(const ReportInput& input, const State& state) {
  const PlaceModel& m = *state.model;
  std::vector<ConstraintStatus> out;
  for (std::size_t k = 0; k < m.design_constraints.size(); ++k) {
    const DesignConstraint& dc = m.design_constraints[k];
    ConstraintStatus s;
    if (input.layout && k < input.layout->constraints.size()) s.id = input.layout->constraints[k].id;
    s.kind = dc.kind;
    s.parts = names_of(state, dc.parts);
    if (dc.problem) {
      s.met = false;
      s.detail = "Not applied: " + *dc.problem + ".";
    } else if (std::ranges::any_of(dc.parts, [&](std::size_t p) { return !state.poses[p]; })) {
      s.met = false;
      s.detail = "Some of its parts aren't on the board.";
    } else if (dc.kind == "edge") {
      std::tie(s.met, s.detail) = edge_result(state, dc);
    } else if (dc.kind == "near" || dc.kind == "away" || dc.kind == "group") {
      for (const Constraint& c : input.constraints)
        if (c.source.kind == ConstraintSource::Kind::Design && c.source.index == k) {
          std::tie(s.met, s.detail) = constraint_detail(state, c);
          break;
        }
    } else if (dc.kind == "side" || dc.kind == "region" || dc.kind == "orient") {
      const std::size_t placed =
          static_cast<std::size_t>(std::ranges::count_if(dc.parts, [&](std::size_t p) { return state.poses[p].has_value(); }));
      s.detail = placed == 1 ? "Placed as asked." : "All placed as asked.";
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<ConstraintStatus> implied_constraint_statuses(const ReportInput& input, const State& state) {
  std::vector<ConstraintStatus> out;
  for (const Constraint& c : input.constraints) {
    const ConstraintKind kind = c.kind();
    if (kind == ConstraintKind::Facing || kind == ConstraintKind::Crossing) continue;
    std::string prefix;
    if (c.source.kind == ConstraintSource::Kind::Labelled)
      prefix = c.source.label;
    else if (c.source.kind == ConstraintSource::Kind::Circuit)
      prefix = "circuit";
    else
      continue;
    auto [met, detail] = constraint_detail(state, c);
    if (met) continue;
    ConstraintStatus s;
    std::vector<std::size_t> parts;
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, NearPinRule>) {
            parts = {r.part, r.target};
            const PlaceModel& m = *state.model;
            s.kind = m.parts[r.part].part_class == PartClass::Capacitor && m.parts[r.target].part_class == PartClass::MultiPin
                         ? "decoupling"
                         : "near-pin";
          } else if constexpr (std::is_same_v<R, NearRule>) {
            parts = r.near;
            parts.insert(parts.end(), r.to.begin(), r.to.end());
            s.kind = "near";
          } else if constexpr (std::is_same_v<R, AwayRule>) {
            parts = r.away;
            parts.insert(parts.end(), r.from.begin(), r.from.end());
            s.kind = "away";
          } else if constexpr (std::is_same_v<R, GroupRule>) {
            parts = r.parts;
            s.kind = "group";
          } else if constexpr (std::is_same_v<R, StayRule>) {
            parts = {r.part};
            s.kind = "stay";
          } else if constexpr (std::is_same_v<R, IsolationRule>) {
            parts = {r.part_a, r.part_b};
            s.kind = "isolation";
          } else if constexpr (std::is_same_v<R, FieldNetRule>) {
            parts = {r.part};
            s.kind = "isolation";
          }
        },
        c.rule);
    s.parts = names_of(state, parts);
    s.id = prefix + ":" + (s.parts.empty() ? std::string() : s.parts.front());
    s.met = false;
    s.detail = std::move(detail);
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::pair<double, std::string>> barrier_closest_pair(const State& state, std::size_t group) {
  const IsolationGroup& g = state.model->isolation_groups[group];
  const std::vector<IsolationPair> pairs = isolation_pairs(g);
  const auto best = state.barrier_closest_pair(pairs);
  if (!best) return std::nullopt;
  const IsolationPair& p = pairs[best->first];
  const std::string e = quoted(part_name(state, p.part_a));
  const std::string f = quoted(part_name(state, p.part_b));
  std::string text;
  if (p.pads_a.empty()) {
    text = e + " (field side) and " + f;
  } else if (!p.pads_b.empty()) {
    text = e + "'s field-side pads and " + f + "'s logic-side pads";
  } else {
    const bool field = std::ranges::any_of(g.barrier_parts, [&](const BarrierPart& b) {
      return b.part == p.part_a && b.pads_a == p.pads_a;
    });
    text = field ? e + "'s field-side pads and " + f : e + "'s logic-side pads and " + f + " (field side)";
  }
  return std::pair{best->second, text};
}

namespace {

std::vector<std::size_t> straddling_parts(const IsolationGroup& g) {
  std::vector<std::size_t> out;
  for (const BarrierPart& b : g.barrier_parts) out.push_back(b.part);
  return out;
}

}  // namespace

std::vector<ConstraintStatus> isolation_statuses(const State& state) {
  const PlaceModel& m = *state.model;
  std::vector<ConstraintStatus> out;
  for (std::size_t k = 0; k < m.isolation_groups.size(); ++k) {
    const IsolationGroup& g = m.isolation_groups[k];
    const auto pair = barrier_closest_pair(state, k);
    if (!pair || !(pair->first < g.gap - 1e-6)) continue;
    const std::vector<std::size_t> straddling = straddling_parts(g);
    ConstraintStatus s;
    s.id = "isolation:" + (straddling.empty() ? std::string() : m.parts[straddling.front()].name);
    s.kind = "isolation";
    std::vector<std::size_t> parts = straddling;
    parts.insert(parts.end(), g.side_a.begin(), g.side_a.end());
    s.parts = names_of(state, parts);
    s.met = false;
    s.detail = pair->second + " are " + two_decimals(pair->first) + " mm apart; the isolation across " +
               name_list(m, straddling, 4) + " keeps at least " + shortest(g.gap) +
               " mm between its field side (" + name_list(m, g.side_a, 3) + ") and the rest.";
    out.push_back(std::move(s));
  }
  return out;
}

Fit fit_estimate(const State& state, std::size_t unplaced) {
  const PlaceModel& m = *state.model;
  Fit fit;
  double longest = 0, shortest_side = 0;
  for (const PlacePart& p : m.parts) {
    if (!p.to_place && p.existing_side == NO_SIDE) continue;
    const Box& b = p.base.courtyard;
    fit.parts_area += box_area(b);
    const double w = std::max(b.width(), 0.0);
    const double h = std::max(b.height(), 0.0);
    longest = std::max(longest, std::max(w, h));
    shortest_side = std::max(shortest_side, std::min(w, h));
  }
  fit.board_area = m.board_area;
  fit.density = fit.parts_area / std::max(fit.board_area, 1e-9);
  fit.fits = unplaced == 0;
  if (!(unplaced == 0 && (fit.density <= 0.6 || std::isnan(fit.density)))) {
    const double need_long = longest + 2;
    const double need_short = shortest_side + 2;
    double s = std::sqrt((fit.parts_area / 0.45) / std::max(fit.board_area, 1e-9));
    s = std::max(s, unplaced > 0 ? 1.1 : 1.0);
    const double w1 = s * m.board_box.width();
    const double h1 = s * m.board_box.height();
    double width = 0, height = 0;
    if (w1 >= h1) {
      width = std::ceil(std::max(w1, need_long));
      height = std::ceil(std::max(h1, need_short));
    } else {
      width = std::ceil(std::max(w1, need_short));
      height = std::ceil(std::max(h1, need_long));
    }
    const double extra = fit.parts_area / 0.45 - fit.board_area;
    const std::string reason = extra < 1.0 ? "the board's shape keeps some out"
                                           : "leaving room to route takes about " + no_decimals(extra) + " mm² more";
    fit.note = "The parts' courtyards take " + no_decimals(fit.parts_area) + " mm² of the board's " +
               no_decimals(fit.board_area) + " mm² (" + no_decimals(100 * fit.density) + "%); " + reason + ". A " +
               no_decimals(width) + " × " + no_decimals(height) + " mm board would hold them.";
    fit.suggested = std::array<double, 2>{width, height};
  }
  fit.parts_area = round_report(fit.parts_area);
  fit.board_area = round_report(fit.board_area);
  fit.density = round_report(fit.density);
  return fit;
}

// ---- the report ----

namespace {

std::string plural(std::size_t n, const char* s = "s") {
  return n == 1 ? "" : s;
}

std::vector<std::string> notes_after_statuses(const State& state, const std::vector<std::string>& unplaced) {
  const PlaceModel& m = *state.model;
  std::vector<std::string> notes;
  std::vector<std::pair<double, std::string>> moved;
  for (std::size_t p = 0; p < m.parts.size(); ++p)
    if (const double d = shift_of(state, p); d > 1e-9) moved.emplace_back(d, m.parts[p].name);
  if (!moved.empty()) {
    std::ranges::stable_sort(moved, [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      return a.second < b.second;
    });
    std::string list;
    for (std::size_t i = 0; i < std::min<std::size_t>(moved.size(), 8); ++i)
      list += (i ? ", " : "") + quoted(moved[i].second) + " (" + two_decimals(moved[i].first) + " mm)";
    if (moved.size() > 8) list += " and " + std::to_string(moved.size() - 8) + " more";
    notes.push_back("To make room, " + std::to_string(moved.size()) + " part" + plural(moved.size()) +
                    " already on the board moved a little: " + list + ".");
  }
  if (!unplaced.empty()) {
    std::string list;
    for (std::size_t i = 0; i < unplaced.size(); ++i) list += (i ? ", " : "") + quoted(unplaced[i]);
    notes.push_back(std::to_string(unplaced.size()) + " part" + plural(unplaced.size()) +
                    " didn't fit and wait beside the board: " + list + ".");
  }
  for (std::size_t u = 0; u < state.units.size(); ++u) {
    const PlaceUnit& unit = state.units[u];
    if (state.unit_edges[u] == SIDE_NONE || !unit.edge_rule || unit.edge_rule->source || !state.unit_poses[u] ||
        !unit.has_anchor())
      continue;
    const PlacePart& anchor = m.parts[unit.members[unit.anchor].part];
    notes.push_back(quoted(anchor.name) + " went to the " + edge_word(state.unit_edges[u]) + " edge, " +
                    (anchor.facing == SIDE_NONE ? "along it" : "facing out") + ": no constraint named its edge.");
  }
  for (std::size_t k = 0; k < m.isolation_groups.size(); ++k) {
    const IsolationGroup& g = m.isolation_groups[k];
    const auto pair = barrier_closest_pair(state, k);
    if (!pair || !(pair->first >= g.gap - 1e-6)) continue;
    notes.push_back("The isolation across " + name_list(m, straddling_parts(g), 4) + ": the field side (" +
                    name_list(m, g.side_a, 3) + ") keeps " + two_decimals(std::min(pair->first, 99.99)) +
                    " mm from the rest (at least " + shortest(g.gap) + " mm).");
  }
  return notes;
}

}  // namespace

std::string placement_summary(const PlacementOutcome& out) {
  const std::size_t n = out.rows.size();
  const std::uint64_t o = out.metrics.overlaps;
  const std::uint64_t v = out.metrics.violations;
  const std::size_t s = out.constraints.size();
  std::string text = "Placed " + std::to_string(n) + " part" + plural(n) + ": " + no_decimals(out.metrics.hpwl) +
                     " mm of wire (half-perimeter)";
  if (o > 0) {
    text += ", but " + std::to_string(o) + " pair" + plural(o) + " of parts overlap: the placement needs fixing";
    if (v > 0) text += " and " + std::to_string(v) + " of " + std::to_string(s) + " constraints aren't met";
    text += ".";
  } else if (s == 0) {
    text += ", no overlaps.";
  } else if (v > 0) {
    text += ", no overlaps, " + std::to_string(v) + " of " + std::to_string(s) + " constraints not met.";
  } else {
    text += ", no overlaps, every constraint met.";
  }
  const std::size_t k = out.unplaced.size();
  if (k > 0) {
    std::string list;
    for (std::size_t i = 0; i < std::min<std::size_t>(k, 3); ++i) list += (i ? ", " : "") + quoted(out.unplaced[i]);
    if (k > 3) list += " and " + std::to_string(k - 3) + " more";
    text += " " + list + " found no room and wait" + (k == 1 ? "s" : "") + " beside the board.";
  }
  return text;
}

PlacementOutcome placement_report(const ReportInput& input, const State& state) {
  const PlaceModel& m = *state.model;
  PlacementOutcome out;
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    const PlacePart& part = m.parts[p];
    if (!part.to_place && !part.moved) continue;
    const std::optional<Pose>& pose = state.poses[p];
    // A part without a pose has no variant to read a row from: it only waits.
    if (!pose) {
      out.unplaced.push_back(part.name);
      continue;
    }
    if (part.keep && (part.existing_side == NO_SIDE || std::hypot(pose->x - part.existing.x, pose->y - part.existing.y) < 1e-9))
      continue;
    const PartVariant& v = part.variants[pose->variant];
    out.rows.push_back({part.name, round_report(pose->x), round_report(pose->y), round_report(v.rotation), v.side});
  }

  kv_model::LayoutChanges layout;
  for (const PlacementRow& row : out.rows) {
    auto path = kv_model::parse_part_path(row.name);
    if (!path) continue;
    kv_model::Placement place;
    place.at = {kv_model::expr_number(row.x), kv_model::expr_number(row.y)};
    place.rotate = kv_model::expr_number(row.rotation);
    place.side = row.side ? kv_model::Side::bottom : kv_model::Side::top;
    place.locked = false;
    layout.place.insert_or_assign(std::move(*path), std::move(place));
  }
  std::vector<std::string> block_notes;
  std::vector<kv_model::PartPath>& removal = layout.remove_place;
  const auto has_entry = [&](const kv_model::PartPath& path) {
    return input.layout && input.layout->place.contains(path);
  };
  for (const std::string& name : out.unplaced) {
    auto path = kv_model::parse_part_path(name);
    if (!path) continue;
    if (has_entry(*path)) {
      removal.push_back(*path);
      continue;
    }
    bool cleared = false;
    std::string prefix = name;
    for (;;) {
      const std::size_t cut = prefix.rfind('/');
      if (cut == std::string::npos) break;
      prefix.resize(cut);
      auto block = kv_model::parse_part_path(prefix);
      if (!block) break;
      if (!has_entry(*block)) continue;
      const std::string inside = prefix + "/";
      const bool keeps_own = std::ranges::any_of(m.parts, [&](const PlacePart& p) {
        return !p.to_place && p.name.starts_with(inside);
      });
      if (!keeps_own) {
        if (std::ranges::find(removal, *block) == removal.end()) removal.push_back(*block);
        cleared = true;
      }
      break;
    }
    if (cleared) continue;
    const auto first = std::ranges::find_if(m.parts, [&](const PlacePart& p) { return p.name == name; });
    if (first == m.parts.end() || first->existing_side == NO_SIDE) continue;
    const bool under_removed = std::ranges::any_of(removal, [&](const kv_model::PartPath& x) {
      return name.starts_with(x.text() + "/");
    });
    if (!under_removed)
      block_notes.push_back(quoted(name) +
                            " didn't fit, and its block's placement still puts it where it was: move or unlock the "
                            "block's other parts.");
  }
  std::ranges::sort(removal, [](const kv_model::PartPath& a, const kv_model::PartPath& b) { return a.text() < b.text(); });
  removal.erase(std::unique(removal.begin(), removal.end(),
                            [](const kv_model::PartPath& a, const kv_model::PartPath& b) { return a.text() == b.text(); }),
                removal.end());
  {
    kv_model::Changes changes;
    changes.layout = std::move(layout);
    if (auto written = kv_model::write_changes(changes)) out.changes = std::move(*written);
  }
  out.notes = std::move(block_notes);

  out.constraints = design_constraint_statuses(input, state);
  for (ConstraintStatus& s : implied_constraint_statuses(input, state)) out.constraints.push_back(std::move(s));
  for (ConstraintStatus& s : isolation_statuses(state)) out.constraints.push_back(std::move(s));
  out.fit = fit_estimate(state, out.unplaced.size());
  for (std::string& n : notes_after_statuses(state, out.unplaced)) out.notes.push_back(std::move(n));

  PlacementMetrics& mx = out.metrics;
  const auto [hpwl, tree] = wire_measures(state);
  mx.hpwl = round_report(hpwl);
  mx.ratsnest = round_report(tree);
  std::vector<std::size_t> placed;
  for (std::size_t p = 0; p < m.parts.size(); ++p)
    if (state.poses[p]) placed.push_back(p);
  double area = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const std::size_t a = placed[i];
    if (!unchanged(state, a) && !part_fits(state, a)) ++mx.overlaps;
    for (std::size_t j = i + 1; j < placed.size(); ++j)
      if (parts_overlap(state, a, placed[j])) ++mx.overlaps;
    area += box_area(m.parts[a].base.courtyard);
  }
  double max_shift = 0;
  for (std::size_t p = 0; p < m.parts.size(); ++p)
    if (const double d = shift_of(state, p); d > 1e-9) {
      ++mx.shifted;
      max_shift = std::max(max_shift, d);
    }
  mx.max_shift = round_report(max_shift);
  mx.violations = static_cast<std::uint64_t>(std::ranges::count_if(out.constraints, [](const ConstraintStatus& s) { return !s.met; }));
  mx.congestion = congestion_summary(state);
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    const PlacePart& part = m.parts[p];
    if (!state.poses[p] || !part.to_place) continue;
    if (part.keep && !(part.existing_side != NO_SIDE && shift_of(state, p) > 1e-9)) continue;
    ++mx.placed;
  }
  mx.density = round_report(area / std::max(m.board_area, 1e-9));
  mx.moves = input.moves;
  mx.accepted = input.accepted;
  mx.millis = input.millis;
  mx.truncated = input.truncated;
  mx.seed = input.seed;
  out.summary = placement_summary(out);
  return out;
}

// ---- JSON ----

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo CONGESTION_FIELDS[] = {
    req<&CongestionSummary::peak>("peak"), req<&CongestionSummary::busiest>("busiest"),
    req<&CongestionSummary::mean>("mean"), req<&CongestionSummary::over>("over")};

constexpr FieldInfo METRICS_FIELDS[] = {
    req<&PlacementMetrics::hpwl>("hpwl"),         req<&PlacementMetrics::ratsnest>("ratsnest"),
    req<&PlacementMetrics::overlaps>("overlaps"), req<&PlacementMetrics::violations>("violations"),
    req<&PlacementMetrics::congestion>("congestion"), req<&PlacementMetrics::placed>("placed"),
    req<&PlacementMetrics::shifted>("shifted"),   req<&PlacementMetrics::max_shift>("maxShift"),
    req<&PlacementMetrics::density>("density"),   req<&PlacementMetrics::moves>("moves"),
    req<&PlacementMetrics::accepted>("accepted"), req<&PlacementMetrics::millis>("millis"),
    req<&PlacementMetrics::truncated>("truncated"), req<&PlacementMetrics::seed>("seed")};

constexpr FieldInfo STATUS_FIELDS[] = {req<&ConstraintStatus::id>("id"), req<&ConstraintStatus::kind>("kind"),
                                       req<&ConstraintStatus::parts>("parts"), req<&ConstraintStatus::met>("met"),
                                       req<&ConstraintStatus::detail>("detail")};

constexpr FieldInfo FIT_FIELDS[] = {req<&Fit::fits>("fits"),           req<&Fit::parts_area>("partsArea"),
                                    req<&Fit::board_area>("boardArea"), req<&Fit::density>("density"),
                                    opt<&Fit::suggested>("suggested"), opt<&Fit::note>("note")};

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<CongestionSummary>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct CongestionSummary", .fields = CONGESTION_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PlacementMetrics>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct PlacementMetrics", .fields = METRICS_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<ConstraintStatus>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct ConstraintStatus", .fields = STATUS_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<Fit>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct Fit", .fields = FIT_FIELDS};
  return INFO;
}

kv_json::Value write_metrics(const PlacementMetrics& m) {
  return kv_json::to_json_value(m);
}

kv_json::Value write_constraint_status(const ConstraintStatus& s) {
  return kv_json::to_json_value(s);
}

kv_json::Value write_fit(const Fit& f) {
  return kv_json::to_json_value(f);
}

}  // namespace kv_place
