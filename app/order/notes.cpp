#include "order/notes.hpp"

#include <cctype>
#include <cmath>

#include "boardsetup/impedance_widths.hpp"
#include "boardsetup/setup.hpp"
#include "kv-board/impedance.hpp"
#include "kv-fab/orders.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"
#include "order/frame.hpp"

namespace korvane::order {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr FieldInfo WIDTH_FIELDS[] = {
    req<&WidthRow::layer>("layer"),
    req<&WidthRow::outer>("outer"),
    opt<&WidthRow::single50>("single50").always_written(),
    opt<&WidthRow::pair90>("pair90").always_written(),
    opt<&WidthRow::pair100>("pair100").always_written(),
};

constexpr FieldInfo PAIR_FIELDS[] = {
    req<&PairRow::net_class>("class"),
    req<&PairRow::width>("width"),
    req<&PairRow::gap>("gap"),
    req<&PairRow::z_diff>("zDiff"),
};

constexpr FieldInfo TABLE_FIELDS[] = {
    req<&ImpedanceTable::gap>("gap"),
    req<&ImpedanceTable::layers>("layers"),
    req<&ImpedanceTable::pairs>("pairs"),
};

constexpr FieldInfo CHOICE_FIELDS[] = {
    req<&StackupChoice::id>("id"),
    req<&StackupChoice::name>("name"),
};

// kv-fabs leaves the stack-up's optional members out; the order form reads them all,
// null when absent.
constexpr FieldInfo NOTES_STACKUP_FIELDS[] = {
    req<&NotesStackup::id>("id"),
    req<&NotesStackup::name>("name"),
    req<&NotesStackup::thickness>("thickness"),
    req<&NotesStackup::outer_copper>("outerCopper"),
    opt<&NotesStackup::inner_copper>("innerCopper").always_written(),
    req<&NotesStackup::layers>("layers"),
    opt<&NotesStackup::mask>("mask").always_written(),
    opt<&NotesStackup::trace>("trace").always_written(),
    req<&NotesStackup::source>("source"),
    opt<&NotesStackup::note>("note").always_written(),
    req<&NotesStackup::verified>("verified"),
};

constexpr FieldInfo NOTES_FIELDS[] = {
    req<&OrderNotes::layers>("layers"),
    req<&OrderNotes::impedance_control>("impedanceControl"),
    opt<&OrderNotes::stackup>("stackup").always_written(),
    req<&OrderNotes::stackups>("stackups"),
    opt<&OrderNotes::impedance>("impedance").always_written(),
    opt<&OrderNotes::marking>("marking").always_written(),
};

double rounded(double value, int decimals) {
  return boardsetup::round_to(value, decimals);
}

ImpedanceTable impedance_table(const kv_fabs::Stackup& stackup,
                               const std::vector<kv_model::ResolvedNetClass>* classes) {
  const kv_board::ImpedanceStackup model = kv_board::stackup_impedance_model(stackup);
  std::vector<boardsetup::CopperLayerRef> layers;
  for (const kv_board::TraceLayer& layer : model.layers) {
    // An outer layer has no dielectric above its tracks.
    layers.push_back({std::string(kv_board::copper_layer_name(layer.layer)), layer.above.empty(),
                      layer.layer});
  }
  ImpedanceTable table;
  for (auto& row : boardsetup::impedance_widths(layers, model)) {
    table.layers.push_back(
        WidthRow{std::move(row.layer), row.outer, row.single50, row.pair90, row.pair100});
  }
  if (classes == nullptr || model.layers.empty()) return table;
  for (const kv_model::ResolvedNetClass& net_class : *classes) {
    if (!net_class.pair) continue;
    kv_board::TraceLine line;
    line.layer = model.layers.front().layer;
    line.width = net_class.pair->width;
    line.gap = net_class.pair->gap;
    auto z = kv_board::trace_impedance(model, line);
    if (!z) continue;
    table.pairs.push_back(PairRow{net_class.id, rounded(net_class.pair->width, 3),
                                  rounded(net_class.pair->gap, 3), rounded(z->z, 1)});
  }
  return table;
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<WidthRow>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct ImpedanceLayerRow",
                                            .fields = WIDTH_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PairRow>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct ImpedancePairRow",
                                            .fields = PAIR_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<ImpedanceTable>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct ImpedanceTable",
                                            .fields = TABLE_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<StackupChoice>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct StackupChoice",
                                            .fields = CHOICE_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<NotesStackup>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct Stackup",
                                            .fields = NOTES_STACKUP_FIELDS};
  return INFO;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<OrderNotes>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct OrderNotes",
                                            .fields = NOTES_FIELDS};
  return INFO;
}

std::expected<OrderNotes, std::string> order_notes(
    const kv_fab::OrderForm& form, const std::vector<kv_model::ResolvedNetClass>* classes) {
  std::string_view key = form.process;
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front()))) key.remove_prefix(1);
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.remove_suffix(1);
  const auto process = kv_fabs::find_process(key);
  if (!process) return std::unexpected(unknown_process(form.process));
  OrderNotes notes;
  notes.layers = process->process->layers;
  notes.impedance_control = process->process->impedance_control;
  const std::vector<const kv_fabs::Stackup*> offered = kv_fabs::stackups(*process);
  // A stack-up the process doesn't offer falls back to the one the options give.
  std::optional<kv_fabs::Stackup> chosen = kv_fab::order_stackup(*process, form);
  if (offered.size() >= 2) {
    for (const kv_fabs::Stackup* s : offered) notes.stackups.push_back({s->id, s->name});
  }
  if (chosen) {
    notes.impedance = impedance_table(*chosen, classes);
    notes.stackup = NotesStackup{std::move(*chosen)};
  }
  notes.marking = process->profile->marking;
  return notes;
}

}  // namespace korvane::order
