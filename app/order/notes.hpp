#pragma once

// What the order form shows about the chosen process before an order: its layer count
// and impedance control, the stack-up the order uses and the others it offers, the track
// widths for the usual impedances on that stack-up with the board's pairs, and the
// board house's marking options. No board is needed.

#include <optional>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/record.hpp"
#include "kv-model/resolve.hpp"

namespace korvane::order {

inline constexpr double NOTES_PAIR_GAP = 0.15;  // mm

struct WidthRow {
  std::string layer;
  bool outer = false;
  std::optional<double> single50;
  std::optional<double> pair90;
  std::optional<double> pair100;
  bool operator==(const WidthRow&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<WidthRow>);

struct PairRow {
  std::string net_class;
  double width = 0;
  double gap = 0;
  double z_diff = 0;
  bool operator==(const PairRow&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PairRow>);

struct ImpedanceTable {
  double gap = NOTES_PAIR_GAP;
  std::vector<WidthRow> layers;
  std::vector<PairRow> pairs;
  bool operator==(const ImpedanceTable&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ImpedanceTable>);

struct StackupChoice {
  std::string id;
  std::string name;
  bool operator==(const StackupChoice&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<StackupChoice>);

// The stack-up with every member written, null when absent.
struct NotesStackup : kv_fabs::Stackup {};
const kv_json::RecordInfo& json_record(kv_json::Tag<NotesStackup>);

struct OrderNotes {
  std::uint32_t layers = 0;
  bool impedance_control = false;
  std::optional<NotesStackup> stackup;
  std::vector<StackupChoice> stackups;
  std::optional<ImpedanceTable> impedance;
  std::optional<kv_fabs::Marking> marking;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OrderNotes>);

// The notes for the form's process; the board's net classes (none without a board) give
// the pair rows. Fails only with the unknown-process sentence.
std::expected<OrderNotes, std::string> order_notes(
    const kv_fab::OrderForm& form, const std::vector<kv_model::ResolvedNetClass>* classes);

}  // namespace korvane::order
