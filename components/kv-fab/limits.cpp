#include "kv-fab/limits.hpp"

#include <algorithm>
#include <cmath>

#include "kv-fab/order.hpp"
#include "kv-fab/text.hpp"
#include "kv-fabs/price.hpp"

namespace kv_fab {

namespace {

constexpr double MARGIN = 1e-6;

bool breaks_any(const PartFigures& part, const kv_fabs::Service& service) {
  const auto b = part_limit_breaks(part.chip, part.pitch, part.ball_pitch, service);
  return b[0] || b[1] || b[2];
}

}  // namespace

std::array<bool, 3> part_limit_breaks(const std::optional<std::string>& chip,
                                      std::optional<double> pitch,
                                      std::optional<double> ball_pitch,
                                      const kv_fabs::Service& service) {
  std::array<bool, 3> out{};
  if (chip) {
    const auto smallest = kv_fabs::package_size(service.smallest_package);
    const auto size = kv_fabs::package_size(*chip);
    out[0] = smallest && size && *smallest - MARGIN > *size;
  }
  out[1] = pitch && service.min_pitch - MARGIN > *pitch;
  out[2] = service.min_bga_pitch && ball_pitch && *service.min_bga_pitch - MARGIN > *ball_pitch;
  return out;
}

std::string thousandths(double mm) { return shortest_decimal(std::round(mm * 1000) / 1000); }

std::string list_millimetres(std::span<const double> values) {
  std::vector<std::string> texts;
  for (double v : values) {
    std::string t = thousandths(v);
    if (std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(std::move(t));
  }
  return join_with_and(texts) + " mm";
}

std::optional<LimitWording> describe_part_limits(const kv_fabs::Service& service,
                                                 std::span<const kv_fabs::Service> services,
                                                 std::span<const PartFigures> parts) {
  std::vector<const PartFigures*> chips, pitched, grids;
  LimitWording out;
  for (const PartFigures& part : parts) {
    const auto b = part_limit_breaks(part.chip, part.pitch, part.ball_pitch, service);
    if (!(b[0] || b[1] || b[2])) continue;
    out.designators.push_back(part.designator);
    if (b[0]) chips.push_back(&part);
    if (b[1]) pitched.push_back(&part);
    if (b[2]) grids.push_back(&part);
  }
  if (out.designators.empty()) return std::nullopt;

  std::vector<std::string> sentences;
  if (!chips.empty()) {
    const std::string& code = *chips.front()->chip;
    const bool same = std::all_of(chips.begin(), chips.end(),
                                  [&](const PartFigures* p) { return p->chip == code; });
    std::vector<std::string> names;
    for (const PartFigures* p : chips)
      names.push_back(same ? p->designator : p->designator + " (" + *p->chip + ")");
    const std::string noun = chips.size() == 1 ? "is a " + code + " chip"
                             : same            ? "are " + code + " chips"
                                               : "are chips";
    sentences.push_back(join_with_and(names) + " " + noun + ": " + service.name +
                        " places chips down to " + service.smallest_package + ".");
  }
  if (!pitched.empty()) {
    std::vector<std::string> names;
    std::vector<double> pitches;
    for (const PartFigures* p : pitched) {
      names.push_back(p->designator);
      pitches.push_back(*p->pitch);
    }
    sentences.push_back(join_with_and(names) + (pitched.size() == 1 ? " has" : " have") +
                        " pins " + list_millimetres(pitches) + " apart: " + service.name +
                        " places pins down to " + thousandths(service.min_pitch) + " mm apart.");
  }
  if (!grids.empty()) {
    std::vector<std::string> names;
    std::vector<double> pitches;
    for (const PartFigures* p : grids) {
      names.push_back(p->designator);
      pitches.push_back(*p->ball_pitch);
    }
    sentences.push_back(join_with_and(names) +
                        (grids.size() == 1 ? " is a grid array" : " are grid arrays") + " at " +
                        list_millimetres(pitches) + ": " + service.name +
                        " places grid arrays down to " + thousandths(*service.min_bga_pitch) +
                        " mm.");
  }

  std::vector<std::string> alternatives;
  for (const kv_fabs::Service& other : services) {
    if (other.id == service.id) continue;
    if (std::none_of(parts.begin(), parts.end(), [&](const PartFigures& p) {
          return breaks_any(p, service) && breaks_any(p, other);
        }))
      alternatives.push_back(other.name);
  }
  std::vector<std::string> fixes;
  if (!alternatives.empty())
    fixes.push_back("choose " + join_with_and(alternatives) +
                    (alternatives.size() == 1 ? ", which places " : ", which place ") +
                    (out.designators.size() == 1 ? "it" : "them"));
  if (!chips.empty()) fixes.push_back("use " + service.smallest_package + " or larger chips");
  if (!pitched.empty() || !grids.empty()) fixes.push_back("choose parts with a coarser pitch");
  std::string fix;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (i) fix += i + 1 == fixes.size() ? ", or " : ", ";
    fix += fixes[i];
  }
  if (!fix.empty() && fix[0] >= 'a' && fix[0] <= 'z') fix[0] = static_cast<char>(fix[0] - 'a' + 'A');

  for (const std::string& s : sentences) out.text += s + " ";
  out.text += fix + ".";
  return out;
}

}  // namespace kv_fab
