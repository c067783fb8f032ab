// Any JSON text read as a design: a design or errors, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  auto design = kv_model::parse_design(*value);
  if (!design) {
    // A failure always holds an error, and showing it must not fail either.
    if (design.error().errors.empty()) __builtin_trap();
    if (kv_model::to_string(design.error()).empty()) __builtin_trap();
  }
  return 0;
}
