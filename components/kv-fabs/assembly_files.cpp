// Rotation corrections, part spacings and coordinate cells of the assembly files.
#include "kv-fabs/assembly_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv_fabs {

std::optional<double> between(const Spacing& spacing, std::string_view a, std::string_view b) {
  const auto i = std::find(spacing.families.begin(), spacing.families.end(), a);
  const auto j = std::find(spacing.families.begin(), spacing.families.end(), b);
  if (i == spacing.families.end() || j == spacing.families.end()) return std::nullopt;
  const auto pi = static_cast<std::size_t>(i - spacing.families.begin());
  const auto pj = static_cast<std::size_t>(j - spacing.families.begin());
  const std::size_t r = std::min(pi, pj);
  const std::size_t c = std::max(pi, pj) - r;
  if (r >= spacing.rows.size() || c >= spacing.rows[r].size()) return std::nullopt;
  return spacing.rows[r][c];
}

const RotationOffset* offset_for(const Rotation& rotation, std::string_view footprint) {
  const RotationOffset* best = nullptr;
  for (const RotationOffset& o : rotation.offsets) {
    if (footprint.starts_with(o.prefix) &&
        (best == nullptr || o.prefix.size() >= best->prefix.size())) {
      best = &o;
    }
  }
  return best;
}

double placement_angle(const Rotation& rotation, std::string_view footprint, bool bottom,
                       double degrees) {
  double angle = degrees;
  if (bottom && rotation.bottom && rotation.bottom->rule == BottomAngles::FromBelow) {
    angle = 180 - angle;
  }
  if (const RotationOffset* o = offset_for(rotation, footprint)) angle += o->degrees;
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360;
  if (angle >= 359.999999999) angle = 0;
  return angle;
}

std::string coordinate_text(const CplFormat& format, double mm) {
  char buffer[400];
  if (format.units == CplUnits::Mm) {
    std::snprintf(buffer, sizeof buffer, "%.4f", mm);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f", mm / 0.0254);
  }
  std::string out(buffer);
  if (format.unit_suffix) out += format.units == CplUnits::Mm ? "mm" : "mil";
  return out;
}

}  // namespace kv_fabs
