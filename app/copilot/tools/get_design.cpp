#include "copilot/tools/get_design.hpp"

#include "copilot/tools/context.hpp"
#include "copilot/tools/design_report.hpp"
#include "copilot/tools/design_views.hpp"
#include "copilot/tools/tool_answers.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/assistant_view.hpp"
#include "kv-model/write_design.hpp"

namespace korvane {

namespace {

using kv_json::Object;
using kv_json::Value;

// The design as the assistant reads it; its plain JSON when it doesn't resolve.
Value design_member(const kv_model::Design& design) {
  if (auto summary = kv_model::design_summary_for_assistant(design)) return std::move(*summary);
  if (auto plain = kv_model::write_design(design)) return std::move(*plain);
  // Only a design holding a number that is not finite gets here; the report says why.
  return Value();
}

}  // namespace

kv_json::Object circuit_answer(const kv_circuit::Circuit& circuit) {
  kv_json::ValueBuilder builder;
  kv_circuit::write_circuit(builder, circuit);
  Value whole = builder.take();
  auto member = [&](std::string_view key) {
    const Value* found = whole.is_object() ? whole.object().find(key) : nullptr;
    return found == nullptr ? Value(kv_json::Array{}) : *found;
  };

  Object out;
  out.insert("nets", Value(net_views(circuit.nets, CIRCUIT_NETS_LISTED)));
  out.insert("pinAssignments", Value(pin_choices_json(circuit.pin_assignments)));
  out.insert("rails", round_value(member("rails")));
  out.insert("regulators", round_value(member("regulators")));
  if (!circuit.brief.empty()) out.insert("brief", member("brief"));
  if (circuit.nets.size() > CIRCUIT_NETS_LISTED) {
    out.insert("netsNotListed", Value(circuit.nets.size() - CIRCUIT_NETS_LISTED));
  }
  return out;
}

kv_json::Object get_design_answer(const ToolContext& context, const TurnState& state) {
  Object out;
  out.insert("design", design_member(state.design));
  out.insert("report",
             Value(design_report(context, state.report, state.design, state.circuit.get())));
  out.insert(BUILDS_LEFT_KEY, Value(state.budgets.left(Budget::builds)));
  out.insert(LOOKUPS_LEFT_KEY, Value(state.budgets.left(Budget::lookups)));
  out.insert(DATASHEET_READS_LEFT_KEY, Value(state.budgets.left(Budget::datasheet_reads)));
  if (state.circuit) {
    out.insert("circuit", Value(circuit_answer(*state.circuit)));
    // The sourcing summary writes the bill of materials; until it is installed the
    // member says there is none rather than guessing.
    out.insert("bom", context.bom ? context.bom(*state.circuit, state.design) : Value());
  }
  if (!context.selection.empty()) {
    kv_json::Array selected;
    for (const auto& item : selection_views(state.design, context.selection)) {
      selected.push_back(selected_value(item));
    }
    out.insert("selection", Value(std::move(selected)));
  }
  return out;
}

}  // namespace korvane
