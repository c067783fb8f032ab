// Stands in for the whole-design checks until they land; finds nothing.
#include "kv-model/check.hpp"

namespace kv_model {

std::vector<ModelError> check_design(const Design&) {
  return {};
}

}  // namespace kv_model
