#include "kv-render/board/legend.hpp"

#include <algorithm>
#include <vector>

#include "kv-render/frame.hpp"

namespace kv_render {

namespace {

constexpr std::string_view kDot = " \u00b7 ";

std::string layer_word(const RenderLayer& l) {
  switch (l.kind) {
    case RenderLayer::Kind::All: return "";
    case RenderLayer::Kind::Copper: return "COPPER";
    case RenderLayer::Kind::Layer: return std::string(copper_layer_name(l.layer));
    case RenderLayer::Kind::Inner: return "INNER COPPER";
    case RenderLayer::Kind::Silkscreen: return "SILKSCREEN";
    case RenderLayer::Kind::Mask: return "MASK";
    case RenderLayer::Kind::Paste: return "PASTE";
    case RenderLayer::Kind::Fab: return "FAB";
    case RenderLayer::Kind::Courtyards: return "COURTYARDS";
    case RenderLayer::Kind::Outline: return "OUTLINE";
  }
  return "";
}

std::string layers_item(std::span<const RenderLayer> layers) {
  const bool any_all =
      std::any_of(layers.begin(), layers.end(), [](const RenderLayer& l) { return l.kind == RenderLayer::Kind::All; });
  if (layers.empty() || any_all) return "ALL LAYERS";
  std::vector<std::string> words;
  for (const RenderLayer& l : layers) {
    std::string w = layer_word(l);
    if (words.empty() || words.back() != w) words.push_back(std::move(w));
  }
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += " + ";
    out += w;
  }
  return out;
}

}  // namespace

std::string board_title(const CaptionFacts& f) {
  const BoardViewRequest& r = *f.request;
  std::vector<std::string> items;
  items.emplace_back(r.side == RenderSide::Bottom ? "BOTTOM (MIRRORED)" : "TOP");
  items.emplace_back(r.style == RenderStyle::Diagram ? "DIAGRAM" : "AS MADE");
  items.push_back(layers_item(r.layers));
  if (f.focus && f.focus->kind != FocusView::Kind::WholeBoard) items.push_back(f.focus->caption);
  if (!f.highlighted_net_names.empty()) {
    std::string nets = "NET ";
    for (std::size_t i = 0; i < f.highlighted_net_names.size(); ++i) {
      if (i) nets += ", ";
      nets += f.highlighted_net_names[i];
    }
    items.push_back(std::move(nets));
  }
  if (f.ratsnest_drawn) items.emplace_back("RATSNEST");
  if (f.placed_badges > 0) items.push_back("DRC " + std::to_string(f.placed_badges));
  items.push_back("GRID " + format_fixed(f.grid_step, 2) + " MM");
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += kDot;
    out += items[i];
  }
  return out;
}

}  // namespace kv_render
