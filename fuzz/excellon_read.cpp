// The Excellon reader on any bytes, then the area of what it reads: nothing may crash or
// run away; a file that reads keeps no empty slot and the plated flag is answered.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-gerber/excellon_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A lower bound than the reader's own keeps each input to a fraction of a second.
  const auto drill = kv_gerber::read_excellon(text, 20'000);
  if (!drill) {
    if (drill.error().line() == 0) __builtin_trap();
    return 0;
  }
  for (const kv_gerber::DrillSlot& s : drill->slots)
    if (s.steps.empty()) __builtin_trap();
  (void)drill->is_plated();
  (void)kv_gerber::drill_shapes(*drill, {.max_error = 20'000, .outside = false});
  return 0;
}
