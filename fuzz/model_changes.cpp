// Any JSON text read as a change record: changes or errors, never a crash; changes
// that read are written, and what was written reads back to the same changes and
// writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  auto changes = kv_model::parse_changes(*value);
  if (!changes) {
    if (changes.error().errors.size() != 1) __builtin_trap();
    return 0;
  }
  const kv_json::Value written = kv_model::write_changes(*changes).value();
  auto again = kv_model::parse_changes(written);
  if (!again || !(*again == *changes)) __builtin_trap();
  if (kv_json::to_compact(kv_model::write_changes(*again).value()) !=
      kv_json::to_compact(written)) {
    __builtin_trap();
  }
  return 0;
}
