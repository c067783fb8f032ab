// ngspice's results reader on any bytes: never a crash; a failure is one sentence
// of the reader's form; every plot it returns keeps its shape: all variables of
// one length, `imag` exactly in complex plots and as long as `real`.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-sim/raw.hpp"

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
  return 0;
}
