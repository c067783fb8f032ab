// The model picker's entries, made from the agent's model list, and the choice of
// model, reasoning effort and picture support for a session.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/value.hpp"

namespace brannox_ai::models {

struct ModelChoice {
  std::string id;
  std::string name;
  std::optional<std::string> vendor;
  std::optional<std::string> category;
  std::optional<double> multiplier;
  std::optional<std::string> price;
  std::optional<bool> vision;
  std::vector<std::string> efforts;
  std::optional<std::string> default_effort;
  bool operator==(const ModelChoice&) const = default;
};

// Every key in order, always present; absent values and a multiplier that is not a
// finite number are null.
kv_json::Value model_choice_json(const ModelChoice& choice);
std::string write_model_choices(std::span<const ModelChoice> choices);

// "none" 0, "low" 1, "medium" 2, "high" 3, "xhigh" 4, "max" 5, any other 6.
int effort_rank(std::string_view effort);

// id "auto", name "Auto", vision yes, nothing else.
ModelChoice auto_model_entry();
// One model of the agent's list; none for a model its policy disables.
std::optional<ModelChoice> model_entry_from_agent(const kv_json::Value& model);
// The picker's list: the agent's order, headed by an "auto" entry.
std::vector<ModelChoice> models_with_auto_first(std::span<const kv_json::Value> agent_models);

// The effort used when the user chose none the model accepts.
std::optional<std::string> default_effort(std::span<const std::string> efforts);

struct ResolvedModel {
  std::string model;
  std::optional<std::string> effort;
  bool vision = true;
  bool operator==(const ResolvedModel&) const = default;
};
ResolvedModel resolve_model_and_effort(const std::optional<std::string>& model,
                                       const std::optional<std::string>& effort,
                                       std::span<const ModelChoice> entries);

}  // namespace brannox_ai::models
