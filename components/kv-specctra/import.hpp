// The route import: what an outside router gives back (its session, or a routed design)
// made into the design's automatic tracks and vias on the nets and layers of the board
// that was exported, checked on a rebuilt board and summed up in figures. The board input
// is never changed; the result is a change record that replaces the router's earlier
// automatic, unlocked tracks and vias.
//
//   auto done = import_specctra_session(text, input, kv_board::EmptyDrawings{});
//   if (done) apply(done->changes);   // {"layout": {"autoRoutes": {...}}}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/input.hpp"
#include "kv-board/outline.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-json/value.hpp"
#include "kv-model/resolve.hpp"
#include "kv-specctra/dsn.hpp"
#include "kv-specctra/routes.hpp"

namespace kv_specctra {

// A board built from an input with its zones filled (absent without zones) and its
// connectivity counted over the fills.
struct RebuiltBoard {
  kv_board::BuiltBoard board;
  kv_board::Connectivity connectivity;
  std::optional<std::vector<kv_board::ZoneFill>> fills;
};

// What the import achieved, under the names the application writes them with: nets,
// routed, connections, connectionsRouted, unrouted, tracks, vias, length (mm), kept,
// drcErrors, drcWarnings, newErrors.
struct SessionStats {
  std::uint64_t nets = 0;                // nets that had unrouted connections before
  std::uint64_t routed = 0;              // of those, the nets with none left
  std::uint64_t connections = 0;         // their unrouted connections before
  std::uint64_t connections_routed = 0;  // connections the import completed
  std::uint64_t unrouted = 0;            // unrouted connections of the board after
  std::uint64_t tracks = 0;
  std::uint64_t vias = 0;
  double length = 0;       // mm, the new tracks
  std::uint64_t kept = 0;  // session wires and vias the board already had
  std::uint64_t drc_errors = 0;
  std::uint64_t drc_warnings = 0;
  std::uint64_t new_errors = 0;  // errors that involve a new track or via
  bool operator==(const SessionStats&) const = default;
};

struct SessionImport {
  kv_board::DrcReport drc;  // of the board after the import
  std::vector<kv_model::ResolvedTrack> tracks;
  std::vector<kv_model::ResolvedVia> vias;
  std::vector<std::string> notes;
  kv_json::Value changes;
  SessionStats stats;
};

// The twelve figures as a JSON object, in the order above.
kv_json::Value session_stats_value(const SessionStats& stats);

std::expected<RebuiltBoard, SpecctraError> rebuild_for_session(
    const kv_board::BoardInput& input, const kv_board::DrawingSource& drawings);

struct SessionCheck {
  kv_board::DrcReport drc;
  SessionStats stats;
};

// The board after the import: the input the base board was built from with the new
// tracks and vias appended, rebuilt, its nets compared with the base board's and checked
// in full; then the figures.
std::expected<SessionCheck, SpecctraError> check_session_import(
    const kv_board::BoardInput& base_input, const RebuiltBoard& base,
    const std::vector<kv_model::ResolvedTrack>& tracks,
    const std::vector<kv_model::ResolvedVia>& vias, std::uint64_t kept,
    const kv_board::DrawingSource& drawings);

// The figures' two counting steps: unrouted connections per net before and after, and
// the check's findings (unrouted and waived ones left out; errors on a new id counted
// once more).
void count_connections(const kv_board::Connectivity& before, const kv_board::Connectivity& after,
                       SessionStats& stats);
void count_findings(const kv_board::DrcReport& report, const std::set<std::string>& new_ids,
                    SessionStats& stats);

// The session's wires and vias as new tracks and vias of the base board (built from
// base_input, which no longer holds the router's earlier automatic, unlocked copper),
// with the notes of what is left out and the count of what the board already has.
struct SessionConversion {
  std::vector<kv_model::ResolvedTrack> tracks;
  std::vector<kv_model::ResolvedVia> vias;
  std::vector<std::string> notes;
  std::uint64_t kept = 0;
};
SessionConversion convert_session_routes(const kv_board::BoardInput& base_input,
                                         const kv_board::BuiltBoard& base,
                                         const SpecctraRoutes& routes);

// Reads the text (a session or a routed design) and applies its routes.
std::expected<SessionImport, SpecctraError> import_specctra_session(
    std::string_view text, const kv_board::BoardInput& board,
    const kv_board::DrawingSource& drawings);

std::expected<SessionImport, SpecctraError> apply_session_routes(
    const kv_board::BoardInput& board, const kv_board::DrawingSource& drawings,
    const SpecctraRoutes& routes);

}  // namespace kv_specctra
