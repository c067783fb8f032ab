// The reading stage: ngspice's plots become operating-point values and plotted
// traces named after the design, with their measures and bounded envelopes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-sim/measure.hpp"
#include "kv-sim/run.hpp"

namespace kv_sim {

struct PreparedSimulation;
struct VectorLabel;

enum class SimQuantity : std::uint8_t {
  voltage,
  current,
  time,
  frequency,
  temperature,
  gain,
  phase,
  other
};
std::string_view sim_quantity_name(SimQuantity quantity);
std::string_view sim_quantity_unit(SimQuantity quantity);

enum class PlotKind : std::uint8_t { op, tran, ac, dc };
std::string_view plot_kind_name(PlotKind kind);

struct TraceData {
  std::string name;
  std::vector<double> real;
  std::optional<std::vector<double>> imag;
  SimQuantity quantity = SimQuantity::voltage;
};

struct PlotData {
  PlotKind kind = PlotKind::op;
  std::string x_label;
  std::vector<TraceData> traces;
  std::optional<TraceData> x;
};

struct OpValue {
  std::string name;
  SimQuantity quantity = SimQuantity::voltage;
  std::string unit;
  double value = 0;
};

struct SimTrace {
  std::string name;
  SimQuantity quantity = SimQuantity::voltage;
  std::string unit;
  std::uint64_t points = 0;
  TraceEnvelope envelope;
  TraceMeasures measures;
};

struct SimPlot {
  PlotKind kind = PlotKind::tran;
  std::string title;
  std::string x_label;
  std::string x_unit;
  bool log_x = false;
  std::vector<SimTrace> traces;
};

struct SimResult {
  std::vector<OpValue> values;
  std::vector<SimPlot> plots;
  std::vector<Message> messages;
};

struct CollectedPlots {
  std::vector<PlotData> plots;
  std::vector<Message> messages;
};

const VectorLabel* lookup_vector(const std::map<std::string, VectorLabel>& labels,
                                 std::string_view name);
// Takes the vector by value so that a caller done with its plots can move it in.
std::optional<TraceData> trace_from_vector(const std::map<std::string, VectorLabel>& labels,
                                           RawVariable variable);
void op_values(const std::vector<TraceData>& traces, std::vector<OpValue>& values);

// The recognised plots in file order with their labelled vectors. A DC plot is
// matched to its sweep by the scale's kind, point count and end values, since
// ngspice writes DC plots in reverse order of the netlist.
CollectedPlots collect_result_plots(const PreparedSimulation& prepared, const RunOutcome& outcome);
// The same, moving the vectors out of the outcome instead of copying them.
CollectedPlots collect_result_plots(const PreparedSimulation& prepared, RunOutcome&& outcome);

// `buckets` is at least 1.
SimResult read_sim_results(const std::vector<PlotData>& plots, std::vector<Message> messages,
                           std::size_t buckets);

}  // namespace kv_sim
