// Any bytes read as a footprint from JSON text (tracked) and from a parsed
// value; the footprint check and the pad outlines run on whatever reads. No
// input may crash them; both routes agree; a footprint of finite numbers is
// written and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-model/write_support.hpp"

namespace {

using kv_library::Footprint;

// Whether every number of the footprint is finite, as its writer sees them.
bool finite(const Footprint& fp) {
  kv_json::JsonSizeCounter count;
  kv_model::FiniteGuard guard(count);
  kv_json::write_json(fp, guard);
  return !guard.tripped();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv_json::Reader reader(text);
  auto streamed = kv_json::from_text_with_path<Footprint>(reader);
  const bool whole = streamed && reader.finish().has_value();

  auto value = kv_json::parse_json_value(text);
  if (value) {
    auto parsed = kv_json::from_value<Footprint>(*value);
    // The parsed value keeps the last of a repeated key where the stream
    // refuses it, so only a stream that read the whole text must agree.
    if (whole && !parsed) std::abort();
  }
  if (!streamed) return 0;
  const Footprint& fp = *streamed;
  (void)kv_library::check_footprint(fp);
  if (fp.body) (void)fp.body->check();
  for (const kv_library::Pad& pad : fp.pads) {
    (void)kv_library::polygon(pad);
    (void)kv_library::bounds(pad);
  }
  (void)fp.pad_numbers();
  if (finite(fp)) {
    const std::string written = kv_json::to_json_text(fp);
    if (kv_json::to_json_text(kv_json::to_json_value(fp)) != written) std::abort();
    auto back = kv_json::from_text<Footprint>(written);
    if (!back || !(*back == fp)) std::abort();
  }
  return 0;
}
