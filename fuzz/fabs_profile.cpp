// Any bytes read as a board-house profile, every stage (text, records,
// validation): a profile or one error, never a crash. A validation problem
// ends with a full stop and comes out the same on a second run. A profile
// that validates goes through every process lookup and check, with options
// and sizes taken from the input's bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fabs_process_calls.hpp"
#include "kv-fabs/read.hpp"
#include "kv-fabs/validate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto profile = kv_fabs::parse_profile(text);
  // A failure always says what is wrong.
  if (!profile && profile.error().message.empty()) __builtin_trap();
  if (!profile && kv_fabs::to_string(profile.error()).empty()) __builtin_trap();

  // The same text stage by stage: validation gives the whole read's answer.
  auto document = kv_fabs::parse_profile_json(text);
  if (!document) return 0;
  auto read = kv_fabs::read_profile(*document);
  if (!read) return 0;
  auto valid = kv_fabs::validate_profile(*read, *document);
  if (valid.has_value() != profile.has_value()) __builtin_trap();
  if (valid) {
    kv_fabs::fuzzing::call_process_functions(*profile, std::span<const std::uint8_t>(data, size));
    return 0;
  }
  if (!(valid.error() == profile.error())) __builtin_trap();
  if (!valid.error().message.ends_with('.')) __builtin_trap();
  return 0;
}
