#include "kv-board/svg_reader.hpp"

// Debian builds expat with DTD support; its header declares the entity amplification
// guard only under this macro.
#define XML_DTD 1
#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

namespace kv_board::svg_detail {
namespace {

constexpr std::string_view TOO_MANY = "This SVG has too many elements to import.";
constexpr std::string_view NO_SIZE =
    "This SVG has no valid size; give it a width and height or a viewBox.";

std::string_view local_name(std::string_view name) {
  const auto colon = name.rfind(':');
  // Expat reports namespaced names as "uri|local" when namespaces are on; we keep them
  // off, so a prefix is separated by ':'.
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct Builder {
  XmlDoc doc;
  std::vector<std::uint32_t> stack;
  std::uint64_t nodes = 0;
  std::uint64_t max_nodes = 0;
  std::uint32_t max_nesting = 0;
  bool in_text_run = false;
  bool too_many_nodes = false;
  bool too_deep = false;
  bool reject_doctype = false;
  bool had_doctype = false;
  XML_Parser parser = nullptr;

  bool count() {
    if (++nodes > max_nodes) {
      too_many_nodes = true;
      XML_StopParser(parser, XML_FALSE);
      return false;
    }
    return true;
  }
};

constexpr std::string_view READ_ATTRIBUTES[] = {"id",
                                                "class",
                                                "style",
                                                "transform",
                                                "href",
                                                "d",
                                                "x",
                                                "y",
                                                "width",
                                                "height",
                                                "rx",
                                                "ry",
                                                "cx",
                                                "cy",
                                                "r",
                                                "x1",
                                                "y1",
                                                "x2",
                                                "y2",
                                                "points",
                                                "viewBox",
                                                "preserveAspectRatio",
                                                "requiredExtensions",
                                                "fill",
                                                "fill-opacity",
                                                "fill-rule",
                                                "stroke",
                                                "stroke-opacity",
                                                "stroke-width",
                                                "stroke-linecap",
                                                "stroke-linejoin",
                                                "stroke-miterlimit",
                                                "stroke-dasharray",
                                                "stroke-dashoffset",
                                                "visibility",
                                                "display",
                                                "opacity",
                                                "clip-path",
                                                "mask",
                                                "font-size",
                                                "font-weight",
                                                "font-family",
                                                "text-anchor"};

bool read_attribute(std::string_view key) {
  return std::find(std::begin(READ_ATTRIBUTES), std::end(READ_ATTRIBUTES), key) !=
         std::end(READ_ATTRIBUTES);
}

void on_start(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto& b = *static_cast<Builder*>(user);
  b.in_text_run = false;
  if (!b.count()) return;
  if (b.stack.size() + 1 > b.max_nesting) {
    b.too_deep = true;
    XML_StopParser(b.parser, XML_FALSE);
    return;
  }
  const auto index = static_cast<std::uint32_t>(b.doc.nodes.size());
  XmlNode node;
  node.name = std::string(local_name(name));
  for (auto a = attrs; *a; a += 2) {
    const std::string_view key = a[0];
    // xlink:href and href both read as href; other prefixed attributes keep their prefix
    // out of the way of the plain presentation attributes.
    if (key.find(':') != std::string_view::npos && local_name(key) != "href") continue;
    // Only what the reader reads is kept, so the work per element stays bounded.
    if (!read_attribute(local_name(key))) continue;
    node.attrs.emplace_back(std::string(local_name(key)), a[1]);
  }
  if (!b.stack.empty()) b.doc.nodes[b.stack.back()].children.push_back(index);
  b.doc.nodes.push_back(std::move(node));
  b.stack.push_back(index);
}

void on_end(void* user, const XML_Char*) {
  auto& b = *static_cast<Builder*>(user);
  b.in_text_run = false;
  if (!b.stack.empty()) b.stack.pop_back();
}

void on_text(void* user, const XML_Char* s, int len) {
  auto& b = *static_cast<Builder*>(user);
  if (!b.in_text_run) {
    b.in_text_run = true;
    if (!b.count()) return;
  }
  if (!b.stack.empty()) {
    auto& node = b.doc.nodes[b.stack.back()];
    if (node.name == "style" || node.name == "text")
      node.text.append(s, static_cast<std::size_t>(len));
  }
}

void on_comment(void* user, const XML_Char*) {
  auto& b = *static_cast<Builder*>(user);
  b.in_text_run = false;
  b.count();
}

void on_pi(void* user, const XML_Char*, const XML_Char*) {
  on_comment(user, nullptr);
}

void on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& b = *static_cast<Builder*>(user);
  if (!b.reject_doctype) return;
  b.had_doctype = true;
  XML_StopParser(b.parser, XML_FALSE);
}

// ---- numbers, lengths, colours ----

void skip_ws(std::string_view& s) {
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\n' || s[0] == '\r'))
    s.remove_prefix(1);
}
void skip_ws_comma(std::string_view& s) {
  skip_ws(s);
  if (!s.empty() && s[0] == ',') {
    s.remove_prefix(1);
    skip_ws(s);
  }
}

std::string_view trim(std::string_view s) {
  skip_ws(s);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A number at the front of s (SVG grammar: sign, digits, fraction, exponent); a value
// outside the double range is no number.
// A number written in full but outside the double range; it makes its whole attribute
// invalid, unlike a syntax error, which only ends a list there.
bool out_of_range(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
  if (i == 0 || i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return false;
  std::string_view t = s;
  double v = 0;
  std::size_t j = i + 1;
  if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
  const std::size_t from = t[0] == '+' ? 1 : 0;
  const auto r = std::from_chars(t.data() + from, t.data() + j, v);
  return r.ec == std::errc::result_out_of_range;
}

std::optional<double> take_number(std::string_view& s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t digits_from = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  bool any = i > digits_from;
  if (i < s.size() && s[i] == '.') {
    const std::size_t f = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    any = any || i > f;
  }
  if (!any) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t e = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j > e) i = j;
  }
  std::size_t from = s[0] == '+' ? 1 : 0;
  double v = 0;
  const auto r = std::from_chars(s.data() + from, s.data() + i, v);
  if (r.ec != std::errc{} || !std::isfinite(v)) return std::nullopt;
  s.remove_prefix(i);
  return v;
}

std::optional<double> parse_number(std::string_view s) {
  s = trim(s);
  auto v = take_number(s);
  if (!v || !s.empty()) return std::nullopt;
  return v;
}

// A CSS length in px at 96 per inch; a percentage of `percent_of`.
std::optional<double> parse_length(std::string_view s, double percent_of) {
  s = trim(s);
  auto v = take_number(s);
  if (!v) return std::nullopt;
  std::string unit(s);
  for (auto& ch : unit) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  double k = 1;
  if (unit.empty() || unit == "px")
    k = 1;
  else if (unit == "mm")
    k = 96 / 25.4;
  else if (unit == "cm")
    k = 96 / 2.54;
  else if (unit == "in")
    k = 96;
  else if (unit == "pt")
    k = 96.0 / 72;
  else if (unit == "pc")
    k = 16;
  else if (unit == "em")
    k = 16;
  else if (unit == "ex")
    k = 8;
  else if (unit == "%")
    k = percent_of / 100;
  else
    return std::nullopt;
  const double r = *v * k;
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The alpha of a paint: none gives nullopt, a colour its alpha, anything else painted 1.
std::optional<double> paint_alpha(std::string_view s) {
  s = trim(s);
  if (s == "none" || s.empty()) return std::nullopt;
  if (s == "transparent") return 0.0;
  if (s[0] == '#') {
    const auto h = s.substr(1);
    if (h.size() == 4) return hex_digit(h[3]) < 0 ? 1.0 : hex_digit(h[3]) * 17 / 255.0;
    if (h.size() == 8) {
      const int hi = hex_digit(h[6]), lo = hex_digit(h[7]);
      return hi < 0 || lo < 0 ? 1.0 : (hi * 16 + lo) / 255.0;
    }
    return 1.0;
  }
  if (s.starts_with("rgba(") || s.starts_with("hsla(")) {
    const auto comma = s.rfind(',');
    if (comma != std::string_view::npos) {
      auto rest = s.substr(comma + 1);
      const bool percent = rest.find('%') != std::string_view::npos;
      skip_ws(rest);
      if (auto a = take_number(rest)) return std::clamp(percent ? *a / 100 : *a, 0.0, 1.0);
    }
    return 1.0;
  }
  // url(#gradient) fallback, currentColor, named and rgb() colours all paint.
  return 1.0;
}

}  // namespace

std::optional<PaintColour> parse_paint_colour(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); };
  if (s[0] == '#') {
    const auto h = s.substr(1);
    for (char c : h)
      if (hex_digit(c) < 0) return std::nullopt;
    if (h.size() == 3 || h.size() == 4)
      return PaintColour{std::uint8_t(17 * hex_digit(h[0])), std::uint8_t(17 * hex_digit(h[1])),
                         std::uint8_t(17 * hex_digit(h[2]))};
    if (h.size() == 6 || h.size() == 8)
      return PaintColour{std::uint8_t(16 * hex_digit(h[0]) + hex_digit(h[1])),
                         std::uint8_t(16 * hex_digit(h[2]) + hex_digit(h[3])),
                         std::uint8_t(16 * hex_digit(h[4]) + hex_digit(h[5]))};
    return std::nullopt;
  }
  if (s.starts_with("rgb(") || s.starts_with("rgba(")) {
    std::string_view rest = s.substr(s.find('(') + 1);
    PaintColour c{};
    for (auto& channel : c) {
      skip_ws(rest);
      auto v = take_number(rest);
      if (!v) return std::nullopt;
      if (!rest.empty() && rest[0] == '%') {
        *v *= 2.55;
        rest.remove_prefix(1);
      }
      channel = byte(*v);
      skip_ws_comma(rest);
    }
    return c;
  }
  static constexpr std::pair<std::string_view, PaintColour> NAMES[] = {
      {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
      {"green", {0, 128, 0}},     {"blue", {0, 0, 255}},      {"gray", {128, 128, 128}},
      {"grey", {128, 128, 128}},  {"yellow", {255, 255, 0}},  {"orange", {255, 165, 0}},
      {"magenta", {255, 0, 255}}, {"cyan", {0, 255, 255}},    {"silver", {192, 192, 192}}};
  for (const auto& [name, colour] : NAMES)
    if (s == name) return colour;
  return std::nullopt;
}

namespace {

std::optional<double> parse_opacity(std::string_view s) {
  s = trim(s);
  auto v = take_number(s);
  if (!v) return std::nullopt;
  if (trim(s) == "%") *v /= 100;
  return std::clamp(*v, 0.0, 1.0);
}

// ---- transforms ----

std::optional<Affine> parse_transform(std::string_view s) {
  Affine m;
  skip_ws(s);
  while (!s.empty()) {
    const auto open = s.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    const auto name = trim(s.substr(0, open));
    const auto close = s.find(')', open);
    if (close == std::string_view::npos) return std::nullopt;
    auto args_text = s.substr(open + 1, close - open - 1);
    std::vector<double> v;
    skip_ws(args_text);
    while (!args_text.empty()) {
      auto n = take_number(args_text);
      if (!n) return std::nullopt;
      v.push_back(*n);
      skip_ws_comma(args_text);
    }
    Affine t;
    const double rad = std::numbers::pi / 180;
    if (name == "matrix" && v.size() == 6)
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    else if (name == "translate" && (v.size() == 1 || v.size() == 2))
      t = {1, 0, 0, 1, v[0], v.size() == 2 ? v[1] : 0};
    else if (name == "scale" && (v.size() == 1 || v.size() == 2))
      t = {v[0], 0, 0, v.size() == 2 ? v[1] : v[0], 0, 0};
    else if (name == "rotate" && (v.size() == 1 || v.size() == 3)) {
      const double c = std::cos(v[0] * rad), sn = std::sin(v[0] * rad);
      t = {c, sn, -sn, c, 0, 0};
      if (v.size() == 3) t = Affine{1, 0, 0, 1, v[1], v[2]} * t * Affine{1, 0, 0, 1, -v[1], -v[2]};
    } else if (name == "skewX" && v.size() == 1)
      t = {1, 0, std::tan(v[0] * rad), 1, 0, 0};
    else if (name == "skewY" && v.size() == 1)
      t = {1, std::tan(v[0] * rad), 0, 1, 0, 0};
    else
      return std::nullopt;
    m = m * t;
    s.remove_prefix(close + 1);
    skip_ws_comma(s);
  }
  return m;
}

// Arcs become cubics of at most 45 degrees each (radial error below 5e-6 of the radius).
void arc_to_cubics(std::vector<PathCmd>& out, double x0, double y0, double rx, double ry,
                   double angle, bool large, bool sweep, double x, double y);

// ---- CSS ----

struct CssRule {
  std::string type, cls, id;  // empty: any
  int specificity = 0;
  std::size_t order = 0;
  std::vector<std::pair<std::string, std::string>> decls;
};

// Rules merged by selector: each property keeps its last value and that value's order,
// so an element looks up a handful of selectors instead of scanning every rule.
struct SelectorDecls {
  int specificity = 0;
  std::map<std::string, std::pair<std::size_t, std::string>, std::less<>> props;
};
using CssIndex = std::map<std::tuple<std::string, std::string, std::string>, SelectorDecls>;

std::vector<std::pair<std::string, std::string>> parse_declarations(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!s.empty()) {
    auto semi = s.find(';');
    auto decl = s.substr(0, semi);
    s = semi == std::string_view::npos ? std::string_view{} : s.substr(semi + 1);
    const auto colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    auto key = trim(decl.substr(0, colon));
    auto value = trim(decl.substr(colon + 1));
    if (const auto imp = value.find("!important"); imp != std::string_view::npos)
      value = trim(value.substr(0, imp));
    if (!key.empty()) out.emplace_back(std::string(key), std::string(value));
  }
  return out;
}

// Simple selectors only (type, class, id, universal, and their compounds such as
// path.a); rules with combinators or pseudo-classes match nothing. At-rules, @import
// among them, are skipped: nothing outside the document is ever read.
void parse_css(std::string_view css, CssIndex& index, std::size_t& order) {
  std::string text;
  for (std::size_t i = 0; i < css.size(); ++i) {
    if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const auto end = css.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    text.push_back(css[i]);
  }
  std::string_view s = text;
  while (true) {
    skip_ws(s);
    if (s.empty()) break;
    if (s[0] == '@') {
      const auto semi = s.find(';'), brace = s.find('{');
      if (semi < brace) {
        s.remove_prefix(semi + 1);
        continue;
      }
      if (brace == std::string_view::npos) break;
      int depth = 0;
      std::size_t i = brace;
      for (; i < s.size(); ++i) {
        if (s[i] == '{')
          ++depth;
        else if (s[i] == '}' && --depth == 0)
          break;
      }
      s.remove_prefix(std::min(i + 1, s.size()));
      continue;
    }
    const auto open = s.find('{');
    if (open == std::string_view::npos) break;
    const auto close = s.find('}', open);
    const auto selectors = s.substr(0, open);
    const auto body =
        s.substr(open + 1, (close == std::string_view::npos ? s.size() : close) - open - 1);
    s.remove_prefix(close == std::string_view::npos ? s.size() : close + 1);
    const auto decls = parse_declarations(body);
    std::string_view list = selectors;
    while (true) {
      const auto comma = list.find(',');
      auto sel = trim(list.substr(0, comma));
      CssRule rule;
      bool ok = !sel.empty();
      std::size_t i = 0;
      auto ident = [&] {
        const std::size_t from = i;
        while (i < sel.size() && (std::isalnum(static_cast<unsigned char>(sel[i])) ||
                                  sel[i] == '-' || sel[i] == '_' || sel[i] == '|'))
          ++i;
        return std::string(sel.substr(from, i - from));
      };
      if (ok && sel[0] == '*')
        ++i;
      else if (ok && sel[0] != '.' && sel[0] != '#') {
        rule.type = std::string(local_name(ident()));
        rule.specificity += 1;
      }
      while (ok && i < sel.size()) {
        const char k = sel[i++];
        auto name = ident();
        if (name.empty())
          ok = false;
        else if (k == '.' && rule.cls.empty())
          rule.cls = name, rule.specificity += 100;
        else if (k == '#' && rule.id.empty())
          rule.id = name, rule.specificity += 10'000;
        else
          ok = false;
      }
      if (ok) {
        auto& entry = index[{rule.type, rule.cls, rule.id}];
        entry.specificity = rule.specificity;
        for (const auto& [k, v] : decls) entry.props.insert_or_assign(k, std::pair{order++, v});
      }
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
}

const std::string* attr(const XmlNode& node, std::string_view key) {
  for (const auto& [k, v] : node.attrs)
    if (k == key) return &v;
  return nullptr;
}

// ---- computed style ----

struct Style {
  std::optional<double> fill = 1.0;  // paint alpha; absent: none
  double fill_opacity = 1;
  bool even_odd = false;
  std::optional<double> stroke;
  double stroke_opacity = 1;
  std::string stroke_width = "1";
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  double miter = 4;
  std::vector<double> dashes;
  std::string dash_offset = "0";
  bool visible = true;
  PaintColour fill_colour{};
  PaintColour stroke_colour{};
  double opacity = 1;  // the product over the element and its ancestors
  std::string font_size = "16";
  bool bold = false;
  std::uint8_t anchor = 0;
  std::string family;
};

// The colour a painted value shows: black when it names none we read.
PaintColour paint_colour_of(std::string_view v) {
  return parse_paint_colour(v).value_or(PaintColour{});
}

// SVG's default white-space rule: line feeds dropped, tabs as spaces, runs of
// spaces as one, none at either end.
std::string collapse_white_space(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n' || c == '\r') continue;
    if (c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct Declared {
  std::map<std::string, std::string, std::less<>> props;
  std::string_view get(std::string_view key) const {
    auto it = props.find(key);
    return it == props.end() ? std::string_view{} : std::string_view(it->second);
  }
  bool has(std::string_view key) const { return props.contains(key); }
};

constexpr std::string_view PROPERTIES[] = {"fill",
                                           "fill-opacity",
                                           "fill-rule",
                                           "stroke",
                                           "stroke-opacity",
                                           "stroke-width",
                                           "stroke-linecap",
                                           "stroke-linejoin",
                                           "stroke-miterlimit",
                                           "stroke-dasharray",
                                           "stroke-dashoffset",
                                           "visibility",
                                           "display",
                                           "opacity",
                                           "clip-path",
                                           "mask",
                                           "font-size",
                                           "font-weight",
                                           "font-family",
                                           "text-anchor"};

bool known_property(std::string_view key) {
  return std::find(std::begin(PROPERTIES), std::end(PROPERTIES), key) != std::end(PROPERTIES);
}

struct Viewport {
  double width = 0, height = 0;
  double diagonal() const { return std::sqrt((width * width + height * height) / 2); }
};

class Resolver {
 public:
  Resolver(const XmlDoc& doc, const SvgImportOptions& options) : doc_(doc), options_(options) {
    for (std::uint32_t i = 0; i < doc.nodes.size(); ++i) {
      const auto& n = doc.nodes[i];
      if (n.name == "style") parse_css(n.text, css_, css_order_);
      if (const auto* id = attr(n, "id")) ids_.emplace(*id, i);
    }
    declared_.resize(doc.nodes.size());
  }

  std::expected<ResolvedSvg, std::string> run() {
    const auto& root = doc_.nodes[0];
    if (root.name != "svg")
      return std::unexpected("This isn't a readable SVG file: the root element isn't svg.");
    const auto* vb = attr(root, "viewBox");
    std::optional<std::array<double, 4>> box;
    if (vb) box = parse_view_box(*vb);
    // A picture reads an unreadable viewBox as none, as browsers do; the import refuses it.
    if (vb && !box && !options_.read_text) return std::unexpected(std::string(NO_SIZE));
    auto dim = [&](std::string_view key, int axis) -> std::optional<double> {
      const auto* a = attr(root, key);
      if (a && trim(*a).find('%') == std::string_view::npos && trim(*a) != "auto")
        return parse_length(*a, 0);
      if (box) return (*box)[2 + axis];
      return std::nullopt;
    };
    const auto w = dim("width", 0), h = dim("height", 1);
    if (!w || !h || !(*w > 0) || !(*h > 0)) return std::unexpected(std::string(NO_SIZE));
    out_.width = *w;
    out_.height = *h;
    Affine m;
    Viewport vp{*w, *h};
    if (box) {
      m = view_box_transform(*box, *w, *h, attr(root, "preserveAspectRatio"));
      vp = {(*box)[2], (*box)[3]};
    }
    // The root's own properties: its paint is inherited, its opacity, clip and mask apply.
    Style style;
    const auto& d = declared(0);
    apply_inherited(d, style, vp);
    if (trim(d.get("display")) == "none" || !group_effects(d, &style)) return std::move(out_);
    if (auto r = walk_children(0, m, vp, style, 1); !r) return std::unexpected(r.error());
    return std::move(out_);
  }

 private:
  static std::optional<std::array<double, 4>> parse_view_box(std::string_view s) {
    std::array<double, 4> v{};
    skip_ws(s);
    for (auto& x : v) {
      auto n = take_number(s);
      if (!n) return std::nullopt;
      x = *n;
      skip_ws_comma(s);
    }
    if (!s.empty() || !(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
    return v;
  }

  static Affine view_box_transform(const std::array<double, 4>& vb, double w, double h,
                                   const std::string* par) {
    std::string_view align = "xMidYMid";
    bool slice = false;
    if (par) {
      std::string_view s = trim(*par);
      if (s.starts_with("defer")) s = trim(s.substr(5));
      const auto sp = s.find_first_of(" \t\n\r");
      align = s.substr(0, sp);
      if (sp != std::string_view::npos) slice = trim(s.substr(sp)) == "slice";
    }
    double sx = w / vb[2], sy = h / vb[3];
    if (align == "none") return {sx, 0, 0, sy, -vb[0] * sx, -vb[1] * sy};
    const double k = slice ? std::max(sx, sy) : std::min(sx, sy);
    double tx = -vb[0] * k, ty = -vb[1] * k;
    const double dx = w - vb[2] * k, dy = h - vb[3] * k;
    if (align.find("xMid") != std::string_view::npos)
      tx += dx / 2;
    else if (align.find("xMax") != std::string_view::npos)
      tx += dx;
    if (align.find("YMid") != std::string_view::npos)
      ty += dy / 2;
    else if (align.find("YMax") != std::string_view::npos)
      ty += dy;
    return {k, 0, 0, k, tx, ty};
  }

  // An element's declared properties (attributes, then style rules by specificity and
  // order, then its style attribute), worked out once per element however often `use`
  // instances it.
  const Declared& declared(std::uint32_t index) {
    if (declared_[index]) return *declared_[index];
    const auto& n = doc_.nodes[index];
    Declared d;
    for (const auto& [k, v] : n.attrs)
      if (known_property(k)) d.props[k] = v;
    if (!css_.empty()) {
      std::vector<std::string> classes{""};
      if (const auto* cls = attr(n, "class")) {
        std::string_view c = *cls;
        while (true) {
          skip_ws(c);
          if (c.empty()) break;
          const auto end = std::min(c.size(), c.find_first_of(" \t\n\r"));
          classes.emplace_back(c.substr(0, end));
          c.remove_prefix(end);
        }
      }
      const auto* id = attr(n, "id");
      std::vector<std::tuple<int, std::size_t, const std::string*, const std::string*>> found;
      for (const std::string& type : {std::string(), n.name})
        for (const auto& cls : classes)
          for (const std::string& ident : {std::string(), id ? *id : std::string()}) {
            const auto it = css_.find({type, cls, ident});
            if (it == css_.end()) continue;
            for (const auto& [k, v] : it->second.props)
              found.emplace_back(it->second.specificity, v.first, &k, &v.second);
            if (!id) break;
          }
      std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
      });
      for (const auto& [spec, order, k, v] : found)
        if (known_property(*k)) d.props[*k] = *v;
    }
    if (const auto* st = attr(n, "style"))
      for (const auto& [k, v] : parse_declarations(*st))
        if (known_property(k)) d.props[k] = v;
    declared_[index] = std::move(d);
    return *declared_[index];
  }

  static void apply_inherited(const Declared& d, Style& s, const Viewport& vp) {
    auto val = [&](std::string_view key) -> std::optional<std::string_view> {
      if (!d.has(key)) return std::nullopt;
      auto v = trim(d.get(key));
      if (v == "inherit") return std::nullopt;
      return v;
    };
    if (auto v = val("fill")) {
      s.fill = paint_alpha(*v);
      s.fill_colour = paint_colour_of(*v);
    }
    if (auto v = val("fill-opacity"))
      if (auto o = parse_opacity(*v)) s.fill_opacity = *o;
    if (auto v = val("fill-rule")) s.even_odd = *v == "evenodd";
    if (auto v = val("stroke")) {
      s.stroke = paint_alpha(*v);
      s.stroke_colour = paint_colour_of(*v);
    }
    if (auto v = val("stroke-opacity"))
      if (auto o = parse_opacity(*v)) s.stroke_opacity = *o;
    if (auto v = val("stroke-width"))
      if (parse_length(*v, vp.diagonal())) s.stroke_width = std::string(*v);
    if (auto v = val("stroke-linecap")) {
      if (*v == "round")
        s.cap = Cap::Round;
      else if (*v == "square")
        s.cap = Cap::Square;
      else if (*v == "butt")
        s.cap = Cap::Butt;
    }
    if (auto v = val("stroke-linejoin")) {
      if (*v == "round")
        s.join = Join::Round;
      else if (*v == "bevel")
        s.join = Join::Bevel;
      else if (v->starts_with("miter"))
        s.join = Join::Miter;
    }
    if (auto v = val("stroke-miterlimit"))
      if (auto n = parse_number(*v); n && *n >= 1) s.miter = *n;
    if (auto v = val("stroke-dasharray")) {
      std::vector<double> dashes;
      std::string_view t = *v;
      bool ok = t != "none";
      skip_ws(t);
      while (ok && !t.empty()) {
        std::string_view item = t.substr(0, t.find_first_of(", \t\n\r"));
        t.remove_prefix(item.size());
        skip_ws_comma(t);
        auto n = parse_length(item, vp.diagonal());
        if (!n)
          ok = false;
        else
          dashes.push_back(*n);
      }
      s.dashes = ok ? std::move(dashes) : std::vector<double>{};
    }
    if (auto v = val("stroke-dashoffset"))
      if (parse_length(*v, vp.diagonal())) s.dash_offset = std::string(*v);
    if (auto v = val("visibility")) s.visible = *v == "visible";
    if (auto v = val("font-size"))
      if (parse_length(*v, vp.diagonal())) s.font_size = std::string(*v);
    if (auto v = val("font-weight")) {
      const auto n = parse_number(*v);
      s.bold = *v == "bold" || *v == "bolder" || (n && *n >= 600);
    }
    if (auto v = val("font-family")) s.family = std::string(*v);
    if (auto v = val("text-anchor")) s.anchor = *v == "middle" ? 1 : *v == "end" ? 2 : 0;
  }

  // Opacity, clip and mask of an element: false when it is skipped (opacity 0 or less).
  bool group_effects(const Declared& d, Style* style = nullptr) {
    if (d.has("opacity"))
      if (auto o = parse_opacity(d.get("opacity"))) {
        if (*o <= 0) return false;
        if (style) style->opacity *= *o;
      }
    for (std::string_view key : {"clip-path", "mask"})
      if (d.has(key) && trim(d.get(key)) != "none" && !trim(d.get(key)).empty())
        out_.clipped = true;
    return true;
  }

  std::expected<void, std::string> count_element() {
    if (++elements_ > options_.max_xml_nodes) return std::unexpected(std::string(TOO_MANY));
    return {};
  }

  std::expected<void, std::string> walk_children(std::uint32_t index, const Affine& m,
                                                 const Viewport& vp, const Style& style,
                                                 std::uint32_t depth) {
    const auto& node = doc_.nodes[index];
    if (node.name == "switch") {
      for (auto child : node.children) {
        if (!passes_tests(doc_.nodes[child])) continue;
        if (!switch_candidate(doc_.nodes[child].name)) continue;
        return walk(child, m, vp, style, depth + 1);
      }
      return {};
    }
    for (auto child : node.children)
      if (auto r = walk(child, m, vp, style, depth + 1); !r) return r;
    return {};
  }

  static bool passes_tests(const XmlNode& n) { return attr(n, "requiredExtensions") == nullptr; }

  // The children a switch chooses among: rendered elements, drawn by us or not.
  static bool switch_candidate(std::string_view name) {
    for (std::string_view k :
         {"title", "desc", "metadata", "style", "script", "defs", "linearGradient",
          "radialGradient", "pattern", "clipPath", "mask", "marker", "symbol", "filter"})
      if (name == k) return false;
    return true;
  }

  bool drawable(std::string_view name) const {
    if (name == "text") return options_.read_text;
    for (std::string_view k : {"svg", "g", "a", "switch", "use", "path", "rect", "circle",
                               "ellipse", "line", "polyline", "polygon"})
      if (name == k) return true;
    return false;
  }

  std::expected<void, std::string> walk(std::uint32_t index, const Affine& parent_m,
                                        const Viewport& vp, const Style& parent_style,
                                        std::uint32_t depth) {
    const auto& n = doc_.nodes[index];
    if (!drawable(n.name)) return {};
    if (depth > options_.max_nesting) return std::unexpected(std::string(TOO_MANY));
    if (auto r = count_element(); !r) return r;
    const auto& d = declared(index);
    if (trim(d.get("display")) == "none") return {};
    Style style = parent_style;
    apply_inherited(d, style, vp);
    Affine m = parent_m;
    if (const auto* t = attr(n, "transform"))
      if (auto a = parse_transform(*t)) m = parent_m * *a;
    if (!group_effects(d, &style)) return {};

    if (n.name == "text") return add_text(n, m, vp, style);
    if (n.name == "g" || n.name == "a" || n.name == "switch")
      return walk_children(index, m, vp, style, depth);
    if (n.name == "svg") return walk_viewport(index, n, m, vp, style, depth, nullptr);
    if (n.name == "use") return walk_use(index, n, m, vp, style, depth);
    return add_shape(index, n, m, vp, style);
  }

  // A nested svg, or a symbol or svg instanced by `use` (whose width and height win).
  std::expected<void, std::string> walk_viewport(std::uint32_t index, const XmlNode& n,
                                                 const Affine& m, const Viewport& vp,
                                                 const Style& style, std::uint32_t depth,
                                                 const XmlNode* use) {
    auto len = [&](std::string_view key, double of, double fallback) {
      const std::string* a = use ? attr(*use, key) : nullptr;
      if (!a) a = attr(n, key);
      if (!a) return fallback;
      return parse_length(*a, of).value_or(fallback);
    };
    const double x = n.name == "symbol" ? 0 : len("x", vp.width, 0);
    const double y = n.name == "symbol" ? 0 : len("y", vp.height, 0);
    const double w = len("width", vp.width, vp.width);
    const double h = len("height", vp.height, vp.height);
    if (!(w > 0) || !(h > 0)) return {};
    Affine inner = m * Affine{1, 0, 0, 1, x, y};
    Viewport inner_vp{w, h};
    if (const auto* vb = attr(n, "viewBox")) {
      const auto box = parse_view_box(*vb);
      if (!box) return {};
      inner = inner * view_box_transform(*box, w, h, attr(n, "preserveAspectRatio"));
      inner_vp = {(*box)[2], (*box)[3]};
    }
    return walk_children(index, inner, inner_vp, style, depth);
  }

  std::expected<void, std::string> walk_use(std::uint32_t index, const XmlNode& n, const Affine& m,
                                            const Viewport& vp, const Style& style,
                                            std::uint32_t depth) {
    const auto* href = attr(n, "href");
    if (!href) return {};
    const auto ref = trim(*href);
    if (!ref.starts_with("#")) return {};  // files and URLs are never followed
    const auto it = ids_.find(std::string(ref.substr(1)));
    if (it == ids_.end()) return {};
    const auto target = it->second;
    if (target == index ||
        std::find(instances_.begin(), instances_.end(), target) != instances_.end())
      return {};
    // A reference to an ancestor element in the document is a cycle too.
    if (is_ancestor(target, index)) return {};
    const double x = attr(n, "x") ? parse_length(*attr(n, "x"), vp.width).value_or(0) : 0;
    const double y = attr(n, "y") ? parse_length(*attr(n, "y"), vp.height).value_or(0) : 0;
    const Affine placed = m * Affine{1, 0, 0, 1, x, y};
    instances_.push_back(index);
    instances_.push_back(target);
    std::expected<void, std::string> r;
    const auto& t = doc_.nodes[target];
    if (t.name == "symbol") {
      if (depth + 1 > options_.max_nesting)
        r = std::unexpected(std::string(TOO_MANY));
      else if (auto c = count_element(); !c)
        r = c;
      else {
        const auto& d = declared(target);
        Style s = style;
        apply_inherited(d, s, vp);
        if (trim(d.get("display")) != "none" && group_effects(d))
          r = walk_viewport(target, t, placed, vp, s, depth + 1, &n);
      }
    } else if (t.name == "svg") {
      r = walk_viewport_use(target, t, placed, vp, style, depth + 1, n);
    } else {
      r = walk(target, placed, vp, style, depth + 1);
    }
    instances_.pop_back();
    instances_.pop_back();
    return r;
  }

  std::expected<void, std::string> walk_viewport_use(std::uint32_t target, const XmlNode& t,
                                                     const Affine& m, const Viewport& vp,
                                                     const Style& style, std::uint32_t depth,
                                                     const XmlNode& use) {
    if (depth > options_.max_nesting) return std::unexpected(std::string(TOO_MANY));
    if (auto c = count_element(); !c) return c;
    const auto& d = declared(target);
    Style s = style;
    apply_inherited(d, s, vp);
    if (trim(d.get("display")) == "none" || !group_effects(d)) return {};
    return walk_viewport(target, t, m, vp, s, depth, &use);
  }

  bool is_ancestor(std::uint32_t candidate, std::uint32_t node) {
    if (parents_.empty()) {
      parents_.assign(doc_.nodes.size(), UINT32_MAX);
      for (std::uint32_t i = 0; i < doc_.nodes.size(); ++i)
        for (auto c : doc_.nodes[i].children) parents_[c] = i;
    }
    for (auto p = parents_[node]; p != UINT32_MAX; p = parents_[p])
      if (p == candidate) return true;
    return false;
  }

  // A shape's commands in its own coordinates; nothing for an invalid shape.
  static std::vector<PathCmd> build_shape(const XmlNode& n, const Viewport& vp) {
    struct {
      std::vector<PathCmd> cmds;
    } path;
    auto len = [&](std::string_view key, double of) {
      const auto* a = attr(n, key);
      return a ? parse_length(*a, of) : std::optional<double>(0.0);
    };
    auto move = [&](double x, double y) { path.cmds.push_back({Cmd::Move, {x, y}}); };
    auto line = [&](double x, double y) { path.cmds.push_back({Cmd::Line, {x, y}}); };
    auto close = [&] { path.cmds.push_back({Cmd::Close, {}}); };
    auto arc = [&](double x0, double y0, double rx, double ry, double x, double y) {
      arc_to_cubics(path.cmds, x0, y0, rx, ry, 0, false, true, x, y);
    };
    auto ellipse = [&](double cx, double cy, double rx, double ry) {
      move(cx + rx, cy);
      arc(cx + rx, cy, rx, ry, cx - rx, cy);
      arc(cx - rx, cy, rx, ry, cx + rx, cy);
      close();
    };
    if (n.name == "path") {
      if (const auto* dd = attr(n, "d")) path.cmds = parse_path_data(*dd);
    } else if (n.name == "rect") {
      const auto x = len("x", vp.width), y = len("y", vp.height);
      const auto w = len("width", vp.width), h = len("height", vp.height);
      if (!x || !y || !w || !h || !(*w > 0) || !(*h > 0)) return {};
      const auto* rxa = attr(n, "rx");
      const auto* rya = attr(n, "ry");
      std::optional<double> rx = rxa ? parse_length(*rxa, vp.width) : std::nullopt;
      std::optional<double> ry = rya ? parse_length(*rya, vp.height) : std::nullopt;
      if (rx && *rx < 0) rx.reset();
      if (ry && *ry < 0) ry.reset();
      if (!rx) rx = ry;
      if (!ry) ry = rx;
      const double rxx = std::min(rx.value_or(0), *w / 2), ryy = std::min(ry.value_or(0), *h / 2);
      if (rxx > 0 && ryy > 0) {
        const double l = *x, t = *y, r = *x + *w, b = *y + *h;
        move(l + rxx, t);
        line(r - rxx, t);
        arc(r - rxx, t, rxx, ryy, r, t + ryy);
        line(r, b - ryy);
        arc(r, b - ryy, rxx, ryy, r - rxx, b);
        line(l + rxx, b);
        arc(l + rxx, b, rxx, ryy, l, b - ryy);
        line(l, t + ryy);
        arc(l, t + ryy, rxx, ryy, l + rxx, t);
        close();
      } else {
        move(*x, *y);
        line(*x + *w, *y);
        line(*x + *w, *y + *h);
        line(*x, *y + *h);
        close();
      }
    } else if (n.name == "circle" || n.name == "ellipse") {
      const auto cx = len("cx", vp.width), cy = len("cy", vp.height);
      std::optional<double> rx, ry;
      if (n.name == "circle")
        rx = ry = len("r", vp.diagonal());
      else
        rx = len("rx", vp.width), ry = len("ry", vp.height);
      if (!cx || !cy || !rx || !ry || !(*rx > 0) || !(*ry > 0)) return {};
      ellipse(*cx, *cy, *rx, *ry);
    } else if (n.name == "line") {
      const auto x1 = len("x1", vp.width), y1 = len("y1", vp.height);
      const auto x2 = len("x2", vp.width), y2 = len("y2", vp.height);
      if (!x1 || !y1 || !x2 || !y2) return {};
      move(*x1, *y1);
      line(*x2, *y2);
    } else if (n.name == "polyline" || n.name == "polygon") {
      const auto* pts = attr(n, "points");
      if (!pts) return {};
      std::string_view s = *pts;
      skip_ws(s);
      bool first = true;
      while (!s.empty()) {
        if (out_of_range(s)) return {};
        auto x = take_number(s);
        skip_ws_comma(s);
        if (x && out_of_range(s)) return {};
        auto y = x ? take_number(s) : std::nullopt;
        if (!y) break;
        skip_ws_comma(s);
        if (first)
          move(*x, *y);
        else
          line(*x, *y);
        first = false;
      }
      if (path.cmds.size() < 2) return {};
      if (n.name == "polygon") close();
    }
    return std::move(path.cmds);
  }

  std::expected<void, std::string> add_shape(std::uint32_t index, const XmlNode& n, const Affine& m,
                                             const Viewport& vp, const Style& style) {
    // Built once per element and viewport, however often `use` instances it.
    auto key = std::tuple{index, vp.width, vp.height};
    auto it = shapes_.find(key);
    if (it == shapes_.end()) it = shapes_.emplace(key, build_shape(n, vp)).first;
    DrawPath path;
    path.transform = m;
    path.cmds = it->second;
    commands_ += path.cmds.size();
    if (commands_ > options_.max_bytes) return std::unexpected(std::string(TOO_MANY));
    if (path.cmds.empty() || !style.visible) return {};
    if (style.fill && *style.fill * style.fill_opacity > 0) path.fill_even_odd = style.even_odd;
    path.fill_colour = style.fill_colour;
    path.stroke_colour = style.stroke_colour;
    path.fill_alpha = style.fill.value_or(0) * style.fill_opacity * style.opacity;
    path.stroke_alpha = style.stroke.value_or(0) * style.stroke_opacity * style.opacity;
    if (style.stroke && *style.stroke * style.stroke_opacity > 0) {
      StrokeStyle st;
      st.width = parse_length(style.stroke_width, vp.diagonal()).value_or(1);
      st.cap = style.cap;
      st.join = style.join;
      st.miter_limit = style.miter;
      st.dashes = style.dashes;
      st.dash_offset = parse_length(style.dash_offset, vp.diagonal()).value_or(0);
      if (st.width > 0) path.stroke = std::move(st);
    }
    if (!path.fill_even_odd && !path.stroke) return {};
    out_.paths.push_back(std::move(path));
    return {};
  }

  std::expected<void, std::string> add_text(const XmlNode& n, const Affine& m, const Viewport& vp,
                                            const Style& style) {
    if (!style.visible || !style.fill || !(*style.fill * style.fill_opacity > 0)) return {};
    DrawText t;
    t.text = collapse_white_space(n.text);
    if (t.text.empty()) return {};
    const auto len = [&](std::string_view key, double of) {
      const auto* a = attr(n, key);
      return a ? parse_length(*a, of).value_or(0) : 0.0;
    };
    t.x = len("x", vp.width);
    t.y = len("y", vp.height);
    t.size = parse_length(style.font_size, vp.diagonal()).value_or(16);
    t.bold = style.bold;
    t.anchor = style.anchor;
    t.family = style.family;
    t.transform = m;
    t.colour = style.fill_colour;
    t.alpha = *style.fill * style.fill_opacity * style.opacity;
    t.paths_before = out_.paths.size();
    commands_ += 1 + t.text.size() / 16;
    if (commands_ > options_.max_bytes) return std::unexpected(std::string(TOO_MANY));
    out_.texts.push_back(std::move(t));
    return {};
  }

  const XmlDoc& doc_;
  const SvgImportOptions& options_;
  CssIndex css_;
  std::size_t css_order_ = 0;
  std::vector<std::optional<Declared>> declared_;
  std::map<std::tuple<std::uint32_t, double, double>, std::vector<PathCmd>> shapes_;
  std::map<std::string, std::uint32_t, std::less<>> ids_;
  std::vector<std::uint32_t> instances_;
  std::vector<std::uint32_t> parents_;
  std::uint64_t elements_ = 0;
  std::uint64_t commands_ = 0;
  ResolvedSvg out_;
};

// ---- path data ----

void arc_to_cubics(std::vector<PathCmd>& out, double x0, double y0, double rx, double ry,
                   double angle, bool large, bool sweep, double x, double y) {
  if (x0 == x && y0 == y) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    out.push_back({Cmd::Line, {x, y}});
    return;
  }
  const double phi = angle * std::numbers::pi / 180, cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = cp * cx1 - sp * cy1 + (x0 + x) / 2, cy = sp * cx1 + cp * cy1 + (y0 + y) / 2;
  auto ang = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double t1 = ang(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dt = ang((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
  if (sweep && dt < 0) dt += 2 * std::numbers::pi;
  if (!std::isfinite(dt) || !std::isfinite(t1)) {
    out.push_back({Cmd::Line, {x, y}});
    return;
  }
  const int segments =
      std::max(1, static_cast<int>(std::ceil(std::abs(dt) / (std::numbers::pi / 4) - 1e-9)));
  const double step = dt / segments;
  const double k = 4.0 / 3 * std::tan(step / 4);
  for (int i = 0; i < segments; ++i) {
    const double a = t1 + i * step, b = a + step;
    const double ax = -rx * std::sin(a), ay = ry * std::cos(a);
    const double bx = -rx * std::sin(b), by = ry * std::cos(b);
    const double p1x = rx * std::cos(a) + k * ax, p1y = ry * std::sin(a) + k * ay;
    const double p2x = rx * std::cos(b) - k * bx, p2y = ry * std::sin(b) - k * by;
    const double ex = rx * std::cos(b), ey = ry * std::sin(b);
    auto rot = [&](double px, double py) {
      return std::pair{cp * px - sp * py + cx, sp * px + cp * py + cy};
    };
    const auto q1 = rot(p1x, p1y), q2 = rot(p2x, p2y);
    auto q3 = rot(ex, ey);
    if (i + 1 == segments) q3 = {x, y};
    out.push_back({Cmd::Cubic, {q1.first, q1.second, q2.first, q2.second, q3.first, q3.second}});
  }
}

}  // namespace

std::vector<PathCmd> parse_path_data(std::string_view s) {
  std::vector<PathCmd> out;
  double cx = 0, cy = 0, sx = 0, sy = 0;  // current point, subpath start
  double lcx = 0, lcy = 0;                // last control point
  char prev = 0;
  bool closed = false;
  char cmd = 0;
  skip_ws(s);
  while (!s.empty()) {
    if (std::isalpha(static_cast<unsigned char>(s[0]))) {
      cmd = s[0];
      s.remove_prefix(1);
      skip_ws(s);
    } else if (cmd == 0) {
      break;
    } else if (cmd == 'M') {
      cmd = 'L';
    } else if (cmd == 'm') {
      cmd = 'l';
    } else if (cmd == 'z' || cmd == 'Z') {
      break;
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    if (up == 'Z') {
      out.push_back({Cmd::Close, {}});
      cx = sx, cy = sy;
      closed = true;
      prev = 'Z';
      skip_ws(s);
      continue;
    }
    if (out.empty() && up != 'M') break;
    if (closed && up != 'M') out.push_back({Cmd::Move, {sx, sy}});
    closed = false;
    std::array<double, 7> a{};
    int count = 0;
    switch (up) {
      case 'M':
      case 'L':
      case 'T':
        count = 2;
        break;
      case 'H':
      case 'V':
        count = 1;
        break;
      case 'S':
      case 'Q':
        count = 4;
        break;
      case 'C':
        count = 6;
        break;
      case 'A':
        count = 7;
        break;
      default:
        return out;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      if (up == 'A' && (i == 3 || i == 4)) {
        if (!s.empty() && (s[0] == '0' || s[0] == '1')) {
          a[i] = s[0] - '0';
          s.remove_prefix(1);
        } else
          ok = false;
      } else if (auto v = take_number(s))
        a[i] = *v;
      else if (out_of_range(s))
        return {};
      else
        ok = false;
      skip_ws_comma(s);
    }
    if (!ok) break;
    const double ox = rel ? cx : 0, oy = rel ? cy : 0;
    const bool smooth_c = prev == 'C' || prev == 'S', smooth_q = prev == 'Q' || prev == 'T';
    switch (up) {
      case 'M':
        cx = sx = a[0] + ox, cy = sy = a[1] + oy;
        out.push_back({Cmd::Move, {cx, cy}});
        break;
      case 'L':
        cx = a[0] + ox, cy = a[1] + oy;
        out.push_back({Cmd::Line, {cx, cy}});
        break;
      case 'H':
        cx = a[0] + ox;
        out.push_back({Cmd::Line, {cx, cy}});
        break;
      case 'V':
        cy = a[0] + oy;
        out.push_back({Cmd::Line, {cx, cy}});
        break;
      case 'C':
      case 'S': {
        double x1, y1, x2, y2, x, y;
        if (up == 'C') {
          x1 = a[0] + ox, y1 = a[1] + oy, x2 = a[2] + ox, y2 = a[3] + oy, x = a[4] + ox,
          y = a[5] + oy;
        } else {
          x1 = smooth_c ? 2 * cx - lcx : cx, y1 = smooth_c ? 2 * cy - lcy : cy;
          x2 = a[0] + ox, y2 = a[1] + oy, x = a[2] + ox, y = a[3] + oy;
        }
        out.push_back({Cmd::Cubic, {x1, y1, x2, y2, x, y}});
        lcx = x2, lcy = y2, cx = x, cy = y;
        break;
      }
      case 'Q':
      case 'T': {
        double x1, y1, x, y;
        if (up == 'Q')
          x1 = a[0] + ox, y1 = a[1] + oy, x = a[2] + ox, y = a[3] + oy;
        else {
          x1 = smooth_q ? 2 * cx - lcx : cx, y1 = smooth_q ? 2 * cy - lcy : cy;
          x = a[0] + ox, y = a[1] + oy;
        }
        out.push_back({Cmd::Quad, {x1, y1, x, y}});
        lcx = x1, lcy = y1, cx = x, cy = y;
        break;
      }
      case 'A': {
        const double x = a[5] + ox, y = a[6] + oy;
        arc_to_cubics(out, cx, cy, a[0], a[1], a[2], a[3] != 0, a[4] != 0, x, y);
        cx = x, cy = y;
        break;
      }
    }
    prev = up;
  }
  return out;
}

std::expected<XmlDoc, std::string> parse_svg_xml(std::string_view text,
                                                 const SvgImportOptions& options) {
  Builder b;
  b.max_nodes = options.max_xml_nodes;
  b.max_nesting = options.max_nesting;
  // Pictures read no document type declaration at all: no entities beyond XML's own.
  b.reject_doctype = options.read_text;
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p) return std::unexpected("This isn't a readable SVG file: out of memory.");
  b.parser = p;
  XML_SetUserData(p, &b);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetCommentHandler(p, on_comment);
  XML_SetProcessingInstructionHandler(p, on_pi);
  XML_SetStartDoctypeDeclHandler(p, on_doctype);
  // Nothing outside the bytes is ever read: no external entity handler, no parameter
  // entities, and internal entities expand only within the amplification guard.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, 10.0f);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(p, 1ull << 20);
  std::string error;
  // Expat takes an int length; feed large documents in pieces.
  std::size_t at = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    const std::size_t n = std::min<std::size_t>(text.size() - at, 1 << 24);
    const bool last = at + n == text.size();
    status = XML_Parse(p, text.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    at += n;
    if (status != XML_STATUS_OK || last) break;
  } while (true);
  if (b.too_many_nodes) {
    XML_ParserFree(p);
    return std::unexpected("This SVG has more than " + std::to_string(options.max_xml_nodes) +
                           " XML nodes; simplify the drawing first.");
  }
  if (b.too_deep) {
    XML_ParserFree(p);
    return std::unexpected(std::string(TOO_MANY));
  }
  if (b.had_doctype) {
    XML_ParserFree(p);
    return std::unexpected("This isn't a readable SVG file: it declares a document type.");
  }
  if (status != XML_STATUS_OK) {
    error = std::string("This isn't a readable SVG file: ") + XML_ErrorString(XML_GetErrorCode(p)) +
            " at line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
            std::to_string(XML_GetCurrentColumnNumber(p) + 1) + ".";
    XML_ParserFree(p);
    return std::unexpected(error);
  }
  XML_ParserFree(p);
  if (b.doc.nodes.empty())
    return std::unexpected("This isn't a readable SVG file: the root element isn't svg.");
  return std::move(b.doc);
}

bool svg_has_element(const XmlDoc& doc, std::string_view name) {
  return std::any_of(doc.nodes.begin(), doc.nodes.end(),
                     [&](const XmlNode& n) { return n.name == name; });
}

std::expected<ResolvedSvg, std::string> resolve_svg(const XmlDoc& doc,
                                                    const SvgImportOptions& options) {
  return Resolver(doc, options).run();
}

}  // namespace kv_board::svg_detail
