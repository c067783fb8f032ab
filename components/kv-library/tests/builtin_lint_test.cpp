// Data lint over the loaded built-in library: the conventions designs, fixes
// and the assistant rely on, and the rules of where the data comes from. Each
// rule walks the whole library and lists what breaks it, so a new file is
// held to the same rules the day it is added.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"
#include "kv-library/quantity.hpp"

namespace kv_library {
namespace {

const Library& builtin_lint_library() {
  static const Library lib = builtin_library();
  return lib;
}

using Faults = std::vector<std::string>;

bool has(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool has_keyword_ending(const std::vector<std::string>& list, std::string_view end) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& k) { return k.ends_with(end); });
}

// The maker's sentence on every part that names a maker.
constexpr std::string_view RECALLED =
    "Recalled from the maker's datasheet; not checked against a dated revision.";

// One rule of where the data comes from, for parts and blocks alike.
void builtin_lint_check_provenance(const std::string& who, const Provenance& p,
                      const std::optional<std::string>& datasheet, Faults& out) {
  if (p.checked) out.push_back(who + ": provenance.checked");
  if (p.notes.empty()) out.push_back(who + ": no provenance note");
  for (const Citation& c : p.sources) {
    if (c.revision || c.sections || c.file || c.sha256 || !c.pages.empty())
      out.push_back(who + ": a source claims a dated reading (" + c.title + ")");
    if (c.title.empty() || !c.covers || !c.url || c.url != datasheet)
      out.push_back(who + ": a source needs title, covers and the datasheet's url");
  }
  for (const std::string& s : p.cross_checks) {
    if (!s.ends_with(".")) out.push_back(who + ": a cross-check is not a sentence");
  }
}

// A description is one sentence; names stay short enough for a parts list.
void check_texts(const std::string& who, std::string_view name, std::string_view description,
                 const std::vector<std::string>& keywords, Faults& out) {
  if (name.empty() || name.size() > 60) out.push_back(who + ": name length");
  if (description.size() > 300 || !description.ends_with(".") ||
      description.substr(0, description.size() - 1).find(". ") != std::string_view::npos)
    out.push_back(who + ": description is not one sentence");
  for (const std::string& k : keywords) {
    const bool lower =
        std::none_of(k.begin(), k.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (k.empty() || k.size() > 40 || !lower) out.push_back(who + ": keyword `" + k + "`");
  }
}

bool states_voltage(std::string_view value) {
  std::size_t at = 0;
  while (at < value.size()) {
    std::size_t end = value.find(' ', at);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view token = value.substr(at, end - at);
    if (token.ends_with("V") && UnitValue::parse(token, Unit::volt)) return true;
    at = end + 1;
  }
  return false;
}

// The texts a block part's value can take over all configurations.
std::vector<std::string> value_texts(const Block& b, const BlockPart& p) {
  if (!p.value) return {};
  if (const auto* s = std::get_if<std::string>(&*p.value)) return {*s};
  const auto* param = b.parameter(std::get<SettingParam>(*p.value).param);
  return param ? param->choices : std::vector<std::string>{};
}

std::set<std::string> pin_names(const Part& p) {
  std::set<std::string> out;
  for (const Pin& pin : p.pins) out.insert(pin.name);
  return out;
}

std::size_t pins_named(const Part& p, std::string_view name) {
  return static_cast<std::size_t>(std::count_if(p.pins.begin(), p.pins.end(),
                                                [&](const Pin& pin) { return pin.name == name; }));
}

// The pin names checks key on, by the standard symbol a part draws with.
struct SymbolPins {
  StandardSymbol symbol;
  std::set<std::string> names;
};
const SymbolPins SYMBOL_PINS[] = {
    {StandardSymbol::diode, {"A", "K"}},
    {StandardSymbol::schottky, {"A", "K"}},
    {StandardSymbol::nmos, {"G", "D", "S"}},
    {StandardSymbol::pmos, {"G", "D", "S"}},
    {StandardSymbol::npn, {"B", "C", "E"}},
    {StandardSymbol::pnp, {"B", "C", "E"}},
    {StandardSymbol::optocoupler, {"A", "K", "C", "E"}},
};

bool has_interface(const Part& p, std::string_view type, std::string_view role) {
  return std::any_of(p.interfaces.begin(), p.interfaces.end(),
                     [&](const PartInterface& i) { return i.type == type && i.role == role; });
}

// The amplifier units an op-amp's pin names form: "OUT", "IN+", "IN-" for a
// single one; "1OUT", "1IN-", "1IN+" or "OUTA", "-INA", "+INA" per unit of a
// multiple one. Returns the unit count, or 0 when a pin falls outside the
// forms or the supplies are not V+/V- or VCC/GND.
std::size_t op_amp_units(const Part& p) {
  const std::set<std::string> names = pin_names(p);
  const bool supplies = (names.contains("V+") && names.contains("V-")) ||
                        (names.contains("VCC") && names.contains("GND"));
  if (!supplies) return 0;
  std::set<std::string> seen;
  std::size_t units = 0;
  auto unit = [&](const std::string& out, const std::string& minus, const std::string& plus) {
    if (!names.contains(out) || !names.contains(minus) || !names.contains(plus)) return;
    seen.insert({out, minus, plus});
    ++units;
  };
  unit("OUT", "IN-", "IN+");
  for (const std::string n : {"1", "2", "3", "4"}) unit(n + "OUT", n + "IN-", n + "IN+");
  for (const std::string u : {"A", "B", "C", "D"}) unit("OUT" + u, "-IN" + u, "+IN" + u);
  for (const std::string& n : names) {
    if (!seen.contains(n) && n != "V+" && n != "V-" && n != "VCC" && n != "GND") return 0;
  }
  return units;
}

struct BuiltinLintRule {
  std::string_view name;
  std::function<void(const Library&, Faults&)> run;
};

const BuiltinLintRule RULES[] = {
    {"every part and block is unverified",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts)
         if (p->part.verification != Verification::unverified) out.push_back(id);
       for (const auto& [id, b] : lib.blocks)
         if (b.block.verification != Verification::unverified) out.push_back(id);
     }},
    {"provenance: sources, cross-checks and notes",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts)
         builtin_lint_check_provenance(id, p->part.provenance, p->part.datasheet, out);
       for (const auto& [id, b] : lib.blocks)
         builtin_lint_check_provenance(id, b.block.provenance, std::nullopt, out);
     }},
    {"no catalogue numbers, dates or life-cycle claims",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts)
         if (!p->part.sourcing.lcsc.empty() || p->part.lifecycle) out.push_back(id);
     }},
    {"a part with a maker says its data is recalled",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts)
         if (p->part.manufacturer && !has(p->part.provenance.notes, RECALLED)) out.push_back(id);
     }},
    {"text limits",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts)
         check_texts(id, p->part.name, p->part.description, p->part.keywords, out);
       for (const auto& [id, b] : lib.blocks)
         check_texts(id, b.block.name, b.block.description, b.block.keywords, out);
       for (const auto& [id, t] : lib.interfaces)
         check_texts(id, t.interface.name, t.interface.description, {}, out);
     }},
    {"connector families: series and pitch keywords, pins from the footprint",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         if (!p->family) continue;
         const auto& k = p->part.keywords;
         const std::string& f = *p->family;
         bool ok =
             has_keyword_ending(k, "mm") && p->part.pins_from_footprint == ElectricalType::passive;
         if (f.starts_with("header-") || f.starts_with("socket-")) ok = ok && has(k, "header");
         if (f.starts_with("jst-")) ok = ok && has(k, "jst") && has(k, f.substr(4, 2));
         if (f.starts_with("terminal-block-")) ok = ok && has(k, "terminal block");
         if (!ok) out.push_back(id);
       }
     }},
    {"crystals take two-pad packages only",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         if (p->part.category != Category::crystal || !p->part.value) continue;
         for (const Resolved& r : p->packages)
           if (r.footprint.pad_numbers().size() != 2) out.push_back(id + " " + r.name);
       }
     }},
    {"block ports: each used somewhere, I2C ports a controller or a target",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, lb] : lib.blocks) {
         const Block& b = lb.block;
         for (const Port& port : b.ports) {
           bool used = port.exports || !port.signals.empty();
           for (const BlockNet& n : b.nets) used = used || has(n.pins, port.id);
           if (!used) out.push_back(id + "." + port.id + " unused");
           if (port.interface == "i2c" && port.role != "controller" && port.role != "target")
             out.push_back(id + "." + port.id + " role");
         }
       }
     }},
    {"a capacitor or fuse on a supply port states its voltage rating",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, lb] : lib.blocks) {
         const Block& b = lb.block;
         for (const BlockNet& n : b.nets) {
           const bool supply = std::any_of(b.ports.begin(), b.ports.end(), [&](const Port& p) {
             return p.interface == "power" && has(n.pins, p.id);
           });
           if (!supply) continue;
           for (const std::string& pin : n.pins) {
             const std::string part_id = pin.substr(0, pin.find('.'));
             for (const BlockPart& p : b.parts) {
               if (p.id != part_id || (p.part != "capacitor" && p.part != "fuse")) continue;
               for (const std::string& v : value_texts(b, p))
                 if (!states_voltage(v)) out.push_back(id + "." + p.id + " `" + v + "`");
             }
           }
         }
       }
     }},
    {"pin names by standard symbol; MOSFETs name only G, D and S",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         for (const SymbolPins& row : SYMBOL_PINS)
           if (part.symbol.standard == row.symbol && pin_names(part) != row.names)
             out.push_back(id);
         // A single MOSFET names its pins G, D and S; a dual one numbers them (G1, S2...).
         auto fet_pin = [](const std::string& name) {
           return !name.empty() && (name[0] == 'G' || name[0] == 'D' || name[0] == 'S') &&
                  std::all_of(name.begin() + 1, name.end(),
                              [](char c) { return c >= '0' && c <= '9'; });
         };
         const std::set<std::string> names = pin_names(part);
         if (has(part.keywords, "mosfet") && !std::all_of(names.begin(), names.end(), fet_pin))
           out.push_back(id + " mosfet pins");
       }
     }},
    {"P-channel, PNP and Schottky parts say so in whole keywords",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         const bool p_channel = part.symbol.standard == StandardSymbol::pmos ||
                                part.name.find("P-channel") != std::string::npos;
         if (p_channel && !has(part.keywords, "p-channel") && !has(part.keywords, "pmos"))
           out.push_back(id);
         if (part.symbol.standard == StandardSymbol::pnp && !has(part.keywords, "pnp"))
           out.push_back(id);
         if (part.symbol.standard == StandardSymbol::schottky && !has(part.keywords, "schottky"))
           out.push_back(id);
       }
     }},
    {"relays: reference K, switch, coil and contact names, contact ratings",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         if (!has(part.keywords, "relay")) continue;
         const auto names = pin_names(part);
         const bool coils = std::count_if(names.begin(), names.end(), [](const std::string& n) {
                              return n.size() > 3 && n.starts_with("COIL");
                            }) == 2;
         if (part.reference != "K" || part.category != Category::switch_ || !coils ||
             !names.contains("COM") || !names.contains("NO") || !part.ratings)
           out.push_back(id);
       }
     }},
    {"buzzers BZ and magnetic, slide switches a COM contact, coin-cell holders BT",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         const auto& k = part.keywords;
         const bool magnetic = std::any_of(k.begin(), k.end(), [](const std::string& w) {
           return w.find("magnetic") != std::string::npos;
         });
         if (has(k, "buzzer") && (part.reference != "BZ" || !magnetic)) out.push_back(id);
         if (has(k, "slide switch") &&
             (pins_named(part, "COM") != 1 || part.category != Category::switch_))
           out.push_back(id);
         if (has(k, "coin cell") && part.reference != "BT") out.push_back(id);
       }
     }},
    {"crystals with a maker state their frequency, drawn as two or four pads",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         if (part.category != Category::crystal || part.value) continue;
         if (part.reference != "Y" || !part.crystal) out.push_back(id);
         if (part.pins.size() == 4 &&
             (part.symbol.standard != StandardSymbol::crystal_gnd24 ||
              part.crystal->terminals != std::vector<std::string>{"#1", "#3"}))
           out.push_back(id + " four pads");
       }
     }},
    {"connectors: USB-C, USB, barrel jack and SWD conventions",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         const auto& k = part.keywords;
         if (has(k, "usb-c") && part.pins.size() > 6 &&
             (pins_named(part, "VBUS") == 0 || pins_named(part, "CC1") != 1 ||
              pins_named(part, "CC2") != 1 || pins_named(part, "DP") != 2 ||
              pins_named(part, "DM") != 2 || pins_named(part, "SBU1") != 1 ||
              pins_named(part, "SBU2") != 1))
           out.push_back(id + " usb-c pins");
         if (has(k, "usb-c") && part.pins.size() <= 6 &&
             (pins_named(part, "VBUS") == 0 || pins_named(part, "GND") == 0 ||
              pins_named(part, "CC1") != 1 || pins_named(part, "CC2") != 1))
           out.push_back(id + " power-only usb-c pins");
         if (has(k, "usb") && part.category == Category::connector && pins_named(part, "DP") > 0 &&
             !has_interface(part, "usb2", "connector"))
           out.push_back(id + " usb2 interface");
         if ((has(k, "barrel jack") || has(k, "dc jack")) &&
             (pins_named(part, "PIN") != 1 || pins_named(part, "SLEEVE") != 1))
           out.push_back(id + " barrel jack pins");
         if (has(k, "swd") &&
             (part.category != Category::connector || !has_interface(part, "swd", "connector")))
           out.push_back(id + " swd");
         if (has(k, "qwiic") && !has(k, "stemma qt")) out.push_back(id + " qwiic");
       }
     }},
    {"bus parts: interface roles, supply and standby names, addresses, translator words",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         const auto names = pin_names(part);
         const Pin* pin_of = nullptr;
         auto find_pin = [&](const std::string& name) {
           pin_of = nullptr;
           for (const Pin& pin : part.pins)
             if (pin.name == name) pin_of = &pin;
           return pin_of;
         };
         for (const PartInterface& i : part.interfaces) {
           if (names.contains(i.id)) out.push_back(id + "." + i.id + " names a pin");
           if (i.type == "i2c" && i.role == "target" && !i.address &&
               part.category != Category::connector)
             out.push_back(id + "." + i.id + " no address");
         }
         if (has_interface(part, "can-logic", "transceiver")) {
           const bool standby = names.contains("STB") || names.contains("STBY") ||
                                names.contains("S") || names.contains("RS") ||
                                names.contains("SILENT");
           if (!has_interface(part, "can-bus", "node") || !standby)
             out.push_back(id + " can transceiver");
           for (const PartInterface& i : part.interfaces)
             if (i.peripheral) out.push_back(id + " transceiver names a peripheral");
         }
         // A stand-alone CAN controller is reached over SPI; a microcontroller's own (on
         // the chip or in a radio module) is not.
         if (has_interface(part, "can-logic", "controller") && part.category != Category::mcu &&
             part.category != Category::module && !has_interface(part, "spi", "peripheral"))
           out.push_back(id + " can controller without spi");
         if (has_interface(part, "qspi", "memory") && !has_interface(part, "spi", "peripheral"))
           out.push_back(id + " flash without spi");
         // A USB-UART bridge counts for programming only with both of its sides;
         // a hub answers its host as one device and serves its ports as a host.
         if (has(part.keywords, "usb uart") &&
             (!has_interface(part, "usb2", "device") || !has_interface(part, "uart", "port")))
           out.push_back(id + " usb bridge interfaces");
         if (has(part.keywords, "usb hub")) {
           auto usb_roles = [&](std::string_view role) {
             return std::count_if(
                 part.interfaces.begin(), part.interfaces.end(),
                 [&](const PartInterface& i) { return i.type == "usb2" && i.role == role; });
           };
           if (usb_roles("device") != 1 || usb_roles("host") < 2)
             out.push_back(id + " usb hub interfaces");
         }
         if (has_interface(part, "rs485", "node")) {
           // The port's TX is the receiver output, so a port-to-port link
           // meets the controller's RX.
           bool sense = false;
           for (const PartInterface& i : part.interfaces) {
             if (i.type != "uart" || i.role != "port") continue;
             const auto tx = i.signals.find("TX");
             const auto rx = i.signals.find("RX");
             sense = tx != i.signals.end() && rx != i.signals.end() && find_pin(tx->second) &&
                     pin_of->type == ElectricalType::output && find_pin(rx->second) &&
                     pin_of->type == ElectricalType::input;
           }
           if (!sense) out.push_back(id + " rs485 uart sense");
         }
         if (names.contains("VCCA") && names.contains("VCCB") &&
             std::none_of(part.keywords.begin(), part.keywords.end(), [](const std::string& k) {
               return k.find("level shift") != std::string::npos ||
                      k.find("translat") != std::string::npos;
             }))
           out.push_back(id + " translator keyword");
       }
     }},
    {"an I2C target chip gives its addresses and its fastest clock",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         if (p->part.category == Category::connector) continue;
         for (const PartInterface& i : p->part.interfaces)
           if (i.type == "i2c" && i.role == "target" && (!i.address || !i.speed || !i.speed->max))
             out.push_back(id + " " + i.id);
       }
     }},
    {"op-amps: keyword, pin forms and the single unit's symbol; comparators are not op-amps",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         const bool op_amp = has(part.keywords, "op-amp") || has(part.keywords, "opamp");
         if (has(part.keywords, "comparator")) {
           if (op_amp) out.push_back(id + " comparator called an op-amp");
           for (const Pin& pin : part.pins)
             if (pin.name.ends_with("OUT") && pin.type != ElectricalType::open_collector)
               out.push_back(id + "." + pin.name + " comparator output type");
         }
         if (!op_amp) continue;
         const std::size_t units = op_amp_units(part);
         if (units == 0) out.push_back(id + " op-amp pin names");
         if (units == 1 && part.symbol.standard != StandardSymbol::opamp)
           out.push_back(id + " single op-amp symbol");
       }
     }},
    {"fault and alert outputs are open-drain; motor drivers say motor",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         for (const Pin& pin : part.pins)
           if ((pin.name == "nFAULT" || pin.name.starts_with("ALERT")) &&
               pin.type != ElectricalType::open_collector)
             out.push_back(id + "." + pin.name);
         if (part.name.find("motor driver") != std::string::npos &&
             std::none_of(part.keywords.begin(), part.keywords.end(), [](const std::string& k) {
               return k.find("motor") != std::string::npos;
             }))
           out.push_back(id + " motor keyword");
       }
     }},
    {"the words firmware and isolation analysis read",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         const auto names = pin_names(part);
         if (has(part.keywords, "current sensor") && part.name.starts_with("ACS712") &&
             (!names.contains("IP+") || !names.contains("IP-")))
           out.push_back(id + " current path pins");
         if (id.starts_with("acs712") && !has(part.keywords, "current sensor"))
           out.push_back(id + " current sensor keyword");
         if (!id.starts_with("ws2812")) continue;
         if (part.category != Category::led || !has(part.keywords, "ws2812") ||
             !has(part.keywords, "rgb"))
           out.push_back(id + " led words");
         // A 3.3 V data line on a 5 V LED must show up as a level fault.
         bool relative = false;
         for (const Pin& pin : part.pins)
           if (pin.name == "DIN")
             for (const LogicLevels& l : pin.levels)
               if (l.vih)
                 if (const auto* r = std::get_if<RelativeLevel>(&l.vih->form))
                   relative = r->pin == "VDD";
         if (!relative) out.push_back(id + " DIN threshold");
       }
       for (std::string_view want : {"bme280", "sht40-ad1b"})
         if (!lib.part(std::string(want))) out.push_back(std::string(want) + " id");
     }},
    {"OLED modules name controller and size; I2S microphones send on DOUT with a slot pin",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, p] : lib.parts) {
         const Part& part = p->part;
         const auto& k = part.keywords;
         if (has(k, "oled") && (!has(k, "128x64") || !(has(k, "ssd1306") || has(k, "ssd1315")) ||
                                !has_interface(part, "i2c", "target")))
           out.push_back(id + " oled words");
         if (!has(k, "microphone")) continue;
         const auto names = pin_names(part);
         const bool sends = std::any_of(
             part.interfaces.begin(), part.interfaces.end(), [](const PartInterface& i) {
               return i.type == "i2s" && i.role == "target" && i.signals.contains("DOUT") &&
                      !i.signals.contains("DIN");
             });
         const bool slot =
             names.contains("LR") || names.contains("L/R") || names.contains("SELECT");
         if (!sends || !slot) out.push_back(id + " microphone interface");
       }
     }},
    {"I2C sensor blocks: pull-ups off by default, an address choice for each strap",
     [](const Library& lib, Faults& out) {
       for (const auto& [id, lb] : lib.blocks) {
         const Block& b = lb.block;
         const bool target = std::any_of(b.ports.begin(), b.ports.end(), [](const Port& p) {
           return p.interface == "i2c" && p.role == "target";
         });
         if (b.category != Category::sensor || !target) continue;
         const Parameter* pull = b.parameter("pullUps");
         if (!pull || pull->kind != ParameterKind::flag || pull->default_ != kv_json::Value(false))
           out.push_back(id + " pullUps");
         for (const BlockPart& bp : b.parts) {
           const LibraryPart* part = bp.part ? lib.part(*bp.part) : nullptr;
           if (!part) continue;
           for (const PartInterface& i : part->part.interfaces) {
             if (i.type != "i2c" || i.role != "target" || !i.address) continue;
             std::vector<std::string> wanted;
             for (I2cAddress a : i.address->candidates()) {
               constexpr std::string_view HEX = "0123456789ABCDEF";
               wanted.push_back(std::string("0x") + HEX[a >> 4] + HEX[a & 15]);
             }
             const Parameter* choice = b.parameter("address");
             if (wanted.size() > 1 && (!choice || choice->choices != wanted))
               out.push_back(id + " address choices");
           }
         }
       }
     }},
};

TEST(BuiltinLint, EveryRuleHolds) {
  for (const BuiltinLintRule& rule : RULES) {
    Faults faults;
    rule.run(builtin_lint_library(), faults);
    for (const std::string& f : faults) ADD_FAILURE() << rule.name << ": " << f;
  }
}

// The generics as designs, fixes and the assistant's guide write them.
struct Generic {
  std::string_view id, reference, label_has;
  std::optional<Unit> unit;
  std::string_view pins;  // "number=name ..."
  std::string_view default_package;
  std::vector<std::string> packages;  // packages that must be there
  std::vector<std::string> keywords;  // whole keywords that must be there
  std::optional<StandardSymbol> symbol;
};

std::string pins_text(const Part& p) {
  std::string out;
  for (const Pin& pin : p.pins) out += (out.empty() ? "" : " ") + pin.number + "=" + pin.name;
  return out;
}

TEST(BuiltinLint, GenericsAsTheGuideStates) {
  using SS = StandardSymbol;
  const Generic generics[] = {
      {"resistor",
       "R",
       "Resistance",
       Unit::ohm,
       "1=1 2=2",
       "0402",
       {"0402", "0603"},
       {},
       SS::resistor},
      {"capacitor",
       "C",
       "Capacitance",
       Unit::farad,
       "1=1 2=2",
       "0402",
       {"0402"},
       {},
       SS::capacitor},
      {"capacitor-electrolytic",
       "C",
       "Capacitance",
       Unit::farad,
       "1=1 2=2",
       "6.3x5.4",
       {},
       {},
       SS::capacitor_polarized},
      {"inductor", "L", "Inductance", Unit::henry, "1=1 2=2", "0805", {}, {}, SS::inductor},
      {"ferrite", "FB", "100 MHz", Unit::ohm, "1=1 2=2", "0603", {"0603"}, {}, SS::ferrite_bead},
      {"crystal", "Y", "Frequency", Unit::hertz, "1=1 2=2", "HC49-SD", {}, {}, SS::crystal},
      {"fuse", "F", "Current", Unit::ampere, "1=1 2=2", "1206", {}, {}, SS::fuse},
      {"led", "D", "Colour", std::nullopt, "1=K 2=A", "0603", {"0603"}, {}, SS::led},
      {"diode", "D", "Type", std::nullopt, "1=K 2=A", "SOD-123", {}, {"diode"}, SS::diode},
      {"diode-schottky",
       "D",
       "Type",
       std::nullopt,
       "1=K 2=A",
       "SOD-123",
       {},
       {"schottky"},
       SS::schottky},
      {"diode-zener", "D", "voltage", Unit::volt, "1=K 2=A", "SOD-123", {}, {"zener"}, SS::zener},
      {"diode-tvs",
       "D",
       "stand-off",
       Unit::volt,
       "1=K 2=A",
       "SMA",
       {"SMA", "SMB"},
       {"tvs"},
       SS::tvs},
      {"diode-tvs-bidirectional",
       "D",
       "stand-off",
       Unit::volt,
       "1=1 2=2",
       "SMA",
       {"SMA", "SMB"},
       {"tvs", "bidirectional"},
       SS::tvs_bidirectional},
      {"trimmer", "RV", "Resistance", Unit::ohm, "1=1 2=W 3=3", "3296W", {}, {}, SS::potentiometer},
      {"solder-jumper-2", "JP", "", std::nullopt, "1=1 2=2", "2-pad", {}, {}, SS::solder_jumper},
      {"solder-jumper-3", "JP", "", std::nullopt, "1=1 2=C 3=3", "3-pad", {}, {}, std::nullopt},
      {"test-point", "TP", "", std::nullopt, "1=1", "1mm", {}, {}, SS::test_point},
  };
  for (const Generic& g : generics) {
    SCOPED_TRACE(g.id);
    const LibraryPart* lp = builtin_lint_library().part(g.id);
    ASSERT_NE(lp, nullptr);
    const Part& p = lp->part;
    EXPECT_EQ(p.reference, g.reference);
    if (g.label_has.empty()) {
      EXPECT_FALSE(p.value);
    } else {
      ASSERT_TRUE(p.value);
      EXPECT_NE(p.value->label.find(g.label_has), std::string::npos) << p.value->label;
      EXPECT_EQ(p.value->unit, g.unit);
    }
    EXPECT_EQ(pins_text(p), g.pins);
    EXPECT_EQ(p.default_package, std::optional<std::string>(std::string(g.default_package)));
    for (const std::string& name : g.packages) EXPECT_TRUE(p.package(name)) << name;
    for (const std::string& k : g.keywords) EXPECT_TRUE(has(p.keywords, k)) << k;
    EXPECT_EQ(p.symbol.standard, g.symbol);
  }
  const std::vector<std::string> colours = {"red",  "orange", "amber",      "yellow", "green",
                                            "blue", "white",  "warm-white", "ir",     "uv"};
  EXPECT_EQ(builtin_lint_library().part("led")->part.value->choices, colours);
  // Whole keywords only: the plain diode is none of the special kinds.
  for (const char* k : {"schottky", "zener", "tvs"})
    EXPECT_FALSE(has(builtin_lint_library().part("diode")->part.keywords, k)) << k;
}

TEST(BuiltinLint, BlockChoicesDesignsName) {
  struct Case {
    std::string_view block, parameter, choice;
  };
  // An empty choice names a flag.
  const Case cases[] = {
      {"mounting-holes", "count", "2"}, {"mounting-holes", "plating", "plated"},
      {"status-led", "rail", "5V"},     {"usb-c-power", "data", ""},
      {"dc-input", "voltage", "5V"},    {"dc-input", "reverse", "pmos"},
  };
  for (const Case& c : cases) {
    const Block& b = builtin_lint_library().blocks.at(std::string(c.block)).block;
    const Parameter* p = b.parameter(c.parameter);
    ASSERT_NE(p, nullptr) << c.block << " " << c.parameter;
    if (c.choice.empty()) {
      EXPECT_EQ(p->kind, ParameterKind::flag) << c.block << " " << c.parameter;
    } else {
      EXPECT_TRUE(has(p->choices, c.choice)) << c.block << " " << c.parameter;
    }
  }
}

// Which written references of a block share a net in one configuration.
class BlockNets {
 public:
  BlockNets(const Block& b, const Configuration& config) {
    for (const BlockNet& n : b.nets) {
      if (!when_holds(n.when, config) || n.pins.empty()) continue;
      for (const std::string& pin : n.pins) join(n.pins.front(), pin);
    }
  }
  bool joined(const std::string& a, const std::string& b) { return root(a) == root(b); }
  // Whether a pin of part `part_id` shares a net with `ref`.
  bool touches(const std::string& ref, const std::string& part_id) {
    for (const auto& [member, up] : up_)
      if (member.starts_with(part_id + ".") && joined(member, ref)) return true;
    return false;
  }

 private:
  std::string root(const std::string& x) {
    auto it = up_.try_emplace(x, x).first;
    if (it->second == x) return x;
    return it->second = root(it->second);
  }
  void join(const std::string& a, const std::string& b) { up_[root(a)] = root(b); }
  std::map<std::string, std::string> up_;
};

// The bus-termination fix and the guide's CAN node rely on these blocks: a
// 120 Ω resistor in series with a two-pad solder jumper between the lines
// (a terminator whether or not the jumper is bridged), the named ESD part on
// both lines, and the bus as an interface port the design can connect.
TEST(BuiltinLint, BusBlocksOfferAJumperTerminatorAndLineProtection) {
  struct Case {
    std::string_view block, interface, line_a, line_b, esd_part;
  };
  const Case cases[] = {
      {"can-transceiver", "can-bus", "CANH", "CANL", "pesd2can"},
      {"can-mcp2515", "can-bus", "CANH", "CANL", "pesd2can"},
      {"can-mcp2518fd", "can-bus", "CANH", "CANL", "pesd2can"},
      {"rs485-transceiver", "rs485", "A", "B", "psm712"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const auto found = builtin_lint_library().blocks.find(std::string(c.block));
    ASSERT_NE(found, builtin_lint_library().blocks.end());
    const Block& b = found->second.block;
    const auto config = b.resolve_parameters({});
    ASSERT_TRUE(config);
    EXPECT_TRUE(std::any_of(b.ports.begin(), b.ports.end(), [&](const Port& p) {
      return p.interface == c.interface && p.role == "node" && p.is_interface_port();
    }));
    const BlockPart *resistor = nullptr, *jumper = nullptr, *esd = nullptr;
    for (const BlockPart& p : b.parts) {
      if (!when_holds(p.when, *config) || !p.part) continue;
      const auto values = value_texts(b, p);
      if (*p.part == "resistor" && values.size() == 1 && values[0].starts_with("120R"))
        resistor = &p;
      if (*p.part == "solder-jumper-2") jumper = &p;
      if (*p.part == c.esd_part) esd = &p;
    }
    ASSERT_TRUE(resistor && jumper && esd);
    BlockNets nets(b, *config);
    const std::string a(c.line_a), bl(c.line_b), r = resistor->id, j = jumper->id;
    const bool a_side =
        nets.joined(a, r + ".1") && nets.joined(r + ".2", j + ".1") && nets.joined(j + ".2", bl);
    const bool b_side =
        nets.joined(a, j + ".1") && nets.joined(j + ".2", r + ".1") && nets.joined(r + ".2", bl);
    EXPECT_TRUE(a_side || b_side) << "terminator between " << a << " and " << bl;
    EXPECT_TRUE(nets.touches(a, esd->id) && nets.touches(bl, esd->id));
  }
}

}  // namespace
}  // namespace kv_library
