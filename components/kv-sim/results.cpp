#include "kv-sim/results.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "kv-model/text.hpp"
#include "kv-sim/names.hpp"
#include "kv-sim/netlist.hpp"

namespace kv_sim {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::optional<PlotKind> plot_kind(std::string_view plot_name) {
  const std::string name = ascii_lower(plot_name);
  if (contains(name, "operating point")) return PlotKind::op;
  if (contains(name, "transient")) return PlotKind::tran;
  if (contains(name, "ac analysis")) return PlotKind::ac;
  if (contains(name, "dc transfer")) return PlotKind::dc;
  return std::nullopt;
}

// The number of points ngspice steps through for a sweep, and its last value.
std::pair<std::size_t, double> sweep_points(const analysis::Dc& dc) {
  if (!(dc.step != 0) || !std::isfinite((dc.stop - dc.start) / dc.step)) return {1, dc.start};
  const double steps = std::floor((dc.stop - dc.start) / dc.step + 1e-9);
  if (steps < 0 || steps > 1e12) return {1, dc.start};
  const auto count = static_cast<std::size_t>(steps) + 1;
  return {count, dc.start + static_cast<double>(count - 1) * dc.step};
}

bool near(double a, double b, double range) {
  return std::abs(a - b) <= 1e-6 * std::max({std::abs(a), std::abs(b), std::abs(range), 1e-12});
}

// Picks the DC analysis a DC plot came from: same kind of sweep as its scale,
// the same number of points and end values; among equals the latest in setup
// order not yet taken (ngspice writes DC plots last analysis first). Without a
// full match, the latest unused sweep of the same kind.
std::string dc_label(const PreparedSimulation& prepared, const RawPlot& plot,
                     std::vector<bool>& used) {
  const bool temperature =
      !plot.variables.empty() && contains(ascii_lower(plot.variables[0].name), "temp");
  const std::vector<double> empty;
  const std::vector<double>& scale = plot.variables.empty() ? empty : plot.variables[0].real;
  std::optional<std::size_t> exact, same_kind;
  for (std::size_t i = prepared.analyses.size(); i-- > 0;) {
    const auto* dc = std::get_if<analysis::Dc>(&prepared.analyses[i]);
    if (!dc || used[i]) continue;
    if (std::holds_alternative<sweep::Temperature>(dc->sweep) != temperature) continue;
    if (!same_kind) same_kind = i;
    const auto [count, last] = sweep_points(*dc);
    if (scale.size() == count && near(scale.front(), dc->start, dc->stop - dc->start) &&
        near(scale.back(), last, dc->stop - dc->start)) {
      exact = i;
      break;
    }
  }
  const auto chosen = exact ? exact : same_kind;
  if (!chosen) return "Temperature";
  used[*chosen] = true;
  const auto& dc = std::get<analysis::Dc>(prepared.analyses[*chosen]);
  if (const auto* source = std::get_if<sweep::Source>(&dc.sweep)) return source->net + " source";
  return "Temperature";
}

SimQuantity scale_quantity(PlotKind kind, const RawVariable& scale) {
  if (kind == PlotKind::tran) return SimQuantity::time;
  if (kind == PlotKind::ac) return SimQuantity::frequency;
  if (contains(ascii_lower(scale.name), "temp")) return SimQuantity::temperature;
  if (scale.kind == "current") return SimQuantity::current;
  return SimQuantity::voltage;
}

// The envelope from x's shared buckets when the trace is as long as x.
TraceEnvelope envelope_over(const std::vector<double>& x, std::span<const double> y,
                            std::size_t buckets, bool log_x,
                            const std::vector<std::size_t>& run_starts) {
  if (y.size() == x.size()) return trace_envelope(x, y, run_starts);
  return trace_envelope(x, y, buckets, log_x);
}

SimTrace measured_trace(const TraceData& trace, TraceEnvelope envelope, TraceMeasures measures) {
  SimTrace out;
  out.name = trace.name;
  out.quantity = trace.quantity;
  out.unit = sim_quantity_unit(trace.quantity);
  out.points = trace.real.size();
  out.envelope = std::move(envelope);
  out.measures = std::move(measures);
  return out;
}

SimTrace common_trace(const TraceData& trace, const std::vector<double>& x, std::size_t buckets,
                      const std::vector<std::size_t>& run_starts, TraceMeasures measures) {
  return measured_trace(trace, envelope_over(x, trace.real, buckets, false, run_starts),
                        std::move(measures));
}

// A transient's measures and envelope come out of one pass over its values when
// it shares x's buckets.
SimTrace transient_trace(const TraceData& trace, const std::vector<double>& x,
                         std::size_t buckets, const std::vector<std::size_t>& run_starts) {
  if (trace.real.size() != x.size()) {
    return common_trace(trace, x, buckets, run_starts, transient_measures(x, trace.real));
  }
  TraceEnvelope envelope;
  TraceMeasures measures = transient_measures(x, trace.real, run_starts, envelope);
  return measured_trace(trace, std::move(envelope), std::move(measures));
}

constexpr double DEGREES = 57.29577951308232;

void ac_traces(const TraceData& trace, const std::vector<double>& x, std::size_t buckets,
               const std::vector<std::size_t>& run_starts, std::vector<SimTrace>& out) {
  const std::vector<double>& re = trace.real;
  const std::size_t n = trace.imag ? std::min(re.size(), trace.imag->size()) : re.size();
  std::vector<double> gain(n), phase(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double magnitude = trace.imag ? std::hypot(re[i], (*trace.imag)[i]) : std::abs(re[i]);
    gain[i] = 20 * std::log10(std::isnan(magnitude) ? 1e-300 : std::max(magnitude, 1e-300));
    if (trace.imag) {
      double p = std::atan2((*trace.imag)[i], re[i]) * DEGREES;
      if (i > 0 && std::isfinite(p) && std::isfinite(phase[i - 1])) {
        // Whole turns at once: the same as taking 360 away (or adding it) one at a
        // time until the step from the previous value lies within [-180, 180].
        const double d = p - phase[i - 1];
        if (d > 180) p -= 360 * std::ceil((d - 180) / 360);
        if (d < -180) p += 360 * std::ceil((-180 - d) / 360);
      }
      phase[i] = p;
    } else {
      phase[i] = re[i] < 0 ? 180 : 0;
    }
  }
  SimTrace g;
  g.name = trace.name + " gain";
  g.quantity = SimQuantity::gain;
  g.unit = "dB";
  g.points = n;
  g.envelope = envelope_over(x, gain, buckets, true, run_starts);
  g.measures = ac_gain_measures(x, gain);
  out.push_back(std::move(g));
  SimTrace ph;
  ph.name = trace.name + " phase";
  ph.quantity = SimQuantity::phase;
  ph.unit = "\xC2\xB0";
  ph.points = n;
  ph.envelope = envelope_over(x, phase, buckets, true, run_starts);
  out.push_back(std::move(ph));
}

}  // namespace

std::string_view sim_quantity_name(SimQuantity quantity) {
  switch (quantity) {
    case SimQuantity::voltage:
      return "voltage";
    case SimQuantity::current:
      return "current";
    case SimQuantity::time:
      return "time";
    case SimQuantity::frequency:
      return "frequency";
    case SimQuantity::temperature:
      return "temperature";
    case SimQuantity::gain:
      return "gain";
    case SimQuantity::phase:
      return "phase";
    case SimQuantity::other:
      return "other";
  }
  return "other";
}

std::string_view sim_quantity_unit(SimQuantity quantity) {
  switch (quantity) {
    case SimQuantity::voltage:
      return "V";
    case SimQuantity::current:
      return "A";
    case SimQuantity::time:
      return "s";
    case SimQuantity::frequency:
      return "Hz";
    case SimQuantity::temperature:
      return "\xC2\xB0"
             "C";
    case SimQuantity::gain:
      return "dB";
    case SimQuantity::phase:
      return "\xC2\xB0";
    case SimQuantity::other:
      return "";
  }
  return "";
}

std::string_view plot_kind_name(PlotKind kind) {
  switch (kind) {
    case PlotKind::op:
      return "op";
    case PlotKind::tran:
      return "tran";
    case PlotKind::ac:
      return "ac";
    case PlotKind::dc:
      return "dc";
  }
  return "op";
}

const VectorLabel* lookup_vector(const std::map<std::string, VectorLabel>& labels,
                                 std::string_view name) {
  const std::string text = ascii_lower(kv_model::trim_white_space(name));
  std::string key;
  if (text.size() > 1 && (text.starts_with("v(") || text.starts_with("i("))) {
    key = text;
  } else if (text.ends_with("#branch")) {
    key = "i(" + text.substr(0, text.size() - 7) + ")";
  } else {
    key = "v(" + text + ")";
  }
  const auto it = labels.find(key);
  return it == labels.end() ? nullptr : &it->second;
}

std::optional<TraceData> trace_from_vector(const std::map<std::string, VectorLabel>& labels,
                                           RawVariable variable) {
  const VectorLabel* label = lookup_vector(labels, variable.name);
  if (!label) return std::nullopt;
  TraceData trace;
  trace.name = label->label;
  trace.real = std::move(variable.real);
  trace.imag = std::move(variable.imag);
  // A unit scale changes no value, so the pass over the values is skipped.
  if (label->scale != 1.0) {
    for (double& v : trace.real) v *= label->scale;
    if (trace.imag) {
      for (double& v : *trace.imag) v *= label->scale;
    }
  }
  trace.quantity = label->current ? SimQuantity::current : SimQuantity::voltage;
  return trace;
}

void op_values(const std::vector<TraceData>& traces, std::vector<OpValue>& values) {
  for (const TraceData& t : traces) {
    if (t.real.empty()) continue;
    values.push_back({t.name, t.quantity, std::string(sim_quantity_unit(t.quantity)), t.real[0]});
  }
}

namespace {

// A copy of a const vector, a move out of a mutable one.
template <class Variable>
RawVariable take_variable(Variable& variable) {
  if constexpr (std::is_const_v<Variable>) {
    return variable;
  } else {
    return std::move(variable);
  }
}

template <class Outcome>
CollectedPlots collect_plots(const PreparedSimulation& prepared, Outcome& outcome) {
  CollectedPlots out;
  out.messages = outcome.messages;
  std::vector<bool> used(prepared.analyses.size(), false);
  for (auto& raw : outcome.plots) {
    const auto kind = plot_kind(raw.plot_name);
    if (!kind) continue;
    PlotData plot;
    plot.kind = *kind;
    switch (*kind) {
      case PlotKind::op:
        plot.x_label = "Operating point";
        break;
      case PlotKind::tran:
        plot.x_label = "Time";
        break;
      case PlotKind::ac:
        plot.x_label = "Frequency";
        break;
      case PlotKind::dc:
        plot.x_label = dc_label(prepared, raw, used);
        break;
    }
    std::size_t first = 0;
    if (*kind != PlotKind::op && !raw.variables.empty()) {
      const SimQuantity quantity = scale_quantity(*kind, raw.variables[0]);
      plot.x = TraceData{plot.x_label, take_variable(raw.variables[0]).real, std::nullopt,
                         quantity};
      first = 1;
    }
    for (std::size_t i = first; i < raw.variables.size(); ++i) {
      if (auto trace = trace_from_vector(prepared.vector_labels, take_variable(raw.variables[i]))) {
        plot.traces.push_back(std::move(*trace));
      }
    }
    out.plots.push_back(std::move(plot));
  }
  return out;
}

}  // namespace

CollectedPlots collect_result_plots(const PreparedSimulation& prepared, const RunOutcome& outcome) {
  return collect_plots(prepared, outcome);
}

CollectedPlots collect_result_plots(const PreparedSimulation& prepared, RunOutcome&& outcome) {
  return collect_plots(prepared, outcome);
}

SimResult read_sim_results(const std::vector<PlotData>& plots, std::vector<Message> messages,
                           std::size_t buckets) {
  SimResult result;
  result.messages = std::move(messages);
  buckets = std::max<std::size_t>(buckets, 1);
  for (const PlotData& plot : plots) {
    if (plot.kind == PlotKind::op) {
      op_values(plot.traces, result.values);
      continue;
    }
    if (!plot.x) continue;
    const std::vector<double>& x = plot.x->real;
    SimPlot out;
    out.kind = plot.kind;
    out.title = plot.kind == PlotKind::tran ? "Transient"
                : plot.kind == PlotKind::ac ? "Frequency response"
                                            : "DC sweep";
    out.x_label = plot.x_label;
    out.x_unit = sim_quantity_unit(plot.x->quantity);
    out.log_x = plot.kind == PlotKind::ac;
    const std::vector<std::size_t> run_starts = envelope_runs(x, buckets, out.log_x);
    for (const TraceData& trace : plot.traces) {
      if (plot.kind == PlotKind::tran) {
        out.traces.push_back(transient_trace(trace, x, buckets, run_starts));
      } else if (plot.kind == PlotKind::dc) {
        out.traces.push_back(common_trace(trace, x, buckets, run_starts, dc_sweep_measures(x, trace.real)));
      } else {
        ac_traces(trace, x, buckets, run_starts, out.traces);
      }
    }
    result.plots.push_back(std::move(out));
  }
  return result;
}

}  // namespace kv_sim
