// Checks every footprint generator fuzz target holds a built footprint to.
#pragma once

#include <algorithm>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-model/write_support.hpp"

namespace fuzz_footprints {

using kv_library::Footprint;

inline bool finite(const Footprint& fp) {
  kv_json::JsonSizeCounter count;
  kv_model::FiniteGuard guard(count);
  kv_json::write_json(fp, guard);
  return !guard.tripped();
}

// Every pad outline point inside the courtyard's box. An explicit footprint
// is as it was given, so only generated ones are held to it.
inline bool courtyard_covers_pads(const Footprint& fp) {
  double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
  for (const auto& p : fp.courtyard) {
    lo_x = std::min(lo_x, p[0]);
    hi_x = std::max(hi_x, p[0]);
    lo_y = std::min(lo_y, p[1]);
    hi_y = std::max(hi_y, p[1]);
  }
  for (const auto& pad : fp.pads) {
    for (const auto& q : kv_library::polygon(pad)) {
      if (q[0] < lo_x || q[0] > hi_x || q[1] < lo_y || q[1] > hi_y) return false;
    }
  }
  return true;
}

}  // namespace fuzz_footprints
