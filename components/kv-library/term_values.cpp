#include "kv-library/term_values.hpp"

namespace kv_library {

std::vector<TermValue> signed_term_values(const std::vector<TermReading>& readings, bool minus) {
  std::vector<TermValue> out;
  out.reserve(readings.size());
  for (const TermReading& r : readings) {
    if (minus && r.unit != 0) continue;
    const double v = r.number * r.scale;
    out.push_back(TermValue{minus ? -v : v, r.unit});
  }
  return out;
}

}  // namespace kv_library
