// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "design/build.hpp"
#include "design/expand.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "kv-board/build.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-board/scene.hpp"
#include "kv-board/svg.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/error.hpp"
#include "kv-model/siphash.hpp"
#include "kv-model/text.hpp"
#include "library/design_checks.hpp"
#include "platform/stop_watch.hpp"
#include "library/kicad_parts.hpp"

namespace korvane {

namespace {

std::atomic<CircuitExpander> circuit_expander{nullptr};

std::expected<kv_circuit::Circuit, std::string> expand(const kv_model::Design& design,
                                                       const kv_library::Library& library) {
  if (CircuitExpander seam = circuit_expander.load(); seam != nullptr) {
    try {
      return seam(design, library);
    } catch (...) {
      return std::unexpected(std::string("the circuit engine stopped"));
    }
  }
  return kv_board::expand_circuit(design, library);
}

double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;  // std::round: half away from zero
}

bool cancelled(const kv_board::FillError& error) {
  return std::holds_alternative<kv_board::FillCancelled>(error);
}

// The board stage's outcome: a board, a failure text, or cancellation.
struct BoardStage {
  std::shared_ptr<const BoardBuild> board;
  std::optional<std::string> failure;
  bool cancelled = false;
};

std::shared_ptr<SceneCells> scene_cells(
    std::shared_ptr<const kv_board::BuiltBoard> board,
    std::shared_ptr<const std::vector<kv_board::ZoneFill>> fills,
    std::shared_ptr<const kv_board::Connectivity> connectivity) {
  return std::make_shared<SceneCells>(
      [board = std::move(board), fills = std::move(fills),
       connectivity = std::move(connectivity)]() -> std::expected<SharedBytes, std::string> {
        auto bytes = kv_board::build_scene(*board, fills.get(), *connectivity);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return std::make_shared<const std::string>(bytes->begin(), bytes->end());
      });
}

BoardStage board_stage(const kv_model::Design& design, const kv_circuit::Circuit& circuit,
                       const SharedLibrary& library, BuildContext& context, bool fast,
                       const StopFlag& cancel) {
  BoardStage out;
  if (!design.board) return out;
  // The library stays read-locked for the whole stage; the fill-and-check lock is taken
  // inside it and released first.
  const LibraryReadGuard read = library->read_library();
  const std::atomic<bool>* flag = cancel.flag();
  // Each step below ends the stage as cancelled once the flag is up: checking between
  // them keeps a superseded build's answer prompt, and the board build, the fill and the
  // check poll the flag themselves.
  auto stop_here = [&] {
    if (!cancel.is_stopped()) return false;
    out.cancelled = true;
    return true;
  };
  try {
    if (stop_here()) return out;
    auto resolved = design.resolve();
    if (!resolved) {
      out.failure = kv_model::to_string(resolved.error());
      return out;
    }
    if (stop_here()) return out;
    kv_board::BoardOptions options;
    options.legends = legends_enabled();
    auto input = kv_board::prepare_design_board(*resolved, circuit, *read,
                                                kv_fabs::loaded_profiles(), options);
    if (!input) {
      out.failure = std::move(input.error());
      return out;
    }
    if (stop_here()) return out;
    auto built = kv_board::build_board(*input, context.drawings(), flag);
    if (!built) {
      if (cancelled(built.error())) {
        out.cancelled = true;
      } else {
        out.failure = std::get<std::string>(std::move(built.error()));
      }
      return out;
    }
    if (stop_here()) return out;
    auto board = std::make_shared<const kv_board::BuiltBoard>(std::move(*built));
    const std::uint64_t fingerprint = zone_fingerprint(*board);

    auto guard = context.fill_and_check.lock();
    // Another build of the project may have held the cache for its whole fill.
    if (stop_here()) return out;
    if (guard.was_poisoned()) {
      // A holder failed half-way through: its fills may be half changed, so nothing of
      // the cache is trusted again.
      *guard = FillAndCheck{};
      context.fill_and_check.clear_poison();
    }
    FillAndCheck& cache = *guard;
    auto result = std::make_shared<BoardBuild>();
    result->input = std::move(*input);
    result->board = board;
    if (fast && cache.last) {
      if (cache.last->zone_fingerprint == fingerprint) result->fills = cache.last->fills;
      if (stop_here()) return out;
      result->connectivity = kv_board::board_connectivity(*board, result->fills.get());
      result->rule_report = cache.last->report;
      result->scene =
          scene_cells(board, result->fills,
                      std::make_shared<const kv_board::Connectivity>(result->connectivity));
      out.board = std::move(result);
      return out;
    }
    auto fills = kv_board::fill_board(*board, cache.fill_cache, flag);
    if (!fills) {
      if (cancelled(fills.error())) {
        out.cancelled = true;
      } else {
        out.failure = std::get<std::string>(fills.error());
      }
      return out;
    }
    result->fills = std::make_shared<const std::vector<kv_board::ZoneFill>>(std::move(*fills));
    if (stop_here()) return out;
    result->connectivity = kv_board::board_connectivity(*board, result->fills.get());
    auto connectivity = std::make_shared<const kv_board::Connectivity>(result->connectivity);
    result->scene = scene_cells(board, result->fills, connectivity);

    kv_board::DrcOptions drc_options;
    drc_options.waivers = design.checks.waived;
    drc_options.previous = cache.last ? cache.last->report.get() : nullptr;
    drc_options.cancel = flag;
    std::expected<kv_board::DrcReport, kv_board::BoardError> report =
        std::unexpected(kv_board::BoardError(std::string()));
    {
      // The scene is drawn beside the check; its thread keeps every failure to itself and
      // holds shares of everything it draws from.
      auto ended = std::make_shared<std::atomic<bool>>(false);
      std::jthread scene([cells = result->scene, ended] {
        try {
          if (cells->board_scene()) (void)cells->scene_tag();
        } catch (...) {
          // The cell stays empty; a later reader draws again.
        }
        ended->store(true, std::memory_order_release);
      });
      report = kv_board::run_drc(*board, result->fills.get(), result->connectivity, drc_options);
      // A cancelled build's scene is never read: the context waits for it instead.
      if (!report && cancelled(report.error())) context.finish_drawing(std::move(scene), ended);
    }
    if (!report) {
      if (cancelled(report.error())) {
        out.cancelled = true;
      } else {
        out.failure = std::get<std::string>(report.error());
      }
      return out;
    }
    result->rule_report = std::make_shared<const kv_board::DrcReport>(std::move(*report));
    cache.last = LastCheck{result->fills, result->rule_report, fingerprint};
    out.board = std::move(result);
  } catch (...) {
    out.board.reset();
    out.failure = std::string(kv_board::BOARD_ENGINE_STOPPED);
  }
  return out;
}

void put_count(std::map<std::string, kv_json::Value>& stats, std::string key, std::uint64_t n) {
  stats.insert_or_assign(std::move(key), kv_json::Value(n));
}
void put_float(std::map<std::string, kv_json::Value>& stats, std::string key, double x) {
  stats.insert_or_assign(std::move(key), kv_json::Value(x));
}

std::map<std::string, kv_json::Value> statistics(const kv_model::Design& design,
                                                 const kv_circuit::Circuit* circuit,
                                                 const BoardBuild* board) {
  std::map<std::string, kv_json::Value> stats;
  put_count(stats, "blocks", design.blocks.size());
  put_count(stats, "parts", design.parts.size());
  if (circuit == nullptr) {
    put_count(stats, "nets", design.nets.size());
  } else {
    put_count(stats, "nets", circuit->counts.nets);
    put_count(stats, "components", circuit->counts.components);
    put_count(stats, "ercErrors", circuit->counts.errors);
    put_count(stats, "ercWarnings", circuit->counts.warnings);
    put_count(stats, "ercNotes", circuit->counts.infos);
    if (!circuit->brief.empty()) {
      std::uint64_t met = 0, unknown = 0, unmet = 0;
      for (const kv_circuit::BriefCheck& check : circuit->brief) {
        switch (check.verdict) {
          case kv_circuit::Verdict::met:
            ++met;
            break;
          case kv_circuit::Verdict::unknown:
            ++unknown;
            break;
          case kv_circuit::Verdict::unmet:
            ++unmet;
            break;
        }
      }
      put_count(stats, "briefMet", met);
      put_count(stats, "briefUnknown", unknown);
      put_count(stats, "briefUnmet", unmet);
    }
  }
  if (board == nullptr) return stats;
  const kv_board::BuiltBoard& b = *board->board;
  put_count(stats, "layers", b.copper_layers.size());
  if (auto box = kv_board::board_outline_bounds(b.outline)) {
    put_float(stats, "boardWidth", rounded(double(box->max_x - box->min_x) / 1e6, 2));
    put_float(stats, "boardHeight", rounded(double(box->max_y - box->min_y) / 1e6, 2));
  }
  std::uint64_t placed = 0;
  for (const kv_board::BoardPart& part : b.parts) placed += part.placed ? 1 : 0;
  put_count(stats, "placed", placed);
  const std::uint64_t unrouted = board->connectivity.unrouted_count();
  put_count(stats, "unrouted", unrouted);
  put_count(stats, "vias", b.vias.size());
  double length = 0;
  for (const kv_board::BoardTrack& track : b.tracks) {
    for (const kv_board::TrackPiece& piece : track.pieces)
      length += kv_board::path_element_length(piece);
  }
  put_float(stats, "trackLength", rounded(length / 1e6, 2));
  if (board->rule_report) {
    put_count(stats, "drcErrors", board->rule_report->errors);
    put_count(stats, "drcWarnings", board->rule_report->warnings);
    put_count(stats, "drcNotes", board->rule_report->notes);
  }
  std::uint64_t needed = 0;
  for (const kv_board::NetStatus& net : board->connectivity.nets)
    needed += net.pads > 1 ? net.pads - 1 : 0;
  if (needed != 0) {
    const std::uint64_t done = needed > unrouted ? needed - unrouted : 0;
    put_float(stats, "routed", std::round(double(done) / double(needed) * 1000.0) / 10.0);
  }
  return stats;
}

void append_le(std::string& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

}  // namespace

// ---- the context ----

BuildContext::BuildContext(std::optional<std::filesystem::path> assets)
    : assets_(std::move(assets)) {
  if (assets_) {
    kv_board::SvgImportOptions options;
    options.max_bytes = DRAWING_MAX_BYTES;
    options.max_points = DRAWING_MAX_POINTS;
    options.tolerance_ratio = DRAWING_TOLERANCE_RATIO;
    options.max_xml_nodes = DRAWING_MAX_NODES;
    drawings_ = std::make_unique<kv_board::ProjectDrawings>(*assets_, options);
  } else {
    drawings_ = std::make_unique<kv_board::EmptyDrawings>();
  }
}

std::shared_ptr<BuildContext> BuildContext::for_project(std::filesystem::path assets) {
  return std::shared_ptr<BuildContext>(new BuildContext(std::move(assets)));
}

std::shared_ptr<BuildContext> BuildContext::detached() {
  return std::shared_ptr<BuildContext>(new BuildContext(std::nullopt));
}

void BuildContext::finish_drawing(std::jthread drawing,
                                  std::shared_ptr<const std::atomic<bool>> ended) {
  std::vector<std::pair<std::jthread, std::shared_ptr<const std::atomic<bool>>>> done;
  {
    std::lock_guard lock(drawings_mutex_);
    auto left = std::partition(drawing_.begin(), drawing_.end(), [](const auto& entry) {
      return !entry.second->load(std::memory_order_acquire);
    });
    std::move(left, drawing_.end(), std::back_inserter(done));
    drawing_.erase(left, drawing_.end());
    drawing_.emplace_back(std::move(drawing), std::move(ended));
  }
  // `done` joins its ended threads here, outside the lock.
}

void BuildContext::clear_fills() {
  auto guard = fill_and_check.lock();
  *guard = FillAndCheck{};
  fill_and_check.clear_poison();
}

// ---- the pieces ----

std::uint64_t zone_fingerprint(const kv_board::BuiltBoard& board) {
  // Fixed layout: texts as their bytes, counts as u64 little-endian, layer codes as one
  // byte each, 0xFF after each text (no text holds that byte: they are UTF-8).
  std::string bytes;
  for (const kv_board::BoardZone& zone : board.zones) {
    bytes += zone.id;
    bytes.push_back(static_cast<char>(0xFF));
    append_le(bytes, zone.layers.size());
    for (kv_board::CopperCode layer : zone.layers) bytes.push_back(static_cast<char>(layer));
  }
  for (const kv_board::BoardNet& net : board.nets) {
    bytes += net.name;
    bytes.push_back(static_cast<char>(0xFF));
  }
  append_le(bytes, board.pads.size());
  return kv_model::siphash13(bytes);
}

std::expected<kv_circuit::Circuit, std::string> expand_design_circuit(
    const kv_model::Design& design, const kv_library::Library& library) {
  return expand(design, library);
}

void set_circuit_expander_for_tests(CircuitExpander expander) {
  circuit_expander.store(expander);
}

// ---- the build ----

std::expected<DesignBuild, std::string> DesignBuild::build(kv_model::Design design,
                                                           const BuildLibrary& library,
                                                           BuildContext& context, bool fast,
                                                           const StopFlag& cancel) {
  // KiCad parts the design names join the shared library first; what KiCad's libraries
  // can't supply becomes a finding of the design part that asks for it.
  const std::vector<KicadPartProblem> kicad_problems =
      library.base ? add_kicad_parts_for_design(*library.base, design)
                   : std::vector<KicadPartProblem>{};
  LibraryMerge detached_merge;
  const PartsOverlay* overlay = library.project ? library.project->overlay.get() : nullptr;
  LibraryMerge& merge = library.project ? library.project->merge : detached_merge;
  const LibraryForBuild view = library_for_build(library.base, design, overlay, merge, fast);

  std::optional<kv_circuit::Circuit> circuit;
  if (cancel.is_stopped()) return std::unexpected(std::string(BUILD_CANCELLED));
  {
    const LibraryReadGuard read = view.library->read_library();
    auto expanded = expand(design, *read);
    if (expanded) circuit = std::move(*expanded);
  }
  // A build superseded while its circuit was expanded goes no further.
  if (cancel.is_stopped()) return std::unexpected(std::string(BUILD_CANCELLED));
  if (circuit) kv_board::take_designators(design, *circuit);
  std::shared_ptr<const kv_circuit::Circuit> shared_circuit;
  if (circuit) shared_circuit = std::make_shared<const kv_circuit::Circuit>(std::move(*circuit));

  // What needs neither the board nor its check (the snapshot, the library changes, the
  // design's validation and the circuit's findings) is made on a second thread beside the
  // board stage; both are joined before the report is put together, in report order.
  DesignBuild out;
  std::vector<ReportFinding> findings;
  std::exception_ptr beside_failure;
  BoardStage stage;
  {
    std::jthread beside([&] {
      try {
        out.snapshot = view.snapshot;
        if (!fast && overlay != nullptr && shared_circuit) {
          kv_circuit::LibraryUses uses = shared_circuit->library_uses();
          UsedItems used;
          used.parts = std::move(uses.parts);
          used.blocks = std::move(uses.blocks);
          out.snapshot = snapshot_for_items(library.base, view.snapshot, used);
        }
        const LibraryUpdates updates =
            library_updates_for(library.base, overlay, merge, out.snapshot, fast);
        if (auto valid = design.validate(); !valid) {
          for (const kv_model::ModelError& error : valid.error().errors)
            findings.push_back(finding_from_model_error(error));
        }
        for (const KicadPartProblem& problem : kicad_problems)
          findings.push_back(kicad_part_finding(problem, design));
        if (updates) {
          for (const kv_library::LibraryChange& change : *updates)
            findings.push_back(library_change_finding(change, design));
        }
        apply_waivers(findings, design.checks.waived);
        if (shared_circuit) {
          for (const kv_circuit::Finding& f : shared_circuit->findings)
            findings.push_back(report_finding_of_erc(f));
        } else {
          findings.push_back(circuit_failure_finding());
        }
      } catch (...) {
        beside_failure = std::current_exception();
      }
    });
    if (shared_circuit)
      stage = board_stage(design, *shared_circuit, view.library, context, fast, cancel);
  }
  // A failure beside the board stage is the build's own, as it would be on this thread.
  if (beside_failure) std::rethrow_exception(beside_failure);
  if (stage.cancelled) return std::unexpected(std::string(BUILD_CANCELLED));

  if (stage.board) {
    const auto& drc = stage.board->rule_report->findings;
    findings.reserve(findings.size() + drc.size());
    for (const kv_board::DrcFinding& f : drc) findings.push_back(report_finding_of_drc(f));
  } else if (stage.failure) {
    findings.push_back(board_failure_finding(*stage.failure));
  }
  sort_findings(findings);

  out.report.engine = "native";
  out.report.findings = std::move(findings);
  out.report.stats = statistics(design, shared_circuit.get(), stage.board.get());
  out.design = std::move(design);
  out.circuit = std::move(shared_circuit);
  out.board = std::move(stage.board);
  out.board_failure = std::move(stage.failure);
  out.fast = fast;
  return out;
}

namespace {

// The build's circuit, written by the circuit's own writer when the store asks.
class BuiltCircuit final : public CircuitDocument {
 public:
  explicit BuiltCircuit(std::shared_ptr<const kv_circuit::Circuit> circuit)
      : circuit_(std::move(circuit)) {}
  void write(kv_json::Sink& sink) const override { kv_circuit::write_circuit(sink, *circuit_); }
  std::shared_ptr<const kv_circuit::Circuit> built() const override { return circuit_; }

 private:
  std::shared_ptr<const kv_circuit::Circuit> circuit_;
};

}  // namespace

StoreBuild DesignBuild::store_view() const {
  StoreBuild view;
  view.design = design;
  view.report = report;
  if (circuit) view.circuit = std::make_shared<const BuiltCircuit>(circuit);
  if (board) view.board = board->scene;
  view.snapshot = snapshot;
  view.picture = thumbnail;
  view.schematic = schematic;
  view.fast = fast;
  return view;
}

namespace {

// "Name (`id`)", or "`id`" alone when the name is blank or the id itself.
std::string library_item_display_name(const kv_library::LibraryChange& change) {
  const std::string_view name = kv_model::trim_white_space(change.name);
  if (!name.empty() && name != change.id) return std::string(name) + " (`" + change.id + "`)";
  return "`" + change.id + "`";
}

// The first four changes, trimmed, then "and more" when there are others, joined with
// blanks, with every full stop at the end taken off.
std::string library_change_summary(const kv_library::LibraryChange& change) {
  constexpr std::size_t SHOWN = 4;
  std::string what;
  for (std::size_t i = 0; i < change.details.size() && i < SHOWN; ++i) {
    if (i != 0) what += " ";
    what += kv_model::trim_white_space(change.details[i].text);
  }
  if (change.details.size() > SHOWN) what += " and more";
  while (what.ends_with('.')) what.pop_back();
  return what;
}

}  // namespace

ReportFinding library_change_finding(const kv_library::LibraryChange& change,
                                     const kv_model::Design& design) {
  static constexpr std::string_view KIND_WORDS[] = {"part", "block", "interface"};
  const std::string_view kind = KIND_WORDS[static_cast<std::size_t>(change.kind)];
  const std::string shown = library_item_display_name(change);
  ReportFinding out;
  out.id = "library.updated." + change.id;
  out.kind = FindingKind::library;
  out.severity = !change.removed && change.touches_footprint() ? Severity::warning : Severity::info;
  if (change.removed) {
    out.text = "The library no longer has the " + std::string(kind) + " " + shown +
               "; this design keeps the copy it was saved with.";
  } else {
    out.text = "The library has a newer version of the " + std::string(kind) + " " + shown +
               " than this design was saved with: " + library_change_summary(change) +
               ". The design keeps its version until you take the new one.";
    if (change.touches_footprint()) {
      out.text += " It changes the footprint: check the placement and routing after you take it.";
    } else if (change.touches_connections()) {
      out.text += " It changes what connects: check the circuit after you take it.";
    }
    const std::string ids[] = {change.id};
    out.fixes.push_back(
        ReportFix{"Use the library's newer version", library_update_change(ids), std::nullopt});
  }
  const auto place_of = [&](std::string part) {
    ReportPlace place;
    place.part = std::move(part);
    out.places.push_back(std::move(place));
  };
  if (change.kind == kv_library::ItemKind::part) {
    for (const kv_model::Part& part : design.parts) {
      if (part.part == change.id) place_of(part.id);
    }
    for (const kv_model::Block& block : design.blocks) {
      for (const auto& [path, override] : block.overrides) {
        if (override.part == change.id) place_of(block.id + "/" + path.text());
      }
    }
  } else if (change.kind == kv_library::ItemKind::block) {
    for (const kv_model::Block& block : design.blocks) {
      if (block.block == change.id) place_of(block.id);
    }
  }
  return out;
}

ReportFinding kicad_part_finding(const KicadPartProblem& problem, const kv_model::Design& design) {
  ReportFinding out;
  out.id = "design/kicad/" + problem.id + (problem.package ? "/" + *problem.package : "");
  out.kind = FindingKind::design;
  out.severity = Severity::error;
  out.text = kicad_problem_sentence(problem);
  for (const kv_model::Part& part : design.parts) {
    if (part.part != problem.id || part.package != problem.package) continue;
    ReportPlace place;
    place.part = part.id;
    out.places.push_back(std::move(place));
  }
  return out;
}

// The assistant's list of library findings: the library id, the severity and the text.
kv_json::Value library_update_items(std::span<const ReportFinding> findings, std::size_t limit) {
  constexpr std::string_view PREFIX = "library.updated.";
  kv_json::Array out;
  for (std::size_t i = 0; i < findings.size() && i < limit; ++i) {
    std::string_view id = findings[i].id;
    while (id.starts_with(PREFIX)) id.remove_prefix(PREFIX.size());
    kv_json::Object item;
    item.insert("id", kv_json::Value(id));
    item.insert("severity", kv_json::to_json_value(findings[i].severity));
    item.insert("text", kv_json::Value(findings[i].text));
    out.emplace_back(std::move(item));
  }
  return out;
}

void refresh_library_findings(Report& report, const kv_model::Design& design,
                              const std::vector<kv_library::LibraryChange>& changes) {
  std::erase_if(report.findings,
                [](const ReportFinding& f) { return f.kind == FindingKind::library; });
  for (const kv_library::LibraryChange& change : changes) {
    ReportFinding finding = library_change_finding(change, design);
    const auto waiver = std::ranges::find(design.checks.waived, finding.id, &kv_model::Waiver::id);
    if (waiver != design.checks.waived.end()) finding.waived = waiver->note;
    report.findings.push_back(std::move(finding));
  }
  sort_findings(report.findings);
}

std::expected<SharedBytes, std::string> built_board(const DesignBuild& build) {
  if (!build.board) {
    if (build.board_failure) return std::unexpected(*build.board_failure);
    if (!build.circuit) return std::unexpected(std::string(CIRCUIT_FAILURE_TEXT));
    return std::unexpected(std::string(NO_BOARD_YET));
  }
  const auto& scene = build.board->scene->board_scene();
  if (!scene) return std::unexpected("Korvane couldn't draw this board: " + scene.error());
  return *scene;
}

std::expected<BoardFile, std::string> board_file(const DesignBuild& build) {
  auto scene = built_board(build);
  if (!scene) return std::unexpected(std::move(scene.error()));
  return BoardFile{build.board->scene->scene_tag(), *scene};
}

// ---- the entry ----

namespace {

// Temporaries inside a co_await operand are destroyed twice by g++ 12 when the await
// ends by cancellation, so every awaited task below is a named local.
}  // namespace

Task<std::expected<DesignBuild, std::string>> build_design_async(
    Runtime& runtime, kv_model::Design design, BuildLibrary library,
    std::shared_ptr<BuildContext> context, CancellationToken token, bool fast) {
  StopFlag flag;
  StopWatch watch(runtime, {token}, flag);
  auto handle = runtime.spawn_blocking([design = std::move(design), library = std::move(library),
                                        context = std::move(context), token, flag,
                                        fast]() mutable -> std::expected<DesignBuild, std::string> {
    if (token.is_cancelled()) return std::unexpected(std::string(BUILD_CANCELLED));
    return DesignBuild::build(std::move(design), library, *context, fast, flag);
  });
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  auto finishing = watch.finish();
  co_await std::move(finishing);
  if (!joined) co_return std::unexpected(stopped_unexpectedly("The build", joined.error()));
  co_return std::move(*joined);
}

}  // namespace korvane
