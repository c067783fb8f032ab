// Order forms and panel specifications read from input-chosen JSON: nothing
// may crash, and what reads writes back to text that reads back equal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-fab/order.hpp"
#include "kv-json/record_io.hpp"

namespace {

// NaN never equals itself, and JSON can't carry one anyway; a record read
// from text never holds one.
template <class T>
void round_trip(std::string_view text) {
  const auto first = kv_json::from_text<T>(text);
  if (!first) return;
  const std::string written = kv_json::to_json_text(*first);
  const auto second = kv_json::from_text<T>(written);
  if (!second || !(*second == *first)) std::abort();
  if (kv_json::to_json_text(*second) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<kv_fab::OrderForm>(text);
  round_trip<kv_fab::PanelSpec>(text);
  if (const auto spec = kv_json::from_text<kv_fab::PanelSpec>(text)) {
    if (const auto* bites = std::get_if<kv_fab::MouseBites>(&spec->separation)) {
      (void)kv_fab::mouse_bite_layout(*bites);
    }
    (void)kv_fab::check_length(spec->spacing, "spacing");
  }
  return 0;
}
