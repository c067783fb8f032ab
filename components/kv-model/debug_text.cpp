#include "kv-model/debug_text.hpp"

#include <array>
#include <string_view>

namespace kv_model {

void write_debug(std::string& out, CopperLayer layer) {
  // Indexed by `CopperLayer::Value`, top of the board down.
  static constexpr std::array<std::string_view, 4> NAMES{"Top", "Inner1", "Inner2", "Bottom"};
  const auto index = static_cast<std::size_t>(layer.value());
  out += index < NAMES.size() ? NAMES[index] : std::string_view("?");
}

}  // namespace kv_model
