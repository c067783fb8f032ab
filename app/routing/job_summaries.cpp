#include "routing/job_summaries.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "jobs/open_nets.hpp"
#include "layout/board_steps.hpp"

namespace korvane::routing {

namespace {

constexpr std::string_view COURTYARD_OVERLAP = "drc.courtyard-overlap.";

// "1 net", "3 nets".
std::string plural(std::uint64_t count, std::string_view word) {
  std::string out = std::to_string(count);
  out += ' ';
  out += word;
  if (count != 1) out += 's';
  return out;
}

std::string one_decimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// The shortest text that reads back as the same number (95.2, 100).
std::string shortest(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return one_decimal(value);
  return std::string(buffer, end);
}

std::uint64_t floored_difference(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

kv_route::RouteStats corrected_by(kv_route::RouteStats stats, std::uint64_t nets, std::uint64_t connections) {
  stats.routed = std::min(floored_difference(stats.nets, nets), stats.routed);
  stats.connections_routed =
      std::min(floored_difference(stats.connections, connections), stats.connections_routed);
  return stats;
}

std::optional<std::uint64_t> whole_figure(const Report& report, const char* key) {
  auto found = report.stats.find(key);
  if (found == report.stats.end()) return std::nullopt;
  const kv_json::Value& v = found->second;
  if (v.is_u64()) return v.as_u64();
  return std::nullopt;
}

}  // namespace

std::vector<OpenNet> open_nets(const DesignBuild& routed, std::span<const std::string> requested,
                               const std::map<std::string, std::uint64_t>& before) {
  if (!routed.board || !routed.board->board) return {};
  const auto counts = layout::open_connections(*routed.board->board, routed.board->connectivity);
  const std::vector<std::pair<std::string, std::uint64_t>> listed(counts.begin(), counts.end());
  const std::set<std::string> named(requested.begin(), requested.end());
  std::vector<OpenNet> open;
  for (auto& [net, count] : jobs::open_nets_to_report(listed, named, before)) {
    open.push_back(OpenNet{std::move(net), count});
  }
  return open;
}

kv_route::RouteStats corrected_route_stats(kv_route::RouteStats stats, std::span<const OpenNet> open) {
  std::uint64_t connections = 0;
  for (const OpenNet& net : open) connections += net.open;
  return corrected_by(std::move(stats), open.size(), connections);
}

std::string autoroute_summary(const kv_route::RouteStats& stats, std::span<const std::string> requested,
                              std::span<const OpenNet> open, bool routed, bool stopped) {
  if (!routed) {
    if (open.empty() && !stopped) return "Every net was already routed.";
    std::string out = "Nothing more could be routed: " + plural(open.size(), "net") + " still open (";
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (i > 0) out += ", ";
      out += open[i].net;
    }
    return out + ").";
  }
  std::uint64_t nets = 0;
  std::uint64_t connections = 0;
  for (const OpenNet& net : open) {
    if (requested.empty() || std::ranges::find(requested, net.net) != requested.end()) {
      ++nets;
      connections += net.open;
    }
  }
  const kv_route::RouteStats corrected = corrected_by(stats, nets, connections);
  const double percent =
      corrected.connections == 0
          ? 100.0
          : std::round(static_cast<double>(corrected.connections_routed) * 1000.0 /
                       static_cast<double>(corrected.connections)) /
                10.0;

  std::string out = stopped ? "Stopped early. R" : "R";
  out += "outed " + std::to_string(corrected.routed) + " of " + plural(corrected.nets, "net");
  out += " (" + shortest(percent) + "% of the connections) in " + one_decimal(corrected.time) + " s: ";
  out += plural(corrected.vias, "via") + ", " + one_decimal(corrected.length) + " mm of track";
  if (open.size() == 1) {
    out += "; " + open[0].net + " still has " + plural(open[0].open, "connection") + " open";
  } else if (open.size() > 1) {
    out += "; " + plural(open.size(), "net") + " still have connections open (";
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (i > 0) out += ", ";
      out += open[i].net + " " + std::to_string(open[i].open);
    }
    out += ")";
  }
  return out + ".";
}

std::uint64_t courtyard_overlaps(const Report& report) {
  return static_cast<std::uint64_t>(std::ranges::count_if(report.findings, [](const ReportFinding& f) {
    return !f.waived && f.id.starts_with(COURTYARD_OVERLAP);
  }));
}

bool placement_regresses(const Report& current, const Report& next) {
  const auto components = whole_figure(current, "components");
  const auto placed = whole_figure(current, "placed");
  if (!components || !placed || *placed < *components) return false;
  return courtyard_overlaps(next) > courtyard_overlaps(current);
}

kv_json::Value fitted_board_value(const FittedBoard& fitted) {
  kv_json::Object out;
  out.insert("size", kv_json::Value(kv_json::Array{kv_json::Value(fitted.width), kv_json::Value(fitted.height)}));
  out.insert("corners", kv_json::Value(fitted.corners));
  return kv_json::Value(std::move(out));
}

}  // namespace korvane::routing
