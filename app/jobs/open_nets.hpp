// What the autoroute job says is still open after a run.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvane::jobs {

// The nets with open connections (in name order) that the job reports: all of
// them when it named no nets, else those it named and those whose count grew
// past the earlier one (0 when it had none).
std::vector<std::pair<std::string, std::uint64_t>> open_nets_to_report(
    std::span<const std::pair<std::string, std::uint64_t>> open, const std::set<std::string>& named,
    const std::map<std::string, std::uint64_t>& earlier);

}  // namespace korvane::jobs
