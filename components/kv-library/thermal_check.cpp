// Thermal entries: plausible figures, and each package given thermal data at
// most once (an entry without packages covers them all, so it stands alone).
#include <cmath>
#include <set>

#include "kv-library/part_check.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

std::optional<std::string> check_thermal(const Part& part) {
  std::set<const Package*> covered;
  for (const Thermal& t : part.thermal) {
    const struct {
      const char* field;
      const std::optional<double>& value;
      double floor;
      double ceiling;
    } figures[] = {{"thetaJA", t.theta_ja, 0.0, 1000.0},
                   {"thetaJC", t.theta_jc, 0.0, 1000.0},
                   {"maxJunction", t.max_junction, 25.0, 250.0},
                   {"maxDissipation", t.max_dissipation, 0.0, 1000.0}};
    for (const auto& f : figures) {
      if (f.value && !(std::isfinite(*f.value) && *f.value > f.floor && *f.value <= f.ceiling)) {
        return std::string("Thermal data: `") + f.field + "` must be above " +
               kv_model::plain_decimal(f.floor) + " and at most " +
               kv_model::plain_decimal(f.ceiling) + ".";
      }
    }
    if (!t.theta_ja && !t.max_dissipation) {
      return "Thermal data needs `thetaJA` or `maxDissipation`.";
    }
    if (t.packages.empty() && part.thermal.size() != 1) {
      return "A thermal entry without `packages` covers every package, so it must be the only "
             "one.";
    }
    for (const std::string& name : t.packages) {
      const Package* chosen = nullptr;
      for (const Package& p : part.packages) {
        if (p.answers_to(name)) {
          chosen = &p;
          break;
        }
      }
      if (chosen == nullptr) return "Thermal data: " + part.no_such_package(name);
      if (!covered.insert(chosen).second) {
        return "Package `" + chosen->name + "` has thermal data twice.";
      }
    }
  }
  return std::nullopt;
}

}  // namespace kv_library
