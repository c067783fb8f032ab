#pragma once

// Taking the library's newer versions of items a design pins: the project's snapshot
// entries renewed from the shared library, the design built against them, and, when
// asked, the tracks and vias that touch the renewed parts' pads ripped up first (a new
// footprint can leave them on the wrong copper). Nothing is written: the caller commits
// the build under the label it comes with.
//
//   auto updated = co_await update_library_parts(runtime, desktop, id, ids, false, change);
//   if (updated) store->commit_revision(ticket, updated->build.store_view(), ...);

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "design/build.hpp"
#include "platform/runtime.hpp"
#include "platform/task.hpp"

namespace korvane {

class Desktop;
struct ChangeContext;

inline constexpr std::string_view NOTHING_TO_UPDATE =
    "Choose what to take the library's newer version of.";
inline constexpr std::string_view NO_PINNED_LIBRARY =
    "This design doesn't pin library versions yet: open it again first.";

struct LibraryUpdate {
  DesignBuild build;
  std::string label;  // the revision's label
};

// The ids trimmed of white space, empty ones dropped, sorted with duplicates dropped;
// NOTHING_TO_UPDATE when none are left.
std::expected<std::vector<std::string>, std::string> update_ids(std::vector<std::string> ids);

// "Use the library's newer " and the item's name (its id when it has none, or only
// blanks) for one id; "Use the library's newer versions of N items" for several; then
// ", removing " and the ripped-up tracks and vias ("2 tracks and 1 via") when any were.
std::string library_update_label(const std::vector<std::string>& ids,
                                 const std::vector<std::string>& names, std::uint64_t tracks,
                                 std::uint64_t vias);

// The ids of the unlocked tracks and vias of the board that touch, on their own copper
// layer, a pad of one of the named parts (board part ids).
struct RipUp {
  std::set<std::string> tracks;
  std::set<std::string> vias;
};
void collect_rip_up(const kv_board::BuiltBoard& board, const std::set<std::string>& parts,
                    RipUp& out);

// The designators of the parts placed on both boards whose footprint differs: another
// footprint name, another pad count, or a pad unlike its counterpart in number, shape
// and size, position, layers or hole.
std::set<std::string> changed_parts(const kv_board::BuiltBoard& after,
                                    const kv_board::BuiltBoard& before);

// The parts of a circuit whose library item is among the ids: a part by its library
// part, a block instance's parts (nested blocks included) by the instance's block.
std::set<std::string> parts_using_items(const kv_circuit::Circuit& circuit,
                                        const std::vector<std::string>& ids);

// The design of the change with the items renewed, built against the change's claim
// token (not fast); or the sentence: NOTHING_TO_UPDATE, NO_PINNED_LIBRARY, the snapshot's
// refusal, a change record's error, or the build's failure.
Task<std::expected<LibraryUpdate, std::string>> update_library_parts(
    Runtime& runtime, Desktop& desktop, std::string project_id, std::vector<std::string> ids,
    bool rip_up, const ChangeContext& change);

}  // namespace korvane
