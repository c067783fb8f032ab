// "report.json" is read back from disk, where anything may have been left. Any bytes give
// an error or a report that writes and reads back equal, with the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "design/report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto report = korvane::parse_report(text);
  if (!report) return 0;
  const std::string written = korvane::write_report(*report);
  auto again = korvane::parse_report(written);
  if (!again || !(*again == *report)) __builtin_trap();
  if (korvane::write_report(*again) != written) __builtin_trap();
  return 0;
}
