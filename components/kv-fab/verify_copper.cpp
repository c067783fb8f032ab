#include "kv-fab/verify_copper.hpp"

#include <algorithm>
#include <optional>

#include "kv-fab/rows.hpp"
#include "kv-fab/text.hpp"

namespace kv_fab {
namespace {

PackageFinding nets_finding(Severity severity, std::string message) {
  return PackageFinding{.at = std::nullopt,
                        .message = std::move(message),
                        .file = std::nullopt,
                        .severity = severity,
                        .check = PackageCheck::Nets};
}

}  // namespace

std::string describe_net_piece(const NetGroup& piece, const PadDescriber& describe_pad) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < piece.names.size() && i < 4; ++i) items.push_back(describe_pad(piece.names[i]));
  if (piece.names.size() > 4) items.push_back(std::to_string(piece.names.size() - 4) + " more");
  if (piece.vias != 0) items.push_back(std::to_string(piece.vias) + (piece.vias == 1 ? " via" : " vias"));
  return join_with_and(std::span<const std::string>(items));
}

std::string join_net_pieces(std::span<const NetGroup> pieces, const PadDescriber& describe_pad) {
  std::string out;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (p > 0) out += " | ";
    out += describe_net_piece(pieces[p], describe_pad);
  }
  return out;
}

NetGroup summarise_piece(std::span<const std::string> items, const std::set<std::string, std::less<>>& pad_names) {
  NetGroup g;
  for (const auto& item : items) {
    if (pad_names.contains(item)) g.names.push_back(item);
    else ++g.vias;
  }
  std::sort(g.names.begin(), g.names.end());
  return g;
}

void check_split_nets(std::span<const SplitNet> split, const std::map<std::string, std::vector<NetGroup>>& board_nets,
                      const std::set<std::string, std::less<>>& pad_names, const PadDescriber& describe_pad,
                      std::vector<PackageFinding>& findings) {
  std::set<std::string_view> seen;
  for (const SplitNet& s : split) {
    seen.insert(s.net);
    std::vector<NetGroup> pieces;
    for (const auto& items : s.pieces) pieces.push_back(summarise_piece(items, pad_names));
    sort_piece_summaries(pieces);
    const std::string n = std::to_string(pieces.size());
    const std::string text = join_net_pieces(pieces, describe_pad);
    const auto board = board_nets.find(s.net);
    if (board == board_nets.end() || board->second.size() < 2)
      findings.push_back(nets_finding(Severity::Error, "The files split net " + s.net + " into " + n + " parts (" + text +
                                                           ") where the board connects it: copper is missing from the files."));
    else if (board->second == pieces)
      findings.push_back(nets_finding(Severity::Warning, "Net " + s.net + " isn't routed yet: the board leaves it in " + n +
                                                             " parts (" + text + "), and the files match."));
    else
      findings.push_back(nets_finding(Severity::Error, "The files split net " + s.net + " into " + n + " parts (" + text +
                                                           ") where the board has " +
                                                           std::to_string(board->second.size()) +
                                                           ": copper is missing from the files."));
  }
  for (const auto& [net, pieces] : board_nets)
    if (pieces.size() >= 2 && !seen.contains(net))
      findings.push_back(nets_finding(Severity::Warning, "The files connect net " + net + ", which the board leaves in " +
                                                             std::to_string(pieces.size()) +
                                                             " parts: the copper joins more than the board says."));
}

void check_shorts_and_near_misses(std::span<const CopperShort> shorts, std::span<const std::string> missing_pads,
                                  std::span<const NearMiss> near_misses, const PlaceOf& place_of,
                                  const OnePiece& one_piece, const PadDescriber& describe_pad,
                                  std::vector<PackageFinding>& findings) {
  const auto located = [&](Severity severity, std::string message, const Place& place) {
    PackageFinding f = nets_finding(severity, std::move(message));
    f.at = place.at;  // already in millimetres
    findings.push_back(std::move(f));
  };
  const auto joined = [](const std::vector<std::string>& words) { return join_with_and(std::span<const std::string>(words)); };
  for (const CopperShort& s : shorts) {
    const Place place = place_of(s.at);
    const bool no_net = !s.nets.empty() && std::all_of(s.nets.begin(), s.nets.end(), [](const std::string& n) {
      return n.starts_with("N/C");
    });
    if (no_net && one_piece(s.pads)) {
      std::vector<std::string> pads;
      for (const auto& p : s.pads) pads.push_back(describe_pad(p));
      located(Severity::Warning,
              joined(pads) + " are one piece of copper on the board, and on no net: put them on a net if they're one "
                             "pin, or check the footprint.",
              place);
    } else {
      located(Severity::Error, "Nets " + joined(s.nets) + " touch in the files " + place.text + ": a short.", place);
    }
  }
  for (const auto& pad : missing_pads)
    findings.push_back(
        nets_finding(Severity::Error, describe_pad(pad) + " isn't on copper in the files: its pad is missing or has moved."));
  for (const NearMiss& m : near_misses) {
    const Place place = place_of(m.at);
    const auto side = [&](const std::vector<std::string>& nets) {
      return nets.empty() ? std::string("copper on no net") : joined(nets);
    };
    located(Severity::Error,
            "On copper layer " + std::to_string(m.layer) + ", " + side(m.first) + " and " + side(m.second) +
                " come within 1 um of each other without touching " + place.text + ": the fab may read it either way.",
            place);
  }
}

void check_copper_nets(const FabPlan& plan, const kv_gerber::FabSet& files, std::vector<PackageFinding>& findings,
                       kv_gerber::KnownAreas known) {
  auto report = kv_gerber::check_fab_set_copper(files, kv_geom::ArcTolerance{200, false}, known);
  if (!report) {
    findings.push_back(nets_finding(Severity::Error, "The copper's nets can't be checked: " + report.error().text()));
    return;
  }
  const FabNetlist& netlist = plan.expected_nets;
  const std::set<std::string, std::less<>> pad_names(netlist.written_names.begin(), netlist.written_names.end());
  const PadDescriber describe_pad = [&](std::string_view name) { return display_point_name(netlist, name); };

  std::vector<SplitNet> split;
  split.reserve(report->split_nets.size());
  for (const kv_gerber::SplitNet& s : report->split_nets) split.push_back({s.net, s.groups});
  check_split_nets(split, netlist.nets, pad_names, describe_pad, findings);

  std::vector<CopperShort> shorts;
  for (const kv_gerber::CopperShort& s : report->shorts) shorts.push_back({s.nets, s.labels, s.at});
  std::vector<NearMiss> near;
  for (const kv_gerber::NearTouch& t : report->near_touches) near.push_back({t.nets_a, t.nets_b, t.at, t.layer});
  const PlaceOf place_of = [&](kv_geom::Point p) { return describe_place(plan, p); };
  // Built at the first short that needs it: most packages have none.
  std::optional<PadKeyIndex> pad_index;
  const OnePiece one_piece = [&](std::span<const std::string> pads) {
    if (plan.input.fab.board == nullptr) return false;
    if (!pad_index) pad_index = pad_key_index(*plan.input.fab.board);
    std::vector<std::string> keys;
    for (const std::string& pad : pads) {
      const auto alias = netlist.pin_keys.find(pad);
      keys.push_back(alias != netlist.pin_keys.end() ? alias->second : pad);
    }
    return pads_form_one_piece(*plan.input.fab.board, *pad_index, keys);
  };
  check_shorts_and_near_misses(shorts, report->off_copper, near, place_of, one_piece, describe_pad, findings);
}

}  // namespace kv_fab
