#include "copilot/tools/result_lists.hpp"

#include <algorithm>
#include <string_view>

#include "design/report.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-fab/readiness.hpp"
#include "kv-route/autoroute.hpp"

namespace korvane {

namespace {

std::string_view status_name(kv_fab::ReadinessStatus status) {
  switch (status) {
    case kv_fab::ReadinessStatus::Pass:
      return "pass";
    case kv_fab::ReadinessStatus::Info:
      return "info";
    case kv_fab::ReadinessStatus::Warning:
      return "warning";
    case kv_fab::ReadinessStatus::Fail:
      return "fail";
  }
  return "fail";
}

std::string_view source_name(kv_circuit::AssignmentSource source) {
  switch (source) {
    case kv_circuit::AssignmentSource::pinmux:
      return "pinmux";
    case kv_circuit::AssignmentSource::auto_:
      return "auto";
    case kv_circuit::AssignmentSource::planner:
      return "planner";
  }
  return "pinmux";
}

// A path lies inside an excluded one when it is that path or below it.
bool covered(std::string_view path, std::span<const std::string> excluded) {
  return std::any_of(excluded.begin(), excluded.end(), [&](const std::string& e) {
    return path == e || (path.size() > e.size() && path.starts_with(e) && path[e.size()] == '/');
  });
}

constexpr std::string_view SOURCING_PREFIX = "erc.sourcing.";

}  // namespace

kv_json::Array readiness_list(std::span<const kv_fab::ReadinessItem> items) {
  kv_json::Array out;
  out.reserve(items.size());
  for (const kv_fab::ReadinessItem& item : items) {
    kv_json::Object o;
    o.insert_new("id", kv_json::Value(item.id));
    o.insert_new("status", kv_json::Value(status_name(item.status)));
    o.insert_new("title", kv_json::Value(item.title));
    o.insert_new("text", kv_json::Value(item.text));
    out.push_back(kv_json::Value(std::move(o)));
  }
  return out;
}

kv_json::Array pin_assignment_list(std::span<const kv_circuit::PinAssignment> assignments) {
  kv_json::Array out;
  out.reserve(assignments.size());
  for (const kv_circuit::PinAssignment& a : assignments) {
    kv_json::Object o;
    o.insert_new("interface", kv_json::Value(a.interface));
    o.insert_new("signal", kv_json::Value(a.signal));
    o.insert_new("function", kv_json::Value(a.function));
    o.insert_new("pin", kv_json::Value(a.pin));
    o.insert_new("net", a.net ? kv_json::Value(*a.net) : kv_json::Value());
    o.insert_new("source", kv_json::Value(source_name(a.source)));
    out.push_back(kv_json::Value(std::move(o)));
  }
  return out;
}

kv_json::Array failure_list(std::span<const kv_route::Failure> failures, std::size_t limit,
                            const PartsNear* board) {
  kv_json::Array out;
  const std::size_t n = std::min(failures.size(), limit);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const kv_route::Failure& f = failures[i];
    kv_json::Value v = kv_route::failure_json(f);
    if (f.at && board && *board) {
      std::vector<std::string> near = (*board)({f.at->first, f.at->second});
      if (near.size() > 3) near.resize(3);
      if (!near.empty()) {
        kv_json::Array names;
        for (std::string& name : near) names.push_back(kv_json::Value(std::move(name)));
        v.object().insert("near", kv_json::Value(std::move(names)));
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> sourcing_parts(std::span<const ReportFinding> findings,
                                        std::span<const std::string> excluded) {
  std::vector<std::string> out;
  for (const ReportFinding& finding : findings) {
    if (!finding.id.starts_with(SOURCING_PREFIX) || finding.waived) continue;
    for (const ReportPlace& place : finding.places)
      if (place.part && !covered(*place.part, excluded)) out.push_back(*place.part);
  }
  return out;
}

}  // namespace korvane
