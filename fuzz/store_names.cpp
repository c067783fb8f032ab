// Names and identifiers come from the front end and from files on disk: the name
// normaliser and the identifier check must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto name = korvane::normalize_name(text)) {
    // A normalised name is a fixed point and never starts or ends with a space.
    auto again = korvane::normalize_name(*name);
    if (!again || *again != *name) __builtin_trap();
    if (name->front() == ' ' || name->back() == ' ') __builtin_trap();
  }
  if (auto id = korvane::check_id(text)) {
    if (id->size() != 36) __builtin_trap();
    if (!korvane::revision_dir("/projects", *id, *id)) __builtin_trap();
  }
  return 0;
}
