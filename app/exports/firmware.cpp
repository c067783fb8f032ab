#include "exports/firmware.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "design/access.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/frame.hpp"
#include "kv-fab/archive.hpp"
#include "kv-firmware/summaries.hpp"
#include "kv-json/sink.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::exports {

namespace {

constexpr std::array<std::string_view, 6> KNOWN_FOLDERS{"pinmap",    "pico-sdk", "arduino",
                                                        "stm32cube", "ch32fun",  "selftest"};

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

// Why the build has no board, none when it has one.
std::optional<std::string> no_board_reason(const DesignBuild& build) {
  if (build.board && build.board->board) return std::nullopt;
  auto reason = built_board(build);
  if (!reason) return reason.error();
  return std::string("This design has no board yet.");
}

void write_optional_text(kv_json::Sink& w, const std::optional<std::string>& text) {
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

void write_texts(kv_json::Sink& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
}

}  // namespace

std::expected<kv_firmware::FirmwareProject, std::string> firmware_project(const DesignBuild& build,
                                                                         const LibraryState& library) {
  if (!build.circuit) return std::unexpected(std::string(NO_CIRCUIT));
  auto held = library.read_library();
  return kv_firmware::generate_firmware_project(
      *build.circuit, *held, {build.design.title, build.design.brief});
}

std::expected<std::string, std::string> firmware_zip(const kv_firmware::FirmwareProject& project) {
  std::vector<kv_fab::PackageFile> files;
  files.reserve(project.files.size());
  for (const auto& file : project.files) files.push_back({file.path, file.contents, {}});
  auto zip = kv_fab::write_package_zip(files, kv_fab::ZipTime{});
  if (!zip) return std::unexpected("Korvane couldn't write the firmware: " + zip.error().message);
  return std::move(*zip);
}

std::vector<std::vector<std::string>> mcu_outputs(const kv_firmware::FirmwareProject& project) {
  const auto& maps = project.pin_maps.maps;
  std::vector<std::vector<std::string>> out;
  for (const auto& map : maps) {
    const std::string prefix = maps.size() > 1 ? map.designator + "/" : std::string();
    std::set<std::string> found;
    for (const auto& file : project.files) {
      if (!file.path.starts_with(prefix)) continue;
      const std::string_view rest = std::string_view(file.path).substr(prefix.size());
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos || slash == 0) continue;
      found.insert(std::string(rest.substr(0, slash)));
    }
    std::vector<std::string> folders;
    for (const auto known : KNOWN_FOLDERS) {
      if (found.erase(std::string(known)) > 0) folders.emplace_back(known);
    }
    folders.insert(folders.end(), found.begin(), found.end());
    out.push_back(std::move(folders));
  }
  return out;
}

ExportOptions export_options_task(std::optional<std::uint64_t> revision, const DesignBuild& build,
                                  const LibraryState& library) {
  ExportOptions options;
  options.title = build.design.title;
  options.stem = file_stem(options.title);
  options.no_board = no_board_reason(build);
  const bool has_board = !options.no_board;
  options.boardless = !has_board && !build.design.board;
  if (!build.circuit) options.no_circuit = std::string(NO_CIRCUIT);
  if (has_board) {
    options.bottom_parts = std::ranges::any_of(
        build.board->board->parts, [](const kv_board::BoardPart& part) { return part.bottom; });
  }
  if (auto project = firmware_project(build, library)) {
    FirmwareChoices choices;
    const auto outputs = mcu_outputs(*project);
    for (std::size_t i = 0; i < project->pin_maps.maps.size(); ++i) {
      const auto& map = project->pin_maps.maps[i];
      McuOption mcu;
      mcu.designator = map.designator;
      mcu.title = map.title;
      mcu.family = std::string(kv_firmware::family_display_name(map.family).value_or(""));
      mcu.gpios = map.pins.size();
      mcu.outputs = outputs[i];
      choices.mcus.push_back(std::move(mcu));
    }
    choices.notes = project->pin_maps.notes;
    choices.files = project->files.size();
    options.firmware = std::move(choices);
  }
  options.revision = revision;
  return options;
}

std::string export_options_json(const ExportOptions& options) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("title");
  w.string(options.title);
  w.key("stem");
  w.string(options.stem);
  w.key("noBoard");
  write_optional_text(w, options.no_board);
  w.key("boardless");
  w.boolean(options.boardless);
  w.key("noCircuit");
  write_optional_text(w, options.no_circuit);
  w.key("bottomParts");
  w.boolean(options.bottom_parts);
  w.key("firmware");
  if (options.firmware) {
    w.begin_object();
    w.key("mcus");
    w.begin_array();
    for (const auto& mcu : options.firmware->mcus) {
      w.begin_object();
      w.key("designator");
      w.string(mcu.designator);
      w.key("title");
      w.string(mcu.title);
      w.key("family");
      w.string(mcu.family);
      w.key("gpios");
      w.u64(mcu.gpios);
      w.key("outputs");
      write_texts(w, mcu.outputs);
      w.end_object();
    }
    w.end_array();
    w.key("notes");
    write_texts(w, options.firmware->notes);
    w.key("files");
    w.u64(options.firmware->files);
    w.end_object();
  } else {
    w.null();
  }
  w.key("revision");
  if (options.revision) {
    w.u64(*options.revision);
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

Task<Outcome> export_firmware_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));
  auto getting = export_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  std::shared_ptr<const DesignBuild> build = got->second;
  auto loading = on_blocking_pool(call, [&] { return (*desktop)->library(); });
  SharedLibrary library = co_await std::move(loading);
  auto packing = run_export_task(call, [build, library]() -> std::expected<std::string, std::string> {
    auto project = firmware_project(*build, *library);
    if (!project) return std::unexpected(std::move(project.error()));
    return firmware_zip(*project);
  });
  auto packed = co_await std::move(packing);
  if (!packed) co_return std::unexpected(std::move(packed.error()));
  SaveRequest request{"Save the starter firmware", file_stem(build->design.title) + "-firmware.zip",
                      "Zip archive", "zip", std::move(*packed)};
  auto saving = save_export(call, **outputs, std::move(request));
  auto saved = co_await std::move(saving);
  co_return answer_saved(std::move(saved));
}

Task<Outcome> export_options_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(source, call.build_source("source"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<Outputs>("outputs"));
  std::optional<std::uint64_t> revision;
  if (std::holds_alternative<CurrentRevisionSource>(*source)) {
    auto reading = on_blocking_pool(call, [&]() -> std::optional<std::uint64_t> {
      StoreLock store(**desktop);
      auto project = store->read_project(*id);
      if (!project || project->cursor == 0) return std::nullopt;
      return project->cursor;
    });
    revision = co_await std::move(reading);
  }
  auto getting = export_build(call, **desktop, **outputs, *id, *source);
  auto got = co_await std::move(getting);
  if (!got) co_return std::unexpected(std::move(got.error()));
  std::shared_ptr<const DesignBuild> build = got->second;
  auto loading = on_blocking_pool(call, [&] { return (*desktop)->library(); });
  SharedLibrary library = co_await std::move(loading);
  auto computing = run_export_task(call, [revision, build, library]() -> Outcome {
    return answer_json_text(export_options_json(export_options_task(revision, *build, *library)));
  });
  co_return co_await std::move(computing);
}

#undef TRY_ARG

}  // namespace korvane::exports
