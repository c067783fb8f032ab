// The order page's arguments, the assistant's order tool arguments and the saved orders'
// records read from input-chosen JSON: nothing may crash, and whatever reads writes back
// to text that reads back equal, with the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "copilot/tools/arguments.hpp"
#include "kv-fab/order.hpp"
#include "kv-json/record_io.hpp"
#include "order/history.hpp"

namespace {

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
  round_trip<kv_fab::AssemblyForm>(text);
  round_trip<korvane::order::SavedOrder>(text);
  round_trip<korvane::order::SavedEstimate>(text);
  round_trip<korvane::OrderArgs>(text);
  return 0;
}
