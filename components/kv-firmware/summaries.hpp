// What the starter-firmware export answers for each microcontroller: its
// designator, title, family, GPIO count and the output folders its tree holds.
//
//   target_summaries(targets, files)   // outputs: "pinmap", "arduino", then others by name
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/model.hpp"
#include "kv-firmware/project.hpp"
#include "kv-json/value.hpp"

namespace kv_firmware {

// "RP2040", "ESP32-S3", "nRF52832", ...; none for a part of no known family.
std::optional<std::string_view> family_display_name(McuFamily family);

struct FirmwareTarget {
  std::string designator;
  std::string title;
  McuFamily family = McuFamily::Unknown;
  std::uint64_t gpios = 0;
};

struct TargetSummary {
  std::string designator;
  std::string title;
  std::optional<std::string> family;
  std::uint64_t gpios = 0;
  std::vector<std::string> outputs;
  bool operator==(const TargetSummary&) const = default;
};

// For each path under the prefix, the text from the prefix to the next "/"
// (empty when a "/" follows at once); a path with no further "/" gives
// nothing. In path order, repeats kept.
std::vector<std::string> firmware_top_folders(std::span<const GeneratedFile> files,
                                              std::string_view prefix);

// One summary per target; with several targets each tree lies in a folder
// named by the designator. The known output folders come first in their fixed
// order, then the others in byte order.
std::vector<TargetSummary> target_summaries(std::span<const FirmwareTarget> targets,
                                            std::span<const GeneratedFile> files);

// {"designator", "title", "family" (null for none), "gpios", "outputs"}.
kv_json::Value target_summary_value(const TargetSummary& summary);

}  // namespace kv_firmware
