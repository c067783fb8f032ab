// The surge check: TVS clamping against what the parts on the protected rail
// and the rails it feeds can take.
#include <gtest/gtest.h>

#include "erc_family_fixture.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/surge.hpp"

namespace {

using namespace kv_circuit;
using namespace kv_circuit::testing;

std::string source(const std::string& id, const std::string& volts) {
  return part_json(id, "Source " + volts, "power", "U",
                   {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
                   R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"typ":)" + volts +
                       R"(},"source":["IN"]}])");
}

std::string victim(const std::string& id, const std::string& name, const std::string& category,
                   const std::string& limits) {
  return part_json(id, name, category, "U",
                   {{"1", "VIN", "power-in"}, {"2", "EN", "input"}, {"3", "GND", "power-in"}},
                   R"("absoluteMaximum":[)" + limits + "]");
}

std::string tvs(const std::string& id, const std::string& clamp) {
  return part_json(id, "TVS " + id, "protection", "D",
                   {{"1", "K", "passive"}, {"2", "A", "passive"}},
                   R"("tvs":[{"pins":["K"],"to":"A","standoff":12,"clamp":[)" + clamp +
                       R"(],"cite":"datasheet"}])");
}

const kv_library::Library& erc_surge_lib() {
  static const kv_library::Library l = family_library({
      {"src24", source("src24", "24")},
      {"src12", source("src12", "12")},
      {"src5", source("src5", "5")},
      {"reg35",
       victim("reg35", "Reg35", "power", R"({"pins":["VIN"],"max":35},{"pins":["EN"],"max":36})")},
      {"ic36", victim("ic36", "IC36", "sensor", R"({"pins":["VIN","EN"],"max":3.6})")},
      {"ic24", victim("ic24", "IC24", "logic", R"({"pins":["VIN"],"max":24})")},
      {"safe", victim("safe", "Safe", "logic", R"({"pins":["VIN"],"max":38.86})")},
      {"tie6",
       part_json("tie6", "Tie6", "analog", "U",
                 {{"1", "EN", "input"}, {"2", "VIN", "power-in"}, {"3", "GND", "power-in"}},
                 R"("absoluteMaximum":[{"pins":["EN"],"max":6.0},{"pins":["VIN"],"max":6.003}])")},
      {"conn", victim("conn", "Conn", "connector", R"({"pins":["VIN"],"max":3})")},
      {"tvs12", tvs("tvs12", R"({"volts":30,"amps":10,"pulse":"10/1000"})")},
      {"tvs820", tvs("tvs820", R"({"volts":30,"amps":10,"pulse":"8/20"})")},
      {"bead",
       part_json("bead", "Bead", "passive", "FB", {{"1", "1", "passive"}, {"2", "2", "passive"}})},
  });
  return l;
}

std::vector<std::string> erc_surge_run(const std::string& text) {
  FamilyCase c(text, erc_surge_lib());
  Findings f;
  check_surge(c.ctx, f);
  return rows(f);
}

// A rail fed by `src` with the TVS `d1` and the parts listed on it.
std::string erc_surge_rail(const std::string& src, const std::string& tvs_part, const std::string& value,
                 const std::string& package,
                 const std::vector<std::pair<std::string, std::string>>& loads,
                 const std::string& tvs_to = "GND") {
  std::vector<std::string> parts{dpart("src", src), dpart("d1", tvs_part, value, false, package)};
  std::string pins = R"("src.OUT","d1.K")";
  std::string gnd = R"("src.GND")";
  for (const auto& [id, p] : loads) {
    parts.push_back(dpart(id, p));
    pins += ",\"" + id + ".EN\",\"" + id + ".VIN\"";
    gnd += ",\"" + id + ".GND\"";
  }
  std::vector<std::string> nets{dnet("VIN", pins), dnet("GND", gnd)};
  if (tvs_to == "GND") {
    nets[1] = dnet("GND", gnd + R"(,"d1.A")");
  } else {
    nets.push_back(dnet(tvs_to, R"("d1.A")"));
  }
  return design(parts, nets);
}

TEST(Surge, Findings) {
  struct Case {
    const char* name;
    std::string design;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"24 V SMBJ24A over a 35 V regulator, listed once by its lowest pin",
       erc_surge_rail("src24", "diode-tvs", "24V", "SMB", {{"reg", "reg35"}}),
       {"erc.tvs.clamp.d1 | warning | `d1` (SMBJ24A) clamps a surge on `VIN` at up to 38.9 V (at "
        "its rated 15.42 A, 10/1000 µs), above what `reg.VIN` (Reg35, 35 V) takes: no TVS that "
        "stands off `VIN`'s 24 V clamps below 35 V: use parts rated above 38.9 V. | prompt: Keep "
        "surges on `VIN` below 35 V: a lower stand-off TVS, or parts rated for 38.9 V."}},
      {"5 V SMAJ5.0A over three 3.6 V parts: take, no SMBJ helps",
       erc_surge_rail("src5", "diode-tvs", "5V", "", {{"a", "ic36"}, {"b", "ic36"}, {"c", "ic36"}}),
       {"erc.tvs.clamp.d1 | warning | `d1` (SMAJ5.0A) clamps a surge on `VIN` at up to 9.2 V (at "
        "its rated 43.48 A, 10/1000 µs), above what `a.VIN` (IC36, 3.6 V), `b.VIN` (IC36, 3.6 V) "
        "and `c.VIN` (IC36, 3.6 V) take: no TVS that stands off `VIN`'s 5 V clamps below 3.6 V: "
        "use parts rated above 9.2 V. | prompt: Keep surges on `VIN` below 3.6 V: a lower "
        "stand-off TVS, or parts rated for 9.2 V."}},
      {"12 V rail, 24 V parts, a 30 V clamp: the SMBJ12A is advised",
       erc_surge_rail("src12", "tvs12", "", "", {{"a", "ic24"}}),
       {"erc.tvs.clamp.d1 | warning | `d1` (TVS tvs12) clamps a surge on `VIN` at up to 30 V (at "
        "its rated 10 A, 10/1000 µs), above what `a.VIN` (IC24, 24 V) takes: an SMBJ12A (a 12 V "
        "stand-off) still covers `VIN` up to 12 V and clamps at 19.9 V; or use parts rated above "
        "30 V. | prompt: Keep surges on `VIN` below 24 V: a lower stand-off TVS, or parts rated "
        "for 30 V."}},
      {"equal ratings within 5 mV move the entry to the power-in pin, keeping the lower rating",
       erc_surge_rail("src12", "tvs12", "", "", {{"t", "tie6"}}),
       {"erc.tvs.clamp.d1 | warning | `d1` (TVS tvs12) clamps a surge on `VIN` at up to 30 V (at "
        "its rated 10 A, 10/1000 µs), above what `t.VIN` (Tie6, 6 V) takes: no TVS that stands "
        "off `VIN`'s 12 V clamps below 6 V: use parts rated above 30 V. | prompt: Keep surges on "
        "`VIN` below 6 V: a lower stand-off TVS, or parts rated for 30 V."}},
      {"38.86 V against 38.9 V is safe",
       erc_surge_rail("src24", "diode-tvs", "24V", "SMB", {{"s", "safe"}}),
       {}},
      {"8/20 data only is not judged", erc_surge_rail("src12", "tvs820", "", "", {{"a", "ic24"}}), {}},
      {"a TVS not to ground is not judged",
       erc_surge_rail("src12", "tvs12", "", "", {{"a", "ic24"}}, "SIG"),
       {}},
      {"connectors are no victims", erc_surge_rail("src5", "diode-tvs", "5V", "", {{"j", "conn"}}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(erc_surge_run(c.design), c.want) << c.name;
}

TEST(Surge, ReachesRailsFedThroughABead) {
  const std::string text =
      design({dpart("src", "src12"), dpart("d1", "tvs12"), dpart("fb", "bead"), dpart("a", "ic24")},
             {dnet("VIN", R"("src.OUT","d1.K","fb#1")"), dnet("V_F", R"("fb#2","a.VIN")"),
              dnet("GND", R"("src.GND","d1.A","a.GND")")});
  const auto got = erc_surge_run(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("`a.VIN` (IC24, 24 V) takes"), std::string::npos) << got[0];
}

TEST(Surge, FiveVictimsCountTheRest) {
  const auto got =
      erc_surge_run(erc_surge_rail("src5", "diode-tvs", "5V", "",
               {{"a", "ic36"}, {"b", "ic36"}, {"c", "ic36"}, {"d", "ic36"}, {"e", "ic36"}}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("`a.VIN` (IC36, 3.6 V), `b.VIN` (IC36, 3.6 V), `c.VIN` (IC36, 3.6 V) and 2 "
                        "more take:"),
            std::string::npos)
      << got[0];
}

}  // namespace
