// "settings.json" may hold anything a user or another program left there. Whatever reads
// must write and read back equal, with the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = korvane::read_settings(text);
  if (!settings) return 0;
  const std::string written = korvane::write_settings(*settings);
  auto again = korvane::read_settings(written);
  if (!again || !(*again == *settings)) __builtin_trap();
  if (korvane::write_settings(*again) != written) __builtin_trap();
  return 0;
}
