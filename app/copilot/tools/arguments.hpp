// The tools' argument records and the one reader every tool goes through.
//
//   auto args = read_arguments<BuildArgs>(ToolKind::build_design, call.arguments);
//   if (!args) return tool_failure(args.error());   // "Invalid build_design arguments: ..."
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "copilot/tools/budgets.hpp"
#include "kv-json/record.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/value.hpp"

namespace korvane {

// The panel of an order estimate: both counts required.
struct PanelArgs {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  friend bool operator==(const PanelArgs&, const PanelArgs&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PanelArgs>);

// estimate_order's arguments; "assembly" is kept as given for the order's own reader.
struct OrderArgs {
  std::optional<std::string> fab;
  std::optional<std::string> process;
  std::optional<std::uint32_t> quantity;
  std::optional<kv_json::Value> assembly;
  std::optional<PanelArgs> panel;
  friend bool operator==(const OrderArgs&, const OrderArgs&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<OrderArgs>);

// get_part's arguments: the only record with a required member.
struct PartArgs {
  std::string id;
  std::optional<std::string> package;
  friend bool operator==(const PartArgs&, const PartArgs&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PartArgs>);

// read_datasheet's arguments.
struct ReadArgs {
  std::optional<std::string> part;
  std::optional<std::string> asset;
  std::optional<std::string> query;
  std::optional<std::vector<std::uint64_t>> pages;
  friend bool operator==(const ReadArgs&, const ReadArgs&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ReadArgs>);

// build_design's arguments; "design" and "changes" are kept as given, since the build
// reads them with the design's own readers.
struct BuildArgs {
  std::optional<kv_json::Value> design;
  std::optional<kv_json::Value> changes;
  std::optional<std::string> note;
  std::optional<bool> reroute;
  friend bool operator==(const BuildArgs&, const BuildArgs&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<BuildArgs>);

// "Invalid <tool> arguments: " and the reader's message.
std::string invalid_arguments(ToolKind kind, std::string_view message);

// The tool's record read from a copy of the call's arguments, or the invalid-arguments
// sentence.
template <class T>
std::expected<T, std::string> read_arguments(ToolKind kind, const kv_json::Value& arguments) {
  auto read = kv_json::from_value<T>(arguments);
  if (!read) return std::unexpected(invalid_arguments(kind, read.error().text()));
  return std::move(*read);
}

// The whole argument value, copied (propose_part and render_view read it themselves).
kv_json::Value tool_arguments_value(const kv_json::Value& arguments);

}  // namespace korvane
