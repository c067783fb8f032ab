#include "copilot/tools/lookups.hpp"

#include <algorithm>
#include <cmath>

#include "kv-board/board.hpp"

namespace korvane {

namespace {

constexpr std::array<std::string_view, 4> SECTION_KEYS = {
    "pin table", "electrical characteristics", "typical application", "package dimensions"};

constexpr double NM_PER_MM = 1'000'000.0;

}  // namespace

std::vector<std::string> parts_near(const kv_board::BuiltBoard& board, std::array<double, 2> at,
                                    double distance) {
  const double x = at[0] * NM_PER_MM;
  const double y = at[1] * NM_PER_MM;
  std::vector<std::pair<double, const std::string*>> near;
  for (const auto& part : board.parts) {
    if (!part.placed) continue;
    const auto& box = part.bounds;
    const double dx =
        std::max({static_cast<double>(box.min_x) - x, x - static_cast<double>(box.max_x), 0.0});
    const double dy =
        std::max({static_cast<double>(box.min_y) - y, y - static_cast<double>(box.max_y), 0.0});
    const double mm = std::hypot(dx, dy) / NM_PER_MM;
    if (mm <= distance) near.emplace_back(mm, &part.id);
  }
  std::sort(near.begin(), near.end(), [](const auto& a, const auto& b) {
    if (auto order = std::strong_order(a.first, b.first); order != 0) return order < 0;
    return *a.second < *b.second;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < near.size() && i < PARTS_NEAR_LISTED; ++i) {
    out.push_back(*near[i].second);
  }
  return out;
}

std::set<std::string> hit_lcsc_numbers(std::span<const kv_json::Value> hits) {
  std::set<std::string> out;
  for (const auto& hit : hits) {
    const kv_json::Value* lcsc = hit.is_object() ? hit.object().find("lcsc") : nullptr;
    if (lcsc != nullptr && lcsc->is_string()) out.insert(lcsc->string());
  }
  return out;
}

kv_json::Object datasheet_outline(std::span<const std::string> pages,
                                  const PageClassifier& classifier) {
  std::array<kv_json::Array, SECTION_KEYS.size()> by_kind;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (classifier.is_contents_page && classifier.is_contents_page(pages[i])) continue;
    const auto kind =
        classifier.page_section ? classifier.page_section(pages[i]) : PageSection::none;
    const auto k = static_cast<std::size_t>(kind);
    if (k >= by_kind.size() || by_kind[k].size() >= OUTLINE_PAGES_PER_KIND) continue;
    by_kind[k].push_back(kv_json::Value(i + 1));
  }
  kv_json::Object out;
  for (std::size_t k = 0; k < by_kind.size(); ++k) {
    if (!by_kind[k].empty()) out.insert(SECTION_KEYS[k], kv_json::Value(std::move(by_kind[k])));
  }
  return out;
}

}  // namespace korvane
