// The simulation setup reader on any text: never a crash; a failure has a message
// (which quotes the offending key as written, line breaks and all); a setup that
// reads is written and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kv-sim/setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto setup = kv_sim::read_setup(text);
  if (!setup) {
    if (setup.error().text().empty()) __builtin_trap();
    return 0;
  }
  const std::string written = kv_json::to_json_text(*setup);
  auto again = kv_sim::read_setup(written);
  if (!again || !(*again == *setup)) __builtin_trap();
  return 0;
}
