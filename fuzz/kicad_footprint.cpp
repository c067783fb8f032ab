// Any bytes through the footprint reader: refused with an error, or read into a
// record whose written text reads again; from the second writing on the record
// and its text are a fixed point (the writer fills in what a file may leave
// out and drops what it never writes, such as a pad's net number). A record
// that reads converts into a library footprint that passes the library's
// check, or is refused with a sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-library/footprint/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv_kicad::SexprLimits small;
  small.depth = 16;
  small.token_bytes = 256;
  small.items = 5000;
  auto first = kv_kicad::read_kicad_footprint_file(
      std::string_view(reinterpret_cast<const char*>(data), size), small);
  if (!first) return 0;
  auto converted = kv_kicad::convert_kicad_footprint(*first, "Lib");
  if (converted && kv_library::check_footprint(converted->footprint)) std::abort();
  // Refusals name the footprint, except the library check's one for a
  // footprint without a name (KiCad's `(module "" ...)` reads).
  if (!converted && !converted.error().starts_with("footprint `") &&
      converted.error() != "A footprint needs a name.")
    std::abort();
  auto second = kv_kicad::read_kicad_footprint_node(kv_kicad::write_kicad_footprint(*first));
  if (!second) std::abort();
  const std::string text = kv_kicad::write_kicad_footprint(*second).to_text();
  auto third = kv_kicad::read_kicad_footprint_file(text, kv_kicad::SexprLimits{});
  if (!third || !(*third == *second)) std::abort();
  if (kv_kicad::write_kicad_footprint(*third).to_text() != text) std::abort();
  return 0;
}
