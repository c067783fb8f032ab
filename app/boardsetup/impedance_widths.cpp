#include "boardsetup/impedance_widths.hpp"

#include "boardsetup/setup.hpp"
#include "kv-board/impedance.hpp"

namespace korvane::boardsetup {

namespace {

std::optional<double> width_for(const kv_board::ImpedanceStackup& solver,
                                kv_board::CopperCode layer, std::optional<double> gap,
                                double target) {
  kv_board::TraceLine line;
  line.layer = layer;
  line.gap = gap;
  auto solved = kv_board::solve_track_width(solver, line, target);
  if (!solved) return std::nullopt;
  return round_to(solved->line.width, 3);
}

kv_json::Value width_value(const std::optional<double>& w) {
  return w ? kv_json::Value(*w) : kv_json::Value();
}

}  // namespace

std::vector<ImpedanceWidthRow> impedance_widths(std::span<const CopperLayerRef> layers,
                                                const kv_board::ImpedanceStackup& solver) {
  std::vector<ImpedanceWidthRow> out;
  out.reserve(layers.size());
  for (const CopperLayerRef& layer : layers) {
    ImpedanceWidthRow row;
    row.layer = layer.name;
    row.outer = layer.outer;
    row.single50 = width_for(solver, layer.code, std::nullopt, 50);
    if (layer.outer) {
      row.pair90 = width_for(solver, layer.code, WIDTH_PAIR_GAP, 90);
      row.pair100 = width_for(solver, layer.code, WIDTH_PAIR_GAP, 100);
    }
    out.push_back(std::move(row));
  }
  return out;
}

kv_json::Value impedance_width_value(const ImpedanceWidthRow& row) {
  kv_json::Object o;
  o.insert_new("layer", kv_json::Value(row.layer));
  o.insert_new("outer", kv_json::Value(row.outer));
  o.insert_new("single50", width_value(row.single50));
  o.insert_new("pair90", width_value(row.pair90));
  o.insert_new("pair100", width_value(row.pair100));
  return kv_json::Value(std::move(o));
}

}  // namespace korvane::boardsetup
