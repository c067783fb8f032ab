// The order form guide: the steps of a house's web order form, each a label of
// the house's page with the value this order puts there, in the form's order.
//
//   auto guide = order_form_guide(input, order, *kv_fabs::find_process(order.process));
//   kv_json::to_json_text(*guide);   // {"fab": ..., "checked": ..., "steps": [...]}
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/record.hpp"

namespace kv_fab {

// One step: JSON keys "section", "label", "value", "note" (left out when absent).
struct FormStep {
  kv_fabs::FormSection section = kv_fabs::FormSection::Board;
  std::string label;
  std::string value;
  std::optional<std::string> note;
  bool operator==(const FormStep&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<FormStep>);

// JSON keys "fab", "checked", "source", "note", "steps" ("source" and "note"
// left out when absent).
struct FormGuide {
  std::string fab;
  std::string checked;
  std::optional<std::string> source;  // the url of the form's source
  std::optional<std::string> note;
  std::vector<FormStep> steps;
  bool operator==(const FormGuide&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<FormGuide>);

// What a step reads of the order besides the order form itself.
struct FormFigures {
  std::uint32_t layers = 0;
  std::array<double, 2> size{0, 0};        // the board's, or the panel's, mm
  const std::vector<BomLine>* bom = nullptr;  // none without assembly
  std::optional<std::string> remark;
};

// The step of one field, or none when the field has neither a value nor a
// figure to show, or its figure doesn't exist for this order.
std::optional<FormStep> form_step(const kv_fabs::FormField& field, const OrderForm& order,
                                  kv_fabs::ProcessRef process, const FormFigures& figures);

// None when the house's profile has no upload form.
std::optional<FormGuide> order_form_guide(const FabInput& input, const OrderForm& order,
                                          kv_fabs::ProcessRef process);

}  // namespace kv_fab
