// The ratings family: the standard series and value texts, and the voltage,
// current and USB findings on small boards.
#include "kv-circuit/erc/ratings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "erc_family_fixture.hpp"
#include "erc_fixture.hpp"
#include "kv-json/sink.hpp"

namespace {

using kv_circuit::CAPACITOR_VOLTAGES;
using kv_circuit::CURRENT_STEPS;
using kv_circuit::FUSE_VOLTAGES;
using kv_circuit::snap_to_series;
using kv_circuit::testing::erc_rows;
using kv_circuit::testing::FindingRow;
using kv_model::Quantity;

TEST(ErcRatings, SnapToSeries) {
  EXPECT_EQ(snap_to_series(16.00000001, CAPACITOR_VOLTAGES), 16);
  EXPECT_EQ(snap_to_series(16.0000001, CAPACITOR_VOLTAGES), 25);
  EXPECT_EQ(snap_to_series(500, CAPACITOR_VOLTAGES), 500);
  EXPECT_EQ(snap_to_series(0.05, CURRENT_STEPS), 0.1);
  EXPECT_EQ(snap_to_series(13.2, FUSE_VOLTAGES), 13.2);
  EXPECT_EQ(snap_to_series(25.000000001, CAPACITOR_VOLTAGES), 25);
}

TEST(ErcRatings, ValueWithRating) {
  auto v = kv_model::parse_value("10u 16V X5R", Quantity::Capacitance);
  ASSERT_TRUE(v);
  EXPECT_EQ(kv_circuit::value_with_rating(*v, Quantity::Voltage, 25), "10 µF 25 V X5R");
  // Two volt ratings become one; a current rating goes after the volts.
  v->ratings.push_back({50, Quantity::Voltage});
  EXPECT_EQ(kv_circuit::value_with_rating(*v, Quantity::Voltage, 35), "10 µF 35 V X5R");
  v->ratings.insert(v->ratings.begin(), {2, Quantity::Current});
  EXPECT_EQ(kv_circuit::value_with_rating(*v, Quantity::Voltage, 25), "10 µF 25 V 2 A X5R");
}

void erc_ratings_dump(const char* name, const std::vector<FindingRow>& rows) {
  if (!std::getenv("KV_DUMP_ROWS")) return;
  kv_json::Array list;
  for (const FindingRow& r : rows) {
    list.emplace_back(kv_json::Array{kv_json::Value(r.id), kv_json::Value(r.severity),
                                     kv_json::Value(r.message), kv_json::Value(r.fix),
                                     kv_json::Value(r.changes)});
  }
  kv_json::Object o;
  o.insert("case", kv_json::Value(std::string(name)));
  o.insert("rows", kv_json::Value(std::move(list)));
  std::cout << kv_json::to_compact(kv_json::Value(std::move(o))) << "\n";
}

struct ErcRatingsCase {
  const char* name;
  std::string design;
  std::vector<FindingRow> rows;
};

std::string cap_on_12v(const std::string& value) {
  return R"({"version":1,"title":"t","parts":[{"id":"j1","part":"molex-micro-fit-2"},)"
         R"({"id":"c1","part":"capacitor","value":")" +
         value +
         R"(","package":"0805"}],"nets":[{"name":"+12V","pins":["j1#1","c1#1"]},)"
         R"({"name":"GND","pins":["j1#2","c1#2"]}]})";
}

// n microcontrollers (10 mA typical, 30 mA at most each) on `V5F`, fed from
// `+5V` through the fuse.
std::string fused_mcus(int n, const std::string& fuse) {
  std::string parts =
      R"({"id":"j1","part":"molex-micro-fit-2"},{"id":"f1","part":"fuse","value":")" + fuse +
      R"(","package":"1206"})";
  std::string load = R"("f1#2")", ground = R"("j1#2")";
  for (int i = 1; i <= n; ++i) {
    const std::string u = "u" + std::to_string(i);
    parts += R"(,{"id":")" + u + R"(","part":"erc-mcu"})";
    load += R"(,")" + u + R"(#1",")" + u + R"(#17")";
    ground += R"(,")" + u + R"(#2",")" + u + R"(#18")";
  }
  return R"({"version":1,"title":"t","parts":[)" + parts +
         R"(],"nets":[{"name":"+5V","pins":["j1#1","f1#1"]},{"name":"V5F","pins":[)" + load +
         R"(]},{"name":"GND","pins":[)" + ground + "]}]}";
}

// A 12 V to 3.3 V buck with its inductor, and a microcontroller that the
// extra pins put on the output.
std::string buck(const std::string& inductor, const std::string& load) {
  return R"({"version":1,"title":"t","parts":[{"id":"j1","part":"molex-micro-fit-2"},)"
         R"({"id":"u1","part":"sync-buck-3v3"},{"id":"l1","part":"inductor","value":")" +
         inductor +
         R"(","package":"SWPA4020"},{"id":"c1","part":"capacitor","value":"22u 10V X5R","package":"0805"},)"
         R"({"id":"u9","part":"erc-mcu"}],"nets":[{"name":"+12V","pins":["j1#1","u1.VIN","u1.EN"]},)"
         R"({"name":"GND","pins":["j1#2","u1.GND","c1#2","u9#2","u9#18"]},{"name":"SW","pins":["u1.SW","l1#1"]},)"
         R"({"name":"+3V3","pins":["l1#2","u1.FB","c1#1")" +
         load + "]}]}";
}

// The buck with another inductor part entry as l1.
std::string buck_with(const std::string& inductor_entry) {
  std::string text = buck("10uH", "");
  const std::string generic =
      R"({"id":"l1","part":"inductor","value":"10uH","package":"SWPA4020"})";
  text.replace(text.find(generic), generic.size(), inductor_entry);
  return text;
}

// n microcontrollers straight on a USB-C receptacle's VBUS.
std::string usb_mcus(int n) {
  std::string parts = R"({"id":"j1","part":"type-c-31-m-12"})";
  std::string load = R"("j1.VBUS")", ground = R"("j1.GND")";
  for (int i = 1; i <= n; ++i) {
    const std::string u = "u" + std::to_string(i);
    parts += R"(,{"id":")" + u + R"(","part":"erc-mcu"})";
    load += R"(,")" + u + R"(#1",")" + u + R"(#17")";
    ground += R"(,")" + u + R"(#2",")" + u + R"(#18")";
  }
  return R"({"version":1,"title":"t","parts":[)" + parts + R"(],"nets":[{"name":"VBUS","pins":[)" +
         load + R"(]},{"name":"GND","pins":[)" + ground + "]}]}";
}

TEST(ErcRatings, Table) {
  const std::vector<ErcRatingsCase> cases = {
      {"10u 16V X5R on 12 V",
       cap_on_12v("10u 16V X5R"),
       {
           {"erc.rating.dc-bias.c1", "info",
            "`c1` (10 µF 16 V X5R) runs above half its 16 V rating: `+12V` is 12 V. Class II "
            "ceramics lose capacitance under DC bias, often half or more near half their rating in "
            "small cases; check the maker's DC-bias curve, or use a higher rating or a larger "
            "case."},
       }},
      // Each finding prints its own capacitor's rating, whatever the one
      // before it printed.
      {"three capacitors of two ratings on 12 V",
       R"({"version":1,"title":"t","parts":[{"id":"j1","part":"molex-micro-fit-2"},)"
       R"({"id":"c1","part":"capacitor","value":"10u 16V X5R","package":"0805"},)"
       R"({"id":"c2","part":"capacitor","value":"10u 20V X5R","package":"0805"},)"
       R"({"id":"c3","part":"capacitor","value":"10u 16V X5R","package":"0805"}],)"
       R"("nets":[{"name":"+12V","pins":["j1#1","c1#1","c2#1","c3#1"]},)"
       R"({"name":"GND","pins":["j1#2","c1#2","c2#2","c3#2"]}]})",
       {
           {"erc.rating.dc-bias.c1", "info",
            "`c1` (10 µF 16 V X5R) runs above half its 16 V rating: `+12V` is 12 V. Class II "
            "ceramics lose capacitance under DC bias, often half or more near half their rating in "
            "small cases; check the maker's DC-bias curve, or use a higher rating or a larger "
            "case."},
           {"erc.rating.dc-bias.c2", "info",
            "`c2` (10 µF 20 V X5R) runs above half its 20 V rating: `+12V` is 12 V. Class II "
            "ceramics lose capacitance under DC bias, often half or more near half their rating in "
            "small cases; check the maker's DC-bias curve, or use a higher rating or a larger "
            "case."},
           {"erc.rating.dc-bias.c3", "info",
            "`c3` (10 µF 16 V X5R) runs above half its 16 V rating: `+12V` is 12 V. Class II "
            "ceramics lose capacitance under DC bias, often half or more near half their rating in "
            "small cases; check the maker's DC-bias curve, or use a higher rating or a larger "
            "case."},
       }},
      {"10u 10V X5R on 12 V",
       cap_on_12v("10u 10V X5R"),
       {
           {"erc.rating.voltage.c1", "error",
            "Capacitor `c1` is rated 10 V (its value), but it sits across 12 V on `+12V`: it will "
            "fail when the board is powered; use one rated at least 25 V.",
            "Rate it 25 V",
            R"({"parts":[{"id":"c1","part":"capacitor","value":"10 µF 25 V X5R","package":"0805"}]})"},
       }},
      {"10u 12V on 12 V",
       cap_on_12v("10u 12V"),
       {
           {"erc.rating.voltage.c1", "warning",
            "Capacitor `c1` is rated 12 V (its value), but it sits across 12 V on `+12V`: "
            "transients will exceed its rating; use one rated at least 25 V.",
            "Rate it 25 V",
            R"({"parts":[{"id":"c1","part":"capacitor","value":"10 µF 25 V","package":"0805"}]})"},
       }},
      {"100n without a rating on 12 V",
       cap_on_12v("100n"),
       {
           {"erc.rating.voltage.c1", "warning",
            "`c1` (100 nF) sits across 12 V on `+12V` but its value states no voltage rating, and "
            "the library has no part for it, so the fab may fit one rated lower: state one (at "
            "least 25 V).",
            "Rate it 25 V",
            R"({"parts":[{"id":"c1","part":"capacitor","value":"100 nF 25 V","package":"0805"}]})"},
       }},
      {"0.47u 16V X7R on 12 V", cap_on_12v("0.47u 16V X7R"), {}},
      {"a 6 V fuse in a 12 V line",
       R"({"version":1,"title":"t","parts":[{"id":"j1","part":"molex-micro-fit-2"},)"
       R"({"id":"f1","part":"fuse","value":"500mA 6V","package":"1206"},{"id":"u1","part":"erc-mcu"}],)"
       R"("nets":[{"name":"+12V","pins":["j1#1","f1#1"]},{"name":"V12F","pins":["f1#2","u1#1"]},)"
       R"({"name":"GND","pins":["j1#2","u1#2"]}]})",
       {
           {"erc.rating.voltage.f1", "error",
            "Fuse `f1` is rated 6 V (its value), but it sits across 12 V on `+12V`: it may arc or "
            "fail when it opens; use one rated at least 13.2 V.",
            "Rate it 13.2 V",
            R"({"parts":[{"id":"f1","part":"fuse","value":"500 mA 13.2 V","package":"1206"}]})"},
       }},
      {"a 20 mA fuse before one MCU",
       fused_mcus(1, "20mA"),
       {
           {"erc.rating.current.f1", "warning",
            "`f1` (20 mA) feeds `V5F`, whose loads declare 10 mA typically and up to 30 mA, above "
            "its hold current of 20 mA (its value): it may trip at peaks; use one rated at least "
            "100 mA.",
            "Use 100 mA",
            R"({"parts":[{"id":"f1","part":"fuse","value":"100 mA","package":"1206"}]})"},
       }},
      {"a 15 mA fuse before two MCUs",
       fused_mcus(2, "15mA"),
       {
           {"erc.rating.current.f1", "error",
            "`f1` (15 mA) feeds `V5F`, whose loads declare 20 mA typically and up to 60 mA, above "
            "its hold current of 15 mA (its value): it will trip in normal use; use one rated at "
            "least 100 mA.",
            "Use 100 mA",
            R"({"parts":[{"id":"f1","part":"fuse","value":"100 mA","package":"1206"}]})"},
       }},
      {"12 V to 3.3 V buck, 10 uH at 500 kHz, 1 A rated output",
       buck("10uH 1A", ""),
       {
           {"erc.power.inductor.l1", "info",
            "`u1` (Test buck) peaks at about 1.23925 A in `l1` (for 1 A plus half of 478.5 mA "
            "ripple), at its rated output, since nothing on its output declares a current, but its "
            "current rating is 1 A (its value): it saturates and the current spikes; use one rated "
            "at least 2 A; a load below about 760.75 mA keeps it under.",
            "Rate it 2 A",
            R"({"parts":[{"id":"l1","part":"inductor","value":"10 µH 2 A","package":"SWPA4020"}]})"},
       }},
      {"the same buck, an inductor without a current rating",
       buck("10uH", ""),
       {
           {"erc.power.inductor.l1", "warning",
            "`u1` (Test buck) peaks at about 1.23925 A in `l1` (for 1 A plus half of 478.5 mA "
            "ripple), at its rated output, since nothing on its output declares a current, but "
            "`l1` states no current rating, so the part bought may saturate: state one (at least 2 "
            "A).",
            "Rate it 2 A",
            R"({"parts":[{"id":"l1","part":"inductor","value":"10 µH 2 A","package":"SWPA4020"}]})"},
       }},
      {"the same buck with a library choke named by its description",
       buck_with(R"({"id":"l1","part":"shielded-choke-47"})"),
       {
           {"erc.power.inductor-heat.l1", "warning",
            "`l1` carries about 1.04229 A RMS for `u1` (Test buck), above its 900 mA rated "
            "current, so it runs hot: use one rated at least 1.5 A RMS.",
            "Use an inductor for `u1` rated at least 1.5 A RMS."},
           {"erc.power.inductor.l1", "info",
            "`u1` (Test buck) peaks at about 1.50904 A in `l1` (for 1 A plus half of 1.01809 A "
            "ripple), at its rated output, since nothing on its output declares a current, but its "
            "saturation current is 1.1 A (its datasheet): it saturates and the current spikes; use "
            "one rated at least 2 A; a load below about 590.957 mA keeps it under.",
            "Use an inductor for `u1` whose saturation current is at least 2 A."},
       }},
      {"two contacts rated 10 mA each before an MCU",
       R"({"version":1,"title":"t","parts":[{"id":"j1","part":"rated-header-8"},{"id":"u1","part":"erc-mcu"}],)"
       R"("nets":[{"name":"+5V","pins":["j1#1","j1#2","u1#1","u1#17"]},{"name":"GND","pins":["j1#3","u1#2","u1#18"]}]})",
       {
           {"erc.rating.current.j1.+5V", "warning",
            "`j1` brings `+5V` in on 2 contacts rated 10 mA each (20 mA together), but its loads "
            "declare 10 mA typically and up to 30 mA: use a connector rated for more, or more "
            "contacts.",
            "Bring `+5V` in on a connector rated above 30 mA."},
       }},
      {"USB-C VBUS with 600 mA of loads",
       usb_mcus(20),
       {
           {"erc.power.usb.VBUS", "info",
            "The loads on `VBUS` from `j1` declare up to 600 mA, above the 500 mA a USB port gives "
            "a USB 2.0 device: it needs a USB-C charger that offers 1.5 A or 3 A (a computer's USB "
            "2.0 port gives 500 mA)."},
       }},
      {"USB-C VBUS with 480 mA of loads", usb_mcus(16), {}},
  };
  for (const ErcRatingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FindingRow> rows;
    for (FindingRow& r : erc_rows(c.design)) {
      if (r.id.starts_with("erc.rating.") || r.id.starts_with("erc.power.usb.") ||
          r.id.starts_with("erc.power.inductor")) {
        rows.push_back(std::move(r));
      }
    }
    erc_ratings_dump(c.name, rows);
    EXPECT_EQ(rows, c.rows);
  }
}

// A rail whose supply gives 5 V but may reach 12 V (4 V to 12 V), and parts
// of each rated kind across it: the generic capacitor and fuse, rated by their
// values, and a capacitor and a fuse rated by their datasheets.
const kv_library::Library& ranged_library() {
  using kv_circuit::testing::part_json;
  static const kv_library::Library l = kv_circuit::testing::family_library({
      {"wide-supply",
       part_json(
           "wide-supply", "Wide supply", "power", "U",
           {{"1", "OUT", "power-out"}, {"2", "GND", "power-in"}},
           R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"min":4,"typ":5,"max":12}}])")},
      {"fuse",
       part_json("fuse", "Fuse", "protection", "F", {{"1", "1", "passive"}, {"2", "2", "passive"}},
                 R"("value":{"label":"Current","unit":"ampere"})")},
      {"film-cap", part_json("film-cap", "Film capacitor", "passive", "C",
                             {{"1", "1", "passive"}, {"2", "2", "passive"}},
                             R"("value":{"label":"Capacitance","unit":"farad"},)"
                             R"("ratings":{"voltage":6.3})")},
      {"small-cap", part_json("small-cap", "Small capacitor", "passive", "C",
                              {{"1", "1", "passive"}, {"2", "2", "passive"}},
                              R"("value":{"label":"Capacitance","unit":"farad"},)"
                              R"("ratings":{"voltage":4})")},
      {"ptc-6v",
       part_json("ptc-6v", "PTC 6 V", "protection", "F",
                 {{"1", "1", "passive"}, {"2", "2", "passive"}}, R"("ratings":{"voltage":6})")},
      {"ptc-3v",
       part_json("ptc-3v", "PTC 3 V", "protection", "F",
                 {{"1", "1", "passive"}, {"2", "2", "passive"}}, R"("ratings":{"voltage":3})")},
  });
  return l;
}

// The supply on `+5V`, with one part entry `x1` whose pins go on the nets
// named (pin 1 first); `V5F` is the far side of a part in series.
std::string on_ranged_rail(const std::string& entry, const std::string& pin1,
                           const std::string& pin2) {
  using kv_circuit::testing::design;
  using kv_circuit::testing::dnet;
  std::vector<std::string> nets;
  for (const std::string& name : {std::string("+5V"), std::string("V5F"), std::string("GND")}) {
    std::string pins;
    if (name == "+5V") pins = R"("u1.OUT")";
    if (name == "GND") pins = R"("u1.GND")";
    for (const auto& [net, pin] : {std::pair{pin1, "x1#1"}, std::pair{pin2, "x1#2"}}) {
      if (net != name) continue;
      if (!pins.empty()) pins += ",";
      pins += "\"" + std::string(pin) + "\"";
    }
    if (!pins.empty()) nets.push_back(dnet(name, pins));
  }
  return design({R"({"id":"u1","part":"wide-supply"})", entry}, nets);
}

TEST(ErcRatings, RangedRail) {
  using kv_circuit::testing::dpart;
  const std::vector<ErcRatingsCase> cases = {
      {"a 6.3 V generic capacitor on the rail",
       on_ranged_rail(dpart("x1", "capacitor", "10u 6.3V X5R"), "+5V", "GND"),
       {{"erc.rating.voltage.range.x1", "warning",
         "Capacitor `x1` is rated 6.3 V (its value), but `+5V` reaches 12 V at its highest "
         "(`u1`'s output tolerance): it would fail there; use one rated at least 16 V.",
         "Rate it 16 V",
         R"({"parts":[{"id":"x1","part":"capacitor","value":"10 µF 16 V X5R"}]})"}}},
      {"the same capacitor turned round names the same rail",
       on_ranged_rail(dpart("x1", "capacitor", "10u 6.3V X5R"), "GND", "+5V"),
       {{"erc.rating.voltage.range.x1", "warning",
         "Capacitor `x1` is rated 6.3 V (its value), but `+5V` reaches 12 V at its highest "
         "(`u1`'s output tolerance): it would fail there; use one rated at least 16 V.",
         "Rate it 16 V",
         R"({"parts":[{"id":"x1","part":"capacitor","value":"10 µF 16 V X5R"}]})"}}},
      {"a capacitor rated 6.3 V by its datasheet",
       on_ranged_rail(dpart("x1", "film-cap", "1u"), "+5V", "GND"),
       {{"erc.rating.voltage.range.x1", "warning",
         "Capacitor `x1` is rated 6.3 V (its datasheet), but `+5V` reaches 12 V at its highest "
         "(`u1`'s output tolerance): it would fail there; use one rated at least 16 V.",
         "Replace `x1` with one rated at least 16 V."}}},
      {"a 16 V generic capacitor clears the range but not half of it",
       on_ranged_rail(dpart("x1", "capacitor", "10u 16V X5R"), "+5V", "GND"),
       {{"erc.rating.dc-bias.x1", "info",
         "`x1` (10 µF 16 V X5R) runs above half its 16 V rating: `+5V` reaches 12 V at its "
         "highest (`u1`'s output tolerance). Class II ceramics lose capacitance under DC bias, "
         "often half or more near half their rating in small cases; check the maker's DC-bias "
         "curve, or use a higher rating or a larger case."}}},
      {"a capacitor rated 4 V by its datasheet across 5 V",
       on_ranged_rail(dpart("x1", "small-cap", "1u"), "+5V", "GND"),
       {{"erc.rating.voltage.x1", "error",
         "Capacitor `x1` is rated 4 V (its datasheet), but it sits across 5 V on `+5V`: it will "
         "fail when the board is powered; use one rated at least 10 V.",
         "Replace capacitor `x1` with one rated at least 10 V."}}},
      {"a 6 V generic fuse in series",
       on_ranged_rail(dpart("x1", "fuse", "500mA 6V"), "+5V", "V5F"),
       {{"erc.rating.voltage.range.x1", "warning",
         "Fuse `x1` is rated 6 V (its value), but `+5V` reaches 12 V at its highest (`u1`'s "
         "output tolerance): it would fail there; use one rated at least 13.2 V.",
         "Rate it 13.2 V", R"({"parts":[{"id":"x1","part":"fuse","value":"500 mA 13.2 V"}]})"}}},
      {"the same fuse turned round names its load side, which reaches as high",
       on_ranged_rail(dpart("x1", "fuse", "500mA 6V"), "V5F", "+5V"),
       {{"erc.rating.voltage.range.x1", "warning",
         "Fuse `x1` is rated 6 V (its value), but `V5F` reaches 12 V at its highest (`u1`'s "
         "output tolerance): it would fail there; use one rated at least 13.2 V.",
         "Rate it 13.2 V", R"({"parts":[{"id":"x1","part":"fuse","value":"500 mA 13.2 V"}]})"}}},
      {"a fuse rated 6 V by its datasheet",
       on_ranged_rail(R"({"id":"x1","part":"ptc-6v"})", "+5V", "V5F"),
       {{"erc.rating.voltage.range.x1", "warning",
         "Fuse `x1` is rated 6 V (its datasheet), but `+5V` reaches 12 V at its highest (`u1`'s "
         "output tolerance): it would fail there; use one rated at least 13.2 V.",
         "Replace `x1` with one rated at least 13.2 V."}}},
      {"a fuse rated 3 V by its datasheet in a 5 V line",
       on_ranged_rail(R"({"id":"x1","part":"ptc-3v"})", "+5V", "V5F"),
       {{"erc.rating.voltage.x1", "error",
         "Fuse `x1` is rated 3 V (its datasheet), but it sits across 5 V on `+5V`: it may arc or "
         "fail when it opens; use one rated at least 6 V.",
         "Replace fuse `x1` with one rated at least 6 V."}}},
  };
  for (const ErcRatingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = erc_rows(c.design, "erc.rating.", ranged_library());
    erc_ratings_dump(c.name, rows);
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace
