// Any JSON to the readers of the assistant back end and of own-key connections, then to
// the connection check and the choice of back end on the default settings: no crash,
// and every accepted record is written and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "settings/rules.hpp"

namespace {

template <class T>
void round_trip(const T& record) {
  auto again = kv_json::from_text<T>(kv_json::to_json_text(record));
  if (!again || !(*again == record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  if (auto connection = kv_json::from_value<korvane::ByokConnection>(*value)) {
    round_trip(*connection);
    if (auto checked = korvane::check_connection(*connection)) {
      round_trip(*checked);
      // A checked connection passes its own check unchanged.
      if (!(korvane::check_connection(*checked).value() == *checked)) std::abort();
      korvane::Settings settings;
      if (!korvane::save_connection(settings, *checked)) std::abort();
      round_trip(settings);
    }
  }
  if (auto provider = kv_json::from_value<korvane::AiProvider>(*value)) {
    round_trip(*provider);
    korvane::Settings settings;
    if (korvane::choose_provider(settings, *provider)) round_trip(settings);
  }
  return 0;
}
