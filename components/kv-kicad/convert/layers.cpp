#include "kv-kicad/convert/layers.hpp"

#include <utility>

namespace kv_kicad {

std::vector<kv_library::Layer> map_kicad_layer(std::string_view name) {
  using L = kv_library::Layer;
  struct Row {
    std::string_view name;
    L first;
    bool both;  // the back layer of `first` as well
    L second;
  };
  static constexpr Row TABLE[] = {
      {"F.Cu", L::f_cu, false, L::f_cu},
      {"B.Cu", L::b_cu, false, L::b_cu},
      {"*.Cu", L::all_cu, false, L::all_cu},
      {"F&B.Cu", L::f_cu, true, L::b_cu},
      {"F.Mask", L::f_mask, false, L::f_mask},
      {"B.Mask", L::b_mask, false, L::b_mask},
      {"*.Mask", L::all_mask, false, L::all_mask},
      {"F&B.Mask", L::f_mask, true, L::b_mask},
      {"F.Paste", L::f_paste, false, L::f_paste},
      {"B.Paste", L::b_paste, false, L::b_paste},
      {"*.Paste", L::f_paste, true, L::b_paste},
      {"F&B.Paste", L::f_paste, true, L::b_paste},
      {"F.SilkS", L::f_silkscreen, false, L::f_silkscreen},
      {"F.Silkscreen", L::f_silkscreen, false, L::f_silkscreen},
      {"B.SilkS", L::b_silkscreen, false, L::b_silkscreen},
      {"B.Silkscreen", L::b_silkscreen, false, L::b_silkscreen},
      {"*.SilkS", L::f_silkscreen, true, L::b_silkscreen},
      {"F&B.SilkS", L::f_silkscreen, true, L::b_silkscreen},
      {"F.Fab", L::f_fab, false, L::f_fab},
      {"B.Fab", L::b_fab, false, L::b_fab},
      {"*.Fab", L::f_fab, true, L::b_fab},
      {"F.CrtYd", L::f_courtyard, false, L::f_courtyard},
      {"F.Courtyard", L::f_courtyard, false, L::f_courtyard},
      {"B.CrtYd", L::b_courtyard, false, L::b_courtyard},
      {"B.Courtyard", L::b_courtyard, false, L::b_courtyard},
      {"*.CrtYd", L::f_courtyard, true, L::b_courtyard},
      {"F.Adhes", L::f_adhesive, false, L::f_adhesive},
      {"F.Adhesive", L::f_adhesive, false, L::f_adhesive},
      {"Edge.Cuts", L::edge_cuts, false, L::edge_cuts},
      {"Dwgs.User", L::user_drawings, false, L::user_drawings},
      {"User.Drawings", L::user_drawings, false, L::user_drawings},
  };
  for (const Row& row : TABLE) {
    if (row.name != name) continue;
    if (row.both) return {row.first, row.second};
    return {row.first};
  }
  return {};
}

}  // namespace kv_kicad
