#include "kv-render/tool/args.hpp"

#include <algorithm>
#include <cmath>

#include "kv-render/font.hpp"
#include "kv-render/names.hpp"
#include "kv-model/text.hpp"

namespace kv_render {

namespace {

using Error = std::unexpected<std::string>;
using kv_model::is_white_space;

constexpr std::string_view kCommonKeys[] = {"view", "width", "height", "focus", "saved"};
constexpr std::string_view kBoardKeys[] = {"side", "layers", "style", "ratsnest", "nets", "parts", "markers", "designators"};
constexpr std::string_view kSchematicKeys[] = {"sheet", "highlight"};
constexpr std::string_view kThreeDKeys[] = {"direction", "azimuth", "elevation", "parts"};

std::span<const std::string_view> own_keys(RenderView v) {
  switch (v) {
    case RenderView::Board: return kBoardKeys;
    case RenderView::Schematic: return kSchematicKeys;
    case RenderView::ThreeD: return kThreeDKeys;
  }
  return {};
}

constexpr std::string_view kBoardAllowed[] = {"view", "width", "height", "focus", "saved", "side", "layers",
                                              "style", "ratsnest", "nets", "parts", "markers", "designators"};
constexpr std::string_view kSchematicAllowed[] = {"view", "width", "height", "focus", "saved", "sheet", "highlight"};
constexpr std::string_view kThreeDAllowed[] = {"view", "width", "height", "focus", "saved",
                                               "direction", "azimuth", "elevation", "parts"};

std::span<const std::string_view> allowed_keys(RenderView v) {
  switch (v) {
    case RenderView::Board: return kBoardAllowed;
    case RenderView::Schematic: return kSchematicAllowed;
    case RenderView::ThreeD: return kThreeDAllowed;
  }
  return {};
}

// The focus kinds a view takes, in the order its messages list them.
constexpr std::string_view kBoardFocus[] = {"part", "net", "finding", "region"};
constexpr std::string_view kSchematicFocus[] = {"part", "block", "net", "region"};
constexpr std::string_view kThreeDFocus[] = {"part"};

std::span<const std::string_view> focus_kinds(RenderView v) {
  switch (v) {
    case RenderView::Board: return kBoardFocus;
    case RenderView::Schematic: return kSchematicFocus;
    case RenderView::ThreeD: return kThreeDFocus;
  }
  return {};
}

std::string focus_list(RenderView v) {
  std::string out;
  for (auto k : focus_kinds(v)) out += (out.empty() ? "" : ", ") + std::string(focus_example(k));
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : "") + items[i];
  return out;
}

std::string_view trim(std::string_view s) { return kv_model::trim_white_space(s); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string normalise(std::string_view s) { return ascii_lower(trim(s)); }

std::string tick(std::string_view s) { return "`" + std::string(s) + "`"; }

const kv_json::Value* given(const kv_json::Object& args, std::string_view key) {
  const kv_json::Value* v = args.find(key);
  return v && !v->is_null() ? v : nullptr;
}

std::expected<std::optional<std::string>, std::string> read_name_arg(const kv_json::Object& args,
                                                                     std::string_view key) {
  const kv_json::Value* v = given(args, key);
  if (!v) return std::nullopt;
  if (v->is_string()) {
    const std::string_view t = trim(v->string());
    if (!t.empty()) return std::string(t);
  }
  return Error(tick(key) + " is a non-empty string.");
}

std::expected<std::optional<double>, std::string> read_degrees_arg(const kv_json::Object& args,
                                                                   std::string_view key) {
  const kv_json::Value* v = given(args, key);
  if (!v) return std::nullopt;
  if (v->is_number() && std::isfinite(v->number_as_f64())) return v->number_as_f64();
  return Error(tick(key) + " is a number of degrees.");
}

std::optional<std::pair<double, double>> read_point_arg(const kv_json::Object& obj, std::string_view key) {
  const kv_json::Value* v = obj.find(key);
  if (!v || !v->is_array() || v->array().size() != 2) return std::nullopt;
  const auto& a = v->array();
  if (!a[0].is_number() || !a[1].is_number()) return std::nullopt;
  return std::pair(a[0].number_as_f64(), a[1].number_as_f64());
}

std::string_view list_example(std::string_view key) {
  return key == "layers" ? "F.Cu" : key == "nets" ? "GND" : "U1";
}

std::string side_word(RenderSide s) { return s == RenderSide::Top ? "top" : "bottom"; }

}  // namespace

std::string_view view_word(RenderView view) {
  switch (view) {
    case RenderView::Board: return "board";
    case RenderView::Schematic: return "schematic";
    case RenderView::ThreeD: return "3d";
  }
  return "board";
}

std::string squeeze_layer_name(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '_') out.push_back(c);
  return out;
}

std::string_view focus_example(std::string_view kind) {
  if (kind == "net") return R"({"net": "GND"})";
  if (kind == "block") return R"({"block": "mcu"})";
  if (kind == "region") return R"({"region": {"min": [x, y], "max": [x, y]}})";
  if (kind == "finding") return R"({"finding": "<finding id>"})";
  return R"({"part": "U1"})";
}

std::vector<std::string_view> views_taking_argument(std::string_view key) {
  std::vector<std::string_view> out;
  for (RenderView v : {RenderView::Board, RenderView::Schematic, RenderView::ThreeD}) {
    const auto keys = own_keys(v);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) out.push_back(view_word(v));
  }
  return out;
}

std::span<const std::string_view> all_render_keys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> k(std::begin(kCommonKeys), std::end(kCommonKeys));
    for (RenderView v : {RenderView::Board, RenderView::Schematic, RenderView::ThreeD})
      for (auto key : own_keys(v)) k.push_back(key);
    std::sort(k.begin(), k.end());
    k.erase(std::unique(k.begin(), k.end()), k.end());
    return k;
  }();
  return keys;
}

std::vector<CopperLayer> inner_copper_layers(std::span<const CopperLayer> layers) {
  std::vector<CopperLayer> out;
  for (CopperLayer l : layers)
    if (l == CopperLayer::In1Cu || l == CopperLayer::In2Cu) out.push_back(l);
  return out;
}

std::expected<std::optional<bool>, std::string> optional_flag(const kv_json::Object& args, std::string_view key) {
  const kv_json::Value* v = given(args, key);
  if (!v) return std::nullopt;
  if (v->is_bool()) return v->as_bool();
  return Error(tick(key) + " is true or false.");
}

std::expected<std::optional<std::uint32_t>, std::string> read_count_arg(const kv_json::Object& args,
                                                                        std::string_view key) {
  const kv_json::Value* v = given(args, key);
  if (!v) return std::nullopt;
  if (v->is_u64() && v->as_u64() <= 1000000) return static_cast<std::uint32_t>(v->as_u64());
  if (v->is_f64()) {
    const double d = v->as_f64();
    if (d >= 0 && d <= 1000000 && std::floor(d) == d) return static_cast<std::uint32_t>(d);
  }
  return Error(tick(key) + " is a whole number.");
}

std::expected<std::optional<std::uint32_t>, std::string> optional_pixels(const kv_json::Object& args,
                                                                         std::string_view key,
                                                                         std::uint32_t min, std::uint32_t max) {
  auto n = read_count_arg(args, key);
  if (n && (!*n || (**n >= min && **n <= max))) return n;
  return Error(tick(key) + " is a whole number of pixels, " + std::to_string(min) + " to " +
               std::to_string(max) + ".");
}

std::expected<std::vector<std::string>, std::string> read_name_list(const kv_json::Object& args,
                                                                    std::string_view key) {
  const kv_json::Value* v = given(args, key);
  if (!v) return std::vector<std::string>{};
  const auto message = [&] {
    return tick(key) + " is a list of names, like [\"" + std::string(list_example(key)) + "\"].";
  };
  if (!v->is_array()) return Error(message());
  std::vector<std::string> out;
  for (const kv_json::Value& e : v->array()) {
    if (!e.is_string()) return Error(message());
    const std::string_view t = trim(e.string());
    if (t.empty()) return Error(message());
    out.emplace_back(t);
  }
  return out;
}

std::expected<ViewDirection, std::string> parse_view_direction(std::string_view text) {
  using K = ViewDirection::Kind;
  const std::string w = normalise(text);
  static constexpr std::pair<std::string_view, K> kWords[] = {
      {"top", K::Top},   {"bottom", K::Bottom}, {"front", K::Front},     {"back", K::Back},
      {"left", K::Left}, {"right", K::Right},   {"iso", K::Iso},         {"isometric", K::Iso},
      {"three-quarter", K::Iso}};
  for (auto [word, kind] : kWords)
    if (w == word) return ViewDirection{kind};
  return Error(tick(text) +
               " isn't a view direction; use top, bottom, front, back, left, right or iso, or an azimuth and "
               "elevation.");
}

std::expected<RenderLayer, std::string> parse_layer_name(std::string_view entry_raw, RenderSide side) {
  using K = RenderLayer::Kind;
  const std::string_view entry = trim(entry_raw);
  const std::string text = squeeze_layer_name(ascii_lower(entry));
  const auto side_relative = [](std::string_view w) -> std::optional<K> {
    static constexpr std::pair<std::string_view, K> kWords[] = {
        {"silk", K::Silkscreen},  {"silks", K::Silkscreen}, {"silkscreen", K::Silkscreen},
        {"legend", K::Silkscreen}, {"mask", K::Mask},        {"soldermask", K::Mask},
        {"paste", K::Paste},       {"solderpaste", K::Paste}, {"fab", K::Fab},
        {"fabrication", K::Fab},   {"crtyd", K::Courtyards}, {"courtyard", K::Courtyards},
        {"courtyards", K::Courtyards}};
    for (auto [word, kind] : kWords)
      if (w == word) return kind;
    return std::nullopt;
  };
  const auto kind_word = [](K k) -> std::string_view {
    switch (k) {
      case K::Silkscreen: return "silkscreen";
      case K::Mask: return "mask";
      case K::Paste: return "paste";
      case K::Fab: return "fab";
      default: return "courtyards";
    }
  };
  const auto not_a_layer = [&] {
    return tick(entry) +
      " isn't a layer a board view shows; use all, copper, F.Cu, B.Cu, In1.Cu, In2.Cu, inner, silkscreen, mask, "
      "paste, fab, courtyards or outline.";
  };

  const std::size_t dot = text.find('.');
  if (dot != std::string::npos && dot >= 1 && dot <= 6 && dot + 1 < text.size()) {
    const std::string_view prefix = std::string_view(text).substr(0, dot);
    const std::string_view rest = std::string_view(text).substr(dot + 1);
    std::optional<RenderSide> prefix_side;
    if (prefix == "f" || prefix == "top" || prefix == "front") prefix_side = RenderSide::Top;
    if (prefix == "b" || prefix == "back" || prefix == "bottom") prefix_side = RenderSide::Bottom;
    if (prefix_side) {
      if (rest == "cu")
        return RenderLayer{K::Layer, *prefix_side == RenderSide::Top ? CopperLayer::FCu : CopperLayer::BCu};
      const auto k = side_relative(rest);
      if (!k) return Error(not_a_layer());
      if (*prefix_side != side)
        return Error(tick(entry) + " is on the " + side_word(*prefix_side) + ", so it can't be seen from the " +
                     side_word(side) + ": render the " + side_word(*prefix_side) + " side, or ask for " +
                     tick(kind_word(*k)) + " to see the " + side_word(side) + "'s.");
      return RenderLayer{*k};
    }
  }
  struct Word {
    std::string_view word;
    K kind;
    CopperLayer layer = CopperLayer::FCu;
  };
  static const Word kWords[] = {
      {"all", K::All}, {"everything", K::All}, {"cu", K::Copper}, {"copper", K::Copper}, {"allcopper", K::Copper},
      {"fcu", K::Layer, CopperLayer::FCu}, {"topcopper", K::Layer, CopperLayer::FCu},
      {"coppertop", K::Layer, CopperLayer::FCu}, {"frontcopper", K::Layer, CopperLayer::FCu},
      {"in1", K::Layer, CopperLayer::In1Cu}, {"in1cu", K::Layer, CopperLayer::In1Cu},
      {"in1.cu", K::Layer, CopperLayer::In1Cu}, {"inner1", K::Layer, CopperLayer::In1Cu},
      {"in2", K::Layer, CopperLayer::In2Cu}, {"in2cu", K::Layer, CopperLayer::In2Cu},
      {"in2.cu", K::Layer, CopperLayer::In2Cu}, {"inner2", K::Layer, CopperLayer::In2Cu},
      {"bcu", K::Layer, CopperLayer::BCu}, {"backcopper", K::Layer, CopperLayer::BCu},
      {"bottomcopper", K::Layer, CopperLayer::BCu}, {"copperbottom", K::Layer, CopperLayer::BCu},
      {"inner", K::Inner}, {"innercopper", K::Inner}, {"innerlayers", K::Inner},
      {"outline", K::Outline}, {"boardoutline", K::Outline}, {"edge", K::Outline}, {"edges", K::Outline},
      {"edgecuts", K::Outline}, {"edge.cuts", K::Outline}};
  for (const Word& w : kWords)
    if (text == w.word) return RenderLayer{w.kind, w.layer};
  if (const auto k = side_relative(text)) return RenderLayer{*k};
  return Error(not_a_layer());
}

std::expected<std::vector<RenderLayer>, std::string> read_layer_list(std::span<const std::string> entries,
                                                                     RenderSide side) {
  std::vector<RenderLayer> out;
  for (const std::string& e : entries) {
    auto l = parse_layer_name(e, side);
    if (!l) return Error(l.error());
    out.push_back(*l);
  }
  return out;
}

std::expected<std::optional<RenderFocus>, std::string> parse_focus_arg(const kv_json::Object& args,
                                                                       RenderView view) {
  const kv_json::Value* v = given(args, "focus");
  if (!v) return std::nullopt;
  const std::string word(view_word(view));
  const auto list = [&] { return focus_list(view); };
  const auto one_thing = [&] { return "`focus` names one thing to zoom to; a " + word + " view takes " + list() + "."; };
  if (!v->is_object() || v->object().size() != 1) return Error(one_thing());
  const kv_json::Member& m = v->object().at(0);
  const auto kinds = focus_kinds(view);
  if (std::find(kinds.begin(), kinds.end(), m.key) == kinds.end()) {
    static constexpr std::string_view kAll[] = {"part", "net", "finding", "block", "region"};
    if (std::find(std::begin(kAll), std::end(kAll), m.key) != std::end(kAll))
      return Error("A " + word + " view can't zoom to a " + m.key + "; it takes " + list() + ".");
    return Error(one_thing() + did_you_mean(m.key, kinds));
  }
  RenderFocus f;
  if (m.key == "region") {
    const std::string bad = R"(`focus.region` is two corners in mm: {"min": [x, y], "max": [x, y]}.)";
    const kv_json::Object* r = m.value.if_object();
    if (!r || r->size() != 2) return Error(bad);
    const auto lo = read_point_arg(*r, "min"), hi = read_point_arg(*r, "max");
    if (!lo || !hi) return Error(bad);
    f.kind = RenderFocus::Kind::Region;
    f.min[0] = lo->first, f.min[1] = lo->second, f.max[0] = hi->first, f.max[1] = hi->second;
    return f;
  }
  const std::string_view name = m.value.is_string() ? trim(m.value.string()) : std::string_view{};
  if (name.empty()) return Error("`focus." + m.key + "` is a name, like " + list() + ".");
  f.kind = m.key == "part" ? RenderFocus::Kind::Part
           : m.key == "net" ? RenderFocus::Kind::Net
           : m.key == "finding" ? RenderFocus::Kind::Finding
                                : RenderFocus::Kind::Block;
  f.name = std::string(name);
  return f;
}

std::expected<RenderRequest, std::string> parse_render_args(const kv_json::Value& value) {
  const std::string needs_view = R"(render_view needs `view`: "schematic", "board" or "3d".)";
  if (value.is_null()) return Error(needs_view);
  if (!value.is_object()) return Error(R"(render_view's arguments are an object, like {"view": "board"}.)");
  const kv_json::Object& args = value.object();
  const kv_json::Value* view_value = args.find("view");
  if (!view_value) return Error(needs_view);
  if (!view_value->is_string()) return Error(R"(`view` is a string: "schematic", "board" or "3d".)");

  RenderRequest req;
  {
    const std::string w = normalise(view_value->string());
    if (w == "board" || w == "pcb" || w == "layout") req.view = RenderView::Board;
    else if (w == "schematic" || w == "sheet") req.view = RenderView::Schematic;
    else if (w == "3d" || w == "3-d" || w == "model") req.view = RenderView::ThreeD;
    else {
      static constexpr std::string_view kViews[] = {"schematic", "board", "3d"};
      return Error(R"(`view` is "schematic", "board" or "3d", not ")" + w + "\"." + did_you_mean(w, kViews));
    }
  }
  const std::string word(view_word(req.view));
  const auto allowed = allowed_keys(req.view);
  for (const kv_json::Member& m : args) {
    if (std::find(allowed.begin(), allowed.end(), m.key) != allowed.end()) continue;
    const std::string allowed_text = join(quote_names(allowed), ", ");
    const auto views = views_taking_argument(m.key);
    if (!views.empty()) {
      std::vector<std::string> names(views.begin(), views.end());
      return Error(tick(m.key) + " is for " + join(names, " and ") + " views, not " + word + " views; a " + word +
                   " view takes " + allowed_text + ".");
    }
    return Error(tick(m.key) + " isn't an argument of render_view." + did_you_mean(m.key, all_render_keys()) +
                 " A " + word + " view takes " + allowed_text + ".");
  }

  if (auto side = read_name_arg(args, "side"); !side) {
    return Error(side.error());
  } else if (*side) {
    const std::string w = normalise(**side);
    if (w == "top" || w == "front") req.side = RenderSide::Top;
    else if (w == "bottom" || w == "back") req.side = RenderSide::Bottom;
    else {
      static constexpr std::string_view kSides[] = {"top", "bottom"};
      return Error(R"(`side` is "top" or "bottom", not ")" + w + "\"." + did_you_mean(w, kSides));
    }
  }
  {
    auto names = read_name_list(args, "layers");
    if (!names) return Error(names.error());
    auto layers = read_layer_list(*names, req.side);
    if (!layers) return Error(layers.error());
    req.layers = std::move(*layers);
  }
  if (auto style = read_name_arg(args, "style"); !style) {
    return Error(style.error());
  } else if (*style) {
    const std::string w = normalise(**style);
    if (w == "fab" || w == "as made" || w == "realistic") req.style = RenderStyle::Fab;
    else if (w == "diagram") req.style = RenderStyle::Diagram;
    else {
      static constexpr std::string_view kStyles[] = {"fab", "diagram"};
      return Error(R"(`style` is "fab" (the board as made) or "diagram" (high contrast), not ")" + w + "\"." +
                   did_you_mean(w, kStyles));
    }
  }
  const auto azimuth = read_degrees_arg(args, "azimuth");
  if (!azimuth) return Error(azimuth.error());
  const auto elevation = read_degrees_arg(args, "elevation");
  if (!elevation) return Error(elevation.error());
  if (*elevation && !(**elevation >= -90 && **elevation <= 90))
    return Error("`elevation` is -90 to 90 degrees above the horizon (90 looks straight down).");
  const auto direction = read_name_arg(args, "direction");
  if (!direction) return Error(direction.error());
  if (*direction) {
    if (*azimuth || *elevation) return Error("Pass `direction`, or `azimuth` and `elevation`, not both.");
    // The direction as the caller wrote it: its message quotes it untrimmed.
    auto d = parse_view_direction(args.find("direction")->string());
    if (!d) return Error(d.error());
    req.camera = *d;
  } else if (*azimuth || *elevation) {
    req.camera = {ViewDirection::Kind::Angles, azimuth->value_or(0), elevation->value_or(0)};
  }
  {
    auto sheet = read_count_arg(args, "sheet");
    if (!sheet) return Error(sheet.error());
    if (*sheet && **sheet == 0) return Error("`sheet` counts from 1.");
    req.sheet = *sheet;
  }
  {
    auto w = optional_pixels(args, "width", 320, 1600);
    if (!w) return Error(w.error());
    req.width = *w;
    auto h = optional_pixels(args, "height", 240, 1200);
    if (!h) return Error(h.error());
    req.height = *h;
  }
  {
    auto f = parse_focus_arg(args, req.view);
    if (!f) return Error(f.error());
    req.focus = std::move(*f);
  }
  const auto flag = [&](std::string_view key, bool& out) -> std::optional<std::string> {
    auto v = optional_flag(args, key);
    if (!v) return v.error();
    if (*v) out = **v;
    return std::nullopt;
  };
  const auto names = [&](std::string_view key, std::vector<std::string>& out) -> std::optional<std::string> {
    auto v = read_name_list(args, key);
    if (!v) return v.error();
    out = std::move(*v);
    return std::nullopt;
  };
  if (auto e = flag("ratsnest", req.ratsnest)) return Error(*e);
  if (auto e = names("nets", req.nets)) return Error(*e);
  if (auto e = names("parts", req.parts)) return Error(*e);
  if (auto e = flag("markers", req.markers)) return Error(*e);
  if (auto e = flag("designators", req.designators)) return Error(*e);
  if (auto e = names("highlight", req.highlight)) return Error(*e);
  return req;
}

}  // namespace kv_render
