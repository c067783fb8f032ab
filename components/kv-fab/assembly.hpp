// Assembly planning steps shared by the bill of materials and its merging of
// lines.
//
//   value_ratings("10uF 25V X5R +/-10%") == ValueRatings{25, 0, 0, -10, 1}
#pragma once

#include <array>
#include <string_view>

namespace kv_fab {

// [volts, watts, amps, tolerance, dielectric]: what a part's value text says it
// withstands, compared element by element when two bill-of-materials lines
// merge. Tolerance is negated, so a tighter tolerance rates higher; it is
// -infinity when the text states none.
using ValueRatings = std::array<double, 5>;

ValueRatings value_ratings(std::string_view value);

}  // namespace kv_fab
