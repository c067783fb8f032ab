#include "kv-gerber/gerber_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <span>
#include <unordered_map>

#include "kv-gerber/num.hpp"
#include "kv-model/text.hpp"

namespace kv_gerber {

namespace {

using kv_geom::sat_add;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_ascii_letter(char c) {
  return is_upper(c) || (c >= 'a' && c <= 'z');
}

std::string_view trim(std::string_view s) {
  // Nearly every statement starts and ends on a printable ASCII byte, which no white
  // space is or begins: such a text is its own trim.
  const auto printable = [](char c) { return c > ' ' && c < 127; };
  if (!s.empty() && printable(s.front()) && printable(s.back())) return s;
  return kv_model::trim_white_space(s);
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto ch = kv_model::decode_utf8(s, i);
    if (!kv_model::is_white_space(ch.code)) break;
    i += ch.size;
  }
  return s.substr(i);
}

// At least two digits, zero-padded: 4 gives "04", 81 stays "81".
std::string two_digits(std::uint64_t v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(s.begin(), '0');
  return s;
}

// Digits with one optional leading "+", within 32 bits.
// The first n characters (not bytes) of a text.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += kv_model::decode_utf8(s, i).size;
  return s.substr(0, i);
}

double decimal_to_double(const Decimal& d) {
  return static_cast<double>(d.mantissa) / std::pow(10.0, static_cast<double>(d.scale));
}

using AttributeDictionary = std::map<std::string, std::vector<std::string>>;

AttributeSet dictionary_list(const AttributeDictionary& dict) {
  AttributeSet out;
  out.reserve(dict.size());
  for (const auto& [name, values] : dict) out.push_back({name, values});
  return out;
}

enum class Interpolation : std::uint8_t { None, Linear, Clockwise, CounterClockwise };
enum class Quadrant : std::uint8_t { None, Single, Multi };

struct OpenBlock {
  bool is_step_repeat = false;
  std::uint32_t aperture = 0;
  std::uint32_t x_count = 1, y_count = 1;
  Coord i_step = 0, j_step = 0;
  std::uint64_t line = 0;
  std::vector<ImageObject> objects;
};

std::uint64_t object_weight(const ImageObject& o) {
  std::uint64_t w = 1;
  for (const RegionContour& c : o.contours) w += c.segments.size();
  return w;
}

// One letter of a word statement with its sign and digits.
struct WordCode {
  char letter;
  std::string_view value;
};

struct Reader {
  GerberReadLimits limits;
  std::vector<WordCode> code_buffer;  // reused by every word statement
  GerberImage image;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> format;  // integer, decimal digits
  ZeroOmission zero_omission = ZeroOmission::Leading;
  bool incremental = false;
  Point current;
  Interpolation interpolation = Interpolation::None;
  Quadrant quadrant = Quadrant::None;
  std::optional<std::uint32_t> aperture;
  std::optional<std::uint32_t> last_op;
  Polarity polarity = Polarity::Dark;
  bool mirror_x = false, mirror_y = false;
  double rotation = 0.0;
  std::optional<double> scale;
  std::optional<std::vector<RegionContour>> region;
  // The segments of the region's last contour until it ends: one list reused from contour
  // to contour, so a long pour outline isn't copied each time its list grows.
  std::vector<RegionSegment> open_segments;
  std::vector<OpenBlock> blocks;
  std::map<std::uint32_t, std::vector<ImageObject>> block_apertures;
  AttributeDictionary aperture_attributes;
  AttributeDictionary object_attributes;
  struct LastSet {
    std::uint64_t generation;
    std::optional<std::uint32_t> aperture;
    std::uint32_t index;
  };
  std::uint64_t attribute_generation = 0;  // counts attribute commands
  std::optional<LastSet> last_set;
  std::unordered_map<AttributeSet, std::uint32_t, AttributeListHash> set_index;
  bool ended = false;
  std::uint64_t stored = 0;  // objects and region segments made so far

  GerberError fail(std::uint64_t line, std::string message) const {
    return GerberError::syntax(GerberFileKind::Gerber, line, std::move(message));
  }
  void push_warning(std::uint64_t line, std::string_view message) {
    image.warnings.push_back("line " + std::to_string(line) + ": " + std::string(message));
  }

  GerberResult<void> reserve(std::uint64_t line, std::uint64_t more) {
    if (more > limits.objects || stored > limits.objects - more)
      return std::unexpected(fail(line, "the image would hold more than " +
                                            std::to_string(limits.objects) +
                                            " objects and region segments, more than a "
                                            "board's file needs; the file isn't read"));
    stored += more;
    return {};
  }

  GerberResult<void> push_object(std::uint64_t line, ImageObject object) {
    if (auto r = reserve(line, object_weight(object)); !r) return r;
    if (blocks.empty())
      image.objects.push_back(std::move(object));
    else
      blocks.back().objects.push_back(std::move(object));
    return {};
  }

  // --- numbers -------------------------------------------------------------------------

  GerberResult<Coord> convert_length(std::string_view text, std::uint64_t line) const {
    const std::string_view t = trim(text);
    const auto d = parse_decimal(t);
    if (!d) return std::unexpected(fail(line, quoted(t) + " isn't a number"));
    if (!image.unit)
      return std::unexpected(fail(line, "the file uses a size before setting its unit (MO)"));
    const auto nm = decimal_to_nm(*d, nm_per_unit(*image.unit));
    if (!nm) return std::unexpected(fail(line, std::string(t) + " is too large"));
    return *nm;
  }

  GerberResult<double> parse_number(std::string_view text, std::uint64_t line) const {
    const std::string_view t = trim(text);
    const auto d = parse_decimal(t);
    if (!d) return std::unexpected(fail(line, quoted(t) + " isn't a number"));
    return decimal_to_double(*d);
  }

  GerberResult<Coord> read_coordinate(std::string_view text, std::uint64_t line) const {
    if (!format)
      return std::unexpected(fail(line, "the file uses coordinates before its format (FS)"));
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit))
      return std::unexpected(fail(line, quoted(text) + " isn't a coordinate"));
    const std::size_t width = std::size_t{format->first} + format->second;
    if (zero_omission == ZeroOmission::Trailing && digits.size() > width)
      return std::unexpected(fail(line, quoted(text) + " has more digits than the format allows"));
    if (!image.unit)
      return std::unexpected(fail(line, "the file uses a size before setting its unit (MO)"));
    // Most coordinates need no 128-bit division: with a unit that is a whole number of
    // the format's steps the value is the digits times that number, exactly.
    const std::size_t padded = zero_omission == ZeroOmission::Trailing ? width : digits.size();
    const std::int64_t per = *image.unit == LengthUnit::Inch ? 25'400'000 : 1'000'000;
    static constexpr std::int64_t POW10[8] = {1,      10,      100,       1'000,
                                              10'000, 100'000, 1'000'000, 10'000'000};
    const std::int64_t step = POW10[format->second];
    const std::int64_t per_step = per / step;
    if (padded <= 18 && per_step * step == per) {
      std::int64_t v = 0;
      for (char ch : digits) v = v * 10 + (ch - '0');
      for (std::size_t k = digits.size(); k < padded; ++k) v *= 10;
      std::int64_t nm;
      if (!__builtin_mul_overflow(v, per_step, &nm)) return negative ? -nm : nm;
    }
    CoordinateFormat f{format->first, format->second, zero_omission, *image.unit};
    const auto nm = f.to_nm(digits);
    if (!nm) return std::unexpected(fail(line, quoted(text) + " is too large"));
    return negative ? -*nm : *nm;
  }

  // --- attributes ----------------------------------------------------------------------

  GerberResult<void> apply_attribute_command(std::string_view code, std::string_view text,
                                             std::uint64_t line) {
    if (region)
      return std::unexpected(
          fail(line, "attribute commands aren't allowed inside a region (Gerber 2026.05 §5.1)"));
    ++attribute_generation;
    if (code == "TD") {
      const std::string name(trim(text));
      if (name.empty()) {
        aperture_attributes.clear();
        object_attributes.clear();
      } else {
        aperture_attributes.erase(name);
        object_attributes.erase(name);
      }
      return {};
    }
    X2Attribute a = parse_attribute_text(text);
    if (a.name.empty())
      return std::unexpected(
          fail(line, "%" + std::string(code) + std::string(text) + "*% has no attribute name"));
    if (code == "TF") {
      const bool present = std::any_of(image.file_attributes.begin(), image.file_attributes.end(),
                                       [&](const X2Attribute& f) { return f.name == a.name; });
      if (present)
        push_warning(line, "the file attribute " + a.name + " is set twice; the first is kept");
      else
        image.file_attributes.push_back(std::move(a));
    } else if (code == "TA") {
      aperture_attributes[a.name] = std::move(a.values);
    } else {
      object_attributes[a.name] = std::move(a.values);
    }
    return {};
  }

  std::uint32_t object_attribute_set(std::optional<std::uint32_t> with_aperture) {
    // Runs of objects share the aperture and the attributes in force: the set found last
    // holds until an attribute command changes them (an aperture's own list never changes).
    if (last_set && last_set->generation == attribute_generation && last_set->aperture == with_aperture)
      return last_set->index;
    const std::uint32_t index = find_attribute_set(with_aperture);
    last_set = LastSet{attribute_generation, with_aperture, index};
    return index;
  }

  std::uint32_t find_attribute_set(std::optional<std::uint32_t> with_aperture) {
    AttributeSet list;
    if (with_aperture) {
      const auto it = image.apertures.find(*with_aperture);
      if (it != image.apertures.end()) list = it->second.attributes;
    } else {
      list = dictionary_list(aperture_attributes);
    }
    for (const auto& [name, values] : object_attributes) list.push_back({name, values});
    std::stable_sort(list.begin(), list.end(),
                     [](const X2Attribute& x, const X2Attribute& y) { return x.name < y.name; });
    const auto it = set_index.find(list);
    if (it != set_index.end()) return it->second;
    const auto index = static_cast<std::uint32_t>(image.attribute_sets.size());
    set_index.emplace(list, index);
    image.attribute_sets.push_back(std::move(list));
    return index;
  }

  // --- extended commands ---------------------------------------------------------------

  GerberResult<void> format_command(std::string_view rest_raw, std::uint64_t line) {
    const std::string rest(trim(rest_raw));
    const std::string fs = "the format %FS" + rest;
    if (rest.empty() || (rest[0] != 'L' && rest[0] != 'T'))
      return std::unexpected(
          fail(line, fs + "*% is invalid: zero omission must be L (or the deprecated T)"));
    const bool trailing = rest[0] == 'T';
    if (trailing) push_warning(line, "trailing-zero omission is deprecated (§8.2.1)");
    if (rest.size() < 2 || (rest[1] != 'A' && rest[1] != 'I'))
      return std::unexpected(fail(line, fs + "*% must be absolute (A) or incremental (I)"));
    const bool inc = rest[1] == 'I';
    auto digits_after = [&](char letter) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
      const std::size_t at = rest.find(letter);
      if (at == std::string::npos || at + 2 >= rest.size() + 0 || !is_digit(rest[at + 1]) ||
          at + 2 >= rest.size() || !is_digit(rest[at + 2]))
        return std::nullopt;
      return std::pair<std::uint32_t, std::uint32_t>{
          static_cast<std::uint32_t>(rest[at + 1] - '0'),
          static_cast<std::uint32_t>(rest[at + 2] - '0')};
    };
    const auto x = digits_after('X');
    const auto y = digits_after('Y');
    if (!x || !y) return std::unexpected(fail(line, fs + "*% has no X and Y digits"));
    if (*x != *y)
      return std::unexpected(
          fail(line, "the format's X and Y digits must be the same (Gerber 2026.05 §4.2.2)"));
    if (x->second > 7) return std::unexpected(fail(line, "the format has more than 7 decimals"));
    format = *x;
    zero_omission = trailing ? ZeroOmission::Trailing : ZeroOmission::Leading;
    if (inc) push_warning(line, "incremental coordinates are deprecated (§8.2.1)");
    incremental = inc;
    return {};
  }

  GerberResult<void> set_unit(LengthUnit unit, std::uint64_t line) {
    if (image.unit && *image.unit != unit)
      return std::unexpected(fail(line, "the unit is set twice, differently"));
    image.unit = unit;
    return {};
  }

  GerberResult<void> aperture_definition(std::string_view rest, std::uint64_t line) {
    const std::string no_number = "%AD" + std::string(rest) + "*% has no aperture number";
    if (rest.empty() || rest[0] != 'D') return std::unexpected(fail(line, no_number));
    std::size_t k = 1;
    while (k < rest.size() && is_digit(rest[k])) ++k;
    const auto number = parse_u32_plus(rest.substr(1, k - 1));
    if (k == 1 || !number) return std::unexpected(fail(line, no_number));
    const std::uint32_t n = *number;
    if (n < 10)
      return std::unexpected(fail(line, "aperture numbers start at 10, not D" + std::to_string(n)));
    const std::string ap = "aperture D" + std::to_string(n);
    const std::string_view templ = rest.substr(k);
    std::string name;
    std::vector<std::string_view> params;
    if (const std::size_t comma = templ.find(','); comma != std::string_view::npos) {
      name = std::string(trim(templ.substr(0, comma)));
      std::string_view p = templ.substr(comma + 1);
      while (true) {
        const std::size_t x = p.find('X');
        params.push_back(p.substr(0, x));
        if (x == std::string_view::npos) break;
        p = p.substr(x + 1);
      }
    } else {
      name = std::string(trim(templ));
    }
    ApertureDefinition def;
    const bool standard =
        name.size() == 1 && (name == "C" || name == "R" || name == "O" || name == "P");
    if (standard) {
      const char t = name[0];
      const std::size_t lo = t == 'C' ? 1 : 2, hi = t == 'C' ? 2 : (t == 'P' ? 4 : 3);
      if (params.size() < lo || params.size() > hi)
        return std::unexpected(fail(line, ap + ": " + name + " takes " + std::to_string(lo) +
                                              " to " + std::to_string(hi) + " parameters, not " +
                                              std::to_string(params.size())));
      if (t == 'C') {
        def.kind = ApertureDefinition::Kind::Circle;
        auto d = convert_length(params[0], line);
        if (!d) return std::unexpected(d.error());
        def.diameter = *d;
        if (params.size() > 1) {
          auto h = convert_length(params[1], line);
          if (!h) return std::unexpected(h.error());
          def.hole = *h;
        }
      } else if (t == 'R' || t == 'O') {
        def.kind =
            t == 'R' ? ApertureDefinition::Kind::Rectangle : ApertureDefinition::Kind::Obround;
        auto w = convert_length(params[0], line);
        if (!w) return std::unexpected(w.error());
        auto h = convert_length(params[1], line);
        if (!h) return std::unexpected(h.error());
        if (params.size() > 2) {
          auto hole = convert_length(params[2], line);
          if (!hole) return std::unexpected(hole.error());
          def.hole = *hole;
        }
        if (*w < 1 || *h < 1) return std::unexpected(fail(line, ap + ": sizes must be positive"));
        def.width = *w;
        def.height = *h;
      } else {
        def.kind = ApertureDefinition::Kind::Polygon;
        auto d = convert_length(params[0], line);
        if (!d) return std::unexpected(d.error());
        def.diameter = *d;
        auto v = parse_number(params[1], line);
        if (!v) return std::unexpected(v.error());
        double rounded = std::round(*v);
        if (!(rounded >= 0)) rounded = 0;  // NaN cannot come from a decimal, but stay total
        if (rounded > 4294967295.0) rounded = 4294967295.0;
        const auto count = static_cast<std::uint32_t>(rounded);
        if (count < 3 || count > 12)
          return std::unexpected(
              fail(line, ap + ": a polygon has 3 to 12 vertices, not " + std::to_string(count)));
        def.vertices = count;
        if (params.size() > 2) {
          auto r = parse_number(params[2], line);
          if (!r) return std::unexpected(r.error());
          def.rotation = *r;
        }
        if (params.size() > 3) {
          auto hole = convert_length(params[3], line);
          if (!hole) return std::unexpected(hole.error());
          def.hole = *hole;
        }
      }
    } else {
      if (!image.macros.contains(name))
        return std::unexpected(
            fail(line, ap + " uses the macro " + name + ", which isn't defined before it"));
      def.kind = ApertureDefinition::Kind::Macro;
      def.macro = name;
      for (std::string_view p : params) {
        auto v = parse_number(p, line);
        if (!v) return std::unexpected(v.error());
        def.arguments.push_back(*v);
      }
    }
    if (image.apertures.contains(n) || block_apertures.contains(n))
      return std::unexpected(fail(line, ap + " is defined twice"));
    def.attributes = dictionary_list(aperture_attributes);
    image.apertures.emplace(n, std::move(def));
    return {};
  }

  GerberResult<void> check_deprecated_command(std::string_view word, std::uint64_t line) {
    const std::string w(trim(word));
    static const std::map<std::string, std::vector<std::string>> harmless = {
        {"AS", {"ASAXBY"}},
        {"IR", {"IR0"}},
        {"MI", {"MIA0B0", "MIA0", "MIB0", "MI"}},
        {"OF", {"OFA0B0", "OFA0", "OFB0", "OFA0.0B0.0"}},
        {"SF", {"SFA1B1", "SFA1.0B1.0", "SFA1", "SFB1"}},
    };
    const auto& forms = harmless.at(w.substr(0, 2));
    if (std::find(forms.begin(), forms.end(), w) != forms.end()) {
      push_warning(line, "the deprecated command %" + w + "*% was ignored (it changes nothing)");
      return {};
    }
    return std::unexpected(fail(line, "the deprecated image command %" + w +
                                          "*% isn't supported, so the image would be misread "
                                          "(Gerber 2026.05 §8.1)"));
  }

  GerberResult<void> block_aperture(std::string_view rest_raw, std::uint64_t line) {
    const std::string_view rest = trim(rest_raw);
    if (!rest.empty()) {
      std::optional<std::uint32_t> n;
      if (rest[0] == 'D') n = parse_u32_plus(rest.substr(1));
      if (!n || *n < 10 || rest.size() < 2 || rest[1] == '+')
        return std::unexpected(
            fail(line, "%AB" + std::string(rest) + "*% needs an aperture number from D10"));
      for (const OpenBlock& b : blocks)
        if (b.is_step_repeat)
          return std::unexpected(
              fail(line, "a block aperture can't be defined inside a step and repeat"));
      OpenBlock b;
      b.aperture = *n;
      b.line = line;
      blocks.push_back(std::move(b));
      return {};
    }
    if (blocks.empty() || blocks.back().is_step_repeat)
      return std::unexpected(fail(line, "%AB*% closes no block aperture"));
    OpenBlock b = std::move(blocks.back());
    blocks.pop_back();
    block_apertures[b.aperture] = std::move(b.objects);
    return {};
  }

  GerberResult<void> close_step_repeat(std::uint64_t line) {
    OpenBlock b = std::move(blocks.back());
    blocks.pop_back();
    std::uint64_t weight = 0;
    for (const ImageObject& o : b.objects) weight += object_weight(o);
    // The originals are already counted; the copies beyond the first are new.
    const unsigned __int128 copies = static_cast<unsigned __int128>(b.x_count) * b.y_count - 1;
    const unsigned __int128 more = copies * weight;
    if (more > limits.objects) return reserve(line, limits.objects + 1);
    if (auto r = reserve(line, static_cast<std::uint64_t>(more)); !r) return r;
    std::vector<ImageObject>& out = blocks.empty() ? image.objects : blocks.back().objects;
    const ApertureTransform identity;
    for (std::uint32_t x = 0; x < b.x_count; ++x) {
      for (std::uint32_t y = 0; y < b.y_count; ++y) {
        const Coord dx = kv_geom::clamp_to_coord(static_cast<__int128>(x) * b.i_step);
        const Coord dy = kv_geom::clamp_to_coord(static_cast<__int128>(y) * b.j_step);
        for (const ImageObject& o : b.objects)
          out.push_back(x == 0 && y == 0 ? o : place_object(o, identity, dx, dy, false));
      }
    }
    return {};
  }

  GerberResult<void> step_repeat(std::string_view rest_raw, std::uint64_t line) {
    const std::string_view rest = trim(rest_raw);
    if (!blocks.empty() && blocks.back().is_step_repeat) {
      if (auto r = close_step_repeat(line); !r) return r;
      if (rest.empty()) return {};
      push_warning(line,
                   "a step and repeat opened before the previous one was closed (deprecated)");
    } else if (rest.empty()) {
      return std::unexpected(fail(line, "%SR*% closes no step and repeat"));
    }
    const auto x = step_repeat_value(rest, 'X');
    const auto y = step_repeat_value(rest, 'Y');
    if (!x || !y)
      return std::unexpected(
          fail(line, "%SR" + std::string(rest) + "*% needs X and Y repeat counts"));
    const auto xc = parse_u32_plus(*x);
    if (!xc) return std::unexpected(fail(line, "bad repeat count X" + std::string(*x)));
    const auto yc = parse_u32_plus(*y);
    if (!yc) return std::unexpected(fail(line, "bad repeat count Y" + std::string(*y)));
    if (*xc == 0 || *yc == 0)
      return std::unexpected(fail(line, "step and repeat counts must be at least 1"));
    OpenBlock b;
    b.is_step_repeat = true;
    b.x_count = *xc;
    b.y_count = *yc;
    b.line = line;
    if (const auto i = step_repeat_value(rest, 'I')) {
      auto v = convert_length(*i, line);
      if (!v) return std::unexpected(v.error());
      b.i_step = *v;
    }
    if (const auto j = step_repeat_value(rest, 'J')) {
      auto v = convert_length(*j, line);
      if (!v) return std::unexpected(v.error());
      b.j_step = *v;
    }
    blocks.push_back(std::move(b));
    return {};
  }

  GerberResult<void> extended(std::span<const std::string_view> words, std::uint64_t line) {
    const std::string_view first = words.front();
    if (first.starts_with("AM")) {
      auto m = parse_aperture_macro(std::vector<std::string>(words.begin(), words.end()), line);
      if (!m) return std::unexpected(m.error());
      if (m->name == "C" || m->name == "O" || m->name == "P" || m->name == "R")
        return std::unexpected(fail(line, "a macro can't be named " + m->name +
                                              " like a standard aperture (Gerber 2026.05 §4.5)"));
      std::string name = m->name;
      image.macros.insert_or_assign(std::move(name), std::move(*m));
      return {};
    }
    for (const std::string_view raw : words) {
      const std::string_view word = trim_start(raw);
      const std::string unknown = "unknown command %" + std::string(word) + "*%";
      if (word.size() < 2) return std::unexpected(fail(line, unknown));
      const std::string_view code = word.substr(0, 2);
      const std::string_view rest = word.substr(2);
      GerberResult<void> r;
      if (code == "FS") {
        r = format_command(rest, line);
      } else if (code == "MO") {
        const std::string_view u = trim(rest);
        if (u == "MM")
          r = set_unit(LengthUnit::Millimetre, line);
        else if (u == "IN")
          r = set_unit(LengthUnit::Inch, line);
        else
          r = std::unexpected(fail(line, "unknown unit " + quoted(rest) + " in MO"));
      } else if (code == "AD") {
        r = aperture_definition(rest, line);
      } else if (code == "AB") {
        r = block_aperture(rest, line);
      } else if (code == "SR") {
        r = step_repeat(rest, line);
      } else if (code == "LP") {
        const std::string_view v = trim(rest);
        if (v == "D")
          polarity = Polarity::Dark;
        else if (v == "C")
          polarity = Polarity::Clear;
        else
          r = std::unexpected(fail(line, "unknown polarity " + quoted(rest) + " in LP"));
      } else if (code == "LM") {
        const std::string_view v = trim(rest);
        if (v == "N" || v == "X" || v == "Y" || v == "XY") {
          mirror_x = v == "X" || v == "XY";
          mirror_y = v == "Y" || v == "XY";
        } else {
          r = std::unexpected(fail(line, "unknown mirroring " + quoted(rest) + " in LM"));
        }
      } else if (code == "LR" || code == "LS") {
        const auto d = parse_decimal(trim(rest));
        if (!d) return std::unexpected(fail(line, quoted(rest) + " isn't a number"));
        const double v = decimal_to_double(*d);
        if (code == "LR") {
          rotation = v;
        } else {
          if (!(v > 0)) return std::unexpected(fail(line, "the LS scale factor must be positive"));
          scale = v;
        }
      } else if (code == "TF" || code == "TA" || code == "TO" || code == "TD") {
        r = apply_attribute_command(code, rest, line);
      } else if (code == "IP") {
        if (trim(rest) != "POS")
          r = std::unexpected(fail(line,
                                   "negative image polarity (IPNEG, deprecated) isn't supported; "
                                   "the image would be misread"));
      } else if (code == "IN" || code == "LN") {
        // Names of the image and of a level change nothing that is drawn.
      } else if (code == "AS" || code == "IR" || code == "MI" || code == "OF" || code == "SF") {
        r = check_deprecated_command(word, line);
      } else if (code == "IC") {
        push_warning(line, "the invalid command %" + std::string(word) + "*% was ignored");
      } else {
        r = std::unexpected(fail(line, unknown));
      }
      if (!r) return r;
    }
    return {};
  }

  // --- word statements -----------------------------------------------------------------

  ApertureTransform current_transform() const {
    return aperture_transform(mirror_x, mirror_y, rotation, scale.value_or(1.0));
  }

  GerberResult<Point> single_quadrant_centre(Point s, Point e, Coord i, Coord j, bool clockwise,
                                             std::uint64_t line) const {
    const Coord ai = i < 0 ? kv_geom::sat_neg(i) : i;
    const Coord aj = j < 0 ? kv_geom::sat_neg(j) : j;
    const Point candidates[4] = {{sat_add(s.x, ai), sat_add(s.y, aj)},
                                 {kv_geom::sat_sub(s.x, ai), sat_add(s.y, aj)},
                                 {sat_add(s.x, ai), kv_geom::sat_sub(s.y, aj)},
                                 {kv_geom::sat_sub(s.x, ai), kv_geom::sat_sub(s.y, aj)}};
    std::optional<Point> best;
    double best_diff = 0;
    for (const Point& c : candidates) {
      const double sa = std::atan2(static_cast<double>(kv_geom::sat_sub(s.y, c.y)),
                                   static_cast<double>(kv_geom::sat_sub(s.x, c.x)));
      const double ea = std::atan2(static_cast<double>(kv_geom::sat_sub(e.y, c.y)),
                                   static_cast<double>(kv_geom::sat_sub(e.x, c.x)));
      double sweep = clockwise ? sa - ea : ea - sa;
      sweep = std::fmod(sweep, 2 * M_PI);
      if (sweep < 0) sweep += 2 * M_PI;
      if (sweep >= 2 * M_PI) sweep = 0;
      if (sweep > 1.5707973267948965) continue;
      auto dist = [&](Point p) {
        const kv_geom::I128 dx = kv_geom::sat_sub(p.x, c.x), dy = kv_geom::sat_sub(p.y, c.y);
        return std::sqrt(static_cast<double>(dx * dx + dy * dy));
      };
      const double diff = std::fabs(dist(s) - dist(e));
      if (!best || diff < best_diff) {
        best = c;
        best_diff = diff;
      }
    }
    if (!best) return std::unexpected(fail(line, "a single-quadrant arc spans more than 90°"));
    return *best;
  }

  GerberResult<void> flash_block(std::uint32_t n, Point at, std::uint64_t line) {
    const std::vector<ImageObject>& objects = block_apertures.at(n);
    std::uint64_t weight = 0;
    for (const ImageObject& o : objects) weight += object_weight(o);
    if (auto r = reserve(line, weight); !r) return r;
    const ApertureTransform m = current_transform();
    const bool invert = polarity == Polarity::Clear;
    std::vector<ImageObject>& out = blocks.empty() ? image.objects : blocks.back().objects;
    // The copies may land in the very list the block's objects came from only if the block
    // were open, and an open block isn't flashable, so `objects` stays valid.
    for (const ImageObject& o : objects) out.push_back(place_object(o, m, at.x, at.y, invert));
    return {};
  }

  GerberResult<void> end_of_file(std::uint32_t code, std::uint64_t line) {
    if (code != 2)
      push_warning(line, "M0" + std::to_string(code) + " (deprecated) read as the end of the file");
    if (region)
      return std::unexpected(fail(line, "the file ends inside a region (G36 without G37)"));
    if (!blocks.empty())
      return std::unexpected(fail(line, "the file ends inside the block opened on line " +
                                            std::to_string(blocks.back().line)));
    ended = true;
    return {};
  }

  void end_open_contour() {
    if (!region || region->empty() || open_segments.empty()) return;
    region->back().segments.assign(open_segments.begin(), open_segments.end());
    open_segments.clear();
  }

  GerberResult<void> close_region(std::uint64_t line) {
    end_open_contour();
    std::vector<RegionContour> contours = std::move(*region);
    region.reset();
    std::erase_if(contours, [](const RegionContour& c) { return c.segments.empty(); });
    for (RegionContour& c : contours) {
      if (c.segments.back().end != c.start) {
        c.segments.push_back({c.start, {}, false, false});
        push_warning(line, "a region contour wasn't closed; it was closed with a straight line");
      }
    }
    if (contours.empty()) return {};
    ImageObject o;
    o.kind = ObjectKind::Region;
    o.contours = std::move(contours);
    o.attribute_set = object_attribute_set(std::nullopt);
    o.polarity = polarity;
    return push_object(line, std::move(o));
  }

  GerberResult<void> g_code(std::uint32_t g, std::uint64_t line) {
    switch (g) {
      case 1:
        interpolation = Interpolation::Linear;
        return {};
      case 2:
        interpolation = Interpolation::Clockwise;
        return {};
      case 3:
        interpolation = Interpolation::CounterClockwise;
        return {};
      case 36:
        if (region) return std::unexpected(fail(line, "G36 inside a region"));
        region.emplace();
        return {};
      case 37:
        if (!region) return std::unexpected(fail(line, "G37 without G36"));
        return close_region(line);
      case 54:
      case 55:
        return {};
      case 70:
        return set_unit(LengthUnit::Inch, line);
      case 71:
        return set_unit(LengthUnit::Millimetre, line);
      case 74:
        quadrant = Quadrant::Single;
        push_warning(line, "single-quadrant arcs (G74) are deprecated");
        return {};
      case 75:
        quadrant = Quadrant::Multi;
        return {};
      case 90:
        incremental = false;
        return {};
      case 91:
        incremental = true;
        push_warning(line, "incremental coordinates (G91) are deprecated");
        return {};
      default:
        return std::unexpected(fail(line, "unknown command G" + two_digits(g)));
    }
  }

  // The statement "X…Y…D0n" (n 1 to 3) makes up most of a board's file: read straight
  // through, with what the general path below does for it.
  bool plain_xy_operation(std::string_view text, std::string_view& x, std::string_view& y,
                          std::uint32_t& op) const {
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto number = [&](char letter, std::string_view& out) {
      if (p == end || *p != letter) return false;
      const char* const from = ++p;
      if (p != end && (*p == '+' || *p == '-')) ++p;
      const char* const digits = p;
      while (p != end && is_digit(*p)) ++p;
      if (p == digits) return false;
      out = std::string_view(from, static_cast<std::size_t>(p - from));
      return true;
    };
    if (!number('X', x) || !number('Y', y)) return false;
    if (end - p == 3 && p[0] == 'D' && p[1] == '0' && p[2] >= '1' && p[2] <= '3') {
      op = static_cast<std::uint32_t>(p[2] - '0');
      return true;
    }
    return false;
  }

  GerberResult<void> word(std::string_view raw, std::uint64_t line) {
    const std::string_view text = trim(raw);
    std::string_view plain_x, plain_y;
    if (std::uint32_t plain_op = 0; plain_xy_operation(text, plain_x, plain_y, plain_op))
      return carry_out(plain_x, plain_y, std::nullopt, std::nullopt, plain_op, line);
    if (text.starts_with("G04") ||
        (text.starts_with("G4") && (text.size() == 2 || !is_digit(text[2])))) {
      std::string_view comment = trim_start(text.substr(text.starts_with("G04") ? 3 : 2));
      if (comment.starts_with("#@!")) {
        comment = trim_start(comment.substr(3));
        const std::string_view code = comment.substr(0, 2);
        if (code == "TF" || code == "TA" || code == "TO" || code == "TD")
          return apply_attribute_command(code, comment.substr(2), line);
      }
      return {};
    }
    // Split first, then carry out: a statement that doesn't split changes nothing.
    std::vector<WordCode>& codes = code_buffer;
    codes.clear();
    for (std::size_t at = 0; at < text.size();) {
      const char letter = text[at];
      if (!is_upper(letter)) return std::unexpected(fail(line, quoted(text) + " isn't a command"));
      std::size_t end = at + 1;
      if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
      while (end < text.size() && is_digit(text[end])) ++end;
      if (end == at + 1) return std::unexpected(fail(line, quoted(text) + " isn't a command"));
      codes.emplace_back(letter, std::string_view(text.data() + at + 1, end - at - 1));
      at = end;
    }
    std::optional<std::string_view> x, y, i, j;
    std::optional<std::uint32_t> op;
    for (const WordCode& code : codes) {
      const char letter = code.letter;
      const std::string_view value = code.value;
      if (letter == 'D' || letter == 'G' || letter == 'M') {
        const auto v = value.front() == '-' ? std::nullopt : parse_u32_plus(value);
        if (!v)
          return std::unexpected(fail(
              line, quoted(std::string(1, letter) + std::string(value)) + " isn't a valid code"));
        if (letter == 'D') {
          if (*v >= 1 && *v <= 3) {
            op = *v;
          } else if (*v < 10) {
            return std::unexpected(
                fail(line, "D" + two_digits(*v) + " isn't an operation or an aperture"));
          } else {
            if (!image.apertures.contains(*v) && !block_apertures.contains(*v))
              return std::unexpected(
                  fail(line, "aperture D" + std::to_string(*v) + " is used before it is defined"));
            aperture = *v;
          }
        } else if (letter == 'G') {
          if (auto r = g_code(*v, line); !r) return r;
        } else {
          if (*v > 2) return std::unexpected(fail(line, "unknown command M" + two_digits(*v)));
          if (auto r = end_of_file(*v, line); !r) return r;
        }
      } else if (letter == 'X') {
        x = value;
      } else if (letter == 'Y') {
        y = value;
      } else if (letter == 'I') {
        i = value;
      } else if (letter == 'J') {
        j = value;
      } else {
        return std::unexpected(
            fail(line, "unknown code " + std::string(1, letter) + " in " + quoted(text)));
      }
    }
    return carry_out(x, y, i, j, op, line);
  }

  GerberResult<void> carry_out(std::optional<std::string_view> x, std::optional<std::string_view> y,
                               std::optional<std::string_view> i, std::optional<std::string_view> j,
                               std::optional<std::uint32_t> op, std::uint64_t line) {
    const bool coords = x || y || i || j;
    if (!coords && !op) return {};
    if (!op) {
      op = last_op.value_or(1);
      push_warning(line, "coordinates without an operation code (deprecated) read as D0" +
                             std::to_string(*op));
    }
    last_op = op;
    Point next = current;
    if (incremental) {
      next = current;
      if (x) {
        auto v = read_coordinate(*x, line);
        if (!v) return std::unexpected(v.error());
        next.x = sat_add(current.x, *v);
      }
      if (y) {
        auto v = read_coordinate(*y, line);
        if (!v) return std::unexpected(v.error());
        next.y = sat_add(current.y, *v);
      }
    } else {
      if (x) {
        auto v = read_coordinate(*x, line);
        if (!v) return std::unexpected(v.error());
        next.x = *v;
      }
      if (y) {
        auto v = read_coordinate(*y, line);
        if (!v) return std::unexpected(v.error());
        next.y = *v;
      }
    }
    Coord iv = 0, jv = 0;
    if (i) {
      auto v = read_coordinate(*i, line);
      if (!v) return std::unexpected(v.error());
      iv = *v;
    }
    if (j) {
      auto v = read_coordinate(*j, line);
      if (!v) return std::unexpected(v.error());
      jv = *v;
    }
    if (*op == 1) {
      if (auto r = interpolate(next, iv, jv, i.has_value() && j.has_value(), line); !r) return r;
    } else if (*op == 2) {
      if (auto r = move_to(next); !r) return r;
    } else {
      if (auto r = flash(next, line); !r) return r;
    }
    current = next;
    return {};
  }

  GerberResult<void> interpolate(Point next, Coord iv, Coord jv, bool both_ij, std::uint64_t line) {
    RegionSegment seg{next, {}, false, false};
    if (interpolation == Interpolation::Clockwise ||
        interpolation == Interpolation::CounterClockwise) {
      const bool clockwise = interpolation == Interpolation::Clockwise;
      if (!both_ij)
        push_warning(line,
                     "an arc without explicit I and J (both are mandatory) read with 0 for the "
                     "missing one");
      if (quadrant == Quadrant::None) {
        push_warning(line, "an arc before G75 was read as multi-quadrant");
        quadrant = Quadrant::Multi;
      }
      Point c{sat_add(current.x, iv), sat_add(current.y, jv)};
      if (quadrant == Quadrant::Single) {
        auto sc = single_quadrant_centre(current, next, iv, jv, clockwise, line);
        if (!sc) return std::unexpected(sc.error());
        c = *sc;
      }
      seg.is_arc = true;
      seg.centre = c;
      seg.counter_clockwise = !clockwise;
    }
    if (region) {
      if (region->empty()) region->push_back({current, {}});
      open_segments.push_back(seg);
      return {};
    }
    if (!aperture)
      return std::unexpected(fail(line, "an operation before any aperture is selected"));
    if (block_apertures.contains(*aperture))
      return std::unexpected(
          fail(line, "block aperture D" + std::to_string(*aperture) + " can only be flashed"));
    ImageObject o;
    o.kind = seg.is_arc ? ObjectKind::Arc : ObjectKind::Line;
    o.d_code = *aperture;
    o.start = current;
    o.end = next;
    o.centre = seg.centre;
    o.counter_clockwise = seg.counter_clockwise;
    o.matrix = current_transform();
    o.attribute_set = object_attribute_set(*aperture);
    o.polarity = polarity;
    return push_object(line, std::move(o));
  }

  GerberResult<void> move_to(Point next) {
    if (region) {
      end_open_contour();
      std::erase_if(*region, [](const RegionContour& c) { return c.segments.empty(); });
      region->push_back({next, {}});
    }
    return {};
  }

  GerberResult<void> flash(Point next, std::uint64_t line) {
    if (region) return std::unexpected(fail(line, "a flash (D03) isn't allowed inside a region"));
    if (!aperture)
      return std::unexpected(fail(line, "an operation before any aperture is selected"));
    if (block_apertures.contains(*aperture)) return flash_block(*aperture, next, line);
    ImageObject o;
    o.kind = ObjectKind::Flash;
    o.d_code = *aperture;
    o.position = next;
    o.matrix = current_transform();
    o.attribute_set = object_attribute_set(*aperture);
    o.polarity = polarity;
    return push_object(line, std::move(o));
  }
};

// Lines of the text: line feeds, a final one not starting another, at least 1.
std::uint64_t last_line(std::string_view text) {
  std::uint64_t n = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++n;
  return std::max<std::uint64_t>(n, 1);
}

}  // namespace

std::optional<std::string_view> step_repeat_value(std::string_view text, char letter) {
  const std::size_t at = text.find(letter);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at + 1;
  while (end < text.size() && !is_ascii_letter(text[end])) ++end;
  return text.substr(at + 1, end - at - 1);
}

namespace {

// 0 a plain byte, 1 a line feed, 2 a carriage return, 3 the end of a statement ("*", "%").
constexpr auto statement_byte_kinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  kinds['\n'] = 1;
  kinds['\r'] = 2;
  kinds['*'] = 3;
  kinds['%'] = 3;
  return kinds;
}();

// Splits the text into statements and hands each to `take` (its words as views into the
// text; a piece that held a line break is a copy without it, valid during the call).
// `take` returns false to stop early. Only the first failure of the split is reported.
template <class Take>
GerberResult<void> split_into(std::string_view text, std::uint64_t limit, Take&& take) {
  std::uint64_t line = 1;
  std::uint64_t count = 0;
  std::size_t i = 0;
  std::vector<std::string_view> words;
  std::deque<std::string> owned;
  auto keep = [&](std::string_view piece, bool breaks) -> std::string_view {
    if (!breaks) return piece;
    owned.push_back(strip_line_breaks(piece));
    return owned.back();
  };
  auto fail = [&](std::string message) {
    return std::unexpected(GerberError::syntax(GerberFileKind::Gerber, line, std::move(message)));
  };
  auto too_many = [&] {
    return fail("the file has more than " + std::to_string(limit) +
                " statements; the file isn't read");
  };
  const char* const data = text.data();
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c <= 32 || c == 127) {
      if (c == '\n') ++line;
      ++i;
      continue;
    }
    words.clear();
    if (!owned.empty()) owned.clear();  // rare: only pieces that held a line break
    if (c == '%') {
      const std::size_t close = text.find('%', i + 1);
      if (close == std::string_view::npos) return fail("a %…% command isn't closed");
      const std::uint64_t at = line;
      std::size_t from = i + 1;
      bool breaks = false;
      for (std::size_t k = i + 1; k <= close; ++k) {
        const char ch = data[k];
        if (ch == '\n' || ch == '\r') {
          breaks = true;
          if (ch == '\n') ++line;
        } else if (ch == '*' || ch == '%') {
          const std::string_view piece = keep(text.substr(from, k - from), breaks);
          if (!kv_model::trim_white_space(piece).empty()) words.push_back(piece);
          from = k + 1;
          breaks = false;
        }
      }
      i = close + 1;
      if (words.empty()) continue;
      if (++count > limit) return too_many();
      take(std::span<const std::string_view>(words), at, true);
      continue;
    }
    std::size_t k = i;
    bool breaks = false;
    std::uint64_t feeds = 0;
    // Most statements hold no line break: skip plain bytes through a class table.
    while (k < n) {
      const std::uint8_t kind = statement_byte_kinds[static_cast<unsigned char>(data[k])];
      if (kind == 0) {
        ++k;
        continue;
      }
      if (kind == 3) break;
      if (kind == 1) ++feeds;
      breaks = true;
      ++k;
    }
    if (k == n || data[k] == '%')
      return fail(quoted(first_chars(text.substr(i), 20)) + " isn't a command ending with *");
    if (++count > limit) return too_many();
    words.push_back(keep(text.substr(i, k - i), breaks));
    take(std::span<const std::string_view>(words), line, false);
    line += feeds;
    i = k + 1;
  }
  return {};
}

}  // namespace

GerberResult<std::vector<GerberStatement>> split_statements(std::string_view text,
                                                            std::uint64_t limit) {
  std::vector<GerberStatement> out;
  auto r = split_into(
      text, limit, [&](std::span<const std::string_view> words, std::uint64_t line, bool extended) {
        out.push_back({std::vector<std::string>(words.begin(), words.end()), line, extended});
      });
  if (!r) return std::unexpected(r.error());
  return out;
}

GerberResult<GerberImage> read_gerber(std::string_view text, GerberReadLimits limits) {
  // One pass splits and carries out. A fault of the split anywhere in the text outranks a
  // fault met while carrying out an earlier statement, so after such a fault the split goes
  // on to the end with the statements ignored.
  Reader r;
  r.limits = limits;
  bool after_end = false;
  std::optional<GerberError> failure;
  if (auto split = split_into(text, limits.statements,
                              [&](std::span<const std::string_view> words, std::uint64_t line, bool extended) {
                                if (failure || after_end) return;
                                if (r.ended) {
                                  const bool data =
                                      std::any_of(words.begin(), words.end(), [](std::string_view w) {
                                        return !kv_model::trim_white_space(w).empty();
                                      });
                                  if (data) r.push_warning(line, "data after M02 was ignored");
                                  after_end = true;
                                  return;
                                }
                                auto done = extended ? r.extended(words, line) : r.word(words.front(), line);
                                if (!done) failure = std::move(done.error());
                              });
      !split)
    return std::unexpected(split.error());
  if (failure) return std::unexpected(std::move(*failure));
  if (!r.ended)
    return std::unexpected(GerberError::syntax(
        GerberFileKind::Gerber, last_line(text),
        "the file doesn't end with M02, so it may be cut short (Gerber 2026.05 §4.13)"));
  return std::move(r.image);
}

}  // namespace kv_gerber
