// The board and layout sections of the whole-design check.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "kv-model/check.hpp"
#include "kv-model/check_support.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/text.hpp"

namespace kv_model {

using check_detail::backquoted;
using check_detail::list_ids;
using check_detail::list_keys;
using check_detail::number_text;

namespace {

bool is_asset_id(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void check_asset(CheckContext& ctx, std::string path, std::string_view asset) {
  if (!is_asset_id(asset)) {
    ctx.add(
        std::move(path),
        backquoted(asset) + " is not an asset id: 1 to 64 lowercase letters, digits, `-` or `_`");
  }
}

bool is_process_id(std::string_view text) {
  if (text.size() > 60) return false;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return is_lower_slug(text.substr(0, slash)) && is_lower_slug(text.substr(slash + 1), ".");
}

bool is_copper_weight(double ounces) {
  return ounces >= 0.5 && ounces <= 8 && std::floor(2 * ounces) == 2 * ounces;
}

bool is_legend_pin(std::string_view pin) {
  if (pin.empty() || pin.size() > 16) return false;
  for (const char c : pin) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void check_net_field(CheckContext& ctx, std::string_view item, std::string_view net) {
  if (auto ok = check_net_name(net); !ok) ctx.add(key_path(item, "net"), ok.error());
}

// A list of part or block paths inside a constraint.
void check_constraint_parts(CheckContext& ctx, std::string_view path,
                            const std::vector<PartPath>& parts) {
  if (parts.empty()) ctx.add(std::string(path), "list at least one part");
  check_count(ctx, std::string(path), parts.size(), 200, "parts in one constraint");
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& text = parts[i].text();
    const std::string at = index_path(path, i);
    if (auto problem = part_path_problem(ctx, text)) ctx.add(at, *problem);
    if (!seen.insert(text).second) ctx.add(at, backquoted(text) + " is listed twice");
  }
}

void check_two_ends(CheckContext& ctx, std::string_view item, std::string_view first_key,
                    const PartPath& first, std::string_view second_key, const PartPath& second,
                    std::string_view itself) {
  if (auto problem = part_path_problem(ctx, first.text())) {
    ctx.add(key_path(item, first_key), *problem);
  }
  if (auto problem = part_path_problem(ctx, second.text())) {
    ctx.add(key_path(item, second_key), *problem);
  }
  if (first.text() == second.text()) ctx.add(std::string(item), itself);
}

void check_constraints(CheckContext& ctx, std::string_view layout_path) {
  const auto& constraints = ctx.design.layout.constraints;
  const std::string list = key_path(layout_path, "constraints");
  check_count(ctx, list, constraints.size(), 500, "constraints");
  const auto id_of = [](const PlacementConstraint& c) { return std::string_view(c.id); };
  const auto keys = list_keys(constraints, id_of);
  check_item_ids(ctx, list, list_ids(constraints, id_of), keys);
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    const std::string item = item_path(list, keys, i);
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, NearConstraint>) {
            check_two_ends(ctx, item, "near", c.near, "to", c.to, "a part can't be near itself");
          } else if constexpr (std::is_same_v<T, AwayConstraint>) {
            check_two_ends(ctx, item, "away", c.away, "from", c.from,
                           "a part can't be away from itself");
          } else if constexpr (std::is_same_v<T, RegionConstraint>) {
            check_area_points(ctx, key_path(item, "region"), c.region);
            check_constraint_parts(ctx, key_path(item, "parts"), c.parts);
          } else if constexpr (std::is_same_v<T, OrientConstraint>) {
            if (c.orient.empty() || c.orient.size() > 8) {
              ctx.add(key_path(item, "orient"), "list 1 to 8 allowed rotations, such as [0, 180]");
            }
            check_constraint_parts(ctx, key_path(item, "parts"), c.parts);
          } else if constexpr (std::is_same_v<T, GroupConstraint>) {
            check_constraint_parts(ctx, key_path(item, "group"), c.group);
          } else {
            check_constraint_parts(ctx, key_path(item, "parts"), c.parts);
          }
        },
        constraints[i].kind);
  }
}

void check_tracks(CheckContext& ctx, std::string_view layout_path) {
  const auto& tracks = ctx.design.layout.tracks;
  const std::string list = key_path(layout_path, "tracks");
  std::uint64_t segments = 0;
  for (const Track& track : tracks) {
    if (!track.path.empty()) segments += track.path.size() - 1;
  }
  // Past the limit only the count is told: a runaway list would otherwise bury
  // every other finding.
  if (!check_count(ctx, list, segments, 20000, "track segments")) return;
  const auto id_of = [](const Track& t) { return std::string_view(t.id); };
  const auto keys = list_keys(tracks, id_of);
  check_item_ids(ctx, list, list_ids(tracks, id_of), keys);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const Track& track = tracks[i];
    const std::string item = item_path(list, keys, i);
    check_net_field(ctx, item, track.net);
    check_layer_on_board(ctx, key_path(item, "layer"), track.layer);
    const std::string path = key_path(item, "path");
    if (track.path.size() < 2) ctx.add(path, "a track's path needs at least two points");
    if (!track.path.empty() && std::holds_alternative<TrackArc>(track.path.front())) {
      ctx.add(index_path(path, 0),
              "a track starts at a point [x, y]; an arc continues from the point before it");
    }
    check_count(ctx, path, track.path.size(), 2000, "points in one track");
  }
}

void check_vias(CheckContext& ctx, std::string_view layout_path) {
  const auto& vias = ctx.design.layout.vias;
  const std::string list = key_path(layout_path, "vias");
  if (!check_count(ctx, list, vias.size(), 10000, "vias")) return;
  const auto id_of = [](const Via& v) { return std::string_view(v.id); };
  const auto keys = list_keys(vias, id_of);
  check_item_ids(ctx, list, list_ids(vias, id_of), keys);
  for (std::size_t i = 0; i < vias.size(); ++i) {
    const Via& via = vias[i];
    const std::string item = item_path(list, keys, i);
    check_net_field(ctx, item, via.net);
    if (via.layers &&
        !(via.layers->first == CopperLayer::Front && via.layers->last == CopperLayer::Back)) {
      ctx.add(key_path(item, "layers"),
              "Korvane makes through vias only: leave out `layers` (or write [\"F.Cu\", "
              "\"B.Cu\"])");
    }
  }
}

void check_zones(CheckContext& ctx, std::string_view layout_path) {
  const auto& zones = ctx.design.layout.zones;
  const std::string list = key_path(layout_path, "zones");
  check_count(ctx, list, zones.size(), 100, "zones");
  const auto id_of = [](const Zone& z) { return std::string_view(z.id); };
  const auto keys = list_keys(zones, id_of);
  check_item_ids(ctx, list, list_ids(zones, id_of), keys);
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const Zone& zone = zones[i];
    const std::string item = item_path(list, keys, i);
    check_net_field(ctx, item, zone.net);
    const std::string layers = key_path(item, "layers");
    if (zone.layers.empty()) ctx.add(layers, "a zone needs at least one copper layer");
    check_layer_list(ctx, layers, zone.layers);
    if (zone.outline) check_area_points(ctx, key_path(item, "outline"), *zone.outline);
    if (zone.priority > 100) ctx.add(key_path(item, "priority"), "priorities go from 0 to 100");
    if (zone.name) check_text(ctx, key_path(item, "name"), *zone.name, 60, "a name");
  }
}

void check_keepouts(CheckContext& ctx, std::string_view layout_path) {
  const auto& keepouts = ctx.design.layout.keepouts;
  const std::string list = key_path(layout_path, "keepouts");
  check_count(ctx, list, keepouts.size(), 200, "keepouts");
  const auto id_of = [](const Keepout& k) { return std::string_view(k.id); };
  const auto keys = list_keys(keepouts, id_of);
  check_item_ids(ctx, list, list_ids(keepouts, id_of), keys);
  for (std::size_t i = 0; i < keepouts.size(); ++i) {
    const Keepout& keepout = keepouts[i];
    const std::string item = item_path(list, keys, i);
    check_area_points(ctx, key_path(item, "outline"), keepout.outline);
    check_layer_list(ctx, key_path(item, "layers"), keepout.layers);
    const std::string forbid = key_path(item, "forbid");
    bool seen[4] = {false, false, false, false};
    for (std::size_t j = 0; j < keepout.forbid.size(); ++j) {
      bool& was = seen[static_cast<std::size_t>(keepout.forbid[j]) % 4];
      if (was) ctx.add(index_path(forbid, j), "listed twice");
      was = true;
    }
    if (keepout.name) check_text(ctx, key_path(item, "name"), *keepout.name, 60, "a name");
  }
}

void check_graphic_text(CheckContext& ctx, std::string path, std::string_view text) {
  const std::size_t count = char_count(text);
  if (count < 1 || count > 200) {
    ctx.add(std::move(path), "text has 1 to 200 characters");
    return;
  }
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decode_utf8(text, at);
    if ((c.code < 0x20 && c.code != U'\n') || (c.code >= 0x7F && c.code <= 0x9F)) {
      ctx.add(std::move(path), "text can't contain control characters other than line breaks");
      return;
    }
    at += c.size;
  }
}

void check_graphics(CheckContext& ctx, std::string_view layout_path) {
  const auto& graphics = ctx.design.layout.graphics;
  const std::string list = key_path(layout_path, "graphics");
  check_count(ctx, list, graphics.size(), 1000, "graphics");
  const auto id_of = [](const LayoutGraphic& g) { return std::string_view(g.id); };
  const auto keys = list_keys(graphics, id_of);
  check_item_ids(ctx, list, list_ids(graphics, id_of), keys);
  for (std::size_t i = 0; i < graphics.size(); ++i) {
    const LayoutGraphic& graphic = graphics[i];
    const std::string item = item_path(list, keys, i);
    const std::string layer = key_path(item, "layer");
    if (const std::optional<CopperLayer> copper = graphic.layer.copper()) {
      check_layer_on_board(ctx, layer, *copper);
    } else {
      switch (graphic.layer.value()) {
        case BoardLayer::FrontPaste:
        case BoardLayer::BackPaste:
        case BoardLayer::FrontCourtyard:
        case BoardLayer::BackCourtyard:
        case BoardLayer::EdgeCuts:
          ctx.add(layer, backquoted(graphic.layer.fmt()) +
                             " can't hold graphics: use a silkscreen, fab, mask or copper layer");
          break;
        default:
          break;
      }
    }
    if (const auto* text = std::get_if<TextGraphic>(&graphic.shape)) {
      check_graphic_text(ctx, key_path(item, "text"), text->text);
    } else if (const auto* polygon = std::get_if<PolygonGraphic>(&graphic.shape)) {
      check_polygon_points(ctx, key_path(item, "points"), polygon->points);
    } else if (const auto* svg = std::get_if<SvgGraphic>(&graphic.shape)) {
      check_asset(ctx, key_path(item, "asset"), svg->asset);
    }
  }
}

}  // namespace

void check_board_section(CheckContext& ctx, const Board& board) {
  const std::string section = ctx.section("board");

  const std::string outline = key_path(section, "outline");
  if (const auto* rect = std::get_if<RectOutline>(&board.outline)) {
    if (rect->corners && rect->chamfer) {
      ctx.add(outline, "give a rectangle `corners` (rounded) or `chamfer` (cut), not both");
    }
  } else if (const auto* polygon = std::get_if<PolygonOutline>(&board.outline)) {
    check_polygon_points(ctx, key_path(outline, "points"), polygon->points);
  } else if (const auto* svg = std::get_if<SvgOutline>(&board.outline)) {
    check_asset(ctx, key_path(outline, "asset"), svg->asset);
  }

  const std::string cutouts = key_path(section, "cutouts");
  check_count(ctx, cutouts, board.cutouts.size(), 200, "cutouts");
  const auto cutout_id = [](const Cutout& c) { return std::string_view(c.id); };
  const auto cutout_keys = list_keys(board.cutouts, cutout_id);
  check_item_ids(ctx, cutouts, list_ids(board.cutouts, cutout_id), cutout_keys);
  for (std::size_t i = 0; i < board.cutouts.size(); ++i) {
    check_area_points(ctx, item_path(cutouts, cutout_keys, i), board.cutouts[i].area);
  }

  if (board.layers != 1 && board.layers != 2 && board.layers != 4) {
    ctx.add(key_path(section, "layers"),
            "use 1, 2 or 4 copper layers, not " + std::to_string(board.layers));
  }

  const std::string copper = key_path(section, "copper");
  for (const auto& [key, ounces] :
       {std::pair<std::string_view, double>{"outer", board.copper.outer},
        std::pair<std::string_view, double>{"inner", board.copper.inner}}) {
    if (!is_copper_weight(ounces)) {
      ctx.add(key_path(copper, key),
              "copper weighs 0.5 to 8 oz in steps of 0.5, not " + number_text(ounces));
    }
  }

  if (board.process && !is_process_id(*board.process)) {
    ctx.add(key_path(section, "process"),
            backquoted(*board.process) + " is not a fab process id such as `jlcpcb/2-layer`");
  }

  const auto& classes = board.net_classes;
  const std::string list = key_path(section, "netClasses");
  check_count(ctx, list, classes.size(), 50, "net classes");
  const auto class_id = [](const NetClass& c) { return std::string_view(c.id); };
  const auto keys = list_keys(classes, class_id);
  check_item_ids(ctx, list, list_ids(classes, class_id), keys);
  // Entries are compared as texts, not as patterns: the first class to list each.
  std::unordered_map<std::string_view, std::string_view> listed_by;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const NetClass& net_class = classes[i];
    const std::string nets = key_path(item_path(list, keys, i), "nets");
    if (net_class.id == "default") {
      if (!net_class.nets.empty()) {
        ctx.add(nets,
                "the `default` class covers every net no other class lists: leave out its `nets`");
      }
    } else if (net_class.nets.empty()) {
      ctx.add(nets, "list the nets this class applies to (names, or patterns such as `USB_D*`)");
    }
    check_count(ctx, nets, net_class.nets.size(), 500, "nets in one class");
    for (std::size_t j = 0; j < net_class.nets.size(); ++j) {
      const std::string& entry = net_class.nets[j];
      const std::string at = index_path(nets, j);
      if (auto ok = check_net_pattern(entry); !ok) {
        ctx.add(at, ok.error());
        continue;
      }
      const auto [it, fresh] = listed_by.try_emplace(entry, net_class.id);
      if (fresh) continue;
      if (it->second == net_class.id) {
        ctx.add(at, backquoted(entry) + " is listed twice");
      } else {
        ctx.add(at, backquoted(entry) + " is already in class " + backquoted(it->second) +
                        ": a net belongs to one class");
      }
    }
  }
}

void check_layout(CheckContext& ctx, std::string_view layout_path) {
  const Layout& layout = ctx.design.layout;
  if (!ctx.design.board) {
    if (!layout.is_empty()) {
      ctx.add(std::string(layout_path),
              "the design has no board yet: add `board` (its outline) before placing or routing");
    }
    return;
  }

  const std::string place = key_path(layout_path, "place");
  check_count(ctx, place, layout.place.size(), 5000, "placements");
  for (const auto& [path, placement] : layout.place) {
    if (auto problem = part_path_problem(ctx, path.text())) {
      ctx.add(error_path_push(place, path.text()), *problem);
    }
  }

  const std::string designators = key_path(layout_path, "designators");
  check_count(ctx, designators, layout.designators.size(), 5000, "designator placements");
  for (const auto& [path, placement] : layout.designators) {
    check_part_ref(ctx, error_path_push(designators, path.text()), path.text(), "designators");
  }

  const std::string legends = key_path(layout_path, "legends");
  std::uint64_t legend_count = 0;
  for (const auto& [path, pins] : layout.legends) legend_count += pins.size();
  check_count(ctx, legends, legend_count, 5000, "pin legend placements");
  for (const auto& [path, pins] : layout.legends) {
    const std::string entry = error_path_push(legends, path.text());
    check_part_ref(ctx, entry, path.text(), "pin legends");
    for (const auto& [pin, legend] : pins) {
      const std::string at = error_path_push(entry, pin);
      if (!is_legend_pin(pin)) {
        ctx.add(at, backquoted(pin) +
                        " isn't a pin number: 1 to 16 letters, digits or `_ . -` (`1`, `A5`)");
      }
      if (legend.text) check_text(ctx, key_path(at, "text"), *legend.text, 16, "a pin legend");
    }
  }

  check_constraints(ctx, layout_path);
  check_tracks(ctx, layout_path);
  check_vias(ctx, layout_path);
  check_zones(ctx, layout_path);
  check_keepouts(ctx, layout_path);
  check_graphics(ctx, layout_path);
}

}  // namespace kv_model
