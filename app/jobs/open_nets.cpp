#include "jobs/open_nets.hpp"

namespace korvane::jobs {

std::vector<std::pair<std::string, std::uint64_t>> open_nets_to_report(
    std::span<const std::pair<std::string, std::uint64_t>> open, const std::set<std::string>& named,
    const std::map<std::string, std::uint64_t>& earlier) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const auto& [name, count] : open) {
    const auto before = earlier.find(name);
    const std::uint64_t was = before == earlier.end() ? 0 : before->second;
    if (named.empty() || named.contains(name) || count > was) out.emplace_back(name, count);
  }
  return out;
}

}  // namespace korvane::jobs
