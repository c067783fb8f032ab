#include "copilot/tools/budgets.hpp"

namespace korvane {

namespace {

struct BudgetRow {
  std::uint64_t limit;
  std::string_view refusal;
  std::string_view left_key;
};

constexpr std::array<BudgetRow, 6> BUDGETS = {{
    {BUILDS_PER_TURN, NO_BUILDS_LEFT, BUILDS_LEFT_KEY},
    {LOOKUPS_PER_TURN, NO_LOOKUPS_LEFT, LOOKUPS_LEFT_KEY},
    {ONLINE_SEARCHES_PER_TURN, {}, ONLINE_SEARCHES_LEFT_KEY},
    {DATASHEET_READS_PER_TURN, NO_DATASHEET_READS_LEFT, DATASHEET_READS_LEFT_KEY},
    {PICTURES_PER_TURN, NO_PICTURES_LEFT, PICTURES_LEFT_KEY},
    {PROPOSALS_PER_TURN, NO_PROPOSALS_LEFT, PROPOSALS_LEFT_KEY},
}};

constexpr std::array<std::string_view, 10> TOOL_NAMES = {
    "get_design",  "search_library", "get_part",       "read_datasheet", "build_design",
    "place_parts", "route_board",    "estimate_order", "propose_part",   "render_view",
};

const BudgetRow& row(Budget budget) {
  return BUDGETS[static_cast<std::size_t>(budget)];
}

}  // namespace

std::string_view tool_name(ToolKind kind) {
  return TOOL_NAMES[static_cast<std::size_t>(kind)];
}

std::uint64_t budget_limit(Budget budget) {
  return row(budget).limit;
}
std::string_view refusal_text(Budget budget) {
  return row(budget).refusal;
}
std::string_view left_key(Budget budget) {
  return row(budget).left_key;
}

std::uint64_t TurnBudgets::left(Budget budget) const {
  auto limit = budget_limit(budget);
  auto count = used(budget);
  return count >= limit ? 0 : limit - count;
}

bool TurnBudgets::try_use(Budget budget) {
  auto& count = counts[static_cast<std::size_t>(budget)];
  if (count >= budget_limit(budget)) return false;
  ++count;
  return true;
}

}  // namespace korvane
