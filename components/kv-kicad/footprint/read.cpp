// Reading KiCad footprints, KiCad 5's (module ...) form included. An error
// names where it happened from the outside in: "footprint `X`: pad `2`: ...",
// with the line of the innermost node.
#include <algorithm>
#include <limits>

#include "kv-kicad/footprint/footprint.hpp"

namespace kv_kicad {

namespace {

constexpr std::uint32_t LAST_KICAD4_VERSION = 20161129;

KicadError line_error(std::string message, std::uint32_t line) {
  KicadError error{std::move(message), std::nullopt};
  if (line != 0) error.line = line;
  return error;
}

template <class T>
std::unexpected<KicadError> fail(const KicadResult<T>& result) {
  return std::unexpected(result.error());
}

// A child holding one text or one number, stored under its head (old names
// listed beside the current ones).
template <class Record>
struct PlainField {
  std::string_view head;
  std::optional<std::string> Record::*text = nullptr;
  std::optional<double> Record::*number = nullptr;
};

// Reads the child when the table lists its head; false when it doesn't.
template <class Record, std::size_t N>
KicadResult<bool> read_plain_field(const Sexpr& child, Record& record,
                                   const PlainField<Record> (&fields)[N]) {
  const std::string_view head = child.head();
  for (const PlainField<Record>& field : fields) {
    if (field.head != head) continue;
    if (field.text != nullptr) {
      auto v = child.text_at(0);
      if (!v) return fail(v);
      record.*field.text = std::move(*v);
    } else {
      auto v = child.number_at(0);
      if (!v) return fail(v);
      record.*field.number = *v;
    }
    return true;
  }
  return false;
}

constexpr PlainField<KicadPad> PAD_FIELDS[] = {
    {"uuid", &KicadPad::uuid},
    {"tstamp", &KicadPad::uuid},
    {"pintype", &KicadPad::pintype},
    {"pinfunction", &KicadPad::pinfunction},
    {"property", &KicadPad::property},
    {"clearance", nullptr, &KicadPad::clearance},
    {"die_length", nullptr, &KicadPad::die_length},
    {"thermal_gap", nullptr, &KicadPad::thermal_gap},
    {"chamfer_ratio", nullptr, &KicadPad::chamfer_ratio},
    {"thermal_width", nullptr, &KicadPad::thermal_bridge_width},
    {"thermal_bridge_width", nullptr, &KicadPad::thermal_bridge_width},
    {"roundrect_rratio", nullptr, &KicadPad::roundrect_rratio},
    {"solder_mask_margin", nullptr, &KicadPad::solder_mask_margin},
    {"solder_paste_margin", nullptr, &KicadPad::solder_paste_margin},
    {"solder_paste_ratio", nullptr, &KicadPad::solder_paste_margin_ratio},
    {"solder_paste_margin_ratio", nullptr, &KicadPad::solder_paste_margin_ratio},
    {"thermal_bridge_angle", nullptr, &KicadPad::thermal_bridge_angle},
};

constexpr PlainField<KicadFootprint> FOOTPRINT_FIELDS[] = {
    {"uuid", &KicadFootprint::uuid},
    {"tstamp", &KicadFootprint::uuid},
    {"tags", &KicadFootprint::tags},
    {"path", &KicadFootprint::path},
    {"descr", &KicadFootprint::descr},
    {"generator", &KicadFootprint::generator},
    {"generator_version", &KicadFootprint::generator_version},
    {"sheetname", &KicadFootprint::sheetname},
    {"sheetfile", &KicadFootprint::sheetfile},
    {"clearance", nullptr, &KicadFootprint::clearance},
    {"thermal_gap", nullptr, &KicadFootprint::thermal_gap},
    {"thermal_width", nullptr, &KicadFootprint::thermal_width},
    {"solder_mask_margin", nullptr, &KicadFootprint::solder_mask_margin},
    {"solder_paste_margin", nullptr, &KicadFootprint::solder_paste_margin},
    {"solder_paste_margin_ratio", nullptr, &KicadFootprint::solder_paste_margin_ratio},
    {"solder_paste_ratio", nullptr, &KicadFootprint::solder_paste_margin_ratio},
};

KicadResult<KicadXyz> xyz_of(const Sexpr& node) {
  auto xyz = node.require("xyz");
  if (!xyz) return fail(xyz);
  auto v = (*xyz)->xyz();
  if (!v) return fail(v);
  return KicadXyz{v->x, v->y, v->z};
}

KicadResult<KicadModel> read_model(const Sexpr& node) {
  KicadModel model;
  bool legacy = false;
  if (const Sexpr* at = node.child("at"); at != nullptr && at->child("xyz") != nullptr) {
    auto inches = xyz_of(*at);
    if (!inches) return fail(inches);
    model.offset = {inches->x * 25.4, inches->y * 25.4, inches->z * 25.4};
    legacy = true;
  }
  auto path = node.text_at(0);
  if (!path) return fail(path);
  model.path = std::move(*path);
  model.hide = node.flag("hide");
  if (const Sexpr* opacity = node.child("opacity")) {
    auto v = opacity->number_at(0);
    if (!v) return fail(v);
    model.opacity = *v;
  }
  auto optional_xyz = [&](std::string_view name, KicadXyz& out) -> KicadResult<void> {
    const Sexpr* child = node.child(name);
    if (child == nullptr || child->child("xyz") == nullptr) return {};
    auto v = xyz_of(*child);
    if (!v) return fail(v);
    out = *v;
    return {};
  };
  if (!legacy) {
    if (auto ok = optional_xyz("offset", model.offset); !ok) return fail(ok);
  }
  if (auto ok = optional_xyz("scale", model.scale); !ok) return fail(ok);
  if (auto ok = optional_xyz("rotate", model.rotate); !ok) return fail(ok);
  return model;
}

std::optional<KicadPadType> pad_type_of(std::string_view word) {
  if (word == "smd") return KicadPadType::Smd;
  if (word == "thru_hole") return KicadPadType::ThruHole;
  if (word == "np_thru_hole") return KicadPadType::NpThruHole;
  if (word == "connect") return KicadPadType::Connect;
  return std::nullopt;
}

std::optional<KicadPadShape> pad_shape_of(std::string_view word) {
  constexpr std::string_view SHAPES[] = {"circle", "rect", "oval", "trapezoid", "roundrect", "custom"};
  for (std::size_t i = 0; i < std::size(SHAPES); ++i) {
    if (SHAPES[i] == word) return static_cast<KicadPadShape>(i);
  }
  return std::nullopt;
}

KicadResult<void> read_pad_child(const Sexpr& child, KicadPad& pad) {
  const std::string_view head = child.head();
  if (head.empty()) {
    pad.other.push_back(child);
    return {};
  }
  if (head == "at" || head == "size") return {};
  auto plain = read_plain_field(child, pad, PAD_FIELDS);
  if (!plain) return fail(plain);
  if (*plain) return {};
  if (head == "net") {
    auto net = read_kicad_net(child);
    if (!net) return fail(net);
    pad.net = std::move(*net);
  } else if (head == "drill") {
    auto drill = read_kicad_drill(child);
    if (!drill) return fail(drill);
    pad.drill = std::move(*drill);
  } else if (head == "locked") {
    pad.locked = child.is_true();
  } else if (head == "layers") {
    pad.layers = sexpr_atom_texts(child.args());
  } else if (head == "chamfer") {
    pad.chamfer = sexpr_atom_texts(child.args());
  } else if (head == "options") {
    if (!pad.custom) pad.custom = KicadCustomPad{};
    for (auto [name, slot] : {std::pair{"clearance", &pad.custom->clearance},
                              std::pair{"anchor", &pad.custom->anchor}}) {
      if (const Sexpr* option = child.child(name)) {
        auto v = option->text_at(0);
        if (!v) return fail(v);
        *slot = std::move(*v);
      }
    }
  } else if (head == "primitives") {
    if (!pad.custom) pad.custom = KicadCustomPad{};
    for (const Sexpr& primitive : child.args()) {
      if (!primitive.is_list()) continue;
      auto g = read_kicad_graphic(primitive);
      if (!g) return fail(g);
      pad.custom->primitives.push_back(std::move(*g));
    }
  } else if (head == "rect_delta") {
    auto xy = child.xy();
    if (!xy) return fail(xy);
    pad.rect_delta = *xy;
  } else if (head == "zone_connect") {
    auto v = child.int_at(0);
    if (!v) return fail(v);
    pad.zone_connect = *v;
  } else if (head == "keep_end_layers") {
    pad.keep_end_layers = child.is_true();
  } else if (head == "remove_unused_layers") {
    pad.remove_unused_layers = child.is_true();
  } else {
    pad.other.push_back(child);
  }
  return {};
}

}  // namespace

KicadFootprint KicadFootprint::make(std::string name) {
  KicadFootprint f;
  f.name = std::move(name);
  f.version = 20260206;
  f.generator = "korvane";
  f.generator_version = "0.1.0";
  return f;
}

KicadAttr read_kicad_attr(const Sexpr& node) {
  KicadAttr a;
  a.smd = node.has_symbol("smd");
  a.through_hole = node.has_symbol("through_hole");
  a.board_only = node.has_symbol("board_only");
  a.exclude_from_pos_files = node.has_symbol("exclude_from_pos_files");
  a.exclude_from_bom = node.has_symbol("exclude_from_bom");
  a.allow_missing_courtyard = node.has_symbol("allow_missing_courtyard");
  a.dnp = node.has_symbol("dnp");
  a.allow_soldermask_bridges = node.has_symbol("allow_soldermask_bridges");
  if (node.has_symbol("virtual")) a.exclude_from_pos_files = a.exclude_from_bom = true;
  return a;
}

KicadResult<KicadNet> read_kicad_net(const Sexpr& node) {
  KicadNet net;
  const auto args = node.args();
  if (!args.empty() && args[0].kind == Sexpr::Kind::Number) {
    auto number = node.int_at(0);
    if (!number) return fail(number);
    net.number = *number;
  }
  for (const Sexpr& arg : args) {
    if (arg.kind == Sexpr::Kind::Symbol || arg.kind == Sexpr::Kind::Str) {
      net.name = arg.text;
      break;
    }
  }
  return net;
}

KicadResult<KicadDrill> read_kicad_drill(const Sexpr& node) {
  KicadDrill drill;
  drill.oval = node.has_symbol("oval");
  const auto numbers = atom_numbers(node.args());
  if (numbers.size() == 1) drill.size = std::pair{numbers[0], numbers[0]};
  if (numbers.size() >= 2) drill.size = std::pair{numbers[0], numbers[1]};
  if (const Sexpr* offset = node.child("offset")) {
    auto xy = offset->xy();
    if (!xy) return fail(xy);
    drill.offset = *xy;
  }
  return drill;
}

KicadResult<KicadPad> read_kicad_pad(const Sexpr& node) {
  KicadPad pad;
  auto number = node.text_at(0);
  if (!number) return fail(number);
  pad.number = std::move(*number);
  const std::string context = "pad `" + pad.number + "`";
  auto type = node.text_at(1);
  if (!type) return fail(type);
  auto shape = node.text_at(2);
  if (!shape) return fail(shape);
  if (auto t = pad_type_of(*type)) {
    pad.pad_type = *t;
  } else {
    return std::unexpected(line_error("`" + *type + "` is not a pad type", node.line).context(context));
  }
  if (auto s = pad_shape_of(*shape)) {
    pad.shape = *s;
  } else {
    return std::unexpected(line_error("`" + *shape + "` is not a pad shape", node.line).context(context));
  }
  auto at = node.require("at");
  if (!at) return std::unexpected(at.error().context(context));
  auto position = (*at)->at();
  if (!position) return fail(position);
  pad.position = *position;
  auto size_node = node.require("size");
  if (!size_node) return std::unexpected(size_node.error().context(context));
  auto size = (*size_node)->xy();
  if (!size) return std::unexpected(size.error().context(context));
  pad.size = *size;
  pad.locked = node.has_symbol("locked");
  const auto args = node.args();
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (!args[i].is_list()) continue;
    if (auto ok = read_pad_child(args[i], pad); !ok) {
      return std::unexpected(ok.error().context(context));
    }
  }
  return pad;
}

KicadResult<KicadFootprint> read_kicad_footprint_node(const Sexpr& node) {
  const std::string_view head = node.head();
  if (head != "footprint" && head != "module") {
    return std::unexpected(line_error(
        "this isn't a footprint (it doesn't start with `(footprint`)", node.is_list() ? node.line : 0));
  }
  auto name = node.text_at(0);
  if (!name) return fail(name);
  KicadFootprint f = KicadFootprint::make(std::move(*name));
  f.version.reset();
  f.generator.reset();
  f.generator_version.reset();
  f.locked = node.has_symbol("locked");
  f.placed = node.has_symbol("placed");
  const std::string context = "footprint `" + f.name + "`";
  auto failed = [&](const KicadError& inner) { return std::unexpected(inner.context(context)); };

  const auto args = node.args();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Sexpr& child = args[i];
    if (!child.is_list()) continue;
    const std::string_view name_ = child.head();
    if (name_.empty()) {
      f.other.push_back(child);
      continue;
    }
    auto plain = read_plain_field(child, f, FOOTPRINT_FIELDS);
    if (!plain) return failed(plain.error());
    if (*plain) continue;
    if (name_ == "at") {
      auto at = child.at();
      if (!at) return failed(at.error());
      f.position = *at;
    } else if (name_ == "pad") {
      auto pad = read_kicad_pad(child);
      if (!pad) return failed(pad.error());
      f.pads.push_back(std::move(*pad));
    } else if (name_ == "attr") {
      f.attr = read_kicad_attr(child);
    } else if (name_ == "zone") {
      auto zone = read_kicad_zone(child);
      if (!zone) return failed(zone.error());
      f.zones.push_back(std::move(*zone));
    } else if (name_ == "layer") {
      auto layer = child.text_at(0);
      if (!layer) return failed(layer.error());
      f.layer = std::move(*layer);
    } else if (name_ == "model") {
      auto model = read_model(child);
      if (!model) return failed(model.error());
      f.models.push_back(std::move(*model));
    } else if (name_ == "locked") {
      f.locked = child.is_true();
    } else if (name_ == "placed") {
      f.placed = child.is_true();
    } else if (name_ == "version") {
      auto v = child.int_at(0);
      if (!v) return failed(v.error());
      f.version = static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(*v, 0, std::numeric_limits<std::uint32_t>::max()));
    } else if (name_ == "fp_text") {
      auto t = read_kicad_text(child);
      if (!t) return failed(t.error());
      f.items.emplace_back(std::move(*t));
    } else if (name_ == "fp_line" || name_ == "fp_rect" || name_ == "fp_circle" ||
               name_ == "fp_arc" || name_ == "fp_poly" || name_ == "fp_curve") {
      auto g = read_kicad_graphic(child);
      if (!g) return failed(g.error());
      f.items.emplace_back(std::move(*g));
    } else if (name_ == "property") {
      auto p = read_property(child);
      if (!p) return failed(p.error());
      f.properties.push_back(std::move(*p));
    } else if (name_ == "zone_connect") {
      auto v = child.int_at(0);
      if (!v) return failed(v.error());
      f.zone_connect = *v;
    } else if (name_ == "net_tie_pad_groups") {
      f.net_tie_pad_groups = sexpr_atom_texts(child.args());
    } else if (name_ == "embedded_fonts") {
      f.embedded_fonts = child.is_true();
    } else if (name_ == "duplicate_pad_numbers_are_jumpers") {
      f.duplicate_pad_numbers_are_jumpers = child.is_true();
    } else {
      f.other.push_back(child);
    }
  }
  if (f.version && *f.version <= LAST_KICAD4_VERSION) {
    return std::unexpected(line_error("footprint `" + f.name + "` is from a KiCad older than 5 (version " +
                                          std::to_string(*f.version) + ")",
                                      node.line));
  }
  return f;
}

KicadResult<KicadFootprint> read_kicad_footprint_file(std::string_view text, SexprLimits limits) {
  auto tree = parse_sexpr(text, limits);
  if (!tree) return fail(tree);
  return read_kicad_footprint_node(*tree);
}

}  // namespace kv_kicad
