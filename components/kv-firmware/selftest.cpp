// The bring-up self-test plan and the read-me sections built from it. Every
// address, ID, voltage and ratio comes from the design or the library; the
// phases run in a fixed order so the row numbers a board blinks stay put.
#include "kv-firmware/selftest.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kv-circuit/circuit.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-library/library.hpp"
#include "kv-model/text.hpp"
#include "kv-model/values.hpp"

namespace kv_firmware {
namespace {

using kv_library::Category;
using kv_library::Identity;

constexpr int BUTTON_WAIT_S = 10;
constexpr int DIVIDER_TOLERANCE_PERCENT = 10;

std::string hex2(std::uint8_t v) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(v));
  return buffer;
}

std::string spaced_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? " " : "") + hex2(bytes[i]);
  return out;
}

std::string upper(std::string_view s) {
  return kv_model::ascii_upper(s);
}

std::string on_bus(std::string_view designator, std::string_view part, std::string_view bus) {
  return std::string(designator) + " " + std::string(part) + " on " + upper(bus);
}

std::int32_t millivolts(double volts) {
  const double mv = std::round(volts * 1000.0);
  if (std::isnan(mv)) return 0;
  return static_cast<std::int32_t>(std::clamp<double>(mv, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}

class PlanBuilder {
 public:
  PlanBuilder(const PinMap& map, const CircuitView& view)
      : map_(map), view_(view), mcu_(view.component(map.path)) {}

  std::vector<SelfTestCheck> build() {
    if (map_.crystal) add(check::Crystal{map_.crystal->designator, map_.crystal->hz});
    boot_flash();
    for (const auto& bus : map_.buses) {
      if (bus.kind == BusKind::I2c) i2c_bus(bus);
    }
    for (const auto& bus : map_.buses) {
      if (bus.kind == BusKind::Spi) spi_bus(bus);
    }
    for (const auto& bus : map_.buses) {
      if (bus.kind != BusKind::Uart) continue;
      for (const auto& d : bus.devices) {
        add(check::NotChecked{on_bus(d.designator, d.label, bus.name),
                              "a UART has no standard way to ask a part what it is"});
      }
    }
    can();
    if (mcu_ != nullptr && !view_.circuit().nets.empty()) {
      for (const auto& pin : map_.pins) divider(pin);
    }
    if (!view_.circuit().nets.empty()) {
      for (const auto& pin : map_.pins) relay(pin);
    }
    for (const auto& d : map_.devices) {
      if (d.kind == DeviceKind::I2sMicrophone) add(check::Sound{d.designator, d.label, ""});
    }
    for (const auto& pin : map_.pins) {
      if (pin.role == PinRole::Led && pin.active_level != ActiveLevel::None) {
        add(check::Led{pin.name, on_net(pin, Category::led)});
      }
    }
    for (const auto& d : map_.devices) {
      if (d.kind == DeviceKind::Ws2812) add(check::Ws2812Chain{d.designator, d.data_pin, d.count});
    }
    if (map_.family == McuFamily::Esp32S3 || map_.family == McuFamily::Esp32C3) {
      add(check::Radio{map_.designator, map_.title, true});
    } else if (map_.family == McuFamily::Nrf52832) {
      add(check::Radio{map_.designator, map_.title, false});
    }
    for (const auto& pin : map_.pins) {
      if (pin.role == PinRole::Button && pin.active_level != ActiveLevel::None) {
        add(check::Button{pin.name, on_net(pin, Category::switch_)});
      }
    }
    return std::move(plan_);
  }

 private:
  template <class T>
  void add(T check) {
    plan_.push_back(SelfTestCheck{std::move(check)});
  }

  std::string on_net(const MapPin& pin, Category category) const {
    return part_on_net(view_, map_.path, pin.net, category).value_or(pin.name);
  }

  std::optional<Identity> identity_of(std::string_view path, std::string_view interface) const {
    const auto* c = view_.component(path);
    if (c == nullptr) return std::nullopt;
    return interface_identity(view_.library(), c->part, interface);
  }

  void boot_flash() {
    if (!map_.flash) return;
    const auto& f = *map_.flash;
    if (auto identity = identity_of(f.path, "spi")) {
      add(check::BootFlashId{f.designator, f.label, *identity});
    } else {
      add(check::NotChecked{f.designator + " " + f.label + " boot flash, JEDEC ID",
                            "the library gives no ID command for it"});
    }
  }

  void i2c_bus(const Bus& bus) {
    add(check::BusLines{bus.name});
    for (const auto& d : bus.devices) {
      const auto* c = view_.component(d.path);
      if (c == nullptr) continue;
      auto address = device_i2c_address(view_, *c);
      if (address) {
        add(check::I2cDeviceId{bus.name, d.designator, d.label,
                               interface_identity(view_.library(), c->part, "i2c"), *address});
      } else {
        add(check::NotChecked{on_bus(d.designator, d.label, bus.name), address.error()});
      }
    }
    for (const auto& step : map_.startup_steps) {
      const auto* w = std::get_if<RegisterWriteStep>(&step.action);
      if (w == nullptr || w->bus != bus.name) continue;
      Identity identity;
      identity.write = w->register_;
      if (w->value) {
        identity.expect = {*w->value};
        identity.mask = {0xFF};
      } else {
        const std::uint8_t set = w->set.value_or(0);
        identity.expect = {set};
        identity.mask = {static_cast<std::uint8_t>(set | w->clear.value_or(0))};
      }
      identity.cite = step.cite;
      add(check::StartupWrite{bus.name, step.designator.value_or(""), step.label.value_or(""),
                              std::move(identity), w->address});
    }
    add(check::BusScan{bus.name});
  }

  struct ConnectorEntry {
    std::string designator, part;
    std::optional<std::string> chip_select;
    bool sd = false;
  };

  std::vector<ConnectorEntry> connectors_on_clock(const Bus& bus) const {
    std::vector<ConnectorEntry> entries;
    const auto sck = std::find_if(bus.pins.begin(), bus.pins.end(),
                                  [](const BusPin& p) { return p.signal == "SCK"; });
    if (sck == bus.pins.end()) return entries;
    const auto* pin = pin_named(map_, sck->pin);
    const auto* net = pin != nullptr ? view_.net(pin->net) : nullptr;
    if (net == nullptr) return entries;
    for (const auto& r : view_.reachable_members(*net, map_.path)) {
      const auto* c = view_.component(r.member->part);
      if (c == nullptr || c->category != Category::connector) continue;
      const auto* part = view_.library().part(c->part);
      if (part == nullptr) continue;
      const kv_library::PartInterface* spi = nullptr;
      for (const auto& i : part->part.interfaces) {
        if (i.id == "spi") {
          spi = &i;
          break;
        }
      }
      if (spi == nullptr) continue;
      const auto bound = [&](std::string_view signal) -> const std::string* {
        const auto it = spi->signals.find(std::string(signal));
        return it == spi->signals.end() ? nullptr : &it->second;
      };
      const auto* clock = bound("SCK");
      if (clock == nullptr || *clock != r.member->name) continue;
      if (std::any_of(entries.begin(), entries.end(),
                      [&](const ConnectorEntry& e) { return e.designator == c->designator; })) {
        continue;
      }
      ConnectorEntry e{c->designator, component_label(*c), std::nullopt, false};
      if (const auto* cs = bound("CS")) {
        if (const auto* cs_net = view_.pin_net(*c, *cs)) {
          for (const auto& p : map_.pins) {
            if (p.net == cs_net->name) {
              e.chip_select = p.name;
              break;
            }
          }
        }
      }
      const auto* copi = bound("COPI");
      const auto* cipo = bound("CIPO");
      e.sd = copi != nullptr && *copi == "CMD" && cipo != nullptr && cipo->starts_with("DAT0");
      entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return compare_natural(a.designator, b.designator) < 0;
    });
    return entries;
  }

  void spi_bus(const Bus& bus) {
    for (const auto& e : connectors_on_clock(bus)) {
      const std::string title = on_bus(e.designator, e.part, bus.name);
      if (e.sd && e.chip_select) {
        add(check::SdCard{bus.name, *e.chip_select, e.designator, e.part});
      } else if (e.sd) {
        add(check::NotChecked{title, "an SD card slot whose chip select isn't on a GPIO"});
      } else {
        add(check::NotChecked{
            e.chip_select ? title + ", chip select " + *e.chip_select : title,
            "a connector: what's plugged in speaks its own protocol, which the self-test doesn't "
            "know"});
      }
    }
    for (const auto& d : bus.devices) {
      const std::string title = on_bus(d.designator, d.label, bus.name);
      auto identity = identity_of(d.path, "spi");
      if (identity && d.select) {
        add(check::SpiDeviceId{bus.name, *d.select, d.designator, d.label, *identity});
      } else if (identity) {
        add(check::NotChecked{title, "its chip select isn't on a GPIO"});
      } else {
        const bool can_controller =
            std::any_of(map_.devices.begin(), map_.devices.end(), [&](const MapDevice& m) {
              return m.path == d.path &&
                     (m.kind == DeviceKind::Mcp2515 || m.kind == DeviceKind::Mcp2518fd);
            });
        if (!can_controller)
          add(check::NotChecked{title, "the library gives no ID command for it"});
      }
    }
  }

  void can() {
    for (const auto& d : map_.devices) {
      if (d.kind == DeviceKind::Mcp2515) {
        add(check::CanLoopback{d.designator, d.label, check::CanChip::Mcp2515});
      } else if (d.kind == DeviceKind::Mcp2518fd) {
        add(check::CanLoopback{d.designator, d.label, check::CanChip::Mcp2518fd});
      } else if (d.kind == DeviceKind::CanTransceiver && d.txd && d.rxd) {
        add(check::TransceiverEcho{d.designator, d.label, *d.txd, *d.rxd});
        if (d.controller)
          add(check::CanLoopback{upper(*d.controller), "controller", *d.controller});
      }
    }
  }

  struct UsableResistor {
    const kv_circuit::Component* part = nullptr;
    const kv_circuit::Net* other = nullptr;
    double ohms = 0;
  };

  void divider(const MapPin& pin) {
    if (pin.function) return;
    const auto* net = view_.net(pin.net);
    if (net == nullptr) return;
    std::optional<UsableResistor> top;
    std::optional<UsableResistor> bottom;
    for (const auto& m : net->members) {
      if (m.part == map_.path) continue;
      const auto* c = view_.component(m.part);
      if (c == nullptr || c->dnp || !view_.is_resistor(*c) || !c->value) continue;
      const auto value = kv_model::parse_value(*c->value, kv_model::Quantity::Resistance);
      if (!value || !(value->value > 0)) continue;
      const auto* other = view_.other_pin_net(m);
      if (other == nullptr) continue;
      if (other->kind == kv_circuit::NetKind::ground) {
        if (!bottom) bottom = UsableResistor{c, other, value->value};
      } else if (other->voltage && *other->voltage > 0) {
        if (!top) top = UsableResistor{c, other, value->value};
      }
    }
    if (!top || !bottom) return;
    const std::string resistors = top->part->designator + "/" + bottom->part->designator;
    const std::string title = top->other->name + " through " + resistors + " on " + pin.name;
    const auto* lib_pin = view_.library_pin(*mcu_, pin.pin_number);
    const kv_library::PinFunction* adc = nullptr;
    if (lib_pin != nullptr) {
      for (const auto& f : lib_pin->functions) {
        const std::string name = kv_model::ascii_lower(f.peripheral);
        if ((name.starts_with("adc") || name == "saadc") && trailing_number(f.signal)) {
          adc = &f;
          break;
        }
      }
    }
    if (adc == nullptr) {
      add(check::NotChecked{title, pin.pin_name + " has no ADC"});
      return;
    }
    check::DividerReading reading{pin.name, top->other->name, resistors, adc->peripheral,
                                  *trailing_number(adc->signal)};
    reading.rail_mv = millivolts(*top->other->voltage);
    for (std::string_view name :
         {"ADC_AVDD", "AVCC", "AVDD", "VDDA", "VREF+", "VCC", "VDD", "IOVDD", "3V3"}) {
      for (const auto& p : mcu_->pins) {
        if (kv_model::ascii_upper(p.name) != name || !p.net) continue;
        const auto* supply = view_.net(*p.net);
        if (supply == nullptr || !supply->voltage || !(*supply->voltage > 0)) continue;
        reading.adc_supply_known = true;
        reading.adc_supply_mv = millivolts(*supply->voltage);
        break;
      }
      if (reading.adc_supply_known) break;
    }
    const double ratio = std::round((top->ohms + bottom->ohms) / bottom->ohms * 1000.0);
    reading.ratio = static_cast<std::uint32_t>(std::clamp(ratio, 0.0, 4294967295.0));
    add(std::move(reading));
  }

  // A relay's coil switched by a transistor on a plain output: the self-test
  // leaves it alone, since its contacts may power something.
  void relay(const MapPin& pin) {
    if (pin.function || pin.role != PinRole::None || pin.direction != PinDirection::Output) return;
    const auto* net = view_.net(pin.net);
    if (net == nullptr) return;
    for (const auto& r : view_.reachable_members(*net, map_.path)) {
      const auto* t = view_.component(r.member->part);
      if (t == nullptr || t->category != Category::discrete ||
          r.member->type != kv_library::ElectricalType::input) {
        continue;
      }
      for (const auto& tp : t->pins) {
        if (tp.name == r.member->name || !tp.net) continue;
        const auto* coil_net = view_.net(*tp.net);
        if (coil_net == nullptr || coil_net->kind != kv_circuit::NetKind::signal) continue;
        for (const auto& m : coil_net->members) {
          const auto* relay = view_.component(m.part);
          if (relay == nullptr) continue;
          const auto pins = view_.library_pins(*relay);
          const bool coil = std::any_of(pins.begin(), pins.end(), [](const kv_library::Pin& p) {
            return kv_model::ascii_upper(p.name).starts_with("COIL");
          });
          if (!coil) continue;
          add(check::NotChecked{
              relay->designator + " " + component_label(*relay) + " on " + pin.name,
              "switching it could power whatever is wired to its contacts: with nothing "
              "connected, set " +
                  pin.name + (pin.active_level == ActiveLevel::Low ? " low" : " high") +
                  " in your own code to hear it click (" + t->designator + " switches its coil)"});
          return;
        }
      }
    }
  }

  const PinMap& map_;
  const CircuitView& view_;
  const kv_circuit::Component* mcu_;
  std::vector<SelfTestCheck> plan_;
};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::vector<SelfTestCheck> build_self_test_plan(const PinMap& map, const CircuitView& view) {
  return PlanBuilder(map, view).build();
}

std::string SelfTestCheck::describe() const {
  using namespace check;
  return std::visit(
      Overloaded{
          [](const check::Crystal& c) {
            return "Crystal " + c.name + " (" + format_hz(c.hz) + ")";
          },
          [](const BootFlashId& c) {
            return c.designator + " " + c.part + " boot flash, JEDEC ID";
          },
          [](const BusLines& c) { return upper(c.bus) + " lines"; },
          [](const I2cDeviceId& c) {
            return on_bus(c.designator, c.part, c.bus) + " at 0x" + hex2(c.address) +
                   (c.identity ? ", its ID" : "");
          },
          [](const StartupWrite& c) {
            return c.designator + " " + c.part + ", its start-up write to " +
                   spaced_hex(c.identity.write);
          },
          [](const BusScan& c) { return upper(c.bus) + " scan"; },
          [](const SpiDeviceId& c) { return on_bus(c.designator, c.part, c.bus) + ", its ID"; },
          [](const SdCard& c) {
            return on_bus(c.designator, c.part, c.bus) + ", the SD card in it";
          },
          [](const CanLoopback& c) { return c.name + " " + c.part + ", CAN loopback"; },
          [](const TransceiverEcho& c) {
            return c.designator + " " + c.part + ", TXD echoed on RXD";
          },
          [](const DividerReading& c) {
            return c.rail + " through " + c.resistors + " on " + c.pin;
          },
          [](const Sound& c) { return c.designator + " " + c.part + ", its sound"; },
          [](const check::Led& c) { return "LED " + c.led + " on " + c.pin; },
          [](const Ws2812Chain& c) {
            return "WS2812 " + c.designator +
                   (c.count > 1 ? " and the " + std::to_string(c.count - 1) + " after it" : "");
          },
          [](const Button& c) { return "Button " + c.button + " on " + c.pin; },
          [](const Radio& c) {
            return c.designator + " " + c.title +
                   (c.wifi ? ", Wi-Fi scan" : ", Bluetooth LE advertising");
          },
          [](const NotChecked& c) { return c.title; },
      },
      kind);
}

// ---- Read-me sections -----------------------------------------------------------

std::string describe_identity(const Identity& identity, bool register_form) {
  std::string base = identity.write.empty() ? "reads"
                     : register_form        ? "register " + spaced_hex(identity.write) + " reads"
                                     : "sends " + spaced_hex(identity.write) + ", then reads";
  if (!identity.reset.empty()) base = "after " + spaced_hex(identity.reset) + " (a reset), " + base;
  const std::string mask = identity.mask.empty() ? "" : " in bits " + spaced_hex(identity.mask);
  return base + " " + spaced_hex(identity.expect) + mask + " (" + identity.cite + ")";
}

namespace {

std::string how_text(const SelfTestCheck& c, std::string_view crystal_text) {
  using namespace check;
  return std::visit(
      Overloaded{
          [&](const check::Crystal&) { return std::string(crystal_text); },
          [](const BootFlashId& c) {
            return "Through the QSPI it boots from: " + describe_identity(c.identity, false);
          },
          [](const BusLines&) {
            return std::string(
                "SDA and SCL read high while the bus is idle: the pull-ups work and nothing holds "
                "a line low");
          },
          [](const I2cDeviceId& c) {
            return c.identity ? "Acknowledges 0x" + hex2(c.address) + ", and " +
                                    describe_identity(*c.identity, true)
                              : "Acknowledges 0x" + hex2(c.address) +
                                    " (the library gives no ID register to read)";
          },
          [](const StartupWrite& c) {
            return "After the start-up step that writes it, " + describe_identity(c.identity, true);
          },
          [](const BusScan&) {
            return std::string("Lists every address that answers, to compare with the design");
          },
          [](const SpiDeviceId& c) {
            return "In one chip-select frame (mode 3, 1 MHz), " +
                   describe_identity(c.identity, false);
          },
          [](const SdCard&) {
            return std::string(
                "With a card in the slot: after 80 clocks with its chip select high, CMD0 (40 00 "
                "00 00 00 95) in mode 0 at 400 kHz or less reads R1 01, idle in SPI mode, within "
                "8 bytes (SD Physical Layer Simplified Specification, sections 6.4.1, 7.2 and "
                "7.3.2.1)");
          },
          [](const CanLoopback& c) {
            if (const auto* chip = std::get_if<CanChip>(&c.target)) {
              return std::string(
                  *chip == CanChip::Mcp2515
                      ? "Set up as the starter does, a frame sent in loopback mode comes back; "
                        "this stays inside the chip"
                      : "Set up as the starter does (its clock started), a CAN FD frame sent in "
                        "internal loopback mode comes back; this stays inside the chip");
            }
            return std::string(
                std::get<std::string>(c.target) == "twai"
                    ? "A frame sent in self-test mode (no acknowledgement needed) comes back "
                      "through the transceiver"
                    : "A frame sent in internal loopback mode comes back; this stays inside the "
                      "controller");
          },
          [](const TransceiverEcho&) {
            return std::string(
                "Drives TXD low then high as a plain pin: RXD follows through the transceiver (20 "
                "us dominant on the bus)");
          },
          [](const DividerReading& c) {
            return "Reads the pin through the divider: " + format_volts(c.rail_mv) + " V, within " +
                   std::to_string(DIVIDER_TOLERANCE_PERCENT) + "%" +
                   (c.adc_supply_known ? ", the ADC's full scale its " +
                                             format_volts(c.adc_supply_mv) + " V supply"
                                       : "");
          },
          [](const Sound&) {
            return std::string(
                "After its start-up, reads 100 ms of its samples: passes when they vary, as sound "
                "and its own noise make them, giving the level in dBFS; all zeros means nothing "
                "drives the data line against its pull-down, all ones that it's stuck high");
          },
          [](const check::Led&) { return std::string("Lights it for half a second: look"); },
          [](const Ws2812Chain&) { return std::string("Lights them red, green, then blue: look"); },
          [](const Button&) {
            return "Asks you to press it, and waits " + std::to_string(BUTTON_WAIT_S) + " s";
          },
          [](const Radio& c) {
            return std::string(
                c.wifi
                    ? "Scans for Wi-Fi networks and passes when it hears one, giving how many and "
                      "the strongest's signal: compare with a phone beside the board (much weaker "
                      "points at the antenna or what's near it); none in range says SEE. The scan "
                      "draws the radio's peak current, so a reset here points at the supply"
                    : "Starts the SoftDevice and advertises the board's name once a second, as "
                      "the starter does, until a reset: look for it in a scanner app such as nRF "
                      "Connect, near the board and from across the room (a weak signal close by "
                      "points at the antenna's surroundings)");
          },
          [](const NotChecked& c) {
            std::string reason = c.reason;
            if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] -= 32;
            return "Not checked: " + reason;
          },
      },
      c.kind);
}

}  // namespace

void write_check_table(std::string& readme, std::span<const SelfTestCheck> plan,
                       std::string_view crystal_text) {
  readme += "## What it checks\n\n| # | Check | How |\n|---|---|---|\n";
  for (std::size_t i = 0; i < plan.size(); ++i) {
    readme += "| " + std::to_string(i + 1) + " | " + md_escape_pipes(plan[i].describe()) + " | " +
              md_escape_pipes(how_text(plan[i], crystal_text)) + " |\n";
  }
  readme += "\n";
}

void write_reading_the_result(std::string& readme, std::string_view console_text,
                              std::optional<std::string_view> status_indicator) {
  readme += "## Reading the result\n\n";
  readme += std::string(console_text) + "\n\n";
  readme +=
      "- **PASS**: the part answered as the design and the parts library say it should.\n"
      "- **FAIL**: it didn't; the row says what came back instead.\n"
      "- **SEE**: nothing to measure: look at the board (a LED lit).\n"
      "- **NOT CHECKED**: the self-test has no way to check it, or nothing to check it against; "
      "the row says which.\n\n";
  if (status_indicator) {
    readme += "Then " + std::string(*status_indicator) +
              " blinks the result: slowly (1 s on, 1 s off) when no check failed; else in groups, "
              "as many short blinks as the number of the first check that failed, then a "
              "pause.\n\n";
  } else {
    readme += "The board has no LED, so the console alone shows the result.\n\n";
  }
  readme += "Send any character on the console to run the checks again. Each button waits " +
            std::to_string(BUTTON_WAIT_S) +
            " s for its press and fails without one, so the buttons come last, after the checks "
            "that need nobody.\n\n";
}

void write_startup_steps_section(std::string& readme, const PinMap& map) {
  if (map.startup_steps.empty()) return;
  readme +=
      "## Start-up steps\n\nBefore its checks, the self-test does what the design's blocks ask "
      "firmware to do at start-up, as the starters do:\n\n";
  for (std::size_t i = 0; i < map.startup_steps.size(); ++i) {
    readme += std::to_string(i + 1) + ". " + startup_step_text(map.startup_steps[i]) + "\n";
  }
  readme += "\n";
}

void write_self_test_notes(std::string& readme, std::span<const SelfTestCheck> plan) {
  bool echo = false;
  bool loopback = false;
  bool ack_only = false;
  for (const auto& c : plan) {
    echo = echo || std::holds_alternative<check::TransceiverEcho>(c.kind);
    if (const auto* l = std::get_if<check::CanLoopback>(&c.kind)) {
      const auto* peripheral = std::get_if<std::string>(&l->target);
      loopback = loopback || peripheral == nullptr || *peripheral != "twai";
    }
    if (const auto* d = std::get_if<check::I2cDeviceId>(&c.kind)) {
      ack_only = ack_only || !d->identity;
    }
  }
  readme +=
      "## Notes\n\n- Nothing here is guessed: each address, ID and voltage comes from the design "
      "or the parts library, and a part the library has no such data for shows as NOT "
      "CHECKED.\n";
  if (echo) {
    readme +=
        "- The CAN transceiver check drives the bus dominant for 20 us: run it with the board "
        "alone on the bus, or while the bus is quiet.\n";
  }
  if (loopback) {
    readme +=
        "- A CAN controller's loopback stays inside it: the bus, and the transceiver behind an "
        "MCP2515 or MCP2518FD, take a second node to check.\n";
  }
  if (ack_only) {
    readme +=
        "- I2C targets without an ID register in the parts library are checked by their "
        "acknowledgement alone; the scan lists every address that answers.\n";
  }
  readme += "\n";
}

}  // namespace kv_firmware
