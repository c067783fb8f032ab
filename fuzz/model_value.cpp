// Component values from arbitrary text, read with every expected quantity and
// with none: no crash, and the canonical text of a parsed value reads back to
// the same quantity, tolerance presence, rating quantities and dielectric,
// and writes out again unchanged (the canonical text is a fixed point).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kv-model/values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int q = -1; q < 7; ++q) {
    std::optional<kv_model::Quantity> expected;
    if (q >= 0) expected = static_cast<kv_model::Quantity>(q);
    const auto value = kv_model::parse_value(text, expected);
    if (!value) {
      if (value.error().empty()) std::abort();
      continue;
    }
    const std::string canonical = value->fmt();
    const auto again = kv_model::parse_value(canonical, value->quantity);
    if (!again) std::abort();
    if (again->quantity != value->quantity || again->dielectric != value->dielectric ||
        again->tolerance.has_value() != value->tolerance.has_value() ||
        again->ratings.size() != value->ratings.size()) {
      std::abort();
    }
    for (std::size_t i = 0; i < value->ratings.size(); ++i) {
      if (again->ratings[i].quantity != value->ratings[i].quantity) std::abort();
    }
    if (again->fmt() != canonical) std::abort();
    // Read without an expected quantity the canonical text keeps its meaning.
    const auto plain = kv_model::parse_value(canonical, std::nullopt);
    if (!plain || plain->fmt() != canonical) std::abort();
  }
  return 0;
}
