// "chat" as the window sends it, over the loopback server, against the same turn
// dispatched in process (both commit a revision; the stand-in agent answers at once).
// And the agent sign-in's output scan: 1 MiB of output in 4 KiB reads, each read added to
// what came before and searched for the page and the code, against one plain find over
// the whole text. The prompt comes at the very end, so every read is looked at.
#include <benchmark/benchmark.h>

#include <string>

#include "brannox-ai/github/pump.hpp"
#include "chat_whole_turn.hpp"

namespace {

constexpr std::size_t CHAT_TURNS = 12;

void ChatOverLoopback(benchmark::State& state) { chat_bench::time_turns(state, CHAT_TURNS, true); }
void ChatInProcess(benchmark::State& state) { chat_bench::time_turns(state, CHAT_TURNS, false); }
BENCHMARK(ChatOverLoopback)->Iterations(CHAT_TURNS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChatInProcess)->Iterations(CHAT_TURNS)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t TOTAL = std::size_t{1} << 20;
constexpr std::size_t READ = 4096;
constexpr std::string_view PROMPT = "Open https://github.com/login/device and enter ABCD-1234.\n";

std::string output() {
  std::string text;
  for (std::size_t i = 0; text.size() + PROMPT.size() < TOTAL; ++i) {
    text += "\x1b[2K\x1b[1Gwaiting for the browser (" + std::to_string(i) + ") \xE2\x80\xA6\n";
  }
  text += PROMPT;
  return text;
}

void SignInScan(benchmark::State& state) {
  const std::string text = output();
  for (auto _ : state) {
    brannox_ai::github::LoginCodeWatch watch;
    std::optional<brannox_ai::github::LoginCode> code;
    for (std::size_t at = 0; at < text.size(); at += READ) {
      if (auto c = watch.feed(std::string_view(text).substr(at, READ))) code = c;
    }
    if (!code) state.SkipWithError("no code found");
    benchmark::DoNotOptimize(code);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SignInScan)->Unit(benchmark::kMicrosecond);

void ReferenceFind(benchmark::State& state) {
  const std::string text = output();
  for (auto _ : state) {
    std::size_t at = text.find("ABCD-1234");
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReferenceFind)->Unit(benchmark::kMicrosecond);

}  // namespace
