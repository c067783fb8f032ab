// Stands in for the whole-design check and resolution until they are linked in:
// every design passes.
#include "kv-model/design.hpp"

namespace kv_model {

std::expected<void, ModelErrors> Design::validate() const {
  return {};
}

}  // namespace kv_model
