#include "order/frame.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>

#include "desktop/desktop.hpp"
#include "kv-fabs/process.hpp"

namespace korvane::order {

std::optional<std::string> missing_board_reason(const DesignBuild& build) {
  if (build.board && build.board->board) return std::nullopt;
  for (const ReportFinding& finding : build.report.findings) {
    if (finding.id == "erc" || finding.id == "drc.board") return finding.text;
  }
  if (build.board_failure) return *build.board_failure;
  return std::string(NO_BOARD_YET);
}

std::expected<BoardView, std::string> board_view(std::shared_ptr<const DesignBuild> build) {
  if (!build) return std::unexpected(std::string(NO_BOARD_YET));
  if (auto reason = missing_board_reason(*build)) return std::unexpected(std::move(*reason));
  BoardView view;
  const BoardBuild& board = *build->board;
  view.input.board = board.board.get();
  view.input.fills = board.fills.get();
  view.input.circuit = build->circuit.get();
  view.input.assembly = &build->design.assembly;
  view.input.footprints.reserve(board.input.parts.size());
  for (const kv_board::BoardPartInput& part : board.input.parts) {
    view.input.footprints.emplace(part.part.path, &part.part.footprint);
  }
  view.build = std::move(build);
  return view;
}

std::string unknown_process(std::string_view key) {
  return "Korvane doesn't know the process `" + std::string(key) + "`.";
}

namespace {

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::expected<kv_fab::FabOrder, std::string> fab_order(const kv_fab::OrderForm& form,
                                                       std::optional<std::string> created) {
  const auto process = kv_fabs::find_process(trimmed(form.process));
  if (!process) return std::unexpected(unknown_process(form.process));
  if (form.quantity > MAX_BOARDS) return std::unexpected(std::string(TOO_MANY_BOARDS));
  return kv_fab::FabOrder{form, *process, std::move(created)};
}

std::uint64_t boards_per_panel(const kv_fab::OrderForm& form) {
  if (!form.panel) return 1;
  return std::uint64_t{form.panel->columns} * std::uint64_t{form.panel->rows};
}

PartQuotes order_part_quotes(Desktop& desktop, const kv_fab::FabOrder& order,
                             std::size_t quantities, std::optional<std::string> operation) {
  // Opened for its effect on the key: a newer operation cancels the one before it.
  const CatalogOperation running =
      catalog_operation_begin(desktop.catalog_operations, std::move(operation));
  PartQuotes out;
  out.online_lookups = desktop.settings.lock()->online_lookups;
  out.quotes.resize(quantities);
  static_cast<void>(order);
  return out;
}

std::expected<std::optional<std::string>, std::string> operation_arg(Call& call) {
  if (!call.has("operation")) return std::optional<std::string>{};
  return call.value<std::optional<std::string>>("operation");
}

std::string local_timestamp(std::time_t now, long offset_seconds) {
  constexpr long EARLIEST = -12 * 3600;
  constexpr long LATEST = 14 * 3600;
  if (offset_seconds < EARLIEST || offset_seconds > LATEST) offset_seconds = 0;
  // Whole minutes, as the offset is written.
  offset_seconds = offset_seconds / 60 * 60;
  const std::time_t local = now + offset_seconds;
  std::tm parts{};
  gmtime_r(&local, &parts);
  const long minutes = offset_seconds / 60;
  const long size = minutes < 0 ? -minutes : minutes;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                parts.tm_min, parts.tm_sec, minutes < 0 ? '-' : '+', size / 60, size % 60);
  return text;
}

std::string local_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  long offset = 0;
  if (localtime_r(&now, &parts) != nullptr) offset = parts.tm_gmtoff;
  return local_timestamp(now, offset);
}

std::optional<std::string> package_project_id(std::string_view id) {
  constexpr std::size_t GROUPS[] = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t g = 0; g < std::size(GROUPS); ++g) {
    if (g > 0) {
      if (at >= id.size() || id[at] != '-') return std::nullopt;
      ++at;
    }
    for (std::size_t i = 0; i < GROUPS[g]; ++i, ++at) {
      if (at >= id.size() || std::isxdigit(static_cast<unsigned char>(id[at])) == 0)
        return std::nullopt;
    }
  }
  if (at != id.size()) return std::nullopt;
  return std::string(id);
}

}  // namespace korvane::order
