// The parts an assembly service can't place, worded with their fix:
//
//   part_limit_breaks({"0201", std::nullopt, std::nullopt}, service);  // {true, false, false}
//   describe_part_limits(service, services, figures)->text;
//   // "R1 and R2 are 0201 chips: Economic PCBA places chips down to 0402. Use 0402 or larger chips."
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fabs/profile.hpp"

namespace kv_fab {

// A part's figures against a service with a 1e-6 margin: the chip is smaller
// than it places, the pins closer, the grid array finer, in that order.
std::array<bool, 3> part_limit_breaks(const std::optional<std::string>& chip,
                                      std::optional<double> pitch,
                                      std::optional<double> ball_pitch,
                                      const kv_fabs::Service& service);

// Each length rounded to 0.001 mm in shortest form, repeats dropped, joined
// with "and", then " mm".
std::string list_millimetres(std::span<const double> values);

// A length rounded to 0.001 mm, in shortest form.
std::string thousandths(double mm);

struct LimitWording {
  std::string text;                      // what breaks the limits, and the fix
  std::vector<std::string> designators;  // every flagged part, in part order
  bool operator==(const LimitWording&) const = default;
};

// None when the service places every part; `services` are all the profile's.
std::optional<LimitWording> describe_part_limits(const kv_fabs::Service& service,
                                                 std::span<const kv_fabs::Service> services,
                                                 std::span<const PartFigures> parts);

}  // namespace kv_fab
