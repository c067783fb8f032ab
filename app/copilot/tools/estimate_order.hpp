// What estimate_order answers for one build: the board house and process (the model's
// process key, else its house, else the board's own when its house prices boards, else
// the user's default house), the quantity, assembly and panel asked for, the boards from
// the house's price model and the parts at the prices this computer's catalogue saved,
// and the readiness checklist's open items. It changes nothing and never goes online.
//
//   auto answer = estimate_order_answer(build, args, "jlcpcb", catalog.get());
//   // {"order": {...}, "estimate": {...}, "parts": {...}, "readiness": {...}, "note": ...}
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "copilot/tools/arguments.hpp"
#include "design/build.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/value.hpp"

namespace kv_catalog {
class Catalog;
}

namespace korvane {

inline constexpr std::string_view ESTIMATING_THE_ORDER = "Estimating the order\u2026";
inline constexpr std::string_view ESTIMATE_NOTE =
    "These are estimates: the boards from the fab's price model, the parts at the prices this "
    "computer's catalog has cached, each with the date it was checked; shipping, taxes and "
    "customs aren't included. Chat never looks prices up online: the Order dialog checks live "
    "prices and stock before ordering.";
inline constexpr std::uint32_t ESTIMATE_MAX_BOARDS = 100'000;
inline constexpr std::uint32_t ESTIMATE_MAX_PANEL_SIDE = 20;

// The process a house makes the board with: the board's own when the house is the
// board's, else the house's first process of the board's layer count. Ids compare
// exactly; the failure names the house by its name.
std::expected<kv_fabs::ProcessRef, std::string> estimate_process_for_fab(
    kv_fabs::ProcessRef board, std::uint32_t layers, std::string_view fab);

// The answer, or the sentence for the model. `catalog` may be null (no part is priced).
std::expected<kv_json::Object, std::string> estimate_order_answer(
    std::shared_ptr<const DesignBuild> build, const OrderArgs& args, std::string_view default_fab,
    kv_catalog::Catalog* catalog);

}  // namespace korvane
