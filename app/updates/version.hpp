#pragma once

// Release versions, read and ordered as semantic versions (major.minor.patch, an optional
// pre-release after "-", build metadata after "+" that takes no part in the order).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::updates {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
};

std::optional<SemVer> parse_semver(std::string_view text);
// Negative, zero or positive as a orders before, with or after b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace korvane::updates
