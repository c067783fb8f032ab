// "orders.json" may hold anything a user or another program left there. Whatever list
// reads must write and read back equal, with the same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "order/history.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto orders = korvane::order::parse_orders(text);
  const std::string written = korvane::order::orders_text(orders);
  const auto again = korvane::order::parse_orders(written);
  if (again != orders) __builtin_trap();
  if (korvane::order::orders_text(again) != written) __builtin_trap();
  return 0;
}
