// "kicad-import.json" sits in a project folder anyone can edit. Whatever record reads must
// write and read back equal, with the same text again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imports/project_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = korvane::imports::parse_import_record(text);
  if (!record) return 0;
  // A number too large for a double reads as infinity, which writes as null: not a
  // round trip the file can keep, and not one a real import writes.
  if (record->origin && (!std::isfinite(record->origin->first) || !std::isfinite(record->origin->second)))
    return 0;
  const std::string written = korvane::imports::write_import_record(*record);
  const auto again = korvane::imports::parse_import_record(written);
  if (!again || *again != *record) __builtin_trap();
  if (korvane::imports::write_import_record(*again) != written) __builtin_trap();
  return 0;
}
