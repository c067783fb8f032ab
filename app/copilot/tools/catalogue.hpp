// The ten tools as the model sees them: names, descriptions with the turn's budgets
// written in, and the JSON Schemas of their arguments, with each schema's keys in the
// order the model reads them.
//
//   for (auto& tool : tool_catalogue()) offer(tool.name, tool.description, tool.parameters);
//   tool_definitions_json(false)   // nine tools, without render_view
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "copilot/tools/budgets.hpp"
#include "kv-json/value.hpp"

namespace korvane {

struct ToolDefinition {
  std::string_view name;
  std::string description;
  kv_json::Value parameters;
  ToolKind kind = ToolKind::get_design;
};

// The ten definitions in catalogue order, built afresh.
std::vector<ToolDefinition> tool_catalogue();

// Whether a turn offers the tool: render_view only to a model that reads pictures.
bool tool_offered(ToolKind kind, bool reads_pictures);

// The offered definitions as [{"name", "description", "parameters"}], in order.
kv_json::Value tool_definitions_json(bool reads_pictures);

}  // namespace korvane
