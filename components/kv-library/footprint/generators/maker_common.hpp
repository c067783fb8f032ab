// Small pieces the maker-layout, connector and mechanical generators share:
// number texts of names and descriptions, through-hole pads, drills, leads.
// Internal to footprint/generators; nothing outside includes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/footprint/finish.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-model/check_support.hpp"

namespace kv_library::maker {

// The shortest decimal that reads back as the same number (2.0 as "2");
// "NaN" and "inf" for the values that are no number.
inline std::string num(double v) {
  return kv_model::check_detail::number_text(v);
}

// Fixed-point with `decimals` digits after the point ("2.54", "2.00", "1.0").
inline std::string fixed(double v, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A count of at least two digits ("04", "12").
inline std::string two_digits(std::uint32_t n) {
  std::string s = std::to_string(n);
  return n < 10 ? "0" + s : s;
}

// The sentence of the generators whose pattern is one maker's: they have no
// density levels.
inline std::string no_density(std::string_view subject) {
  return std::string(subject) +
         " is the manufacturer's land pattern, so it has no density levels; leave `density` out.";
}

inline const std::vector<Layer>& through_layers() {
  static const std::vector<Layer> layers{Layer::all_cu, Layer::all_mask};
  return layers;
}

inline Drill round_drill(double diameter) {
  Drill d;
  d.diameter = diameter;
  return d;
}

inline Drill slot_drill(Point slot) {
  Drill d;
  d.slot = slot;
  return d;
}

// A plated or bare through-hole pad on *.Cu and *.Mask; a roundrect one gets
// the generated corner ratio of its snapped size.
inline Pad hole_pad(std::string number, PadType type, PadShape shape, Point at, Point size,
                    Drill drill) {
  Pad p = Pad::make(std::move(number), type, shape, at, size, through_layers());
  if (shape == PadShape::roundrect) p.roundrect_ratio = generated_corner_ratio(p.size);
  p.drill = std::move(drill);
  return p;
}

// A surface pad on F.Cu, F.Mask and F.Paste; roundrect ones get the corner rule.
inline Pad surface_pad(std::string number, PadShape shape, Point at, Point size) {
  if (shape == PadShape::roundrect) return Pad::smd_roundrect(std::move(number), at, size);
  return Pad::smd(std::move(number), shape, at, size);
}

inline Pad with_property(Pad p, PadProperty property) {
  p.property = property;
  return p;
}

// A body of this family, size and offset on the 0.001 mm grid.
inline Body body_at(BodyFamily family, Vec3 size, Point offset = {0.0, 0.0}) {
  Body b = Body::make(family, size);
  b.offset = {snap_mm(offset[0]), snap_mm(offset[1])};
  return b;
}

inline Leads leads(double pitch, double span, double width, double length, std::uint32_t count) {
  return Leads{snap_mm(pitch), snap_mm(span), snap_mm(width), snap_mm(length), count};
}

inline Point shifted(Point p, double dx, double dy) {
  return {p[0] + dx, p[1] + dy};
}

}  // namespace kv_library::maker
