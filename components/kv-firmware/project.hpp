// The starter firmware tree of a built design: per microcontroller its pin
// files and the starter folders its family has, and a top-level README that
// says what each folder holds. Nothing is written to disk and nothing fails:
// a writer that doesn't serve a microcontroller adds nothing.
//
//   auto project = kv_firmware::generate_firmware_project(circuit, library,
//                                                         {"Sensor Hub", design.brief});
//   for (const auto& f : project.files) zip.add(f.path, f.contents);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/can.hpp"
#include "kv-firmware/pinmap.hpp"
#include "kv-firmware/selftest.hpp"

namespace kv_model {
struct BriefItem;
}

namespace kv_firmware {

struct GeneratedFile {
  std::string path;  // relative, "/" between folders
  std::string contents;
  bool operator==(const GeneratedFile&) const = default;
};

struct PinMapSet {
  std::vector<PinMap> maps;  // in designator order
  std::vector<std::string> notes;
};

struct FirmwareProject {
  PinMapSet pin_maps;
  std::vector<GeneratedFile> files;  // sorted by path bytes
};

struct FirmwareOptions {
  std::string board_name;
  std::span<const kv_model::BriefItem> brief;
};

FirmwareProject generate_firmware_project(const kv_circuit::Circuit& circuit,
                                          const kv_library::Library& library,
                                          const FirmwareOptions& options);
PinMapSet collect_pin_maps(const CircuitView& view);
bool has_starter(const PinMap& map);

// The trimmed board name, "Untitled board" when nothing is left.
std::string firmware_board_name(std::string_view name);
// The board name as a lower-case identifier of at most 40 characters.
std::string firmware_project_name(std::string_view board_name);

// ---- Starter folders of the other families -------------------------------------
// Paths relative to the folder. Each gives nothing until its starter is built.

using FileList = std::vector<GeneratedFile>;
std::optional<FileList> write_arduino_folder(const PinMap& map, std::string_view board_name,
                                             std::string_view project_name, const CanBrief& brief);
std::optional<FileList> write_stm32_folder(const PinMap& map, std::string_view board_name,
                                           std::string_view project_name, const CanBrief& brief);
std::optional<FileList> write_ch32_folder(const PinMap& map, std::string_view board_name,
                                          std::string_view project_name, const CanBrief& brief);

// The self-test folders, tried in this order; the first that answers wins.
std::optional<FileList> write_arduino_selftest_folder(const PinMap& map,
                                                      std::span<const SelfTestCheck> plan,
                                                      std::string_view board_name,
                                                      std::string_view project_name,
                                                      const CanBrief& brief);
std::optional<FileList> write_stm32_selftest_folder(const PinMap& map,
                                                    std::span<const SelfTestCheck> plan,
                                                    std::string_view board_name,
                                                    std::string_view project_name,
                                                    const CanBrief& brief);
std::optional<FileList> write_ch32_selftest_folder(const PinMap& map,
                                                   std::span<const SelfTestCheck> plan,
                                                   std::string_view board_name,
                                                   std::string_view project_name,
                                                   const CanBrief& brief);

}  // namespace kv_firmware
