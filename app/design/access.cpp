#include "design/access.hpp"

#include <stdexcept>

#include "desktop/desktop.hpp"
#include "kv-json/record_io.hpp"

namespace korvane {

std::shared_ptr<BuildContext> project_build_context(Desktop& desktop, std::string_view id) {
  {
    auto map = desktop.build_contexts.lock();
    if (map.was_poisoned()) throw std::runtime_error("the build-contexts lock was poisoned");
    if (auto it = map->find(id); it != map->end()) return it->second;
  }
  const SharedProjectLibrary project = desktop.project_library(id);
  auto made =
      project->assets ? BuildContext::for_project(*project->assets) : BuildContext::detached();
  auto map = desktop.build_contexts.lock();
  if (map.was_poisoned()) throw std::runtime_error("the build-contexts lock was poisoned");
  // Another caller may have made one while the lock was not held; the first one stays.
  auto [it, inserted] = map->emplace(std::string(id), made);
  return it->second;
}

BuildLibrary project_build_library(Desktop& desktop, std::string_view id) {
  return BuildLibrary{desktop.library(), desktop.project_library(id)};
}

std::string encode_board_reply(std::string_view key, std::string_view scene,
                               std::string_view known) {
  std::string out = "KVBK";
  const auto n = static_cast<std::uint32_t>(key.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out += key;
  if (key != known) out += scene;
  return out;
}

std::optional<kv_json::Value> report_value_for_view(std::optional<kv_json::Value> report) {
  if (!report || !report->is_object()) return report;
  const kv_json::Value* findings = report->find("findings");
  if (findings == nullptr || !findings->is_array() ||
      findings->array().size() <= VIEW_FINDINGS_LIMIT)
    return report;
  auto read = kv_json::from_value<Report>(*report);
  if (!read) return report;
  return kv_json::to_json_value(report_for_view(*read));
}

}  // namespace korvane
