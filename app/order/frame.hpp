#pragma once

// What every order command shares: the board of a build as the package steps read it,
// the order form turned into the order of one board house's process, the catalogue
// operation that prices the order's parts, the order's blocking work and its time stamp.

#include <cstdint>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <span>
#include "boardsetup/pool.hpp"
#include "commands/frame.hpp"
#include "design/build.hpp"
#include "desktop/catalog_operations.hpp"
#include "kv-catalog/pricing.hpp"
#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/order.hpp"
#include "kv-fab/order_estimate.hpp"
#include "kv-fab/plan.hpp"
#include "order/replies.hpp"

namespace korvane {
class Desktop;
}

namespace kv_catalog {
class Catalog;
}

namespace korvane::order {

inline constexpr std::string_view TOO_MANY_BOARDS = "Order at most 100,000 boards at a time.";
inline constexpr std::uint32_t MAX_BOARDS = 100'000;

// The board of a build with what the package steps read beside it. The input borrows
// from the build, which the view keeps alive.
struct BoardView {
  std::shared_ptr<const DesignBuild> build;
  kv_fab::FabInput input;
};

// Why the build has no board: the text of its first "erc" or "drc.board" finding, else
// the board's failure, else NO_BOARD_YET. None when it has one.
std::optional<std::string> missing_board_reason(const DesignBuild& build);

// The view of the build's board, or the sentence why it has none.
std::expected<BoardView, std::string> board_view(std::shared_ptr<const DesignBuild> build);

// The form for the process it names (the key found with white space around it trimmed;
// an unknown one answered with the key as the form gave it), with the creation time.
std::expected<kv_fab::FabOrder, std::string> fab_order(const kv_fab::OrderForm& form,
                                                       std::optional<std::string> created);

// "Korvane doesn't know the process `{key}`."
std::string unknown_process(std::string_view key);

// The order's boards per panel: columns x rows, 1 without a panel; saturating.
std::uint64_t boards_per_panel(const kv_fab::OrderForm& form);

// The catalogue prices of an order's parts at one quantity, as the commands read them.
struct PartQuote {
  std::vector<std::string> notes;
  std::vector<PriceSource> sources;
  std::optional<std::vector<kv_fab::PartPrice>> prices;  // none: nothing could be priced
  bool fresh = true;
  bool cancelled = false;
};

// The quotes of the order's parts, one per quantity, and whether online part lookups
// were on.
struct PartQuotes {
  std::vector<PartQuote> quotes;
  bool online_lookups = false;
};

// The catalogue operation of an order's quote, opened on the command's task under the
// key (cancelling the one that held it) even when there will be nothing to look up; it
// lasts as long as this value.
struct PartQuoting {
  CatalogOperation operation;
  std::shared_ptr<kv_catalog::Catalog> catalog;  // none: quotes are empty
  bool online_lookups = false;
};
PartQuoting begin_part_quotes(Desktop& desktop, std::optional<std::string> operation);

// Blocking: looks the order's numbered parts up once and prices them for each quantity
// (0 priced as 1 board) in the profile's currency. An order without assembly, or
// without numbered parts, looks nothing up. A cancelled lookup prices what it had.
PartQuotes quote_order_parts(const PartQuoting& quoting, const kv_fab::FabOrder& order,
                             const BoardView& view, std::span<const std::uint32_t> quantities);

// Where the priced lines' prices came from: one entry per source, the saved list first.
std::vector<PriceSource> price_sources(std::span<const kv_catalog::PricedLine> lines);

// A priced line as the order estimate reads it.
kv_fab::PartPrice part_price(const kv_catalog::PricedLine& line, const std::string& currency);

// The "operation" argument: a string, null or absent.
std::expected<std::optional<std::string>, std::string> operation_arg(Call& call);

// The order's blocking work, awaited: its result, or "The order stopped unexpectedly
// ({the failed task})." when it threw.
template <class Work>
Task<std::invoke_result_t<Work&>> run_order_task(Call& call, Work work) {
  return on_pool_or_stopped(call, "The order", std::move(work));
}

// The local time now as "YYYY-MM-DDTHH:MM:SS+HH:MM", from the system's offset; an offset
// outside -12:00 to +14:00 counts as +00:00.
std::string local_timestamp();
std::string local_timestamp(std::time_t now, long offset_seconds);

// The id itself when it is a GUID written 8-4-4-4-12 in hexadecimal digits.
std::optional<std::string> package_project_id(std::string_view id);

}  // namespace korvane::order
