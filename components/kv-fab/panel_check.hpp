// A finished panel held against the board house's panel and assembly rules, and the panel
// proposed when the user draws none.
//
//   auto findings = check_panel(panel, board, profile, process, options, service);
//   PanelSpec s = suggest_panel(profile, {30, 20}, service);   // 3 x 3 for a 70 mm minimum
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-fab/panel.hpp"
#include "kv-fabs/process.hpp"
#include "kv-fabs/profile.hpp"

namespace kv_fab {

struct PanelFinding {
  bool advisory = false;  // true: a recommendation; false: must be fixed before ordering
  std::string message;
  bool operator==(const PanelFinding&) const = default;
};

// Lengths compare with this tolerance, in millimetres.
inline constexpr double PANEL_EPSILON = 1e-9;

// The panel's warnings, the separation's rules, the service's limits (with a service),
// then the parts at shared edges.
std::vector<PanelFinding> check_panel(const Panel& panel, const kv_board::BuiltBoard& board,
                                      const kv_fabs::Profile& profile,
                                      kv_fabs::ProcessRef process,
                                      const kv_fabs::Options& options,
                                      const kv_fabs::Service* service);

// The names of the profile's other services that take the separation.
std::vector<std::string> services_with_separation(const std::optional<kv_fabs::Assembly>& assembly,
                                                  const kv_fabs::Service& chosen,
                                                  kv_fabs::Separation separation);

// The numbers, as text, of the boards whose tab count is exactly one.
std::vector<std::string> single_tab_boards(const std::vector<PanelCopy>& boards,
                                           const std::vector<std::uint64_t>& tabs);

// Mouse bites from the house's rules within fixed bounds, and with a service, rails,
// marks and the fewest copies that reach the service's smallest board.
PanelSpec suggest_panel(const kv_fabs::Profile& profile, std::array<double, 2> board_size,
                        const kv_fabs::Service* service);

}  // namespace kv_fab
