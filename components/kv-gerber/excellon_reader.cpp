#include "kv-gerber/excellon_reader.hpp"

#include <algorithm>
#include <cmath>

#include "kv-geom/boolean.hpp"
#include "kv-geom/stroke.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/num.hpp"
#include "kv-model/text.hpp"

namespace kv_gerber {

namespace {

using kv_geom::sat_add;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

struct Word {
  char letter;
  std::string_view value;
};

// Letters, each with its run of digits, signs and points.
std::optional<std::vector<Word>> split_words(std::string_view text) {
  std::vector<Word> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c < 'A' || c > 'Z') return std::nullopt;
    std::size_t end = i + 1;
    while (end < text.size() &&
           (is_digit(text[end]) || text[end] == '+' || text[end] == '-' || text[end] == '.'))
      ++end;
    out.push_back({c, text.substr(i + 1, end - i - 1)});
    i = end;
  }
  return out;
}

struct Reader {
  std::uint64_t hit_limit = EXCELLON_HIT_LIMIT;
  DrillFile file;
  Point position;
  std::optional<std::uint32_t> tool;
  std::optional<DrillSlot> slot;
  DrillAttributes aperture_attributes;
  DrillAttributes object_attributes;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> format;
  enum class Zeros : std::uint8_t { Unstated, Leading, Trailing } zeros = Zeros::Unstated;
  bool header = false, incremental = false, rout = false, ended = false;
  // G01, G02 and G03 are modal inside an open slot: routers write one G01 and then only
  // the points of the path, and reading those as bare moves would drop the cut.
  std::optional<std::uint32_t> motion;
  std::uint64_t line = 0;
  std::uint64_t hits = 0;

  GerberError fail(std::string message) const {
    return GerberError::syntax(GerberFileKind::Excellon, line, std::move(message));
  }
  void warn(std::string_view message) {
    file.warnings.push_back("line " + std::to_string(line) + ": " + std::string(message));
  }
  GerberResult<void> count_hit() {
    if (++hits > hit_limit)
      return std::unexpected(fail("the file drills more than " + std::to_string(hit_limit) +
                                  " holes and slot steps; the file isn't read"));
    return {};
  }

  LengthUnit unit() const {
    return file.unit == LengthUnit::Inch ? LengthUnit::Inch : LengthUnit::Millimetre;
  }

  GerberResult<void> set_unit(LengthUnit u) {
    if (!header && file.unit && *file.unit != u)
      return std::unexpected(fail("the unit changes in the body; drill files keep one unit"));
    file.unit = u;
    return {};
  }

  void finish_slot() {
    if (slot && !slot->steps.empty()) file.slots.push_back(std::move(*slot));
    slot.reset();
    motion.reset();
  }

  GerberResult<Coord> coordinate(std::string_view text) const {
    const GerberError bad = fail(quoted(text) + " isn't a coordinate");
    const kv_geom::I128 per = nm_per_unit(unit());
    if (text.find('.') != std::string_view::npos) {
      const auto d = parse_decimal(text);
      if (!d) return std::unexpected(bad);
      const auto nm = decimal_to_nm(*d, per);
      if (!nm) return std::unexpected(bad);
      return *nm;
    }
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit))
      return std::unexpected(bad);
    const auto [int_digits, dec_digits] =
        format.value_or(unit() == LengthUnit::Inch ? std::pair{2u, 4u} : std::pair{3u, 3u});
    Decimal d;
    for (char c : digits) {
      if (__builtin_mul_overflow(d.mantissa, kv_geom::I128{10}, &d.mantissa))
        return std::unexpected(bad);
      d.mantissa += c - '0';
    }
    const std::uint64_t width = std::uint64_t{int_digits} + dec_digits;
    if (zeros == Zeros::Leading && digits.size() <= width && d.mantissa != 0) {
      for (std::uint64_t k = digits.size(); k < width; ++k)
        if (__builtin_mul_overflow(d.mantissa, kv_geom::I128{10}, &d.mantissa))
          return std::unexpected(bad);
    }
    d.scale = dec_digits;
    const auto nm = decimal_to_nm(d, per);
    if (!nm) return std::unexpected(bad);
    return negative ? -*nm : *nm;
  }

  void comment(std::string_view body) {
    const std::string_view text = kv_model::trim_white_space(body);
    if (text.starts_with("#@!")) {
      const std::string_view rest = kv_model::trim_white_space(text.substr(3));
      const std::string_view code = rest.substr(0, 2);
      const std::string_view after = rest.substr(code.size());
      if (code == "TD") {
        const std::string name(kv_model::trim_white_space(after));
        if (name.empty()) {
          aperture_attributes.clear();
          object_attributes.clear();
        } else {
          aperture_attributes.erase(name);
          object_attributes.erase(name);
        }
        return;
      }
      if (code == "TF" || code == "TA" || code == "TO") {
        X2Attribute a = parse_attribute_text(after);
        if (!a.name.empty()) {
          if (code == "TF") {
            const bool present =
                std::any_of(file.file_attributes.begin(), file.file_attributes.end(),
                            [&](const X2Attribute& f) { return f.name == a.name; });
            if (!present) file.file_attributes.push_back(std::move(a));
          } else {
            DrillAttributes& dict = code == "TA" ? aperture_attributes : object_attributes;
            std::string name = a.name;
            dict.insert_or_assign(std::move(name), std::move(a));
          }
          return;
        }
      }
      warn("unknown attribute comment " + quoted(text));
      return;
    }
    const std::string up = upper_ascii(text);
    if (up.starts_with("FILE_FORMAT=")) {
      const std::string_view v = std::string_view(up).substr(12);
      const std::size_t colon = v.find(':');
      if (colon == std::string_view::npos) return;
      const auto a = parse_u32_plus(v.substr(0, colon));
      const auto b = parse_u32_plus(v.substr(colon + 1));
      if (a && b) format = std::pair{*a, *b};
    } else if (up.starts_with("TYPE=")) {
      const std::string_view v = kv_model::trim_white_space(std::string_view(up).substr(5));
      if (v == "NON_PLATED" || v == "NONPLATED")
        file.plated = false;
      else if (v == "PLATED")
        file.plated = true;
    }
  }

  GerberResult<void> unit_line(std::string_view up) {
    const bool metric = up.starts_with("METRIC");
    if (auto r = set_unit(metric ? LengthUnit::Millimetre : LengthUnit::Inch); !r) return r;
    std::string_view options = up.substr(metric ? 6 : 4);
    while (!options.empty()) {
      options.remove_prefix(1);  // the ","
      const std::size_t comma = options.find(',');
      const std::string_view o = options.substr(0, comma);
      if (o == "LZ") {
        zeros = Zeros::Leading;
      } else if (o == "TZ") {
        zeros = Zeros::Trailing;
      } else if (const std::size_t dot = o.find('.'); dot != std::string_view::npos) {
        format = std::pair{static_cast<std::uint32_t>(dot),
                           static_cast<std::uint32_t>(o.size() - dot - 1)};
      }
      if (comma == std::string_view::npos) break;
      options = options.substr(comma);
    }
    return {};
  }

  GerberResult<void> tool_line(std::string_view up) {
    std::size_t k = 1;
    while (k < up.size() && is_digit(up[k])) ++k;
    std::optional<std::uint32_t> n;
    if (k > 1) {
      std::uint64_t v = 0;
      for (std::size_t i = 1; i < k && v <= 0xFFFF'FFFFull; ++i) v = v * 10 + (up[i] - '0');
      if (v <= 0xFFFF'FFFFull) n = static_cast<std::uint32_t>(v);
    }
    if (!n) return std::unexpected(fail(quoted(up) + " isn't a tool"));
    const std::string name = "tool T" + std::to_string(*n);
    const std::string_view rest = up.substr(k);
    if (const std::size_t c = rest.find('C'); c != std::string_view::npos) {
      const std::string_view size = leading_number_text(rest.substr(c + 1));
      std::optional<Coord> nm;
      if (const auto d = parse_decimal(size)) nm = decimal_to_nm(*d, nm_per_unit(unit()));
      if (!nm)
        return std::unexpected(fail(name + "'s diameter " + quoted(size) + " isn't a number"));
      file.tools.insert_or_assign(*n, DrillTool{*nm, aperture_attributes});
      if (!header) {
        finish_slot();
        rout = false;
        tool = *n;
      }
      return {};
    }
    if (header) return {};
    finish_slot();
    rout = false;
    if (*n == 0) {
      tool.reset();
      return {};
    }
    if (!file.tools.contains(*n))
      return std::unexpected(fail(name + " is selected but never defined"));
    tool = *n;
    return {};
  }

  struct Coords {
    std::optional<std::string_view> x, y, i, j, a, r;
  };

  GerberResult<Point> next_position(Point from, const Coords& c) const {
    Point p = from;
    if (c.x) {
      auto v = coordinate(*c.x);
      if (!v) return std::unexpected(v.error());
      p.x = incremental ? sat_add(from.x, *v) : *v;
    }
    if (c.y) {
      auto v = coordinate(*c.y);
      if (!v) return std::unexpected(v.error());
      p.y = incremental ? sat_add(from.y, *v) : *v;
    }
    return p;
  }

  GerberResult<Point> arc_rout_center(Point s, Point e, const Coords& c, bool ccw) const {
    if (c.i || c.j) {
      Coord i = 0, j = 0;
      if (c.i) {
        auto v = coordinate(*c.i);
        if (!v) return std::unexpected(v.error());
        i = *v;
      }
      if (c.j) {
        auto v = coordinate(*c.j);
        if (!v) return std::unexpected(v.error());
        j = *v;
      }
      return Point{sat_add(s.x, i), sat_add(s.y, j)};
    }
    if (c.a) {
      auto r = coordinate(*c.a);
      if (!r) return std::unexpected(r.error());
      const double dx = static_cast<double>(e.x) - static_cast<double>(s.x);
      const double dy = static_cast<double>(e.y) - static_cast<double>(s.y);
      const double len = std::hypot(dx, dy);
      if (len == 0) return std::unexpected(fail("an arc rout must end away from its start"));
      const double rr = static_cast<double>(*r);
      double h = std::sqrt(std::max(rr * rr - (len / 2) * (len / 2), 0.0));
      if (!ccw) h = -h;
      return Point{kv_geom::round_to_coord(static_cast<double>(s.x) + dx / 2 - dy * h / len),
                   kv_geom::round_to_coord(static_cast<double>(s.y) + dy / 2 + dx * h / len)};
    }
    return std::unexpected(fail("an arc rout needs a radius (A) or a center (I, J)"));
  }

  GerberResult<void> drill_line(std::string_view up) {
    std::string_view first = up, second;
    const std::size_t g85 = up.find("G85");
    if (g85 != std::string_view::npos) {
      first = up.substr(0, g85);
      second = up.substr(g85 + 3);
    }
    const auto words = split_words(first);
    if (!words) return std::unexpected(fail(quoted(up) + " isn't a command"));
    Coords c;
    std::optional<std::uint32_t> g;
    for (const Word& w : *words) {
      switch (w.letter) {
        case 'X':
          c.x = w.value;
          break;
        case 'Y':
          c.y = w.value;
          break;
        case 'I':
          c.i = w.value;
          break;
        case 'J':
          c.j = w.value;
          break;
        case 'A':
          c.a = w.value;
          break;
        case 'R':
          c.r = w.value;
          break;
        case 'G':
          g = parse_u32_plus(w.value);
          if (!g) return std::unexpected(fail("bad G code in " + quoted(up)));
          break;
        case 'M':
          break;
        default:
          return std::unexpected(
              fail("unknown code " + std::string(1, w.letter) + " in " + quoted(up)));
      }
    }
    if (header) return {};
    if (!g && g85 == std::string_view::npos && rout && slot && motion && (c.x || c.y)) g = motion;
    if (g && *g != 5 && *g != 90) {
      if (*g > 3) {
        warn("G" + std::string(*g < 10 ? "0" : "") + std::to_string(*g) + " was ignored");
        return {};
      }
      auto target = next_position(position, c);
      if (!target) return std::unexpected(target.error());
      if (*g == 0) {
        finish_slot();
        rout = true;
      } else if (*g == 1) {
        if (slot) {
          if (auto r = count_hit(); !r) return r;
          slot->steps.push_back({*target, false, {}, false});
          motion = 1;
        } else {
          rout = true;
        }
      } else {
        auto centre = arc_rout_center(position, *target, c, *g == 3);
        if (!centre) return std::unexpected(centre.error());
        if (slot) {
          if (auto r = count_hit(); !r) return r;
          slot->steps.push_back({*target, true, *centre, *g == 3});
          motion = *g;
        }
      }
      position = *target;
      return {};
    }
    if (g && *g == 5) {
      finish_slot();
      rout = false;
    }
    if (g85 == std::string_view::npos && rout) {
      auto target = next_position(position, c);
      if (!target) return std::unexpected(target.error());
      position = *target;
      return {};
    }
    if (!tool) return std::unexpected(fail("a hole before any tool is selected"));
    if (g85 != std::string_view::npos) {
      const auto more = split_words(second);
      if (!more) return std::unexpected(fail(quoted(up) + " isn't a slot"));
      Coords end_coords;
      for (const Word& w : *more) {
        if (w.letter == 'X') end_coords.x = w.value;
        if (w.letter == 'Y') end_coords.y = w.value;
      }
      auto start = next_position(position, c);
      if (!start) return std::unexpected(start.error());
      position = *start;
      auto end = next_position(position, end_coords);
      if (!end) return std::unexpected(end.error());
      if (auto r = count_hit(); !r) return r;
      file.slots.push_back({*start, {{*end, false, {}, false}}, *tool, object_attributes});
      position = *end;
      return {};
    }
    if (c.r) {
      const auto count = parse_u32_plus(*c.r);
      if (!count) return std::unexpected(fail("bad repeat count"));
      Point step;
      if (c.x) {
        auto v = coordinate(*c.x);
        if (!v) return std::unexpected(v.error());
        step.x = *v;
      }
      if (c.y) {
        auto v = coordinate(*c.y);
        if (!v) return std::unexpected(v.error());
        step.y = *v;
      }
      if (*count > hit_limit || hits + *count > hit_limit) {
        hits = hit_limit;
        return count_hit();
      }
      for (std::uint32_t k = 0; k < *count; ++k) {
        position = {sat_add(position.x, step.x), sat_add(position.y, step.y)};
        ++hits;
        file.holes.push_back({position, *tool, object_attributes});
      }
      return {};
    }
    if (c.x || c.y) {
      auto target = next_position(position, c);
      if (!target) return std::unexpected(target.error());
      if (auto r = count_hit(); !r) return r;
      file.holes.push_back({*target, *tool, object_attributes});
      position = *target;
    }
    return {};
  }

  GerberResult<void> line_text(std::string_view raw) {
    const std::string_view text = kv_model::trim_white_space(raw);
    if (text.empty()) return {};
    if (text.front() == ';') {
      comment(text.substr(1));
      return {};
    }
    const std::string up = upper_ascii(text);
    if (up == "M48") {
      header = true;
    } else if (up == "%" || up == "M95") {
      header = false;
    } else if (up == "M30" || up == "M00") {
      ended = true;
    } else if (up == "G05" || up == "G81") {
      finish_slot();
      rout = false;
    } else if (up == "G90") {
      incremental = false;
    } else if (up == "G91") {
      incremental = true;
      warn("incremental coordinates (G91)");
    } else if (up == "M15") {
      if (!slot) {
        if (!tool) return std::unexpected(fail("a hole before any tool is selected"));
        slot = DrillSlot{position, {}, *tool, object_attributes};
      }
    } else if (up == "M16" || up == "M17") {
      finish_slot();
    } else if (up == "M71" || up == "METRIC") {
      return set_unit(LengthUnit::Millimetre);
    } else if (up == "M72" || up == "INCH") {
      return set_unit(LengthUnit::Inch);
    } else if (up.starts_with("METRIC,") || up.starts_with("INCH,")) {
      return unit_line(up);
    } else if (std::any_of(std::begin(IGNORED), std::end(IGNORED),
                           [&](std::string_view k) { return up.starts_with(k); })) {
      // Machine settings: feeds, speeds, versions, detectors; nothing that is drilled.
    } else if (up.front() == 'T') {
      return tool_line(up);
    } else {
      return drill_line(up);
    }
    return {};
  }

  static constexpr std::string_view IGNORED[] = {"FMAT", "VER", "ICI",  "DETECT", "ATC", "BLKD",
                                                 "SBK",  "SG",  "TCST", "OM",     "RSB"};
};

}  // namespace

std::optional<bool> DrillFile::is_plated() const {
  for (const X2Attribute& a : file_attributes) {
    if (a.name != ".FileFunction") continue;
    const auto f = parse_file_function(a.values);
    if (f && f->kind == FileFunctionKind::Plated) return true;
    if (f && f->kind == FileFunctionKind::NonPlated) return false;
    break;
  }
  return plated;
}

Coord DrillFile::tool_diameter(std::uint32_t tool) const {
  const auto it = tools.find(tool);
  return it == tools.end() ? 0 : it->second.diameter;
}

GerberResult<DrillFile> read_excellon(std::string_view text, std::uint64_t hit_limit) {
  Reader r;
  r.hit_limit = hit_limit;
  std::size_t at = 0;
  while (at <= text.size() && !r.ended) {
    const std::size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? nl : nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++r.line;
    if (auto done = r.line_text(line); !done) return std::unexpected(done.error());
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  if (!r.ended) r.file.warnings.push_back("the file doesn't end with M30");
  r.finish_slot();
  return std::move(r.file);
}

std::vector<Point> flatten_rout(const DrillSlot& slot, kv_geom::ArcTolerance tol) {
  std::vector<Point> pts{slot.start};
  for (const RoutStep& s : slot.steps) {
    if (s.is_arc)
      append_arc_points(pts.back(), s.end, s.centre, s.counter_clockwise, tol, pts);
    else
      pts.push_back(s.end);
  }
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  return pts;
}

kv_geom::GeomResult<kv_geom::PolygonSet> drill_shapes(const DrillFile& file,
                                                      kv_geom::ArcTolerance tol) {
  std::vector<kv_geom::PolygonSet> pieces;
  for (const DrillHole& h : file.holes) {
    const auto t = file.tools.find(h.tool);
    if (t == file.tools.end() || t->second.diameter < 2) continue;
    auto c = kv_geom::PolygonSet::circle(h.position, t->second.diameter / 2, tol);
    if (!c) return std::unexpected(c.error());
    pieces.push_back(std::move(*c));
  }
  for (const DrillSlot& s : file.slots) {
    const auto t = file.tools.find(s.tool);
    if (t == file.tools.end() || t->second.diameter < 1) continue;
    const std::vector<Point> path = flatten_rout(s, tol);
    auto stroke = kv_geom::stroke_path(path, t->second.diameter, tol);
    if (!stroke) return std::unexpected(stroke.error());
    pieces.push_back(std::move(*stroke));
  }
  return kv_geom::union_rings(pieces);
}

}  // namespace kv_gerber
