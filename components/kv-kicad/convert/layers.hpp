// KiCad layer names as the footprint model's layers.
#pragma once

#include <string_view>
#include <vector>

#include "kv-library/enums.hpp"

namespace kv_kicad {

// The footprint layers a KiCad layer name stands for, front first; empty for
// a name the model has no counterpart for (inner copper, user layers, back
// adhesive). Names compare byte for byte, case included.
std::vector<kv_library::Layer> map_kicad_layer(std::string_view name);

}  // namespace kv_kicad
