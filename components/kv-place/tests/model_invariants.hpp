// What every built placement model must hold, as a check that names the first breach:
// valid part, pad and net indices everywhere, one pad net per pad of the base footprint,
// one variant per orientation, finite values (fine pitch may be +infinity). Shared by the
// tests and the fuzz target, so it includes no test framework.
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "kv-place/model.hpp"

namespace kv_place::testing {

inline std::optional<std::string> model_breach(const PlaceModel& m) {
  const std::size_t np = m.parts.size(), nn = m.nets.size();
  const auto finite_box = [](const Box& b) {
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
  };
  const auto part_ok = [&](std::size_t p) { return p < np; };
  const auto pad_ok = [&](std::size_t p, std::size_t k) {
    return p < np && k < m.parts[p].pad_nets.size();
  };
  for (std::size_t i = 0; i < np; ++i) {
    const PlacePart& p = m.parts[i];
    const std::string who = "part " + p.name + ": ";
    const std::size_t pads = p.pad_nets.size();
    if (p.base.pin_points.size() != pads || p.base.pad_boxes.size() != pads ||
        p.base.pad_sides.size() != pads || p.base.net_points.size() != pads ||
        p.pad_names.size() != pads || p.pins.size() != pads)
      return who + "pad lists differ in length";
    for (const auto& n : p.pad_nets)
      if (n && *n >= nn) return who + "pad net out of range";
    if (p.variants.size() != p.orientations.size()) return who + "variants and orientations differ";
    if (p.orientations.empty()) return who + "no orientation";
    if (p.companion && !part_ok(*p.companion)) return who + "companion out of range";
    if (p.region && *p.region >= m.region_rasters.size()) return who + "region out of range";
    if (p.spacing_class >= m.spacing.size()) return who + "spacing class out of range";
    if (!std::isfinite(p.clearance) || !std::isfinite(p.existing.x) ||
        !std::isfinite(p.existing.y) || !std::isfinite(p.base.edge_reach) ||
        std::isnan(p.fine_pitch) || p.fine_pitch <= 0)
      return who + "a value is not finite";
    for (const PartVariant& v : p.variants) {
      if (!finite_box(v.courtyard) || !finite_box(v.outline) || !std::isfinite(v.edge_reach))
        return who + "a variant is not finite";
      for (double r : v.reaches)
        if (!std::isfinite(r)) return who + "a reach is not finite";
    }
    if (!finite_box(p.base.courtyard)) return who + "courtyard not finite";
  }
  for (std::size_t n = 0; n < nn; ++n) {
    if (m.nets[n].pins.empty()) return "net " + m.nets[n].name + " has no pin";
    for (auto [p, k] : m.nets[n].pins)
      if (!pad_ok(p, k) || m.parts[p].pad_nets[k] != n)
        return "net " + m.nets[n].name + ": bad pin";
    if (!std::isfinite(m.nets[n].weight)) return "net weight not finite";
  }
  if (m.part_nets.size() != np || m.partners.size() != np || m.partner_pins.size() != np ||
      m.part_barriers.size() != np)
    return std::string("per-part lists differ in length");
  for (const auto& list : m.part_nets)
    for (std::size_t n : list)
      if (n >= nn) return std::string("part net out of range");
  for (const Barrier& b : m.barriers) {
    if (!part_ok(b.part_a) || !part_ok(b.part_b)) return std::string("barrier part out of range");
    for (std::size_t k : b.pads_a)
      if (!pad_ok(b.part_a, k)) return std::string("barrier pad out of range");
    for (std::size_t k : b.pads_b)
      if (!pad_ok(b.part_b, k)) return std::string("barrier pad out of range");
  }
  for (const auto& list : m.part_barriers)
    for (auto [other, index] : list)
      if (!part_ok(other) || index >= m.barriers.size())
        return std::string("part barrier out of range");
  for (const Constraint& c : m.constraints) {
    for (std::size_t p : c.parts())
      if (!part_ok(p)) return std::string("constraint part out of range");
    if (const auto* f = std::get_if<FieldNetRule>(&c.rule); f && f->net >= nn)
      return std::string("field net out of range");
    if (const auto* f = std::get_if<FacingRule>(&c.rule)) {
      if (!pad_ok(f->part, f->pin)) return std::string("facing pin out of range");
      for (auto [p, k] : f->targets)
        if (!pad_ok(p, k)) return std::string("facing target out of range");
    }
  }
  for (const DesignConstraint& d : m.design_constraints)
    for (std::size_t p : d.parts)
      if (!part_ok(p)) return std::string("design constraint part out of range");
  for (double v : {m.edge_clearance, m.edge_inset, m.option_value, m.routing_pitch, m.board_area,
                   m.part_gap, m.pin1_mark_clearance})
    if (!std::isfinite(v)) return std::string("a model value is not finite");
  if (!finite_box(m.board_box)) return std::string("board box not finite");
  return std::nullopt;
}

}  // namespace kv_place::testing
