#include "kv-kicad/sexpr/effects.hpp"

namespace kv_kicad {

namespace {

KicadResult<void> read_font(const Sexpr& font, TextEffects& out) {
  out.bold = font.has_symbol("bold");
  out.italic = font.has_symbol("italic");
  for (const Sexpr& child : font.args()) {
    if (!child.is_list()) continue;
    const std::string_view head = child.head();
    if (head == "face") {
      auto face = child.text_at(0);
      if (!face) return std::unexpected(std::move(face.error()));
      out.face = std::move(*face);
    } else if (head == "size") {
      auto size = child.xy();
      if (!size) return std::unexpected(std::move(size.error()));
      out.size = *size;
    } else if (head == "thickness" || head == "line_spacing") {
      auto value = child.number_at(0);
      if (!value) return std::unexpected(std::move(value.error()));
      (head == "thickness" ? out.thickness : out.line_spacing) = *value;
    } else if (head == "bold") {
      out.bold = child.is_true();
    } else if (head == "italic") {
      out.italic = child.is_true();
    } else if (head == "color") {
      auto color = child.rgba();
      if (!color) return std::unexpected(std::move(color.error()));
      out.color = *color;
    }
  }
  return {};
}

Sexpr write_color(const Sexpr::Rgba& c) {
  return Sexpr::list("color").num(c.r, 0).num(c.g, 0).num(c.b, 0).num_sig(c.a);
}

}  // namespace

KicadResult<TextEffects> read_text_effects(const Sexpr& node) {
  TextEffects out;
  out.hidden = node.has_symbol("hide");
  for (const Sexpr& child : node.args()) {
    if (!child.is_list()) continue;
    const std::string_view head = child.head();
    if (head == "font") {
      if (auto ok = read_font(child, out); !ok) return std::unexpected(std::move(ok.error()));
    } else if (head == "hide") {
      out.hidden = child.is_true();
    } else if (head == "href") {
      auto href = child.text_at(0);
      if (!href) return std::unexpected(std::move(href.error()));
      out.href = std::move(*href);
    } else if (head == "justify") {
      out.justify = sexpr_atom_texts(child.args());
    } else {
      out.extra.push_back(child);
    }
  }
  return out;
}

Sexpr write_text_effects(const TextEffects& e, unsigned decimals) {
  Sexpr font = Sexpr::list("font");
  if (e.face) font = std::move(font).push(Sexpr::list("face").str(*e.face));
  font = std::move(font).push(
      Sexpr::list("size").num(e.size.first, decimals).num(e.size.second, decimals));
  if (e.thickness) {
    font = std::move(font).push(Sexpr::list("thickness").num(*e.thickness, decimals));
  }
  if (e.bold) font = std::move(font).yes_no("bold", true);
  if (e.italic) font = std::move(font).yes_no("italic", true);
  if (e.line_spacing) {
    font = std::move(font).push(Sexpr::list("line_spacing").num_sig(*e.line_spacing));
  }
  if (e.color) font = std::move(font).push(write_color(*e.color));
  Sexpr out = Sexpr::list("effects").push(std::move(font));
  if (!e.justify.empty()) {
    Sexpr justify = Sexpr::list("justify");
    for (const std::string& word : e.justify) justify = std::move(justify).sym(word);
    out = std::move(out).push(std::move(justify));
  }
  if (e.href) out = std::move(out).push(Sexpr::list("href").str(*e.href));
  return push_sexpr_values(std::move(out), e.extra);
}

KicadResult<KicadProperty> read_property(const Sexpr& node) {
  KicadProperty out;
  const auto args = node.args();
  out.is_private = !args.empty() && args[0].is_symbol("private");
  const std::size_t name_at = out.is_private ? 1 : 0;
  auto name = node.text_at(name_at);
  if (!name) return std::unexpected(std::move(name.error()));
  out.name = std::move(*name);
  // A property without a value reads as the empty text; a list in the
  // value's place is then read as a child like the ones after it.
  std::size_t children_from = name_at + 1;
  if (auto value = node.text_at(name_at + 1)) {
    out.value = std::move(*value);
    children_from = name_at + 2;
  }
  out.hidden = node.has_symbol("hide");
  out.unlocked = node.has_symbol("unlocked");
  for (std::size_t i = children_from; i < args.size(); ++i) {
    const Sexpr& child = args[i];
    if (!child.is_list()) continue;
    const std::string_view head = child.head();
    if (head == "id") {
      auto id = child.int_at(0);
      if (!id) return std::unexpected(std::move(id.error()));
      out.id = *id;
    } else if (head == "at") {
      auto at = child.at();
      if (!at) return std::unexpected(std::move(at.error()));
      out.at = *at;
    } else if (head == "hide") {
      out.hidden = child.is_true();
    } else if (head == "uuid" || head == "tstamp") {
      auto uuid = child.text_at(0);
      if (!uuid) return std::unexpected(std::move(uuid.error()));
      out.uuid = std::move(*uuid);
    } else if (head == "layer") {
      auto layer = child.text_at(0);
      if (!layer) return std::unexpected(std::move(layer.error()));
      out.layer = std::move(*layer);
      out.knockout = child.has_symbol("knockout");
    } else if (head == "effects") {
      auto effects = read_text_effects(child);
      if (!effects) return std::unexpected(std::move(effects.error()));
      // The effects may hide the property but never show one hidden on its own.
      out.hidden = out.hidden || effects->hidden;
      out.effects = std::move(*effects);
    } else if (head == "unlocked") {
      out.unlocked = child.is_true();
    } else if (head == "show_name") {
      out.show_name = child.is_true();
    } else if (head == "do_not_autoplace") {
      out.do_not_autoplace = child.is_true();
    } else {
      out.extra.push_back(child);
    }
  }
  return out;
}

Sexpr write_property(const KicadProperty& p, unsigned decimals) {
  Sexpr out = Sexpr::list("property");
  if (p.is_private) out = std::move(out).sym("private");
  out = std::move(out).str(p.name).str(p.value);
  if (p.at) {
    Sexpr at = Sexpr::list("at").num(p.at->x, decimals).num(p.at->y, decimals);
    if (p.at->angle) at = std::move(at).num_sig(*p.at->angle);
    out = std::move(out).push(std::move(at));
  }
  if (p.unlocked) out = std::move(out).yes_no("unlocked", true);
  if (p.layer) {
    Sexpr layer = Sexpr::list("layer").str(*p.layer);
    if (p.knockout) layer = std::move(layer).sym("knockout");
    out = std::move(out).push(std::move(layer));
  }
  if (p.show_name) out = std::move(out).yes_no("show_name", *p.show_name);
  if (p.do_not_autoplace) out = std::move(out).yes_no("do_not_autoplace", *p.do_not_autoplace);
  if (p.hidden) out = std::move(out).yes_no("hide", true);
  if (p.uuid) out = std::move(out).push(Sexpr::list("uuid").str(*p.uuid));
  if (p.effects) out = std::move(out).push(write_text_effects(*p.effects, decimals));
  return push_sexpr_values(std::move(out), p.extra);
}

KicadProperty new_kicad_property(std::string name, std::string value) {
  KicadProperty out;
  out.name = std::move(name);
  out.value = std::move(value);
  return out;
}

KicadResult<KicadStroke> read_stroke(const Sexpr& node) {
  KicadStroke out;
  for (const Sexpr& child : node.args()) {
    const std::string_view head = child.head();
    if (head == "width") {
      auto width = child.number_at(0);
      if (!width) return std::unexpected(std::move(width.error()));
      out.width = *width;
    } else if (head == "type") {
      auto type = child.text_at(0);
      if (!type) return std::unexpected(std::move(type.error()));
      out.type = std::move(*type);
    } else if (head == "color") {
      auto color = child.rgba();
      if (!color) return std::unexpected(std::move(color.error()));
      out.color = *color;
    }
  }
  return out;
}

KicadResult<KicadStroke> read_stroke_or_width(const Sexpr& drawing) {
  if (const Sexpr* stroke = drawing.child("stroke")) return read_stroke(*stroke);
  KicadStroke out;
  if (const Sexpr* width = drawing.child("width")) {
    auto value = width->number_at(0);
    if (!value) return std::unexpected(std::move(value.error()));
    out.width = *value;
  }
  return out;
}

Sexpr write_stroke(const KicadStroke& stroke, unsigned decimals) {
  Sexpr out = Sexpr::list("stroke")
                  .push(Sexpr::list("width").num(stroke.width, decimals))
                  .push(Sexpr::list("type").sym(stroke.type.value_or("solid")));
  if (stroke.color) out = std::move(out).push(write_color(*stroke.color));
  return out;
}

}  // namespace kv_kicad
