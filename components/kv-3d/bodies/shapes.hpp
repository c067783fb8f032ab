#pragma once

// Small helpers every body builder uses: a solid of a shape, an extrusion of loops, and the
// upper-case form of a footprint's name for its keyword tests.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-3d/bodies.hpp"
#include "kv-3d/profile.hpp"

namespace kv_3d::shapes {

inline BodySolid solid(BoxStack g, SolidKind k, MaterialKey m) { return {std::move(g), k, m}; }
inline BodySolid solid(Extrusion g, SolidKind k, MaterialKey m) { return {std::move(g), k, m}; }

inline Extrusion loops_extrusion(std::vector<ProfileLoop> loops, double bottom, double top) {
  Extrusion e;
  e.loops = std::move(loops);
  e.bottom = bottom;
  e.top = top;
  return e;
}

inline std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace kv_3d::shapes
