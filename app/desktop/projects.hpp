#pragma once

// Desktop's project operations: each takes the store lock around the store's own
// operations and keeps the editor's previews and the per-project libraries in step.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "library/library.hpp"
#include "platform/sync.hpp"
#include "store/project_store.hpp"

namespace korvane {

class Desktop;

// The store lock held for one section; a lock left by a failed holder stops the caller
// (it throws), since the store's state may then be half changed.
class StoreLock {
 public:
  explicit StoreLock(Desktop& desktop);
  ProjectStore* operator->() const { return guard_->get(); }
  ProjectStore& operator*() const { return **guard_; }

 private:
  PoisonMutex<std::unique_ptr<ProjectStore>>::Guard guard_;
};

// What a change starts from: the project, its design and report, and the claim.
struct ChangeContext {
  Project project;
  kv_model::Design design;
  std::optional<kv_json::Value> report;
  ChangeTicket ticket;
};

std::expected<std::vector<ProjectSummary>, std::string> list_projects(Desktop& desktop);
std::expected<OpenedProject, std::string> create_project(Desktop& desktop);
std::expected<ProjectSummary, std::string> duplicate_project(Desktop& desktop, std::string_view id);
std::expected<OpenedProject, std::string> rename_project(Desktop& desktop, std::string_view id,
                                                         std::string_view name);
std::expected<std::vector<ProjectSummary>, std::string> delete_project(Desktop& desktop,
                                                                       std::string_view id);
std::expected<std::string, std::string> read_thumbnail(Desktop& desktop, std::string_view id);
std::expected<void, std::string> reveal_project(Desktop& desktop, std::string_view id);
// Opens the folder that holds the file or folder `entry` in the file manager.
std::expected<void, std::string> reveal_in_folder(Desktop& desktop, const std::filesystem::path& entry);
std::expected<OpenedProject, std::string> open_project(Desktop& desktop, std::string_view id);
std::expected<OpenedProject, std::string> history(Desktop& desktop, std::string_view id,
                                                  std::uint64_t epoch, std::int32_t delta);
std::expected<ChangeContext, std::string> open_for_change(Desktop& desktop, std::string_view id,
                                                          std::uint64_t epoch);
// Gives an older project's current revision the snapshot of the library items its
// circuit uses, when it has none; every failure leaves it as it was, unreported.
void ensure_snapshot(Desktop& desktop, std::string_view id);
// The view with its report's library findings made from the project's library changes.
OpenedProject add_library_changes(Desktop& desktop, OpenedProject view);
// The library items the design's circuit uses; none when the circuit engine fails.
std::optional<kv_circuit::LibraryUses> expand_library_uses(const kv_model::Design& design,
                                                           const SharedLibrary& library);

// Nothing, or why the bytes are no thumbnail: the size, then the signature and "IHDR",
// then the dimensions.
std::expected<void, std::string> check_thumbnail(std::string_view png);

inline constexpr std::string_view NO_LONGER_HERE = "That design is no longer on this computer.";
inline constexpr std::string_view EXPLORER_UNAVAILABLE = "Windows Explorer is unavailable.";

}  // namespace korvane
