// The change record that gives a design without a board a default one: the 100 × 100 mm
// outline, a layer count and, where the board house has one, its process for that count.
#pragma once

#include <cstdint>
#include <string_view>

#include "kv-json/value.hpp"

namespace korvane::layout {

// {"kind": "rect", "size": [100, 100]}, in millimetres, made once.
const kv_json::Value& default_outline();

// {"board": {"outline": …, "layers": N, "process": P}}: P is the first process of the
// built-in profile `fab_profile_id` with N layers; "process" is left out when the profile
// or such a process doesn't exist.
kv_json::Value board_change_for(std::string_view fab_profile_id, std::uint32_t layers);

}  // namespace korvane::layout
