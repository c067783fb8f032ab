// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "design/library_update.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "design/access.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-library/snapshot.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/error.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/text.hpp"
#include "library/kicad_parts.hpp"
#include "library/merge.hpp"
#include "platform/blocking_pool.hpp"

namespace korvane {

std::expected<std::vector<std::string>, std::string> update_ids(std::vector<std::string> ids) {
  for (std::string& id : ids) id = std::string(kv_model::trim_white_space(id));
  std::erase_if(ids, [](const std::string& id) { return id.empty(); });
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return std::unexpected(std::string(NOTHING_TO_UPDATE));
  return ids;
}

namespace {

bool blank(std::string_view text) {
  return kv_model::trim_white_space(text).empty();
}

std::string counted(std::uint64_t n, std::string_view word) {
  std::string out = std::to_string(n) + " " + std::string(word);
  if (n != 1) out += "s";
  return out;
}

// The name of a pinned item, or none when the snapshot pins no item of that id.
std::optional<std::string> item_name(const kv_library::Snapshot& snapshot, const std::string& id) {
  if (auto it = snapshot.parts.find(id); it != snapshot.parts.end()) return it->second.part.name;
  if (auto it = snapshot.blocks.find(id); it != snapshot.blocks.end())
    return it->second.block.name;
  if (auto it = snapshot.interfaces.find(id); it != snapshot.interfaces.end())
    return it->second.interface.name;
  return std::nullopt;
}

}  // namespace

std::string library_update_label(const std::vector<std::string>& ids,
                                 const std::vector<std::string>& names, std::uint64_t tracks,
                                 std::uint64_t vias) {
  std::string label;
  if (ids.size() == 1) {
    const std::string& name = names.empty() ? ids.front() : names.front();
    label = "Use the library's newer " + (blank(name) ? ids.front() : name);
  } else {
    label = "Use the library's newer versions of " + std::to_string(ids.size()) + " items";
  }
  if (tracks == 0 && vias == 0) return label;
  label += ", removing ";
  if (tracks != 0) label += counted(tracks, "track");
  if (tracks != 0 && vias != 0) label += " and ";
  if (vias != 0) label += counted(vias, "via");
  return label;
}

void collect_rip_up(const kv_board::BuiltBoard& board, const std::set<std::string>& parts,
                    RipUp& out) {
  using Kind = kv_board::CopperSource::Kind;
  std::vector<bool> chosen(board.pads.size(), false);
  for (const kv_board::BoardPart& part : board.parts) {
    if (!parts.contains(part.id)) continue;
    for (std::size_t p = part.pads.begin; p < part.pads.end && p < chosen.size(); ++p)
      chosen[p] = true;
  }
  for (const kv_board::CopperItem& pad : board.copper) {
    if (pad.source.kind != Kind::Pad || pad.source.index >= chosen.size() ||
        !chosen[pad.source.index])
      continue;
    const auto slot = std::ranges::find(board.copper_layers, pad.layer);
    if (slot == board.copper_layers.end()) continue;
    const auto tree = static_cast<std::size_t>(slot - board.copper_layers.begin());
    if (tree >= board.copper_trees.size()) continue;
    for (std::size_t q : board.copper_trees[tree].query(pad.stroke.bounds())) {
      if (q >= board.copper.size()) continue;
      const kv_board::CopperItem& other = board.copper[q];
      if (other.layer != pad.layer) continue;
      if (other.source.kind == Kind::TrackPiece) {
        if (other.source.index >= board.tracks.size()) continue;
        const kv_board::BoardTrack& track = board.tracks[other.source.index];
        if (track.locked || out.tracks.contains(track.id)) continue;
        if (kv_board::strokes_touch(pad.stroke, other.stroke)) out.tracks.insert(track.id);
      } else if (other.source.kind == Kind::Via) {
        if (other.source.index >= board.vias.size()) continue;
        const kv_board::BoardVia& via = board.vias[other.source.index];
        if (via.locked || out.vias.contains(via.id)) continue;
        if (kv_board::strokes_touch(pad.stroke, other.stroke)) out.vias.insert(via.id);
      }
    }
  }
}

std::set<std::string> changed_parts(const kv_board::BuiltBoard& after,
                                    const kv_board::BuiltBoard& before) {
  std::map<std::string_view, const kv_board::BoardPart*> old_parts;
  for (const kv_board::BoardPart& part : before.parts) {
    if (part.placed) old_parts.emplace(part.designator, &part);
  }
  const auto same_pad = [](const kv_board::BoardPad& a, const kv_board::BoardPad& b) {
    return a.number == b.number && a.shape == b.shape && a.position == b.position &&
           a.layers == b.layers && a.hole == b.hole;
  };
  std::set<std::string> out;
  for (const kv_board::BoardPart& part : after.parts) {
    if (!part.placed) continue;
    const auto old = old_parts.find(part.designator);
    if (old == old_parts.end()) continue;
    const kv_board::BoardPart& was = *old->second;
    bool changed = part.footprint != was.footprint ||
                   part.pads.end - part.pads.begin != was.pads.end - was.pads.begin;
    for (std::size_t i = 0; !changed && part.pads.begin + i < part.pads.end; ++i) {
      const std::size_t a = part.pads.begin + i;
      const std::size_t b = was.pads.begin + i;
      changed = a >= after.pads.size() || b >= before.pads.size() ||
                !same_pad(after.pads[a], before.pads[b]);
    }
    if (changed) out.insert(part.designator);
  }
  return out;
}

std::set<std::string> parts_with_designators(const kv_board::BuiltBoard& board,
                                             const std::set<std::string>& designators) {
  std::set<std::string> out;
  for (const kv_board::BoardPart& part : board.parts) {
    if (designators.contains(part.designator)) out.insert(part.id);
  }
  return out;
}

std::set<std::string> parts_using_items(const kv_circuit::Circuit& circuit,
                                        const std::vector<std::string>& ids) {
  const std::set<std::string> wanted(ids.begin(), ids.end());
  std::map<std::string_view, const kv_circuit::BlockInstance*> instances;
  for (const kv_circuit::BlockInstance& block : circuit.blocks) instances.emplace(block.path, &block);
  // Whether the instance or one it sits in uses a renewed block; the walk up ends at the
  // top, and a parent chain that loops is cut after as many steps as there are instances.
  auto in_renewed_block = [&](const std::optional<std::string>& path) {
    std::optional<std::string_view> at = path;
    for (std::size_t steps = 0; at && steps <= instances.size(); ++steps) {
      auto it = instances.find(*at);
      if (it == instances.end()) return false;
      if (wanted.contains(it->second->block)) return true;
      at = it->second->parent;
    }
    return false;
  };
  std::set<std::string> out;
  for (const kv_circuit::Component& component : circuit.components) {
    if (wanted.contains(component.part) || in_renewed_block(component.block))
      out.insert(component.path);
  }
  return out;
}

namespace {

// Runs `work` on the blocking pool and awaits it; a throw becomes the build's "stopped
// unexpectedly" sentence.
template <class Work>
Task<std::expected<std::invoke_result_t<Work&>, std::string>> blocking(Runtime& runtime,
                                                                       Work work) {
  auto handle = runtime.spawn_blocking(std::move(work));
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  if (!joined) co_return std::unexpected(stopped_unexpectedly("The build", joined.error()));
  co_return std::move(*joined);
}

struct Renewed {
  SharedProjectLibrary library;
  std::vector<std::string> names;
};

}  // namespace

Task<std::expected<LibraryUpdate, std::string>> update_library_parts(
    Runtime& runtime, Desktop& desktop, std::string project_id, std::vector<std::string> ids,
    bool rip_up, const ChangeContext& change) {
  auto sorted = update_ids(std::move(ids));
  if (!sorted) co_return std::unexpected(std::move(sorted.error()));
  const std::vector<std::string> items = std::move(*sorted);

  // The project's libraries, and a library record of its own whose snapshot has the
  // items renewed: the project's record is left as it is until the commit re-pins it.
  auto prepared = co_await blocking(
      runtime, [&]() -> std::expected<std::pair<BuildLibrary, Renewed>, std::string> {
        BuildLibrary current = project_build_library(desktop, project_id);
        SharedSnapshot held =
            current.project && current.project->overlay ? current.project->overlay->snapshot()
                                                        : nullptr;
        const kv_library::Snapshot* pinned = held ? held->items() : nullptr;
        if (pinned == nullptr) return std::unexpected(std::string(NO_PINNED_LIBRARY));
        // The KiCad parts the design names join the shared library first; what they
        // can't supply the build reports.
        add_kicad_parts_for_design(*current.base, change.design);
        kv_library::Snapshot copy = *pinned;
        {
          const LibraryReadGuard library = current.base->read_library();
          if (auto refused = copy.update(*library, items))
            return std::unexpected(std::move(*refused));
        }
        Renewed renewed;
        for (const std::string& id : items)
          renewed.names.push_back(item_name(*pinned, id).value_or(id));
        renewed.library = std::make_shared<ProjectLibrary>();
        renewed.library->assets = current.project->assets;
        renewed.library->overlay->set(std::nullopt, make_snapshot(std::move(copy)));
        return std::pair(std::move(current), std::move(renewed));
      });
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  if (!*prepared) co_return std::unexpected(std::move(prepared->error()));
  BuildLibrary current = std::move((*prepared)->first);
  Renewed renewed = std::move((*prepared)->second);
  const BuildLibrary with_renewed{current.base, renewed.library};
  std::shared_ptr<BuildContext> context = project_build_context(desktop, project_id);

  auto building = build_design_async(runtime, change.design, with_renewed, context,
                                     change.ticket.token, false);
  std::expected<DesignBuild, std::string> built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));

  RipUp removed;
  if (rip_up) {
    auto building_old =
        build_design_async(runtime, change.design, current, context, change.ticket.token, false);
    std::expected<DesignBuild, std::string> before = co_await std::move(building_old);
    if (!before) co_return std::unexpected(std::move(before.error()));
    if (before->board && built->board) {
      const kv_board::BuiltBoard& old_board = *before->board->board;
      const kv_board::BuiltBoard& new_board = *built->board->board;
      const std::set<std::string> changed = changed_parts(new_board, old_board);
      if (!changed.empty()) {
        collect_rip_up(old_board, parts_with_designators(old_board, changed), removed);
        collect_rip_up(new_board, parts_with_designators(new_board, changed), removed);
      }
    }
    if (!removed.tracks.empty() || !removed.vias.empty()) {
      kv_json::Array tracks(removed.tracks.begin(), removed.tracks.end());
      kv_json::Array vias(removed.vias.begin(), removed.vias.end());
      kv_json::Object layout;
      layout.insert("removeTracks", kv_json::Value(std::move(tracks)));
      layout.insert("removeVias", kv_json::Value(std::move(vias)));
      kv_json::Object record;
      record.insert("layout", kv_json::Value(std::move(layout)));
      auto changes = kv_model::parse_changes(kv_json::Value(std::move(record)));
      if (!changes) co_return std::unexpected(kv_model::to_string(changes.error()));
      auto applied = kv_model::apply_changes(change.design, std::move(*changes));
      if (!applied) co_return std::unexpected(kv_model::to_string(applied.error()));
      auto rebuilding = build_design_async(runtime, std::move(*applied), with_renewed, context,
                                           change.ticket.token, false);
      built = co_await std::move(rebuilding);
      if (!built) co_return std::unexpected(std::move(built.error()));
    }
  }
  // The final build's thumbnail is rendered here on the blocking pool once the render
  // tool exists.
  co_return LibraryUpdate{
      std::move(*built),
      library_update_label(items, renewed.names, removed.tracks.size(), removed.vias.size())};
}

}  // namespace korvane
