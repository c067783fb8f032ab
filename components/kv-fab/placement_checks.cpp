// The assembly check of the placement rows.

#include "kv-fab/placement_checks.hpp"

#include <charconv>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "kv-circuit/circuit.hpp"
#include "kv-fab/text.hpp"

namespace kv_fab {

namespace {

using kv_board::BoardPad;
using kv_board::BoardPart;
using kv_board::BuiltBoard;

using Xy = std::array<double, 2>;

std::span<const BoardPad> pads_of(const BuiltBoard& board, const BoardPart& part) {
  const std::size_t end = std::min(part.pads.end, board.pads.size());
  const std::size_t begin = std::min(part.pads.begin, end);
  return std::span(board.pads).subspan(begin, end - begin);
}

// A turn by the angle, given by its cosine and sine.
struct Turn {
  double c = 1;
  double s = 0;
  explicit Turn(double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    c = std::cos(a);
    s = std::sin(a);
  }
  Xy about(const Xy& centre, double dx, double dy) const {
    return {centre[0] + (c * dx - s * dy), centre[1] + (s * dx + c * dy)};
  }
};

Xy rounded(const Xy& p) {
  return {round_placement(p[0]), round_placement(p[1])};
}

// The box corners counter-clockwise from the lowest, the outline of a part
// whose built outline has fewer than three points.
std::array<kv_geom::Point, 4> box_corners(const kv_geom::Rect& b) {
  return {{{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}}};
}

// A difference of two coordinates in mm, taken in whole nm first so that a far
// anchor does not cost precision.
double nm_difference_mm(kv_geom::Coord a, kv_geom::Coord b) {
  return static_cast<double>(static_cast<__int128>(a) - static_cast<__int128>(b)) / 1e6;
}

std::string upper_trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool polarity_name(std::string_view name) {
  static constexpr std::string_view names[] = {"CATHODE", "ANODE", "PLUS", "MINUS", "POS",
                                               "NEG",     "K",     "A",    "+",     "-"};
  const std::string upper = upper_trimmed(name);
  for (std::string_view n : names)
    if (upper == n) return true;
  return false;
}

// The first part of each non-empty designator, in board order: one lookup per
// row rather than a scan of the board's parts.
std::unordered_map<std::string_view, const BoardPart*> parts_by_designator(
    const BuiltBoard& board) {
  std::unordered_map<std::string_view, const BoardPart*> out;
  out.reserve(board.parts.size());
  for (const BoardPart& part : board.parts)
    if (!part.designator.empty()) out.try_emplace(part.designator, &part);
  return out;
}

kv_json::Value point_value(const Xy& p) {
  return kv_json::Array{kv_json::Value(p[0]), kv_json::Value(p[1])};
}

}  // namespace

PinOne pin_one_pad(const BuiltBoard& board, const BoardPart& part) {
  std::optional<kv_geom::Rect> box;
  const BoardPad* one = nullptr;
  const BoardPad* lowest = nullptr;
  for (const BoardPad& pad : pads_of(board, part)) {
    if (pad.layers.empty()) continue;
    box = kv_geom::Rect::union_opt(box, pad.bounds());
    if (one) continue;  // the box still takes every pad; the numbers are settled
    if (pad.number == "1") {
      one = &pad;
    } else if (!pad.number.empty() && (!lowest || natural_cmp(pad.number, lowest->number) < 0)) {
      lowest = &pad;
    }
  }
  return PinOne{one ? one : lowest, box ? box->center() : part.position};
}

std::string_view board_designator(std::string_view designator, std::uint32_t panel_boards) {
  if (panel_boards < 2) return designator;
  const std::size_t cut = designator.rfind('_');
  if (cut == std::string_view::npos) return designator;
  std::string_view digits = designator.substr(cut + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return designator;
  for (char c : digits)
    if (c < '0' || c > '9') return designator;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return designator;
  if (n < 1 || n > panel_boards) return designator;
  return designator.substr(0, cut);
}

double round_placement(double mm) {
  const double r = std::round(mm * 10000.0) / 10000.0;
  return r == 0 ? 0.0 : r;
}

std::vector<PlacementCheck> placement_checks(std::span<const PlacementRow> rows,
                                             const BuiltBoard& board, std::uint32_t panel_boards,
                                             const std::optional<kv_fabs::BottomRule>& bottom,
                                             const kv_circuit::Circuit* circuit) {
  std::vector<PlacementCheck> out;
  out.reserve(rows.size());
  const auto by_designator = parts_by_designator(board);
  for (const PlacementRow& row : rows) {
    PlacementCheck check;
    check.designator = row.designator;
    check.value = row.value;
    check.footprint = row.footprint;
    check.side = row.side;
    check.rotation = row.rotation;
    check.correction = row.correction;

    const bool on_bottom = row.side == kv_fabs::Side::Bottom;
    double angle = row.correction.part.value_or(0);
    if (on_bottom && bottom && bottom->rule == kv_fabs::BottomAngles::FromBelow) angle = -angle;
    const Turn turn(angle);
    const Xy centre{row.x, row.y};
    check.center = rounded(centre);
    check.pin1 = rounded({row.pad_x, row.pad_y});
    check.placed_pin1 = rounded(turn.about(centre, row.pad_x - row.x, row.pad_y - row.y));

    const auto found = by_designator.find(board_designator(row.designator, panel_boards));
    if (found != by_designator.end()) {
      const BoardPart* part = found->second;
      check.path = part->id;
      const PinOne one = pin_one_pad(board, *part);
      const std::array<kv_geom::Point, 4> corners = box_corners(part->bounds);
      const std::span<const kv_geom::Point> outline =
          part->courtyard.size() >= 3 ? std::span<const kv_geom::Point>(part->courtyard)
                                      : std::span<const kv_geom::Point>(corners);
      check.outline.reserve(outline.size());
      for (const kv_geom::Point& p : outline)
        check.outline.push_back(rounded(turn.about(centre, nm_difference_mm(p.x, one.anchor.x),
                                                   nm_difference_mm(p.y, one.anchor.y))));
      const kv_circuit::Component* component = circuit ? circuit->component(part->id) : nullptr;
      if (component) {
        if (one.pad)
          for (const kv_circuit::ComponentPin& pin : component->pins)
            if (pin.number == one.pad->number) {
              check.pin1_name = pin.name;
              break;
            }
        check.polarized = component->pins.size() > 2;
        for (const kv_circuit::ComponentPin& pin : component->pins)
          if (!check.polarized && polarity_name(pin.name)) check.polarized = true;
      }
    }

    const auto& family = row.correction.family;
    check.check = (family && !family->verified) || row.correction.unknown_zero ||
                  (on_bottom && bottom && !bottom->verified);
    out.push_back(std::move(check));
  }
  return out;
}

kv_json::Value rotation_correction_value(const RotationCorrection& c) {
  kv_json::Object o;
  o.insert_new("placed", kv_json::Value(c.placed));
  o.insert_new("bottom", c.bottom == 2 ? kv_json::Value() : kv_json::Value(c.bottom == 1));
  if (c.family) {
    kv_json::Object f;
    f.insert_new("name", kv_json::Value(c.family->name));
    f.insert_new("prefix", kv_json::Value(c.family->prefix));
    f.insert_new("degrees", kv_json::Value(c.family->degrees));
    f.insert_new("source", kv_json::Value(c.family->source));
    f.insert_new("verified", kv_json::Value(c.family->verified));
    o.insert_new("family", kv_json::Value(std::move(f)));
  } else {
    o.insert_new("family", kv_json::Value());
  }
  o.insert_new("part", c.part ? kv_json::Value(*c.part) : kv_json::Value());
  o.insert_new("shift", c.shift ? point_value(*c.shift) : kv_json::Value());
  o.insert_new("unknownZero", kv_json::Value(c.unknown_zero));
  return kv_json::Value(std::move(o));
}

kv_json::Value placement_check_value(const PlacementCheck& check) {
  kv_json::Object o;
  o.insert_new("designator", kv_json::Value(check.designator));
  o.insert_new("path", check.path ? kv_json::Value(*check.path) : kv_json::Value());
  o.insert_new("value", kv_json::Value(check.value));
  o.insert_new("footprint", kv_json::Value(check.footprint));
  o.insert_new("side", kv_json::Value(check.side == kv_fabs::Side::Bottom ? "bottom" : "top"));
  o.insert_new("center", point_value(check.center));
  o.insert_new("rotation", kv_json::Value(check.rotation));
  o.insert_new("pin1", point_value(check.pin1));
  o.insert_new("placedPin1", point_value(check.placed_pin1));
  kv_json::Array outline;
  outline.reserve(check.outline.size());
  for (const Xy& p : check.outline) outline.push_back(point_value(p));
  o.insert_new("outline", kv_json::Value(std::move(outline)));
  o.insert_new("pin1Name", check.pin1_name ? kv_json::Value(*check.pin1_name) : kv_json::Value());
  o.insert_new("polarized", kv_json::Value(check.polarized));
  o.insert_new("correction", rotation_correction_value(check.correction));
  o.insert_new("check", kv_json::Value(check.check));
  return kv_json::Value(std::move(o));
}

kv_json::Value placement_checks_value(std::span<const PlacementCheck> checks) {
  kv_json::Array out;
  out.reserve(checks.size());
  for (const PlacementCheck& c : checks) out.push_back(placement_check_value(c));
  return kv_json::Value(std::move(out));
}

}  // namespace kv_fab
