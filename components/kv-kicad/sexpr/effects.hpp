// Text effects, properties and strokes as every KiCad file kind holds them.
//
// The readers take both KiCad 6/7's bare flag words (`hide`, `bold`) and the
// list forms of later versions ((hide yes)); the later one in the file wins.
// Child lists that a record does not model are kept as deep copies and
// written back after the modelled ones, so what KiCad put there survives.
// `decimals` is the count of decimals of lengths: 4 for schematics and
// symbols, 6 for boards and footprints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-kicad/sexpr/sexpr.hpp"

namespace kv_kicad {

struct TextEffects {
  std::optional<std::string> face;
  std::pair<double, double> size{1.27, 1.27};  // in file order: height, then width
  std::optional<double> thickness;
  bool bold = false;
  bool italic = false;
  std::optional<double> line_spacing;
  std::optional<Sexpr::Rgba> color;
  std::vector<std::string> justify;
  bool hidden = false;
  std::optional<std::string> href;
  std::vector<Sexpr> extra;  // other child lists of (effects ...), in file order
  friend bool operator==(const TextEffects&, const TextEffects&) = default;
};

struct KicadProperty {
  bool is_private = false;
  std::string name;
  std::string value;
  std::optional<std::int64_t> id;  // KiCad 6's field number: read, never written
  std::optional<Sexpr::At> at;
  std::optional<std::string> layer;
  bool knockout = false;
  std::optional<std::string> uuid;
  std::optional<TextEffects> effects;
  bool hidden = false;
  bool unlocked = false;
  std::optional<bool> show_name;
  std::optional<bool> do_not_autoplace;
  std::vector<Sexpr> extra;
  friend bool operator==(const KicadProperty&, const KicadProperty&) = default;
};

struct KicadStroke {
  double width = 0;
  std::optional<std::string> type;  // written "solid" when absent
  std::optional<Sexpr::Rgba> color;
  friend bool operator==(const KicadStroke&, const KicadStroke&) = default;
};

struct KicadFill {
  std::string type = "none";
  std::optional<Sexpr::Rgba> color;

  // The fill of a drawing that has no (fill ...): type "none", no colour.
  static KicadFill default_fill() { return {}; }
  friend bool operator==(const KicadFill&, const KicadFill&) = default;
};

KicadResult<TextEffects> read_text_effects(const Sexpr& node);
// The hidden flag is not written here: the caller writes it where it belongs.
Sexpr write_text_effects(const TextEffects& effects, unsigned decimals);

KicadResult<KicadProperty> read_property(const Sexpr& node);
Sexpr write_property(const KicadProperty& property, unsigned decimals);
KicadProperty new_kicad_property(std::string name, std::string value);

KicadResult<KicadStroke> read_stroke(const Sexpr& node);
// A drawing's (stroke ...), or the bare (width w) of files before KiCad 7.
KicadResult<KicadStroke> read_stroke_or_width(const Sexpr& drawing);
Sexpr write_stroke(const KicadStroke& stroke, unsigned decimals);

}  // namespace kv_kicad
