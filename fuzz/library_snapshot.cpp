// Any bytes as a stored library snapshot through read_snapshot. Reading never
// crashes; a snapshot it accepts writes back to a document it accepts again
// with equal items and the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-library/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto snapshot = kv_library::read_snapshot(text);
  if (!snapshot) {
    if (snapshot.error().empty()) std::abort();
    return 0;
  }
  const std::string written = snapshot->to_json();
  auto again = kv_library::read_snapshot(written);
  if (!again || !(*again == *snapshot) || again->to_json() != written) std::abort();
  return 0;
}
