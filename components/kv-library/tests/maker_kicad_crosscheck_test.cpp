// The maker, connector and mechanical footprints beside the same-named
// footprints of KiCad's library (Debian kicad-footprints 6, read as data
// only): the same pad numbers, centres within 0.05 mm and sizes within
// 0.1 mm once KiCad's Y (down) is flipped. Where the two differ on purpose
// the difference is listed below with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

const std::filesystem::path KICAD = "/usr/share/kicad/footprints";

struct KicadPad {
  std::string number;
  std::string type;
  Point at{};
  Point size{};
  double rotation = 0;
};

// The text inside the parentheses that open at `from`.
std::string_view group(std::string_view text, std::size_t from) {
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return text.substr(from, i - from + 1);
  }
  return text.substr(from);
}

std::vector<double> numbers_after(std::string_view pad, std::string_view key) {
  std::vector<double> out;
  const std::size_t at = pad.find(key);
  if (at == std::string_view::npos) return out;
  const std::string_view g = group(pad, at);
  std::string token;
  for (std::size_t i = key.size(); i <= g.size(); ++i) {
    const char c = i < g.size() ? g[i] : ' ';
    if (c == ' ' || c == ')') {
      if (!token.empty()) out.push_back(std::stod(token));
      token.clear();
    } else {
      token += c;
    }
  }
  return out;
}

std::vector<KicadPad> read_kicad_pads(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::vector<KicadPad> pads;
  for (std::size_t at = text.find("(pad \""); at != std::string::npos;
       at = text.find("(pad \"", at + 1)) {
    const std::string_view pad = group(text, at);
    KicadPad p;
    const std::size_t q = pad.find('"');
    const std::size_t q2 = pad.find('"', q + 1);
    p.number = std::string(pad.substr(q + 1, q2 - q - 1));
    const std::size_t t = q2 + 2;
    p.type = std::string(pad.substr(t, pad.find(' ', t) - t));
    // Paste-only and mask-only openings are not lands.
    if (pad.find("Cu") == std::string_view::npos) continue;
    const auto xy = numbers_after(pad, "(at ");
    const auto size = numbers_after(pad, "(size ");
    p.at = {xy.at(0), -xy.at(1)};
    p.size = {size.at(0), size.at(1)};
    if (xy.size() > 2) p.rotation = xy[2];
    pads.push_back(p);
  }
  return pads;
}

// A pad's extent on the board, along x and y, after its rotation.
Point extent(Point size, double rotation) {
  const bool turned = std::fmod(std::abs(std::round(rotation)), 180.0) == 90.0;
  return turned ? Point{size[1], size[0]} : size;
}

std::string point_text(Point p) {
  return "(" + kv_model::plain_decimal(p[0]) + ", " + kv_model::plain_decimal(p[1]) + ")";
}

// The differences between our footprint and KiCad's, one line each.
std::vector<std::string> differences(const Footprint& ours, const std::vector<KicadPad>& theirs) {
  std::vector<std::string> out;
  std::vector<bool> used(theirs.size(), false);
  for (const Pad& p : ours.pads) {
    const bool land =
        p.type == PadType::npth || std::any_of(p.layers.begin(), p.layers.end(), [](Layer l) {
          return l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu;
        });
    if (!land) continue;
    std::size_t found = theirs.size();
    for (std::size_t k = 0; k < theirs.size() && found == theirs.size(); ++k) {
      if (!used[k] && theirs[k].number == p.number &&
          std::abs(theirs[k].at[0] - p.at[0]) <= 0.05 + 1e-9 &&
          std::abs(theirs[k].at[1] - p.at[1]) <= 0.05 + 1e-9) {
        found = k;
      }
    }
    if (found == theirs.size()) {
      out.push_back("pad " + p.number + " at " + point_text(p.at) + " has no match");
      continue;
    }
    used[found] = true;
    const Point a = extent(p.size, p.rotation);
    const Point b = extent(theirs[found].size, theirs[found].rotation);
    if (std::abs(a[0] - b[0]) > 0.1 + 1e-9 || std::abs(a[1] - b[1]) > 0.1 + 1e-9) {
      out.push_back("pad " + p.number + " at " + point_text(p.at) + " is " + point_text(a) +
                    ", KiCad " + point_text(b));
    }
  }
  for (std::size_t k = 0; k < theirs.size(); ++k) {
    if (!used[k]) {
      out.push_back("KiCad pad " + theirs[k].number + " at " + point_text(theirs[k].at) +
                    " is not ours");
    }
  }
  return out;
}

struct Comparison {
  const char* record;
  const char* kicad;  // library/file
  Point shift;        // added to KiCad's centres where its origin sits elsewhere
  // Reviewed differences, each for the reason given beside the case.
  std::vector<std::string> expected;
};

TEST(KicadCrossCheck, SameNamedFootprintsAgree) {
  if (!std::filesystem::exists(KICAD)) GTEST_SKIP() << "kicad-footprints is not installed";
  const Comparison rows[] = {
      {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":4}})",
       "Connector_PinHeader_2.54mm.pretty/PinHeader_1x04_P2.54mm_Vertical",
       {},
       {}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"rows":2,"pinsPerRow":5}})",
       "Connector_PinHeader_2.54mm.pretty/PinHeader_2x05_P2.54mm_Vertical",
       {},
       {}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":3,"style":"horizontal"}})",
       "Connector_PinHeader_2.54mm.pretty/PinHeader_1x03_P2.54mm_Horizontal",
       {},
       {}},
      {R"({"generator":"pin-header","params":{"pitch":2.0,"rows":2,"pinsPerRow":6}})",
       "Connector_PinHeader_2.00mm.pretty/PinHeader_2x06_P2.00mm_Vertical",
       {},
       {}},
      {R"({"generator":"pin-header","params":{"pitch":1.27,"rows":2,"pinsPerRow":5}})",
       "Connector_PinHeader_1.27mm.pretty/PinHeader_2x05_P1.27mm_Vertical",
       {},
       {}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":3,"style":"smd"}})",
       "Connector_PinHeader_2.54mm.pretty/PinHeader_1x03_P2.54mm_Vertical_SMD_Pin1Left",
       {},
       {}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"rows":2,"pinsPerRow":3,"style":"smd"}})",
       "Connector_PinHeader_2.54mm.pretty/PinHeader_2x03_P2.54mm_Vertical_SMD",
       {},
       {}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"pinsPerRow":4,"socket":true}})",
       "Connector_PinSocket_2.54mm.pretty/PinSocket_1x04_P2.54mm_Vertical",
       {},
       {}},
      {R"({"generator":"pin-header","params":{"pitch":2.54,"rows":2,"pinsPerRow":3,"style":"smd","socket":true}})",
       "Connector_PinSocket_2.54mm.pretty/PinSocket_2x03_P2.54mm_Vertical_SMD",
       {},
       {}},
      {R"({"generator":"jst","params":{"series":"PH","pins":2}})",
       "Connector_JST.pretty/JST_PH_B2B-PH-K_1x02_P2.00mm_Vertical",
       {},
       {}},
      {R"({"generator":"jst","params":{"series":"PH","pins":4,"style":"horizontal"}})",
       "Connector_JST.pretty/JST_PH_S4B-PH-K_1x04_P2.00mm_Horizontal",
       {},
       {}},
      {R"({"generator":"jst","params":{"series":"XH","pins":3}})",
       "Connector_JST.pretty/JST_XH_B3B-XH-A_1x03_P2.50mm_Vertical",
       {},
       {}},
      {R"({"generator":"jst","params":{"series":"SH","pins":4,"style":"horizontal"}})",
       "Connector_JST.pretty/JST_SH_SM04B-SRSS-TB_1x04-1MP_P1.00mm_Horizontal",
       {},
       {}},
      {R"({"generator":"jst","params":{"series":"SH","pins":4}})",
       "Connector_JST.pretty/JST_SH_BM04B-SRSS-TB_1x04-1MP_P1.00mm_Vertical",
       {},
       {}},
      {R"({"generator":"jst","params":{"series":"GH","pins":2}})",
       "Connector_JST.pretty/JST_GH_BM02B-GHS-TBT_1x02-1MP_P1.25mm_Vertical",
       {},
       {}},
      {R"({"generator":"jst","params":{"series":"GH","pins":4,"style":"horizontal"}})",
       "Connector_JST.pretty/JST_GH_SM04B-GHS-TB_1x04-1MP_P1.25mm_Horizontal",
       {},
       {}},
      {R"({"generator":"mounting-hole","params":{"size":"M3","style":"platedVias"}})",
       "MountingHole.pretty/MountingHole_3.2mm_M3_Pad_Via",
       {},
       {}},
      {R"({"generator":"fiducial","params":{}})", "Fiducial.pretty/Fiducial_1mm_Mask2mm", {}, {}},
      {R"({"generator":"test-point","params":{}})",
       "TestPoint.pretty/TestPoint_Pad_D1.0mm",
       {},
       {}},
      {R"({"generator":"tag-connect","params":{"model":"TC2030-IDC-NL"}})",
       "Connector.pretty/Tag-Connect_TC2030-IDC-NL_2x03_P1.27mm_Vertical",
       {},
       {}},
      {R"({"generator":"solder-jumper","params":{"pads":2}})",
       "Jumper.pretty/SolderJumper-2_P1.3mm_Open_Pad1.0x1.5mm",
       {},
       {}},
      {R"({"generator":"solder-jumper","params":{"pads":3}})",
       "Jumper.pretty/SolderJumper-3_P1.3mm_Open_Pad1.0x1.5mm",
       {},
       {}},
      {R"({"generator":"usb-c","params":{"model":"HRO-TYPE-C-31-M-12"}})",
       "Connector_USB.pretty/USB_C_Receptacle_HRO_TYPE-C-31-M-12",
       {0, -2.975},
       // KiCad draws an older HRO layout, aligned here on the contacts' line:
       // its contact lands are 1.45 mm long where the 2020-12-08 layout
       // gives 1.14, its locating holes sit 0.375 mm further from the
       // contacts and are 0.65 mm, and its four shell legs are numbered S1
       // at other places with other slots.
       {
           "pad A1 at (-3.2, 1.07) is (0.6, 1.14), KiCad (0.6, 1.45)",
           "pad B12 at (-3.2, 1.07) is (0.6, 1.14), KiCad (0.6, 1.45)",
           "pad A4 at (-2.4, 1.07) is (0.6, 1.14), KiCad (0.6, 1.45)",
           "pad B9 at (-2.4, 1.07) is (0.6, 1.14), KiCad (0.6, 1.45)",
           "pad B4 at (2.4, 1.07) is (0.6, 1.14), KiCad (0.6, 1.45)",
           "pad A9 at (2.4, 1.07) is (0.6, 1.14), KiCad (0.6, 1.45)",
           "pad B1 at (3.2, 1.07) is (0.6, 1.14), KiCad (0.6, 1.45)",
           "pad A12 at (3.2, 1.07) is (0.6, 1.14), KiCad (0.6, 1.45)",
           "pad B8 at (-1.75, 1.07) is (0.3, 1.14), KiCad (0.3, 1.45)",
           "pad A5 at (-1.25, 1.07) is (0.3, 1.14), KiCad (0.3, 1.45)",
           "pad B7 at (-0.75, 1.07) is (0.3, 1.14), KiCad (0.3, 1.45)",
           "pad A6 at (-0.25, 1.07) is (0.3, 1.14), KiCad (0.3, 1.45)",
           "pad A7 at (0.25, 1.07) is (0.3, 1.14), KiCad (0.3, 1.45)",
           "pad B6 at (0.75, 1.07) is (0.3, 1.14), KiCad (0.3, 1.45)",
           "pad A8 at (1.25, 1.07) is (0.3, 1.14), KiCad (0.3, 1.45)",
           "pad B5 at (1.75, 1.07) is (0.3, 1.14), KiCad (0.3, 1.45)",
           "pad  at (-2.89, 0) has no match",
           "pad  at (2.89, 0) has no match",
           "pad SH at (-4.325, 0.5) has no match",
           "pad SH at (-4.325, -3.68) has no match",
           "pad SH at (4.325, 0.5) has no match",
           "pad SH at (4.325, -3.68) has no match",
           "KiCad pad  at (2.89, -0.375) is not ours",
           "KiCad pad  at (-2.89, -0.375) is not ours",
           "KiCad pad S1 at (-4.32, -4.025) is not ours",
           "KiCad pad S1 at (-4.32, 0.1549999999999998) is not ours",
           "KiCad pad S1 at (4.32, 0.1549999999999998) is not ours",
           "KiCad pad S1 at (4.32, -4.025) is not ours",
       }},
  };
  for (const Comparison& c : rows) {
    auto value = kv_json::parse_json_value(c.record);
    ASSERT_TRUE(value);
    auto g = kv_json::from_value<FootprintGenerator>(*value);
    ASSERT_TRUE(g);
    const auto fp = g->build();
    ASSERT_TRUE(fp) << c.record;
    const std::filesystem::path file = KICAD / (std::string(c.kicad) + ".kicad_mod");
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    std::vector<KicadPad> theirs = read_kicad_pads(file);
    for (KicadPad& k : theirs) k.at = {k.at[0] + c.shift[0], k.at[1] + c.shift[1]};
    EXPECT_EQ(differences(*fp, theirs), c.expected) << c.kicad;
  }
}

}  // namespace
}  // namespace kv_library
