// Command arguments come from the front end as any JSON. Every array-form and
// object-form record reader, the library search's source list, the router's
// posture, the three "kind" tags and the JSON clean-ups must answer a value or
// an error, never stop the program; a record that reads writes back as text
// that reads to the same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boardsetup/queries.hpp"
#include "commands/route_args.hpp"
#include "copilot/tools/tool_answers.hpp"
#include "design/record_rules.hpp"
#include "jobs/requests.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/options.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-sim/setup.hpp"
#include "library/search.hpp"

namespace {

template <class T>
void round_trip(const kv_json::Value& value) {
  auto read = kv_json::from_value<T>(value);
  if (!read) return;
  const std::string written = kv_json::to_json_text(*read);
  auto parsed = kv_json::parse_json_value(written);
  if (!parsed) __builtin_trap();
  auto again = kv_json::from_value<T>(*parsed);
  if (!again || kv_json::to_json_text(*again) != written) __builtin_trap();
}

bool has_null_member(const kv_json::Value& v) {
  if (const kv_json::Object* o = v.if_object()) {
    for (const kv_json::Member& m : *o)
      if (m.value.is_null() || has_null_member(m.value)) return true;
  } else if (const kv_json::Array* a = v.if_array()) {
    for (const kv_json::Value& e : *a)
      if (has_null_member(e)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  const kv_json::Value& v = *value;
  round_trip<kv_fab::PanelSpec>(v);
  round_trip<kv_fab::ToolingHoles>(v);
  round_trip<kv_fabs::Options>(v);
  round_trip<kv_fab::AssemblyForm>(v);
  round_trip<korvane::boardsetup::ClassQuery>(v);
  round_trip<korvane::boardsetup::PairQuery>(v);
  round_trip<kv_interactive::Stitch>(v);
  round_trip<korvane::jobs::RouteRequest>(v);
  round_trip<std::vector<korvane::library::Tier>>(v);
  round_trip<kv_interactive::Posture>(v);
  round_trip<kv_fab::Separation>(v);
  round_trip<kv_sim::Load>(v);
  round_trip<kv_sim::Probe>(v);
  (void)korvane::read_posture(v);

  const kv_json::Value stripped = korvane::strip_null_members(v);
  if (has_null_member(stripped)) __builtin_trap();
  if (kv_json::to_compact(korvane::strip_null_members(stripped)) != kv_json::to_compact(stripped))
    __builtin_trap();
  if (const kv_json::Object* o = v.if_object()) {
    const kv_json::Object rounded = korvane::round_object(*o);
    if (rounded.size() != o->size()) __builtin_trap();
  }
  return 0;
}
