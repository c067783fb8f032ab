// A maker's land pattern given pad by pad (the parameters of the
// `land-pattern` generator), the paste rule every generator of exposed pads
// shares, and two measures the land-pattern checks take.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kv-library/footprint/footprint.hpp"

namespace kv_library {

struct PasteWindow {
  Point at{};
  Point size{};
  friend bool operator==(const PasteWindow&, const PasteWindow&) = default;
};

struct PatternPad {
  std::string number;  // empty: unnumbered
  Point at{};
  Point size{};
  std::optional<PadShape> shape;
  PatternPadKind kind = PatternPadKind::smd;
  std::optional<double> drill;  // round hole diameter
  std::optional<Point> slot;    // oblong hole
  double rotation = 0.0;
  std::optional<double> paste_coverage;
  std::optional<double> paste_gap;
  std::optional<double> paste_inset;
  std::vector<PasteWindow> paste_windows;
  bool mechanical = false;
  bool exposed = false;
  std::optional<double> inner;  // inner diameter of a ring pad
  friend bool operator==(const PatternPad&, const PatternPad&) = default;
};

// A keep-out rectangle between two opposite corners.
struct PatternKeepout {
  Point from{};
  Point to{};
  bool no_footprints = false;
  friend bool operator==(const PatternKeepout&, const PatternKeepout&) = default;
};

struct LandPatternParams {
  std::string name;
  std::vector<std::string> aliases;
  std::string source;  // the datasheet and figure the pattern is copied from
  std::vector<PatternPad> pads;
  BodyFamily body_family = BodyFamily::chip;
  Vec3 body{};
  Point body_offset{};
  BodyOutline outline = BodyOutline::rect;
  std::optional<Mount> mount;
  Pin1Mark pin1 = Pin1Mark::left;
  std::vector<PatternKeepout> keepouts;
  std::vector<Point> keep_inside;
  std::optional<double> courtyard;  // the generator's own margin when absent
  Density density = Density::nominal;
  friend bool operator==(const LandPatternParams&, const LandPatternParams&) = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<PasteWindow>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PatternPad>);
const kv_json::RecordInfo& json_record(kv_json::Tag<PatternKeepout>);
const kv_json::RecordInfo& json_record(kv_json::Tag<LandPatternParams>);

// How the paste of a large pad is laid: one opening covering a fraction of
// the pad, or a grid of windows split by `gap` and kept `inset` from the edge.
struct PasteSpec {
  struct Coverage {
    double fraction = 0.65;
    friend bool operator==(const Coverage&, const Coverage&) = default;
  };
  struct Grid {
    double gap = 0.0;
    double inset = 0.1;
    friend bool operator==(const Grid&, const Grid&) = default;
  };
  std::variant<Coverage, Grid> form;
  friend bool operator==(const PasteSpec&, const PasteSpec&) = default;
};

// The paste setting of a pad's three paste keys, or the sentence refusing them.
// Nothing given: coverage 0.65; a gap alone: inset 0.1; bounds inclusive.
std::expected<PasteSpec, std::string> resolve_paste(std::optional<double> coverage,
                                                    std::optional<double> gap,
                                                    std::optional<double> inset);

// Whether two windows of one pad overlap by more than 1e-6 mm on both axes.
bool paste_windows_overlap(std::span<const PasteWindow> windows);

// The largest centre x of the copper pads that are not bare holes; -inf when
// there is none.
double rightmost_copper_pad_x(std::span<const Pad> pads);

}  // namespace kv_library
