#pragma once

// The reply of "build_package": what the package holds and what its checks found, with
// every file's size and no contents.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/guide.hpp"
#include "kv-fab/job.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/preview.hpp"
#include "kv-json/record.hpp"
#include "kv-json/value.hpp"

namespace korvane::order {

struct SummaryFile {
  std::string name;
  std::string title;
  std::string kind;
  std::optional<std::string> layer;
  std::uint64_t bytes = 0;
  bool operator==(const SummaryFile&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<SummaryFile>);

struct PanelSummary {
  std::uint32_t columns = 1;
  std::uint32_t rows = 1;
  std::uint64_t boards = 1;
  std::array<double, 2> size{0, 0};
  std::vector<std::string> warnings;
  bool operator==(const PanelSummary&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PanelSummary>);

struct PackageSummary {
  std::string token;
  std::string fab;
  std::string fab_name;
  std::string process;
  std::string upload;
  std::string archive_name;
  std::uint64_t archive_bytes = 0;
  bool ready = false;
  std::vector<kv_fab::PackageFinding> findings;
  std::vector<SummaryFile> files;
  std::vector<SummaryFile> beside;
  std::optional<std::string> readme;
  std::optional<kv_fab::FormGuide> guide;
  std::optional<kv_json::Value> assembly;  // the assembly summary, when the order has one
  std::optional<PanelSummary> panel;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PackageSummary>);

// One layer picture of a kept package: the PNG as a data URL, the corner in millimetres.
struct PackagePreview {
  std::string name;
  std::string title;
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double pixels_per_mm = 0;
  std::array<double, 2> top_left{0, 0};
  bool mirrored = false;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PackagePreview>);

// The pictures' sizes are held to 64 to 2400 pixels.
std::uint32_t preview_size(std::uint32_t pixels);
PackagePreview package_preview_item(const kv_fab::PackagePicture& picture);

// What the board house assembles and how: "parts" (the placement checks), "leftOff"
// ({"designator", "why"}), "bom", "handSoldered", "pegged" ([designator, pegs] pairs),
// "bottom" (how bottom-side angles are given, null when the profile says nothing),
// "fabCorrects" and "summary" (the profile's rotation summary, null when empty).
kv_json::Value assembly_summary(const kv_fab::AssemblyPlan& plan, const kv_fab::FabInput& input,
                                std::uint32_t panel_boards, const kv_fabs::Profile& profile);

// The summary of a built package for its order and board, the token left empty.
PackageSummary package_summary(const kv_fab::FabPackage& package, const kv_fab::FabOrder& order,
                               const kv_fab::FabInput& input);

}  // namespace korvane::order
