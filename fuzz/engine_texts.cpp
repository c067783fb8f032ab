// Any text, and any JSON, into the engine's readers of failure texts, error data,
// session events, stated waits, Foundry Local's status and the sign-in's output:
// nothing may crash, a Failure's detail is never its message, colour codes leave no
// escape behind, and a found code has its shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brannox-ai/failure/failure.hpp"
#include "brannox-ai/github/pump.hpp"
#include "brannox-ai/local/local.hpp"
#include "brannox-ai/text/text.hpp"
#include "brannox-ai/turn/events.hpp"
#include "kv-json/parse.hpp"

using namespace brannox_ai;

namespace {

void check(const failure::Failure& f) {
  if (f.detail && (*f.detail == f.message || f.detail->empty())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr failure::ProviderKind KINDS[] = {failure::ProviderKind::Copilot, failure::ProviderKind::Brannox,
                                             failure::ProviderKind::Byok, failure::ProviderKind::Local};
  for (failure::ProviderKind kind : KINDS) {
    const failure::Failure f = failure::classify_failure(kind, text);
    check(f);
    if (f.retry_after && f.reason != failure::FailureReason::RateLimit) std::abort();
    check(failure::connection_lost_failure(kind, text));
  }
  (void)failure::parse_retry_after(text);
  (void)failure::parse_wait(text, size / 2);
  if (auto base = local::foundry_endpoint(text)) {
    if (!base->starts_with("http://") || !base->ends_with("/v1")) std::abort();
  }
  (void)failure::failure_from_service_code(text, text, 402);

  const std::string plain = text::strip_ansi(text);
  if (plain.find('\x1b') != std::string::npos || plain.size() > text.size()) std::abort();
  if (auto prompt = text::parse_device_prompt(text)) {
    if (prompt->code.size() != 9 || prompt->code[4] != '-' || text.find(prompt->code) == std::string_view::npos ||
        text.find(prompt->url) == std::string_view::npos) {
      std::abort();
    }
  }
  // The same output in two pieces: once found, the code is never given again.
  github::LoginCodeWatch watch;
  const bool first = watch.feed(text.substr(0, size / 2)).has_value();
  const bool second = watch.feed(text.substr(size / 2)).has_value();
  if ((first && second) || (first && watch.feed(text))) std::abort();

  // The first line names an event type, the rest is its data.
  const std::size_t line = text.find('\n');
  const std::string_view type = text.substr(0, line);
  const std::string_view rest = line == std::string_view::npos ? std::string_view{} : text.substr(line + 1);
  if (auto value = kv_json::parse_json_value(rest)) {
    const turn::AgentEvent e = turn::classify_event(type, *value);
    if (e.kind == turn::AgentEvent::Kind::SessionError && e.error_data != &*value) std::abort();
    for (failure::ProviderKind kind : KINDS) check(failure::failure_from_error_data(kind, *value));
  }
  if (auto value = kv_json::parse_json_value(text)) {
    (void)turn::classify_event("session.error", *value);
    for (failure::ProviderKind kind : KINDS) check(failure::failure_from_error_data(kind, *value));
  }
  return 0;
}
