// The supply-entry protection family on small boards: a connector feeding a
// regulator at 12 V, 5 V, 40 V; a TVS, a diode and a do-not-place TVS in the
// supply; bus lines on the connector; a connector inside a block.
#include "kv-circuit/erc/protection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-json/sink.hpp"

namespace {

using kv_circuit::testing::erc_rows;
using kv_circuit::testing::FindingRow;

std::string erc_protection_board(const std::string& parts, const std::string& nets) {
  return R"({"version":1,"title":"t","parts":[{"id":"j1","part":"molex-micro-fit-2"},)"
         R"({"id":"u1","part":"tps7a0233dbv"})" +
         parts + R"(],"nets":[)" + nets + "]}";
}

void erc_protection_dump(const char* name, const std::vector<FindingRow>& rows) {
  if (!std::getenv("KV_DUMP_ROWS")) return;
  kv_json::Array list;
  for (const FindingRow& r : rows) {
    list.emplace_back(kv_json::Array{kv_json::Value(r.id), kv_json::Value(r.severity),
                                     kv_json::Value(r.message), kv_json::Value(r.fix),
                                     kv_json::Value(r.changes), kv_json::Value(r.alternatives)});
  }
  kv_json::Object o;
  o.insert("case", kv_json::Value(std::string(name)));
  o.insert("rows", kv_json::Value(std::move(list)));
  std::cout << kv_json::to_compact(kv_json::Value(std::move(o))) << "\n";
}

std::string rail(const std::string& name) {
  return R"({"name":")" + name +
         R"(","pins":["j1#1","u1.IN","u1.EN"]},{"name":"GND","pins":["j1#2","u1.GND"]})";
}

struct ErcProtectionCase {
  const char* name;
  std::string design;
  std::vector<FindingRow> rows;
};

TEST(ErcProtection, Table) {
  const std::string supply12 =
      R"({"name":"+12V","pins":["j1#1","u1.IN","u1.EN"]},{"name":"GND","pins":["j1#2","u1.GND"]})";
  const std::vector<ErcProtectionCase>
      cases =
          {
              {"12 V with nothing",
               erc_protection_board("", supply12),
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`+12V`) onto the board unprotected: nothing blocks a "
                    "reversed "
                    "supply or clamps a surge on `+12V`. Protect them at the connector, or, for a "
                    "breakout "
                    "that only ever runs from its host, waive this.",
                    "Add a 12 V TVS on `+12V`",
                    R"({"parts":[{"id":"d_tvs_j1","part":"diode-tvs","value":"12V","package":"SMB"}],"nets":[{"connect":["d_tvs_j1.K","j1#1"]},{"connect":["d_tvs_j1.A","j1#2"]}]})",
                    R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","u1.IN"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
              {"40 V with nothing",
               erc_protection_board("", R"({"name":"+40V","pins":["j1#1","u1.IN","u1.EN"]},)"
                                        R"({"name":"GND","pins":["j1#2","u1.GND"]})"),
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`+40V`) onto the board unprotected: nothing blocks a "
                    "reversed "
                    "supply or clamps a surge on `+40V`. Protect them at the connector, or, for a "
                    "breakout "
                    "that only ever runs from its host, waive this.",
                    "", "",
                    R"(Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
              {"5 V with nothing",
               erc_protection_board(
                   "",
                   R"({"name":"+5V","pins":["j1#1","u1.IN","u1.EN"]},{"name":"GND","pins":["j1#2","u1.GND"]})"),
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`+5V`) onto the board unprotected: nothing blocks a "
                    "reversed "
                    "supply or clamps a surge on `+5V`. Protect them at the connector, or, for a "
                    "breakout "
                    "that only ever runs from its host, waive this.",
                    "Add an SRV05-4 ESD array at `j1`",
                    R"({"parts":[{"id":"d_esd_j1","part":"srv05-4"}],"nets":[{"connect":["d_esd_j1.REF","j1#1"]},{"connect":["d_esd_j1.GND","j1#2"]},{"nc":["d_esd_j1#1","d_esd_j1#3","d_esd_j1#4","d_esd_j1#6"]}]})",
                    R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","u1.IN"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
              {"a TVS on the supply",
               erc_protection_board(
                   R"(,{"id":"d1","part":"smaj5.0a"})",
                   R"({"name":"+12V","pins":["j1#1","u1.IN","u1.EN","d1.K"]},{"name":"GND","pins":["j1#2","u1.GND","d1.A"]})"),
               {}},
              {"a do-not-place TVS on the supply",
               erc_protection_board(
                   R"(,{"id":"d1","part":"smaj5.0a","dnp":true})",
                   R"({"name":"+12V","pins":["j1#1","u1.IN","u1.EN","d1.K"]},{"name":"GND","pins":["j1#2","u1.GND","d1.A"]})"),
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`+12V`) onto the board unprotected: nothing blocks a "
                    "reversed "
                    "supply or clamps a surge on `+12V`. Protect them at the connector, or, for a "
                    "breakout "
                    "that only ever runs from its host, waive this.",
                    "Add a 12 V TVS on `+12V`",
                    R"({"parts":[{"id":"d_tvs_j1","part":"diode-tvs","value":"12V","package":"SMB"}],"nets":[{"connect":["d_tvs_j1.K","j1#1"]},{"connect":["d_tvs_j1.A","j1#2"]}]})",
                    R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","u1.IN"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
              {"a series diode",
               erc_protection_board(
                   R"(,{"id":"d1","part":"diode"})",
                   R"({"name":"VRAW","pins":["j1#1","d1.A"]},{"name":"+12V","pins":["d1.K","u1.IN","u1.EN"]},{"name":"GND","pins":["j1#2","u1.GND"]})"),
               {}},
              // A connector's rail is judged by what it powers, through the parts
              // in series on it too: passives alone are no entry.
              {"a rail with only a capacitor on it",
               erc_protection_board(
                   R"(,{"id":"c1","part":"capacitor","value":"100nF","package":"0402"})",
                   R"({"name":"+12V","pins":["j1#1","c1.1"]},{"name":"GND","pins":["j1#2","c1.2","u1.GND"]})"),
               {}},
              {"a rail through a resistor to an LED",
               erc_protection_board(
                   R"(,{"id":"r1","part":"resistor","value":"1k","package":"0402"},{"id":"d1","part":"led","value":"green"})",
                   R"({"name":"+12V","pins":["j1#1","r1.1"]},{"name":"LED","pins":["r1.2","d1.A"]},)"
                   R"({"name":"GND","pins":["j1#2","d1.K","u1.GND"]})"),
               {}},
              {"a ferrite between the connector and the regulator",
               erc_protection_board(
                   R"(,{"id":"fb1","part":"ferrite","value":"600R","package":"0603"})",
                   R"({"name":"VRAW","pins":["j1#1","fb1.1"]},{"name":"+12V","pins":["fb1.2","u1.IN","u1.EN"]},)"
                   R"({"name":"GND","pins":["j1#2","u1.GND"]})"),
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`VRAW`) onto the board unprotected: nothing blocks a "
                    "reversed "
                    "supply or clamps a surge on `VRAW`. Protect them at the connector, or, for a "
                    "breakout "
                    "that only ever runs from its host, waive this.",
                    "Add an SRV05-4 ESD array at `j1`", R"({"parts":[{"id":"d_esd_j1","part":"srv05-4"}],"nets":[{"connect":["d_esd_j1.REF","j1#1"]},{"connect":["d_esd_j1.GND","j1#2"]},{"nc":["d_esd_j1#1","d_esd_j1#3","d_esd_j1#4","d_esd_j1#6"]}]})",
                    R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","fb1.1"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
              {"a sensor's I2C lines on a header",
               R"({"version":1,"title":"t","parts":[{"id":"j1","part":"header-8"},{"id":"s1","part":"i2c-sensor"}],)"
               R"("nets":[{"name":"+5V","pins":["j1#1","s1.VDD"]},{"name":"GND","pins":["j1#2","s1.GND","s1.ADDR"]},)"
               R"({"name":"SDA","pins":["j1#3","s1.SDA"]},{"name":"SCL","pins":["j1#4","s1.SCL"]}]})",
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`+5V`) and bus lines (`SCL` and `SDA`) onto the board "
                    "unprotected: "
                    "nothing blocks a reversed supply or clamps a surge on `+5V`, and nothing "
                    "clamps ESD "
                    "on `SCL` and `SDA`. Protect them at the connector, or, for a breakout that "
                    "only ever "
                    "runs from its host, waive this.",
                    "Add an SRV05-4 ESD array at `j1`",
                    R"({"parts":[{"id":"d_esd_j1","part":"srv05-4"}],"nets":[{"connect":["d_esd_j1.REF","j1#1"]},{"connect":["d_esd_j1.GND","j1#2"]},{"connect":["d_esd_j1#1","j1#4"]},{"connect":["d_esd_j1#3","j1#3"]},{"nc":["d_esd_j1#4","d_esd_j1#6"]}]})",
                    R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","s1.VDD"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
              {"5.5 V takes the array",
               erc_protection_board("", rail("+5V5")),
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`+5V5`) onto the board unprotected: nothing blocks a "
                    "reversed "
                    "supply or clamps a surge on `+5V5`. Protect them at the connector, or, for a "
                    "breakout "
                    "that only ever runs from its host, waive this.",
                    "Add an SRV05-4 ESD array at `j1`",
                    R"({"parts":[{"id":"d_esd_j1","part":"srv05-4"}],"nets":[{"connect":["d_esd_j1.REF","j1#1"]},{"connect":["d_esd_j1.GND","j1#2"]},{"nc":["d_esd_j1#1","d_esd_j1#3","d_esd_j1#4","d_esd_j1#6"]}]})",
                    R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","u1.IN"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
              {"5.6 V takes a 12 V TVS",
               erc_protection_board("", rail("+5V6")),
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`+5V6`) onto the board unprotected: nothing blocks a "
                    "reversed "
                    "supply or clamps a surge on `+5V6`. Protect them at the connector, or, for a "
                    "breakout "
                    "that only ever runs from its host, waive this.",
                    "Add a 12 V TVS on `+5V6`",
                    R"({"parts":[{"id":"d_tvs_j1","part":"diode-tvs","value":"12V","package":"SMB"}],"nets":[{"connect":["d_tvs_j1.K","j1#1"]},{"connect":["d_tvs_j1.A","j1#2"]}]})",
                    R"(Add reverse-polarity protection after `j1#1`: {"blocks":[{"id":"rev","block":"reverse-polarity"}],"disconnect":["j1#1"],"nets":[{"connect":["j1#1","rev.VIN"]},{"connect":["rev.VOUT","u1.IN"]},{"connect":["rev.GND","j1#2"]}]}
Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
              {"36 V takes a 36 V TVS and no reverse-polarity block",
               erc_protection_board("", rail("+36V")),
               {
                   {"erc.protection.entry.j1", "warning",
                    "`j1` brings power (`+36V`) onto the board unprotected: nothing blocks a "
                    "reversed "
                    "supply or clamps a surge on `+36V`. Protect them at the connector, or, for a "
                    "breakout "
                    "that only ever runs from its host, waive this.",
                    "Add a 36 V TVS on `+36V`", R"({"parts":[{"id":"d_tvs_j1","part":"diode-tvs","value":"36V","package":"SMB"}],"nets":[{"connect":["d_tvs_j1.K","j1#1"]},{"connect":["d_tvs_j1.A","j1#2"]}]})", R"(Waive: this breakout runs only from its host (powered and protected by it): {"checks":{"waived":[{"id":"erc.protection.entry.j1","note":"Powered and protected by the host"}]},"brief":[{"id":"host_power_j1","text":"Powered and protected by the host through `j1`","status":"assumed"}]})"},
               }},
          };
  for (const ErcProtectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = erc_rows(c.design, "erc.protection.");
    erc_protection_dump(c.name, rows);
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace
