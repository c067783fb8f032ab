// The check every footprint passes before it is accepted (user files,
// snapshots, KiCad imports, generated footprints), and the small range and
// name-number helpers of the generators.
//
// Each check answers nothing when all is well, else the first problem as one
// sentence for the user; the order of the rules is fixed, so the same
// footprint always gets the same sentence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kv-library/footprint/footprint.hpp"

namespace kv_library {

// Pads, holes, shapes, courtyard, the drawn and keep-out coordinates that the
// board later turns into integer nanometres, then the 3D model. NaN fails
// every rule that compares it.
std::optional<std::string> check_footprint(const Footprint& fp);

// `subject` is the footprint label ("Footprint `X`").
std::optional<std::string> check_model3d(const Model3d& model, std::string_view subject);

// A [min, max] range parameter: 0 < min <= max < 200, both finite.
std::optional<std::string> check_mm_range(std::string_view name, Point range);

// round(v x 100) as a whole number ("127" for 1.27); NaN gives "0", values past
// the 64-bit range its nearest end.
std::string mm_hundredths_text(double v);
// round(v x 10), at least two characters with the sign: "05", "125", "-5".
std::string mm_tenths_text(double v);

}  // namespace kv_library
