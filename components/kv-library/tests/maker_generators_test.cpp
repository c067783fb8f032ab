// The maker-layout, connector and mechanical generators: every refusal in
// check order, names and texts, the edge cases of each family, the fixed pad
// tables against a second transcription (tests/data/maker_layouts.json),
// properties over random valid records, and the built-in model table both
// ways for these families.
#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/convex.hpp"
#include "kv-library/footprint/finish.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-model/text.hpp"
#include "kv-model/write_support.hpp"

namespace kv_library {
namespace {

namespace bg = boost::geometry;
using MakerGeneratorsBgPoint = bg::model::d2::point_xy<double>;
using MakerGeneratorsBgPolygon = bg::model::polygon<MakerGeneratorsBgPoint, false>;

// Read from the parsed value, so a reading failure has no text position.
BuildResult maker_generators_build(std::string_view record) {
  auto value = kv_json::parse_json_value(record);
  if (!value) return std::unexpected("parse: " + std::string(record));
  auto g = kv_json::from_value<FootprintGenerator>(*value);
  if (!g) return std::unexpected("read: " + g.error().text());
  return g->build();
}

Footprint built(std::string_view record) {
  auto fp = maker_generators_build(record);
  EXPECT_TRUE(fp.has_value()) << record << "\n" << (fp ? "" : fp.error());
  return fp ? *fp : Footprint{};
}

std::string maker_generators_text_of(double v) {
  return kv_model::plain_decimal(v);
}

// "number type shape x,y wxh" and the hole, rotation, ratio and property
// when there are any.
std::string pad_line(const Pad& p) {
  std::string s = p.number + " " + std::string(enum_name(p.type)) + " " +
                  std::string(enum_name(p.shape)) + " " + maker_generators_text_of(p.at[0]) + "," +
                  maker_generators_text_of(p.at[1]) + " " + maker_generators_text_of(p.size[0]) + "x" + maker_generators_text_of(p.size[1]);
  if (p.drill && p.drill->diameter) s += " d" + maker_generators_text_of(*p.drill->diameter);
  if (p.drill && p.drill->slot) {
    s += " s" + maker_generators_text_of((*p.drill->slot)[0]) + "x" + maker_generators_text_of((*p.drill->slot)[1]);
  }
  if (p.rotation != 0) s += " r" + maker_generators_text_of(p.rotation);
  if (p.roundrect_ratio) s += " k" + maker_generators_text_of(*p.roundrect_ratio);
  if (p.property) s += " " + std::string(enum_name(*p.property));
  return s;
}

std::vector<std::string> pad_lines(const Footprint& fp) {
  std::vector<std::string> out;
  for (const Pad& p : fp.pads) out.push_back(pad_line(p));
  return out;
}

std::string layers_of(const Pad& p) {
  std::string s;
  for (Layer l : p.layers) s += (s.empty() ? "" : " ") + std::string(enum_name(l));
  return s;
}

// ---- refusals ----

struct Refusal {
  std::string record;
  const char* sentence;
};

const Refusal REFUSALS[] = {
    // SMD crystals: density, presence or preset, pad count, fit, terminals.
    {R"({"generator":"crystal-smd","params":{"density":"least","package":"nope","pads":3}})",
     "An SMD crystal footprint is the manufacturer's land pattern, so it has no density levels; "
     "leave `density` out."},
    {R"({"generator":"crystal-smd","params":{"density":"C"}})",
     "An SMD crystal footprint is the manufacturer's land pattern, so it has no density levels; "
     "leave `density` out."},
    {R"({"generator":"crystal-smd","params":{"padSize":[1,1],"padPitch":[2,2],"body":[3,2,1]}})",
     "Give `pads` (or `package`)."},
    {R"({"generator":"crystal-smd","params":{"pads":4,"padPitch":[2,2],"body":[3,2,1]}})",
     "Give `padSize` (or `package`)."},
    {R"({"generator":"crystal-smd","params":{"pads":4,"padSize":[1,1],"body":[3,2,1]}})",
     "Give `padPitch` (or `package`)."},
    {R"({"generator":"crystal-smd","params":{"pads":4,"padSize":[1,1],"padPitch":[2,2]}})",
     "Give `body` (or `package`)."},
    {R"({"generator":"crystal-smd","params":{"package":"3225-4 "}})",
     "`3225-4 ` has no preset: use `3225-4`, `2520-4`, `2016-4` or `3215-2`, or give `pads`, "
     "`padSize`, `padPitch` and `body`."},
    {R"({"generator":"crystal-smd","params":{"package":"3225-4","pads":3,"padSize":[9,9]}})",
     "A crystal has 2 or 4 pads."},
    {R"({"generator":"crystal-smd","params":{"package":"3225-4","padSize":[1.3,1.75]}})",
     "Crystal pads must be positive and smaller than their pitch."},
    {R"({"generator":"crystal-smd","params":{"package":"3225-4","padSize":[0,1]}})",
     "Crystal pads must be positive and smaller than their pitch."},
    {R"({"generator":"crystal-smd","params":{"package":"3215-2","terminalsOnly":true}})",
     "`terminalsOnly` applies to 4-pad crystals."},
    // HC-49: the completion speaks while reading, the builder after.
    {R"({"generator":"crystal-hc49-smd","params":{"padSize":[10,2]}})",
     "read: Give `padPitch` (or the `package` preset)."},
    {R"({"generator":"crystal-hc49-smd","params":{"package":"hc49-sd"}})",
     "read: `hc49-sd` is not an HC-49 preset: use `HC49-SD`, or give `padSize`, `padPitch` and "
     "`body`."},
    {R"({"generator":"crystal-hc49-smd","params":{"package":"HC49-SD","padPitch":5.5}})",
     "HC-49 pads must be positive and narrower than their pitch."},
    {R"({"generator":"crystal-hc49-smd","params":{"package":"HC49-SD","body":[11.4,0,3.8]}})",
     "HC-49 pads must be positive and narrower than their pitch."},
    // Tactile switches.
    {R"({"generator":"tactile-switch","params":{"package":"6x6"}})",
     "`6x6` has no preset: use `6x6-tht`, `5.1x5.1-smd`, `4x3-smd` or `6x6-smd`, or give "
     "`terminals`, `padSize` and `body`."},
    {R"({"generator":"tactile-switch","params":{"body":[6,6,5]}})",
     "Give `padSize` (or `package`)."},
    {R"({"generator":"tactile-switch","params":{"padSize":[1,1]}})", "Give `body` (or `package`)."},
    {R"({"generator":"tactile-switch","params":{"terminals":[["1",[0,0]]],"padSize":[1,1],"body":[6,6,5]}})",
     "A switch needs at least two terminals."},
    // Power packages: density first, then the tab, then the package name.
    {R"({"generator":"dpak","params":{"package":"D2PAK","density":"most"}})",
     "DPAK/D2PAK is the manufacturer's land pattern, so it has no density levels; leave `density` "
     "out."},
    {R"({"generator":"dpak","params":{"package":"TO-999","density":"least"}})",
     "DPAK/D2PAK is the manufacturer's land pattern, so it has no density levels; leave `density` "
     "out."},
    {R"({"generator":"dpak","params":{"package":"to-252"}})",
     "`to-252` is not a DPAK preset: use TO-252-2 (DPAK) or TO-263-2 (D2PAK)."},
    {R"({"generator":"dpak","params":{"package":"TO-252-3"}})",
     "`TO-252-3` is not a DPAK preset: use TO-252-2 (DPAK) or TO-263-2 (D2PAK)."},
    {R"({"generator":"sot89","params":{"density":"A"}})",
     "SOT-89 is the manufacturer's land pattern, so it has no density levels; leave `density` "
     "out."},
    {R"({"generator":"sot223","params":{"density":"most","tab":"#"}})",
     "SOT-223 is the manufacturer's land pattern, so it has no density levels; leave `density` "
     "out."},
    {R"({"generator":"sot223","params":{"tab":"T A B"}})",
     "Tab pin number `T A B` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` (no "
     "spaces or `#`)."},
    // Electrolytics and inductors.
    {R"({"generator":"electrolytic","params":{"size":"6.3x6"}})",
     "read: `6.3x6` is not an electrolytic can size preset: use 4x5.4, 5x5.4, 6.3x5.4, 6.3x7.7, "
     "8x6.5, 8x10, 8x10.5, 10x10 and 10x10.5, or give `diameter`, `height`, `padSize` and "
     "`padPitch`."},
    {R"({"generator":"electrolytic","params":{"diameter":5,"height":5}})",
     "read: Give `padSize` (or a `size` preset)."},
    {R"({"generator":"electrolytic","params":{"size":"6.3x5.4","padPitch":3.5}})",
     "Electrolytic pads must be positive and narrower than their pitch."},
    {R"({"generator":"electrolytic","params":{"size":"6.3x5.4","height":0}})",
     "Electrolytic pads must be positive and narrower than their pitch."},
    {R"({"generator":"power-inductor","params":{"series":"swpa4030"}})",
     "read: `swpa4030` is not a power-inductor preset: use SWPA252012, SWPA3015, SWPA4020, "
     "SWPA4030, SWPA5020, SWPA5040, SWPA6028, SWPA6045 and SWPA8040, or give `body`, `padSize` "
     "and `padPitch`."},
    {R"({"generator":"power-inductor","params":{"series":"SWPA4030","padPitch":1.1}})",
     "Inductor pads must be positive and narrower than their pitch."},
    // Headers: pitch, counts, then pin1Right.
    {R"({"generator":"pin-header","params":{"pitch":2.5,"rows":3,"pinsPerRow":0}})",
     "Header `pitch` must be 2.54, 2.0 or 1.27 mm."},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"rows":3,"pinsPerRow":4,"pin1Right":true}})",
     "Headers have 1 or 2 rows of 1 to 40 pins."},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":0}})",
     "Headers have 1 or 2 rows of 1 to 40 pins."},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":41}})",
     "Headers have 1 or 2 rows of 1 to 40 pins."},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"rows":2,"pinsPerRow":4,"style":"smd","pin1Right":true}})",
     "`pin1Right` is for single-row SMD headers."},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":4,"pin1Right":true}})",
     "`pin1Right` is for single-row SMD headers."},
    {R"({"generator":"jst","params":{"series":"PH","pins":0}})",
     "JST connectors here have 1 to 16 pins."},
    {R"({"generator":"jst","params":{"series":"GH","pins":17}})",
     "JST connectors here have 1 to 16 pins."},
    // Screw terminals: pitch, positions, then drill and pad.
    {R"({"generator":"screw-terminal","params":{"pitch":4.0,"pins":1}})",
     "Screw terminal `pitch` must be 3.5, 5.0 or 5.08 mm."},
    {R"({"generator":"screw-terminal","params":{"pitch":3.5,"pins":1,"drill":9}})",
     "Screw terminals here have 2 to 16 positions."},
    {R"({"generator":"screw-terminal","params":{"pitch":3.5,"pins":17}})",
     "Screw terminals here have 2 to 16 positions."},
    {R"({"generator":"screw-terminal","params":{"pitch":3.5,"pins":2,"pad":3.4}})",
     "A screw terminal's `drill` is 0.5 to 3 mm and its `pad` at least 0.3 mm wider, with 0.2 mm "
     "left between pads at 3.5 mm pitch."},
    {R"({"generator":"screw-terminal","params":{"pitch":5.0,"pins":2,"drill":3.1,"pad":4}})",
     "A screw terminal's `drill` is 0.5 to 3 mm and its `pad` at least 0.3 mm wider, with 0.2 mm "
     "left between pads at 5 mm pitch."},
    {R"({"generator":"screw-terminal","params":{"pitch":5.08,"pins":2,"drill":0.4}})",
     "A screw terminal's `drill` is 0.5 to 3 mm and its `pad` at least 0.3 mm wider, with 0.2 mm "
     "left between pads at 5.08 mm pitch."},
    // D-sub: contacts before offsets.
    {R"({"generator":"d-sub","params":{"pins":10,"edgePinOffset":-1}})",
     "D-sub connectors here have 9, 15 or 25 contacts."},
    {R"({"generator":"d-sub","params":{"pins":9,"edgePinOffset":30.000001}})",
     "`edgePinOffset` and `mountingHolesOffset` are distances from 0 to 30 mm."},
    {R"({"generator":"d-sub","params":{"pins":15,"mountingHolesOffset":-0.1}})",
     "`edgePinOffset` and `mountingHolesOffset` are distances from 0 to 30 mm."},
    // Mechanical and test footprints.
    {R"({"generator":"mounting-hole","params":{"size":"m3"}})",
     "`m3` is not a mounting hole size: use M2, M2.5, M3 or M4."},
    {R"({"generator":"mounting-hole","params":{"size":"M5","style":"plated"}})",
     "`M5` is not a mounting hole size: use M2, M2.5, M3 or M4."},
    {R"({"generator":"fiducial","params":{"copper":1,"mask":0.9}})",
     "A fiducial needs a 0.5 to 3 mm dot and a mask opening at least that big."},
    {R"({"generator":"fiducial","params":{"copper":0.49}})",
     "A fiducial needs a 0.5 to 3 mm dot and a mask opening at least that big."},
    {R"({"generator":"fiducial","params":{"copper":3.01}})",
     "A fiducial needs a 0.5 to 3 mm dot and a mask opening at least that big."},
    {R"({"generator":"test-point","params":{"diameter":0.49,"drill":9}})",
     "Test point `diameter` must be 0.5 to 5 mm."},
    {R"({"generator":"test-point","params":{"diameter":5.01}})",
     "Test point `diameter` must be 0.5 to 5 mm."},
    {R"({"generator":"test-point","params":{"diameter":1.5,"drill":1.2}})",
     "A test point's drill must leave a 0.15 mm ring."},
    {R"({"generator":"tag-connect","params":{"model":"tc2030-idc-nl"}})",
     "`tc2030-idc-nl` is not supported: use TC2030-IDC-NL."},
    {R"({"generator":"tag-connect","params":{"model":"TC2030-IDC-NL "}})",
     "`TC2030-IDC-NL ` is not supported: use TC2030-IDC-NL."},
    {R"({"generator":"solder-jumper","params":{"pads":1}})", "A solder jumper has 2 or 3 pads."},
    {R"({"generator":"solder-jumper","params":{"pads":4}})", "A solder jumper has 2 or 3 pads."},
};

TEST(MakerGenerators, RefusalsInCheckOrder) {
  for (const Refusal& r : REFUSALS) {
    const BuildResult got = maker_generators_build(r.record);
    ASSERT_FALSE(got.has_value()) << r.record;
    EXPECT_EQ(got.error(), r.sentence) << r.record;
  }
}

// A land pattern around its pads; `more` adds top-level members and may
// replace the default `name` and `body`.
std::string land(std::string_view pads, std::string_view more = "") {
  std::string members = R"("source":"Datasheet fig. 3","bodyFamily":"chip",)";
  if (more.find("\"name\"") == std::string_view::npos) members += R"("name":"LP",)";
  if (more.find("\"body\"") == std::string_view::npos) members += R"("body":[2,1,0.5],)";
  members += R"("pads":[)" + std::string(pads) + "]";
  if (!more.empty()) members += "," + std::string(more);
  return R"({"generator":"land-pattern","params":{)" + members + "}}";
}

TEST(LandPattern, RefusalsInCheckOrder) {
  const Refusal rows[] = {
      {R"({"generator":"land-pattern","params":{"name":" ","source":"","pads":[],"bodyFamily":"chip","body":[1,1,1],"density":"least"}})",
       "A manufacturer's land pattern is the manufacturer's land pattern, so it has no density "
       "levels; leave `density` out."},
      {R"({"generator":"land-pattern","params":{"name":" \t","source":"x","pads":[],"bodyFamily":"chip","body":[1,1,1]}})",
       "A land pattern needs a `name` and its `source`."},
      {R"({"generator":"land-pattern","params":{"name":"x","source":" ","pads":[],"bodyFamily":"chip","body":[1,1,1]}})",
       "A land pattern needs a `name` and its `source`."},
      {R"({"generator":"land-pattern","params":{"name":"x","source":"y","pads":[],"bodyFamily":"chip","body":[1,1,1],"courtyard":-1}})",
       "A land pattern needs `pads`."},
      // The margin is checked with the record, before any pad.
      {land(R"({"number":"1","at":[0,0],"size":[0,1]})", R"("courtyard":-0.1)"),
       "`courtyard` is the courtyard margin in mm, 0 or more."},
      {land(R"({"number":"1","at":[0,0],"size":[0,1]})"),
       "Pad 1 (1) `size` must be positive and under 100 mm."},
      {land(R"({"at":[0,0],"size":[1,100]})"),
       "Pad 1 (unnumbered) `size` must be positive and under 100 mm."},
      {land(R"({"number":"A1","at":[100,0],"size":[1,1]})"),
       "Pad 1 (A1) needs a position within 100 mm."},
      {land(R"({"number":"1","at":[0,0],"size":[1,1],"shape":"custom","drill":1,"slot":[1,2]})"),
       "Pad 1 (1): use `rect`, `roundrect`, `circle` or `oval`."},
      {land(R"({"number":"1","at":[0,0],"size":[2,2],"drill":1,"slot":[1,2]})"),
       "Pad 1 (1): give `drill` or `slot`, not both."},
      {land(R"({"number":"1","at":[0,0],"size":[2,2],"kind":"npth","drill":1})"),
       "Pad 1 (1): a bare hole has no pin number."},
      {land(R"({"number":"1","at":[0,0],"size":[2,2],"drill":1})"),
       "Pad 1 (1): an SMD pad has no drill."},
      {land(R"({"number":"1","at":[0,0],"size":[2,2],"kind":"tht"})"),
       "Pad 1 (1): a hole needs a `drill` or `slot`."},
      {land(R"({"at":[0,0],"size":[2,2],"kind":"npth"})"),
       "Pad 1 (unnumbered): a hole needs a `drill` or `slot`."},
      {land(R"({"at":[0,0],"size":[2,2],"exposed":true})"),
       "Pad 1 (unnumbered): an exposed pad is a numbered SMD pad, not a mechanical one."},
      {land(R"({"number":"9","at":[0,0],"size":[2,2],"exposed":true,"mechanical":true})"),
       "Pad 1 (9): an exposed pad is a numbered SMD pad, not a mechanical one."},
      {land(R"({"number":"1","at":[0,0],"size":[1,1],"inner":0.5})"),
       "Pad 1 (1): a ring (`inner`) is a round SMD pad (`\"shape\": \"circle\"`), whose paste "
       "only `pasteGap` splits."},
      {land(
           R"({"number":"1","at":[0,0],"size":[1,1],"shape":"circle","inner":0.5,"pasteCoverage":0.5})"),
       "Pad 1 (1): a ring (`inner`) is a round SMD pad (`\"shape\": \"circle\"`), whose paste "
       "only `pasteGap` splits."},
      {land(R"({"number":"1","at":[0,0],"size":[1,1],"shape":"circle","inner":0.85})"),
       "Pad 1 (1): a ring's `inner` diameter must be above 0 and leave at least 0.1 mm of "
       "copper."},
      {land(R"({"number":"1","at":[0,0],"size":[1,1],"shape":"circle","inner":0})"),
       "Pad 1 (1): a ring's `inner` diameter must be above 0 and leave at least 0.1 mm of "
       "copper."},
      {land(
           R"({"number":"1","at":[0,0],"size":[3,3],"shape":"circle","inner":1.2,"pasteGap":1.0})"),
       "Pad 1 (1): the ring's paste quarters need `pasteGap` above 0 and under the inner "
       "diameter's 0.7 times, and 0.2 mm of width after `pasteInset`."},
      {land(
           R"({"number":"1","at":[0,0],"size":[3,3],"shape":"circle","inner":1.2,"pasteGap":0.3,"pasteInset":0.75})"),
       "Pad 1 (1): the ring's paste quarters need `pasteGap` above 0 and under the inner "
       "diameter's 0.7 times, and 0.2 mm of width after `pasteInset`."},
      {land(
           R"({"number":"1","at":[0,0],"size":[3,3],"shape":"circle","inner":1.2,"pasteInset":0.1})"),
       "Pad 1 (1): `pasteInset` goes with `pasteGap`."},
      {land(
           R"({"number":"1","at":[0,0],"size":[2,2],"rotation":90,"pasteWindows":[{"at":[0,0],"size":[1,1]}]})"),
       "Pad 1 (1): `pasteWindows` go on an unrotated rectangular SMD pad, instead of "
       "`pasteCoverage` or `pasteGap`."},
      {land(
           R"({"number":"1","at":[0,0],"size":[2,2],"pasteGap":0.2,"pasteWindows":[{"at":[0,0],"size":[1,1]}]})"),
       "Pad 1 (1): `pasteWindows` go on an unrotated rectangular SMD pad, instead of "
       "`pasteCoverage` or `pasteGap`."},
      {land(
           R"({"number":"1","at":[1,1],"size":[2,2],"pasteWindows":[{"at":[1,1],"size":[1,1]},{"at":[0,0],"size":[0,1]}]})"),
       "Pad 1 (1) paste window 2 `size` must be positive and under 100 mm."},
      {land(
           R"({"number":"1","at":[1,1],"size":[2,2],"pasteWindows":[{"at":[1.6,1],"size":[1,1]}]})"),
       "Pad 1 (1) paste window 1 must lie on the pad's copper and be at least 0.3 mm wide."},
      {land(
           R"({"number":"1","at":[1,1],"size":[2,2],"pasteWindows":[{"at":[1,1],"size":[0.29,1]}]})"),
       "Pad 1 (1) paste window 1 must lie on the pad's copper and be at least 0.3 mm wide."},
      // Overlap is tested after every window passed its own checks.
      {land(
           R"({"number":"1","at":[0,0],"size":[2,2],"pasteWindows":[{"at":[-0.495,0],"size":[1,1]},{"at":[0.495,0],"size":[1,1]},{"at":[9,9],"size":[1,1]}]})"),
       "Pad 1 (1) paste window 3 must lie on the pad's copper and be at least 0.3 mm wide."},
      {land(
           R"({"number":"1","at":[0,0],"size":[2,2],"pasteWindows":[{"at":[-0.495,0],"size":[1,1]},{"at":[0.495,0],"size":[1,1]}]})"),
       "Pad 1 (1): two `pasteWindows` overlap."},
      {land(R"({"number":"1","at":[0,0],"size":[1,0.5],"pasteInset":0.11})"),
       "Pad 1 (1): `pasteInset` alone shrinks the pad's paste opening on every side; above 0, "
       "and leaving it at least 0.3 mm wide."},
      {land(R"({"number":"1","at":[0,0],"size":[1,0.5],"pasteInset":0})"),
       "Pad 1 (1): `pasteInset` alone shrinks the pad's paste opening on every side; above 0, "
       "and leaving it at least 0.3 mm wide."},
      {land(R"({"number":"1","at":[0,0],"size":[3,3],"rotation":45,"pasteCoverage":0.5})"),
       "Pad 1 (1): paste windows apply to unrotated SMD pads."},
      {land(R"({"number":"1","at":[0,0],"size":[3,3],"kind":"tht","drill":1,"pasteInset":0.1})"),
       "Pad 1 (1): paste windows apply to unrotated SMD pads."},
      {land(R"({"number":"1","at":[0,0],"size":[3,3],"pasteCoverage":0.1})"),
       "Pad 1 (1): `pasteCoverage` must be 0.2 to 1."},
      {land(R"({"number":"1","at":[0,0],"size":[3,3],"pasteGap":2.9})"),
       "Pad 1 (1): Paste windows 2.9 mm apart and 0.1 mm inside a 3 \u00d7 3 mm pad would be "
       "-0.05 mm wide, under the 0.3 mm that prints well; use a smaller `pasteGap`, or "
       "`pasteCoverage`."},
      // Each pad completely before the next, then the body and the outline.
      {land(R"({"number":"1","at":[0,0],"size":[1,1]},{"at":[0,0],"size":[1,1],"kind":"tht"})",
            R"("body":[-1,1,1])"),
       "Pad 2 (unnumbered): a hole needs a `drill` or `slot`."},
      {land(R"({"number":"1","at":[0,0],"size":[1,1]})", R"("body":[1,1,200])"),
       "`body` must be [length, width, height] in mm."},
      {land(R"({"number":"1","at":[0,0],"size":[1,1]})", R"("outline":"d-shape","body":[2,3,1])"),
       "A `d-shape` body is round: its width (Y) is above 0 and at most its length (X), the "
       "diameter."},
  };
  for (const Refusal& r : rows) {
    const BuildResult got = maker_generators_build(r.record);
    ASSERT_FALSE(got.has_value()) << r.record;
    EXPECT_EQ(got.error(), r.sentence) << r.record;
  }
}

// ---- names and texts ----

struct MakerGeneratorsNamed {
  std::string record;
  const char* name;
  const char* aliases;  // joined with "|"
  const char* description;
};

const MakerGeneratorsNamed NAMES[] = {
    {R"({"generator":"crystal-smd","params":{"package":"3225-4"}})", "XTAL3225X80-4",
     "Crystal_SMD_3225-4Pin_3.2x2.5mm",
     "4-pad ceramic SMD crystal, 3.2x2.5 mm, manufacturer's land pattern"},
    {R"({"generator":"crystal-smd","params":{"package":"3225-4","pads":4}})", "XTAL3225X80-4",
     "Crystal_SMD_3225-4Pin_3.2x2.5mm",
     "4-pad ceramic SMD crystal, 3.2x2.5 mm, manufacturer's land pattern"},
    {R"({"generator":"crystal-smd","params":{"package":"3225-4","body":[3.0,2.0,0.7]}})",
     "XTAL3020X70-4", "Crystal_SMD_3020-4Pin_3x2mm",
     "4-pad ceramic SMD crystal, 3x2 mm, manufacturer's land pattern"},
    {R"({"generator":"crystal-smd","params":{"package":"2520-4"}})", "XTAL2521X55-4",
     "Crystal_SMD_2520-4Pin_2.5x2.0mm",
     "4-pad ceramic SMD crystal, 2.5x2.05 mm, manufacturer's land pattern"},
    {R"({"generator":"crystal-smd","params":{"package":"2520-4","density":"nominal","pads":4}})",
     "XTAL2521X55-4", "Crystal_SMD_2521-4Pin_2.5x2.05mm",
     "4-pad ceramic SMD crystal, 2.5x2.05 mm, manufacturer's land pattern"},
    {R"({"generator":"crystal-smd","params":{"package":"3215-2"}})", "XTAL3215X80-2",
     "Crystal_SMD_3215-2Pin_3.2x1.5mm",
     "2-pad ceramic SMD crystal, 3.2x1.5 mm, manufacturer's land pattern"},
    {R"({"generator":"crystal-hc49-smd","params":{"package":"HC-49S-SMD","padPitch":10}})",
     "XTALHC49SMD114X380", "Crystal_SMD_HC49-SD",
     "HC-49 SMD crystal, 11.4x4.8 mm can, manufacturer's land pattern"},
    {R"({"generator":"crystal-hc49-smd","params":{"padSize":[4,2],"padPitch":8,"body":[10,4,3.25]}})",
     "XTALHC49SMD100X325", "Crystal_SMD_HC49-SD",
     "HC-49 SMD crystal, 10x4 mm can, manufacturer's land pattern"},
    {R"({"generator":"tactile-switch","params":{"package":"6x6-tht","drill":0.8}})",
     "SW_TACT_6x6_THT", "", "6x6 mm through-hole tactile switch (Omron B3F)"},
    {R"({"generator":"tactile-switch","params":{"package":"5.1x5.1-smd"}})", "SW_TACT_5.1x5.1_SMD",
     "", "5.1x5.1 mm SMD tactile switch (XKB TS-1187A), manufacturer's land pattern"},
    {R"({"generator":"tactile-switch","params":{"package":"4x3-smd"}})", "SW_TACT_3.9x3_SMD", "",
     "3.9x3 mm SMD tactile switch (XUNPU TS-1088), manufacturer's land pattern"},
    {R"({"generator":"tactile-switch","params":{"package":"6x6-smd"}})", "SW_TACT_6x6_SMD", "",
     "6x6 mm SMD tactile switch (HYP 1TS009A), manufacturer's land pattern"},
    {R"({"generator":"tactile-switch","params":{"terminals":[["1",[-2,0]],["2",[2,0]]],"padSize":[1.5,1],"drill":0.9,"body":[4.5,4.5,3]}})",
     "SW_TACT_4.5x4.5_THT", "", "Tactile switch, manufacturer's land pattern"},
    {R"({"generator":"dpak","params":{"package":"TO-252"}})", "TO229P1010X230-3", "TO-252-2|DPAK",
     "TO-252-2 (DPAK), two leads and the tab (pin 2), ST DPAK recommended footprint (DS0425 Table "
     "24)"},
    {R"({"generator":"dpak","params":{"package":"TO-263-2","density":"nominal"}})",
     "TO254P1543X450-3", "TO-263-2|D2PAK",
     "TO-263-2 (D2PAK), two leads and the tab (pin 2), ST D2PAK recommended footprint (DS0422 "
     "Figure 46)"},
    {R"({"generator":"sot89","params":{}})", "SOT150P410X150-3", "SOT-89-3",
     "SOT-89-3, 3 leads with the middle one on the tab, Microchip recommended land pattern "
     "(C04-2029C)"},
    {R"({"generator":"sot223","params":{}})", "SOT230P700X175-4", "SOT-223-3_TabPin2",
     "SOT-223, 3 leads and a tab, onsemi recommended footprint"},
    {R"({"generator":"electrolytic","params":{"size":"6.3 \u00d7 5.4"}})", "CAPAE660X540",
     "CP_Elec_6.3x5.4", "SMD aluminum electrolytic, 6.3x5.4 mm can, manufacturer's land pattern"},
    {R"({"generator":"electrolytic","params":{"size":"10x10"}})", "CAPAE1030X1000", "CP_Elec_10x10",
     "SMD aluminum electrolytic, 10x10 mm can, manufacturer's land pattern"},
    {R"({"generator":"power-inductor","params":{"series":"SWPA4030SS"}})", "INDPP4040X300",
     "L_4x4mm_H3mm", "SMD power inductor, 4x4x3 mm, manufacturer's land pattern"},
    {R"({"generator":"power-inductor","params":{"series":"SWPA252012"}})", "INDPP2520X120",
     "L_2.5x2mm_H1.2mm", "SMD power inductor, 2.5x2x1.2 mm, manufacturer's land pattern"},
    {R"({"generator":"power-inductor","params":{"body":[0.8,8,1],"padSize":[0.2,1],"padPitch":0.5}})",
     "INDPP0880X100", "L_0.8x8mm_H1mm",
     "SMD power inductor, 0.8x8x1 mm, manufacturer's land pattern"},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":4}})",
     "PinHeader_1x04_P2.54mm_Vertical", "", "Pin header 1x4, 2.54 mm pitch, straight"},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"rows":2,"pinsPerRow":5,"socket":true}})",
     "PinSocket_2x05_P2.54mm_Vertical", "", "Pin socket 2x5, 2.54 mm pitch, straight"},
    {R"({"generator":"pin-header","params":{"pitch":2.0000000001,"pinsPerRow":12,"style":"horizontal"}})",
     "PinHeader_1x12_P2.00mm_Horizontal", "",
     "Pin header 1x12, 2.0000000001 mm pitch, right-angle"},
    {R"({"generator":"pin-header","params":{"pitch":1.27,"pinsPerRow":3,"style":"smd","pin1Right":true}})",
     "PinHeader_1x03_P1.27mm_Vertical_SMD_Pin1Right", "",
     "Pin header 1x3, 1.27 mm pitch, straight, surface mount"},
    {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":3,"style":"smd"}})",
     "PinHeader_1x03_P2.54mm_Vertical_SMD_Pin1Left", "",
     "Pin header 1x3, 2.54 mm pitch, straight, surface mount"},
    {R"({"generator":"pin-header","params":{"pitch":2.0,"rows":2,"pinsPerRow":40,"style":"smd","socket":true}})",
     "PinSocket_2x40_P2.00mm_Vertical_SMD", "",
     "Pin socket 2x40, 2 mm pitch, straight, surface mount"},
    {R"({"generator":"jst","params":{"series":"PH","pins":2}})",
     "JST_PH_B2B-PH-K_1x02_P2.00mm_Vertical", "", "JST PH B2B-PH-K, 2 pins, 2 mm pitch, top entry"},
    {R"({"generator":"jst","params":{"series":"XH","pins":12,"style":"horizontal"}})",
     "JST_XH_S12B-XH-A_1x12_P2.50mm_Horizontal", "",
     "JST XH S12B-XH-A, 12 pins, 2.5 mm pitch, side entry"},
    {R"({"generator":"jst","params":{"series":"SH","pins":4,"style":"smd"}})",
     "JST_SH_SM04B-SRSS-TB_1x04-1MP_P1.00mm_Horizontal", "",
     "JST SH SM04B-SRSS-TB, 4 pins and fixing pads, 1 mm pitch, side entry"},
    {R"({"generator":"jst","params":{"series":"SH","pins":1}})",
     "JST_SH_BM01B-SRSS-TB_1x01-1MP_P1.00mm_Vertical", "",
     "JST SH BM01B-SRSS-TB, 1 pins and fixing pads, 1 mm pitch, top entry"},
    {R"({"generator":"jst","params":{"series":"GH","pins":16}})",
     "JST_GH_BM16B-GHS-TBT_1x16-1MP_P1.25mm_Vertical", "",
     "JST GH BM16B-GHS-TBT, 16 pins and fixing pads, 1.25 mm pitch, top entry"},
    {R"({"generator":"jst","params":{"series":"GH","pins":3,"style":"horizontal"}})",
     "JST_GH_SM03B-GHS-TB_1x03-1MP_P1.25mm_Horizontal", "",
     "JST GH SM03B-GHS-TB, 3 pins and fixing pads, 1.25 mm pitch, side entry"},
    {R"({"generator":"screw-terminal","params":{"pitch":5.08,"pins":2}})",
     "TerminalBlock_1x02_P5.08mm", "", "Screw terminal block, 2 positions, 5.08 mm pitch"},
    {R"({"generator":"screw-terminal","params":{"pitch":3.5,"pins":2,"drill":1.5}})",
     "TerminalBlock_1x02_P3.50mm_Drill1.5mm_Pad3mm", "",
     "Screw terminal block, 2 positions, 3.5 mm pitch"},
    {R"({"generator":"screw-terminal","params":{"pitch":5.0,"pins":16,"pad":2.5}})",
     "TerminalBlock_1x16_P5.00mm_Drill1.3mm_Pad2.5mm", "",
     "Screw terminal block, 16 positions, 5 mm pitch"},
    {R"({"generator":"d-sub","params":[25]})",
     "DSUB-25_Pins_Horizontal_P2.77x2.84mm_EdgePinOffset7.70mm_Housed_MountingHolesOffset9.12mm",
     "",
     "D-sub, 25 pins (male), right angle, through hole with board locks, 7.7 mm from the front row "
     "to the board edge"},
    {R"({"generator":"d-sub","params":{"pins":15,"socket":true,"edgePinOffset":8,"mountingHolesOffset":0}})",
     "DSUB-15_Socket_Horizontal_P2.77x2.84mm_EdgePinOffset8.00mm_Housed_MountingHolesOffset0.00mm",
     "",
     "D-sub, 15 sockets (female), right angle, through hole with board locks, 8 mm from the front "
     "row to the board edge"},
    {R"({"generator":"mounting-hole","params":{"size":"M3","style":"platedVias"}})",
     "MountingHole_3.2mm_M3_Pad_Via", "", "Mounting hole for M3 screws, \u00f83.2 mm, plated"},
    {R"({"generator":"mounting-hole","params":{"size":"M2.5","style":"plated"}})",
     "MountingHole_2.7mm_M2.5_Pad", "", "Mounting hole for M2.5 screws, \u00f82.7 mm, plated"},
    {R"({"generator":"mounting-hole","params":{"size":"M4"}})", "MountingHole_4.3mm_M4", "",
     "Mounting hole for M4 screws, \u00f84.3 mm, not plated"},
    {R"({"generator":"fiducial","params":{}})", "Fiducial_1mm_Mask2mm", "",
     "Fiducial, \u00f81 mm copper in a \u00f82 mm mask opening"},
    {R"({"generator":"fiducial","params":{"copper":0.5,"mask":0.5,"local":true}})",
     "Fiducial_0.5mm_Mask0.5mm", "",
     "Fiducial, \u00f80.5 mm copper in a \u00f80.5 mm mask opening"},
    {R"({"generator":"test-point","params":{}})", "TestPoint_Pad_D1.0mm", "",
     "Test point, \u00f81 mm pad"},
    {R"({"generator":"test-point","params":{"diameter":2.5}})", "TestPoint_Pad_D2.5mm", "",
     "Test point, \u00f82.5 mm pad"},
    {R"({"generator":"test-point","params":{"diameter":1.5,"drill":1.19}})",
     "TestPoint_THTPad_D1.5mm_Drill1.19mm", "", "Test point, \u00f81.5 mm pad"},
    {R"({"generator":"test-point","params":{"diameter":5,"drill":0.8}})",
     "TestPoint_THTPad_D5.0mm_Drill0.8mm", "", "Test point, \u00f85 mm pad"},
    {R"({"generator":"solder-jumper","params":{"pads":3}})", "SolderJumper-3_P1.3mm_Open", "",
     "3-pad solder jumper, open"},
    {R"({"generator":"solder-jumper","params":[2]})", "SolderJumper-2_P1.3mm_Open", "",
     "2-pad solder jumper, open"},
    {R"({"generator":"rotary-encoder","params":{"model":"EC11E"}})",
     "RotaryEncoder_Alps_EC11E_Vertical_H20mm", "",
     "Rotary encoder, vertical shaft, without push switch, Alps EC11E, manufacturer's layout"},
    {R"({"generator":"barrel-jack","params":["PJ-002A"]})", "BarrelJack_SameSky_PJ-002A", "",
     "DC barrel jack, 5.5 \u00d7 2.1 mm plug, Same Sky PJ-002A, manufacturer's layout"},
    {R"({"generator":"usb-c","params":{"model":"HRO-TYPE-C-31-M-12"}})",
     "USB_C_Receptacle_HRO_TYPE-C-31-M-12", "",
     "USB Type-C 16-pin receptacle (USB 2.0), Korean Hroparts TYPE-C-31-M-12, manufacturer's "
     "layout (2020-12-08)"},
    {land(R"({"number":"1","at":[0,0],"size":[1,1]})", R"("name":" My part ","aliases":["A","B"])"),
     " My part ", "A|B", "Manufacturer's land pattern: Datasheet fig. 3"},
};

TEST(MakerGenerators, NamesAliasesAndDescriptions) {
  for (const MakerGeneratorsNamed& n : NAMES) {
    const Footprint fp = built(n.record);
    EXPECT_EQ(fp.name, n.name) << n.record;
    std::string aliases;
    for (const std::string& a : fp.aliases) aliases += (aliases.empty() ? "" : "|") + a;
    EXPECT_EQ(aliases, n.aliases) << n.record;
    EXPECT_EQ(fp.description, n.description) << n.record;
  }
}

// ---- pads and sketches of the edge cases ----

struct PadCase {
  std::string record;
  std::vector<std::string> pads;
};

TEST(MakerGenerators, PadsOfTheEdgeCases) {
  const PadCase rows[] = {
      {R"({"generator":"crystal-smd","params":{"package":"3225-4"}})",
       {"1 smd roundrect -1.15,-0.875 1.3x1.05 k0.238095",
        "2 smd roundrect 1.15,-0.875 1.3x1.05 k0.238095",
        "3 smd roundrect 1.15,0.875 1.3x1.05 k0.238095",
        "4 smd roundrect -1.15,0.875 1.3x1.05 k0.238095"}},
      {R"({"generator":"crystal-smd","params":{"package":"2016-4","terminalsOnly":true}})",
       {"1 smd roundrect -0.7,-0.55 0.9x0.8 k0.25", " smd roundrect 0.7,-0.55 0.9x0.8 k0.25",
        "2 smd roundrect 0.7,0.55 0.9x0.8 k0.25", " smd roundrect -0.7,0.55 0.9x0.8 k0.25"}},
      {R"({"generator":"crystal-smd","params":{"pads":2,"padSize":[1,5],"padPitch":[2,1],"body":[3,1,1]}})",
       {"1 smd roundrect -1,0 1x5 k0.25", "2 smd roundrect 1,0 1x5 k0.25"}},
      {R"({"generator":"crystal-hc49-smd","params":{"package":"HC-49S-SMD","padPitch":10}})",
       {"1 smd roundrect -5,0 5.5x2 k0.125", "2 smd roundrect 5,0 5.5x2 k0.125"}},
      {R"({"generator":"tactile-switch","params":{"package":"6x6-tht","drill":0.8}})",
       {"1 tht circle -3.25,2.25 2x2 d1.1", "1 tht circle 3.25,2.25 2x2 d1.1",
        "2 tht circle -3.25,-2.25 2x2 d1.1", "2 tht circle 3.25,-2.25 2x2 d1.1"}},
      {R"({"generator":"tactile-switch","params":{"terminals":[["1",[-2,0]],["2",[2,0]]],"padSize":[1.5,1],"drill":0.9,"body":[4.5,4.5,3]}})",
       {"1 tht circle -2,0 1.5x1.5 d0.9", "2 tht circle 2,0 1.5x1.5 d0.9"}},
      {R"({"generator":"tactile-switch","params":{"package":"4x3-smd"}})",
       {"1 smd rect -2.225,0 1.05x2", "2 smd rect 2.225,0 1.05x2"}},
      {R"({"generator":"electrolytic","params":{"size":"10X10","padPitch":9}})",
       {"1 smd roundrect -4.5,0 4x2.5 k0.1", "2 smd roundrect 4.5,0 4x2.5 k0.1"}},
      {R"({"generator":"electrolytic","params":{"size":"6.30x5.40"}})",
       {"1 smd roundrect -2.7,0 3.5x1.6 k0.15625", "2 smd roundrect 2.7,0 3.5x1.6 k0.15625"}},
      {R"({"generator":"power-inductor","params":{"series":"SWPA8040","body":[8,8,5]}})",
       {"1 smd roundrect -3,0 2.2x7.5 k0.113636", "2 smd roundrect 3,0 2.2x7.5 k0.113636"}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":1}})",
       {"1 tht rect 0,0 1.7x1.7 d1"}},
      {R"({"generator":"pin-header","params":{"pitch":1.27,"rows":2,"pinsPerRow":2}})",
       {"1 tht rect 0,0 1x1 d0.65", "2 tht circle 1.27,0 1x1 d0.65",
        "3 tht circle 0,-1.27 1x1 d0.65", "4 tht circle 1.27,-1.27 1x1 d0.65"}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":3,"style":"smd"}})",
       {"1 smd roundrect -1.655,2.54 2.51x1 k0.25", "2 smd roundrect 1.655,0 2.51x1 k0.25",
        "3 smd roundrect -1.655,-2.54 2.51x1 k0.25"}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":2,"style":"smd","pin1Right":true,"socket":true}})",
       {"1 smd roundrect 1.65,1.27 1.9x1 k0.25", "2 smd roundrect -1.65,-1.27 1.9x1 k0.25"}},
      {R"({"generator":"pin-header","params":{"pitch":2.0,"rows":2,"pinsPerRow":1,"style":"smd","socket":true}})",
       {"1 smd roundrect 3.125,0 2.75x1 k0.25", "2 smd roundrect -3.125,0 2.75x1 k0.25"}},
      {R"({"generator":"pin-header","params":{"pitch":2.0,"rows":2,"pinsPerRow":1,"style":"smd"}})",
       {"1 smd roundrect -2.085,0 2.58x1 k0.25", "2 smd roundrect 2.085,0 2.58x1 k0.25"}},
      {R"({"generator":"jst","params":{"series":"PH","pins":2}})",
       {"1 tht roundrect 0,0 1.3x1.75 d0.75 k0.192308", "2 tht oval 2,0 1.3x1.75 d0.75"}},
      {R"({"generator":"jst","params":{"series":"XH","pins":1,"style":"smd"}})",
       {"1 tht roundrect 0,0 1.7x2 d1 k0.147059"}},
      {R"({"generator":"jst","params":{"series":"SH","pins":4,"style":"horizontal"}})",
       {"1 smd roundrect -1.5,2 0.6x1.55 k0.25", "2 smd roundrect -0.5,2 0.6x1.55 k0.25",
        "3 smd roundrect 0.5,2 0.6x1.55 k0.25", "4 smd roundrect 1.5,2 0.6x1.55 k0.25",
        "MP smd roundrect -2.8,-1.875 1.2x1.8 k0.208333 mechanical",
        "MP smd roundrect 2.8,-1.875 1.2x1.8 k0.208333 mechanical"}},
      {R"({"generator":"jst","params":{"series":"GH","pins":2}})",
       {"1 smd roundrect -0.625,-1.95 0.6x1.7 k0.25", "2 smd roundrect 0.625,-1.95 0.6x1.7 k0.25",
        "MP smd roundrect -2.475,1.4 1x2.8 k0.25 mechanical",
        "MP smd roundrect 2.475,1.4 1x2.8 k0.25 mechanical"}},
      {R"({"generator":"screw-terminal","params":{"pitch":5.08,"pins":2}})",
       {"1 tht roundrect 0,0 2.6x2.6 d1.3 k0.096154", "2 tht circle 5.08,0 2.6x2.6 d1.3"}},
      {R"({"generator":"d-sub","params":{"pins":9,"socket":true}})",
       {"1 tht rect 0,0 1.6x1.6 d1", "2 tht circle -2.77,0 1.6x1.6 d1",
        "3 tht circle -5.54,0 1.6x1.6 d1", "4 tht circle -8.31,0 1.6x1.6 d1",
        "5 tht circle -11.08,0 1.6x1.6 d1", "6 tht circle -1.385,-2.84 1.6x1.6 d1",
        "7 tht circle -4.155,-2.84 1.6x1.6 d1", "8 tht circle -6.925,-2.84 1.6x1.6 d1",
        "9 tht circle -9.695,-2.84 1.6x1.6 d1", "SH tht circle -18.04,-1.42 4x4 d3.2 mechanical",
        "SH tht circle 6.96,-1.42 4x4 d3.2 mechanical"}},
      {R"({"generator":"mounting-hole","params":{"size":"M3","style":"platedVias"}})",
       {"1 tht circle 0,0 6.4x6.4 d3.2", "1 tht circle 2.4,0 0.8x0.8 d0.5",
        "1 tht circle 1.697,1.697 0.8x0.8 d0.5", "1 tht circle 0,2.4 0.8x0.8 d0.5",
        "1 tht circle -1.697,1.697 0.8x0.8 d0.5", "1 tht circle -2.4,0 0.8x0.8 d0.5",
        "1 tht circle -1.697,-1.697 0.8x0.8 d0.5", "1 tht circle 0,-2.4 0.8x0.8 d0.5",
        "1 tht circle 1.697,-1.697 0.8x0.8 d0.5"}},
      {R"({"generator":"mounting-hole","params":{"size":"M2.5"}})",
       {" npth circle 0,0 2.7x2.7 d2.7"}},
      {R"({"generator":"fiducial","params":{"copper":1,"mask":1}})",
       {" smd circle 0,0 1x1 fiducialGlobal"}},
      {R"({"generator":"test-point","params":{"diameter":1.5,"drill":1.19}})",
       {"1 tht circle 0,0 1.5x1.5 d1.19 testPoint"}},
      {R"({"generator":"solder-jumper","params":{"pads":2}})",
       {"1 smd rect -0.65,0 1x1.5", "2 smd rect 0.65,0 1x1.5"}},
      // Land patterns: holes, rotation, paste.
      {land(
           R"({"at":[0,0],"size":[5,5],"kind":"npth","drill":3},{"at":[1,1],"size":[9,9],"shape":"rect","kind":"npth","slot":[1,2]})"),
       {" npth circle 0,0 3x3 d3", " npth oval 1,1 1x2 s1x2"}},
      {land(
           R"({"number":"1","at":[0.0004,-0.0004],"size":[1.0005,2],"rotation":-90.0006,"mechanical":true},{"number":"2","at":[3,0],"size":[2,1],"kind":"tht","slot":[0.5,0.8],"rotation":725,"shape":"oval"})"),
       {"1 smd roundrect 0,0 1.001x2 r269.999 k0.24975 mechanical",
        "2 tht oval 3,0 2x1 s0.5x0.8 r5"}},
      {land(
           R"({"number":"1","at":[0,0],"size":[2,2],"shape":"rect","exposed":true,"pasteCoverage":1})"),
       {"1 smd rect 0,0 2x2 heatsink", " smd roundrect 0,0 2x2 k0.125"}},
      {land(
           R"({"number":"1","at":[1,1],"size":[2,2],"pasteWindows":[{"at":[0.5,1],"size":[1,1]},{"at":[1.5,1],"size":[1,2]}]})"),
       {"1 smd roundrect 1,1 2x2 k0.125", " smd roundrect 0.5,1 1x1 k0.25",
        " smd roundrect 1.5,1 1x2 k0.25"}},
  };
  for (const PadCase& c : rows) EXPECT_EQ(pad_lines(built(c.record)), c.pads) << c.record;
}

TEST(MakerGenerators, LayersZonesAndMasks) {
  const Footprint dpak = built(R"({"generator":"dpak","params":{"package":"DPAK"}})");
  EXPECT_EQ(layers_of(dpak.pads[1]), "F.Cu F.Mask");
  EXPECT_EQ(dpak.pads[1].zone_connection, ZoneConnection::solid);
  // The four windows cover 80 % of the tab.
  double paste = 0;
  for (std::size_t i = 3; i < 7; ++i) {
    EXPECT_EQ(layers_of(dpak.pads[i]), "F.Paste");
    paste += dpak.pads[i].size[0] * dpak.pads[i].size[1];
  }
  EXPECT_NEAR(paste / (6.7 * 6.7), 0.8, 1e-3);

  const Footprint fid = built(R"({"generator":"fiducial","params":{}})");
  EXPECT_EQ(layers_of(fid.pads[0]), "F.Cu F.Mask");
  EXPECT_EQ(fid.pads[0].mask_margin, 0.5);
  const Footprint tp = built(R"({"generator":"test-point","params":{}})");
  EXPECT_EQ(layers_of(tp.pads[0]), "F.Cu F.Mask");
  EXPECT_EQ(tp.attributes.mount, Mount::smd);
  const Footprint tht_tp = built(R"({"generator":"test-point","params":{"diameter":2,"drill":1}})");
  EXPECT_EQ(layers_of(tht_tp.pads[0]), "*.Cu *.Mask");
  EXPECT_EQ(tht_tp.attributes.mount, Mount::through_hole);
  const Footprint jumper = built(R"({"generator":"solder-jumper","params":{"pads":3}})");
  EXPECT_EQ(layers_of(jumper.pads[2]), "F.Cu F.Mask");
  EXPECT_EQ(jumper.body->size, (Vec3{3.6, 1.5, 0}));
  EXPECT_EQ(built(R"({"generator":"solder-jumper","params":{"pads":2}})").body->size,
            (Vec3{2.3, 1.5, 0}));
  const Footprint vias =
      built(R"({"generator":"mounting-hole","params":{"size":"M3","style":"platedVias"}})");
  for (const Pad& p : vias.pads) EXPECT_EQ(p.zone_connection, ZoneConnection::solid);
  EXPECT_FALSE(
      built(R"({"generator":"mounting-hole","params":{"size":"M3"}})").pads[0].zone_connection);
  const Footprint sot223 = built(R"({"generator":"sot223","params":{}})");
  EXPECT_EQ(sot223.pads[3].number, "2");
  EXPECT_EQ(layers_of(sot223.pads[3]), "F.Cu F.Mask F.Paste");
  EXPECT_FALSE(sot223.pads[3].zone_connection);
}

TEST(MakerGenerators, AttributesOfTheBodilessFootprints) {
  struct Row {
    const char* record;
    Mount mount;
  };
  const Row rows[] = {
      {R"({"generator":"mounting-hole","params":{"size":"M2"}})", Mount::unspecified},
      {R"({"generator":"fiducial","params":{}})", Mount::unspecified},
      {R"({"generator":"test-point","params":{}})", Mount::smd},
      {R"({"generator":"test-point","params":{"drill":0.5}})", Mount::through_hole},
      {R"({"generator":"tag-connect","params":{"model":"TC2030-IDC-NL"}})", Mount::unspecified},
      {R"({"generator":"solder-jumper","params":{"pads":2}})", Mount::unspecified},
  };
  for (const Row& r : rows) {
    const Footprint fp = built(r.record);
    EXPECT_EQ(fp.attributes.mount, r.mount) << r.record;
    EXPECT_TRUE(fp.attributes.exclude_from_bom) << r.record;
    EXPECT_EQ(fp.attributes.exclude_from_position, r.mount == Mount::unspecified) << r.record;
    EXPECT_FALSE(fp.pin1) << r.record;
    EXPECT_EQ(fp.body->family, BodyFamily::none) << r.record;
  }
}

TEST(MakerGenerators, MarksBodiesAndCourtyardPoints) {
  const Footprint xtal = built(R"({"generator":"crystal-smd","params":{"package":"3225-4"}})");
  EXPECT_EQ(xtal.pin1, (Point{-2.075, -0.875}));
  // The extra point at -2.46 and the margin put the left edge at -2.71.
  EXPECT_EQ(xtal.courtyard[0][0], -2.71);
  const auto* fab = std::get_if<GraphicPolygon>(&xtal.graphics[0]);
  ASSERT_TRUE(fab);
  EXPECT_EQ(fab->points.size(), 5u);  // the -X/-Y corner cut

  const Footprint dpak = built(R"({"generator":"dpak","params":{"package":"DPAK"}})");
  EXPECT_EQ(dpak.pin1, (Point{-5.15, 3.375}));
  EXPECT_EQ(dpak.courtyard[2], (Point{5.1, 4.01}));  // the tab and the tail at (-5.15, 3.76)
  EXPECT_EQ(dpak.body->leads, (Leads{4.6, 10.1, 0.8, 2.9, 3}));
  const Footprint d2pak = built(R"({"generator":"dpak","params":{"package":"TO-263"}})");
  EXPECT_EQ(d2pak.body->leads, (Leads{5.08, 15.43, 0.8, 4.94, 3}));
  const Footprint sot89 = built(R"({"generator":"sot89","params":{}})");
  EXPECT_EQ(sot89.pin1, (Point{-1.95, 2.225}));
  const Bounds tab = bounds(sot89.pads[1]);
  EXPECT_NEAR(tab.min_x, -2.601, 1e-12);
  EXPECT_NEAR(tab.max_x, 2.0, 1e-12);

  const Footprint cap = built(R"({"generator":"electrolytic","params":{"size":"6.3x5.4"}})");
  EXPECT_EQ(cap.body->size, (Vec3{6.6, 6.6, 5.4}));
  EXPECT_EQ(cap.pin1, (Point{-4.775, 0}));  // the bar 0.325 left of -4.45

  const Footprint one =
      built(R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":1}})");
  EXPECT_EQ(one.body->size, (Vec3{2.54, 2.54, 8.5}));
  EXPECT_EQ(one.body->offset, (Point{0, 0}));
  const Footprint right = built(
      R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":3,"style":"horizontal"}})");
  EXPECT_EQ(right.body->size, (Vec3{2.54, 7.62, 2.54}));
  EXPECT_EQ(right.body->offset, (Point{2.77, -2.54}));
  EXPECT_EQ(right.courtyard[1][0], 10.29);  // the tail point at 10.04 plus the margin
  const Footprint socket = built(
      R"({"generator":"pin-header","params":{"pitch":2.0,"rows":2,"pinsPerRow":1,"style":"smd","socket":true}})");
  const auto* cut = std::get_if<GraphicPolygon>(&socket.graphics[0]);
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->points.size(), 5u);
  EXPECT_EQ(cut->points[0], (Point{-2, 1}));  // -X/+Y kept, +X/+Y cut
  EXPECT_LT(cut->points[1][0], 2);

  const Footprint ph = built(R"({"generator":"jst","params":{"series":"PH","pins":2}})");
  EXPECT_EQ(ph.body->size, (Vec3{5.9, 4.5, 6.0}));
  EXPECT_EQ(ph.body->offset, (Point{1, -0.55}));
  EXPECT_EQ(ph.body->family, BodyFamily::shrouded);
  const Footprint sh =
      built(R"({"generator":"jst","params":{"series":"SH","pins":4,"style":"horizontal"}})");
  EXPECT_EQ(sh.body->size, (Vec3{6.0, 4.25, 2.95}));
  EXPECT_EQ(sh.body->offset, (Point{0, -0.45}));
  const Footprint block =
      built(R"({"generator":"screw-terminal","params":{"pitch":5.08,"pins":2}})");
  EXPECT_EQ(block.body->size, (Vec3{10.16, 9.8, 10.0}));
  EXPECT_EQ(block.body->offset, (Point{2.54, 0.3}));

  const Footprint dsub = built(R"({"generator":"d-sub","params":{"pins":9}})");
  EXPECT_EQ(dsub.courtyard[0][1], -17.54);  // the point at -17.04 and the 0.5 margin
  const Footprint usbc = built(R"({"generator":"usb-c","params":{"model":"HRO-TYPE-C-31-M-12"}})");
  EXPECT_EQ(usbc.courtyard[0][1], -6.04);
  const Footprint tag = built(R"({"generator":"tag-connect","params":{"model":"TC2030-IDC-NL"}})");
  EXPECT_EQ(tag.courtyard, (std::vector<Point>{{-3.5, -2}, {3.5, -2}, {3.5, 2}, {-3.5, 2}}));
}

TEST(MakerGenerators, FiducialKeepout) {
  const Footprint fp = built(R"({"generator":"fiducial","params":{}})");
  ASSERT_EQ(fp.keepouts.size(), 1u);
  const Keepout& k = fp.keepouts[0];
  EXPECT_EQ(k.layers, std::vector<Layer>{Layer::f_cu});
  EXPECT_TRUE(k.no_tracks && k.no_vias && k.no_copper_pour);
  EXPECT_FALSE(k.no_pads || k.no_footprints);
  EXPECT_EQ(k.polygon, circle_points(32, 1.1 / 0.9951847266721969, 0, 32));
  EXPECT_EQ(k.polygon[0], (Point{1.105, 0}));
  // Every side touches the circle of radius 1.1 (to the 0.001 mm grid).
  for (std::size_t i = 0; i < 32; ++i) {
    const Point a = k.polygon[i];
    const Point b = k.polygon[(i + 1) % 32];
    const double mx = (a[0] + b[0]) / 2, my = (a[1] + b[1]) / 2;
    EXPECT_NEAR(std::hypot(mx, my), 1.1, 1.5e-3);
  }
  // The wider mask sets the radius: 2 / 2 + 0.1 beats 0.5 / 2 + 0.6.
  const Footprint wide = built(R"({"generator":"fiducial","params":{"copper":0.5,"mask":2}})");
  EXPECT_EQ(wide.keepouts[0].polygon, circle_points(32, 1.1 / 0.9951847266721969, 0, 32));
}

TEST(MakerGenerators, MicroBShellOutlinesRunCounterClockwise) {
  const Footprint fp =
      built(R"({"generator":"usb-micro-b","params":{"model":"XKB-U254-051T-4BH83-F1S"}})");
  int custom = 0;
  for (const Pad& p : fp.pads) {
    if (p.shape != PadShape::custom) continue;
    ++custom;
    double area = 0;
    for (std::size_t i = 0; i < p.polygon.size(); ++i) {
      const Point& a = p.polygon[i];
      const Point& b = p.polygon[(i + 1) % p.polygon.size()];
      area += a[0] * b[1] - b[0] * a[1];
    }
    EXPECT_NEAR(area / 2, 2.785, 1e-12);
  }
  EXPECT_EQ(custom, 2);
}

TEST(LandPattern, RingsMarksMountsAndKeepouts) {
  // A ring with exactly 0.1 mm of copper is accepted; two halves keep paste.
  const Footprint thin =
      built(land(R"({"number":"1","at":[0,0],"size":[1,1],"shape":"circle","inner":0.8})"));
  ASSERT_EQ(thin.pads.size(), 2u);
  for (const Pad& half : thin.pads) {
    EXPECT_EQ(half.shape, PadShape::custom);
    EXPECT_EQ(half.polygon.size(), 26u);
    EXPECT_EQ(layers_of(half), "F.Cu F.Mask F.Paste");
  }
  EXPECT_EQ(thin.pads[0].polygon.front(), (Point{0.5, 0}));
  EXPECT_EQ(thin.pads[0].polygon[12], (Point{-0.5, 0}));
  EXPECT_EQ(thin.pads[0].polygon[13], (Point{-0.4, 0}));
  EXPECT_EQ(thin.pads[1].polygon.front(), (Point{-0.5, 0}));

  // With a gap: halves without paste, then four quarters on F.Paste.
  const Footprint split = built(land(
      R"({"number":"1","at":[1,0],"size":[3,3],"shape":"circle","inner":1.2,"pasteGap":0.3})"));
  ASSERT_EQ(split.pads.size(), 6u);
  EXPECT_EQ(layers_of(split.pads[0]), "F.Cu F.Mask");
  for (std::size_t i = 2; i < 6; ++i) {
    EXPECT_EQ(layers_of(split.pads[i]), "F.Paste");
    EXPECT_EQ(split.pads[i].number, "");
    EXPECT_EQ(split.pads[i].at, (Point{1, 0}));
    EXPECT_EQ(split.pads[i].polygon.size(), 18u);
  }
  // Quarter 0 starts where the gap along +X ends: (R cos asin(g/2R), g/2).
  EXPECT_EQ(split.pads[2].polygon.front(),
            (Point{snap_mm(std::sqrt(1.5 * 1.5 - 0.15 * 0.15)), 0.15}));
  EXPECT_EQ(split.pads[2].polygon.back(), (Point{snap_mm(std::sqrt(0.36 - 0.0225)), 0.15}));

  // Mount derived from plated holes; bare holes alone leave it smd.
  EXPECT_EQ(built(land(R"({"number":"1","at":[0,0],"size":[2,2],"kind":"tht","drill":1})"))
                .attributes.mount,
            Mount::through_hole);
  EXPECT_EQ(
      built(
          land(
              R"({"number":"1","at":[0,0],"size":[1,1]},{"at":[2,0],"size":[1,1],"kind":"npth","drill":1})"))
          .attributes.mount,
      Mount::smd);
  EXPECT_EQ(built(land(R"({"number":"1","at":[0,0],"size":[1,1]})", R"("mount":"unspecified")"))
                .attributes.exclude_from_position,
            true);

  // pin1 top at (-2, 3): chamfer at -X/+Y, mark 0.275 above the pad.
  const Footprint top = built(land(
      R"({"number":"2","at":[2,3],"size":[1,1],"shape":"rect"},{"number":"1","at":[-2,3],"size":[1,1],"shape":"rect"})",
      R"("pin1":"top")"));
  EXPECT_EQ(top.pin1, (Point{-2, 3.775}));
  const auto* fab = std::get_if<GraphicPolygon>(&top.graphics[0]);
  ASSERT_TRUE(fab);
  ASSERT_EQ(fab->points.size(), 5u);
  EXPECT_EQ(fab->points[2], (Point{1, 0.5}));  // +X/+Y kept
  EXPECT_EQ(top.courtyard[2][1], 4.41);        // the tail at 4.16 plus the margin
  // Pad 1 below and right of the body: the +X/-Y corner, a sideways arrow.
  const Footprint left =
      built(land(R"({"number":"1","at":[2,-3],"size":[1,1],"shape":"rect"})", R"("pin1":"left")"));
  EXPECT_EQ(left.pin1, (Point{1.225, -3}));
  const auto* cut = std::get_if<GraphicPolygon>(&left.graphics[0]);
  EXPECT_EQ(cut->points[2], (Point{1, -0.25}));
  // No pad numbered exactly "1": no mark whatever pin1 says.
  EXPECT_FALSE(built(land(R"({"number":"A1","at":[0,0],"size":[1,1]})", R"("pin1":"bar")")).pin1);
  EXPECT_FALSE(built(land(R"({"number":"1","at":[0,0],"size":[1,1]})", R"("pin1":"none")")).pin1);
  // A bar with a bracket when copper lies to the right of pad 1.
  const Footprint bar = built(land(
      R"({"number":"1","at":[-1,0],"size":[0.5,0.5],"shape":"rect"},{"number":"2","at":[1,0],"size":[0.5,0.5],"shape":"rect"})",
      R"("pin1":"bar")"));
  EXPECT_EQ(bar.pin1, (Point{-1.575, 0}));

  // Keep-outs on both copper layers, corners ordered; keepInside widens.
  const Footprint kept = built(land(
      R"({"number":"1","at":[0,0],"size":[1,1]})",
      R"("keepouts":[{"from":[1,1],"to":[-1,-0.5],"noFootprints":true}],"keepInside":[[5,0]],"courtyard":0)"));
  ASSERT_EQ(kept.keepouts.size(), 1u);
  EXPECT_EQ(kept.keepouts[0].layers, (std::vector<Layer>{Layer::f_cu, Layer::b_cu}));
  EXPECT_EQ(kept.keepouts[0].polygon, (std::vector<Point>{{-1, -0.5}, {1, -0.5}, {1, 1}, {-1, 1}}));
  EXPECT_TRUE(kept.keepouts[0].no_pads && kept.keepouts[0].no_footprints);
  EXPECT_EQ(kept.courtyard[1][0], 5);

  // Windows that share an edge are accepted.
  EXPECT_TRUE(maker_generators_build(land(
      R"({"number":"1","at":[0,0],"size":[2,2],"pasteWindows":[{"at":[-0.5,0],"size":[1,1]},{"at":[0.5,0],"size":[1,1]}]})")));
  // pasteInset alone leaving exactly 0.3 mm, also on a rotated pad.
  const Footprint inset =
      built(land(R"({"number":"1","at":[0,0],"size":[1,0.5],"rotation":30,"pasteInset":0.1})"));
  EXPECT_EQ(inset.pads[0].paste_margin, -0.1);
  EXPECT_EQ(layers_of(inset.pads[0]), "F.Cu F.Mask F.Paste");
}

// ---- the fixed tables, transcribed apart from the code ----

nlohmann::json read_data(const std::string& file) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/" + file);
  return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST(MakerLayouts, PadTablesMatchTheTranscription) {
  const nlohmann::json data = read_data("maker_layouts.json");
  ASSERT_GE(data["footprints"].size(), 15u);
  for (const auto& entry : data["footprints"]) {
    const std::string record = entry["record"].dump();
    const Footprint fp = built(record);
    SCOPED_TRACE(record);
    EXPECT_EQ(fp.name, entry["name"].get<std::string>());
    EXPECT_EQ(nlohmann::json::parse(kv_json::to_json_text(fp.attributes.mount)), entry["mount"]);
    ASSERT_TRUE(fp.body);
    EXPECT_EQ(nlohmann::json::parse(kv_json::to_json_text(fp.body->family)),
              entry["body"]["family"]);
    EXPECT_EQ(nlohmann::json(fp.body->size), entry["body"]["size"]);
    EXPECT_EQ(nlohmann::json(fp.body->offset), entry["body"]["offset"]);
    if (entry.contains("courtyardLowerEdge")) {
      EXPECT_EQ(fp.courtyard[0][1], entry["courtyardLowerEdge"].get<double>());
    }
    const auto& pads = entry["pads"];
    ASSERT_EQ(fp.pads.size(), pads.size());
    for (std::size_t i = 0; i < pads.size(); ++i) {
      nlohmann::json want = pads[i][5];
      want["number"] = pads[i][0];
      want["type"] = pads[i][1];
      want["shape"] = pads[i][2];
      want["at"] = pads[i][3];
      want["size"] = pads[i][4];
      if (!want.contains("layers")) {
        want["layers"] = pads[i][1] == "smd" ? nlohmann::json{"F.Cu", "F.Mask", "F.Paste"}
                                             : nlohmann::json{"*.Cu", "*.Mask"};
      }
      EXPECT_EQ(nlohmann::json::parse(kv_json::to_json_text(fp.pads[i])), want) << "pad " << i;
    }
  }
}

TEST(MakerLayouts, SameOnEveryCallAndAfterTheRecordIsWrittenAndRead) {
  const char* records[] = {
      R"({"generator":"usb-c","params":{"model":"HRO-TYPE-C-31-M-12"}})",
      R"({"generator":"usb-micro-b","params":{"model":"XKB-U254-051T-4BH83-F1S"}})",
      R"({"generator":"usb-a","params":{"model":"DS1095-WNR0"}})",
      R"({"generator":"barrel-jack","params":{"model":"PJ-002A"}})",
      R"({"generator":"rj45","params":{"model":"HR911105A"}})",
      R"({"generator":"rotary-encoder","params":{"model":"EC11E-switch"}})",
      R"({"generator":"micro-sd","params":{"model":"DM3AT-SF-PEJM5"}})",
      R"({"generator":"sma","params":{"model":"BWSMA-KWE-Z001"}})",
      R"({"generator":"sot89","params":{}})",
      R"({"generator":"tag-connect","params":{"model":"TC2030-IDC-NL"}})",
      R"({"generator":"electrolytic","params":{"size":"8x10"}})",
      R"({"generator":"crystal-hc49-smd","params":{"package":"HC49-SD"}})",
  };
  for (const char* r : records) {
    const Footprint first = built(r);
    EXPECT_EQ(built(r), first) << r;
    auto g = kv_json::from_text<FootprintGenerator>(r);
    ASSERT_TRUE(g);
    auto back = kv_json::from_text<FootprintGenerator>(kv_json::to_json_text(*g));
    ASSERT_TRUE(back) << r;
    EXPECT_EQ(back->build(), first) << r;
  }
}

// ---- properties over random valid records ----

bool finite(const Footprint& fp) {
  kv_json::JsonSizeCounter count;
  kv_model::FiniteGuard guard(count);
  kv_json::write_json(fp, guard);
  return !guard.tripped();
}

bool courtyard_covers_pads(const Footprint& fp) {
  const double lo_x = fp.courtyard[0][0], lo_y = fp.courtyard[0][1];
  const double hi_x = fp.courtyard[2][0], hi_y = fp.courtyard[2][1];
  for (const Pad& pad : fp.pads) {
    for (const Point& q : polygon(pad)) {
      if (q[0] < lo_x - 1e-9 || q[0] > hi_x + 1e-9 || q[1] < lo_y - 1e-9 || q[1] > hi_y + 1e-9) {
        return false;
      }
    }
  }
  return true;
}

bool maker_generators_copper(const Pad& p) {
  if (p.type == PadType::npth) return false;
  return std::any_of(p.layers.begin(), p.layers.end(), [](Layer l) {
    return l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu;
  });
}

MakerGeneratorsBgPolygon bg_polygon(const Pad& p) {
  MakerGeneratorsBgPolygon out;
  for (const Point& q : convex_hull(polygon(p))) out.outer().push_back({q[0], q[1]});
  bg::correct(out);
  return out;
}

// Pairs of copper pads with different numbers whose outlines overlap by
// more than a sliver.
std::vector<std::pair<std::string, std::string>> overlapping_pads(const Footprint& fp) {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<MakerGeneratorsBgPolygon> shapes;
  for (const Pad& p : fp.pads) shapes.push_back(bg_polygon(p));
  for (std::size_t i = 0; i < fp.pads.size(); ++i) {
    for (std::size_t j = i + 1; j < fp.pads.size(); ++j) {
      if (!maker_generators_copper(fp.pads[i]) || !maker_generators_copper(fp.pads[j]) || fp.pads[i].number == fp.pads[j].number) {
        continue;
      }
      std::vector<MakerGeneratorsBgPolygon> common;
      bg::intersection(shapes[i], shapes[j], common);
      double area = 0;
      for (const auto& c : common) area += bg::area(c);
      if (area > 1e-9) out.emplace_back(fp.pads[i].number, fp.pads[j].number);
    }
  }
  return out;
}

// Random records every generator of these families accepts.
std::vector<std::string> maker_generators_random_records(std::mt19937_64& rng, int count) {
  std::uniform_real_distribution<double> unit(0, 1);
  const auto pick = [&](std::initializer_list<const char*> options) {
    return std::string(options.begin()[rng() % options.size()]);
  };
  const auto between = [&](double lo, double hi) {
    return std::round((lo + (hi - lo) * unit(rng)) * 1000) / 1000;
  };
  const auto n = [&](double v) { return kv_model::plain_decimal(v); };
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const double w = between(0.2, 3), h = between(0.2, 3), gap = between(0.1, 3);
    out.push_back(R"({"generator":"crystal-smd","params":{"pads":)" + pick({"2", "4"}) +
                  R"(,"padSize":[)" + n(w) + "," + n(h) + R"(],"padPitch":[)" + n(w + gap) + "," +
                  n(h + between(0.1, 3)) + R"(],"body":[)" + n(between(0.5, 10)) + "," +
                  n(between(0.5, 10)) + "," + n(between(0.1, 3)) + "]}}");
    out.push_back(R"({"generator":"crystal-hc49-smd","params":{"padSize":[)" + n(w) + "," + n(h) +
                  R"(],"padPitch":)" + n(w + gap) + R"(,"body":[)" + n(between(1, 15)) + "," +
                  n(between(1, 6)) + "," + n(between(1, 5)) + "]}}");
    out.push_back(R"({"generator":"tactile-switch","params":{"package":)" +
                  pick({"\"6x6-tht\"", "\"5.1x5.1-smd\"", "\"4x3-smd\"", "\"6x6-smd\""}) + "}}");
    out.push_back(R"({"generator":"electrolytic","params":{"diameter":)" + n(between(2, 20)) +
                  R"(,"height":)" + n(between(2, 20)) + R"(,"padSize":[)" + n(w) + "," + n(h) +
                  R"(],"padPitch":)" + n(w + gap) + "}}");
    out.push_back(R"({"generator":"power-inductor","params":{"body":[)" + n(between(1, 15)) + "," +
                  n(between(1, 15)) + "," + n(between(0.5, 8)) + R"(],"padSize":[)" + n(w) + "," +
                  n(h) + R"(],"padPitch":)" + n(w + gap) + "}}");
    out.push_back(R"({"generator":"pin-header","params":{"pitch":)" +
                  pick({"2.54", "2.0", "1.27"}) + R"(,"rows":)" + pick({"1", "2"}) +
                  R"(,"pinsPerRow":)" + std::to_string(1 + rng() % 40) + R"(,"style":)" +
                  pick({"\"vertical\"", "\"horizontal\"", "\"smd\""}) + R"(,"socket":)" +
                  pick({"true", "false"}) + "}}");
    out.push_back(R"({"generator":"pin-header","params":{"pitch":)" +
                  pick({"2.54", "2.0", "1.27"}) + R"(,"pinsPerRow":)" +
                  std::to_string(1 + rng() % 40) + R"(,"style":"smd","pin1Right":true})" + "}");
    out.push_back(R"({"generator":"jst","params":{"series":)" +
                  pick({"\"PH\"", "\"XH\"", "\"SH\"", "\"GH\""}) + R"(,"pins":)" +
                  std::to_string(1 + rng() % 16) + R"(,"style":)" +
                  pick({"\"vertical\"", "\"horizontal\"", "\"smd\""}) + "}}");
    const std::string pitch = pick({"3.5", "5.0", "5.08"});
    const double drill = between(0.5, 1.8);
    out.push_back(R"({"generator":"screw-terminal","params":{"pitch":)" + pitch + R"(,"pins":)" +
                  std::to_string(2 + rng() % 15) + R"(,"drill":)" + n(drill) + R"(,"pad":)" +
                  n(between(drill + 0.3, std::stod(pitch) - 0.2)) + "}}");
    out.push_back(R"({"generator":"d-sub","params":{"pins":)" + pick({"9", "15", "25"}) +
                  R"(,"socket":)" + pick({"true", "false"}) + R"(,"edgePinOffset":)" +
                  n(between(0, 30)) + R"(,"mountingHolesOffset":)" + n(between(0, 30)) + "}}");
    out.push_back(R"({"generator":"mounting-hole","params":{"size":)" +
                  pick({"\"M2\"", "\"M2.5\"", "\"M3\"", "\"M4\""}) + R"(,"style":)" +
                  pick({"\"npth\"", "\"plated\"", "\"platedVias\""}) + "}}");
    const double c = between(0.5, 3);
    out.push_back(R"({"generator":"fiducial","params":{"copper":)" + n(c) + R"(,"mask":)" +
                  n(c + between(0, 3)) + R"(,"local":)" + pick({"true", "false"}) + "}}");
    const double d = between(0.5, 5);
    out.push_back(R"({"generator":"test-point","params":{"diameter":)" + n(d) + "}}");
    if (d > 0.5) {
      out.push_back(R"({"generator":"test-point","params":{"diameter":)" + n(d) + R"(,"drill":)" +
                    n(between(0.01, std::max(0.02, d - 0.31))) + "}}");
    }
    out.push_back(R"({"generator":"solder-jumper","params":{"pads":)" + pick({"2", "3"}) + "}}");
  }
  return out;
}

TEST(MakerGenerators, PropertiesOverRandomValidRecords) {
  std::mt19937_64 rng(21);
  for (const std::string& r : maker_generators_random_records(rng, 60)) {
    const BuildResult fp = maker_generators_build(r);
    ASSERT_TRUE(fp) << r << "\n" << fp.error();
    EXPECT_FALSE(check_footprint(*fp)) << r;
    EXPECT_TRUE(finite(*fp)) << r;
    EXPECT_TRUE(courtyard_covers_pads(*fp)) << r;
    EXPECT_TRUE(overlapping_pads(*fp).empty()) << r;
  }
  // The fixed layouts: only the USB-C pairs lie on each other.
  const nlohmann::json data = read_data("maker_layouts.json");
  for (const auto& entry : data["footprints"]) {
    const Footprint fp = built(entry["record"].dump());
    EXPECT_TRUE(courtyard_covers_pads(fp)) << fp.name;
    const auto pairs = overlapping_pads(fp);
    if (fp.name == "USB_C_Receptacle_HRO_TYPE-C-31-M-12") {
      EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                           {"A1", "B12"}, {"A4", "B9"}, {"B4", "A9"}, {"B1", "A12"}}));
    } else {
      EXPECT_TRUE(pairs.empty()) << fp.name;
    }
  }
}

TEST(LandPattern, PropertiesOverRandomPatterns) {
  std::mt19937_64 rng(2121);
  std::uniform_real_distribution<double> unit(0, 1);
  const auto between = [&](double lo, double hi) {
    return std::round((lo + (hi - lo) * unit(rng)) * 1000) / 1000;
  };
  const auto n = [](double v) { return kv_model::plain_decimal(v); };
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    std::string pads;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < count; ++k) {
      const double x = between(-20, 20), y = between(-20, 20), s = between(0.5, 4);
      std::string pad =
          R"({"number":")" + std::to_string(k + 1) + R"(","at":[)" + n(x) + "," + n(y) + "]";
      switch (rng() % 5) {
        case 0:
          pad += R"(,"size":[)" + n(s) + "," + n(between(0.5, 4)) + R"(],"rotation":)" +
                 n(between(-400, 400));
          break;
        case 1:
          pad += R"(,"size":[)" + n(s) + "," + n(s) + R"(],"shape":"circle","inner":)" + n(s / 3) +
                 (s > 1.5 ? R"(,"pasteGap":0.1)" : "");
          break;
        case 2:
          pad += R"(,"size":[)" + n(s) + "," + n(s) + R"(],"kind":"tht","drill":)" + n(s / 2);
          break;
        case 3:
          pad += R"(,"size":[)" + n(s + 2) + "," + n(s + 2) + R"(],"exposed":true,"pasteGap":0.2)";
          break;
        default:
          pad += R"(,"size":[2,2],"shape":"rect","pasteWindows":[{"at":[)" + n(x - 0.5) + "," +
                 n(y) + R"(],"size":[0.9,1.8]},{"at":[)" + n(x + 0.5) + "," + n(y) +
                 R"(],"size":[0.9,1.8]}])";
      }
      pads += (k ? "," : "") + pad + "}";
    }
    const std::string record =
        land(pads, std::string(R"("pin1":)") + (rng() % 2 ? "\"bar\"" : "\"top\"") +
                       R"(,"keepInside":[[)" + n(between(-30, 30)) + ",0]]");
    const BuildResult fp = maker_generators_build(record);
    // Pads placed at random may overlap: the check refuses the first pair that
    // this test's own area measure finds, and passes the rest.
    auto generator = kv_json::from_text<FootprintGenerator>(record);
    ASSERT_TRUE(generator) << record;
    const BuildResult unchecked =
        build_land_pattern(std::get<LandPatternParams>(generator->params));
    ASSERT_TRUE(unchecked) << record;
    const auto shorts = overlapping_pads(*unchecked);
    if (!shorts.empty()) {
      ++refused;
      ASSERT_FALSE(fp) << record;
      EXPECT_EQ(fp.error(), "Footprint `LP` has pads " + shorts[0].first + " and " +
                                shorts[0].second +
                                " overlapping or touching: their copper would join two "
                                "different pins.")
          << record;
      continue;
    }
    ASSERT_TRUE(fp) << record << "\n" << fp.error();
    EXPECT_TRUE(finite(*fp)) << record;
    EXPECT_TRUE(courtyard_covers_pads(*fp)) << record;
  }
  EXPECT_GT(refused, 5);
  EXPECT_LT(refused, 100);
}

// ---- the built-in model table both ways ----

TEST(MakerGenerators, ModelTableKeysAreNamesTheGeneratorsMake) {
  std::map<std::string, std::string> made;  // name -> record
  const auto add = [&](const std::string& record) {
    const BuildResult fp = maker_generators_build(record);
    if (fp) made.emplace(fp->name, record);
  };
  for (const char* pitch : {"2.54", "2.0", "1.27"}) {
    for (const char* rows : {"1", "2"}) {
      for (int pins = 1; pins <= 40; ++pins) {
        for (const char* style : {"vertical", "horizontal", "smd"}) {
          for (const char* socket : {"true", "false"}) {
            add(std::string(R"({"generator":"pin-header","params":{"pitch":)") + pitch +
                R"(,"rows":)" + rows + R"(,"pinsPerRow":)" + std::to_string(pins) +
                R"(,"style":")" + style + R"(","socket":)" + socket + "}}");
          }
        }
      }
    }
  }
  for (const char* series : {"PH", "XH", "SH", "GH"}) {
    for (int pins = 1; pins <= 16; ++pins) {
      for (const char* style : {"vertical", "horizontal"}) {
        add(std::string(R"({"generator":"jst","params":{"series":")") + series + R"(","pins":)" +
            std::to_string(pins) + R"(,"style":")" + style + "\"}}");
      }
    }
  }
  for (const char* t : {"6x6-tht", "5.1x5.1-smd", "4x3-smd", "6x6-smd"}) {
    add(std::string(R"({"generator":"tactile-switch","params":{"package":")") + t + "\"}}");
  }
  for (const char* s :
       {"4x5.4", "5x5.4", "6.3x5.4", "6.3x7.7", "8x6.5", "8x10", "8x10.5", "10x10", "10x10.5"}) {
    add(std::string(R"({"generator":"electrolytic","params":{"size":")") + s + "\"}}");
  }
  for (const char* c : {"3225-4", "2520-4", "2016-4", "3215-2"}) {
    add(std::string(R"({"generator":"crystal-smd","params":{"package":")") + c + "\"}}");
  }
  add(R"({"generator":"crystal-hc49-smd","params":{"package":"HC49-SD"}})");
  add(R"({"generator":"micro-sd","params":{"model":"DM3AT-SF-PEJM5"}})");

  std::string text;
  {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/../../footprint/kicad_models.json");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const nlohmann::json table = nlohmann::json::parse(text)["models"];
  int keys = 0;
  for (const auto& [key, model] : table.items()) {
    const bool ours = key.starts_with("PinHeader_") || key.starts_with("PinSocket_") ||
                      key.starts_with("JST_") || key.starts_with("SW_TACT_") ||
                      key.starts_with("CAPAE") || key.starts_with("XTAL") ||
                      key.starts_with("microSD_");
    if (!ours) continue;
    ++keys;
    const auto it = made.find(key);
    ASSERT_NE(it, made.end()) << key << " is made by no record";
    const Footprint fp = built(it->second);
    ASSERT_TRUE(fp.model) << key;
    EXPECT_EQ(fp.model->kicad, model["kicad"].get<std::string>()) << key;
  }
  EXPECT_GT(keys, 380);
  // The preset alias of the 3225 crystal is a key too; only a land pattern
  // of that name reaches it, since the crystal's own name is XTAL3225X80-4.
  EXPECT_TRUE(table.contains("Crystal_SMD_3225-4Pin_3.2x2.5mm"));
  EXPECT_TRUE(built(land(R"({"number":"1","at":[0,0],"size":[1,1]})",
                         R"("name":"Crystal_SMD_3225-4Pin_3.2x2.5mm")"))
                  .model);
  EXPECT_FALSE(
      built(R"({"generator":"pin-header","params":{"pitch":2.54,"rows":2,"pinsPerRow":1}})").model);
}

}  // namespace
}  // namespace kv_library
