// What the assistant's tools and the Part wizard are called with is any JSON the model
// writes, a chat message's arguments and pictures come from the window as they are, and
// the agent's sign-in prints whatever it likes. The readers answer a record
// or an error, never stop the program; the sign-in's output, cut into reads anywhere,
// gives at most one page and code, and the same as one search of the whole output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/agent_commands.hpp"
#include "brannox-ai/github/pump.hpp"
#include "brannox-ai/text/text.hpp"
#include "commands/frame.hpp"
#include "copilot/chat_run.hpp"
#include "copilot/part/wizard_tools.hpp"
#include "copilot/tools/arguments.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/text.hpp"

namespace {

void read_records(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  if (!value) return;
  (void)kv_json::from_value<korvane::BuildArgs>(*value);
  (void)kv_json::from_value<korvane::ReadArgs>(*value);
  (void)kv_json::from_value<korvane::part::ReadArgs>(*value);
  (void)kv_json::from_value<korvane::AttachedImage>(*value);
  for (const char* command : {"propose_part", "chat"}) {
    korvane::Invocation invocation;
    invocation.command = command;
    invocation.payload.body = std::string(text);
    auto call = korvane::Call::open(invocation);
    if (!call) continue;
    if (invocation.command == "chat") {
      (void)korvane::read_chat_request(*call);
    } else {
      (void)korvane::ai::read_proposal_args(*call);
    }
  }
}

// The first bytes say where the reads end; the rest is the output.
void scan_output(std::string_view data) {
  if (data.size() < 4) return;
  const std::string_view cuts = data.substr(0, 4);
  const std::string_view output = data.substr(4);
  brannox_ai::github::LoginCodeWatch watch;
  std::string whole;  // what a search of the whole output so far looks at
  int found = 0;
  std::size_t at = 0;
  for (std::size_t k = 0; at < output.size(); ++k) {
    const std::size_t step = 1 + static_cast<unsigned char>(cuts[k % cuts.size()]) % 64;
    const std::string chunk = kv_model::lossy_utf8(output.substr(at, step));
    at += step;
    auto code = watch.feed(chunk);
    if (found > 0) {
      if (code) __builtin_trap();
      continue;
    }
    whole += brannox_ai::text::strip_ansi(chunk);
    const auto expected = brannox_ai::text::parse_device_prompt(whole);
    if (code.has_value() != expected.has_value()) __builtin_trap();
    if (code) {
      ++found;
      if (code->url != expected->url || code->code != expected->code) __builtin_trap();
    }
  }
  if (watch.output().size() > brannox_ai::github::SIGN_IN_OUTPUT_KEPT) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    read_records(rest);
  } else {
    scan_output(rest);
  }
  return 0;
}
