#include "kv-render/board/legend.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/outline.hpp"
#include "kv-board/pairs.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-render/frame.hpp"
#include "kv-render/names.hpp"

namespace kv_render {

namespace {

constexpr std::string_view kDot = " \u00b7 ";

std::string layers_item(std::span<const RenderLayer> layers) {
  const bool any_all =
      std::any_of(layers.begin(), layers.end(), [](const RenderLayer& l) { return l.kind == RenderLayer::Kind::All; });
  std::vector<std::string_view> words;
  for (std::string_view w : layer_caption_words(layers))
    if (words.empty() || words.back() != w) words.push_back(w);
  if (any_all || words.empty()) return "ALL LAYERS";
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += " + ";
    out += w;
  }
  return out;
}

}  // namespace

std::vector<std::string_view> layer_caption_words(std::span<const RenderLayer> layers) {
  std::vector<std::string_view> out;
  for (const RenderLayer& l : layers) {
    switch (l.kind) {
      case RenderLayer::Kind::All: break;
      case RenderLayer::Kind::Copper: out.emplace_back("COPPER"); break;
      case RenderLayer::Kind::Layer: out.push_back(copper_layer_name(l.layer)); break;
      case RenderLayer::Kind::Inner: out.emplace_back("INNER COPPER"); break;
      case RenderLayer::Kind::Silkscreen: out.emplace_back("SILKSCREEN"); break;
      case RenderLayer::Kind::Mask: out.emplace_back("MASK"); break;
      case RenderLayer::Kind::Paste: out.emplace_back("PASTE"); break;
      case RenderLayer::Kind::Fab: out.emplace_back("FAB"); break;
      case RenderLayer::Kind::Courtyards: out.emplace_back("COURTYARDS"); break;
      case RenderLayer::Kind::Outline: out.emplace_back("OUTLINE"); break;
    }
  }
  return out;
}

std::vector<std::string> legend_list_lines(std::span<const NamedList> lists) {
  std::vector<std::string> lines;
  for (const NamedList& list : lists) {
    if (list.names.empty()) continue;
    std::vector<std::string> items(list.names.begin(), list.names.begin() + std::min<std::size_t>(8, list.names.size()));
    if (list.names.size() > 8) items.push_back(std::to_string(list.names.size() - 8) + " more");
    lines.push_back(std::string(list.label) + ": " + join_with_and_render(items));
  }
  return lines;
}

std::string board_title(const CaptionFacts& f) {
  const BoardViewRequest& r = *f.request;
  std::vector<std::string> items;
  items.emplace_back(r.side == RenderSide::Bottom ? "BOTTOM (MIRRORED)" : "TOP");
  items.emplace_back(r.style == RenderStyle::Diagram ? "DIAGRAM" : "AS MADE");
  items.push_back(layers_item(r.layers));
  if (f.focus && f.focus->kind != FocusView::Kind::WholeBoard) items.push_back(f.focus->caption);
  if (!f.highlighted_net_names.empty()) {
    std::string nets = "NET ";
    for (std::size_t i = 0; i < f.highlighted_net_names.size(); ++i) {
      if (i) nets += ", ";
      nets += f.highlighted_net_names[i];
    }
    items.push_back(std::move(nets));
  }
  if (f.ratsnest_drawn) items.emplace_back("RATSNEST");
  if (f.placed_badges > 0) items.push_back("DRC " + std::to_string(f.placed_badges));
  items.push_back("GRID " + format_fixed(f.grid_step, 2) + " MM");
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += kDot;
    out += items[i];
  }
  return out;
}

}  // namespace kv_render

namespace kv_render {

namespace {

using kv_model::Finish;
using kv_model::MaskColor;
using kv_model::SilkColor;

std::string plural(std::uint64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string_view mask_word(MaskColor m) {
  static constexpr std::string_view kWords[] = {"green", "red",    "yellow",      "blue",        "white",
                                                "black", "purple", "matte black", "matte green", "clear (over a black core)"};
  const auto i = static_cast<std::size_t>(m);
  return i < std::size(kWords) ? kWords[i] : kWords[0];
}

std::string_view silk_word(SilkColor s) {
  static constexpr std::string_view kWords[] = {"white", "black", "yellow"};
  const auto i = static_cast<std::size_t>(s);
  return i < std::size(kWords) ? kWords[i] : kWords[0];
}

std::string_view finish_word(Finish f) {
  static constexpr std::string_view kWords[] = {"HASL (silver-gray)",        "lead-free HASL (silver-gray)",
                                                "ENIG (gold)",               "OSP (bare copper)",
                                                "hard gold (gold)",          "immersion silver (silver)",
                                                "immersion tin (silver-gray)", "ENEPIG (gold)"};
  const auto i = static_cast<std::size_t>(f);
  return i < std::size(kWords) ? kWords[i] : kWords[0];
}

bool fill_has_copper(const kv_board::ZoneFill& f) { return f.copper.bounds().has_value(); }

bool layer_has_pour(const LegendFacts& f, CopperLayer layer) {
  for (const auto& fill : f.board->fills)
    if (fill.layer == static_cast<kv_board::CopperCode>(layer) && fill_has_copper(fill)) return true;
  return false;
}

bool selected(const BoardLayerSet& l, CopperLayer layer) {
  return std::find(l.copper.begin(), l.copper.end(), layer) != l.copper.end();
}

std::string_view side_word(const BoardLayerSet& l) { return l.side == RenderSide::Top ? "top" : "bottom"; }

std::string rules_label(const kv_board::BuiltBoard& b) {
  const auto& ref = b.process.process;
  if (ref.profile && ref.process) return ref.profile->name + " " + ref.process->name;
  return b.process.unknown_process.value_or("the generic rules");
}

std::string copper_entry(CopperLayer l) {
  switch (l) {
    case CopperLayer::FCu: return "top copper F.Cu (red-orange)";
    case CopperLayer::In1Cu: return "inner copper In1.Cu (ochre)";
    case CopperLayer::In2Cu: return "inner copper In2.Cu (purple)";
    case CopperLayer::BCu: return "bottom copper B.Cu (blue)";
  }
  return "";
}

}  // namespace

std::string orientation_sentence(const LegendFacts& f) {
  const kv_board::BuiltBoard& b = *f.board->board;
  const std::string colours = f.request->style == RenderStyle::Diagram
                                  ? std::string("in diagram colors")
                                  : "as made: " + std::string(mask_word(b.mask_colour)) + " solder mask, " +
                                        std::string(silk_word(b.silk_colour)) + " silkscreen, pads in " +
                                        std::string(finish_word(b.finish));
  if (f.request->side == RenderSide::Top)
    return "TOP view of the board, seen from above (right = +X, up = +Y), orthographic, " + colours + ".";
  return "BOTTOM view of the board, seen from below and so mirrored left to right (right = -X, up = +Y), as when the "
         "board is turned over sideways; orthographic, " +
         colours + ". Text on the bottom reads normally from here.";
}

std::string grid_sentence(double step) {
  return "Grid lines every " + format_mm(step) +
         " mm; the rulers give board coordinates in mm. The origin (0, 0), the board's center, is the circled cross, "
         "and the darker grid lines are x = 0 and y = 0. The arrows in the corner point along +X and +Y.";
}

std::string board_summary_sentence(const kv_board::BuiltBoard& b) {
  std::string size = "The board has no outline yet";
  if (const auto box = kv_board::board_outline_bounds(b.outline))
    size = "The board is " + format_mm(static_cast<double>(box->width()) * 1e-6) + " \u00d7 " +
           format_mm(static_cast<double>(box->height()) * 1e-6) + " mm";
  std::vector<std::string> names;
  for (kv_board::CopperCode c : b.copper_layers)
    if (c <= 3) names.emplace_back(copper_layer_name(static_cast<CopperLayer>(c)));
  std::uint64_t placed = 0, bottom = 0;
  for (const auto& p : b.parts)
    if (p.placed) ++placed, bottom += p.bottom ? 1 : 0;
  return size + ", " + plural(b.copper_layers.size(), "copper layer") + " (" + join(names, ", ") +
         "), checked against " + rules_label(b) + "; " + plural(placed, "part") + " placed (" +
         std::to_string(placed - bottom) + " on top, " + std::to_string(bottom) + " on the bottom).";
}

std::string shown_sentence(const LegendFacts& f) {
  const BoardLayerSet& l = *f.layers;
  const bool diagram = f.request->style == RenderStyle::Diagram;
  const std::string side(side_word(l));
  std::vector<std::string> entries;
  std::string note;
  if (diagram) {
    for (std::size_t i = l.copper.size(); i-- > 0;)
      entries.push_back(copper_entry(l.copper[i]) + (l.copper[i] != l.copper.back() ? ", paler, beneath" : ""));
    if (l.copper_or_mask) entries.emplace_back("drill holes in white with a dark rim");
    if (l.mask) entries.push_back("the " + side + " mask openings in translucent teal");
    if (l.silkscreen) entries.push_back("the " + side + " silkscreen in black");
    if (l.diagram_copper && !f.board->board->keepouts.empty()) entries.emplace_back("keepouts hatched in red");
    if (!l.copper.empty()) {
      note =
          " On each copper layer pads are a shade darker than tracks and zone pours a light tint of the layer's color "
          "with dashed outlines; vias are gray rings.";
      if (f.pad_net_names > 0)
        note += " Pads big enough carry their net's name in white (the part after the last `/` when the whole name "
                "doesn't fit).";
    }
  } else {
    const CopperLayer outer = l.side == RenderSide::Top ? CopperLayer::FCu : CopperLayer::BCu;
    if (l.mask)
      entries.push_back("the " + side + " solder mask, copper under it a shade lighter" +
                        (selected(l, outer) && layer_has_pour(f, outer)
                             ? " (zone pours a little less, so the tracks and pads in them stand out)"
                             : "") +
                        ", exposed copper (pads and other mask openings) in the finish");
    std::vector<std::string> bare;
    bool bare_pour = false;
    for (CopperLayer c : l.copper) {
      if (l.mask && c == outer) continue;
      bare.emplace_back(copper_layer_name(c));
      bare_pour = bare_pour || layer_has_pour(f, c);
    }
    if (!bare.empty())
      entries.push_back("copper " + join(bare, ", ") + " as bare copper on the laminate (" +
                        (bare_pour ? "zone pours a shade darker than tracks and pads, " : "") +
                        "the layer nearest the eye solid, the others paler)");
    if (l.silkscreen) entries.push_back("the " + side + " silkscreen as printed (cut back from pads)");
    if (l.copper_or_mask) entries.emplace_back("see-through drill holes");
  }
  if (l.paste)
    entries.push_back("the " + side + " solder paste in gray, as the stencil prints it (cut back " + format_mm(0.15) +
                      " mm around drilled holes in pads, such as thermal vias)");
  if (l.fab) entries.push_back("the " + side + " fab drawing (part outlines) in gray");
  if (l.courtyards)
    entries.push_back("the " + side + " courtyards (the room each part claims) as " + (diagram ? "teal" : "pink") +
                      " outlines");
  entries.emplace_back(diagram ? "the board's edge in dark gold" : "the board's edge as a dark line");
  return "Shown: " + join(entries, "; ") + "." + note;
}

std::string zone_pours_sentence(const LegendFacts& f) {
  const kv_board::BuiltBoard& b = *f.board->board;
  std::vector<std::size_t> nets;
  std::vector<std::vector<kv_board::CopperCode>> layers;
  for (const auto& fill : f.board->fills) {
    if (fill.layer > 3 || !selected(*f.layers, static_cast<CopperLayer>(fill.layer)) || !fill_has_copper(fill)) continue;
    const auto it = std::find(nets.begin(), nets.end(), fill.net);
    const std::size_t g = static_cast<std::size_t>(it - nets.begin());
    if (it == nets.end()) nets.push_back(fill.net), layers.emplace_back();
    if (std::find(layers[g].begin(), layers[g].end(), fill.layer) == layers[g].end()) layers[g].push_back(fill.layer);
  }
  if (nets.empty()) return {};
  const auto stack_pos = [&](kv_board::CopperCode c) {
    const auto it = std::find(b.copper_layers.begin(), b.copper_layers.end(), c);
    return it == b.copper_layers.end() ? -1 : static_cast<long>(it - b.copper_layers.begin());
  };
  std::vector<std::string> groups;
  for (std::size_t g = 0; g < nets.size(); ++g) {
    auto codes = layers[g];
    std::stable_sort(codes.begin(), codes.end(), [&](auto x, auto y) { return stack_pos(x) < stack_pos(y); });
    std::vector<std::string> names;
    for (auto c : codes) names.emplace_back(copper_layer_name(static_cast<CopperLayer>(c)));
    const std::string net = nets[g] < b.nets.size() ? b.nets[nets[g]].name : std::string();
    groups.push_back(net + " on " + join_with_and_render(names));
  }
  return "Zone pours: " + join(groups, "; ") + ".";
}

std::string isolation_sentence(const kv_board::BuiltBoard& b) {
  if (b.barriers.empty()) return {};
  const auto net_list = [&](const std::vector<std::size_t>& nets) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < nets.size() && i < 6; ++i)
      names.push_back(nets[i] < b.nets.size() ? b.nets[nets[i]].name : std::string());
    if (nets.size() > 6) names.push_back(std::to_string(nets.size() - 6) + " more");
    return join_with_and_render(names);
  };
  std::vector<std::string> entries;
  for (const auto& barrier : b.barriers) {
    std::vector<std::string> parts;
    for (std::size_t p : barrier.parts)
      if (p < b.parts.size()) parts.push_back(b.parts[p].designator);
    entries.push_back("the barrier" + (parts.empty() ? std::string() : " across " + join_with_and_render(parts)) +
                      " keeps copper of its field side (" + net_list(barrier.field) + ") at least " +
                      format_mm(static_cast<double>(barrier.gap) * 1e-6) + " mm from copper of its logic side (" +
                      net_list(barrier.logic) + ") on every layer");
  }
  return "Isolation: " + join(entries, "; ") + "; the checks mark anything closer as an `isolation` error.";
}

std::string view_sentence(const LegendFacts& f) {
  const std::string region = describe_box_mm(f.view);
  if (!f.focus || f.focus->kind == FocusView::Kind::WholeBoard) return "The view spans " + region + ".";
  const BoxMm& t = f.focus->target;
  return "Zoomed to " + f.focus->label + ", " + format_mm(t.max_x - t.min_x) + " \u00d7 " + format_mm(t.max_y - t.min_y) +
         " mm, with " + format_mm(f.focus->margin) + " mm around it; the view spans " + region + ".";
}

std::string net_summary(const LegendFacts& f, std::size_t net) {
  const kv_board::BuiltBoard& b = *f.board->board;
  std::uint64_t pads = 0, tracks = 0, vias = 0, pours = 0;
  for (const auto& pad : b.pads)
    if (pad.net == net && pad.part < b.parts.size() && b.parts[pad.part].placed) ++pads;
  double length = 0;
  for (const auto& t : b.tracks)
    if (t.net == net) {
      ++tracks;
      for (const auto& piece : t.pieces) length += kv_board::path_element_length(piece);
    }
  for (const auto& v : b.vias) vias += v.net == net;
  for (const auto& fill : f.board->fills) pours += fill.net == net;
  std::vector<std::string> items{plural(pads, "pad")};
  if (tracks > 0) items.push_back(plural(tracks, "track") + " (" + format_mm(length * 1e-6) + " mm)");
  if (vias > 0) items.push_back(plural(vias, "via"));
  if (!f.board->fills.empty() && pours > 0) items.push_back(plural(pours, "pour"));
  if (f.board->connectivity && net < f.board->connectivity->nets.size() && f.board->connectivity->nets[net].unrouted > 0)
    items.push_back(std::to_string(f.board->connectivity->nets[net].unrouted) + " unrouted");
  return "net " + b.nets[net].name + " (" + join(items, ", ") + ")";
}

std::string highlight_sentence(const LegendFacts& f) {
  if (f.highlighted_nets.empty()) return {};
  std::vector<std::string> entries;
  for (std::size_t n : f.highlighted_nets) entries.push_back(net_summary(f, n));
  return "Highlighted in their layers' colors: " + join_with_and_render(entries) + "; everything else is dimmed.";
}

std::string pair_lengths_sentence(const LegendFacts& f) {
  if (f.highlighted_nets.size() != 2) return {};
  const kv_board::BuiltBoard& b = *f.board->board;
  const std::size_t a = f.highlighted_nets[0], c = f.highlighted_nets[1];
  const auto length_mm = [&](std::size_t net) {
    double sum = -0.0;
    for (const auto& t : b.tracks)
      if (t.net == net)
        for (const auto& piece : t.pieces) sum += kv_board::path_element_length(piece);
    return sum * 1e-6;
  };
  const double la = length_mm(a), lb = length_mm(c);
  const std::string& na = b.nets[a].name;
  const std::string& nb = b.nets[c].name;
  std::string lengths;
  if (la > 0 && lb > 0) {
    lengths = na + " and " + nb + ": track lengths " + format_mm(la) + " and " + format_mm(lb) + " mm, a difference of " +
              format_mm(std::abs(la - lb)) + " mm";
  } else if (la > 0) {
    lengths = na + " has " + format_mm(la) + " mm of track and " + nb + " none yet";
  } else if (lb > 0) {
    lengths = nb + " has " + format_mm(lb) + " mm of track and " + na + " none yet";
  } else {
    lengths = na + " and " + nb + " have no tracks yet";
  }
  std::string coupling;
  const std::size_t cls = b.nets[a].net_class;
  if (cls < b.classes.size() && b.classes[cls].pair && la > 0 && lb > 0 && b.pair_partner(a) == c) {
    const auto pitch = b.pair_pitch(a, c);
    const auto measured = pitch ? kv_board::pair_coupling(b, a, c) : std::nullopt;
    if (pitch && measured) {
      const kv_board::PairRules& pair = *b.classes[cls].pair;
      const kv_geom::Coord gap = *pitch - pair.width;
      const bool b_shorter = measured->length_b < measured->length_a;
      double smaller = std::numeric_limits<double>::infinity();
      for (double l : {measured->length_a, measured->length_b})
        if (!std::isnan(l)) smaller = std::min(smaller, l);
      const double pct = smaller > 0 && std::isfinite(smaller)
                             ? std::round(std::min(measured->coupled / smaller, 1.0) * 100)
                             : 0.0;
      coupling = "; their class `" + b.classes[cls].name + "` pairs them (" + format_mm(pair.width * 1e-6) +
                 " mm tracks with a " + format_mm(static_cast<double>(gap) * 1e-6) + " mm gap" +
                 (gap > pair.gap ? ", the class's " + format_mm(pair.gap * 1e-6) +
                                       " mm raised to the nets' clearance as the routers raise it"
                                 : std::string()) +
                 "), and " + format_mm(measured->coupled) + " mm of " + (b_shorter ? nb : na) + "'s track (" +
                 std::to_string(static_cast<long long>(pct)) + "%) runs beside " + (b_shorter ? na : nb) +
                 "'s at that gap";
    }
  }
  return lengths + coupling + ".";
}

std::string outlined_parts_sentence(const LegendFacts& f) {
  if (f.outlined_parts.empty()) return {};
  const kv_board::BuiltBoard& b = *f.board->board;
  const bool bottom_view = f.request->side == RenderSide::Bottom;
  std::vector<std::string> entries;
  for (std::size_t i : f.outlined_parts) {
    std::string e = b.part_phrase(i);
    const auto& p = b.parts[i];
    if (!p.placed) {
      e += ", not placed yet";
    } else if (p.bottom != bottom_view) {
      e += p.bottom ? ", on the bottom side" : ", on the top side";
    }
    entries.push_back(std::move(e));
  }
  return "Outlined in magenta: " + join_with_and_render(entries) + ".";
}

std::string ratsnest_sentence(const LegendFacts& f) {
  if (!f.request->ratsnest) return {};
  if (!f.ratsnest) return "Ratsnest: not available (the board's connectivity wasn't worked out).";
  const std::string q = f.highlighted_nets.empty() ? "" : " of the highlighted nets";
  const auto [drawn, total] = *f.ratsnest;
  if (total == 0) return "Ratsnest" + q + ": nothing left to route (every pad is connected).";
  return "Ratsnest" + q + ": " + plural(total, "connection") + " still to route" +
         (drawn < total ? " (" + std::to_string(drawn) + " in this view)" : std::string()) + ", drawn as " +
         (f.request->style == RenderStyle::Diagram ? "bright green" : "bright yellow") +
         " lines with a dot at each end, between the pads they should join.";
}

std::string designators_sentence(const LegendFacts& f) {
  if (!f.labels) return {};
  const std::uint64_t n = f.labels->already_named, k = f.labels->left_out;
  const bool diagram = f.request->style == RenderStyle::Diagram;
  const std::string own = n > 0 ? std::to_string(n) + " part" + (n == 1 ? " is" : "s are") + " named by " +
                                      (n == 1 ? "its" : "their") + " own reference text on the drawn silkscreen or fab layer; "
                                : std::string();
  const std::string style = !diagram ? "white on a dark tag (not part of the silkscreen)"
                            : f.labels->far_side > 0 ? "dark on a white tag (blue lettering for parts on the far side)"
                                                     : "dark on a white tag";
  return "Designators: " + own + (n > 0 ? "the others" : "parts") + " carry a tag at " + (n > 0 ? "their" : "each part's") +
         " center, " + style + (f.outlined_parts.empty() ? "" : "; outlined parts' tags are magenta") +
         (k > 0 ? "; " + std::to_string(k) + " crowded tag" + (k == 1 ? " is" : "s are") + " left out (zoom in to read them)"
                : std::string()) +
         ".";
}

std::string findings_block(const LegendFacts& f) {
  const std::uint64_t n = f.findings_elsewhere;
  const std::string rest = n > 0 ? " " + std::to_string(n) + " more finding" + (n == 1 ? " lies" : "s lie") +
                                       " outside this view or not at one place on the board."
                                 : std::string();
  if (f.markers.empty()) return "Check findings: none in this view." + rest;
  const auto& findings = f.board->findings;
  std::uint64_t counts[3] = {0, 0, 0}, waived = 0;
  for (const FindingMarker& m : f.markers) {
    const auto& d = findings[m.finding];
    if (d.waived) {
      ++waived;
    } else {
      ++counts[static_cast<std::size_t>(d.severity) % 3];
    }
  }
  static constexpr std::string_view kWords[] = {"error", "warning", "note"};
  std::vector<std::string> tally;
  for (int k = 0; k < 3; ++k)
    if (counts[k] > 0) tally.push_back(plural(counts[k], kWords[k]));
  if (waived > 0) tally.push_back(std::to_string(waived) + " waived");
  std::vector<std::string> lines;
  lines.push_back("Check findings in this view, numbered as in the report (" + join_with_and_render(tally) +
                  "; red = error, orange = warning, blue = note, gray = waived; each numbered badge sits on its spot, "
                  "or beside it with a line to a dot on the spot):");
  for (const FindingMarker& m : f.markers) {
    const auto& d = findings[m.finding];
    std::string at;
    if (m.has_position)
      at = " (at " + format_mm(m.x) + ", " + format_mm(m.y) + (m.placed ? ")" : "; no room for its badge)");
    lines.push_back(std::to_string(m.finding + 1) + ". [" +
                    (d.waived ? std::string("waived") : std::string(kWords[static_cast<std::size_t>(d.severity) % 3])) +
                    "] `" + d.id + "`: " + d.message + at);
  }
  if (f.findings_in_view > f.markers.size())
    lines.push_back("\u2026and " + std::to_string(f.findings_in_view - f.markers.size()) +
                    " more in this view, not marked; zoom in to see them.");
  if (!rest.empty()) lines.push_back(rest.substr(1));
  return join(lines, "\n");
}

std::string silkscreen_checks(const LegendFacts& f) {
  static constexpr std::string_view kPhrases[] = {
      "overlapping", "past the board's edge", "without a pin-1 mark that shows", "too thin or small to print well",
      "cut where they cross pads (the fab files clip them there, so pads stay clean)"};
  const auto category = [](std::string_view rule) -> int {
    if (rule == "designator-overlap" || rule == "silk-overlap" || rule == "legend-overlap") return 0;
    if (rule == "silk-edge") return 1;
    if (rule == "pin1-mark") return 2;
    if (rule == "silk-text-height" || rule == "silk-width") return 3;
    if (rule == "silk-over-mask") return 4;
    return -1;
  };
  const std::string layer = f.layers->side == RenderSide::Top ? "F.Silkscreen" : "B.Silkscreen";
  const kv_board::BuiltBoard& b = *f.board->board;
  std::vector<std::string> entries[5];
  for (const auto& d : f.board->findings) {
    const int c = category(d.rule);
    if (c < 0) continue;
    const bool on_side = d.id.find(layer) != std::string::npos ||
                         std::any_of(d.places.begin(), d.places.end(), [&](const auto& p) { return p.layer == layer; });
    if (!on_side || d.waived) continue;
    const auto spot = std::find_if(d.places.begin(), d.places.end(), [](const auto& p) { return p.at.has_value(); });
    if (spot == d.places.end()) continue;
    const auto [x, y] = *spot->at;
    if (!(x >= f.view.min_x && x <= f.view.max_x && y >= f.view.min_y && y <= f.view.max_y)) continue;
    std::vector<std::string> names;
    for (const auto& p : d.places) {
      std::string name;
      if (p.kind == kv_board::DrcPlaceKind::Component) {
        const auto part = std::find_if(b.parts.begin(), b.parts.end(),
                                       [&](const auto& bp) { return bp.id == p.item && !bp.designator.empty(); });
        name = part != b.parts.end() ? part->designator : "`" + p.item + "`";
      } else if (p.kind == kv_board::DrcPlaceKind::Marking) {
        name = "`" + p.item + "`";
      }
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    entries[c].push_back(names.empty() ? "`" + d.id + "`" : join(names, " with "));
  }
  std::vector<NamedList> lists;
  for (int c = 0; c < 5; ++c) lists.push_back({entries[c], kPhrases[c]});
  const auto texts = legend_list_lines(lists);
  if (texts.empty()) return "Silkscreen checks: nothing found in this view.";
  return "Silkscreen checks in this view (`markers: true` numbers them on the picture): " + join(texts, "; ") + ".";
}

std::string unplaced_sentence(const kv_board::BuiltBoard& b) {
  std::vector<std::string> phrases;
  std::size_t more = 0;
  for (std::size_t i = 0; i < b.parts.size(); ++i) {
    if (b.parts[i].placed) continue;
    if (phrases.size() < 12) {
      phrases.push_back(b.part_phrase(i));
    } else {
      ++more;
    }
  }
  if (phrases.empty()) return {};
  return "Not placed yet, so waiting beside the board: " + join(phrases, ", ") +
         (more > 0 ? " and " + std::to_string(more) + " more" : std::string()) + ".";
}

std::string board_legend(const LegendFacts& f) {
  std::vector<std::string> lines;
  lines.push_back(orientation_sentence(f));
  lines.push_back(grid_sentence(f.grid_step));
  lines.push_back(board_summary_sentence(*f.board->board));
  lines.push_back(shown_sentence(f));
  if (auto z = zone_pours_sentence(f); !z.empty()) lines.push_back(std::move(z));
  if (auto i = isolation_sentence(*f.board->board); !i.empty()) lines.push_back(std::move(i));
  lines.push_back(view_sentence(f));
  const std::string checks = f.findings_selected ? findings_block(f)
                             : f.layers->silkscreen ? silkscreen_checks(f)
                                                    : std::string();
  for (auto sentence : {highlight_sentence(f), pair_lengths_sentence(f), outlined_parts_sentence(f),
                        ratsnest_sentence(f), designators_sentence(f), checks, unplaced_sentence(*f.board->board)})
    if (!sentence.empty()) lines.push_back(std::move(sentence));
  return join(lines, "\n");
}

}  // namespace kv_render
