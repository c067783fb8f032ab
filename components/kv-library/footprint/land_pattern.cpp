#include "kv-library/footprint/land_pattern.hpp"

#include <cmath>
#include <limits>

#include "kv-json/codec.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

constexpr FieldInfo PASTE_WINDOW_FIELDS[] = {req<&PasteWindow::at>("at"),
                                             req<&PasteWindow::size>("size")};
constexpr RecordInfo PASTE_WINDOW{"struct PasteWindow", PASTE_WINDOW_FIELDS};

constexpr FieldInfo PATTERN_PAD_FIELDS[] = {
    dflt<&PatternPad::number>("number"),
    req<&PatternPad::at>("at"),
    req<&PatternPad::size>("size"),
    opt<&PatternPad::shape>("shape"),
    dflt<&PatternPad::kind>("kind"),
    opt<&PatternPad::drill>("drill"),
    opt<&PatternPad::slot>("slot"),
    dflt<&PatternPad::rotation>("rotation"),
    opt<&PatternPad::paste_coverage>("pasteCoverage"),
    opt<&PatternPad::paste_gap>("pasteGap"),
    opt<&PatternPad::paste_inset>("pasteInset"),
    dflt<&PatternPad::paste_windows>("pasteWindows").skip_empty(),
    dflt<&PatternPad::mechanical>("mechanical"),
    dflt<&PatternPad::exposed>("exposed").skip_false(),
    opt<&PatternPad::inner>("inner"),
};
constexpr RecordInfo PATTERN_PAD{"struct PatternPad", PATTERN_PAD_FIELDS};

constexpr FieldInfo PATTERN_KEEPOUT_FIELDS[] = {
    req<&PatternKeepout::from>("from"), req<&PatternKeepout::to>("to"),
    dflt<&PatternKeepout::no_footprints>("noFootprints")};
constexpr RecordInfo PATTERN_KEEPOUT{"struct PatternKeepout", PATTERN_KEEPOUT_FIELDS};

constexpr FieldInfo LAND_PATTERN_FIELDS[] = {
    req<&LandPatternParams::name>("name"),
    dflt<&LandPatternParams::aliases>("aliases"),
    req<&LandPatternParams::source>("source"),
    req<&LandPatternParams::pads>("pads"),
    req<&LandPatternParams::body_family>("bodyFamily"),
    req<&LandPatternParams::body>("body"),
    dflt<&LandPatternParams::body_offset>("bodyOffset"),
    dflt<&LandPatternParams::outline>("outline").skip_default(),  // written only for d-shape
    opt<&LandPatternParams::mount>("mount"),
    dflt<&LandPatternParams::pin1>("pin1"),
    dflt<&LandPatternParams::keepouts>("keepouts"),
    dflt<&LandPatternParams::keep_inside>("keepInside"),
    opt<&LandPatternParams::courtyard>("courtyard"),
    dflt<&LandPatternParams::density>("density"),
};
constexpr RecordInfo LAND_PATTERN{"struct LandPatternParams", LAND_PATTERN_FIELDS};

constexpr double WINDOW_OVERLAP = 1e-6;  // mm

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<PasteWindow>) {
  return PASTE_WINDOW;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PatternPad>) {
  return PATTERN_PAD;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PatternKeepout>) {
  return PATTERN_KEEPOUT;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<LandPatternParams>) {
  return LAND_PATTERN;
}

std::expected<PasteSpec, std::string> resolve_paste(std::optional<double> coverage,
                                                    std::optional<double> gap,
                                                    std::optional<double> inset) {
  if (coverage && (gap || inset)) {
    return std::unexpected("Give `pasteCoverage`, or `pasteGap` (and `pasteInset`), not both.");
  }
  if (coverage) {
    const double c = *coverage;
    if (!(c >= 0.2 && c <= 1.0)) return std::unexpected("`pasteCoverage` must be 0.2 to 1.");
    return PasteSpec{PasteSpec::Coverage{c}};
  }
  if (gap) {
    const double g = *gap;
    const double i = inset.value_or(0.1);
    if (!(g >= 0.1 && g <= 3.0 && i >= 0.0 && i <= 1.0)) {
      return std::unexpected("`pasteGap` must be 0.1 to 3 mm and `pasteInset` 0 to 1 mm.");
    }
    return PasteSpec{PasteSpec::Grid{g, i}};
  }
  if (inset) return std::unexpected("`pasteInset` goes with `pasteGap`.");
  return PasteSpec{PasteSpec::Coverage{0.65}};
}

bool paste_windows_overlap(std::span<const PasteWindow> windows) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    for (std::size_t j = i + 1; j < windows.size(); ++j) {
      const PasteWindow& a = windows[i];
      const PasteWindow& b = windows[j];
      if (std::abs(a.at[0] - b.at[0]) < (a.size[0] + b.size[0]) / 2 - WINDOW_OVERLAP &&
          std::abs(a.at[1] - b.at[1]) < (a.size[1] + b.size[1]) / 2 - WINDOW_OVERLAP) {
        return true;
      }
    }
  }
  return false;
}

double rightmost_copper_pad_x(std::span<const Pad> pads) {
  double best = -std::numeric_limits<double>::infinity();
  for (const Pad& p : pads) {
    if (p.type == PadType::npth) continue;
    bool copper = false;
    for (Layer l : p.layers) {
      copper = copper || l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu;
    }
    if (copper && p.at[0] > best) best = p.at[0];  // NaN never wins
  }
  return best;
}

}  // namespace kv_library
