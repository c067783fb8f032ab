// The simulation commands. Their failures are answered as JSON objects ({"kind",
// "message", ...}) that the front end reads, not as sentences.

#include "sim/commands.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "commands/frame.hpp"
#include "desktop/desktop.hpp"
#include "kv-sim/records.hpp"
#include "sim/run.hpp"
#include "sim/simulations.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::sim {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

Answer refusal(const kv_sim::SimError& error) {
  return Answer{Answer::Kind::error_json, kv_sim::sim_error_json(error)};
}

// The "options" argument: absent and null leave both options unset.
std::expected<Options, std::string> options_arg(Call& call) {
  if (!call.has("options")) return Options{};
  auto value = call.value<kv_json::Value>("options");
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_null()) return Options{};
  auto read = read_options(*value);
  if (!read) return std::unexpected(invalid_args("options", call.command(), read.error().text()));
  return *read;
}

Task<Outcome> simulation_status_body(Call& call) {
  TRY_ARG(refresh, call.flag("refresh"));
  TRY_ARG(simulations, call.state<Simulations>("simulations"));
  App& app = *call.app();
  // The detection starts ngspice under the status lock: a pool thread waits, never a worker.
  auto detecting = on_blocking_pool(call, [&] {
    return (*simulations)->ngspice_status(app.launcher(), *refresh, resource_folder());
  });
  NgspiceStatus status = co_await std::move(detecting);
  co_return answer_json_text(ngspice_status_json(status));
}

Task<Outcome> simulation_netlist_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(setup_value, call.value<kv_json::Value>("setup"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  auto setup = read_setup_argument(*setup_value);
  if (!setup) co_return refusal(setup.error());
  auto preparing = on_blocking_pool(call, [&]() -> Outcome {
    auto circuit = simulation_circuit(**desktop, *id, *source);
    if (!circuit) return refusal(kv_sim::SimError::setup(std::move(circuit.error())));
    auto prepared = netlist_stage(*circuit, *setup);
    if (!prepared) return refusal(prepared.error());
    return answer_value(*prepared);
  });
  co_return co_await std::move(preparing);
}

Task<Outcome> simulate_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(setup_value, call.value<kv_json::Value>("setup"));
  TRY_ARG(options, options_arg(call));
  TRY_ARG(simulations, call.state<Simulations>("simulations"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  auto setup = read_setup_argument(*setup_value);
  if (!setup) co_return refusal(setup.error());

  std::optional<RunGuard> guard((*simulations)->begin(*id));
  const RunSettings settings = run_settings(*options);
  kv_sim::RunLimits limits;
  limits.folder = simulation_folder((*desktop)->data_dir);
  limits.time_limit = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(settings.seconds));
  limits.max_results = RESULTS_LIMIT;
  limits.max_log = LOG_LIMIT;
  limits.cancel = guard->flag();
  limits.keep_folder = false;

  AppHandle app = call.app();
  auto worker = [app, sims = *simulations, desk = *desktop, id = *id, source = *source,
                 setup = std::move(*setup), limits = std::move(limits),
                 buckets = settings.buckets]() -> std::expected<std::string, kv_sim::SimError> {
    NgspiceStatus status = sims->ngspice_status(app->launcher(), false, resource_folder());
    if (!status.available) status = sims->ngspice_status(app->launcher(), true, resource_folder());
    if (!status.available || !status.path)
      return std::unexpected(kv_sim::SimError::not_found(status.problem.value_or("")));
    auto circuit = simulation_circuit(*desk, id, source);
    if (!circuit) return std::unexpected(kv_sim::SimError::setup(std::move(circuit.error())));
    return run_simulation(*app, id, *circuit, setup, *status.path, limits, buckets);
  };
  auto handle = app->runtime().spawn_blocking(std::move(worker));
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  // The run's entry goes before the answer; a newer run's entry stays.
  guard.reset();
  if (!joined)
    co_return refusal(kv_sim::SimError::io(stopped_unexpectedly("The simulation", joined.error())));
  if (!*joined) co_return refusal(joined->error());
  co_return answer_json_text(std::move(**joined));
}

// Answered on the main thread: it only raises the run's flag.
Outcome cancel_simulation_body(Call& call) {
  auto id = call.text("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto simulations = call.state<Simulations>("simulations");
  if (!simulations) return std::unexpected(std::move(simulations.error()));
  (*simulations)->cancel(*id);
  return answer_null();
}

#undef TRY_ARG

}  // namespace

void register_simulation_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("simulation_status", &simulation_status_body);
  dispatcher.register_task("simulation_netlist", &simulation_netlist_body);
  dispatcher.register_task("simulate", &simulate_body);
  dispatcher.register_immediate("cancel_simulation", &cancel_simulation_body);
}

}  // namespace korvane::sim
