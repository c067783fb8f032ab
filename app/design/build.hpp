#pragma once

// The design build: one design made into its circuit, its board with filled zones,
// connectivity and rule check, the board scene, and the report of every finding.
// `DesignBuild::build` runs on a blocking worker; `build_design_async` is the entry the
// commands await. A build never changes the project: it keeps only caches for the
// next build in the project's `BuildContext`.
//
//   auto context = BuildContext::for_project(assets);
//   auto built = co_await build_design_async(runtime, design, library, context, token, false);
//   if (built) store->commit_revision(ticket, built->store_view(), ...);

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "design/report.hpp"
#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/input.hpp"
#include "kv-board/outline.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "library/merge.hpp"
#include "platform/async_sync.hpp"
#include "platform/runtime.hpp"
#include "platform/sync.hpp"
#include "store/build_view.hpp"

namespace korvane {

inline constexpr std::string_view BUILD_CANCELLED = "Build cancelled.";
inline constexpr std::string_view NO_BOARD_YET =
    "This design has no board yet: give it a board outline first.";

// The libraries a build is made against: the shared library and the project's record
// (its pinned items and merge memos; none for a build outside any project).
struct BuildLibrary {
  SharedLibrary base;
  SharedProjectLibrary project;
};

// The last successful fill and check of a project, reused by fast builds and passed to
// the next full check.
struct LastCheck {
  std::shared_ptr<const std::vector<kv_board::ZoneFill>> fills;
  std::shared_ptr<const kv_board::DrcReport> report;
  std::uint64_t zone_fingerprint = 0;
};
struct FillAndCheck {
  kv_board::FillCache fill_cache;
  std::optional<LastCheck> last;
};

// Everything that builds designs of one project shares: where its drawings are read from
// and the cache of its last fill and check.
class BuildContext {
 public:
  // A project's context, over its "assets" folder.
  static std::shared_ptr<BuildContext> for_project(std::filesystem::path assets);
  // A context without a folder: imported drawings cannot be found through it.
  static std::shared_ptr<BuildContext> detached();

  const kv_board::DrawingSource& drawings() const { return *drawings_; }
  const std::optional<std::filesystem::path>& assets() const { return assets_; }
  // The next build fills every zone and checks the board afresh.
  void clear_fills();
  // Keeps a cancelled build's scene drawing until it ends, so the build answers without
  // waiting for a scene nobody will read; drawings that ended are joined on each call,
  // the rest when the context goes.
  void finish_drawing(std::jthread drawing, std::shared_ptr<const std::atomic<bool>> ended);

  PoisonMutex<FillAndCheck> fill_and_check;

 private:
  explicit BuildContext(std::optional<std::filesystem::path> assets);
  std::optional<std::filesystem::path> assets_;
  std::unique_ptr<kv_board::DrawingSource> drawings_;
  std::mutex drawings_mutex_;
  std::vector<std::pair<std::jthread, std::shared_ptr<const std::atomic<bool>>>> drawing_;
};

// The limits imported drawings are read with; fixed.
inline constexpr std::uint64_t DRAWING_MAX_BYTES = 10'000'000;
inline constexpr std::uint64_t DRAWING_MAX_POINTS = 200'000;
inline constexpr double DRAWING_TOLERANCE_RATIO = 0.0001;
inline constexpr std::uint32_t DRAWING_MAX_NODES = 1'000'000;

// The board part of a build: immutable once built, except its scene cells, which the
// first reader fills and every copy shares.
struct BoardBuild {
  kv_board::BoardInput input;
  std::shared_ptr<const kv_board::BuiltBoard> board;
  kv_board::Connectivity connectivity;
  std::shared_ptr<const kv_board::DrcReport> rule_report;
  std::shared_ptr<const std::vector<kv_board::ZoneFill>>
      fills;  // none: a fast build's zones changed
  std::shared_ptr<SceneCells> scene;
};

struct DesignBuild {
  kv_model::Design design;
  Report report;
  SharedSchematicSlot schematic = std::make_shared<SchematicSlot>();
  std::shared_ptr<const kv_circuit::Circuit> circuit;
  std::shared_ptr<const BoardBuild> board;
  std::optional<std::string> board_failure;  // why a design with a board section has none
  SharedBytes extra;
  SharedSnapshot snapshot;
  SharedBytes thumbnail;  // the revision's PNG picture, none until drawn
  bool fast = false;

  // The build itself; its only error is BUILD_CANCELLED.
  static std::expected<DesignBuild, std::string> build(kv_model::Design design,
                                                       const BuildLibrary& library,
                                                       BuildContext& context, bool fast,
                                                       const StopFlag& cancel);
  // What the project store writes of it.
  StoreBuild store_view() const;
};

// The scene bytes of the build's board, or why there are none: the board failure, the
// circuit failure's finding text, or NO_BOARD_YET.
std::expected<SharedBytes, std::string> built_board(const DesignBuild& build);
// The scene with its key.
std::expected<BoardFile, std::string> board_file(const DesignBuild& build);

// The 64-bit fingerprint of the zones, the nets and the pad count that the last fills
// belong to.
std::uint64_t zone_fingerprint(const kv_board::BuiltBoard& board);

// Runs the build on the blocking pool. Cancelling the token before the job starts, or
// while it fills or checks, ends it with BUILD_CANCELLED; a job that throws answers
// "The build stopped unexpectedly (...).".
Task<std::expected<DesignBuild, std::string>> build_design_async(
    Runtime& runtime, kv_model::Design design, BuildLibrary library,
    std::shared_ptr<BuildContext> context, CancellationToken token, bool fast);

// The finding of one library item that changed since the design pinned it.
ReportFinding library_change_finding(const kv_library::LibraryChange& change,
                                     const kv_model::Design& design);
struct KicadPartProblem;
// The finding of a KiCad part the design names that KiCad's libraries can't supply: an
// error at the design parts asking for it, "Korvane couldn't use KiCad's `{id}` ...".
ReportFinding kicad_part_finding(const KicadPartProblem& problem, const kv_model::Design& design);

// The assistant's view of the first `limit` library findings: {"id" (the library id, every
// leading "library.updated." taken off), "severity", "text"}.
kv_json::Value library_update_items(std::span<const ReportFinding> findings, std::size_t limit);

// Makes the report's library findings afresh: drops every finding of kind "library",
// adds one per change (waived by the first of the design's waivers with its id), and
// sorts the findings again in report order.
void refresh_library_findings(Report& report, const kv_model::Design& design,
                              const std::vector<kv_library::LibraryChange>& changes);

// A seam for tests: replaces the circuit expansion (none: the real one).
using CircuitExpander = std::expected<kv_circuit::Circuit, std::string> (*)(
    const kv_model::Design&, const kv_library::Library&);
void set_circuit_expander_for_tests(CircuitExpander expander);

}  // namespace korvane
