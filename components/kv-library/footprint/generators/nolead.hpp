// No-lead packages: terminals flush under the body edges on four sides (QFN)
// or two (DFN, SON), with an optional exposed thermal pad whose paste is split
// into windows and which may carry thermal vias.
#pragma once

#include <string>

#include "kv-library/footprint/generator.hpp"

namespace kv_library {

BuildResult no_lead_footprint(const NoLeadParams& p);

// Millimetres in names, descriptions and sentences: two decimals of the
// stored double, trailing zeros and point dropped (3.4 for 3.40, 5 for 5.00).
std::string mm_text(double v);

}  // namespace kv_library
