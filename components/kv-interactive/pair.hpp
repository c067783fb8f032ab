// Differential pairs in a route session: the partner's copper beside the start, the pair's
// spacing, the two tracks made from one centre line, the short lead that takes a pair away
// from (or into) its two pads, the pair's step towards the cursor and its two vias.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "kv-interactive/session.hpp"

namespace kv_interactive {

struct PartnerStart {
  ItemRef item;
  std::uint32_t net = 0;
  Point point;
};

// The other net's copper nearest the point within 10 mm, preferring the item's own kind.
std::optional<std::pair<ItemRef, Point>> find_partner_start(const BuiltBoard& board,
                                                            CopperCode layer,
                                                            std::uint32_t partner_net,
                                                            ItemRef item, Point at);
// The partner net and its starting copper, or the sentence why a pair can't start here.
std::expected<PartnerStart, std::string> find_pair_partner(const BuiltBoard& board,
                                                           std::size_t net, CopperCode layer,
                                                           ItemRef start, Point at);
// The pair's gap, pitch, via pitch and corridor for track width `width`.
PairState pair_geometry(const BuiltBoard& board, const SessionWorld& world, std::size_t net,
                        const PartnerStart& partner, Coord width, const ViaSize& via);

// The path shifted h to the left of its direction of travel; none when a shifted end
// segment vanishes or parallel legs no longer meet.
std::optional<Path> offset_path(const Path& points, double h);
// The path led in from `start` (at 45 degrees onto the first leg when it lies beside it).
Path join_start(Point start, const Path& points);
Path join_end(const Path& points, Point end);
// The two tracks of a centre line at `spacing`, each from its own start (and to its own end).
std::optional<std::pair<Path, Path>> pair_offsets(const Path& centre, int side, Coord spacing,
                                                  Point start1, Point start2,
                                                  std::optional<std::pair<Point, Point>> ends);

// A straight lead of the pair's centre line from the midpoint of two points.
struct PairLead {
  Point start;
  Point end;
  std::uint8_t direction = 0;
  std::int8_t side = 1;
  bool operator==(const PairLead&) const = default;
};
std::optional<PairLead> pair_lead(Point p1, Point p2, Point toward, Coord spacing);

// What a pair step's two tracks are made from beside the walked centre path.
struct PairTrackInputs {
  Path lead_out;                   // the centre points already laid for the lead-out
  Point goal;
  std::optional<Point> lead_in;    // where the lead into the end items starts
  std::optional<std::pair<Point, Point>> ends;  // the two tracks' end points
  int side = 1;
  Coord pitch = 0;
  Point anchor;
  Point partner_anchor;
};
// The net's and the partner's track, or none when the centre line bends too tightly.
std::optional<std::pair<Path, Path>> pair_tracks(const Path& path, const PairTrackInputs& in);

// The pair session's step (the branch of `advance_route` for a pair).
void advance_pair_route(RouteSession& session);
// Places the pair's two vias after the fixed route; the refusal's sentence otherwise.
std::optional<std::string> place_pair_vias(RouteSession& session, CopperCode to);

}  // namespace kv_interactive
