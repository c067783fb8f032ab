#include "samples/samples.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv-geom/point.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/resolve.hpp"

namespace korvane::samples {

namespace {

const std::array<Sample, SAMPLE_COUNT> TABLE = {{
    {"usb-c-night-light", "USB-C night light",
     "Three white LEDs and a slide switch, powered from any USB-C charger.", SAMPLE_DESIGNS[0]},
    {"esp32-wifi-sensor", "Wi-Fi temperature & humidity sensor",
     "An ESP32-S3 reports temperature and humidity over Wi-Fi, powered over USB-C.",
     SAMPLE_DESIGNS[1]},
    {"rp2040-dev-board", "RP2040 dev board",
     "A Pico-style board that fits a breadboard, with BOOTSEL and RUN buttons.", SAMPLE_DESIGNS[2]},
    {"usb-c-li-ion-charger", "USB-C Li-ion charger",
     "Charges one Li-ion cell from USB-C, with status LEDs and battery protection.",
     SAMPLE_DESIGNS[3]},
    {"robot-car-motor-driver", "Robot car motor driver",
     "A DRV8833 drives the two DC motors of a small robot car from a 5 V supply.",
     SAMPLE_DESIGNS[4]},
}};

std::expected<kv_model::Design, std::string> read_design(const Sample& sample,
                                                         std::string_view quoted) {
  const auto fail = [&](const std::string& error) {
    return std::unexpected("The sample \u201c" + std::string(quoted) + "\u201d can't be read: " + error);
  };
  auto value = kv_json::parse_json_value(sample.design);
  if (!value) return fail(value.error().text());
  auto design = kv_model::parse_design(*value);
  if (!design) return fail(kv_model::to_string(design.error()));
  return std::move(*design);
}

constexpr kv_geom::Coord NM_PER_MM = 1'000'000;
constexpr kv_geom::Coord GRID = 250'000;
constexpr kv_geom::Coord INSET = 4'000'000;
constexpr kv_geom::Coord COPPER_MARGIN = 1'500'000;
constexpr kv_geom::Coord ITEM_MARGIN = 1'000'000;

bool in_box(const kv_geom::Rect& box, kv_geom::Point p) {
  return p.x >= box.min_x && p.x <= box.max_x && p.y >= box.min_y && p.y <= box.max_y;
}

}  // namespace

std::span<const Sample> sample_table() { return TABLE; }

std::expected<std::size_t, std::string> sample_index(std::string_view id) {
  for (std::size_t i = 0; i < TABLE.size(); ++i) {
    if (TABLE[i].id == id) return i;
  }
  return std::unexpected(std::string(NOT_A_SAMPLE));
}

std::expected<kv_model::Design, std::string> read_sample_design(const Sample& sample) {
  return read_design(sample, sample.id);
}

std::expected<kv_model::Design, std::string> read_named_sample_design(const Sample& sample) {
  return read_design(sample, sample.name);
}

SampleEntry sample_entry(const Sample& sample) {
  SampleEntry entry{sample.id, sample.name, sample.about, std::nullopt};
  auto design = read_sample_design(sample);
  if (!design) return entry;
  auto resolved = design->resolve();
  if (!resolved || !resolved->board) return entry;
  if (const auto* rect = std::get_if<kv_model::ResolvedRectOutline>(&resolved->board->outline)) {
    entry.size = std::array{rect->size.x, rect->size.y};
  } else if (const auto* svg = std::get_if<kv_model::ResolvedSvgOutline>(&resolved->board->outline)) {
    entry.size = std::array{svg->size.x, svg->size.y};
  }
  return entry;
}

std::string sample_list_json() {
  std::string text;
  kv_json::CompactWriter writer(text);
  writer.begin_array();
  for (const Sample& sample : TABLE) {
    const SampleEntry entry = sample_entry(sample);
    writer.begin_object();
    writer.key("id");
    writer.string(entry.id);
    writer.key("name");
    writer.string(entry.name);
    writer.key("about");
    writer.string(entry.about);
    if (entry.size) {
      writer.key("size");
      writer.begin_array();
      for (double side : *entry.size) {
        if (std::isfinite(side)) {
          writer.f64(side);
        } else {
          writer.null();
        }
      }
      writer.end_array();
    }
    writer.end_object();
  }
  writer.end_array();
  return text;
}

std::optional<std::pair<double, double>> lesson_spot(const kv_board::BuiltBoard& board) {
  const auto bounds = board.outline.polygons.bounds();
  if (!bounds) return std::nullopt;
  const kv_geom::Rect box = *bounds;
  if (box.max_x - box.min_x < 2 * INSET || box.max_y - box.min_y < 2 * INSET) return std::nullopt;

  std::vector<kv_geom::Rect> taken;
  for (const kv_board::CopperItem& item : board.copper)
    taken.push_back(item.stroke.bounds().inflate(COPPER_MARGIN));
  for (const kv_board::BoardPart& part : board.parts) taken.push_back(part.bounds.inflate(ITEM_MARGIN));
  for (const kv_board::BoardHole& hole : board.holes) {
    const kv_geom::Coord r = hole.diameter / 2;
    kv_geom::Rect hole_box{hole.centre.x - r, hole.centre.y - r, hole.centre.x + r, hole.centre.y + r};
    if (hole.shape == kv_board::BoardHole::Shape::Slot) {
      hole_box = kv_geom::Rect{std::min(hole.start.x, hole.end.x) - r, std::min(hole.start.y, hole.end.y) - r,
                               std::max(hole.start.x, hole.end.x) + r, std::max(hole.start.y, hole.end.y) + r};
    }
    taken.push_back(hole_box.inflate(ITEM_MARGIN));
  }
  for (const kv_board::BoardKeepout& keepout : board.keepouts) {
    if (auto keep = keepout.shape.polygons.bounds()) taken.push_back(keep->inflate(ITEM_MARGIN));
  }
  // The board itself: its area has the cut-outs and the outline's holes taken away.
  const kv_geom::PolygonSet& area = board.area.empty() ? board.outline.polygons : board.area;
  const auto on_board = [&](kv_geom::Point p) {
    for (const kv_geom::Polygon& polygon : area.polygons) {
      if (polygon.contains(p)) return true;
    }
    return false;
  };

  // Halved toward zero, as integer division does.
  const kv_geom::Point centre{static_cast<kv_geom::Coord>((static_cast<kv_geom::I128>(box.min_x) + box.max_x) / 2),
                              static_cast<kv_geom::Coord>((static_cast<kv_geom::I128>(box.min_y) + box.max_y) / 2)};
  std::optional<kv_geom::Point> best;
  kv_geom::I128 best_distance = 0;
  for (kv_geom::Coord y = box.min_y + INSET; y <= box.max_y - INSET; y += GRID) {
    for (kv_geom::Coord x = box.min_x + INSET; x <= box.max_x - INSET; x += GRID) {
      const kv_geom::Point p{x, y};
      bool clear = true;
      for (const kv_geom::Rect& r : taken) {
        if (in_box(r, p)) {
          clear = false;
          break;
        }
      }
      if (!clear || !on_board(p)) continue;
      const kv_geom::I128 dx = static_cast<kv_geom::I128>(x) - centre.x;
      const kv_geom::I128 dy = static_cast<kv_geom::I128>(y) - centre.y;
      const kv_geom::I128 distance = dx * dx + dy * dy;
      if (!best || distance < best_distance) {
        best = p;
        best_distance = distance;
      }
    }
  }
  if (!best) return std::nullopt;
  return std::pair{static_cast<double>(best->x) / NM_PER_MM, static_cast<double>(best->y) / NM_PER_MM};
}

}  // namespace korvane::samples
