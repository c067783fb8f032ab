#include "sim/run.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "design/editor.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-json/error.hpp"
#include "kv-json/sink.hpp"
#include "kv-sim/records.hpp"
#include "kv-sim/results.hpp"
#include "library/kicad_parts.hpp"

namespace korvane::sim {

namespace {

constexpr kv_json::FieldInfo OPTIONS_FIELDS[] = {
    kv_json::opt<&Options::buckets>("buckets"),
    kv_json::opt<&Options::time_limit>("timeLimit"),
};
constexpr kv_json::RecordInfo OPTIONS{"struct Options", OPTIONS_FIELDS};

constexpr std::string_view CIRCUIT_UNAVAILABLE =
    "Korvane couldn't check this circuit, so it can't be simulated.";

std::string no_longer_current(std::string_view what) {
  return "That " + std::string(what) + " is no longer current.";
}

void emit_stage(App& app, std::string_view project, std::string_view stage, std::string_view text) {
  std::string payload;
  kv_json::CompactWriter writer(payload);
  writer.begin_object();
  writer.key("project");
  writer.string(project);
  writer.key("stage");
  writer.string(stage);
  writer.key("text");
  writer.string(text);
  writer.end_object();
  (void)app.emit(PROGRESS_EVENT, payload);  // a page that isn't there misses it
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Options>) { return OPTIONS; }

kv_json::ReadResult<Options> read_options(const kv_json::Value& value) {
  // The array form names both members; the record reader alone would let a short
  // array through with the missing ones absent.
  if (const auto* items = value.if_array(); items && items->size() < 2) {
    return std::unexpected(kv_json::ReadError{
        kv_json::invalid_length(items->size(), kv_json::struct_with_elements("struct Options", 2))});
  }
  return kv_json::from_value<Options>(value);
}

RunSettings run_settings(const Options& options) {
  RunSettings settings;
  if (options.time_limit && std::isfinite(*options.time_limit))
    settings.seconds = std::clamp(*options.time_limit, 1.0, 600.0);
  if (options.buckets)
    settings.buckets = static_cast<std::size_t>(std::clamp<std::uint64_t>(*options.buckets, 16, 4000));
  return settings;
}

std::expected<kv_sim::Setup, kv_sim::SimError> read_setup_argument(const kv_json::Value& value) {
  auto setup = kv_sim::read_setup_value(value);
  if (!setup) {
    return std::unexpected(kv_sim::SimError::setup(
        "The simulation's settings can't be used: " + setup.error().text() + "."));
  }
  return std::move(*setup);
}

std::expected<SimCircuit, std::string> simulation_circuit(Desktop& desktop, std::string_view id,
                                                          const BuildSource& source) {
  if (const auto* preview = std::get_if<PreviewSource>(&source)) {
    auto circuit = desktop.editor->preview_circuit_of(id, preview->generation);
    if (!circuit) return std::unexpected(no_longer_current("preview"));
    if (!*circuit) return std::unexpected(std::string(CIRCUIT_UNAVAILABLE));
    return SimCircuit{std::move(*circuit), desktop.design_library(id)};
  }
  // The assistant keeps no drafts yet, so none is current.
  if (std::holds_alternative<DraftSource>(source)) return std::unexpected(no_longer_current("draft"));

  kv_model::Design design;
  {
    StoreLock store(desktop);
    auto project = store->read_project(id);
    if (!project) return std::unexpected(std::move(project.error()));
    auto current = store->current_design(*project);
    if (!current) return std::unexpected(std::move(current.error()));
    design = std::move(*current);
  }
  // The KiCad parts the design names go into the shared library before it is expanded.
  (void)add_kicad_parts_for_design(*desktop.library(), design);
  SharedLibrary library = desktop.design_library(id);
  std::expected<kv_circuit::Circuit, std::string> expanded = std::unexpected(std::string());
  {
    auto read = library->read_library();
    expanded = kv_board::expand_circuit(design, *read);
  }
  if (!expanded) return std::unexpected(std::string(CIRCUIT_UNAVAILABLE));
  return SimCircuit{std::make_shared<const kv_circuit::Circuit>(std::move(*expanded)),
                    std::move(library)};
}

std::expected<kv_sim::PreparedSimulation, kv_sim::SimError> netlist_stage(
    const SimCircuit& circuit, const kv_sim::Setup& setup) {
  auto read = circuit.library->read_library();
  return kv_sim::prepare_simulation(*circuit.circuit, *read, setup);
}

std::filesystem::path simulation_folder(const std::filesystem::path& data_dir) {
  return data_dir / "cache" / "sim";
}

std::expected<std::string, kv_sim::SimError> run_simulation(
    App& app, std::string_view project, const SimCircuit& circuit, const kv_sim::Setup& setup,
    const std::filesystem::path& program, const kv_sim::RunLimits& limits, std::size_t buckets) {
  emit_stage(app, project, "netlist", "Writing the netlist\u2026");
  auto prepared = netlist_stage(circuit, setup);
  if (!prepared) return std::unexpected(std::move(prepared.error()));

  emit_stage(app, project, "running", "Simulating\u2026");
  auto outcome = kv_sim::run_simulation(app.launcher(), program, *prepared, limits);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  const auto elapsed = outcome->elapsed;

  emit_stage(app, project, "reading", "Reading the results\u2026");
  auto collected = kv_sim::collect_result_plots(*prepared, std::move(*outcome));
  const kv_sim::SimResult view =
      kv_sim::read_sim_results(collected.plots, std::move(collected.messages), buckets);

  std::string text;
  kv_json::CompactWriter writer(text);
  writer.begin_object();
  writer.key("netlist");
  kv_json::Codec<kv_sim::PreparedSimulation>::write(*prepared, writer);
  writer.key("view");
  kv_sim::write_sim_result(view, writer);
  writer.key("elapsed");
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  writer.f64(static_cast<double>(whole.count()) +
             static_cast<double>((elapsed - whole).count()) / 1e9);
  writer.end_object();
  return text;
}

}  // namespace korvane::sim
