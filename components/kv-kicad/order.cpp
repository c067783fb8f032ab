#include "kv-kicad/order.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>

#include "kv-library/names.hpp"

namespace kv_kicad {

namespace {

std::strong_ordering descending(std::strong_ordering o) noexcept { return 0 <=> o; }

std::optional<std::uint32_t> whole_u32(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::weak_ordering lenient_order(double a, double b) noexcept {
  assert(!std::isnan(a) && !std::isnan(b));
  if (a < b) return std::weak_ordering::less;
  if (a > b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::int64_t micrometre_key(double mm) noexcept {
  const double um = std::round(mm * 1000.0);  // halves away from zero
  if (std::isnan(um)) return 0;
  // 2^63 is exact in a double; anything at or past it does not fit.
  if (um >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (um <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(um);
}

std::optional<KicadVersion> parse_kicad_version(std::string_view text) noexcept {
  const auto first = std::ranges::find_if(text, ascii_digit);
  if (first == text.end()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(first - text.begin()));
  const auto dot = text.find('.');
  auto major = whole_u32(text.substr(0, dot));
  if (!major) return std::nullopt;
  KicadVersion version{*major, 0};
  if (dot != std::string_view::npos) {
    std::string_view second = text.substr(dot + 1);
    second = second.substr(0, second.find('.'));
    const auto run = std::ranges::find_if_not(second, ascii_digit) - second.begin();
    version.minor = whole_u32(second.substr(0, static_cast<std::size_t>(run))).value_or(0);
  }
  return version;
}

std::strong_ordering version_order(const std::optional<KicadVersion>& a,
                                   const std::optional<KicadVersion>& b) noexcept {
  if (a && b) return descending(*a <=> *b);
  // std::optional's own order puts absent first; here present comes first.
  return b.has_value() <=> a.has_value();
}

std::strong_ordering compare_kicad_search_hits(double score_a, std::string_view id_a,
                                               double score_b, std::string_view id_b) noexcept {
  if (auto o = descending(float_order(score_a, score_b)); o != 0) return o;
  return byte_order(id_a, id_b);
}

std::weak_ordering compare_footprint_ids(const LibraryEntryId& a, const LibraryEntryId& b) {
  const std::string ta = std::string(a.library) + ":" + std::string(a.name);
  const std::string tb = std::string(b.library) + ":" + std::string(b.name);
  return kv_library::compare_names(ta, tb);
}

bool library_id_less(const LibraryEntryId& a, const LibraryEntryId& b) {
  return compare_footprint_ids(a, b) < 0;
}

std::strong_ordering compare_symbol_units(const KicadUnit& a, const KicadUnit& b) noexcept {
  if (auto o = a.unit <=> b.unit; o != 0) return o;
  return a.body_style <=> b.body_style;
}

std::strong_ordering compare_pins_top_to_bottom(double y_a, double y_b) noexcept {
  return descending(float_order(y_a, y_b));
}

std::strong_ordering compare_pins_left_to_right(double x_a, double x_b) noexcept {
  return float_order(x_a, x_b);
}

std::strong_ordering compare_net_renames(const NetRename& a, const NetRename& b) noexcept {
  if (auto o = byte_order(a.first, b.first); o != 0) return o;
  return byte_order(a.second, b.second);
}

std::strong_ordering compare_kicad_notes(const KicadNote& a, const KicadNote& b) noexcept {
  const bool wa = a.level == NOTE_WARNING, wb = b.level == NOTE_WARNING;
  return wb <=> wa;
}

std::strong_ordering compare_install_folders(const std::filesystem::path& a,
                                             const std::filesystem::path& b) {
  auto version_of = [](const std::filesystem::path& p) -> std::optional<KicadVersion> {
    const auto last = p.filename();
    if (last.empty()) return std::nullopt;
    return parse_kicad_version(file_label(last));
  };
  return version_order(version_of(a), version_of(b));
}

std::strong_ordering compare_uninstall_entries(std::string_view a, std::string_view b) noexcept {
  return version_order(parse_kicad_version(a), parse_kicad_version(b));
}

std::strong_ordering compare_install_candidates(const KicadVersion& a,
                                                const KicadVersion& b) noexcept {
  return descending(a <=> b);
}

std::strong_ordering compare_board_parts_by_name(std::string_view a, std::string_view b) noexcept {
  return byte_order(a, b);
}

std::strong_ordering compare_kicad_symbols_by_name(const KicadSymbol& a,
                                                   const KicadSymbol& b) noexcept {
  return byte_order(a.name, b.name);
}

std::strong_ordering compare_via_dimensions(const ViaDimension& a,
                                            const ViaDimension& b) noexcept {
  if (auto o = float_order(a.diameter, b.diameter); o != 0) return o;
  return float_order(a.drill, b.drill);
}

std::vector<ViaDimension> sorted_via_dimensions(std::vector<ViaDimension> pairs) {
  stable_sort_by(pairs, compare_via_dimensions);
  drop_adjacent_repeats(pairs, [](const ViaDimension& a, const ViaDimension& b) {
    return a.diameter == b.diameter && a.drill == b.drill;
  });
  return pairs;
}

std::vector<double> sorted_track_widths(std::vector<double> widths) {
  stable_sort_by(widths, float_order);
  drop_adjacent_repeats(widths, [](double a, double b) { return a == b; });
  return widths;
}

std::weak_ordering compare_label_segments(const LabelSegmentKey& a,
                                          const LabelSegmentKey& b) noexcept {
  if (a.horizontal != b.horizontal) {
    return a.horizontal ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  return lenient_order(b.length, a.length);
}

std::set<LabelPosition> label_positions(const std::vector<PlacedText>& texts) {
  std::set<LabelPosition> out;
  for (const PlacedText& t : texts) {
    out.insert(LabelPosition{micrometre_key(t.x_mm), micrometre_key(t.y_mm), t.text});
  }
  return out;
}

std::strong_ordering compare_pad_positions(const KicadPoint& a, const KicadPoint& b) noexcept {
  if (auto o = float_order(a.x, b.x); o != 0) return o;
  return float_order(a.y, b.y);
}

std::strong_ordering compare_by_leading_text(std::string_view a, std::string_view b) noexcept {
  return byte_order(a, b);
}

StackedPinKey stacked_pin_key(std::uint32_t unit, double x_mm, double y_mm,
                              std::optional<std::string> name) {
  return StackedPinKey{unit, micrometre_key(x_mm), micrometre_key(y_mm), std::move(name)};
}

std::map<std::string, KicadPoint, std::less<>> pad_centres_by_number(
    const std::vector<PadCentre>& pads) {
  std::map<std::string, KicadPoint, std::less<>> out;
  const bool numbered =
      std::ranges::any_of(pads, [](const PadCentre& p) { return !p.number.empty(); });
  if (numbered) {
    struct Sum {
      double x = 0, y = 0;
      std::size_t count = 0;
    };
    std::map<std::string_view, Sum> sums;
    for (const PadCentre& pad : pads) {
      if (pad.number.empty()) continue;
      Sum& s = sums[pad.number];
      s.x += pad.position.x;
      s.y += pad.position.y;
      ++s.count;
    }
    for (const auto& [number, s] : sums) {
      const double n = static_cast<double>(s.count);
      out.emplace(std::string(number), KicadPoint{s.x / n, s.y / n});
    }
    return out;
  }
  std::vector<KicadPoint> positions;
  positions.reserve(pads.size());
  for (const PadCentre& pad : pads) positions.push_back(pad.position);
  stable_sort_by(positions, compare_pad_positions);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    out.emplace("#" + std::to_string(i), positions[i]);
  }
  return out;
}

KicadSymbolsByName kicad_symbols_by_name(const std::vector<const KicadSymbol*>& symbols) {
  KicadSymbolsByName out;
  for (const KicadSymbol* symbol : symbols) out.insert_or_assign(symbol->name, symbol);
  return out;
}

std::strong_ordering compare_outlines_by_area(double area_a, double area_b) noexcept {
  return descending(float_order(area_a, area_b));
}

std::strong_ordering compare_colour_words(std::string_view a, std::string_view b) noexcept {
  return b.size() <=> a.size();
}

std::strong_ordering compare_search_terms(std::string_view a, std::string_view b) noexcept {
  return byte_order(a, b);
}

void sort_cut_heights(std::vector<std::int64_t>& heights) {
  std::sort(heights.begin(), heights.end());
}

}  // namespace kv_kicad
