// The set-up page's arguments come from the front end. Any JSON into the query readers and
// the set-up commands' argument reading: never a crash, and a record that reads writes
// back to JSON that reads equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "boardsetup/queries.hpp"
#include "boardsetup/setup.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"

namespace {

template <class T>
void round_trip(const kv_json::Value& value) {
  auto read = kv_json::from_value<T>(value);
  if (!read) {
    if (read.error().text().empty()) __builtin_trap();
    return;
  }
  auto again = kv_json::from_value<T>(kv_json::parse_json_value(kv_json::to_json_text(*read)).value());
  if (!again) __builtin_trap();
  // NaN never comes out of JSON text, so equality holds.
  if (!(*again == *read)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::boardsetup;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  round_trip<Query>(*value);
  round_trip<PresetQuery>(*value);
  round_trip<ImpedanceQuery>(*value);
  round_trip<ClassQuery>(*value);
  round_trip<PairQuery>(*value);
  round_trip<SizeKind>(*value);
  // "board_setup" itself, for a query that reads and has a board's layer count.
  if (auto query = kv_json::from_value<Query>(*value);
      query && (query->layers == 1 || query->layers == 2 || query->layers == 4)) {
    const BoardSetupView view = board_setup_view(*query);
    if (view.rules.size() != 14) __builtin_trap();
    (void)kv_json::to_json_text(view);
  }
  return 0;
}
