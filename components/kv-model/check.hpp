// The whole-design checks on the written document.
#pragma once

#include <vector>

#include "kv-model/design.hpp"
#include "kv-model/error.hpp"

namespace kv_model {

std::vector<ModelError> check_design(const Design& design);

}  // namespace kv_model
