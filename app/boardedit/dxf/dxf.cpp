#include "boardedit/dxf/dxf.hpp"

#include "boardedit/dxf/curves.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

namespace korvane::boardedit::dxf {

namespace {

constexpr std::string_view TOO_LARGE = "This DXF is larger than 10 MB; export just the board's outline.";
constexpr std::string_view BINARY = "Binary DXF files aren't supported; export the drawing as ASCII DXF.";
constexpr std::string_view UNREADABLE = "This isn't a readable DXF file (ASCII DXF).";
constexpr std::string_view NO_LOOP =
    "This DXF has no closed outline: its lines and arcs have to meet end to end around the board.";
constexpr std::string_view NO_UNITS =
    "The DXF doesn't say its units, so it was read in millimeters.";
constexpr double TWO_PI = 2 * std::numbers::pi;
constexpr double JOIN_TOLERANCE = 0.01;  // mm, after scaling
constexpr int MAX_DEPTH = 7;             // inserts at depths 0 to 7 are expanded

std::string too_many_points() {
  return "This DXF's outline has more than " + std::to_string(DXF_MAX_POINTS) +
         " points once its curves are drawn; simplify it first.";
}

struct Pair {
  std::int32_t code = 0;
  std::string_view value;
};

using Point = CurvePoint;
using Points = CurvePoints;

// One record: its kind and its pairs, a range of the file's pair list.
struct Entity {
  std::string_view kind;
  std::span<const Pair> pairs;
};

struct Block {
  std::vector<Entity> entities;
  Point base;
};
using Blocks = std::unordered_map<std::string_view, Block>;

struct Shapes {
  std::vector<Points> loops;
  std::vector<Points> pieces;
  std::vector<std::string> left_out;
  std::size_t points = 0;
};

std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// Optional sign and digits only.
template <class Int>
std::optional<Int> parse_int(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (text[0] == '-' && text.size() == 1) return std::nullopt;
  Int out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// Most coordinates are short plain decimals ("-12.500000"): up to 15 digits, with no
// exponent, read as one integer divided by a power of ten. Both are exact doubles and the
// division rounds correctly, so the value is bit for bit what the full conversion gives;
// anything else is left to it.
std::optional<double> plain_decimal(std::string_view text) {
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  std::uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  bool point = false, before = false, after = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return std::nullopt;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      (point ? after : before) = true;
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!before || (point && !after)) return std::nullopt;
  static constexpr double POWERS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double value = static_cast<double>(mantissa) / POWERS[fraction];
  return negative ? -value : value;
}

// A decimal number (optional sign, digits, point, exponent), or none.
std::optional<double> parse_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  if (auto plain = plain_decimal(text)) return plain;
  double out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

const Pair* first_pair(std::span<const Pair> pairs, std::int32_t code) {
  for (const Pair& p : pairs)
    if (p.code == code) return &p;
  return nullptr;
}

std::optional<double> first_finite(std::span<const Pair> pairs, std::int32_t code) {
  const Pair* p = first_pair(pairs, code);
  if (p == nullptr) return std::nullopt;
  auto value = parse_number(p->value);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::int64_t group_int(std::span<const Pair> pairs, std::int32_t code) {
  const Pair* p = first_pair(pairs, code);
  if (p == nullptr) return 0;
  return parse_int<std::int64_t>(p->value).value_or(0);
}

std::vector<double> all_numbers(std::span<const Pair> pairs, std::int32_t code) {
  std::vector<double> out;
  for (const Pair& p : pairs)
    if (p.code == code)
      if (auto v = parse_number(p.value)) out.push_back(*v);
  return out;
}

Points paired_points(std::span<const Pair> pairs, std::int32_t x_code, std::int32_t y_code) {
  const auto xs = all_numbers(pairs, x_code);
  const auto ys = all_numbers(pairs, y_code);
  Points out;
  for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) out.push_back({xs[i], ys[i]});
  return out;
}

void extrude(Points& points, std::span<const Pair> pairs) {
  const auto z = first_finite(pairs, 230);
  if (z && *z < 0)
    for (Point& p : points) p.x = -p.x;
}

std::size_t arc_segments(double r, double sweep) {
  const double step = 2 * std::max(std::acos(1 - std::min(r, 0.002) / r), 0.001);
  const double n = std::ceil(sweep / step);
  if (!(n >= 2)) return 2;
  return n > 2000 ? 2000 : static_cast<std::size_t>(n);
}

void add_loop(Shapes& shapes, Points points) {
  shapes.points += points.size();
  shapes.loops.push_back(std::move(points));
}
void add_piece(Shapes& shapes, Points points) {
  shapes.points += points.size();
  shapes.pieces.push_back(std::move(points));
}

struct Vertex {
  double x = 0;
  double y = 0;
  double bulge = 0;
};

void polyline_points(const std::vector<Vertex>& vertices, bool closed,
                     std::span<const Pair> pairs, Shapes& shapes) {
  if (vertices.size() < 2) return;
  Points points{{vertices[0].x, vertices[0].y}};
  const std::size_t segments = closed ? vertices.size() : vertices.size() - 1;
  for (std::size_t k = 0; k < segments; ++k) {
    const Vertex& v0 = vertices[k];
    const Vertex& v1 = vertices[(k + 1) % vertices.size()];
    const Point p0{v0.x, v0.y}, p1{v1.x, v1.y};
    const double b = v0.bulge;
    if (std::fabs(b) <= 1e-9) {
      points.push_back(p1);
      continue;
    }
    const double theta = 4 * std::atan(b);
    const double c = std::hypot(p1.x - p0.x, p1.y - p0.y);
    if (c < 1e-12) {
      points.push_back(p1);
      continue;
    }
    const double r = c / (2 * std::fabs(std::sin(theta / 2)));
    double h = std::sqrt(std::max(r * r - c * c / 4, 0.0));
    if (theta < 0) h = -h;
    if (std::fabs(theta) > std::numbers::pi) h = -h;
    const Point u{(p1.x - p0.x) / c, (p1.y - p0.y) / c};
    const Point centre{(p0.x + p1.x) / 2 + h * -u.y, (p0.y + p1.y) / 2 + h * u.x};
    const double a0 = std::atan2(p0.y - centre.y, p0.x - centre.x);
    const std::size_t n = arc_segments(r, std::fabs(theta));
    for (std::size_t i = 1; i <= n; ++i) {
      if (i == n) {
        points.push_back(p1);
      } else {
        const double a = a0 + theta * static_cast<double>(i) / static_cast<double>(n);
        points.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
      }
    }
  }
  extrude(points, pairs);
  if (closed) {
    if (points.size() < 4) return;
    points.pop_back();
    add_loop(shapes, std::move(points));
  } else {
    add_piece(shapes, std::move(points));
  }
}

void draw_spline(std::span<const Pair> pairs, Shapes& shapes) {
  const std::int64_t degree_read = group_int(pairs, 71);
  if (degree_read < 1) return;
  const auto degree = static_cast<std::size_t>(std::min<std::int64_t>(degree_read, 1'000'000));
  const std::vector<double> knots = all_numbers(pairs, 40);
  Spline spline{degree, knots, paired_points(pairs, 10, 20), all_numbers(pairs, 41)};
  const Points& control = spline.control;
  const std::size_t m = control.size();
  if (spline.weights.size() != m) spline.weights.assign(m, 1.0);
  Points points;
  // Every span's control points exist: k − p + j stays within 0 … m − 1.
  if (degree < m && knots.size() == degree + m + 1 && knots[degree] < knots[m]) {
    sample_spline(knots[degree], knots[m], std::min<std::size_t>(16 * m, 4000), spline, points);
  } else {
    Points fit = paired_points(pairs, 11, 21);
    if (fit.size() >= 2) {
      points = std::move(fit);
    } else if (control.size() >= 2) {
      points = control;
    } else {
      return;
    }
  }
  if ((group_int(pairs, 70) & 1) != 0 && points.size() > 2) {
    add_loop(shapes, std::move(points));
  } else {
    add_piece(shapes, std::move(points));
  }
}

std::string left_out_name(std::string_view kind) {
  if (kind == "TEXT" || kind == "MTEXT" || kind == "ATTRIB" || kind == "ATTDEF") return "text";
  if (kind == "HATCH") return "hatches";
  if (kind == "POINT") return "points";
  if (kind == "SOLID" || kind == "3DFACE") return "solid fills";
  if (kind == "DIMENSION") return "dimensions";
  std::string name(kind);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::expected<void, std::string> read_entities(std::span<const Entity> entities,
                                               const Blocks& blocks, int depth, Shapes& shapes);

std::expected<void, std::string> insert_block(const Entity& entity, const Blocks& blocks,
                                              int depth, Shapes& shapes) {
  const auto pairs = entity.pairs;
  const Pair* name = first_pair(pairs, 2);
  const auto found = name == nullptr ? blocks.end() : blocks.find(name->value);
  if (found == blocks.end()) {
    shapes.left_out.emplace_back("blocks the drawing doesn't define");
    return {};
  }
  if (depth > MAX_DEPTH) {
    shapes.left_out.emplace_back("blocks nested more than 8 deep");
    return {};
  }
  const Block& block = found->second;
  Shapes inner;
  if (auto drawn = read_entities(block.entities, blocks, depth + 1, inner); !drawn) return drawn;
  shapes.left_out.insert(shapes.left_out.end(), inner.left_out.begin(), inner.left_out.end());

  const auto at_x = first_finite(pairs, 10), at_y = first_finite(pairs, 20);
  const Point at = at_x && at_y ? Point{*at_x, *at_y} : Point{};
  const double x_scale = first_finite(pairs, 41).value_or(1.0);
  const double y_scale = first_finite(pairs, 42).value_or(1.0);
  const double rotation = first_finite(pairs, 50).value_or(0.0) * std::numbers::pi / 180;
  const std::int64_t columns = std::max<std::int64_t>(group_int(pairs, 70), 1);
  const std::int64_t rows = std::max<std::int64_t>(group_int(pairs, 71), 1);
  const double column_spacing = first_finite(pairs, 44).value_or(0.0);
  const double row_spacing = first_finite(pairs, 45).value_or(0.0);
  const auto z = first_finite(pairs, 230);
  const bool mirrored = z && *z < 0;

  // Copies times points, in 128 bits so that no product overflows.
  const auto copies = static_cast<unsigned __int128>(columns) * static_cast<unsigned __int128>(rows);
  if (copies * inner.points > DXF_MAX_POINTS) return std::unexpected(too_many_points());
  const double cos_r = std::cos(rotation), sin_r = std::sin(rotation);
  InsertPlace place{block.base, x_scale, y_scale, {}, cos_r, sin_r, at, mirrored};
  for (std::int64_t r = 0; r < rows; ++r)
    for (std::int64_t c = 0; c < columns; ++c) {
      place.offset = {static_cast<double>(c) * column_spacing,
                      static_cast<double>(r) * row_spacing};
      for (const Points& loop : inner.loops) add_loop(shapes, insert_points(loop, place));
      for (const Points& piece : inner.pieces) add_piece(shapes, insert_points(piece, place));
    }
  if (shapes.points > DXF_MAX_POINTS) return std::unexpected(too_many_points());
  return {};
}

std::expected<void, std::string> read_entities(std::span<const Entity> entities,
                                               const Blocks& blocks, int depth, Shapes& shapes) {
  for (std::size_t index = 0; index < entities.size(); ++index) {
    const Entity& entity = entities[index];
    const auto pairs = entity.pairs;
    const std::string_view kind = entity.kind;
    if (kind == "LINE") {
      const auto x1 = first_finite(pairs, 10), y1 = first_finite(pairs, 20);
      const auto x2 = first_finite(pairs, 11), y2 = first_finite(pairs, 21);
      if (x1 && y1 && x2 && y2) add_piece(shapes, {{*x1, *y1}, {*x2, *y2}});
    } else if (kind == "ARC" || kind == "CIRCLE") {
      const auto cx = first_finite(pairs, 10), cy = first_finite(pairs, 20);
      const auto r = first_finite(pairs, 40);
      const bool arc = kind == "ARC";
      const auto a0 = arc ? first_finite(pairs, 50) : std::optional<double>(0.0);
      const auto a1 = arc ? first_finite(pairs, 51) : std::optional<double>(0.0);
      if (!cx || !cy || !r || !(*r > 0) || !a0 || !a1) continue;
      double start = 0, end = TWO_PI;
      if (arc) {
        start = *a0 * std::numbers::pi / 180;
        end = *a1 * std::numbers::pi / 180;
        // Far-off angles would take forever to bring round: a turn is the most an arc is.
        if (start >= end) end += std::ceil((start - end) / TWO_PI + 1e-12) * TWO_PI;
        while (start >= end) end += TWO_PI;
      }
      const std::size_t n = arc_segments(*r, end - start);
      Points points;
      sample_arc({*cx, *cy}, *r, start, end, n, points);
      if (!arc) points.pop_back();
      extrude(points, pairs);
      if (arc) {
        add_piece(shapes, std::move(points));
      } else {
        add_loop(shapes, std::move(points));
      }
    } else if (kind == "ELLIPSE") {
      const auto cx = first_finite(pairs, 10), cy = first_finite(pairs, 20);
      const auto mx = first_finite(pairs, 11), my = first_finite(pairs, 21);
      const auto ratio = first_finite(pairs, 40);
      if (!cx || !cy || !mx || !my || !ratio) continue;
      const double start = first_finite(pairs, 41).value_or(0.0);
      double end = first_finite(pairs, 42).value_or(TWO_PI);
      if (end <= start) end += std::ceil((start - end) / TWO_PI + 1e-12) * TWO_PI;
      while (end <= start) end += TWO_PI;
      const double sweep = end - start;
      const double a = std::hypot(*mx, *my);
      Points points;
      if (!(a > 0)) {
        points = {{*cx, *cy}, {*cx, *cy}};
      } else {
        const Point u{*mx / a, *my / a};
        const double wanted = std::ceil(sweep / TWO_PI * 128);
        const std::size_t n =
            !(wanted >= 4) ? 4 : wanted > 2000 ? 2000 : static_cast<std::size_t>(wanted);
        sample_ellipse({*cx, *cy}, a, u.x, u.y, *ratio, start, end, n, points);
      }
      if (std::fabs(sweep - TWO_PI) < 1e-9) {
        points.pop_back();
        add_loop(shapes, std::move(points));
      } else {
        add_piece(shapes, std::move(points));
      }
    } else if (kind == "LWPOLYLINE") {
      std::vector<Vertex> vertices;
      double pending_x = 0;
      bool pending = false;
      for (const Pair& p : pairs) {
        if (p.code == 10) {
          if (auto x = parse_number(p.value)) {
            pending_x = *x;
            pending = true;
          }
        } else if (p.code == 20) {
          auto y = parse_number(p.value);
          if (y && pending) vertices.push_back({pending_x, *y, 0});
          pending = false;
        } else if (p.code == 42) {
          if (auto b = parse_number(p.value); b && !vertices.empty()) vertices.back().bulge = *b;
        }
      }
      polyline_points(vertices, (group_int(pairs, 70) & 1) != 0, pairs, shapes);
    } else if (kind == "POLYLINE") {
      std::vector<Vertex> vertices;
      while (index + 1 < entities.size()) {
        const Entity& next = entities[index + 1];
        if (next.kind == "SEQEND") {
          ++index;
          break;
        }
        if (next.kind != "VERTEX") break;
        ++index;
        const std::int64_t flags = group_int(next.pairs, 70);
        const auto x = first_finite(next.pairs, 10), y = first_finite(next.pairs, 20);
        if ((flags & (16 | 64 | 128)) != 0 || !x || !y) continue;
        vertices.push_back({*x, *y, first_finite(next.pairs, 42).value_or(0.0)});
      }
      polyline_points(vertices, (group_int(pairs, 70) & 1) != 0, pairs, shapes);
    } else if (kind == "VERTEX" || kind == "SEQEND") {
      // Outside a polyline: nothing to draw.
    } else if (kind == "SPLINE") {
      draw_spline(pairs, shapes);
    } else if (kind == "INSERT") {
      if (auto inserted = insert_block(entity, blocks, depth, shapes); !inserted) return inserted;
    } else {
      shapes.left_out.push_back(left_out_name(kind));
    }
    // Curves of up to 2000 points each would otherwise take gigabytes before the final
    // count. Every piece a join takes in gives up one shared end point, so an outline
    // within the limit never draws more than the limit plus one point per entity.
    if (shapes.points > DXF_MAX_POINTS + DXF_MAX_ENTITIES)
      return std::unexpected(too_many_points());
  }
  return {};
}

// ---- the stream ----

struct Stream {
  std::string text;  // the decoded file
  std::vector<Pair> pairs;
};

std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
    }
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (valid) {
      valid = !(length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
              !(length == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    }
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::expected<void, std::string> read_stream(std::string_view bytes, Stream& stream) {
  if (bytes.size() > DXF_MAX_BYTES) return std::unexpected(std::string(TOO_LARGE));
  if (bytes.size() >= 18 && bytes.substr(0, 18) == "AutoCAD Binary DXF")
    return std::unexpected(std::string(BINARY));
  stream.text = decode_utf8(bytes);
  const std::string_view text = stream.text;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  stream.pairs.reserve(lines.size() / 2);
  bool section = false;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const auto code = parse_int<std::int32_t>(trim(lines[i]));
    if (!code) return std::unexpected(std::string(UNREADABLE));
    const std::string_view value = trim(lines[i + 1]);
    section = section || (*code == 0 && value == "SECTION");
    stream.pairs.push_back({*code, value});
  }
  if (!section) return std::unexpected(std::string(UNREADABLE));
  return {};
}

double unit_scale(const std::vector<Pair>& pairs, std::vector<std::string>& notes) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].code != 9 || pairs[i].value != "$INSUNITS") continue;
    if (i + 1 < pairs.size() && pairs[i + 1].code == 70) {
      if (auto units = parse_int<std::int32_t>(pairs[i + 1].value)) {
        switch (*units) {
          case 1: return 25.4;
          case 2: return 304.8;
          case 4: return 1;
          case 5: return 10;
          case 6: return 1000;
          case 8: return 0.0000254;
          case 9: return 0.0254;
          case 10: return 914.4;
          case 13: return 0.001;
          case 14: return 100;
          default: break;
        }
      }
    }
    break;
  }
  notes.emplace_back(NO_UNITS);
  return 1;
}

struct Sections {
  std::vector<Entity> entities;
  Blocks blocks;
};

std::expected<Sections, std::string> read_sections(const std::vector<Pair>& pairs) {
  Sections out;
  // The current section's name; empty for none (no section of an empty name is read).
  std::string_view section;
  std::optional<std::pair<std::string_view, Block>> open;
  std::size_t counted = 0;
  const auto count = [&]() -> std::expected<void, std::string> {
    if (++counted > DXF_MAX_ENTITIES)
      return std::unexpected("This DXF has more than " + std::to_string(DXF_MAX_ENTITIES) +
                             " entities; export just the board's outline.");
    return {};
  };
  const std::span<const Pair> all(pairs);
  for (std::size_t i = 0; i < pairs.size();) {
    if (pairs[i].code != 0) {
      ++i;
      continue;
    }
    const std::string_view kind = pairs[i].value;
    if (kind == "SECTION") {
      section = i + 1 < pairs.size() && pairs[i + 1].code == 2 ? pairs[i + 1].value
                                                               : std::string_view();
      ++i;
      continue;
    }
    if (kind == "ENDSEC") {
      section = {};
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < pairs.size() && pairs[end].code != 0) ++end;
    const Entity entity{kind, all.subspan(i + 1, end - i - 1)};
    i = end;
    if (section == "BLOCKS") {
      if (auto ok = count(); !ok) return std::unexpected(std::move(ok.error()));
      if (kind == "BLOCK") {
        const Pair* name = first_pair(entity.pairs, 2);
        const auto bx = first_finite(entity.pairs, 10), by = first_finite(entity.pairs, 20);
        open.emplace(name ? name->value : std::string_view(),
                     Block{{}, bx && by ? Point{*bx, *by} : Point{}});
      } else if (kind == "ENDBLK") {
        if (open) {
          out.blocks.insert_or_assign(open->first, std::move(open->second));
          open.reset();
        }
      } else if (open) {
        open->second.entities.push_back(entity);
      }
    } else if (section == "ENTITIES") {
      if (group_int(entity.pairs, 67) == 1) continue;  // paper space
      if (auto ok = count(); !ok) return std::unexpected(std::move(ok.error()));
      out.entities.push_back(entity);
    }
  }
  return out;
}

// ---- joining ----

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The remaining pieces with a grid of their end points, so that finding the first
// remaining piece with an end near a point looks at the nearby cells only. Pieces are
// taken out by moving the last one into their place, as a plain list would be.
//
// The join walks the pieces in no spatial order, so nearly every look-up misses the
// cache; the layout keeps those misses few. Cells are hashed into buckets, and the ends
// (point, piece, which end) lie in one array sorted by bucket (a counting sort), so a
// cell costs a bucket bound and one run whose coordinates come with it (a two-point
// piece's other end too, so a line is joined without visiting it). Every end in a
// run is checked by its distance alone: one from another cell of the bucket is a
// candidate like any other. Cells are wide enough that most queries meet one; a byte
// per piece says whether it was taken; list positions are read only to choose between
// two remaining candidates.
class PieceStack {
 public:
  explicit PieceStack(std::vector<Points> pieces)
      : pieces_(std::move(pieces)), taken_(pieces_.size(), 0) {
    position_.resize(pieces_.size());
    order_.resize(pieces_.size());
    buckets_ = 2 * pieces_.size() + 1;  // about one an end
    bounds_.assign(buckets_ + 1, 0);
    std::vector<std::uint32_t> bucket_of(2 * pieces_.size(), NO_BUCKET);
    for (std::size_t id = 0; id < pieces_.size(); ++id) {
      position_[id] = id;
      order_[id] = id;
      for (std::size_t side = 0; side < 2; ++side) {
        const Point& end = side == 0 ? pieces_[id].front() : pieces_[id].back();
        if (auto cell = cell_of(end)) {
          const auto b = static_cast<std::uint32_t>(bucket(key(cell->first, cell->second)));
          bucket_of[2 * id + side] = b;
          ++bounds_[b + 1];
        } else if (odd_.empty() || odd_.back() != id) {
          odd_.push_back(id);
        }
      }
    }
    for (std::size_t b = 0; b < buckets_; ++b) bounds_[b + 1] += bounds_[b];
    // Filling moves each bucket's bound from its run's start to its end, which is where
    // the next run starts: afterwards bucket b's run is [bounds_[b], bounds_[b + 1]).
    ends_.resize(bounds_[buckets_]);
    for (std::size_t e = 0; e < bucket_of.size(); ++e) {
      if (bucket_of[e] == NO_BUCKET) continue;
      const Points& piece = pieces_[e / 2];
      const bool front = e % 2 == 0;
      ends_[bounds_[bucket_of[e]]++] = {front ? piece.front() : piece.back(),
                                        front ? piece.back() : piece.front(),
                                        static_cast<std::uint32_t>(e / 2), front,
                                        piece.size() == 2};
    }
    for (std::size_t b = buckets_; b > 0; --b) bounds_[b] = bounds_[b - 1];
    bounds_[0] = 0;
  }
  bool empty() const { return order_.empty(); }
  // Taken pieces stay where they are, so that each is freed once at the end in order
  // rather than one by one from random places.
  const Points& pop_last() {
    const std::size_t id = order_.back();
    order_.pop_back();
    taken_[id] = 1;
    return pieces_[id];
  }
  struct Taken {
    const Points* piece = nullptr;
    bool forward = false;  // whether its first point matched
    // A two-point piece's point to append, read from its filed end: nothing for others.
    std::optional<Point> then;
  };
  // The first remaining piece (in list order) with an end within the tolerance of `at`,
  // taken out.
  std::optional<Taken> take_near(Point at) {
    // The last piece's place is written if anything is taken: start fetching it now.
    if (!order_.empty()) __builtin_prefetch(&position_[order_.back()], 1);
    std::optional<std::size_t> best;
    bool forward = false;
    const End* filed = nullptr;  // an end of the best piece from the grid, if any
    const auto offer = [&](std::size_t id, bool front, const End* end) {
      if (taken_[id]) return;
      if (best == id) {
        forward = forward || front;
      } else if (!best || position_[id] < position_[*best]) {
        best = id;
        forward = front;
        filed = nullptr;
      } else {
        return;
      }
      if (end != nullptr) filed = end;
    };
    // A piece with an end near `at` has that end filed in a cell that the span at ±
    // tolerance meets.
    const auto low = cell_of({at.x - JOIN_TOLERANCE, at.y - JOIN_TOLERANCE});
    const auto high = cell_of({at.x + JOIN_TOLERANCE, at.y + JOIN_TOLERANCE});
    if (low && high) {
      for (std::int64_t x = low->first; x <= high->first; ++x)
        for (std::int64_t y = low->second; y <= high->second; ++y) {
          const std::size_t b = bucket(key(x, y));
          for (std::size_t k = bounds_[b]; k < bounds_[b + 1]; ++k)
            if (near(ends_[k].at, at)) offer(ends_[k].piece, ends_[k].front, &ends_[k]);
        }
      for (std::size_t id : odd_) {
        const Points& p = pieces_[id];
        if (taken_[id]) continue;
        if (near(p.front(), at)) offer(id, true, nullptr);
        if (near(p.back(), at)) offer(id, false, nullptr);
      }
    } else {
      for (std::size_t id : order_) {
        const Points& p = pieces_[id];
        if (near(p.front(), at)) offer(id, true, nullptr);
        if (near(p.back(), at)) offer(id, false, nullptr);
      }
    }
    if (!best) return std::nullopt;
    const std::size_t id = *best;
    const std::size_t at_index = position_[id];
    const std::size_t last = order_.back();
    order_[at_index] = last;
    position_[last] = at_index;
    order_.pop_back();
    taken_[id] = 1;
    Taken out{&pieces_[id], forward, std::nullopt};
    if (filed != nullptr && filed->two) {
      // Going forward the piece adds its back, else its front.
      const Point& front = filed->front ? filed->at : filed->other;
      const Point& back = filed->front ? filed->other : filed->at;
      out.then = forward ? back : front;
    }
    return out;
  }

 private:
  struct End {
    Point at;
    Point other;  // the piece's other end
    std::uint32_t piece = 0;
    bool front = false;
    bool two = false;  // the piece is these two points
  };
  static constexpr std::uint32_t NO_BUCKET = ~std::uint32_t{0};
  // Eight times the tolerance: a query span meets one cell each way three times in four.
  // Any size gives the same answer.
  static constexpr double CELL = 8 * JOIN_TOLERANCE;
  static std::optional<std::pair<std::int64_t, std::int64_t>> cell_of(Point p) {
    const double cx = std::floor(p.x / CELL), cy = std::floor(p.y / CELL);
    constexpr double LIMIT = 1e15;
    if (!(std::fabs(cx) < LIMIT) || !(std::fabs(cy) < LIMIT)) return std::nullopt;
    return std::pair{static_cast<std::int64_t>(cx), static_cast<std::int64_t>(cy)};
  }
  static std::uint64_t key(std::int64_t x, std::int64_t y) {
    return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
  }
  // The key mixed, then scaled onto the buckets by the high half of a product.
  std::size_t bucket(std::uint64_t k) const {
    std::uint64_t mixed = (k ^ (k >> 29)) * 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 32;
    return static_cast<std::size_t>((static_cast<unsigned __int128>(mixed) * buckets_) >> 64);
  }
  // Within the tolerance. Neither axis alone is farther off than the distance, so the
  // cheap test only skips points the distance would refuse too.
  static bool near(Point p, Point at) {
    if (std::fabs(p.x - at.x) > JOIN_TOLERANCE || std::fabs(p.y - at.y) > JOIN_TOLERANCE)
      return false;
    return distance(p, at) <= JOIN_TOLERANCE;
  }
  std::vector<Points> pieces_;
  std::vector<std::uint8_t> taken_;    // 1 once a piece left the list
  std::vector<std::size_t> order_;     // the remaining pieces, as the list holds them
  std::vector<std::size_t> position_;  // each piece's place in order_ while it remains
  std::size_t buckets_ = 0;
  std::vector<std::uint32_t> bounds_;  // bucket b's ends: [bounds_[b], bounds_[b + 1])
  std::vector<End> ends_;              // the filed ends, by bucket
  std::vector<std::size_t> odd_;  // pieces with an end too far out (or not a number) for a cell
};

// Keys of different cells can collide in the grid; a collision only adds candidates,
// each checked by its distance, so the answer is the same.
std::size_t join_pieces(std::vector<Points> pieces, std::vector<Points>& loops) {
  std::size_t left = 0;
  PieceStack stack(std::move(pieces));
  Points chain;  // grown in one buffer for all chains; each loop gets its exact size
  while (!stack.empty()) {
    const Points& first = stack.pop_last();
    chain.assign(first.begin(), first.end());
    std::size_t count = 1;
    for (;;) {
      if (chain.size() > 2 && distance(chain.front(), chain.back()) <= JOIN_TOLERANCE) {
        loops.emplace_back(chain.begin(), chain.end() - 1);
        break;
      }
      auto next = stack.take_near(chain.back());
      if (!next) {
        left += count;
        break;
      }
      if (next->then) {
        chain.push_back(*next->then);
      } else if (next->forward) {
        chain.insert(chain.end(), next->piece->begin() + 1, next->piece->end());
      } else {
        chain.insert(chain.end(), next->piece->rbegin() + 1, next->piece->rend());
      }
      ++count;
    }
  }
  return left;
}

// ---- notes and output ----

bool ends_in_s(std::string_view word) {
  return !word.empty() && word.back() == 's';
}

std::string left_out_note(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  bool plural = names.size() >= 2;
  if (!plural) {
    const std::string_view only = names[0];
    const auto first_space = only.find(' ');
    const auto last_space = only.rfind(' ');
    plural = ends_in_s(only.substr(0, first_space)) ||
             ends_in_s(last_space == std::string_view::npos ? only : only.substr(last_space + 1));
  }
  return "Only lines, arcs, circles, polylines, ellipses and splines are imported; " + joined +
         (plural ? " were" : " was") + " left out.";
}

void append_fixed(std::string& out, double value) {
  // Below 1e9 the product by 10,000 is within 0.002 of the exact one, so unless it lies
  // near a half its nearest integer is the correctly rounded four-decimal value, which
  // the general conversion would give too.
  if (std::fabs(value) < 1e9) {
    const double scaled = std::fabs(value) * 10000.0;
    const double whole = std::floor(scaled);
    if (std::fabs(scaled - whole - 0.5) > 0.01) {
      const auto units = static_cast<std::uint64_t>(scaled - whole > 0.5 ? whole + 1 : whole);
      char digits[24];
      char* end = digits + sizeof digits;
      char* at = end;
      std::uint64_t rest = units;
      for (int k = 0; k < 4; ++k) {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      *--at = '.';
      do {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest != 0);
      if (std::signbit(value)) *--at = '-';
      out.append(at, end);
      return;
    }
  }
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::fixed, 4);
  if (ec == std::errc()) out.append(buffer, end);
}

std::string outline_svg(const std::vector<Points>& loops) {
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
  double min_y = min_x, max_y = -min_x;
  for (const auto& loop : loops)
    for (const Point& p : loop) {
      if (!std::isnan(p.x)) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
      }
      if (!std::isnan(p.y)) {
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
      }
    }
  double width = max_x - min_x, height = max_y - min_y;
  if (!(width > 0.001)) width = 0.001;
  if (!(height > 0.001)) height = 0.001;
  std::string out = R"(<svg xmlns="http://www.w3.org/2000/svg" width=")";
  append_fixed(out, width);
  out += R"(mm" height=")";
  append_fixed(out, height);
  out += R"(mm" viewBox=")";
  append_fixed(out, min_x);
  out += ' ';
  append_fixed(out, -max_y);
  out += ' ';
  append_fixed(out, width);
  out += ' ';
  append_fixed(out, height);
  out += R"("><path fill-rule="evenodd" d=")";
  for (const auto& loop : loops) {
    for (std::size_t i = 0; i < loop.size(); ++i) {
      out += i == 0 ? 'M' : 'L';
      append_fixed(out, loop[i].x);
      out += ',';
      append_fixed(out, -loop[i].y);
    }
    out += 'Z';
  }
  out += "\"/></svg>\n";
  return out;
}

}  // namespace

std::expected<std::size_t, std::string> dxf_parse_only(std::string_view bytes) {
  Stream stream;
  if (auto read = read_stream(bytes, stream); !read) return std::unexpected(std::move(read.error()));
  auto sections = read_sections(stream.pairs);
  if (!sections) return std::unexpected(std::move(sections.error()));
  return stream.pairs.size();
}

std::expected<DxfDrawing, std::string> dxf_to_svg(std::string_view bytes) {
  Stream stream;
  if (auto read = read_stream(bytes, stream); !read) return std::unexpected(std::move(read.error()));
  DxfDrawing out;
  const double scale = unit_scale(stream.pairs, out.notes);
  auto sections = read_sections(stream.pairs);
  if (!sections) return std::unexpected(std::move(sections.error()));
  Shapes shapes;
  if (auto drawn = read_entities(sections->entities, sections->blocks, 0, shapes); !drawn)
    return std::unexpected(std::move(drawn.error()));

  for (auto* list : {&shapes.loops, &shapes.pieces})
    for (Points& points : *list)
      for (Point& p : points) {
        p.x *= scale;
        p.y *= scale;
      }
  const std::size_t left = join_pieces(std::move(shapes.pieces), shapes.loops);
  if (left > 0) {
    const bool one = left == 1;
    out.notes.push_back(std::to_string(left) + (one ? " piece" : " pieces") + " that " +
                        (one ? "doesn't" : "don't") + " close into a loop " +
                        (one ? "was" : "were") + " left out.");
  }
  if (!shapes.left_out.empty()) out.notes.push_back(left_out_note(std::move(shapes.left_out)));
  if (shapes.loops.empty()) return std::unexpected(std::string(NO_LOOP));
  std::size_t points = 0;
  for (const auto& loop : shapes.loops) points += loop.size();
  if (points > DXF_MAX_POINTS) return std::unexpected(too_many_points());
  out.svg = outline_svg(shapes.loops);
  return out;
}

}  // namespace korvane::boardedit::dxf
