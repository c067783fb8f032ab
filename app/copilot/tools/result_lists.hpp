// The lists inside the assistant tools' answers: open readiness items, pin
// assignments, the router's failures and the parts still to source.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kv-json/value.hpp"

namespace kv_circuit {
struct PinAssignment;
}
namespace kv_fab {
struct ReadinessItem;
}
namespace kv_route {
struct Failure;
}

namespace korvane {

struct ReportFinding;

// Each item as {"id", "status", "title", "text"}; the caller has dropped the
// passing ones and ordered the rest.
kv_json::Array readiness_list(std::span<const kv_fab::ReadinessItem> items);

// {"interface", "signal", "function", "pin", "net" (null off any net), "source"}.
kv_json::Array pin_assignment_list(std::span<const kv_circuit::PinAssignment> assignments);

// The parts nearest a point in mm, at most three: the built board's answer.
using PartsNear = std::function<std::vector<std::string>(std::array<double, 2>)>;

// The first `limit` failures by their own writer, each with "near" when it has
// a point, a board was given and the board finds parts there.
kv_json::Array failure_list(std::span<const kv_route::Failure> failures, std::size_t limit,
                            const PartsNear* board);

// The part paths of the unwaived sourcing findings' places, in finding order,
// except those inside an excluded path.
std::vector<std::string> sourcing_parts(std::span<const ReportFinding> findings,
                                        std::span<const std::string> excluded);

}  // namespace korvane
