// The layout section of a change: placements, designator placements and pin legends
// by key, then the router's output, then the six id lists, in that order.
#include <array>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "kv-model/patch.hpp"
#include "kv-model/patch_merge.hpp"
#include "kv-model/prune.hpp"

namespace kv_model {
namespace {

constexpr std::array<std::string_view, 6> LAYOUT_ANCHORED{"constraints", "tracks",   "vias",
                                                          "zones",       "keepouts", "graphics"};

constexpr auto PATH_TEXT = [](const PartPath& key) -> const std::string& { return key.text(); };

// Appends the router's new items of one kind: each on a rerouted net, with an id no
// item of the list holds at that moment, and marked automatic.
template <class Item>
void add_routed(ModelErrors& errors, std::vector<Item>& list, std::vector<Item>& items,
                const std::vector<std::string>& nets, std::string_view path,
                std::string_view kind) {
  if (items.empty()) return;
  const std::unordered_set<std::string_view> rerouted(nets.begin(), nets.end());
  const auto labels = entry_labels(items, BY_ID);
  // Views into the list's ids: room is made first so appending never moves them.
  list.reserve(list.size() + items.size());
  std::unordered_set<std::string_view> ids;
  ids.reserve(list.size() + items.size());
  for (const auto& item : list) ids.insert(item.id);
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    const std::string here = entry_path(path, labels[i], i);
    if (!nets.empty() && !rerouted.contains(item.net)) {
      add_error(errors, here + ".net",
                "`" + item.net + "` isn't one of the nets being rerouted (`autoRoutes.nets`)");
      continue;
    }
    if (ids.contains(item.id)) {
      add_error(
          errors, here + ".id",
          "`" + item.id + "` is already the id of a " + std::string(kind) + " the router keeps");
      continue;
    }
    item.auto_routed = true;
    list.push_back(std::move(item));
    ids.insert(list.back().id);
  }
}

// The router's output under the path of its record (layout.autoRoutes, or the bare
// key when the layout section is patched at the root).
void auto_routes_at(ModelErrors& errors, std::vector<Track>& tracks, std::vector<Via>& vias,
                    AutoRoutes&& routes, std::string_view path) {
  drop_router_output(tracks, routes.nets);
  drop_router_output(vias, routes.nets);
  add_routed(errors, tracks, routes.tracks, routes.nets, error_path_push(path, "tracks"), "track");
  add_routed(errors, vias, routes.vias, routes.nets, error_path_push(path, "vias"), "via");
}

}  // namespace

void apply_auto_routes(ModelErrors& errors, std::vector<Track>& tracks, std::vector<Via>& vias,
                       AutoRoutes&& routes) {
  auto_routes_at(errors, tracks, vias, std::move(routes), "layout.autoRoutes");
}

void patch_pin_legends(ModelErrors& errors,
                       std::map<PartPath, std::map<std::string, LegendPlacement>>& legends,
                       std::vector<std::string>&& removals,
                       std::map<PartPath, std::map<std::string, LegendPlacement>>&& additions,
                       std::string_view removals_path, std::string_view additions_path) {
  // What the removals named: whole parts, and single pins of parts.
  std::set<PartPath> whole;
  std::set<std::pair<PartPath, std::string>> pins;
  for (std::size_t i = 0; i < removals.size(); ++i) {
    const std::string& text = removals[i];
    const std::size_t hash = text.find('#');
    auto part = parse_part_path(std::string_view(text).substr(0, hash));
    if (!part) {
      add_error(errors, index_path(removals_path, i), part.error());
      continue;
    }
    bool removed = false;
    auto entry = legends.find(*part);
    if (hash == std::string::npos) {
      if (entry != legends.end()) {
        legends.erase(entry);
        removed = true;
      }
      whole.insert(std::move(*part));
    } else {
      std::string pin = text.substr(hash + 1);
      if (entry != legends.end()) {
        removed = entry->second.erase(pin) > 0;
        if (entry->second.empty()) legends.erase(entry);
      }
      pins.emplace(std::move(*part), std::move(pin));
    }
    if (!removed) {
      add_error(errors, index_path(removals_path, i),
                "there's no pin legend placement for `" + text + "` to remove");
    }
  }
  for (auto& [part, placements] : additions) {
    for (auto& [pin, placement] : placements) {
      if (whole.contains(part) || pins.contains({part, pin})) {
        add_error(errors, error_path_push(error_path_push(additions_path, part.text()), pin),
                  "`" + part.text() + "#" + pin + "` is removed and edited in one change");
        continue;
      }
      legends[part].insert_or_assign(pin, std::move(placement));
    }
  }
}

void patch_layout(ModelErrors& errors, Design& design, LayoutChanges&& changes,
                  std::string_view path) {
  Layout& layout = design.layout;
  const std::string anchors_path = error_path_push(path, "insertBefore");
  check_insert_before_keys(errors, anchors_path, changes.insert_before, LAYOUT_ANCHORED);
  auto at = [&](std::string_view key) { return error_path_push(path, key); };

  patch_keyed_map(errors, layout.place, changes.place, changes.remove_place, at("place"),
                  at("removePlace"), "placement", PATH_TEXT);
  patch_keyed_map(errors, layout.designators, changes.designators, changes.remove_designators,
                  at("designators"), at("removeDesignators"), "designator placement", PATH_TEXT);
  patch_pin_legends(errors, layout.legends, std::move(changes.remove_legends),
                    std::move(changes.legends), at("removeLegends"), at("legends"));
  if (changes.auto_routes) {
    auto_routes_at(errors, layout.tracks, layout.vias, std::move(*changes.auto_routes),
                   at("autoRoutes"));
  }

  auto list = [&](auto& items, auto& entries, const std::vector<std::string>& removals,
                  std::string_view entries_key, std::string_view removals_key,
                  std::string_view kind) {
    patch_keyed_list(
        errors, items, entries, removals, anchor_of(changes.insert_before, entries_key),
        ListPaths{at(entries_key), at(removals_key), error_path_push(anchors_path, entries_key)},
        kind, BY_ID);
  };
  list(layout.constraints, changes.constraints, changes.remove_constraints, "constraints",
       "removeConstraints", "constraint");
  list(layout.tracks, changes.tracks, changes.remove_tracks, "tracks", "removeTracks", "track");
  list(layout.vias, changes.vias, changes.remove_vias, "vias", "removeVias", "via");
  list(layout.zones, changes.zones, changes.remove_zones, "zones", "removeZones", "zone");
  list(layout.keepouts, changes.keepouts, changes.remove_keepouts, "keepouts", "removeKeepouts",
       "keepout");
  list(layout.graphics, changes.graphics, changes.remove_graphics, "graphics", "removeGraphics",
       "graphic");
}

}  // namespace kv_model
