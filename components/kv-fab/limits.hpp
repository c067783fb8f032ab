// The parts an assembly service can't place, worded with their fix:
//
//   part_limit_breaks({"0201", std::nullopt, std::nullopt}, service);  // {true, false, false}
//   describe_part_limits(service, services, figures)->text;
//   // "R1 and R2 are 0201 chips: Economic PCBA places chips down to 0402. Use 0402 or larger chips."
#pragma once

#include <array>
#include <cstddef>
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

// A part with at least one broken limit, and which (chip, pitch, ball pitch).
struct FlaggedPart {
  const PartFigures* part = nullptr;
  std::array<bool, 3> flags{};
  bool operator==(const FlaggedPart&) const = default;
};

// The parts that break any of the service's limits, in part order.
std::vector<FlaggedPart> parts_over_limits(std::span<const PartFigures> parts,
                                           const kv_fabs::Service& service);
// The parts whose limit k (0 chip, 1 pitch, 2 ball pitch) is broken.
std::vector<const PartFigures*> parts_over_limit(std::span<const FlaggedPart> flagged,
                                                 std::size_t k);
// "R1 (0201)" per part with a chip code unless all share one (`same_size`); the
// designator alone otherwise.
std::vector<std::string> chip_part_labels(std::span<const PartFigures* const> parts,
                                          bool same_size);
std::vector<std::string> part_designators(std::span<const PartFigures* const> parts);
// The pitches and ball pitches the parts have; parts without one add nothing.
std::vector<double> part_pitches(std::span<const PartFigures* const> parts);
std::vector<double> part_ball_pitches(std::span<const PartFigures* const> parts);
std::vector<std::string> flagged_part_designators(std::span<const FlaggedPart> flagged);
// The names of the other services (by id) that place every flagged part, in
// profile order; every other service when nothing is flagged.
std::vector<std::string> services_placing_parts(std::span<const kv_fabs::Service> services,
                                                const kv_fabs::Service& chosen,
                                                std::span<const FlaggedPart> flagged);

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
