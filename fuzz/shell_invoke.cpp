// Requests come from any local process: arbitrary bytes as one HTTP connection into the
// shell's request handling, and as argument JSON into each argument reader. Never a
// crash, and never more than one answer to a request.
//
// "@T" in the input stands for this run's token and "@P" for the port, so that seeds can
// reach past the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/frame.hpp"
#include "desktop/desktop.hpp"
#include "platform/runtime.hpp"
#include "shell/managed.hpp"
#include "shell/server.hpp"

namespace {

struct Shell {
  korvane::Runtime runtime{korvane::RuntimeOptions{.worker_threads = 1, .blocking = {}}};
  korvane::AppHandle app = std::make_shared<korvane::App>(korvane::build_app_config(), runtime);
  korvane::Dispatcher dispatcher{runtime};
  std::unique_ptr<korvane::Server> server;

  Shell() {
    korvane::manage_startup_states(app->states());
    korvane::register_immediate_commands(dispatcher);
    app->states().manage(std::make_shared<korvane::Desktop>(
        app, "/nonexistent/korvane-fuzz", korvane::Settings{}, korvane::UniqueFd()));
    auto bound = korvane::Server::bind(dispatcher, app);
    if (!bound) std::abort();
    server = std::move(*bound);
  }
};

Shell& shell() {
  static Shell* instance = new Shell();  // never torn down: workers may still be parked
  return *instance;
}

std::string substituted(std::string_view text, const std::string& token, const std::string& port) {
  std::string out;
  out.reserve(text.size() + 64);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 1 < text.size() && (text[i + 1] == 'T' || text[i + 1] == 'P')) {
      out += text[i + 1] == 'T' ? token : port;
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

int answers = 0;

korvane::Outcome read_every_kind(korvane::Call& call) {
  const std::string prefix = "invalid args `";
  auto check = [&](const auto& result) {
    if (!result && !result.error().starts_with(prefix)) __builtin_trap();
  };
  check(call.text("id"));
  check(call.u64("epoch"));
  check(call.i32("delta"));
  check(call.flag("keep"));
  check(call.build_source("source"));
  check(call.optional_build_source("source"));
  check(call.value<korvane::ByokConnection>("connection"));
  check(call.value<korvane::AiProvider>("provider"));
  return korvane::answer_null();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Shell& s = shell();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto exchange = s.server->serve_bytes(
      substituted(input, s.server->token(), std::to_string(s.server->port())));
  if (exchange.responses > exchange.requests) __builtin_trap();

  for (auto kind : {korvane::Payload::Kind::json, korvane::Payload::Kind::bytes}) {
    korvane::Invocation inv;
    inv.command = "read_board";
    inv.payload.kind = kind;
    inv.payload.body = std::string(input);
    inv.app = s.app;
    answers = 0;
    inv.reply = korvane::Reply("read_board", 1, [](korvane::Answer) { ++answers; });
    korvane::run_immediate(inv, &read_every_kind);
    if (answers != 1) __builtin_trap();
  }
  return 0;
}
