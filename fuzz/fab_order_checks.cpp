// Input-chosen orders and part prices against the built-in houses: the order
// estimate, the readiness checklist and the order options of a small board
// with chips, a header and a fiducial. The first line of the input is the
// order, the rest the list of part prices. Nothing may crash; every total is
// the rounded sum of the estimates in the order's currency; every checklist
// item has a known id.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fab/order_estimate.hpp"
#include "kv-fab/order_options.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-fab/tests/plan_board.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record_io.hpp"

namespace {

using kv_fab::testing::PlanBoard;

const PlanBoard& board() {
  static const PlanBoard b = [] {
    PlanBoard b;
    b.board.outline.polygons = b.board.area;
    b.board.process.process = *kv_fabs::find_process("jlcpcb/2-layer");
    b.board.process.options = kv_fabs::default_options(b.board.process.process);
    b.board.process.minimum = kv_fabs::rules_for(b.board.process.process, b.board.process.options);
    const char* numbers[] = {"C25744", "c25744", "C1525", nullptr};
    for (int i = 0; i < 4; ++i) {
      const std::string path = "r" + std::to_string(i + 1);
      const auto p = b.part(path, "R" + std::to_string(i + 1), "R_0402", {5.0 + 5 * i, 5}, 0,
                            i == 3);
      b.pad(p, "1", {-0.5, 0}, {0.5, 0.5});
      b.pad(p, "2", {0.5, 0}, {0.5, 0.5});
      auto& c = b.component(path);
      if (numbers[i]) c.sourcing.lcsc = numbers[i];
      if (i == 2) c.sourcing.jlc = kv_library::JlcClass::extended;
    }
    const auto j = b.part("j1", "J1", "PinHeader", {30, 20});
    b.pad(j, "1", {0, 0}, {1.7, 1.7}, true);
    b.pad(j, "2", {2.54, 0}, {1.7, 1.7}, true);
    const auto f = b.part("fid1", "FID1", "Fiducial", {2, 2});
    b.board.parts[f].fiducial = true;
    return b;
  }();
  return b;
}

constexpr std::string_view IDS[] = {"erc",      "drc",        "rules",      "placed",
                                    "routed",   "zones",      "process",    "panel",
                                    "service",  "partLimits", "sides",      "throughHole",
                                    "sourcing", "extended",   "fiducials",  "edge",
                                    "rotations"};

void check_total(const kv_fab::Estimates& e) {
  double sum = 0;
  for (const kv_fab::Priced* p : {&e.board, e.assembly ? &*e.assembly : nullptr,
                                  e.parts ? &*e.parts : nullptr})
    if (p && p->estimate && p->estimate->currency == e.currency) sum += p->estimate->total;
  const double total = kv_fabs::round_cents(sum);
  if (!(total == e.total || (std::isnan(total) && std::isnan(e.total)))) std::abort();
  if (e.complete != e.missing.empty()) std::abort();
  if (e.assembly.has_value() != e.parts.has_value()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  const auto order = kv_json::from_text<kv_fab::OrderForm>(text.substr(0, newline));
  if (!order) return 0;
  const auto process = kv_fabs::find_process(order->process);
  if (!process) return 0;
  // Panels of many copies only take time.
  if (order->panel && std::uint64_t{order->panel->columns} * order->panel->rows > 16) return 0;
  std::optional<std::vector<kv_fab::PartPrice>> prices;
  if (newline != std::string_view::npos) {
    auto read = kv_json::from_text<std::vector<kv_fab::PartPrice>>(text.substr(newline + 1));
    if (read) prices = std::move(*read);
  }
  const kv_fab::PartPrices given =
      prices ? kv_fab::PartPrices(std::span<const kv_fab::PartPrice>(*prices)) : std::nullopt;

  const PlanBoard& b = board();
  check_total(kv_fab::estimate_order_cost(b.input(), *order, *process, given));

  const auto items = kv_fab::check_readiness(b.input(), *order, *process, {}, given);
  if (items.size() < 7) std::abort();
  for (const kv_fab::ReadinessItem& item : items)
    if (std::find(std::begin(IDS), std::end(IDS), item.id) == std::end(IDS)) std::abort();

  PlanBoard optioned = b;
  optioned.board.process.options = order->options;
  const auto options = kv_fab::order_options_for_board(optioned.input());
  if (options.fabs.size() != kv_fabs::loaded_profiles().size()) std::abort();
  return 0;
}
