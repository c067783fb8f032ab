// Whole boards around a bus controller, built over the built-in library with
// the rule-check tests' microcontroller beside it: the board tests give what
// they add to the controller and get the design text back.
//
//   Board b{"I2C bus", R"({"id":"pull","block":"i2c-pullups"})", "", R"("pull.VCC")", "",
//           R"({"connect":["u1.i2c1","pull.I2C"]})", R"("u1.PA0")"};
//   const auto c = kv_circuit::build_circuit(design_from_text(controller_board(b)),
//                                            controller_library());
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-library/library.hpp"

namespace kv_circuit::testing {

// The built-in library with the rule-check tests' microcontroller (SWD, a UART
// with a bootloader, I2C, SPI) standing in as the bus controller; its UART
// takes the built-in UART's one role, "port", for the test library's "dte".
inline const kv_library::Library& controller_library() {
  static const std::string mcu = [] {
    std::string text = read_text(erc_data_dir() / "library" / "parts" / "erc-mcu.json");
    const std::string dte = R"("role": "dte")";
    const auto at = text.find(dte);
    if (at != std::string::npos) text.replace(at, dte.size(), R"("role": "port")");
    return text;
  }();
  static const kv_library::Library lib = [] {
    kv_library::Library l = kv_library::builtin_library();
    const std::vector<kv_library::LibraryEntry> entries{{"parts/erc-mcu.json", mcu}};
    kv_library::load_library_entries(l, entries, kv_library::ItemOrigin::curated);
    return l;
  }();
  return lib;
}

// What a board adds to the controller: its blocks and parts (JSON list items),
// the pins it puts on +3V3 and on GND, its own nets, the controller pins it
// leaves open, and the pin map.
struct Board {
  std::string title;
  std::string blocks;
  std::string parts;
  std::string v33;
  std::string gnd;
  std::string nets;
  std::string nc;
  std::string pinmux = "{}";
  bool own_supply = false;
};

// The controller every board shares: the microcontroller on +3V3, decoupled,
// reset pulled up, BOOT0 pulled down, an SWD header; unless the board brings
// its own supply, a protected 5 V input (net +5V, `pwr.VIN`) and the AMS1117
// block from it to +3V3.
inline std::string controller_board(const Board& b) {
  auto tail = [](const std::string& items) { return items.empty() ? "" : "," + items; };
  const std::string supply_blocks =
      R"({"id":"pwr","block":"dc-input","params":{"voltage":"5V"}},{"id":"ldo","block":"ldo-3v3"})";
  const std::string blocks =
      b.own_supply ? b.blocks : supply_blocks + (b.blocks.empty() ? "" : "," + b.blocks);
  const std::string v33 = b.own_supply ? b.v33 : R"("ldo.VOUT")" + tail(b.v33);
  const std::string gnd = b.own_supply ? b.gnd : R"("pwr.GND","ldo.GND")" + tail(b.gnd);
  const std::string nets =
      b.own_supply ? b.nets : R"({"name":"+5V","pins":["pwr.VIN","ldo.VIN"]})" + tail(b.nets);
  return R"({"version":1,"title":")" + b.title + R"(","blocks":[)" + blocks +
         R"(],"parts":[{"id":"u1","part":"erc-mcu","name":"Controller"},
           {"id":"c1","part":"capacitor","value":"100nF 10V X7R","package":"0402"},
           {"id":"r_rst","part":"resistor","value":"10k","package":"0402"},
           {"id":"r_boot","part":"resistor","value":"10k","package":"0402"},
           {"id":"j_swd","part":"cortex-debug-10","name":"SWD"})" +
         tail(b.parts) + R"(],
  "nets":[{"name":"+3V3","pins":["u1.VDD","c1#1","r_rst#1","j_swd.VTREF")" +
         tail(v33) +
         R"(]},
          {"name":"GND","pins":["u1.GND","c1#2","r_boot#2","j_swd.GND","j_swd.GNDDETECT")" +
         tail(gnd) + R"(]},
          {"name":"NRST","pins":["u1.NRST","r_rst#2","j_swd.RESET"]},
          {"name":"BOOT0","pins":["u1.BOOT0","r_boot#1"]},
          {"connect":["u1.swd","j_swd.swd"]},
          {"nc":["j_swd.SWO")" +
         tail(b.nc) + "]}" + tail(nets) + R"(],"pinmux":)" + b.pinmux + "}";
}

// The board with a second `block` instance `id` on +3V3 and GND, its `I2C`
// port joined to the connection that holds `member`: a second device at the
// first one's address.
inline Board with_second_i2c_device(Board b, std::string title, const std::string& id,
                                    const std::string& block, const std::string& supply_port,
                                    const std::string& member) {
  b.title = std::move(title);
  b.blocks += R"(,{"id":")" + id + R"(","block":")" + block + R"("})";
  b.v33 += R"(,")" + id + "." + supply_port + R"(")";
  b.gnd += R"(,")" + id + R"(.GND")";
  const std::string quoted = R"(")" + member + R"(")";
  b.nets.replace(b.nets.find(quoted), quoted.size(), quoted + R"(,")" + id + R"(.I2C")");
  return b;
}

}  // namespace kv_circuit::testing
