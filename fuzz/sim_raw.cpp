// ngspice's results reader on any bytes: never a crash; a failure is one sentence
// of the reader's form; every plot it returns keeps its shape: all variables of
// one length, `imag` exactly in complex plots and as long as `real`.
// The plots then go through the results stage:
// its JSON holds no infinity or NaN, and a trace whose x never decreases has at
// most `buckets` envelope entries once it is longer than twice that.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <algorithm>
#include <cmath>

#include "kv-sim/netlist.hpp"
#include "kv-sim/raw.hpp"
#include "kv-sim/records.hpp"
#include "kv-sim/results.hpp"

namespace {

const kv_sim::PreparedSimulation& prepared() {
  static const kv_sim::PreparedSimulation p = [] {
    namespace analysis = kv_sim::analysis;
    kv_sim::PreparedSimulation s;
    s.analyses = {analysis::Tran{}, analysis::Dc{kv_sim::sweep::Source{"IN"}, 0, 5, 1},
                  analysis::Op{}, analysis::Ac{},
                  analysis::Dc{kv_sim::sweep::Temperature{}, 0, 50, 25}};
    s.vector_labels["v(in)"].label = "IN";
    s.vector_labels["v(mid)"].label = "MID";
    s.vector_labels["v(out)"].label = "OUT";
    auto& current = s.vector_labels["i(v1)"];
    current.label = "IN source current";
    current.scale = -1;
    current.current = true;
    return s;
  }();
  return p;
}

constexpr std::size_t BUCKETS = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto plots = kv_sim::read_spice_raw(bytes);
  if (!plots) {
    const std::string& text = plots.error();
    if (!text.starts_with("ngspice's results file can't be read: ") || !text.ends_with(").")) {
      __builtin_trap();
    }
    return 0;
  }
  for (const kv_sim::RawPlot& plot : *plots) {
    if (plot.variables.empty()) continue;
    const std::size_t points = plot.variables[0].real.size();
    for (const kv_sim::RawVariable& v : plot.variables) {
      if (v.real.size() != points) __builtin_trap();
      if (v.imag.has_value() != plot.complex) __builtin_trap();
      if (v.imag && v.imag->size() != points) __builtin_trap();
    }
  }
  const auto collected =
      kv_sim::collect_result_plots(prepared(), kv_sim::RunOutcome{std::move(*plots), {}, {}, {}, {}});
  const auto result = kv_sim::read_sim_results(collected.plots, collected.messages, BUCKETS);
  // read_sim_results makes one plot for each collected plot with a scale, op aside.
  std::size_t next = 0;
  for (const auto& data : collected.plots) {
    if (data.kind == kv_sim::PlotKind::op || !data.x) continue;
    if (next >= result.plots.size()) __builtin_trap();
    const auto& x = data.x->real;
    const bool rising = std::none_of(x.begin(), x.end(), [](double v) { return std::isnan(v); }) &&
                        std::is_sorted(x.begin(), x.end());
    for (const auto& trace : result.plots[next].traces) {
      const auto& e = trace.envelope;
      if (e.x.size() != e.min.size() || e.x.size() != e.max.size()) __builtin_trap();
      if (rising && x.size() > 2 * BUCKETS && e.x.size() > BUCKETS) __builtin_trap();
    }
    ++next;
  }
  if (next != result.plots.size()) __builtin_trap();
  const std::string json = kv_sim::sim_result_json(result);
  if (json.find("inf") != std::string::npos || json.find("nan") != std::string::npos) {
    // Names come from the labels above, none of which holds these letters.
    __builtin_trap();
  }
  return 0;
}
