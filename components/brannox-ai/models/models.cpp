#include "brannox-ai/models/models.hpp"

#include <algorithm>
#include <cmath>

#include "kv-json/sink.hpp"

namespace brannox_ai::models {
namespace {

bool ascii_equal_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

const kv_json::Value* member(const kv_json::Value* v, std::string_view key) {
  return v ? v->find(key) : nullptr;
}

std::optional<std::string> text_member(const kv_json::Value& v, std::string_view key) {
  const kv_json::Value* m = v.find(key);
  if (m && m->is_string()) return m->string();
  return std::nullopt;
}

// A category the agent calls unknown counts as none.
std::optional<std::string> known_text(const kv_json::Value& v, std::string_view key) {
  auto text = text_member(v, key);
  if (text && ascii_equal_lower(*text, "unknown")) return std::nullopt;
  return text;
}

kv_json::Value optional_text(const std::optional<std::string>& text) {
  return text ? kv_json::Value(*text) : kv_json::Value();
}

}  // namespace

kv_json::Value model_choice_json(const ModelChoice& c) {
  kv_json::Object o;
  o.insert("id", kv_json::Value(c.id));
  o.insert("name", kv_json::Value(c.name));
  o.insert("vendor", optional_text(c.vendor));
  o.insert("category", optional_text(c.category));
  o.insert("multiplier",
           c.multiplier && std::isfinite(*c.multiplier) ? kv_json::Value(*c.multiplier) : kv_json::Value());
  o.insert("price", optional_text(c.price));
  o.insert("vision", c.vision ? kv_json::Value(*c.vision) : kv_json::Value());
  kv_json::Array efforts;
  for (const std::string& e : c.efforts) efforts.emplace_back(e);
  o.insert("efforts", kv_json::Value(std::move(efforts)));
  o.insert("defaultEffort", optional_text(c.default_effort));
  return kv_json::Value(std::move(o));
}

std::string write_model_choices(std::span<const ModelChoice> choices) {
  kv_json::Array list;
  list.reserve(choices.size());
  for (const ModelChoice& c : choices) list.push_back(model_choice_json(c));
  return kv_json::to_compact(kv_json::Value(std::move(list)));
}

int effort_rank(std::string_view effort) {
  static constexpr std::string_view RANKED[] = {"none", "low", "medium", "high", "xhigh", "max"};
  for (int i = 0; i < 6; ++i) {
    if (RANKED[i] == effort) return i;
  }
  return 6;
}

ModelChoice auto_model_entry() {
  ModelChoice c;
  c.id = "auto";
  c.name = "Auto";
  c.vision = true;
  return c;
}

std::optional<ModelChoice> model_entry_from_agent(const kv_json::Value& model) {
  if (const kv_json::Value* state = member(model.find("policy"), "state");
      state && state->is_string() && state->string() == "disabled") {
    return std::nullopt;
  }
  const std::string id = text_member(model, "id").value_or("");
  const std::string name = text_member(model, "name").value_or("");
  if (ascii_equal_lower(id, "auto")) {
    ModelChoice c = auto_model_entry();
    if (!name.empty()) c.name = name;
    return c;
  }
  ModelChoice c;
  c.id = id;
  c.name = name;
  c.vendor = text_member(model, "vendor");
  c.category = known_text(model, "modelPickerCategory");
  c.price = known_text(model, "modelPickerPriceCategory");
  if (const kv_json::Value* m = member(model.find("billing"), "multiplier"); m && m->is_number()) {
    c.multiplier = m->number_as_f64();
  }
  if (const kv_json::Value* caps = model.find("capabilities"); caps && caps->is_object()) {
    const kv_json::Value* vision = member(caps->find("supports"), "vision");
    c.vision = vision && vision->is_bool() && vision->as_bool();
  }
  if (const kv_json::Value* efforts = model.find("supportedReasoningEfforts");
      efforts && efforts->is_array()) {
    for (const kv_json::Value& e : efforts->array()) {
      if (e.is_string()) c.efforts.push_back(e.string());
    }
  }
  c.default_effort = text_member(model, "defaultReasoningEffort");
  return c;
}

std::vector<ModelChoice> models_with_auto_first(std::span<const kv_json::Value> agent_models) {
  std::vector<ModelChoice> out;
  out.reserve(agent_models.size() + 1);
  for (const kv_json::Value& m : agent_models) {
    if (auto entry = model_entry_from_agent(m)) out.push_back(std::move(*entry));
  }
  auto first_auto = std::find_if(out.begin(), out.end(), [](const ModelChoice& c) { return c.id == "auto"; });
  if (first_auto == out.end()) {
    out.insert(out.begin(), auto_model_entry());
  } else {
    std::rotate(out.begin(), first_auto, first_auto + 1);
  }
  return out;
}

std::optional<std::string> default_effort(std::span<const std::string> efforts) {
  std::vector<std::string> kept;
  for (const std::string& e : efforts) {
    if (e != "none") kept.push_back(e);
  }
  if (kept.empty()) return std::nullopt;
  if (std::find(kept.begin(), kept.end(), "medium") != kept.end()) return "medium";
  std::stable_sort(kept.begin(), kept.end(),
                   [](const std::string& a, const std::string& b) { return effort_rank(a) < effort_rank(b); });
  return kept[kept.size() / 2];
}

ResolvedModel resolve_model_and_effort(const std::optional<std::string>& model,
                                       const std::optional<std::string>& effort,
                                       std::span<const ModelChoice> entries) {
  ResolvedModel out;
  out.model = model && !model->empty() ? *model : std::string("auto");
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const ModelChoice& c) { return c.id == out.model; });
  if (entry == entries.end()) {
    out.effort = effort;
    out.vision = true;
    return out;
  }
  out.vision = entry->vision.value_or(true);
  if (effort && std::find(entry->efforts.begin(), entry->efforts.end(), *effort) != entry->efforts.end()) {
    out.effort = effort;
  } else if (!entry->default_effort) {
    out.effort = default_effort(entry->efforts);
  }
  return out;
}

}  // namespace brannox_ai::models
