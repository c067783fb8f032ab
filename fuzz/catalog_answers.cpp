// Any bytes as a JLCPCB answer, as jlcsearch answers and entries, as Retry-After values
// and HTTP dates, as addresses for the lookup rule and the host key, and as declaration
// texts. Never a crash, and every part read has a canonical number.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-catalog/lcsc.hpp"
#include "kv-catalog/net.hpp"
#include "kv-catalog/providers/jlcpcb.hpp"
#include "kv-catalog/providers/jlcsearch.hpp"
#include "kv-catalog/sqlite.hpp"
#include "kv-json/parse.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void canonical(const kv_catalog::CatalogPart& part) {
  check(kv_catalog::normalize_lcsc(part.lcsc) == part.lcsc);
}

class Clock final : public kv_catalog::Clock {
 public:
  kv_catalog::TimeMs now_ms() const override { return 1'700'000'000'000; }
  bool sleep(std::int64_t, const kv_catalog::Cancel&) const override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Clock clock;
  static const kv_catalog::FailingTransport transport("unused");
  kv_catalog::HostPacer pacer(1'000);
  const kv_catalog::WebClient client{transport, clock, pacer, kv_catalog::never_cancelled()};

  const kv_catalog::HttpResponse answer{200, {{"retry-after", std::string(text)}}, std::string(text)};
  if (auto parts = kv_catalog::read_jlcpcb_answer(client, "https://h/x", answer)) {
    for (const auto& p : *parts) canonical(p);
  }
  for (std::string_view list : {"components", "resistors", "leds"}) {
    if (auto parts = kv_catalog::read_jlcsearch_answer(answer, list, 0)) {
      for (const auto& p : *parts) canonical(p);
    }
  }
  if (auto value = kv_json::parse_json_value(text)) {
    if (auto part = kv_catalog::read_jlcpcb_component(0, *value)) canonical(*part);
    if (auto part = kv_catalog::parse_jlcsearch_part(*value, 0)) canonical(*part);
  }
  (void)kv_catalog::retry_after(answer.headers, 0);
  (void)kv_catalog::parse_header_date(text);
  if (auto address = kv_catalog::parse_web_address(text)) (void)kv_catalog::lookup_refusal(*address);
  (void)kv_catalog::host_key(text);
  (void)kv_catalog::fts5_column_names(text);
  (void)kv_catalog::table_column_names(text);
  return 0;
}
