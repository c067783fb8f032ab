// The part-draft schema as the assistant reads it. Descriptions are written for
// the assistant: backquotes name members and give examples. Limits given only
// in words (lengths, counts) are applied by the draft checks.
#include "kv-library/wizard/schema.hpp"

namespace kv_library {

std::string_view part_draft_schema_text() {
  static constexpr std::string_view TEXT = R"json({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "Korvane part draft, version 1",
  "description": "A part proposed from its datasheet for the Part wizard: the user checks it beside the datasheet's pages and saves it to their library (verification `user`). Every field is optional while a draft is worked on; a draft needs a name, a description, its pins (number, name, type) and a package to be saved. Write pin names as the datasheet's pin table does, active-low pins plainly (`CS` with `activeLow`, not `/CS`). Give each pin row the PDF page it comes from and, when unsure, a `confidence` below 1; never guess a pin you can't read: leave the row out and say so in `notes`. For an IC, also give what design checks read: its supply pins' ranges and any regulator outputs (`power`), its `absoluteMaximum` ratings, the datasheet's rules for the circuit around it (`checks`) and its operating `temperature`.",
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "version": {"type": "integer", "enum": [1], "description": "The draft format, 1."},
    "id": {"type": "string", "description": "The id to save under, like `tps7a02-dbv` (`user:` is added). Defaults to the first part number."},
    "name": {"type": "string", "description": "The part number designs show, like `TPS7A02` (1 to 80 characters)."},
    "description": {"type": "string", "description": "One sentence: what the part is and does (up to 600 characters)."},
    "category": {"type": "string", "enum": ["mcu", "memory", "interface", "power", "protection", "connector", "passive", "discrete", "led", "crystal", "switch", "sensor", "analog", "logic", "mechanical", "module", "other"]},
    "keywords": {"type": "array", "items": {"type": "string"}, "description": "Search words (`ldo`, `i2c sensor`), 1 to 40 characters each."},
    "manufacturer": {"type": "string"},
    "mpns": {"type": "array", "items": {"type": "string"}, "description": "Orderable part numbers, the main one first (`TPS7A0233PDBVR`)."},
    "reference": {"type": "string", "description": "Designator prefix: `U` (ICs, the default), `J`, `D`, `Q`, `Y`, `SW`, `R`, `C`, `L`."},
    "value": {
      "type": "object", "additionalProperties": false,
      "description": "Only for generic parts that take a value (a resistor's `10k`).",
      "properties": {
        "label": {"type": "string"},
        "unit": {"type": "string", "enum": ["ohm", "farad", "henry", "hertz", "volt", "ampere", "watt"]},
        "choices": {"type": "array", "items": {"type": "string"}},
        "required": {"type": "boolean"}
      }
    },
    "pins": {
      "type": "array",
      "description": "The pin table: one row per pin (pad), exposed pads included (number them as the datasheet does: `9`, `EP`, `0`).",
      "items": {
        "type": "object", "additionalProperties": false,
        "properties": {
          "number": {"type": ["string", "integer"], "description": "The pad number: `1`, `A12`, `EP`."},
          "name": {"type": "string", "description": "As the pin table writes it; 1 to 32 letters, digits or `_ + - ~ / . !`."},
          "type": {"type": "string", "enum": ["input", "output", "bidirectional", "tri-state", "passive", "power-in", "power-out", "open-collector", "open-emitter", "no-connect", "unspecified"], "description": "Supply and ground pins `power-in`; a regulator's output `power-out`; open-drain outputs `open-collector`; NC pins `no-connect`."},
          "aliases": {"type": "array", "items": {"type": "string"}, "description": "Other names references may use (`SCL` for `CFG2/SCL`)."},
          "activeLow": {"type": "boolean"},
          "functions": {"type": "array", "items": {"type": "object", "minProperties": 1, "maxProperties": 1, "additionalProperties": {"type": "string"}}, "description": "Alternate functions, one per object: a peripheral to its signal (`{\"spi0\": \"SCK\"}`, `{\"uart1\": \"TX\"}`)."},
          "group": {"type": "string", "description": "Pins of a group (`QSPI`) stay together on the symbol."},
          "description": {"type": "string"},
          "pull": {
            "type": "object", "additionalProperties": false, "required": ["direction"],
            "description": "An internal pull-up or pull-down.",
            "properties": {
              "direction": {"type": "string", "enum": ["up", "down"]},
              "ohms": {"$ref": "#/$defs/range"},
              "current": {"$ref": "#/$defs/range"},
              "configurable": {"type": "boolean", "description": "Firmware can change it; `direction` is its state at reset."},
              "note": {"type": "string"}
            }
          },
          "levels": {
            "type": "array",
            "description": "Logic thresholds: one entry, or one per supply voltage the datasheet tabulates (with `at`).",
            "items": {
              "type": "object", "additionalProperties": false,
              "properties": {
                "at": {"type": "object", "additionalProperties": false, "required": ["pin", "volts"], "properties": {"pin": {"type": "string"}, "volts": {"type": "number"}}},
                "vil": {"$ref": "#/$defs/level"},
                "vih": {"$ref": "#/$defs/level"},
                "vol": {"$ref": "#/$defs/level"},
                "voh": {"$ref": "#/$defs/level"},
                "iol": {"type": "number", "description": "Amps `vol` holds at."},
                "ioh": {"type": "number", "description": "Amps `voh` holds at."},
                "note": {"type": "string"}
              }
            }
          },
          "confidence": {"type": "number", "minimum": 0, "maximum": 1, "description": "How sure you are of this row: below 0.6 asks the user to check it."},
          "ledCurrent": {"$ref": "#/$defs/range", "description": "Amps the pin sets itself when it drives an LED directly, so the LED needs no resistor."},
          "page": {"type": "integer", "minimum": 1, "description": "The PDF page (from 1) the row comes from."}
        }
      }
    },
    "pinsFromFootprint": {"type": "string", "enum": ["input", "output", "bidirectional", "tri-state", "passive", "power-in", "power-out", "open-collector", "open-emitter", "no-connect", "unspecified"], "description": "Connectors only, instead of `pins`: one pin per pad, all of this type."},
    "interfaces": {
      "type": "array",
      "description": "Buses the part provides, mapping an interface type's signals to pins (or, with `peripheral`, to functions like `spi0.SCK`).",
      "items": {
        "type": "object", "additionalProperties": false, "required": ["id", "type", "role", "signals"],
        "properties": {
          "id": {"type": "string", "description": "Like `i2c` or `spi0`; not a pin name."},
          "type": {"type": "string", "description": "An interface type: i2c, spi, uart, usb2, can-bus, can-logic, swd, qspi, i2s, onewire, rs485, gpio, power, ground."},
          "role": {"type": "string", "description": "The part's role in it: i2c `controller`/`target`, spi `controller`/`peripheral`, uart `port`, usb2 `host`/`device`."},
          "peripheral": {"type": "string"},
          "signals": {"type": "object", "additionalProperties": {"type": "string"}, "description": "Interface signal to pin name (`SDA` to `SDA`, `SCL` to `SCLK`)."},
          "description": {"type": "string"},
          "address": {
            "type": "object", "additionalProperties": false,
            "description": "An I2C target's 7-bit addresses as hex text from `0x08` to `0x77`, in one of four forms: `fixed` (the part occupies every address listed), `oneOf` (one of these, not set by the circuit), `base` with `bits` (a pin name to the address bit it sets when tied high), or `pin`/`pins` with `map` (one tie per pin, the ties separated by spaces, each `GND` or a pin name, to the address: `GND` to `0x48`, `VDD` to `0x49`).",
            "properties": {
              "fixed": {"type": "array", "items": {"type": "string"}},
              "oneOf": {"type": "array", "items": {"type": "string"}},
              "base": {"type": "string"},
              "bits": {"type": "object", "additionalProperties": {"type": "integer", "minimum": 0, "maximum": 6}},
              "pin": {"type": "string"},
              "pins": {"type": "array", "items": {"type": "string"}},
              "map": {"type": "object", "additionalProperties": {"type": "string"}},
              "note": {"type": "string"}
            }
          },
          "speed": {"$ref": "#/$defs/range", "description": "The fastest it runs: bit/s for serial buses (a CAN FD part's data phase), the clock in Hz for SPI and I²C."}
        }
      }
    },
    "bootloaders": {
      "type": "array",
      "description": "A microcontroller's ROM or factory bootloaders: the interface each listens on and how it starts.",
      "items": {
        "type": "object", "additionalProperties": false, "required": ["interface", "cite"],
        "properties": {
          "interface": {"type": "string", "description": "The `id` of the part's interface it listens on (`usb`, `usart1`)."},
          "pins": {"type": "object", "additionalProperties": {"type": "string"}, "description": "Interface signal to pin when the peripheral can sit on several pins (`TX` to `PA9`, `RX` to `PA10`)."},
          "protocol": {"type": "string", "description": "What it speaks (`USB DFU`, `UF2`)."},
          "straps": {"type": "object", "additionalProperties": {"type": "string", "enum": ["high", "low"]}, "description": "The pin levels at reset that start it (`BOOT0` high); none when a blank part starts it on its own."},
          "entry": {"type": "string", "description": "How to start it, in words."},
          "cite": {"type": "string", "description": "Where the datasheet or application note says so."}
        }
      }
    },
    "power": {
      "type": "array",
      "description": "Supply pins' recommended ranges and currents, and regulators' outputs.",
      "items": {
        "type": "object", "additionalProperties": false, "required": ["pins", "kind", "voltage"],
        "properties": {
          "pins": {"type": "array", "items": {"type": "string"}},
          "kind": {"type": "string", "enum": ["input", "output"]},
          "voltage": {"$ref": "#/$defs/range", "description": "Volts."},
          "current": {"$ref": "#/$defs/range", "description": "Amps: an input's typical and maximum draw, an output's capability."},
          "source": {"type": "array", "items": {"type": "string"}, "description": "For outputs: the input pins it is regulated from."},
          "regulator": {"type": "string", "enum": ["linear", "switching"]},
          "dropout": {"type": "number", "description": "Volts a linear regulator needs."},
          "topology": {"type": "string", "enum": ["buck", "boost", "buckBoost", "inverting"]},
          "feedback": {"type": "object", "additionalProperties": false, "required": ["pin"], "properties": {"pin": {"type": "string"}, "reference": {"$ref": "#/$defs/range"}, "referredTo": {"type": "string", "enum": ["ground", "output"]}}},
          "efficiency": {"type": "number", "minimum": 0, "maximum": 1},
          "frequency": {"type": "number", "description": "A switching regulator's switching frequency, Hz."},
          "supply": {"type": "number", "description": "For an input: amps its supply must be able to deliver, when the datasheet asks for more than the part draws."},
          "note": {"type": "string"}
        }
      }
    },
    "absoluteMaximum": {
      "type": "array",
      "description": "Absolute maximum ratings: `max` is volts, a pin-relative bound (a supply pin's voltage plus volts, like `{\"pin\": \"VDD\", \"plus\": 0.3}`) or a list whose lowest applies.",
      "items": {
        "type": "object", "additionalProperties": false, "required": ["pins"],
        "properties": {
          "pins": {"type": "array", "items": {"type": "string"}},
          "min": {"type": "number"},
          "max": {"anyOf": [{"$ref": "#/$defs/bound"}, {"type": "array", "items": {"$ref": "#/$defs/bound"}}]},
          "note": {"type": "string"}
        }
      }
    },
    "checks": {
      "type": "array",
      "description": "The datasheet's rules for the circuit around the part.",
      "items": {
        "type": "object", "additionalProperties": false, "required": ["id", "rule", "severity", "message"],
        "properties": {
          "id": {"type": "string"},
          "rule": {
            "type": "object", "required": ["kind"],
            "description": "One rule by `kind`: `connect` (`pins`: two or more of the part's own pins wired together); `tie` (`pins`, `to`: ground or supply); `capacitor` (`pins`, `value`, `per`: pin or net); `capacitorBetween` (`pins` [a, b], `value`, `min`, `max`); `series` (`pins`, `value`); `pull` (`pins`, `direction`, `value`); `crystal` (`pins` [a, b], `frequency`, `builtInLoad` only when the chip has its load capacitors built in: their capacitance on each pin, `16pF`); `attached` (`interface`); `driven` (`pins`: each driven or tied, never left floating: an address pin tied to one of GND, VDD, SDA or SCL); `notConnected` (`pins`); `strap` (`pins`, `level`: strapping pins that must read high or low at reset); `filtered` (`pins`, `from`: an analog supply fed from `from` through a series ferrite, inductor or resistor). Values carry units: `100nF`, `27R`, `12MHz`.",
            "properties": {
              "kind": {"type": "string", "enum": ["connect", "tie", "capacitor", "capacitorBetween", "series", "pull", "crystal", "attached", "driven", "notConnected", "strap", "filtered"]}
            }
          },
          "severity": {"type": "string", "enum": ["error", "warning", "info"]},
          "message": {"type": "string"},
          "cite": {"type": "string", "description": "Where the datasheet says so."},
          "onlyIfConnected": {"type": "boolean"}
        }
      }
    },
    "crystal": {
      "type": "object", "additionalProperties": false, "required": ["frequency"],
      "description": "Crystals only: what it is cut for, with units.",
      "properties": {
        "frequency": {"type": "string"},
        "loadCapacitance": {"type": "string"},
        "esr": {"type": "string"},
        "shuntCapacitance": {"type": "string"},
        "driveLevel": {"type": "string"},
        "tolerancePpm": {"type": "number"},
        "stabilityPpm": {"type": "number"},
        "terminals": {"type": "array", "items": {"type": "string"}}
      }
    },
    "packages": {
      "type": "array",
      "description": "The packages this pin table holds for. They share the pin table, so a package with other pads (an exposed pad one lacks) is a part of its own.",
      "items": {
        "type": "object", "additionalProperties": false,
        "properties": {
          "name": {"type": "string", "description": "What designs write (`SOT-23-5`); suggested from `description` when absent."},
          "aliases": {"type": "array", "items": {"type": "string"}, "description": "Other names, like TI's `DBV`."},
          "description": {"type": "string", "description": "The package as the datasheet gives it, with its numbers: `QFN-56 7x7 mm 0.4 mm pitch EP 3.2x3.2`, `DFN-10 2 x 2 mm, 0.4 mm pitch, terminals 0.2 x 0.3 mm, exposed pad 1.5 x 0.9 mm`, `SOT-23-5`. Korvane suggests the footprint from it."},
          "footprint": {"type": "object", "required": ["generator"], "properties": {"generator": {"type": "string"}, "params": {"type": "object"}}, "description": "A footprint generator and its parameters as library part files write them (the generator `small-outline` with the parameter `package` `SOIC-8`); left out, one is suggested from `description`."},
          "body": {"type": "object", "description": "Replaces the generated 3D body, as in library part files."},
          "symbol": {"$ref": "#/$defs/symbol"},
          "page": {"type": "integer", "minimum": 1, "description": "The PDF page of the package drawing or land pattern."}
        }
      }
    },
    "defaultPackage": {"type": "string"},
    "temperature": {"$ref": "#/$defs/range", "description": "The operating ambient range, °C."},
    "ratings": {
      "type": "object", "additionalProperties": false,
      "description": "Ratings no generic value states, each above 0: `current` (rated or continuous amps; per contact for a connector, the hold current for a PTC fuse), `saturation` (an inductor's), `trip` (amps at which a fuse opens), `voltage`, `power` (watts).",
      "properties": {
        "current": {"type": "number"},
        "saturation": {"type": "number"},
        "trip": {"type": "number"},
        "voltage": {"type": "number"},
        "power": {"type": "number"},
        "note": {"type": "string"}
      }
    },
    "tvs": {
      "type": "array",
      "description": "TVS diodes and protection arrays: each clamp path with the stand-off, breakdown and clamping voltages the datasheet gives.",
      "items": {
        "type": "object", "additionalProperties": false, "required": ["pins", "to", "standoff", "clamp", "cite"],
        "properties": {
          "pins": {"type": "array", "items": {"type": "string"}, "description": "The protected lines: a TVS's cathode, an array's I/O pins."},
          "to": {"type": "string", "description": "The pin they clamp to: the anode or GND, or a two-pin bidirectional part's other terminal."},
          "bidirectional": {"type": "boolean", "description": "It clamps the lines below `to` as well."},
          "standoff": {"type": "number", "description": "VRWM, volts."},
          "breakdown": {"$ref": "#/$defs/range", "description": "VBR at its test current, volts."},
          "clamp": {"type": "array", "items": {"$ref": "#/$defs/clamp"}, "description": "VC at each peak pulse current the datasheet states."},
          "power": {"type": "object", "additionalProperties": false, "required": ["watts", "pulse"], "properties": {"watts": {"type": "number"}, "pulse": {"$ref": "#/$defs/pulse"}}, "description": "Peak pulse power."},
          "reverse": {"type": "object", "additionalProperties": false, "required": ["standoff", "clamp"], "properties": {"standoff": {"type": "number"}, "breakdown": {"$ref": "#/$defs/range"}, "clamp": {"type": "array", "items": {"$ref": "#/$defs/clamp"}}}, "description": "A bidirectional part's figures below `to`, as magnitudes, where they differ."},
          "note": {"type": "string"},
          "cite": {"type": "string", "description": "Where the datasheet gives the figures."}
        }
      }
    },
    "thermal": {
      "type": "array",
      "description": "Thermal resistances and limits, per package.",
      "items": {
        "type": "object", "additionalProperties": false,
        "properties": {
          "packages": {"type": "array", "items": {"type": "string"}},
          "thetaJA": {"type": "number", "description": "°C/W."},
          "thetaJC": {"type": "number"},
          "maxJunction": {"type": "number", "description": "°C."},
          "maxDissipation": {"type": "number", "description": "Watts at 25 °C."},
          "note": {"type": "string"}
        }
      }
    },
    "symbol": {"$ref": "#/$defs/symbol"},
    "sourcing": {
      "type": "object", "additionalProperties": false,
      "description": "Where it is bought: LCSC numbers (with JLCPCB's class), library parts that drop in for it (`alternates`) or do its job (`equivalents`).",
      "properties": {
        "lcsc": {
          "type": "array",
          "items": {
            "type": "object", "additionalProperties": false, "required": ["number"],
            "properties": {
              "number": {"type": "string", "description": "An LCSC number, like `C2040`."},
              "mpn": {"type": "string"},
              "manufacturer": {"type": "string"},
              "package": {"type": "string"},
              "value": {"type": "string"},
              "jlc": {"type": "string", "enum": ["basic", "preferred", "extended"]},
              "checked": {"type": "string", "description": "YYYY-MM-DD."}
            }
          }
        },
        "alternates": {"type": "array", "items": {"type": "string"}},
        "equivalents": {"type": "array", "items": {"type": "string"}, "description": "Library part ids that can do this part's job, though not drop-in (one-way)."},
        "extended": {"type": "string", "description": "Why a cheaper JLCPCB Basic or Preferred look-alike won't do."}
      }
    },
    "lifecycle": {
      "type": "object", "additionalProperties": false, "required": ["status"],
      "description": "Only when the maker says the part is no longer active: `nrnd` (not recommended for new designs) or `eol`, since when and where it says so.",
      "properties": {
        "status": {"type": "string", "enum": ["active", "nrnd", "eol"]},
        "since": {"type": "string", "description": "`YYYY`, `YYYY-MM` or `YYYY-MM-DD`."},
        "cite": {"type": "string", "description": "Where the maker says so."},
        "note": {"type": "string", "description": "Advice, such as the suggested successor."}
      }
    },
    "datasheet": {
      "type": "object", "additionalProperties": false,
      "description": "The datasheet the draft comes from.",
      "properties": {
        "title": {"type": "string", "description": "As its first page writes it."},
        "revision": {"type": "string", "description": "Like `SBVS277C, revised September 2022`."},
        "url": {"type": "string"},
        "file": {"type": "string", "description": "The PDF's file name."},
        "sha256": {"type": "string", "description": "The PDF's SHA-256, 64 hex digits."},
        "pages": {"type": "array", "items": {"type": "integer", "minimum": 1}, "description": "Other PDF pages relied on (ratings, application notes)."},
        "sections": {"type": "string", "description": "Sections and tables relied on, as the datasheet numbers them: `Table 5-1, §6.3–6.5`."}
      }
    },
    "provenance": {
      "type": "object", "additionalProperties": false,
      "description": "Further sources and notes, kept when an existing part is edited.",
      "properties": {
        "sources": {
          "type": "array",
          "items": {
            "type": "object", "additionalProperties": false, "required": ["title"],
            "properties": {
              "title": {"type": "string"},
              "revision": {"type": "string"},
              "url": {"type": "string"},
              "sections": {"type": "string"},
              "covers": {"type": "string"},
              "file": {"type": "string"},
              "sha256": {"type": "string"},
              "pages": {"type": "array", "items": {"type": "integer", "minimum": 1}}
            }
          }
        },
        "crossChecks": {"type": "array", "items": {"type": "string"}},
        "notes": {"type": "array", "items": {"type": "string"}},
        "checked": {"type": "string"}
      }
    },
    "notes": {"type": "array", "items": {"type": "string"}, "description": "What the user should know: assumptions, rows you couldn't read, conflicts between the datasheet's tables."}
  },
  "$defs": {
    "range": {
      "type": "object", "additionalProperties": false,
      "properties": {"min": {"type": "number"}, "typ": {"type": "number"}, "max": {"type": "number"}}
    },
    "pulse": {"type": "string", "enum": ["8/20", "10/1000"], "description": "The surge waveform, µs: 8/20 (IEC 61000-4-5, ESD arrays) or 10/1000 (SMAJ/SMBJ)."},
    "clamp": {
      "type": "object", "additionalProperties": false, "required": ["volts", "amps", "pulse"],
      "properties": {"volts": {"type": "number"}, "amps": {"type": "number"}, "pulse": {"$ref": "#/$defs/pulse"}}
    },
    "level": {
      "anyOf": [
        {"type": "number", "description": "Volts."},
        {"type": "object", "additionalProperties": false, "required": ["pin"], "properties": {"pin": {"type": "string"}, "times": {"type": "number"}, "plus": {"type": "number"}}, "description": "The supply pin's voltage times `times` plus `plus` volts (`VDD` times 0.7)."}
      ]
    },
    "bound": {
      "anyOf": [
        {"type": "number", "description": "Volts."},
        {"type": "object", "additionalProperties": false, "required": ["pin", "plus"], "properties": {"pin": {"type": "string"}, "plus": {"type": "number"}}}
      ]
    },
    "symbol": {
      "type": "object", "additionalProperties": false,
      "description": "The schematic symbol: leave it out to have it generated from the pin table; name the standard symbol `regulator` for regulators.",
      "properties": {
        "standard": {"type": "string"},
        "map": {"type": "object", "additionalProperties": {"type": "string"}},
        "layout": {
          "type": "object", "additionalProperties": false,
          "properties": {
            "left": {"type": "array", "items": {"type": "string"}},
            "right": {"type": "array", "items": {"type": "string"}},
            "top": {"type": "array", "items": {"type": "string"}},
            "bottom": {"type": "array", "items": {"type": "string"}}
          }
        }
      }
    }
  }
})json";
  return TEXT;
}

}  // namespace kv_library
