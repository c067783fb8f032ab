#include "kv-model/check.hpp"
#include "kv-model/design.hpp"
#include "kv-model/resolve.hpp"

namespace kv_model {

// Resolution only runs on a design that passed the written-document checks: its
// findings would otherwise repeat theirs in the words of numbers.
std::expected<void, ModelErrors> Design::validate() const {
  std::vector<ModelError> found = check_design(*this);
  if (!found.empty()) return std::unexpected(ModelErrors{std::move(found)});
  return check_resolution(*this);
}

}  // namespace kv_model
