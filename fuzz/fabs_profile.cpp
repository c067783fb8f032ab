// Any bytes read as a board-house profile: a profile or one error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-fabs/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto profile = kv_fabs::parse_profile(text);
  // A failure always says what is wrong.
  if (!profile && profile.error().message.empty()) __builtin_trap();
  if (!profile && kv_fabs::to_string(profile.error()).empty()) __builtin_trap();
  return 0;
}
