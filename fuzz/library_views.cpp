// Parts and footprints made from the input through the assistant's part view, the part
// record and the footprint drawing: every view writes JSON that reads back, and no
// drawing coordinate is a negative zero.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/part.hpp"
#include "library/assistant_views.hpp"
#include "library/views.hpp"

namespace {

bool coordinate_key(std::string_view key) {
  for (std::string_view k : {"viewBox", "outline", "courtyard", "pin1", "at", "start", "end", "mid",
                             "center", "points", "body"}) {
    if (key == k) return true;
  }
  return false;
}

void check_numbers(const kv_json::Value& v) {
  if (v.is_f64() && v.as_f64() == 0.0 && std::signbit(v.as_f64())) __builtin_trap();
  if (v.is_array()) {
    for (const auto& item : v.array()) check_numbers(item);
  }
}

// Coordinates under the drawing keys are never -0; nested objects are walked too.
void check_coordinates(const kv_json::Value& v) {
  if (v.is_array()) {
    for (const auto& item : v.array()) check_coordinates(item);
  } else if (v.is_object()) {
    for (const auto& m : v.object()) {
      if (coordinate_key(m.key)) check_numbers(m.value);
      check_coordinates(m.value);
    }
  }
}

void check_view(const kv_json::Value& view) {
  const std::string text = kv_json::to_compact(view);
  if (!kv_json::parse_json_value(text)) __builtin_trap();
  check_coordinates(view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto footprint = kv_json::from_text<kv_library::Footprint>(text)) {
    check_view(korvane::footprint_view(*footprint));
    return 0;
  }
  kv_library::Library library;
  const kv_library::LibraryEntry entries[] = {{"parts/fuzz.json", text}};
  kv_library::load_library_entries(library, entries, kv_library::ItemOrigin::user);
  for (const auto& [id, part] : library.parts) {
    if (auto view = korvane::assistant_part_view(*part, std::nullopt)) check_view(*view);
    for (const auto& package : part->part.packages) {
      if (auto view = korvane::assistant_part_view(*part, package.name)) check_view(*view);
    }
    if (auto view = korvane::part_view(*part, "user", std::nullopt)) check_view(*view);
  }
  return 0;
}
