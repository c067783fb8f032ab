#include "kv-model/layers.hpp"

#include <array>

namespace kv_model {
namespace {

struct Alias {
  std::string_view lower;  // compared with the ASCII lower-case copy of the text
  BoardLayer::Value layer;
};

// Names that stand for a whole layer.
constexpr std::array<Alias, 9> WHOLE_NAMES{{
    {"top", BoardLayer::FrontCopper},
    {"f.cu", BoardLayer::FrontCopper},
    {"in1.cu", BoardLayer::Inner1Copper},
    {"inner1", BoardLayer::Inner1Copper},
    {"in2.cu", BoardLayer::Inner2Copper},
    {"inner2", BoardLayer::Inner2Copper},
    {"bottom", BoardLayer::BackCopper},
    {"b.cu", BoardLayer::BackCopper},
    {"edge.cuts", BoardLayer::EdgeCuts},
}};

struct SideName {
  std::string_view lower;  // what follows "f." or "b."
  BoardLayer::Value front;
};

// The back layer of each pair directly follows its front layer.
constexpr std::array<SideName, 8> SIDE_NAMES{{
    {"silkscreen", BoardLayer::FrontSilkscreen},
    {"silks", BoardLayer::FrontSilkscreen},
    {"silk", BoardLayer::FrontSilkscreen},
    {"mask", BoardLayer::FrontMask},
    {"paste", BoardLayer::FrontPaste},
    {"fab", BoardLayer::FrontFab},
    {"courtyard", BoardLayer::FrontCourtyard},
    {"crtyd", BoardLayer::FrontCourtyard},
}};

constexpr std::array<std::string_view, 15> WRITTEN{
    "F.Cu",    "In1.Cu",  "In2.Cu", "B.Cu",  "F.Silkscreen", "B.Silkscreen", "F.Mask",    "B.Mask",
    "F.Paste", "B.Paste", "F.Fab",  "B.Fab", "F.Courtyard",  "B.Courtyard",  "Edge.Cuts",
};

std::optional<BoardLayer::Value> find_layer(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const Alias& alias : WHOLE_NAMES) {
    if (lower == alias.lower) return alias.layer;
  }
  const std::string_view view = lower;
  if (view.size() < 2 || (view[0] != 'f' && view[0] != 'b') || view[1] != '.') return std::nullopt;
  const bool back = view[0] == 'b';
  for (const SideName& side : SIDE_NAMES) {
    if (view.substr(2) == side.lower) {
      return static_cast<BoardLayer::Value>(side.front + (back ? 1 : 0));
    }
  }
  return std::nullopt;
}

std::string quoted(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

}  // namespace

std::expected<BoardLayer, std::string> BoardLayer::parse(std::string_view text) {
  if (const auto layer = find_layer(text)) return BoardLayer(*layer);
  return std::unexpected(quoted(text) +
                         " is not a layer: use F.Cu, In1.Cu, In2.Cu, B.Cu (or top and bottom), "
                         "F.Silkscreen, B.Silkscreen, F.Mask, B.Mask, F.Paste, B.Paste, F.Fab, "
                         "B.Fab, F.Courtyard, B.Courtyard or Edge.Cuts");
}

std::string_view BoardLayer::fmt() const {
  return WRITTEN[value_];
}

std::expected<CopperLayer, std::string> CopperLayer::parse(std::string_view text) {
  if (const auto layer = find_layer(text)) {
    if (const auto copper = BoardLayer(*layer).copper()) return *copper;
  }
  return std::unexpected(quoted(text) +
                         " is not a copper layer: use F.Cu, In1.Cu, In2.Cu or B.Cu (or top and "
                         "bottom)");
}

std::string_view CopperLayer::fmt() const {
  return WRITTEN[value_];
}

}  // namespace kv_model
