#include "kv-circuit/designators.hpp"

#include <set>

namespace kv_circuit {

std::string designator_prefix(const Expansion& ex, std::size_t component) {
  const ExpandedPart& c = ex.components.at(component);
  return c.library_part ? c.library_part->part.reference : std::string("U");
}

bool valid_fixed_designator(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && text[letters] >= 'A' && text[letters] <= 'Z') ++letters;
  if (letters < 1 || letters > 4) return false;
  const std::string_view digits = text.substr(letters);
  if (digits.empty() || digits.size() > 5 || digits.front() == '0') return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::map<std::string, std::string> assign_designators(Expansion& ex,
                                                      const kv_model::Design& design) {
  std::set<std::string, std::less<>> given;
  std::map<std::string, std::set<std::uint32_t>, std::less<>> taken;
  const std::size_t n = ex.components.size();
  for (std::size_t i = 0; i < n; ++i) {
    ExpandedPart& c = ex.components[i];
    c.designator.clear();
    auto path = kv_model::parse_part_path(c.path);
    if (!path) continue;
    auto it = design.designators.find(*path);
    if (it == design.designators.end()) continue;
    const std::string& fixed = it->second;
    if (given.contains(fixed) || !valid_fixed_designator(fixed)) continue;
    const std::string prefix = designator_prefix(ex, i);
    std::size_t letters = 0;
    while (letters < fixed.size() && fixed[letters] >= 'A' && fixed[letters] <= 'Z') ++letters;
    if (std::string_view(fixed).substr(0, letters) != prefix) continue;
    std::uint32_t number = 0;
    for (char d : std::string_view(fixed).substr(letters)) {
      number = number * 10 + static_cast<std::uint32_t>(d - '0');
    }
    given.insert(fixed);
    taken[prefix].insert(number);
    c.designator = fixed;
  }
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    ExpandedPart& c = ex.components[i];
    if (c.designator.empty()) {
      const std::string prefix = designator_prefix(ex, i);
      std::set<std::uint32_t>& numbers = taken[prefix];
      std::uint32_t next = 1;
      // Numbers are taken in ascending order, so one pass finds the first gap.
      for (std::uint32_t used : numbers) {
        if (used == next) {
          ++next;
        } else if (used > next) {
          break;
        }
      }
      numbers.insert(next);
      c.designator = prefix + std::to_string(next);
    }
    out[c.path] = c.designator;
  }
  return out;
}

}  // namespace kv_circuit
