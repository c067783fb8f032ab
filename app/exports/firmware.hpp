#pragma once

// The starter firmware as a zip, and what the export page is told a design can give.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/frame.hpp"
#include "kv-firmware/project.hpp"
#include "library/library.hpp"

namespace korvane {
struct DesignBuild;
}

namespace korvane::exports {

inline constexpr std::string_view NO_CIRCUIT =
    "Korvane couldn't check this circuit, so there's nothing to export from it yet: see the "
    "Check tab.";

// The firmware project of the build, generated with the library held for reading; the
// circuit sentence without a circuit.
std::expected<kv_firmware::FirmwareProject, std::string> firmware_project(const DesignBuild& build,
                                                                         const LibraryState& library);

// The project's files as one zip: deflate level 6, every entry mode 644.
std::expected<std::string, std::string> firmware_zip(const kv_firmware::FirmwareProject& project);

struct McuOption {
  std::string designator;
  std::string title;
  std::string family;
  std::uint64_t gpios = 0;
  std::vector<std::string> outputs;
};
struct FirmwareChoices {
  std::vector<McuOption> mcus;
  std::vector<std::string> notes;
  std::uint64_t files = 0;
};
struct ExportOptions {
  std::string title;
  std::string stem;
  std::optional<std::string> no_board;
  bool boardless = false;
  std::optional<std::string> no_circuit;
  bool bottom_parts = false;
  std::optional<FirmwareChoices> firmware;
  std::optional<std::uint64_t> revision;
};
// As JSON text; absent members are null.
std::string export_options_json(const ExportOptions& options);

// The starter folders of each microcontroller: with more than one, those under its
// designator's folder; the six known folders in their order, then any other by bytes.
std::vector<std::vector<std::string>> mcu_outputs(const kv_firmware::FirmwareProject& project);

// Never fails: what is missing shows in its members.
ExportOptions export_options_task(std::optional<std::uint64_t> revision, const DesignBuild& build,
                                  const LibraryState& library);

Task<Outcome> export_firmware_body(Call& call);
Task<Outcome> export_options_body(Call& call);

}  // namespace korvane::exports
