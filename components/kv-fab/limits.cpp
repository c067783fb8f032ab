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

std::vector<FlaggedPart> parts_over_limits(std::span<const PartFigures> parts,
                                           const kv_fabs::Service& service) {
  std::vector<FlaggedPart> out;
  for (const PartFigures& part : parts) {
    const auto b = part_limit_breaks(part.chip, part.pitch, part.ball_pitch, service);
    if (b[0] || b[1] || b[2]) out.push_back({&part, b});
  }
  return out;
}

std::vector<const PartFigures*> parts_over_limit(std::span<const FlaggedPart> flagged,
                                                 std::size_t k) {
  std::vector<const PartFigures*> out;
  if (k > 2) return out;
  for (const FlaggedPart& f : flagged)
    if (f.flags[k]) out.push_back(f.part);
  return out;
}

std::vector<std::string> chip_part_labels(std::span<const PartFigures* const> parts,
                                          bool same_size) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const PartFigures* p : parts)
    out.push_back(p->chip && !same_size ? p->designator + " (" + *p->chip + ")" : p->designator);
  return out;
}

std::vector<std::string> part_designators(std::span<const PartFigures* const> parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const PartFigures* p : parts) out.push_back(p->designator);
  return out;
}

std::vector<double> part_pitches(std::span<const PartFigures* const> parts) {
  std::vector<double> out;
  for (const PartFigures* p : parts)
    if (p->pitch) out.push_back(*p->pitch);
  return out;
}

std::vector<double> part_ball_pitches(std::span<const PartFigures* const> parts) {
  std::vector<double> out;
  for (const PartFigures* p : parts)
    if (p->ball_pitch) out.push_back(*p->ball_pitch);
  return out;
}

std::vector<std::string> flagged_part_designators(std::span<const FlaggedPart> flagged) {
  std::vector<std::string> out;
  out.reserve(flagged.size());
  for (const FlaggedPart& f : flagged) out.push_back(f.part->designator);
  return out;
}

std::vector<std::string> services_placing_parts(std::span<const kv_fabs::Service> services,
                                                const kv_fabs::Service& chosen,
                                                std::span<const FlaggedPart> flagged) {
  std::vector<std::string> out;
  for (const kv_fabs::Service& other : services) {
    if (other.id == chosen.id) continue;
    if (std::none_of(flagged.begin(), flagged.end(),
                     [&](const FlaggedPart& f) { return breaks_any(*f.part, other); }))
      out.push_back(other.name);
  }
  return out;
}

std::optional<LimitWording> describe_part_limits(const kv_fabs::Service& service,
                                                 std::span<const kv_fabs::Service> services,
                                                 std::span<const PartFigures> parts) {
  const std::vector<FlaggedPart> flagged = parts_over_limits(parts, service);
  if (flagged.empty()) return std::nullopt;
  LimitWording out;
  out.designators = flagged_part_designators(flagged);
  const auto chips = parts_over_limit(flagged, 0);
  const auto pitched = parts_over_limit(flagged, 1);
  const auto grids = parts_over_limit(flagged, 2);

  std::vector<std::string> sentences;
  if (!chips.empty()) {
    const std::string& code = *chips.front()->chip;
    const bool same = std::all_of(chips.begin(), chips.end(),
                                  [&](const PartFigures* p) { return p->chip == code; });
    const std::string noun = chips.size() == 1 ? "is a " + code + " chip"
                             : same            ? "are " + code + " chips"
                                               : "are chips";
    sentences.push_back(join_with_and(chip_part_labels(chips, same)) + " " + noun + ": " +
                        service.name + " places chips down to " + service.smallest_package + ".");
  }
  if (!pitched.empty()) {
    sentences.push_back(join_with_and(part_designators(pitched)) +
                        (pitched.size() == 1 ? " has" : " have") + " pins " +
                        list_millimetres(part_pitches(pitched)) + " apart: " + service.name +
                        " places pins down to " + thousandths(service.min_pitch) + " mm apart.");
  }
  if (!grids.empty()) {
    sentences.push_back(join_with_and(part_designators(grids)) +
                        (grids.size() == 1 ? " is a grid array" : " are grid arrays") + " at " +
                        list_millimetres(part_ball_pitches(grids)) + ": " + service.name +
                        " places grid arrays down to " + thousandths(*service.min_bga_pitch) +
                        " mm.");
  }

  const std::vector<std::string> alternatives = services_placing_parts(services, service, flagged);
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
