// What every tool of one chat turn shares: the turn's services and, behind one
// asynchronous lock, its working design, counters and results.
//
//   auto context = std::make_shared<ToolContext>(runtime, std::move(start), library, build);
//   auto guard = co_await context->lock.lock();   // then context->state
//   adopt_build(*context, context->state, built, n);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "copilot/tools/budgets.hpp"
#include "design/build.hpp"
#include "kv-json/value.hpp"
#include "platform/async_sync.hpp"
#include "platform/runtime.hpp"

namespace kv_catalog {
class Catalog;
}

namespace korvane::datasheets {
struct DatasheetService;
}
namespace korvane::exports {
struct ModelSources;
}

namespace korvane {

// A line for the chat: kind "status" (ending in "…") or "build" ("Build N: note").
using StatusSink = std::function<void(std::string_view kind, std::string_view text)>;
// Told of every build a tool made the working design, with its number in the turn.
using BuildSink = std::function<void(const DesignBuild& build, std::uint64_t number)>;

inline constexpr std::string_view STATUS_KIND = "status";
inline constexpr std::string_view BUILD_KIND = "build";

// The bill of materials as the assistant reads it, for a circuit's components and the
// design (the sourcing summary supplies it; none: the answers leave "bom" null).
using BomForAssistant = std::function<kv_json::Value(const kv_circuit::Circuit& circuit,
                                                     const kv_model::Design& design)>;
// The bill of materials' classes, whose "avoidable" member the design report reads.
using BomClasses = std::function<kv_json::Value(const kv_circuit::Circuit& circuit,
                                                const kv_model::Design& design)>;

// A picture drawn this turn: the request and its legend.
struct TurnPicture {
  kv_json::Value request;
  std::string legend;
};

// The turn's working state; read and changed only under the context's lock.
struct TurnState {
  kv_model::Design design;
  Report report;
  std::shared_ptr<const kv_circuit::Circuit> circuit;
  std::vector<TurnPicture> pictures;
  std::optional<DesignBuild> last_build;
  std::optional<std::string> failure_note;
  std::optional<kv_json::Value> proposal;
  // The working design's summary text, made on first use after each build.
  std::optional<std::string> cached_text;
  TurnBudgets budgets;
  // The build tools' marks: a build gave the board its provisional outline; a placement
  // fitted the outline (the builds then leave it alone); the silkscreen texts a build of
  // this turn moved (each may move once).
  bool provisional_outline = false;
  bool outline_fitted = false;
  // The placements of this turn that asked for more room between the parts.
  std::uint64_t room_requests = 0;
  std::set<std::string> moved_texts;
};

struct ToolContext {
  // The turn's state starts from the build the turn began with.
  ToolContext(Runtime& runtime, DesignBuild start, BuildLibrary library,
              std::shared_ptr<BuildContext> build_context);
  ToolContext(const ToolContext&) = delete;
  ToolContext& operator=(const ToolContext&) = delete;

  Runtime& runtime;
  CancellationToken cancel;
  std::vector<std::string> selection;
  std::string fab = "jlcpcb";
  DesignBuild start_build;
  StatusSink status;
  BuildSink builds;
  BuildLibrary library;
  std::shared_ptr<BuildContext> build_context;
  std::shared_ptr<kv_catalog::Catalog> catalog;
  // What read_datasheet fetches, caches and reads through, and the project's "assets"
  // folder where the user's attached datasheets lie (empty: none attached).
  std::shared_ptr<datasheets::DatasheetService> datasheets;
  std::filesystem::path assets;
  // Where render_view's 3D pictures find part models (none: the library's own only).
  std::shared_ptr<const exports::ModelSources> model_sources;
  BomForAssistant bom;
  BomClasses bom_classes;
  bool online_lookups = false;
  // How long search_library waits for the catalogue online (shortened in tests).
  std::chrono::steady_clock::duration online_search_limit = std::chrono::seconds(10);
  bool pictures_allowed = false;

  AsyncMutex lock;
  TurnState state;  // only under `lock`

  void emit(std::string_view kind, std::string_view text) const {
    if (status) status(kind, text);
  }
};

using SharedToolContext = std::shared_ptr<ToolContext>;

// Makes a successful build the turn's working design: a copy of its design, its report,
// its circuit (none when it has none), the summary text and the failure note cleared;
// then the build sink is told with the number.
void adopt_build(const ToolContext& context, TurnState& state, const DesignBuild& build,
                 std::uint64_t number);

}  // namespace korvane
