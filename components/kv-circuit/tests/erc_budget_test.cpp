// The power budget of regulators on small designs: current, supply needs,
// peaks, heat at the typical and the highest input, headroom and the input
// range, as rows of findings.
#include <gtest/gtest.h>

#include "kv-circuit/erc/voltage.hpp"
#include "kv-json/sink.hpp"
#include "power_fixture.hpp"

namespace {

using namespace kv_circuit;
using kv_circuit::testing::Built;
using kv_circuit::testing::part_json;
using Strings = std::vector<std::string>;

// A source rail part: a regulator without rating whose output has limits.
std::string source_part(const std::string& id, const std::string& voltage) {
  return part_json(
      id, "Source", "power", "U",
      {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
      R"("power":[{"pins":["OUT"],"kind":"output","voltage":)" + voltage + R"(,"source":["IN"]}])");
}

// The regulator under test: 2.7–6 V in, the output and rating as given.
std::string regulator_part(const std::string& id, const std::string& output,
                           const std::string& extra_output = "",
                           const std::string& package = "SOT-23-5") {
  return part_json(id, "Reg", "power", "U",
                   {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
                   R"("power":[{"pins":["IN"],"kind":"input","voltage":{"min":2.7,"max":6}},)"
                   R"({"pins":["OUT"],"kind":"output","voltage":)" +
                       output + R"(,"source":["IN"])" + extra_output + "}]",
                   package);
}

std::string load_part(const std::string& id, const std::string& input) {
  return part_json(
      id, "Load", "sensor", "U", {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}},
      std::string(R"("power":[{"pins":["VDD"],"kind":"input")") +
          (input.find("voltage") == std::string::npos ? R"(,"voltage":{"max":6})" : "") + input +
          "}]");
}

const kv_library::Library& budget_library() {
  static const kv_library::Library lib = [] {
    std::vector<std::pair<std::string, std::string>> files;
    auto add = [&](const std::string& id, std::string text) {
      files.emplace_back("parts/" + id + ".json", std::move(text));
    };
    add("src5", source_part("src5", R"({"min":4.5,"typ":5,"max":5.5})"));
    add("src-li", source_part("src-li", R"({"min":3.0,"typ":3.7,"max":4.2})"));
    add("src-lo", source_part("src-lo", R"({"min":2.5,"typ":3.7,"max":4.2})"));
    add("src-hi", source_part("src-hi", R"({"min":4.5,"typ":5,"max":6.5})"));
    add("src36", source_part("src36", R"({"typ":3.6})"));
    add("src-3v", source_part("src-3v", R"({"typ":3.59})"));
    add("reg", regulator_part("reg", R"({"typ":3.3})", R"(,"current":{"max":0.1},"dropout":0.3)"));
    add("reg3", regulator_part("reg3", R"({"typ":3})", R"(,"current":{"max":0.5})"));
    add("reg-d", regulator_part("reg-d", R"({"typ":3.3})", R"(,"dropout":0.31)"));
    add("reg-sw", regulator_part("reg-sw", R"({"typ":3.3})", R"(,"regulator":"switching")"));
    for (int ma : {5, 10, 20, 30, 40, 50, 60, 200}) {
      const std::string id = "l" + std::to_string(ma);
      add(id, load_part(id, R"(,"current":{"typ":)" + std::to_string(ma / 1000.0) + "}"));
    }
    add("lmax", load_part("lmax", R"(,"current":{"max":0.2})"));
    add("lpeak", load_part("lpeak", R"(,"current":{"typ":0.05,"max":0.2})"));
    add("lneed", load_part("lneed", R"(,"current":{"typ":0.01},"supply":0.15)"));
    add("l3v", load_part("l3v", R"(,"voltage":{"min":3.0},"current":{"typ":0.01})"));
    return kv_circuit::testing::library_from_files(files);
  }();
  return lib;
}

// A source feeding the regulator u1 on VIN, which feeds the loads on 3V3.
std::string design(const std::string& source, const std::string& reg, const Strings& loads) {
  std::string parts = R"({"id":"s1","part":")" + source + R"("},{"id":"u1","part":")" + reg + "\"}";
  std::string out = R"("u1.OUT")";
  std::string gnd = R"("s1.GND","u1.GND")";
  for (std::size_t i = 0; i < loads.size(); ++i) {
    const std::string id = "c" + std::to_string(i + 1);
    parts += R"(,{"id":")" + id + R"(","part":")" + loads[i] + "\"}";
    out += ",\"" + id + ".VDD\"";
    gnd += ",\"" + id + ".GND\"";
  }
  return R"({"version":1,"title":"t","parts":[)" + parts +
         R"(],"nets":[{"name":"VIN","pins":["s1.OUT","u1.IN"]},{"name":"3V3","pins":[)" + out +
         R"(]},{"name":"GND","pins":[)" + gnd + "]}]}";
}

// One row per finding: id, severity, message, fix.
Strings erc_budget_rows(const std::string& text) {
  Built b(text, budget_library());
  const std::vector<kv_model::Part> parts;
  const std::vector<ComponentSourcing> sourcing;
  const std::set<std::string> ids;
  const std::vector<MuxAssignment> assignments;
  const ErcContext ctx{b.ex, b.netlist, b.power, assignments, parts, sourcing, ids};
  Findings findings;
  check_power_budget(ctx, findings);
  Strings out;
  for (const Finding& f : findings.list()) {
    out.push_back(f.id + " | " + std::string(severity_name(f.severity)) + " | " + f.message +
                  " | " + kv_json::to_compact(fix_to_value(*f.fix)));
  }
  return out;
}

std::string prompt(const std::string& text) {
  return R"({"kind":"prompt","prompt":")" + text + "\"}";
}

struct ErcBudgetCase {
  const char* name;
  std::string design;
  Strings expected;
};

TEST(PowerBudget, Rows) {
  const std::vector<ErcBudgetCase> cases{
      {"seven consumers over the rating",
       design("src5", "reg", {"l5", "l10", "l20", "l30", "l40", "l50", "l60"}),
       {"erc.power.budget.u1 | error | `u1` (Reg) supplies 100 mA on `3V3`, but what it feeds "
        "declares 215 mA (`c7` 60 mA, `c6` 50 mA, `c5` 40 mA, `c4` 30 mA, `c3` 20 mA and 2 "
        "more): use a bigger regulator or split the load. | " +
            prompt("Choose a regulator for `3V3` rated above 215 mA."),
        "erc.power.dissipation.range.u1 | warning | `u1` (Reg) burns about 473 mW at its "
        "input's highest: `VIN` reaches 5.5 V at its highest (`s1`'s output tolerance), and it "
        "drops that to 3.3 V at 215 mA; a SOT-23-5 typically sheds about 400 mW at 40 °C "
        "ambient on a two-layer board: use a switching regulator, or a supply that stays lower. "
        "| " +
            prompt("Cut the heat in `u1` at its highest input: a buck regulator, or a supply "
                   "that stays lower.")}},
      {"supply need with the rest of the rail",
       design("src5", "reg", {"lneed", "l20"}),
       {"erc.power.supply.u1 | warning | `u1` (Reg) supplies 100 mA on `3V3`, but `c1` (Load)'s "
        "datasheet asks for a supply that can deliver 150 mA, more than it draws on average, "
        "and the rest of `3V3` draws 20 mA: use a regulator rated 170 mA or more. | " +
        prompt("Choose a regulator for `3V3` rated 170 mA or more.")}},
      {"supply need alone",
       design("src5", "reg", {"lneed"}),
       {"erc.power.supply.u1 | warning | `u1` (Reg) supplies 100 mA on `3V3`, but `c1` (Load)'s "
        "datasheet asks for a supply that can deliver 150 mA, more than it draws on average: "
        "use a regulator rated 150 mA or more. | " +
        prompt("Choose a regulator for `3V3` rated 150 mA or more.")}},
      {"peak over the rating",
       design("src5", "reg", {"lpeak", "l5"}),
       {"erc.power.peak.u1 | warning | `u1` (Reg) supplies 100 mA on `3V3`: what it feeds draws "
        "55 mA typically but up to 205 mA at worst (`c1` 200 mA and `c2` 5 mA), so it may sag "
        "at peaks; check the worst case or use a bigger regulator. | " +
        prompt("Check the worst-case load on `3V3`, or choose a regulator rated above 205 mA.")}},
      {"dissipation equal to the limit, typical load over it at the highest",
       design("src5", "reg3", {"l200"}),
       {"erc.power.dissipation.range.u1 | warning | `u1` (Reg) burns about 500 mW at its "
        "input's highest: `VIN` reaches 5.5 V at its highest (`s1`'s output tolerance), and it "
        "drops that to 3 V at 200 mA; a SOT-23-5 typically sheds about 400 mW at 40 °C ambient "
        "on a two-layer board: use a switching regulator, or a supply that stays lower. | " +
        prompt("Cut the heat in `u1` at its highest input: a buck regulator, or a supply that "
               "stays lower.")}},
      {"stated maximum taken as typical",
       design("src5", "reg3", {"lmax"}),
       {"erc.power.dissipation.range.u1 | info | `u1` (Reg) burns about 500 mW at its input's "
        "highest: `VIN` reaches 5.5 V at its highest (`s1`'s output tolerance), and it drops "
        "that to 3 V at 200 mA, taking `c1`'s stated maximum as typical; a SOT-23-5 typically "
        "sheds about 400 mW at 40 °C ambient on a two-layer board: use a switching regulator, "
        "or a supply that stays lower. | " +
        prompt("Cut the heat in `u1` at its highest input: a buck regulator, or a supply that "
               "stays lower.")}},
      {"dropout short by 10 mV passes", design("src36", "reg-d", {"l5"}), {}},
      {"dropout short by 20 mV",
       design("src-3v", "reg-d", {"l5"}),
       {"erc.power.dropout.u1 | warning | `u1` (Reg) needs its input 310 mV above its 3.3 V "
        "output, but `VIN` is only 3.59 V: the output will sag; use a lower-dropout regulator "
        "or a higher input. | " +
        prompt("Give `u1` more headroom: a lower-dropout part or a higher input.")}},
      {"low end below what the loads need",
       design("src-li", "reg", {"l3v"}),
       {"erc.power.dropout.range.u1 | warning | `u1` (Reg) needs 3.6 V in (300 mV dropout) to "
        "hold 3.3 V, but `VIN` falls to 3 V at its lowest (`s1`'s output tolerance): `3V3` sags "
        "to about 2.7 V there, below the 3 V `c1` VDD needs; use a lower-dropout regulator, or "
        "a supply that stays higher. | " +
        prompt("Keep `VIN` above 3.6 V for `u1`, or use a regulator that runs from 3 V.")}},
      {"switching regulator low end",
       design("src-lo", "reg-sw", {"l5"}),
       {"erc.supply.range.u1 | warning | `u1` (Reg) needs 2.7 V in (its datasheet's input range "
        "starts at 2.7 V) to hold 3.3 V, but `VIN` falls to 2.5 V at its lowest (`s1`'s output "
        "tolerance): it stops regulating there; use one that runs from lower, or a supply that "
        "stays higher. | " +
        prompt("Keep `VIN` above 2.7 V for `u1`, or use a regulator that runs from 2.5 V.")}},
      {"high end beyond the datasheet",
       design("src-hi", "reg3", {"l5"}),
       {"erc.supply.range.u1 | warning | `u1` (Reg) takes 2.7 V–6 V in, but `VIN` reaches 6.5 V "
        "at its highest (`s1`'s output tolerance): that is beyond what its datasheet "
        "guarantees; use one rated for 6.5 V, or a supply that stays lower. | " +
        prompt("Keep `VIN` within 6 V for `u1`.")}},
  };
  for (const ErcBudgetCase& c : cases) {
    EXPECT_EQ(erc_budget_rows(c.design), c.expected) << c.name;
  }
}

TEST(PowerBudget, Phrases) {
  EXPECT_EQ(range_phrase(3.0, 3.6), "3 V\u20133.6 V");
  EXPECT_EQ(range_phrase(3.0, std::nullopt), "at least 3 V");
  EXPECT_EQ(range_phrase(std::nullopt, 5.5), "at most 5.5 V");
  EXPECT_EQ(range_phrase(std::nullopt, std::nullopt), "");
  EXPECT_EQ(three_digits(0.47325), 0.473);
  EXPECT_EQ(three_digits(-1.2345), -1.23);
  EXPECT_EQ(three_digits(0.0), 0.0);
  EXPECT_EQ(three_digits(2.675), 2.68);  // halves away from zero once scaled
}

}  // namespace
