#include "copilot/tools/estimate_order.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "copilot/tools/results.hpp"
#include "kv-board/outline.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-catalog/pricing.hpp"
#include "kv-catalog/time.hpp"
#include "kv-fab/assembly_notes.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fab/orders.hpp"
#include "kv-fab/panel_check.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "order/frame.hpp"

namespace korvane {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

std::string trimmed(const std::optional<std::string>& text) {
  return trimmed_nonempty(text).value_or(std::string());
}

std::string process_key(kv_fabs::ProcessRef ref) { return ref.process->id; }

// The assembly form the argument asks for from the default; a value of the wrong shape
// is the sentence.
std::expected<std::optional<kv_fab::AssemblyForm>, std::string> read_assembly(
    const std::optional<Value>& given, const kv_fab::AssemblyForm& standard) {
  if (!given || given->is_null()) return std::nullopt;
  if (given->is_bool()) {
    if (!given->as_bool()) return std::nullopt;
    return standard;
  }
  if (!given->is_object()) {
    return std::unexpected("`assembly` is true, false or {\"service\", \"sides\"}, not " +
                           kv_json::to_compact(*given) + ".");
  }
  for (const auto& member : given->object()) {
    if (member.key != "service" && member.key != "sides") {
      return std::unexpected("`assembly` takes `service` and `sides`, not `" + member.key +
                             "`.");
    }
  }
  kv_fab::AssemblyForm form = standard;
  if (const Value* service = given->object().find("service"); service && service->is_string()) {
    form.service = service->string();
  }
  if (const Value* sides = given->object().find("sides"); sides && sides->is_array()) {
    form.sides.clear();
    for (const Value& side : sides->array()) {
      if (!side.is_string()) continue;
      if (side.string() == "top") form.sides.push_back(kv_fabs::Side::Top);
      if (side.string() == "bottom") form.sides.push_back(kv_fabs::Side::Bottom);
    }
  }
  return form;
}

std::string_view status_word(kv_fab::ReadinessStatus status) {
  switch (status) {
    case kv_fab::ReadinessStatus::Pass:
      return "pass";
    case kv_fab::ReadinessStatus::Info:
      return "info";
    case kv_fab::ReadinessStatus::Warning:
      return "warning";
    case kv_fab::ReadinessStatus::Fail:
      return "fail";
  }
  return "info";
}

int status_rank(kv_fab::ReadinessStatus status) {
  switch (status) {
    case kv_fab::ReadinessStatus::Fail:
      return 0;
    case kv_fab::ReadinessStatus::Warning:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

std::expected<kv_fabs::ProcessRef, std::string> estimate_process_for_fab(
    kv_fabs::ProcessRef board, std::uint32_t layers, std::string_view fab) {
  const kv_fabs::Profile* profile = kv_fabs::find_profile(fab);
  if (profile == nullptr) {
    return std::unexpected("Korvane doesn't know the fab `" + std::string(fab) +
                           "`: use jlcpcb, pcbway, oshpark or generic.");
  }
  if (board.profile != nullptr && board.profile->id == profile->id) return board;
  for (const kv_fabs::Process& process : profile->processes) {
    if (process.layers == layers) return kv_fabs::ProcessRef{profile, &process};
  }
  return std::unexpected(profile->name + " has no " + std::to_string(layers) +
                         "-layer process.");
}

std::expected<Object, std::string> estimate_order_answer(std::shared_ptr<const DesignBuild> build,
                                                         const OrderArgs& args,
                                                         std::string_view default_fab,
                                                         kv_catalog::Catalog* catalog) {
  auto view = order::board_view(build);
  if (!view) return std::unexpected(std::move(view.error()));
  const kv_board::BuiltBoard& board = *view->input.board;
  const kv_fabs::ProcessRef own = board.process.process;
  const auto layers = static_cast<std::uint32_t>(board.copper_layers.size());

  std::expected<kv_fabs::ProcessRef, std::string> chosen = own;
  if (args.process) {
    const std::string key = trimmed(args.process);
    auto found = kv_fabs::find_process(key);
    if (!found) return std::unexpected(order::unknown_process(key));
    chosen = *found;
  } else if (args.fab) {
    chosen = estimate_process_for_fab(own, layers, trimmed(args.fab));
  } else if (own.profile == nullptr || !own.profile->pricing) {
    chosen = estimate_process_for_fab(own, layers, default_fab);
  }
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const kv_fabs::ProcessRef process = *chosen;
  const kv_fabs::Profile& profile = *process.profile;

  kv_fab::OrderForm form;
  form.process = process_key(process);
  const bool changed = own.process == nullptr || process.process->id != own.process->id;
  form.options = changed ? kv_fabs::default_options(process) : board.process.options;
  form.quantity = kv_fab::default_quantity(process);
  if (args.quantity) form.quantity = std::clamp(*args.quantity, 1u, ESTIMATE_MAX_BOARDS);

  auto assembly = read_assembly(args.assembly, kv_fab::assembly_sides(profile, view->input.assembly));
  if (!assembly) return std::unexpected(std::move(assembly.error()));
  form.assembly = std::move(*assembly);

  std::array<double, 2> size{0, 0};
  if (auto bounds = kv_board::board_outline_bounds(board.outline)) {
    size = {static_cast<double>(bounds->max_x - bounds->min_x) / 1e6,
            static_cast<double>(bounds->max_y - bounds->min_y) / 1e6};
  }
  if (args.panel) {
    const kv_fabs::Service* service = kv_fab::chosen_service(form, profile);
    kv_fab::PanelSpec panel = kv_fab::suggest_panel(profile, size, service);
    panel.columns = std::clamp(args.panel->columns, 1u, ESTIMATE_MAX_PANEL_SIDE);
    panel.rows = std::clamp(args.panel->rows, 1u, ESTIMATE_MAX_PANEL_SIDE);
    form.panel = panel;
  }

  // The parts at the prices the catalogue saved, never looked up.
  const std::string currency = kv_fab::order_currency(profile);
  const std::vector<kv_fab::LcscLine> lines = kv_fab::lcsc_lines(view->input, form, profile);
  std::vector<kv_catalog::BomLine> bom;
  std::vector<kv_catalog::CatalogPart> saved;
  for (const auto& line : lines) {
    bom.push_back(kv_catalog::BomLine{line.lcsc, line.designators, line.per_board});
    if (catalog == nullptr) continue;
    if (auto record = catalog->cached(line.lcsc)) saved.push_back(std::move(*record));
  }
  const kv_catalog::BomPrice priced = kv_catalog::price_bom(
      bom, std::max(form.quantity, 1u), saved, kv_catalog::BomPricing{currency, {}});
  std::vector<kv_fab::PartPrice> prices;
  std::size_t with_price = 0;
  for (const auto& line : priced.lines) {
    kv_fab::PartPrice price;
    price.extended_price = line.extended_price;
    if (line.extended_price) {
      price.charged = line.charged;
      ++with_price;
    }
    price.lcsc = line.lcsc;
    price.currency = priced.currency;
    price.problems = line.problems;
    if (line.checked_at) price.checked = kv_catalog::format_utc_time(*line.checked_at);
    price.part_class = kv_fab::part_class(line.jlc);
    prices.push_back(std::move(price));
  }
  const kv_fab::PartPrices part_prices =
      with_price == 0 ? kv_fab::PartPrices{} : kv_fab::PartPrices{std::span(prices)};

  const kv_fab::Estimates estimates =
      kv_fab::estimate_order_cost(view->input, form, process, part_prices);
  std::span<const kv_board::DrcFinding> findings;
  if (build->board->rule_report) findings = build->board->rule_report->findings;
  std::vector<kv_fab::ReadinessItem> open;
  for (auto& item : kv_fab::check_readiness(view->input, form, process, findings, part_prices)) {
    if (item.status != kv_fab::ReadinessStatus::Pass) open.push_back(std::move(item));
  }
  std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) {
    return status_rank(a.status) < status_rank(b.status);
  });

  Object order;
  order.insert("fab", Value(profile.name));
  order.insert("process", Value(form.process));
  order.insert("quantity", Value(std::uint64_t{form.quantity}));
  order.insert("options", kv_json::to_json_value(form.options));
  if (form.assembly) {
    Object assembled;
    assembled.insert("service", form.assembly->service ? Value(*form.assembly->service) : Value());
    Array sides;
    for (auto side : form.assembly->sides) sides.push_back(Value(kv_fabs::word(side)));
    assembled.insert("sides", Value(std::move(sides)));
    order.insert("assembly", Value(std::move(assembled)));
  } else {
    order.insert("assembly", Value());
  }
  if (form.panel) {
    Object panel;
    panel.insert("columns", Value(std::uint64_t{form.panel->columns}));
    panel.insert("rows", Value(std::uint64_t{form.panel->rows}));
    panel.insert("boards", Value(std::uint64_t{form.panel->columns} * form.panel->rows));
    order.insert("panel", Value(std::move(panel)));
  } else {
    order.insert("panel", Value());
  }
  Array board_size;
  board_size.push_back(Value(size[0]));
  board_size.push_back(Value(size[1]));
  order.insert("boardSize", Value(std::move(board_size)));

  Object parts;
  parts.insert("lines", Value(std::uint64_t{lines.size()}));
  parts.insert("priced", Value(std::uint64_t{with_price}));
  parts.insert("oldestCheck", priced.oldest_check ? Value(kv_catalog::format_utc_time(*priced.oldest_check))
                                  : Value());

  Object readiness;
  std::uint64_t fails = 0;
  std::uint64_t warnings = 0;
  Array items;
  for (const auto& item : open) {
    if (item.status == kv_fab::ReadinessStatus::Fail) ++fails;
    if (item.status == kv_fab::ReadinessStatus::Warning) ++warnings;
    Object entry;
    entry.insert("id", Value(item.id));
    entry.insert("status", Value(status_word(item.status)));
    entry.insert("title", Value(item.title));
    entry.insert("text", Value(item.text));
    items.push_back(Value(std::move(entry)));
  }
  readiness.insert("ready", Value(fails == 0));
  readiness.insert("fails", Value(fails));
  readiness.insert("warnings", Value(warnings));
  readiness.insert("open", Value(std::move(items)));

  Object answer;
  answer.insert("order", Value(std::move(order)));
  answer.insert("estimate", kv_json::to_json_value(estimates));
  answer.insert("parts", Value(std::move(parts)));
  answer.insert("readiness", Value(std::move(readiness)));
  answer.insert("note", Value(ESTIMATE_NOTE));
  return answer;
}

}  // namespace korvane
