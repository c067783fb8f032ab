#include "kv-model/resolved_checks.hpp"

#include <algorithm>
#include <cmath>

#include "kv-model/text.hpp"

namespace kv_model {
namespace {

constexpr double SIZE_LIMIT = 1000;       // mm, either side of a size
constexpr double IMPEDANCE_LIMIT = 1000;  // ohms
constexpr double TEXT_HEIGHT_LIMIT = 10;  // mm, designators and pin legends
constexpr double THICKNESS_MIN = 0.2;
constexpr double THICKNESS_MAX = 3.2;
constexpr double MASK_EXPANSION_LIMIT = 1;
constexpr double COLLINEAR_SINE = 1e-9;

void add(Findings& out, std::string path, std::string_view message) {
  out.push_back(ModelError::make(std::move(path), message));
}

std::string field(std::string_view path, std::string_view key) {
  std::string out(path);
  if (!out.empty()) out += '.';
  out += key;
  return out;
}

std::string index(std::string_view path, std::size_t i) {
  std::string out(path);
  out += '[';
  out += std::to_string(i);
  out += ']';
  return out;
}

std::string item(std::string_view path, const std::optional<std::string_view>& label,
                 std::size_t i) {
  if (!label) return index(path, i);
  std::string out(path);
  out += '[';
  out += *label;
  out += ']';
  return out;
}

template <class Item>
std::vector<std::optional<std::string_view>> labels_of(const std::vector<Item>& items) {
  std::vector<std::optional<std::string_view>> ids;
  ids.reserve(items.size());
  for (const Item& it : items) ids.emplace_back(std::string_view(it.id));
  return item_labels(ids);
}

// Text heights of designators and pin legends: more than 0 and at most 10 mm.
void check_text_height(Findings& out, const std::string& path, const std::optional<double>& size,
                       std::string_view noun) {
  if (!size || (*size > 0 && *size <= TEXT_HEIGHT_LIMIT)) return;
  add(out, field(path, "size"),
      std::string(noun) + " is more than 0 and at most " + format_measure(TEXT_HEIGHT_LIMIT) +
          " mm tall (it is " + format_measure(*size) + ")");
}

// Sines below this mean the arc's through point lies on the line from its start to
// its end (or on one of them), so no circle passes through the three.
void check_track_arcs(Findings& out, const std::string& path,
                      const std::vector<ResolvedPathPoint>& steps) {
  std::optional<ResolvedXy> previous;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (const auto* xy = std::get_if<ResolvedXy>(&steps[i])) {
      previous = *xy;
      continue;
    }
    const auto& arc = std::get<ResolvedTrackArc>(steps[i]);
    if (previous) {
      const double ax = arc.through.x - previous->x;
      const double ay = arc.through.y - previous->y;
      const double bx = arc.end.x - previous->x;
      const double by = arc.end.y - previous->y;
      const double lengths = std::hypot(ax, ay) * std::hypot(bx, by);
      const double s = std::fabs(ax * by - ay * bx) / std::max(lengths, 1e-12);
      if (!(s >= COLLINEAR_SINE)) {
        add(out, index(field(path, "path"), i),
            "the arc's three points are on one line: use a straight segment");
      }
    }
    previous = arc.end;
  }
}

}  // namespace

std::string format_measure(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const double scaled = value * 1e6;
  // Past 2^53 micro-units a double holds no sixth decimal to round.
  const double rounded = std::isfinite(scaled) ? std::round(scaled) / 1e6 : value;
  if (rounded == 0) return "0";
  return plain_decimal(rounded);
}

void check_size(Findings& out, std::string_view path, ResolvedXy size) {
  const double sides[2] = {size.x, size.y};
  for (std::size_t i = 0; i < 2; ++i) {
    const double v = sides[i];
    if (v > 0 && v <= SIZE_LIMIT) continue;
    add(out, index(path, i),
        "a size is more than 0 and at most " + format_measure(SIZE_LIMIT) + " mm (it is " +
            format_measure(v) + ")");
  }
}

void check_positive(Findings& out, std::string_view path, double value, std::string_view noun) {
  if (value > 0) return;
  add(out, std::string(path),
      std::string(noun) + " must be more than 0 (it is " + format_measure(value) + ")");
}

void check_not_negative(Findings& out, std::string_view path, double value, std::string_view noun) {
  if (value >= 0) return;
  add(out, std::string(path),
      std::string(noun) + " can't be negative (it is " + format_measure(value) + ")");
}

void check_corner_rounding(Findings& out, std::string_view path, std::optional<double> corners,
                           double w, double h, std::string_view noun) {
  if (!corners) return;
  const double c = *corners;
  const double m = std::min(w, h) / 2;
  // Inside: from 0 up to half the smaller side; with no side to judge by (a size
  // already refused), only a negative radius is wrong.
  const bool fits = c >= 0 && (!(m > 0) || c <= m);
  if (fits) return;
  add(out, std::string(path),
      std::string(noun) + " of " + format_measure(c) + " doesn't fit a " + format_measure(w) +
          " \u00D7 " + format_measure(h) + " rectangle (at most " + format_measure(m) + ")");
}

void check_arc_points(Findings& out, std::string_view path,
                      const std::vector<ResolvedOutlinePoint>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto* arc = std::get_if<ResolvedArc>(&points[i]);
    if (!arc) continue;
    const std::string q = field(index(path, i), "arc");
    check_positive(out, field(q, "radius"), arc->radius, "an arc's radius");
    const double sweep = arc->to - arc->from;
    if (sweep != 0 && std::fabs(sweep) <= 360) continue;
    add(out, q,
        "an arc turns more than 0 and at most 360 degrees (from " + format_measure(arc->from) +
            " to " + format_measure(arc->to) + ")");
  }
}

void check_area(Findings& out, std::string_view path, const ResolvedArea& area) {
  if (const auto* rect = std::get_if<ResolvedRectArea>(&area)) {
    check_size(out, field(path, "size"), rect->size);
    check_corner_rounding(out, field(path, "corners"), rect->corners, rect->size.x, rect->size.y,
                          "rounding");
  } else if (const auto* polygon = std::get_if<ResolvedPolygon>(&area)) {
    check_arc_points(out, field(path, "points"), polygon->points);
  } else if (const auto* slot = std::get_if<ResolvedSlotArea>(&area)) {
    check_positive(out, field(path, "width"), slot->width, "a slot's width");
  } else {
    const auto& circle = std::get<ResolvedCircleArea>(area);
    check_positive(out, field(path, "diameter"), circle.diameter, "a diameter");
  }
}

void check_via_drill(Findings& out, std::string_view path, double drill, double diameter) {
  check_positive(out, field(path, "drill"), drill, "a drill");
  if (drill < diameter) return;
  add(out, field(path, "diameter"),
      "a via's diameter (" + format_measure(diameter) + ") must be larger than its drill (" +
          format_measure(drill) + ")");
}

void check_impedance(Findings& out, std::string_view path, double ohms) {
  if (ohms > 0 && ohms <= IMPEDANCE_LIMIT) return;
  add(out, std::string(path),
      "an impedance is more than 0 and at most " + format_measure(IMPEDANCE_LIMIT) +
          " \u03A9 (it is " + format_measure(ohms) + " \u03A9)");
}

namespace {

void check_board(Findings& out, const ResolvedBoard& board) {
  const std::string path = "board";
  const std::string outline = field(path, "outline");
  if (const auto* rect = std::get_if<ResolvedRectOutline>(&board.outline)) {
    check_size(out, field(outline, "size"), rect->size);
    check_corner_rounding(out, field(outline, "corners"), rect->corners, rect->size.x, rect->size.y,
                          "rounding");
    // A chamfer is held to the limit of a radius: half the smaller side.
    check_corner_rounding(out, field(outline, "chamfer"), rect->chamfer, rect->size.x, rect->size.y,
                          "a chamfer");
  } else if (const auto* polygon = std::get_if<ResolvedPolygon>(&board.outline)) {
    check_arc_points(out, field(outline, "points"), polygon->points);
  } else {
    check_size(out, field(outline, "size"), std::get<ResolvedSvgOutline>(board.outline).size);
  }

  const std::string cutouts = field(path, "cutouts");
  const auto cutout_labels = labels_of(board.cutouts);
  for (std::size_t i = 0; i < board.cutouts.size(); ++i) {
    check_area(out, item(cutouts, cutout_labels[i], i), board.cutouts[i].area);
  }

  const double t = board.thickness;
  if (!(t >= THICKNESS_MIN && t <= THICKNESS_MAX)) {
    add(out, field(path, "thickness"), "boards are 0.2 to 3.2 mm thick, not " + format_measure(t));
  }

  const std::string classes = field(path, "netClasses");
  const auto class_labels = labels_of(board.net_classes);
  for (std::size_t i = 0; i < board.net_classes.size(); ++i) {
    const ResolvedNetClass& net_class = board.net_classes[i];
    const std::string c = item(classes, class_labels[i], i);
    if (net_class.width) check_positive(out, field(c, "width"), *net_class.width, "a track width");
    // A class clearance of 0 would let its copper touch; a zone's may be 0.
    if (net_class.clearance) {
      check_positive(out, field(c, "clearance"), *net_class.clearance, "a clearance");
    }
    if (net_class.via) {
      check_via_drill(out, field(c, "via"), net_class.via->drill, net_class.via->diameter);
    }
    if (net_class.pair) {
      const std::string pair = field(c, "pair");
      check_positive(out, field(pair, "width"), net_class.pair->width, "a pair's track width");
      check_positive(out, field(pair, "gap"), net_class.pair->gap, "a pair's gap");
      if (net_class.pair->impedance) {
        check_impedance(out, field(pair, "impedance"), *net_class.pair->impedance);
      }
    }
    if (net_class.impedance) check_impedance(out, field(c, "impedance"), *net_class.impedance);
  }

  const std::string rules = field(path, "rules");
  const ResolvedRules& r = board.rules;
  const std::pair<std::string_view, const std::optional<double>*> positive_rules[] = {
      {"clearance", &r.clearance},
      {"trackWidth", &r.track_width},
      {"viaDrill", &r.via_drill},
      {"viaDiameter", &r.via_diameter},
      {"annularRing", &r.annular_ring},
      {"drill", &r.drill},
      {"holeToHole", &r.hole_to_hole},
      {"holeClearance", &r.hole_clearance},
      {"edgeClearance", &r.edge_clearance},
      {"silkWidth", &r.silk_width},
      {"silkTextHeight", &r.silk_text_height},
      {"silkClearance", &r.silk_clearance},
      {"maskWeb", &r.mask_web},
  };
  for (const auto& [key, value] : positive_rules) {
    if (*value) check_positive(out, field(rules, key), **value, "a rule");
  }
  // The one rule that may be 0 or negative: the mask may shrink onto the pad.
  if (r.mask_expansion && !(std::fabs(*r.mask_expansion) <= MASK_EXPANSION_LIMIT)) {
    add(out, field(rules, "maskExpansion"),
        "a mask expansion is between -1 and 1 mm, not " + format_measure(*r.mask_expansion));
  }
}

}  // namespace

void check_layout_sizes(Findings& out, const ResolvedLayout& layout, std::string_view path) {
  const std::string designators = field(path, "designators");
  for (const auto& [key, placement] : layout.designators) {
    if (!placement.size) continue;
    check_text_height(out, error_path_push(designators, key.text()), placement.size,
                      "a designator");
  }

  const std::string legends = field(path, "legends");
  for (const auto& [key, pins] : layout.legends) {
    const std::string part = error_path_push(legends, key.text());
    for (const auto& [pin, legend] : pins) {
      if (!legend.size) continue;
      check_text_height(out, error_path_push(part, pin), legend.size, "a pin legend");
    }
  }

  const std::string constraints = field(path, "constraints");
  const auto constraint_labels = labels_of(layout.constraints);
  for (std::size_t i = 0; i < layout.constraints.size(); ++i) {
    const ResolvedConstraintKind& kind = layout.constraints[i].kind;
    const auto c = [&] { return item(constraints, constraint_labels[i], i); };
    if (const auto* edge = std::get_if<ResolvedEdgeConstraint>(&kind)) {
      if (edge->max) check_not_negative(out, field(c(), "max"), *edge->max, "a distance");
    } else if (const auto* near = std::get_if<ResolvedNearConstraint>(&kind)) {
      check_not_negative(out, field(c(), "max"), near->max, "a distance");
    } else if (const auto* away = std::get_if<ResolvedAwayConstraint>(&kind)) {
      check_not_negative(out, field(c(), "min"), away->min, "a distance");
    } else if (const auto* region = std::get_if<ResolvedRegionConstraint>(&kind)) {
      check_area(out, field(c(), "region"), region->region);
    }
  }

  const std::string tracks = field(path, "tracks");
  const auto track_labels = labels_of(layout.tracks);
  for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
    const ResolvedTrack& track = layout.tracks[i];
    const std::string t = item(tracks, track_labels[i], i);
    check_positive(out, field(t, "width"), track.width, "a track width");
    check_track_arcs(out, t, track.path);
  }

  const std::string vias = field(path, "vias");
  const auto via_labels = labels_of(layout.vias);
  for (std::size_t i = 0; i < layout.vias.size(); ++i) {
    const ResolvedVia& via = layout.vias[i];
    check_via_drill(out, item(vias, via_labels[i], i), via.drill, via.diameter);
  }

  const std::string zones = field(path, "zones");
  const auto zone_labels = labels_of(layout.zones);
  for (std::size_t i = 0; i < layout.zones.size(); ++i) {
    const ResolvedZone& zone = layout.zones[i];
    const std::string z = item(zones, zone_labels[i], i);
    if (zone.outline) check_area(out, field(z, "outline"), *zone.outline);
    if (zone.clearance)
      check_not_negative(out, field(z, "clearance"), *zone.clearance, "a clearance");
    if (zone.min_width) {
      check_positive(out, field(z, "minWidth"), *zone.min_width, "a minimum width");
    }
    if (zone.thermal) {
      const std::string thermal = field(z, "thermal");
      if (zone.thermal->gap) {
        check_positive(out, field(thermal, "gap"), *zone.thermal->gap, "a thermal gap");
      }
      if (zone.thermal->spoke) {
        check_positive(out, field(thermal, "spoke"), *zone.thermal->spoke, "a spoke width");
      }
    }
  }

  const std::string keepouts = field(path, "keepouts");
  const auto keepout_labels = labels_of(layout.keepouts);
  for (std::size_t i = 0; i < layout.keepouts.size(); ++i) {
    check_area(out, field(item(keepouts, keepout_labels[i], i), "outline"),
               layout.keepouts[i].outline);
  }

  const std::string graphics = field(path, "graphics");
  const auto graphic_labels = labels_of(layout.graphics);
  for (std::size_t i = 0; i < layout.graphics.size(); ++i) {
    const std::string g = item(graphics, graphic_labels[i], i);
    const ResolvedGraphicShape& shape = layout.graphics[i].shape;
    // A filled shape needs no outline, so its width is not looked at.
    if (const auto* text = std::get_if<ResolvedTextGraphic>(&shape)) {
      check_positive(out, field(g, "size"), text->size, "a text size");
      if (text->thickness) {
        check_positive(out, field(g, "thickness"), *text->thickness, "a stroke width");
      }
    } else if (const auto* line = std::get_if<ResolvedLineGraphic>(&shape)) {
      check_positive(out, field(g, "width"), line->width, "a line width");
    } else if (const auto* rect = std::get_if<ResolvedRectGraphic>(&shape)) {
      check_size(out, field(g, "size"), rect->size);
      check_corner_rounding(out, field(g, "corners"), rect->corners, rect->size.x, rect->size.y,
                            "rounding");
      if (!rect->fill) check_positive(out, field(g, "width"), rect->width, "a line width");
    } else if (const auto* circle = std::get_if<ResolvedCircleGraphic>(&shape)) {
      check_positive(out, field(g, "diameter"), circle->diameter, "a diameter");
      if (!circle->fill) check_positive(out, field(g, "width"), circle->width, "a line width");
    } else if (const auto* polygon = std::get_if<ResolvedPolygonGraphic>(&shape)) {
      check_arc_points(out, field(g, "points"), polygon->points);
      if (!polygon->fill) check_positive(out, field(g, "width"), polygon->width, "a line width");
    } else {
      check_size(out, field(g, "size"), std::get<ResolvedSvgGraphic>(shape).size);
    }
  }
}

Findings check_board_rules(const ResolvedDesign& design) {
  Findings out;
  if (design.board) check_board(out, *design.board);
  check_layout_sizes(out, design.layout, "layout");
  return out;
}

}  // namespace kv_model
