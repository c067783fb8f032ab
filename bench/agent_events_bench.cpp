// Session events through the whole road: the stand-in agent program writes 200,000
// events of 60 to 2,000 bytes into the pipe, and the turn driver frames, decodes,
// classifies and follows them; the reference parses the same byte stream in process
// with kv-json alone. Then one tool call's round trip through the program against
// the bare handler call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../components/brannox-ai/tests/fake_agent/event_burst.hpp"
#include "brannox-ai/agent/client.hpp"
#include "brannox-ai/session/session.hpp"
#include "brannox-ai/turn/turn.hpp"
#include "kv-json/parse.hpp"
#include "kv-process/process.hpp"

namespace {

using namespace brannox_ai;
constexpr std::size_t EVENTS = 200'000;

kv_process::ProcessLauncher& launcher() {
  static kv_process::ProcessLauncher l;
  return l;
}

std::filesystem::path script(const std::string& text) {
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/brannox-bench-XXXXXX";
    return std::filesystem::path(::mkdtemp(pattern));
  }();
  std::ofstream(dir / "script.json") << text;
  ::setenv("FAKE_AGENT_SCRIPT", (dir / "script.json").c_str(), 1);
  ::setenv("FAKE_AGENT_LOG", dir.c_str(), 1);
  ::setenv("FAKE_AGENT_QUIET", "1", 1);
  return dir;
}

agent::AgentClient start() {
  agent::StartOptions o;
  o.program = FAKE_AGENT_PATH;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos && eq > 0) o.env.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return *agent::AgentClient::start(launcher(), o);
}

void BM_EventsThroughThePipe(benchmark::State& state) {
  script(R"({"steps":[{"expect":"session.send","result":{}},{"burst":)" + std::to_string(EVENTS) + "}]}");
  std::size_t emitted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    agent::AgentClient client = start();
    session::AgentSession s{client, "s1"};
    providers::ProviderSetup setup;
    turn::TurnInputs in;
    in.session = &s;
    in.message = "go";
    in.setup = &setup;
    in.sink = [&](std::string_view, std::string_view) { ++emitted; };
    state.ResumeTiming();
    auto out = turn::run_turn(in);
    if (out.end != turn::TurnEnd::Done || !*out.result) state.SkipWithError("the turn failed");
    state.PauseTiming();
    client.stop(std::chrono::seconds(5));
    state.ResumeTiming();
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(EVENTS) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(emitted);
}

void BM_EventsParsedInProcess(benchmark::State& state) {
  std::string stream;
  for (std::size_t i = 0; i < EVENTS; ++i) stream += testing::burst_event(i);
  for (auto _ : state) {
    // The reference skips the header by its known form and parses every body.
    std::size_t at = 0;
    while (at < stream.size()) {
      const std::size_t colon = stream.find(": ", at) + 2;
      const std::size_t end = stream.find("\r\n\r\n", colon);
      const std::size_t n = std::strtoull(stream.c_str() + colon, nullptr, 10);
      benchmark::DoNotOptimize(kv_json::parse_json_value(std::string_view(stream).substr(end + 4, n)));
      at = end + 4 + n;
    }
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(EVENTS) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

class Echo final : public agent::ToolHandler {
 public:
  agent::ToolResult call(const agent::ToolCall& call) override {
    agent::ToolResult r;
    r.text_result_for_llm = "ok " + call.call_id;
    return r;
  }
};

void BM_ToolCallRoundTrip(benchmark::State& state) {
  constexpr int CALLS = 2000;
  const auto dir = script(R"({"steps":[{"tool_calls":)" + std::to_string(CALLS) + R"(},{"expect":"ping","result":{}}]})");
  double median = 0;
  for (auto _ : state) {
    agent::AgentClient client = start();
    agent::SessionHandlers h;
    h.tools.emplace("echo", std::make_shared<Echo>());
    client.set_handlers("s1", h);
    (void)client.call("ping", kv_json::Value(kv_json::Object{}));
    client.stop(std::chrono::seconds(5));
    std::ifstream(dir / "round_trip.txt") >> median;
  }
  state.counters["median_us"] = median;
}

void BM_ToolCallBareHandler(benchmark::State& state) {
  Echo echo;
  agent::ToolCall call{"s1", "c1", "echo", kv_json::Value(kv_json::Object{})};
  for (auto _ : state) benchmark::DoNotOptimize(echo.call(call));
}

BENCHMARK(BM_EventsThroughThePipe)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventsParsedInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ToolCallRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ToolCallBareHandler);

}  // namespace
