#include "exports/board3d.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "exports/frame.hpp"
#include "exports/models_watch.hpp"
#include "exports/outputs.hpp"
#include "kv-3d/dxf.hpp"
#include "kv-3d/glb.hpp"
#include "kv-3d/solid.hpp"
#include "kv-3d/step.hpp"
#include "kv-3d/stl.hpp"
#include "kv-3d/threemf.hpp"
#include "kv-kicad/discovery/discovery.hpp"
#include "kv-model/siphash.hpp"
#include "store/build_view.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::exports {

namespace fs = std::filesystem;

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

constexpr std::array<MechanicalDialog, 6> DIALOGS{{
    {"step", ".step", "STEP model", "step", "Save the board as STEP"},
    {"3mf", ".3mf", "3MF model", "3mf", "Save the board as 3MF"},
    {"stl", ".stl", "STL model", "stl", "Save the board as STL"},
    {"stl-parts", "-stl.zip", "Zip archive", "zip", "Save the board and its parts as STL files"},
    {"glb", ".glb", "glTF binary", "glb", "Save the board as GLB"},
    {"dxf", "-outline.dxf", "DXF drawing", "dxf", "Save the board's outline as DXF"},
}};

std::optional<std::string> no_board_reason(const DesignBuild& build) {
  if (build.board && build.board->board) return std::nullopt;
  auto reason = built_board(build);
  if (!reason) return reason.error();
  return std::string("This design has no board yet.");
}

// Strings as their bytes and a 0xFF, numbers as eight little-endian bytes.
struct KeyHasher {
  kv_model::SipHasher13 state;
  void text(std::string_view s) {
    state.write(s);
    state.write(std::string_view("\xFF", 1));
  }
  void number(std::uint64_t n) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    state.write(std::string_view(bytes, 8));
  }
};

std::string hex16(std::uint64_t h) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = DIGITS[h & 0xF];
  return out;
}

kv_3d::ModelContext model_context(const ModelSources& sources) {
  return {sources.kicad, sources.library};
}

struct KicadFolders {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> found_at;
  std::vector<fs::path> folders;
};

}  // namespace

const MechanicalDialog& mechanical_dialog(Mechanical format) {
  return DIALOGS[static_cast<std::size_t>(format)];
}

std::optional<Mechanical> mechanical_from_word(std::string_view word) {
  for (std::size_t i = 0; i < DIALOGS.size(); ++i) {
    if (DIALOGS[i].word == word) return static_cast<Mechanical>(i);
  }
  return std::nullopt;
}

namespace {
struct StoreSettings {
  std::mutex mutex;
  std::optional<kv_3d::ConverterSettings> settings;
};
StoreSettings& store_settings() {
  static StoreSettings s;
  return s;
}
}  // namespace

void configure_model_store(kv_3d::ConverterSettings settings) {
  auto& s = store_settings();
  std::lock_guard lock(s.mutex);
  s.settings = std::move(settings);
}

std::shared_ptr<kv_3d::ModelStore> shared_model_store() {
  static const std::shared_ptr<kv_3d::ModelStore> store = [] {
    auto& s = store_settings();
    std::lock_guard lock(s.mutex);
    return s.settings ? std::make_shared<kv_3d::ModelStore>(std::move(*s.settings)) : kv_3d::ModelStore::automatic();
  }();
  return store;
}

std::uint64_t model_generation() { return shared_model_store()->completed_conversions(); }

ModelSources model_sources(Desktop& desktop) {
  static KicadFolders kicad;
  ModelSources sources;
  {
    std::lock_guard lock(kicad.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!kicad.found_at || now - *kicad.found_at >= std::chrono::seconds(60)) {
      kicad.folders.clear();
      for (const auto& install : kv_kicad::locate_kicad(kv_kicad::SystemKicadHost{})) {
        if (install.models_dir) kicad.folders.emplace_back(*install.models_dir);
      }
      kicad.found_at = now;
    }
    sources.kicad = kicad.folders;
  }
  sources.library = desktop.data_dir / "library";
  sources.store = shared_model_store();
  return sources;
}

std::expected<kv_3d::BoardModel, std::string> board_model_3d(const DesignBuild& build,
                                                            const ModelSources& sources) {
  if (auto reason = no_board_reason(build)) return std::unexpected(std::move(*reason));
  const kv_board::BuiltBoard& board = *build.board->board;
  std::vector<kv_3d::FillPiece> fills;
  if (build.board->fills) {
    for (const auto& fill : *build.board->fills) fills.push_back({fill.copper, fill.layer});
  }
  kv_3d::ModelOptions options;
  options.categories.resize(board.parts.size());
  if (build.circuit) {
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
      for (const auto& component : build.circuit->components) {
        if (component.path == board.parts[i].id && component.category) {
          options.categories[i] = static_cast<std::uint8_t>(*component.category);
          break;
        }
      }
    }
  }
  const kv_3d::StoreModels models(model_context(sources), sources.store);
  auto model = kv_3d::build_board_model(board, build.board->fills ? &fills : nullptr, models, options);
  if (!model) return std::unexpected("Korvane couldn't make this board in 3D: " + model.error());
  return std::move(*model);
}

std::expected<std::string, std::string> write_mechanical_file(const DesignBuild& build,
                                                              Mechanical format) {
  if (auto reason = no_board_reason(build)) return std::unexpected(std::move(*reason));
  std::expected<std::string, std::string> bytes;
  if (format == Mechanical::dxf) {
    bytes = kv_3d::write_dxf(*build.board->board, {true, true});
  } else {
    // Files for other programs take the models the board's own folders give, nothing
    // found on this machine.
    const ModelSources sources{{}, std::nullopt, shared_model_store()};
    auto model = board_model_3d(build, sources);
    if (!model) return std::unexpected(std::move(model.error()));
    switch (format) {
      case Mechanical::step:
        bytes = kv_3d::write_step(*model, build.design.title, kv_3d::system_step_clock);
        break;
      case Mechanical::three_mf:
        bytes = kv_3d::write_3mf(*model, build.design.title);
        break;
      case Mechanical::stl:
        bytes = kv_3d::board_and_parts_stl(*model);
        break;
      case Mechanical::stl_parts:
        bytes = kv_3d::board_and_parts_stl_zip(*model);
        break;
      case Mechanical::glb:
      case Mechanical::dxf:
        break;
    }
  }
  if (!bytes) return std::unexpected("Korvane couldn't write the file: " + bytes.error());
  return std::move(*bytes);
}

std::expected<std::string, std::string> glb_input_key(const DesignBuild& build,
                                                      const ModelSources& sources,
                                                      std::uint64_t generation) {
  auto file = board_file(build);
  if (!file) return std::unexpected(std::move(file.error()));
  KeyHasher key;
  key.text(file->tag);
  // The fills the model's copper is drawn from.
  if (build.board->fills) {
    key.number(build.board->fills->size());
    for (const auto& fill : *build.board->fills) key.number(fill.fingerprint);
  } else {
    key.number(0);
  }
  std::vector<std::pair<std::string, std::string>> components;
  if (build.circuit) {
    for (const auto& c : build.circuit->components) {
      components.emplace_back(c.path, c.category ? std::to_string(static_cast<int>(*c.category))
                                                 : std::string("-"));
    }
  }
  std::ranges::sort(components);
  key.number(components.size());
  for (const auto& [path, category] : components) {
    key.text(path);
    key.text(category);
  }
  const auto context = model_context(sources);
  std::vector<kv_3d::ModelFingerprint> prints;
  for (const auto& part : build.board->board->parts) {
    if (auto print = kv_3d::model_fingerprint(context, {}, part.id, part.model))
      prints.push_back(std::move(*print));
  }
  std::ranges::sort(prints);
  key.number(prints.size());
  for (const auto& print : prints) {
    key.text(print.model);
    key.text(print.key);
    key.number(print.path ? 1 : 0);
    key.text(print.path.value_or(""));
    key.number(print.stamp.size);
    key.number(static_cast<std::uint64_t>(print.stamp.modified_ns));
    key.number(static_cast<std::uint64_t>(print.stamp.modified_ns >> 64));
  }
  key.number(sources.kicad.size());
  for (const auto& folder : sources.kicad) key.text(folder.string());
  key.number(sources.library ? 1 : 0);
  if (sources.library) key.text(sources.library->string());
  key.number(generation);
  return hex16(key.state.finish());
}

std::expected<KeyedGlb, std::string> make_glb(const DesignBuild& build, const ModelSources& sources) {
  auto model = board_model_3d(build, sources);
  if (!model) return std::unexpected(std::move(model.error()));
  auto bytes = kv_3d::write_glb(*model);
  if (!bytes) return std::unexpected("Korvane couldn't write the 3D board: " + bytes.error());
  KeyedGlb glb;
  glb.content_key = "glb-" + content_key(*bytes);
  glb.bytes = std::make_shared<const std::string>(std::move(*bytes));
  return glb;
}

std::string glb_reply(const KeyedGlb& glb, std::string_view known) {
  std::string out = "GLBK";
  const auto length = static_cast<std::uint32_t>(glb.content_key.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
  out += glb.content_key;
  if (glb.content_key != known) out += *glb.bytes;
  return out;
}

Task<std::expected<KeyedGlb, std::string>> board_glb(Call& call, Desktop& desktop,
                                                    Outputs& outputs,
                                                    std::shared_ptr<const DesignBuild> build) {
  using Result = std::expected<KeyedGlb, std::string>;
  const std::uint64_t generation = model_generation();
  if (auto held = outputs.glbs.find_for_build(*build, generation)) co_return Result(std::move(*held));
  ModelSources sources = model_sources(desktop);
  auto keying = run_export_task(call, [build, sources, generation]() {
    return glb_input_key(*build, sources, generation);
  });
  auto key = co_await std::move(keying);
  if (!key) co_return Result(std::unexpected(std::move(key.error())));
  if (auto same = outputs.glbs.find(*key)) {
    outputs.glbs.insert(*build, generation, *key, *same);
    co_return Result(std::move(*same));
  }
  auto making = run_export_task(call, [build, sources]() { return make_glb(*build, sources); });
  auto made = co_await std::move(making);
  if (!made) co_return Result(std::unexpected(std::move(made.error())));
  outputs.glbs.insert(*build, generation, std::move(*key), *made);
  co_return Result(std::move(*made));
}

Task<Outcome> export_mechanical_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(word, call.text("format"));
  const auto format = mechanical_from_word(*word);
  if (!format) {
    co_return std::unexpected(invalid_args(
        "format", call.command(),
        "unknown variant `" + *word +
            "`, expected one of `step`, `3mf`, `stl`, `stl-parts`, `glb`, `dxf`"));
  }
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));
  auto getting = export_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  std::shared_ptr<const DesignBuild> build = got->second;
  if (auto reason = no_board_reason(*build)) co_return std::unexpected(std::move(*reason));
  const MechanicalDialog& dialog = mechanical_dialog(*format);

  std::string bytes;
  if (*format == Mechanical::glb) {
    auto making = board_glb(call, **desktop, **outputs, build);
    auto made = co_await std::move(making);
    if (!made) co_return std::unexpected(std::move(made.error()));
    bytes = *made->bytes;
  } else {
    auto writing = run_export_task(call, [build, f = *format]() { return write_mechanical_file(*build, f); });
    auto written = co_await std::move(writing);
    if (!written) co_return std::unexpected(std::move(written.error()));
    bytes = std::move(*written);
  }
  SaveRequest request{std::string(dialog.title),
                      file_stem(build->design.title) + std::string(dialog.suffix),
                      std::string(dialog.filter), std::string(dialog.extension), std::move(bytes)};
  auto saving = save_export(call, **outputs, std::move(request));
  auto saved = co_await std::move(saving);
  co_return answer_saved(std::move(saved));
}

Task<Outcome> read_board_3d_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  std::optional<std::string> known;
  if (call.has("known")) {
    auto value = call.value<std::optional<std::string>>("known");
    if (!value) co_return std::unexpected(std::move(value.error()));
    known = std::move(*value);
  }
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));
  auto getting = export_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  const std::uint64_t generation = model_generation();
  auto making = board_glb(call, **desktop, **outputs, got->second);
  auto made = co_await std::move(making);
  if (!made) co_return std::unexpected(std::move(made.error()));
  (void)watch_models(call.app(), generation);
  if (!known) co_return answer_bytes(*made->bytes);
  co_return answer_bytes(glb_reply(*made, *known));
}

#undef TRY_ARG

// ---- GlbCache ------------------------------------------------------------------------

bool GlbCache::made_for(const Entry& entry, const DesignBuild& build) {
  // Owner comparison: an entry whose build is gone never matches a new one, whatever
  // address the new one was given.
  const auto same = [](const auto& weak, const auto& shared) {
    return !weak.owner_before(shared) && !shared.owner_before(weak);
  };
  if (!build.board || !same(entry.board, build.board)) return false;
  if (!build.circuit) return !entry.has_circuit;
  return entry.has_circuit && same(entry.circuit, build.circuit);
}

std::optional<KeyedGlb> GlbCache::find_for_build(const DesignBuild& build,
                                                 std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.generation == generation && made_for(entry, build)) return entry.glb;
  }
  return std::nullopt;
}

std::optional<KeyedGlb> GlbCache::find(const std::string& input_key) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.input_key == input_key) return entry.glb;
  }
  return std::nullopt;
}

void GlbCache::insert(const DesignBuild& build, std::uint64_t generation, std::string input_key,
                      KeyedGlb glb) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.input_key == input_key || made_for(e, build); });
  Entry entry;
  entry.input_key = std::move(input_key);
  entry.glb = std::move(glb);
  entry.board = build.board;
  entry.circuit = build.circuit;
  entry.has_circuit = build.circuit != nullptr;
  entry.generation = generation;
  entries_.push_front(std::move(entry));
  if (entries_.size() > CAPACITY) entries_.pop_back();
}

std::size_t GlbCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace korvane::exports
