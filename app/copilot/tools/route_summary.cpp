#include "copilot/tools/route_summary.hpp"

#include <cmath>
#include <string_view>
#include <unordered_map>

#include "copilot/tools/lookups.hpp"
#include "kv-board/board.hpp"
#include "kv-route/autoroute.hpp"

namespace korvane {

namespace {

// A measured value to two decimals, halves away from zero. The router never reports a
// non-finite figure, and the summary promises finite numbers, so one would read 0;
// values too large to carry decimals are left as they are.
double two_decimals(double value) {
  if (!std::isfinite(value)) return 0;
  if (std::fabs(value) >= 1e15) return value;
  return std::round(value * 100) / 100;
}

double routed_percent(std::uint64_t routed, std::uint64_t connections) {
  if (connections == 0) return 100;
  return std::round(static_cast<double>(routed) * 1000 / static_cast<double>(connections)) / 10;
}

kv_json::Value listed_failure(const kv_route::Failure& failure, const kv_board::BuiltBoard* board) {
  kv_json::Value value = kv_route::failure_json(failure);
  if (board == nullptr || !failure.at) return value;
  std::vector<std::string> near =
      parts_near(*board, {failure.at->first, failure.at->second}, NEAR_FAILURE_MM);
  if (near.empty()) return value;
  if (near.size() > NEAR_FAILURE_PARTS) near.resize(NEAR_FAILURE_PARTS);
  kv_json::Array names;
  names.reserve(near.size());
  for (auto& name : near) names.emplace_back(std::move(name));
  value.object().insert("near", std::move(names));
  return value;
}

}  // namespace

kv_json::Object route_summary_json(const kv_route::RouteStats& stats,
                                   const kv_board::BuiltBoard* board) {
  kv_json::Object routed;
  routed.insert("nets", stats.routed);
  routed.insert("of", stats.nets);
  routed.insert("connections", stats.connections_routed);
  routed.insert("connectionsToMake", stats.connections);
  routed.insert("percent", routed_percent(stats.connections_routed, stats.connections));

  kv_json::Object drc;
  drc.insert("errors", stats.drc_errors);
  drc.insert("warnings", stats.drc_warnings);

  kv_json::Object summary;
  summary.insert("routed", std::move(routed));
  summary.insert("vias", stats.vias);
  summary.insert("tracks", stats.tracks);
  summary.insert("length", two_decimals(stats.length));
  summary.insert("drc", std::move(drc));
  summary.insert("seconds", two_decimals(stats.time));
  if (!stats.failed.empty()) {
    kv_json::Array failed;
    const std::size_t listed = std::min(stats.failed.size(), LISTED_ROUTE_FAILURES);
    failed.reserve(listed);
    for (std::size_t i = 0; i < listed; ++i) failed.push_back(listed_failure(stats.failed[i], board));
    summary.insert("failed", std::move(failed));
    summary.insert("failedCount", stats.failed.size());
  }
  if (!stats.pairs.empty()) {
    kv_json::Array pairs;
    pairs.reserve(stats.pairs.size());
    for (const auto& pair : stats.pairs) pairs.push_back(kv_route::pair_stats_json(pair));
    summary.insert("pairs", std::move(pairs));
  }
  return summary;
}

std::vector<std::string> relabelled_parts(const kv_board::BuiltBoard& earlier,
                                          const kv_board::BuiltBoard& later) {
  std::unordered_map<std::string_view, std::string_view> designators;
  designators.reserve(earlier.parts.size());
  for (const auto& part : earlier.parts) designators.emplace(part.id, part.designator);
  std::vector<std::string> relabelled;
  for (const auto& part : later.parts) {
    if (!part.placed) continue;
    const auto before = designators.find(part.id);
    if (before != designators.end() && before->second != part.designator)
      relabelled.push_back(part.id);
  }
  return relabelled;
}

}  // namespace korvane
