// The ngspice log classifier on any text, with and without a prepared
// simulation: never a crash, no two messages with one text, levels valid.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "kv-sim/log.hpp"
#include "kv-sim/netlist.hpp"

namespace {

void check(const std::vector<kv_sim::Message>& messages) {
  std::set<std::string> texts;
  for (const kv_sim::Message& m : messages) {
    if (!texts.insert(m.text).second) __builtin_trap();
    if (m.level != kv_sim::MessageLevel::error && m.level != kv_sim::MessageLevel::warning &&
        m.level != kv_sim::MessageLevel::info) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const kv_sim::PreparedSimulation prepared = [] {
    kv_sim::PreparedSimulation p;
    p.vector_labels["v(vout)"].label = "VOUT";
    p.vector_labels["v(float)"].label = "SENSE";
    return p;
  }();
  check(kv_sim::classify_ngspice_log(text, nullptr));
  check(kv_sim::classify_ngspice_log(text, &prepared));
  return 0;
}
