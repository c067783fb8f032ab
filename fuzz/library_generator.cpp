// Any bytes read as a footprint generator record from JSON text (tracked) and
// from a parsed value, then built. No input may crash; a built footprint
// passes the footprint check, holds only finite numbers, has a courtyard
// around its pads, and its record written and read back builds the same
// footprint.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-model/write_support.hpp"

namespace {

using kv_library::Footprint;
using kv_library::FootprintGenerator;

bool finite(const Footprint& fp) {
  kv_json::JsonSizeCounter count;
  kv_model::FiniteGuard guard(count);
  kv_json::write_json(fp, guard);
  return !guard.tripped();
}

// Every pad outline point inside the courtyard's box. An explicit footprint
// is as it was given, so only generated ones are held to it.
bool courtyard_covers_pads(const Footprint& fp) {
  double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
  for (const auto& p : fp.courtyard) {
    lo_x = std::min(lo_x, p[0]);
    hi_x = std::max(hi_x, p[0]);
    lo_y = std::min(lo_y, p[1]);
    hi_y = std::max(hi_y, p[1]);
  }
  for (const auto& pad : fp.pads) {
    for (const auto& q : kv_library::polygon(pad)) {
      if (q[0] < lo_x || q[0] > hi_x || q[1] < lo_y || q[1] > hi_y) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv_json::Reader reader(text);
  auto streamed = kv_json::from_text_with_path<FootprintGenerator>(reader);
  if (auto value = kv_json::parse_json_value(text)) {
    if (auto parsed = kv_json::from_value<FootprintGenerator>(*value)) (void)parsed->build();
  }
  if (!streamed) return 0;
  const auto built = streamed->build();
  if (!built) return 0;
  if (kv_library::check_footprint(*built) || !finite(*built)) std::abort();
  if (streamed->generator() != kv_library::GeneratorName::explicit_ &&
      !courtyard_covers_pads(*built)) {
    std::abort();
  }
  auto back = kv_json::from_text<FootprintGenerator>(kv_json::to_json_text(*streamed));
  if (!back) std::abort();
  const auto rebuilt = back->build();
  if (!rebuilt || !(*rebuilt == *built)) std::abort();
  return 0;
}
