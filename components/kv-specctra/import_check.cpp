#include <utility>

#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "kv-specctra/import.hpp"

namespace kv_specctra {

namespace {

SpecctraError board_error(kv_board::BoardError error) {
  return SpecctraError{SpecctraError::Board{std::move(error)}};
}

}  // namespace

kv_json::Value session_stats_value(const SessionStats& s) {
  kv_json::Object o;
  o.insert("nets", kv_json::Value(s.nets));
  o.insert("routed", kv_json::Value(s.routed));
  o.insert("connections", kv_json::Value(s.connections));
  o.insert("connectionsRouted", kv_json::Value(s.connections_routed));
  o.insert("unrouted", kv_json::Value(s.unrouted));
  o.insert("tracks", kv_json::Value(s.tracks));
  o.insert("vias", kv_json::Value(s.vias));
  o.insert("length", kv_json::Value(s.length));
  o.insert("kept", kv_json::Value(s.kept));
  o.insert("drcErrors", kv_json::Value(s.drc_errors));
  o.insert("drcWarnings", kv_json::Value(s.drc_warnings));
  o.insert("newErrors", kv_json::Value(s.new_errors));
  return kv_json::Value(std::move(o));
}

std::expected<RebuiltBoard, SpecctraError> rebuild_for_session(
    const kv_board::BoardInput& input, const kv_board::DrawingSource& drawings) {
  auto built = kv_board::build_board(input, drawings);
  if (!built) return std::unexpected(board_error(built.error()));
  RebuiltBoard out{std::move(*built), {}, std::nullopt};
  if (!out.board.zones.empty()) {
    // A fresh cache: every rebuild pours all of its zones again.
    kv_board::FillCache cache;
    auto fills = kv_board::fill_board(out.board, cache, nullptr);
    if (!fills) return std::unexpected(board_error(std::move(fills.error())));
    out.fills = std::move(*fills);
  }
  out.connectivity = kv_board::board_connectivity(out.board, out.fills ? &*out.fills : nullptr);
  return out;
}

void count_connections(const kv_board::Connectivity& before, const kv_board::Connectivity& after,
                       SessionStats& stats) {
  for (std::size_t i = 0; i < before.nets.size(); ++i) {
    const std::uint64_t b = before.nets[i].unrouted;
    if (b == 0) continue;
    const std::uint64_t a = i < after.nets.size() ? after.nets[i].unrouted : 0;
    ++stats.nets;
    stats.connections += b;
    if (a < b) stats.connections_routed += b - a;
    if (a == 0) ++stats.routed;
  }
}

void count_findings(const kv_board::DrcReport& report, const std::set<std::string>& new_ids,
                    SessionStats& stats) {
  for (const kv_board::DrcFinding& f : report.findings) {
    // Unrouted connections are counted from the connectivity; waived findings not at all.
    if (f.rule == "unrouted" || f.waived) continue;
    if (f.severity == kv_board::Severity::warning) ++stats.drc_warnings;
    if (f.severity != kv_board::Severity::error) continue;
    ++stats.drc_errors;
    for (const kv_board::DrcPlace& place : f.places) {
      if (new_ids.contains(place.item)) {
        ++stats.new_errors;
        break;
      }
    }
  }
}

std::expected<SessionCheck, SpecctraError> check_session_import(
    const kv_board::BoardInput& base_input, const RebuiltBoard& base,
    const std::vector<kv_model::ResolvedTrack>& tracks,
    const std::vector<kv_model::ResolvedVia>& vias, std::uint64_t kept,
    const kv_board::DrawingSource& drawings) {
  kv_board::BoardInput after_input = base_input;
  after_input.tracks.insert(after_input.tracks.end(), tracks.begin(), tracks.end());
  after_input.vias.insert(after_input.vias.end(), vias.begin(), vias.end());
  auto after = rebuild_for_session(after_input, drawings);
  if (!after) return std::unexpected(std::move(after.error()));
  if (after->board.nets.size() != base.board.nets.size()) {
    return std::unexpected(SpecctraError{SpecctraError::Message{
        "The imported routes changed the board's nets, which they can't: this is a bug."}});
  }
  // The design's waivers travel with the board input: a waived finding counts nowhere,
  // as in the design build's own check.
  kv_board::DrcOptions options;
  options.waivers = after_input.waivers;
  auto report = kv_board::run_drc(after->board, after->fills ? &*after->fills : nullptr,
                                  after->connectivity, options);
  if (!report) return std::unexpected(board_error(std::move(report.error())));

  SessionCheck out{std::move(*report), {}};
  SessionStats& stats = out.stats;
  count_connections(base.connectivity, after->connectivity, stats);
  stats.unrouted = after->connectivity.unrouted_count();
  stats.tracks = tracks.size();
  stats.vias = vias.size();
  std::set<std::string> new_ids;
  for (const auto& t : tracks) new_ids.insert(t.id);
  for (const auto& v : vias) new_ids.insert(v.id);
  for (const kv_board::BoardTrack& track : after->board.tracks) {
    if (!new_ids.contains(track.id)) continue;
    for (const kv_board::TrackPiece& piece : track.pieces) {
      stats.length += kv_board::path_element_length(piece) / 1'000'000.0;
    }
  }
  stats.kept = kept;
  count_findings(out.drc, new_ids, stats);
  return out;
}

}  // namespace kv_specctra
