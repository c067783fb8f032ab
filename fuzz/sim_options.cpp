// The run options reader of "simulate" on any JSON text: never a crash; options that
// read are written and read back to the same record, and their working values stay in
// range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "sim/run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  auto options = korvane::sim::read_options(*value);
  if (!options) {
    if (options.error().text().empty()) __builtin_trap();
    return 0;
  }
  const auto settings = korvane::sim::run_settings(*options);
  if (!(settings.seconds >= 1 && settings.seconds <= 600)) __builtin_trap();
  if (settings.buckets < 16 || settings.buckets > 4000) __builtin_trap();
  // A time past the doubles' range is written as null, which reads back as absent.
  if (options->time_limit && !std::isfinite(*options->time_limit)) return 0;
  const std::string written = kv_json::to_json_text(*options);
  auto reread = kv_json::parse_json_value(written);
  if (!reread) __builtin_trap();
  auto again = korvane::sim::read_options(*reread);
  if (!again || !(*again == *options)) __builtin_trap();
  return 0;
}
