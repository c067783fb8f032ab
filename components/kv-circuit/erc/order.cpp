#include "kv-circuit/erc/order.hpp"

#include "kv-library/names.hpp"

namespace kv_circuit {

std::size_t definition_position(const kv_library::InterfaceType& type, std::string_view name) {
  for (std::size_t i = 0; i < type.signals.size(); ++i) {
    if (type.signals[i].name == name) return i;
  }
  return type.signals.size();
}

void order_legend_pins(std::vector<LegendPin>& pins) {
  std::stable_sort(pins.begin(), pins.end(), [](const LegendPin& a, const LegendPin& b) {
    return kv_library::compare_names(a.pin, b.pin) < 0;
  });
}

void order_value_measures(std::vector<kv_model::Rating>& measures) {
  std::stable_sort(
      measures.begin(), measures.end(), [](const kv_model::Rating& a, const kv_model::Rating& b) {
        return static_cast<std::uint8_t>(a.quantity) < static_cast<std::uint8_t>(b.quantity);
      });
}

void order_loads_by_current(std::vector<std::pair<std::size_t, double>>& loads) {
  std::stable_sort(loads.begin(), loads.end(), [](const auto& a, const auto& b) {
    return total_order_key(a.second) > total_order_key(b.second);
  });
}

void order_exposed_pins_by_limit(std::vector<ExposedPin>& pins) {
  std::stable_sort(pins.begin(), pins.end(), [](const ExposedPin& a, const ExposedPin& b) {
    return total_order_key(a.limit) < total_order_key(b.limit);
  });
}

void order_indices(std::vector<std::size_t>& indices) {
  // Equal indices are indistinguishable, so an unstable sort gives the same list.
  std::sort(indices.begin(), indices.end());
}

void order_optional_indices(std::vector<std::optional<std::size_t>>& indices) {
  // std::optional orders none before every value.
  std::sort(indices.begin(), indices.end());
}

std::vector<std::size_t> index_set(std::vector<std::size_t> indices) {
  order_indices(indices);
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

std::vector<std::optional<std::size_t>> optional_index_set(
    std::vector<std::optional<std::size_t>> indices) {
  order_optional_indices(indices);
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

}  // namespace kv_circuit
