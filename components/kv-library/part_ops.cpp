// Read-only questions the circuit, the rule checks and the search ask of a
// loaded part: an interface by id, the thermal entry and LCSC numbers of a
// chosen package, the power a package may dissipate, the supplies a pin's
// levels refer to.
#include <algorithm>
#include <cmath>

#include "kv-library/part.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/quantity.hpp"

namespace kv_library {
namespace {

constexpr double kDeratingStart = 25.0;  // °C
constexpr double kSameValue = 1e-9;      // relative

// The lower of two figures; a NaN never wins over a number.
double lower(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

int class_rank(const std::optional<JlcClass>& jlc) {
  if (!jlc) return 3;
  switch (*jlc) {
    case JlcClass::basic:
      return 0;
    case JlcClass::preferred:
      return 1;
    case JlcClass::extended:
      return 2;
  }
  return 3;
}

const Package* answering(const std::vector<Package>& packages, std::string_view text) {
  for (const Package& p : packages) {
    if (p.answers_to(text)) return &p;
  }
  return nullptr;
}

}  // namespace

std::optional<double> max_dissipation(const Thermal& thermal, double ambient) {
  std::optional<double> junction;
  if (thermal.theta_ja && thermal.max_junction) {
    const double p = (*thermal.max_junction - ambient) / *thermal.theta_ja;
    junction = p < 0.0 ? 0.0 : p;
  }
  if (!thermal.max_dissipation) return junction;
  const double pmax = *thermal.max_dissipation;
  if (!thermal.max_junction) {
    if (ambient <= kDeratingStart) return pmax;
    return std::nullopt;
  }
  const double tj = *thermal.max_junction;
  double derated = (tj - ambient) * pmax / (tj - kDeratingStart);
  if (derated < 0.0) derated = 0.0;
  if (derated > pmax) derated = pmax;
  if (junction) return lower(*junction, derated);
  return derated;
}

PinRefs PartInterface::signal_pins(std::string_view signal, const std::vector<Pin>& pins) const {
  const auto it = signals.find(std::string(signal));
  if (it == signals.end()) return {};
  if (peripheral) return pins_with_function(pins, *peripheral, it->second);
  return select_pins(pins, it->second);
}

bool Lcsc::offers(const LcscRequest& request) const {
  if (!value) return false;
  if (request.unit) {
    if (!request.number) return false;
    const std::optional<UnitValue> own = UnitValue::from_text(*value, *request.unit);
    if (!own) return false;
    const double x = *request.number;
    const double y = own->value;
    if (!(std::fabs(x - y) <= kSameValue * std::max(std::fabs(x), std::fabs(y)))) return false;
  } else if (search_key(*value) != search_key(request.text)) {
    return false;
  }
  return !request.package || !package || request.package->answers_to(*package);
}

const PartInterface* Part::interface(std::string_view id) const {
  for (const PartInterface& i : interfaces) {
    if (i.id == id) return &i;
  }
  return nullptr;
}

const Thermal* Part::thermal_for(std::string_view name) const {
  const Package* chosen = answering(packages, name);
  if (!chosen) return nullptr;
  for (const Thermal& t : thermal) {
    if (t.packages.empty()) return &t;
    for (const std::string& listed : t.packages) {
      const Package* p = answering(packages, listed);
      if (p && p->name == chosen->name) return &t;
    }
  }
  return nullptr;
}

std::vector<const Lcsc*> Part::lcsc_offers(std::string_view text,
                                           std::optional<std::string_view> package) const {
  if (!value) return {};
  LcscRequest request{value->unit, text, std::nullopt, nullptr};
  if (package) {
    request.package = answering(packages, *package);
    if (!request.package) return {};
  }
  if (value->unit) {
    if (auto v = UnitValue::from_text(text, *value->unit)) request.number = v->value;
  }
  std::vector<const Lcsc*> out;
  for (const Lcsc& entry : sourcing.lcsc) {
    if (entry.offers(request)) out.push_back(&entry);
  }
  std::stable_sort(out.begin(), out.end(), [](const Lcsc* a, const Lcsc* b) {
    return class_rank(a->jlc) < class_rank(b->jlc);
  });
  return out;
}

}  // namespace kv_library
