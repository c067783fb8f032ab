#include "order/layer_choice.hpp"

#include <algorithm>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-fab/orders.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/codec.hpp"

namespace korvane::order {

namespace {

using kv_json::FieldInfo;
using kv_json::req;

constexpr FieldInfo OPTION_FIELDS[] = {
    req<&LayerOption::process>("process"),
    req<&LayerOption::name>("name"),
    req<&LayerOption::layers>("layers"),
    req<&LayerOption::board>("board"),
};

constexpr FieldInfo BOARD_CHANGE_FIELDS[] = {
    req<&BoardChange::layers>("layers"),
    req<&BoardChange::process>("process"),
};
constexpr FieldInfo CHANGES_FIELDS[] = {req<&LayerChanges::board>("board")};
constexpr FieldInfo CHOICE_FIELDS[] = {
    req<&LayerChoice::fab>("fab"),
    req<&LayerChoice::from>("from"),
    req<&LayerChoice::to>("to"),
    req<&LayerChoice::default_options>("defaultOptions"),
    req<&LayerChoice::changes>("changes"),
};

kv_fab::Priced board_price(const kv_fab::FabInput& input, kv_fabs::ProcessRef process,
                           const kv_fabs::Options& options) {
  kv_fab::OrderForm form;
  form.process = process.process->id;
  form.options = options;
  form.quantity = kv_fab::default_quantity(process);
  return kv_fab::estimate_order_cost(input, form, process, std::nullopt).board;
}

LayerOption option_of(kv_fabs::ProcessRef process, kv_fab::Priced board) {
  return LayerOption{process.process->id, process.process->name, process.process->layers,
                     std::move(board)};
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<BoardChange>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct BoardChange",
                                            .fields = BOARD_CHANGE_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<LayerChanges>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct Changes", .fields = CHANGES_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<LayerChoice>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct LayerChoice",
                                            .fields = CHOICE_FIELDS};
  return INFO;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<LayerOption>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct LayerOption",
                                            .fields = OPTION_FIELDS};
  return INFO;
}

std::optional<LayerChoice> layer_choice(const kv_fab::FabInput& input) {
  const kv_board::BoardProcess& current = input.board->process;
  const kv_fabs::ProcessRef from = current.process;
  if (from.profile == nullptr || from.process == nullptr || from.process->layers > 3) return std::nullopt;
  std::vector<const kv_fabs::Process*> candidates;
  for (const kv_fabs::Process& process : from.profile->processes) {
    if (process.layers == 4) candidates.push_back(&process);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const kv_fabs::Process* a, const kv_fabs::Process* b) {
                     return !a->impedance_control && b->impedance_control;
                   });
  if (candidates.empty()) return std::nullopt;
  const kv_fabs::ProcessRef to{from.profile, candidates.front()};
  LayerChoice choice;
  choice.fab = from.profile->name;
  kv_fab::Priced to_price = board_price(input, to, current.options);
  if (!to_price.estimate) {
    to_price = board_price(input, to, kv_fabs::default_options(to));
    choice.default_options = true;
  }
  choice.from = option_of(from, board_price(input, from, current.options));
  choice.to = option_of(to, std::move(to_price));
  choice.changes.board.process = to.process->id;
  return choice;
}

}  // namespace korvane::order
