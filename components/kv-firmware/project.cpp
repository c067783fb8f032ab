// The spine of the firmware export: the pin maps in designator order, the
// folder of each microcontroller, the writers asked for it in a fixed order,
// and the README that lists what they gave.
#include "kv-firmware/project.hpp"

#include <algorithm>
#include <cassert>

#include "kv-circuit/circuit.hpp"
#include "kv-firmware/arduino/arduino.hpp"
#include "kv-firmware/arduino/selftest/selftest.hpp"
#include "kv-firmware/ch32.hpp"
#include "kv-firmware/ch32_selftest.hpp"
#include "kv-firmware/pico.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-firmware/stm32_selftest.hpp"
#include "kv-firmware/summaries.hpp"
#include "kv-model/design.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

struct FolderRow {
  std::string path;
  std::string description;
};

bool without_micropython_line(McuFamily f) {
  return f == McuFamily::Atmega328p || f == McuFamily::Atmega32u4 || f == McuFamily::Attiny85 ||
         f == McuFamily::Ch32v003;
}

using FolderWriter = std::optional<FileList> (*)(const PinMap&, std::string_view, std::string_view,
                                                 const CanBrief&);

}  // namespace

std::optional<FileList> write_arduino_folder(const PinMap& map, std::string_view board_name,
                                             std::string_view project_name, const CanBrief& brief) {
  return write_arduino_starter(map, board_name, project_name, brief);
}
std::optional<FileList> write_ch32_folder(const PinMap& map, std::string_view board_name,
                                          std::string_view project_name, const CanBrief& brief) {
  return write_ch32_starter(map, board_name, project_name, brief);
}

std::optional<FileList> write_arduino_selftest_folder(const PinMap& map,
                                                      std::span<const SelfTestCheck> plan,
                                                      std::string_view board_name,
                                                      std::string_view project_name,
                                                      const CanBrief& brief) {
  return write_selftest_folder(map, plan, board_name, project_name, brief);
}
std::optional<FileList> write_stm32_selftest_folder(const PinMap& map,
                                                    std::span<const SelfTestCheck> plan,
                                                    std::string_view board_name,
                                                    std::string_view project_name,
                                                    const CanBrief& brief) {
  return write_stm32_selftest(map, plan, board_name, project_name, brief);
}
std::optional<FileList> write_ch32_selftest_folder(const PinMap& map,
                                                   std::span<const SelfTestCheck> plan,
                                                   std::string_view board_name,
                                                   std::string_view project_name,
                                                   const CanBrief& brief) {
  return write_ch32_selftest(map, plan, board_name, project_name, brief);
}

bool has_starter(const PinMap& map) {
  switch (map.family) {
    case McuFamily::Unknown:
      return false;
    case McuFamily::Stm32g4:
    case McuFamily::Stm32g0:
    case McuFamily::Stm32f1:
      return stm32_startup_file(map).has_value();
    default:
      return true;
  }
}

std::string firmware_board_name(std::string_view name) {
  const auto trimmed = kv_model::trim_white_space(name);
  return trimmed.empty() ? std::string("Untitled board") : std::string(trimmed);
}

std::string firmware_project_name(std::string_view board_name) {
  std::string name = kv_model::ascii_lower(macro_name(board_name));
  if (name.size() > 40) name.resize(40);
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? std::string("korvane_board") : name;
}

PinMapSet collect_pin_maps(const CircuitView& view) {
  PinMapSet set;
  set.maps = build_pin_maps(view, {});
  std::stable_sort(set.maps.begin(), set.maps.end(), [](const PinMap& a, const PinMap& b) {
    return compare_natural(a.designator, b.designator) < 0;
  });
  if (set.maps.empty()) {
    set.notes.push_back(
        "This design has no microcontroller, so there's no firmware to start: the pin map is "
        "empty.");
  } else if (std::none_of(set.maps.begin(), set.maps.end(), has_starter)) {
    set.notes.push_back(
        "Korvane makes starter projects for the RP2040, RP2350, ESP32-S3, ESP32-C3, ATmega328P, "
        "ATmega32U4, ATtiny85, STM32G431, STM32G0B1, STM32F103 and CH32V003; " +
        join_strings_firmware(pin_map_titles(set.maps), ", ") +
        (set.maps.size() == 1 ? " gets" : " get") + " its pin map only.");
  }
  return set;
}

FirmwareProject generate_firmware_project(const kv_circuit::Circuit& circuit,
                                          const kv_library::Library& library,
                                          const FirmwareOptions& options) {
  const CircuitView view(circuit, library);
  FirmwareProject project;
  project.pin_maps = collect_pin_maps(view);
  const auto& maps = project.pin_maps.maps;
  const std::string board = firmware_board_name(options.board_name);
  const std::string name = firmware_project_name(board);
  const CanBrief brief = can_brief_rates(options.brief);
  auto& files = project.files;

  std::vector<std::vector<FolderRow>> rows_of_map;
  for (const auto& map : maps) {
    // Designators become folder names and, in the starters, printf formats.
    assert(kv_model::is_designator(map.designator));
    const std::string prefix = maps.size() >= 2 ? map.designator + "/" : "";
    std::vector<FolderRow> rows;

    std::vector<std::pair<std::string, std::string>> pin_files;
    pin_files.emplace_back("PINMAP.md", write_pinmap_md(board, project.pin_maps.notes, &map));
    if (auto h = write_board_pins_h(map, board)) {
      pin_files.emplace_back("board_pins.h", std::move(*h));
    }
    if (auto py = write_pin_module(map, board)) {
      pin_files.emplace_back("board_pins.py", std::move(*py));
    }
    if (auto a = write_arduino_pin_header(map, board)) {
      pin_files.emplace_back("board_pins_arduino.h", std::move(*a));
    }
    std::vector<std::string> listed;
    for (const auto& f : pin_files) listed.push_back("`" + f.first + "`");
    rows.push_back({prefix + "pinmap/", "The pin map: " + join_strings_firmware(listed, ", ")});
    for (auto& f : pin_files) files.push_back({prefix + "pinmap/" + f.first, std::move(f.second)});

    if (auto list = write_pico_folder(map, board, name, brief)) {
      rows.push_back(
          {prefix + "pico-sdk/",
           "A Pico SDK project in C (CMake): its README says how to build and flash it"});
      for (auto& f : *list) files.push_back({prefix + "pico-sdk/" + f.path, std::move(f.contents)});
    }
    const struct {
      FolderWriter writer;
      std::string_view folder;
      std::string description;
    } starters[] = {
        {write_arduino_folder, "arduino/",
         "An Arduino sketch (" + name + "/" + name +
             ".ino): its README says how to build and upload it"},
        {write_stm32_folder, "stm32cube/",
         "An STM32Cube HAL project in C (CMake): its README says how to build and flash it"},
        {write_ch32_folder, "ch32fun/",
         "A ch32fun project in C (CMake, a RISC-V GNU toolchain): its README says how to build "
         "and flash it"},
    };
    for (const auto& s : starters) {
      auto list = s.writer(map, board, name, brief);
      if (!list) continue;
      rows.push_back({prefix + std::string(s.folder), s.description});
      for (auto& f : *list) {
        files.push_back({prefix + std::string(s.folder) + f.path, std::move(f.contents)});
      }
    }

    const auto plan = build_self_test_plan(map, view);
    using SelfTestWriter =
        std::optional<FileList> (*)(const PinMap&, std::span<const SelfTestCheck>, std::string_view,
                                    std::string_view, const CanBrief&);
    for (SelfTestWriter writer :
         {write_arduino_selftest_folder, write_stm32_selftest_folder, write_ch32_selftest_folder}) {
      auto list = writer(map, plan, board, name, brief);
      if (!list) continue;
      rows.push_back({prefix + "selftest/",
                      "The bring-up self-test: checks each part of a new board and prints a "
                      "PASS/FAIL table; its README says how to run and read it"});
      for (auto& f : *list) files.push_back({prefix + "selftest/" + f.path, std::move(f.contents)});
      break;
    }
    rows_of_map.push_back(std::move(rows));
  }
  if (maps.empty()) {
    files.push_back({"pinmap/PINMAP.md", write_pinmap_md(board, project.pin_maps.notes, nullptr)});
  }

  std::string readme = "# Starter firmware: " + board + "\n\n";
  append_wrapped(readme, GENERATED_NOTICE, 100, "");
  readme += "\n";
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const auto& map = maps[i];
    readme += "## " + map.designator + ": " + map.title + "\n\n";
    if (!has_starter(map)) {
      readme += "Korvane has no starter project for the " + map.title +
                " yet, so its folder holds the pin map only.\n\n";
    }
    readme += "| Folder | What's in it |\n|---|---|\n";
    for (const auto& row : rows_of_map[i]) {
      readme += "| `" + row.path + "` | " + row.description + " |\n";
    }
    readme += "\n";
    if (without_micropython_line(map.family)) {
      readme += "MicroPython doesn't run on the " + std::string(family_display_name(map.family).value_or("")) +
                ", so there's no MicroPython module.\n\n";
    }
  }
  std::vector<const std::string*> notes;
  if (maps.empty()) {
    for (const auto& n : project.pin_maps.notes) notes.push_back(&n);
  } else {
    for (const auto& m : maps) {
      for (const auto& n : m.notes) notes.push_back(&n);
    }
  }
  if (!notes.empty()) {
    readme += "## Notes\n\n";
    for (const auto* n : notes) readme += "- " + *n + "\n";
    readme += "\n";
  }
  files.push_back({"README.md", std::move(readme)});

  std::stable_sort(files.begin(), files.end(),
                   [](const GeneratedFile& a, const GeneratedFile& b) { return a.path < b.path; });
  return project;
}

}  // namespace kv_firmware
