// The CH32V003 bring-up self-test: its view of the self-test model, the
// engine's board side on ch32fun's registers, the crystal and MCP2515 checks,
// run_checks() with one row per check, main.c and the folder with its README.
#include "kv-firmware/ch32_selftest.hpp"

#include <algorithm>
#include <cstdio>

#include "kv-firmware/arduino/selftest/selftest.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/stored.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

using kv_model::ascii_lower;
using kv_model::ascii_upper;

constexpr std::string_view CH32FUN_PAGE = "https://github.com/cnlohr/ch32fun";

std::string hex2(unsigned v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", v & 0xFFu);
  return buffer;
}

bool bus_set_up(const Ch32Project& p, std::string_view name) {
  return std::any_of(p.buses.begin(), p.buses.end(), [&](const Bus* b) { return b->name == name; });
}

bool has_bus_kind(const Ch32Project& p, BusKind kind) {
  return std::any_of(p.buses.begin(), p.buses.end(),
                     [&](const Bus* b) { return b->kind == kind; });
}

bool on_gpio(const PinMap& map, std::string_view name) {
  const MapPin* pin = pin_named(map, name);
  return pin != nullptr && pin->gpio.has_value();
}

bool console_reads(const Ch32Project& p) {
  return p.console != nullptr &&
         std::any_of(p.console->pins.begin(), p.console->pins.end(),
                     [](const BusPin& bp) { return bp.signal == "RX"; });
}

const MapPin* result_led(const PinMap& map) {
  const MapPin* led = status_led(map);
  return led != nullptr && led->gpio ? led : nullptr;
}

template <class T>
bool holds(const SelfTestCheck& c) {
  return std::holds_alternative<T>(c.kind);
}

// ST_TEXT("...") of a check's title.
std::string title_argument(const SelfTestCheck& c) {
  return "ST_TEXT(" + c_string(c.describe()) + ")";
}

// A pin by name: its macro when it is a GPIO, else no pin with the name kept.
std::string pin_argument(const PinMap& map, std::string_view name) {
  if (on_gpio(map, name)) return std::string(name) + "_PIN";
  return "-1 /* " + c_comment_text(name) + " */";
}

std::string level_argument(const PinMap& map, std::string_view name) {
  const MapPin* pin = pin_named(map, name);
  return pin != nullptr && pin->active_level == ActiveLevel::High ? "true" : "false";
}

// A rail's ADC input: the pin's label, its input number and the chip's supply.
struct RailInput {
  std::string pin;
  std::uint32_t channel = 0;
  std::int32_t full_scale_mv = 0;
};

std::vector<RailInput> rail_adc_inputs(std::span<const SelfTestCheck> checks, const PinMap& map) {
  std::vector<RailInput> out;
  for (const auto& c : checks) {
    const auto* r = std::get_if<check::DividerReading>(&c.kind);
    if (r == nullptr || !r->adc_supply_known || !on_gpio(map, r->pin)) continue;
    // One case per pin: a second rail on the same pin reads through the first's.
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const RailInput& i) { return i.pin == r->pin; });
    if (!seen) out.push_back({r->pin, r->adc_channel, r->adc_supply_mv});
  }
  return out;
}

void line(std::string& out, std::string_view indent, std::string_view text) {
  out += indent;
  out += text;
  out += "\n";
}

}  // namespace

std::string selftest_skip_note(std::string_view bus) {
  return "the self-test leaves " + ascii_upper(bus) + " alone: some of its pins can't carry it";
}

void write_i2c_target_block(std::string& out, std::string_view title, std::string_view bus,
                            std::uint8_t address, const kv_library::Identity* identity,
                            const std::optional<std::string>& gate) {
  const std::string in = gate ? "        " : "    ";
  if (gate) out += "    if (" + *gate + ") {\n";
  const std::string head = "st_i2c_target(" + std::string(title) + ", " + std::string(bus) +
                           ", 0x" + hex2(address);
  if (identity == nullptr) {
    line(out, in, head + ", NULL, 0, NULL, NULL, 0);");
  } else {
    line(out, in, "{");
    ch32_comment(out, in + "    ", describe_identity(*identity, true) + ".");
    if (!identity->write.empty()) {
      line(out, in, "    static const uint8_t write[] = " + c_byte_initializer(identity->write) + ";");
    }
    line(out, in, "    static const uint8_t expect[] = " + c_byte_initializer(identity->expect) + ";");
    if (!identity->mask.empty()) {
      line(out, in, "    static const uint8_t mask[] = " + c_byte_initializer(identity->mask) + ";");
    }
    line(out, in,
         "    " + head + (identity->write.empty() ? ", NULL, 0" : ", write, sizeof write") +
             ", expect, " + (identity->mask.empty() ? "NULL" : "mask") + ", sizeof expect);");
    line(out, in, "}");
  }
  if (gate) {
    out += "    } else {\n";
    out += "        st_not_checked(" + std::string(title) +
           ", ST_TEXT(\"its bus's lines aren't idle\"));\n";
    out += "    }\n";
  }
}

void write_i2c_scan(std::string& out, std::string_view title, std::string_view bus,
                    const std::optional<std::string>& gate) {
  const std::string call = "st_i2c_scan(" + std::string(title) + ", " + std::string(bus) + ");";
  if (!gate) {
    out += "    " + call + "\n";
    return;
  }
  // The scan keeps its row when the lines aren't idle, so the later rows keep their numbers.
  out += "    if (" + *gate + ") {\n        " + call + "\n    } else {\n        st_not_checked(" +
         std::string(title) + ", ST_TEXT(\"its bus's lines aren't idle\"));\n    }\n";
}

void write_spi_target_block(std::string& out, std::string_view title, std::string_view bus,
                            std::string_view select, const kv_library::Identity& id) {
  out += "    {\n";
  ch32_comment(out, "        ", describe_identity(id, false) + ".");
  if (!id.reset.empty()) {
    out += "        static const uint8_t reset[] = " + c_byte_initializer(id.reset) + ";\n";
  }
  if (!id.write.empty()) {
    out += "        static const uint8_t write[] = " + c_byte_initializer(id.write) + ";\n";
  }
  out += "        static const uint8_t expect[] = " + c_byte_initializer(id.expect) + ";\n";
  if (!id.mask.empty()) {
    out += "        static const uint8_t mask[] = " + c_byte_initializer(id.mask) + ";\n";
  }
  out += "        st_spi_target(" + std::string(title) + ", " + std::string(bus) + ", " +
         std::string(select) + ", " + (id.reset.empty() ? "NULL" : "reset") + ", " +
         std::to_string(id.reset.size()) + ", " + std::to_string(id.reset_us.value_or(0)) + ", " +
         (id.write.empty() ? "NULL" : "write") + ", " + std::to_string(id.write.size()) +
         ", expect, " + (id.mask.empty() ? "NULL" : "mask") + ", sizeof expect);\n";
  out += "    }\n";
}

std::vector<SelfTestCheck> ch32_selftest_plan(std::span<const SelfTestCheck> checks,
                                              const Ch32Project& p) {
  using namespace check;
  const PinMap& map = *p.pin_map;
  const bool crystal_clock = p.selftest ? p.selftest_crystal.has_value() : p.crystal.has_value();
  std::vector<SelfTestCheck> out;
  out.reserve(checks.size());
  for (const auto& c : checks) {
    std::optional<std::string> reason;
    const auto bus_rule = [&](const std::string& bus) {
      if (!bus_set_up(p, bus)) reason = selftest_skip_note(bus);
    };
    if (holds<check::Crystal>(c)) {
      if (!crystal_clock) {
        reason = "the CH32V003 takes a 4-25 MHz crystal, so the self-test doesn't start this one";
      }
    } else if (holds<BootFlashId>(c)) {
      reason = "no way to reach that flash";
    } else if (const auto* b = std::get_if<BusLines>(&c.kind)) {
      bus_rule(b->bus);
    } else if (const auto* d = std::get_if<I2cDeviceId>(&c.kind)) {
      bus_rule(d->bus);
    } else if (const auto* w = std::get_if<check::StartupWrite>(&c.kind)) {
      bus_rule(w->bus);
    } else if (const auto* s = std::get_if<BusScan>(&c.kind)) {
      bus_rule(s->bus);
    } else if (const auto* i = std::get_if<SpiDeviceId>(&c.kind)) {
      bus_rule(i->bus);
    } else if (const auto* sd = std::get_if<check::SdCard>(&c.kind)) {
      bus_rule(sd->bus);
    } else if (const auto* l = std::get_if<CanLoopback>(&c.kind)) {
      const auto* chip = std::get_if<CanChip>(&l->target);
      const bool driven = chip != nullptr && *chip == CanChip::Mcp2515 && p.mcp2515 &&
                          p.mcp2515->device != nullptr &&
                          p.mcp2515->device->designator == l->name;
      if (!driven) reason = "the project doesn't drive this controller";
    } else if (const auto* e = std::get_if<TransceiverEcho>(&c.kind)) {
      if (!on_gpio(map, e->txd) || !on_gpio(map, e->rxd)) {
        reason = "its TXD or RXD isn't on a GPIO";
      }
    } else if (const auto* r = std::get_if<DividerReading>(&c.kind)) {
      const std::string adc = ascii_lower(r->adc_function);
      if (!r->adc_supply_known) {
        reason = "the design gives VDD no voltage to read the ADC against";
      } else if (adc.size() <= 2 || !adc.starts_with("adc")) {
        reason = "the pin has no ADC input";
      }
    } else if (holds<Ws2812Chain>(c)) {
      reason = "there's no WS2812 driver for the CH32V003 here (ch32fun's examples have one)";
    }
    if (reason) {
      out.push_back({NotChecked{c.describe(), *reason}});
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// ---- The port layer ------------------------------------------------------------------

void write_ch32_selftest_port(std::span<const SelfTestCheck> checks, const Ch32Project& p,
                              std::string& out) {
  const PinMap& map = *p.pin_map;
  out += "\n";
  ch32_comment(out, "",
               "The board's side of the engine (selftest.h): the console, delays, the LED, the "
               "buses and the pins.");
  out += "void st_port_print(const char *text, uint16_t length) {\n";
  out += std::string("    _write(0, text, length); // ") +
         (p.console != nullptr ? ascii_upper(p.console->name) : "ch32fun's printf over SWIO") +
         "\n}\n\n";
  out += "void st_port_delay_ms(uint32_t milliseconds) {\n    Delay_Ms(milliseconds);\n}\n\n";
  out += "void st_port_delay_us(uint32_t microseconds) {\n    Delay_Us(microseconds);\n}\n\n";
  out += "void st_port_led(uint8_t state) {\n";
  if (const MapPin* led = result_led(map)) {
    out += "    funDigitalWrite(" + led->name + "_PIN, state ? " + ch32_level_macro(*led, true) +
           " : " + ch32_level_macro(*led, false) + ");\n";
  } else {
    out += "    (void)state; // the board has no LED\n";
  }
  out += "}\n\n";
  out += "uint8_t st_port_i2c(uint8_t bus, uint8_t address, const uint8_t *write, uint8_t "
         "write_length,\n                    uint8_t *read, uint8_t read_length) {\n";
  if (has_bus_kind(p, BusKind::I2c)) {
    out +=
        "    (void)bus; // I2C1, the CH32V003's one I2C\n"
        "    if (write_length == 0 && read_length == 0) {\n"
        "        bool ack = i2c_begin(address, false, 0);\n"
        "        i2c_stop();\n"
        "        return ack ? ST_I2C_OK : ST_I2C_NO_ACK;\n"
        "    }\n"
        "    if (write_length > 0 && !i2c_write(address, write, write_length, read_length == 0)) "
        "{\n"
        "        return ST_I2C_NO_ACK;\n"
        "    }\n"
        "    if (read_length > 0 && !i2c_read(address, read, read_length)) {\n"
        "        return ST_I2C_ERROR;\n"
        "    }\n"
        "    return ST_I2C_OK;\n";
  } else {
    out +=
        "    // The board has no I2C bus.\n    (void)bus;\n    (void)address;\n    (void)write;\n"
        "    (void)write_length;\n    (void)read;\n    (void)read_length;\n"
        "    return ST_I2C_ERROR;\n";
  }
  out += "}\n\n";
  out +=
      "bool st_port_read_pin(int16_t pin) {\n"
      "    return pin >= 0 && funDigitalRead(pin) != 0;\n"
      "}\n\n"
      "void st_port_write_pin(int16_t pin, bool high) {\n"
      "    if (pin >= 0) {\n"
      "        funDigitalWrite(pin, high ? FUN_HIGH : FUN_LOW);\n"
      "    }\n"
      "}\n\n";
  const bool spi = has_bus_kind(p, BusKind::Spi);
  const bool sd = spi && std::any_of(checks.begin(), checks.end(), holds<check::SdCard>);
  const auto spi_function = [&](std::string_view name, bool present, std::string_view absent,
                                std::string_view comment, std::string_view mode) {
    out += "void " + std::string(name) +
           "(uint8_t bus, int16_t select, const uint8_t *send, uint8_t *received, uint8_t "
           "length) {\n";
    if (!present) {
      out += "    // " + std::string(absent) +
             "\n    (void)bus;\n    (void)select;\n    (void)send;\n    (void)received;\n"
             "    (void)length;\n}\n";
      return;
    }
    out += "    (void)bus; // SPI1, the CH32V003's one SPI\n";
    ch32_comment(out, "    ", comment);
    out += "    uint16_t settings = SPI1->CTLR1;\n";
    out += "    SPI1->CTLR1 = settings & (uint16_t)~SPI_CTLR1_SPE;\n";
    out += "    SPI1->CTLR1 = " + std::string(mode) + ";\n";
    out +=
        "    st_port_write_pin(select, false);\n"
        "    for (uint8_t i = 0; i < length; i++) {\n"
        "        received[i] = spi_transfer(send[i]);\n"
        "    }\n"
        "    st_port_write_pin(select, true);\n"
        "    SPI1->CTLR1 = settings & (uint16_t)~SPI_CTLR1_SPE;\n"
        "    SPI1->CTLR1 = settings;\n"
        "}\n";
  };
  spi_function("st_port_spi", spi, "The board has no SPI bus.",
               "Mode 3 (CPOL and CPHA) at HCLK / 256 for the read, then the bus's own settings "
               "back; they change only while the SPI is off (CH32V003RM, SPI_CTLR1).",
               "settings | SPI_CTLR1_BR | SPI_CTLR1_CPOL | SPI_CTLR1_CPHA");
  out += "\n";
  spi_function("st_port_spi_slow", sd, "The board has no SD card slot.",
               "Mode 0 (neither CPOL nor CPHA) at HCLK / 256, 188 kHz, under the 400 kHz an SD "
               "card's identification allows; a negative select leaves chip select high, for the "
               "card's start-up clocks.",
               "(settings & (uint16_t)~(SPI_CTLR1_CPOL | SPI_CTLR1_CPHA)) | SPI_CTLR1_BR");
  out += "\n";
  const auto rails = rail_adc_inputs(checks, map);
  if (rails.empty()) {
    out += "int32_t st_port_millivolts(int16_t pin) {\n";
    out += "    (void)pin;\n    return -1; // the self-test reads no rail\n}\n";
    return;
  }
  ch32_comment(out, "",
               "One conversion of ADC1 channel `channel`, in millivolts: 10 bits of 0 to VDD, " +
                   format_volts(rails.front().full_scale_mv) +
                   " V on this board. The ADC clock is HCLK / 2 (ADCPRE 0) and it samples for 241 "
                   "cycles, after a calibration, as ch32fun's adc_polled example does "
                   "(CH32V003RM, ADC).");
  out += "#define ADC_FULL_SCALE_MV " + std::to_string(rails.front().full_scale_mv) + "u\n\n";
  out +=
      "static int32_t adc_read(uint8_t channel) {\n"
      "    RCC->CFGR0 &= ~(uint32_t)(0x1Fu << 11);\n"
      "    RCC->APB2PCENR |= RCC_APB2Periph_ADC1;\n"
      "    RCC->APB2PRSTR |= RCC_APB2Periph_ADC1;\n"
      "    RCC->APB2PRSTR &= ~RCC_APB2Periph_ADC1;\n"
      "    ADC1->RSQR1 = 0;\n"
      "    ADC1->RSQR2 = 0;\n"
      "    ADC1->RSQR3 = channel;\n"
      "    ADC1->SAMPTR2 = 7u << (3u * channel);\n"
      "    ADC1->CTLR2 |= ADC_ADON | ADC_EXTSEL;\n"
      "    ADC1->CTLR2 |= ADC_RSTCAL;\n"
      "    while (ADC1->CTLR2 & ADC_RSTCAL) {\n"
      "    }\n"
      "    ADC1->CTLR2 |= ADC_CAL;\n"
      "    while (ADC1->CTLR2 & ADC_CAL) {\n"
      "    }\n"
      "    ADC1->CTLR2 |= ADC_SWSTART;\n"
      "    while (!(ADC1->STATR & ADC_EOC)) {\n"
      "    }\n"
      "    return (int32_t)(((ADC1->RDATAR & 0x3FFu) * ADC_FULL_SCALE_MV) / 1023u);\n"
      "}\n\n";
  out += "int32_t st_port_millivolts(int16_t pin) {\n    switch (pin) {\n";
  for (const auto& r : rails) {
    out += "    case " + r.pin + "_PIN:\n";
    out += "        funPinMode(" + r.pin + "_PIN, GPIO_CFGLR_IN_ANALOG);\n";
    out += "        return adc_read(" + std::to_string(r.channel) + ");\n";
  }
  out += "    default:\n        return -1;\n    }\n}\n";
}

// ---- Checks of their own ----------------------------------------------------------------

void write_ch32_check_functions(std::span<const SelfTestCheck> checks, const Ch32Project& p,
                                std::string& out) {
  const PinMap& map = *p.pin_map;
  for (const auto& c : checks) {
    if (const auto* x = std::get_if<check::Crystal>(&c.kind)) {
      out += "\n";
      ch32_comment(out, "",
                   x->name +
                       ": the core runs from the internal oscillator, so a crystal that doesn't "
                       "start can't stop the self-test; this starts the crystal (HSEON) only to "
                       "see it come up (HSERDY) within 100 ms, then stops it again (CH32V003RM, "
                       "RCC_CTLR).");
      out += "static void check_crystal(void) {\n    st_check(" + title_argument(c) + ");\n";
      out +=
          "    RCC->CTLR |= RCC_HSEON;\n"
          "    uint32_t start = ticks();\n"
          "    while (!(RCC->CTLR & RCC_HSERDY) && ticks() - start < Ticks_from_Ms(100)) {\n"
          "    }\n"
          "    bool ready = (RCC->CTLR & RCC_HSERDY) != 0;\n"
          "    RCC->CTLR &= ~RCC_HSEON;\n"
          "    if (ready) {\n"
          "        st_say(ST_TEXT(\"the HSE started (HSERDY)\"));\n"
          "        st_result(ST_PASS);\n"
          "    } else {\n"
          "        st_say(ST_TEXT(\"the HSE didn't start within 100 ms\"));\n"
          "        st_result(ST_FAIL);\n"
          "    }\n"
          "}\n";
    } else if (holds<check::CanLoopback>(c) && p.mcp2515) {
      const MapDevice* d = p.mcp2515->device;
      out += "\n";
      ch32_comment(out, "",
                   (d ? d->designator + " (" + d->label + ")" : std::string("The MCP2515")) +
                       ": reset and set up as the starter does, then in loopback mode a frame "
                       "sent comes straight back without reaching the bus (MCP2515 data sheet, "
                       "section 10). It doesn't come out of reset without its oscillator.");
      out += "static void check_mcp2515(void) {\n    st_check(" + title_argument(c) + ");\n";
      if (p.mcp2515->reset) {
        const MapPin* reset = pin_named(map, *p.mcp2515->reset);
        if (reset != nullptr && reset->gpio) {
          const std::string& n = reset->name;
          out += "    // Hold RESET for at least 2 us (MCP2515 data sheet, reset timing).\n";
          out += "    funDigitalWrite(" + n + "_PIN, " + ch32_level_macro(*reset, true) + ");\n";
          out += "    Delay_Us(10);\n";
          out += "    funDigitalWrite(" + n + "_PIN, " + ch32_level_macro(*reset, false) + ");\n";
          out += "    Delay_Ms(1);\n";
        }
      }
      out +=
          "    const mcp2515_timing_t *timing = can_timing(CAN_BITRATE);\n"
          "    if (timing == NULL || !mcp2515_begin(timing)) {\n"
          "        st_say(ST_TEXT(\"doesn't answer, or stays in configuration mode: its supply, "
          "SPI lines, oscillator?\"));\n"
          "        st_result(ST_FAIL);\n"
          "        return;\n"
          "    }\n"
          "    if (!mcp2515_set_mode(MCP2515_MODE_LOOPBACK)) {\n"
          "        st_say(ST_TEXT(\"won't enter loopback mode\"));\n"
          "        st_result(ST_FAIL);\n"
          "        return;\n"
          "    }\n"
          "    can_frame_t sent = {.id = 0x5A5, .length = 2, .data = {0xA5, 0x5A}};\n"
          "    can_frame_t received = {0};\n"
          "    bool back = false;\n"
          "    if (mcp2515_send(&sent)) {\n"
          "        for (uint8_t i = 0; i < 50 && !back; i++) {\n"
          "            Delay_Ms(2);\n"
          "            back = mcp2515_receive(&received);\n"
          "        }\n"
          "    }\n"
          "    mcp2515_set_mode(MCP2515_MODE_CONFIGURATION);\n"
          "";
      write_can_loopback_check(out, "received.id == 0x5A5 && received.length == 2 && "
                                    "received.data[0] == 0xA5 && received.data[1] == 0x5A");
      out += "}\n";
    }
  }
}

// ---- run_checks() ------------------------------------------------------------------------

void write_ch32_selftest_checks(std::span<const SelfTestCheck> checks, const Ch32Project& p,
                                std::string& out) {
  using namespace check;
  const PinMap& map = *p.pin_map;
  std::vector<std::string> idle;
  const auto gated = [&](const std::string& bus) {
    return std::find(idle.begin(), idle.end(), bus) != idle.end();
  };
  out += "\nstatic uint8_t failed_check = 0;\n\nstatic void run_checks(void) {\n";
  out += "    st_begin(ST_TEXT(" +
         c_string(p.board_name + ", " + map.designator + " (" + map.title + ")") + "));\n";
  const auto i2c_target = [&](const SelfTestCheck& c, const std::string& bus,
                              std::uint8_t address, const kv_library::Identity* identity) {
    write_i2c_target_block(out, title_argument(c), "0", address, identity,
                           gated(bus) ? std::optional<std::string>(idle_flag_name(bus))
                                      : std::nullopt);
  };
  for (const auto& c : checks) {
    const std::string title = title_argument(c);
    if (holds<check::Crystal>(c)) {
      out += "    check_crystal();\n";
    } else if (const auto* b = std::get_if<BusLines>(&c.kind)) {
      const auto bus = std::find_if(map.buses.begin(), map.buses.end(),
                                    [&](const Bus& x) { return x.name == b->bus; });
      if (bus == map.buses.end()) {
        out += "    st_not_checked(" + title + ", ST_TEXT(\"the pin map has no such bus\"));\n";
        continue;
      }
      const auto signal = [&](std::string_view name) -> const BusPin* {
        for (const auto& bp : bus->pins) {
          if (bp.signal == name) return &bp;
        }
        return nullptr;
      };
      const BusPin* sda = signal("SDA");
      const BusPin* scl = signal("SCL");
      if (sda == nullptr || scl == nullptr) {
        // Still a row, so the numbers after it stay those of the list.
        out += "    st_not_checked(" + title + ", ST_TEXT(\"the pin map has no SDA or SCL on it\"));\n";
        continue;
      }
      out += "    bool " + idle_flag_name(b->bus) + " = st_i2c_lines(" + title + ", " +
             pin_argument(map, sda->pin) + ", " + pin_argument(map, scl->pin) + ");\n";
      idle.push_back(b->bus);
    } else if (const auto* d = std::get_if<I2cDeviceId>(&c.kind)) {
      i2c_target(c, d->bus, d->address, d->identity ? &*d->identity : nullptr);
    } else if (const auto* w = std::get_if<check::StartupWrite>(&c.kind)) {
      i2c_target(c, w->bus, w->address, &w->identity);
    } else if (const auto* s = std::get_if<BusScan>(&c.kind)) {
      write_i2c_scan(out, title, "0",
                     gated(s->bus) ? std::optional<std::string>(idle_flag_name(s->bus))
                                   : std::nullopt);
    } else if (const auto* i = std::get_if<SpiDeviceId>(&c.kind)) {
      write_spi_target_block(out, title, "0", pin_argument(map, i->chip_select), i->identity);
    } else if (const auto* sd = std::get_if<check::SdCard>(&c.kind)) {
      out += "    st_sd_card(" + title + ", 0, " + pin_argument(map, sd->chip_select) + ");\n";
    } else if (holds<CanLoopback>(c)) {
      out += "    check_mcp2515();\n";
    } else if (const auto* e = std::get_if<TransceiverEcho>(&c.kind)) {
      const std::string& t = e->txd;
      const std::string& r = e->rxd;
      ch32_comment(out, "    ",
                   t + " as an output and " + r + " as an input for the echo; " + t +
                       " stays high, recessive, after it.");
      out += "    funDigitalWrite(" + t + "_PIN, FUN_HIGH);\n";
      out += "    funPinMode(" + t + "_PIN, GPIO_CFGLR_OUT_10Mhz_PP);\n";
      out += "    funPinMode(" + r + "_PIN, GPIO_CFGLR_IN_FLOAT);\n";
      out += "    st_can_echo(" + title + ", " + t + "_PIN, " + r + "_PIN);\n";
    } else if (const auto* v = std::get_if<DividerReading>(&c.kind)) {
      out += "    st_rail(" + title + ", " + pin_argument(map, v->pin) + ", " +
             std::to_string(v->rail_mv) + ", " + std::to_string(v->ratio) + ", 10);\n";
    } else if (holds<Sound>(c)) {
      out += "    st_not_checked(" + title + ", ST_TEXT(\"the project reads no I2S microphone\"));\n";
    } else if (const auto* l = std::get_if<Led>(&c.kind)) {
      out += "    st_led(" + title + ", " + pin_argument(map, l->pin) + ", " +
             level_argument(map, l->pin) + ");\n";
    } else if (const auto* k = std::get_if<check::Button>(&c.kind)) {
      out += "    st_button(" + title + ", " + pin_argument(map, k->pin) + ", " +
             level_argument(map, k->pin) + ", 10);\n";
    } else if (holds<Radio>(c)) {
      out += "    st_not_checked(" + title + ", ST_TEXT(\"the project starts no radio\"));\n";
    } else if (const auto* n = std::get_if<NotChecked>(&c.kind)) {
      out += "    st_not_checked(ST_TEXT(" + c_string(n->title) + "), ST_TEXT(" +
             c_string(n->reason) + "));\n";
    }
  }
  out += "    failed_check = st_finish();\n";
  if (console_reads(p)) {
    out += "    st_port_print(\"Send any character to run the checks again.\\r\\n\", 45);\n";
  }
  out += "}\n";
}

// ---- main.c --------------------------------------------------------------------------------

std::string write_ch32_selftest_main(std::span<const SelfTestCheck> checks, const Ch32Project& p) {
  const PinMap& map = *p.pin_map;
  const bool keys = console_reads(p);
  std::string out;
  out.reserve(32768);
  out += "/*\n";
  ch32_block_comment(out, "main.c: the bring-up self-test for \"" + p.board_name + "\" (" +
                              map.designator + ", " + map.title +
                              ") on ch32fun, generated by Korvane from the design. When it "
                              "starts" +
                              (keys ? ", and again whenever a character arrives on the console"
                                    : "") +
                              ", it checks:");
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const auto* n = std::get_if<check::NotChecked>(&checks[i].kind);
    const std::string item = std::to_string(i + 1) + ". " +
                             (n ? n->title + ": not checked, as " + n->reason
                                : checks[i].describe());
    std::string lines;
    append_wrapped(lines, c_comment_text(item), 100, " *     ");
    lines.replace(0, 7, " *   ");
    out += lines;
  }
  const MapPin* led = result_led(map);
  ch32_block_comment(
      out, "It prints a row for each (PASS, FAIL, SEE: look at the board, or NOT CHECKED), then " +
               (led != nullptr ? "blinks " + led->name +
                                     ": slowly when no check failed, else as many times as the "
                                     "number of the first check that failed."
                               : std::string("stops: the board has no LED to blink the result "
                                             "on.")));
  out += " *\n";
  ch32_block_comment(out, GENERATED_NOTICE);
  out += " */\n\n";
  out += "#include <stdbool.h>\n#include <stdint.h>\n#include <stdio.h>\n\n";
  out += "#include \"ch32v003fun.h\"\n\n#include \"board_pins.h\"\n#include \"selftest.h\"\n";
  if (p.mcp2515) out += "#include \"can_config.h\"\n#include \"mcp2515.h\"\n";
  const bool crystal = std::any_of(checks.begin(), checks.end(), holds<check::Crystal>);
  if (has_bus_kind(p, BusKind::I2c) || crystal) write_ch32_ticks(out);
  if (p.console != nullptr) write_ch32_usart(out, *p.console);
  write_ch32_gpio_init(p, out);
  const auto i2c = buses_of_kind(p.buses, BusKind::I2c);
  const auto spi = buses_of_kind(p.buses, BusKind::Spi);
  if (!i2c.empty()) write_ch32_i2c(out, *i2c.front());
  if (!spi.empty()) write_ch32_spi(p, out, *spi.front());
  if (p.mcp2515) write_ch32_mcp2515_glue(out, *p.mcp2515);
  write_ch32_board_init(p, out);
  write_ch32_selftest_port(checks, p, out);
  write_ch32_check_functions(checks, p, out);
  write_ch32_selftest_checks(checks, p, out);
  out += "\n";
  if (keys) {
    ch32_comment(out, "", "Whether a character arrived on the console (it's dropped).");
    out +=
        "static bool console_key(void) {\n"
        "    if (!(USART1->STATR & USART_FLAG_RXNE)) {\n"
        "        return false;\n"
        "    }\n"
        "    (void)USART1->DATAR;\n"
        "    return true;\n"
        "}\n\n";
  }
  out += "int main(void) {\n";
  out += "    SystemInit(); // the clocks funconfig.h asks for, the SysTick, and debug printf\n";
  out += "    gpio_setup();\n";
  if (p.console != nullptr) out += "    uart_setup();\n";
  if (!i2c.empty()) out += "    i2c_setup();\n";
  if (!spi.empty()) out += "    spi_setup();\n";
  if (!map.startup_steps.empty()) out += "    board_init();\n";
  out += "    run_checks();\n    while (1) {\n        st_blink(failed_check);\n";
  if (keys) out += "        if (console_key()) {\n            run_checks();\n        }\n";
  out += "    }\n}\n";
  return out;
}

// ---- The folder ------------------------------------------------------------------------------

namespace {

std::string selftest_readme(std::span<const SelfTestCheck> checks, const Ch32Project& p) {
  const PinMap& map = *p.pin_map;
  std::string out;
  out.reserve(8192);
  out += "# " + p.board_name + ": bring-up self-test (" + map.title + ")\n\n";
  out += "A first program for a board back from the fab: it checks what " + map.designator +
         " (" + map.title +
         ") can reach of the board and prints a PASS/FAIL table. Generated by Korvane from the "
         "design, in C on [ch32fun](" +
         std::string(CH32FUN_PAGE) + ") (MIT) and set up as the starter project is; the files "
                                     "are yours.\n\n";
  write_check_table(out, checks,
                    "The core runs from the internal oscillator; the self-test starts the crystal "
                    "(HSEON) and waits up to 100 ms for it to come up (HSERDY)");
  std::string console;
  if (p.console != nullptr) {
    std::string tx = "-";
    for (const auto& bp : p.console->pins) {
      if (bp.signal == "TX") {
        const MapPin* pin = pin_named(map, bp.pin);
        tx = pin != nullptr ? pin->pin_name : bp.pin;
        break;
      }
    }
    console = "Open the console, " + ascii_upper(p.console->name) + " on " + tx +
              " (TX), at 115200 baud:";
  } else {
    console =
        "With a WCH-LinkE on SWIO (PD1), `minichlink -T` shows what the self-test prints "
        "(ch32fun's printf goes over the debug pin):";
  }
  const MapPin* led = result_led(map);
  const std::string led_text = led != nullptr ? "`" + led->name + "`" : "";
  write_reading_the_result(out, console,
                           led != nullptr ? std::optional<std::string_view>(led_text)
                                          : std::nullopt);
  if (!console_reads(p)) {
    out += std::string("Reset the board to run the checks again: ") +
           (p.console != nullptr ? "the console UART has no RX pin to type into"
                                 : "the self-test reads no keys over SWIO") +
           ".\n\n";
  }
  write_startup_steps_section(out, map);
  write_ch32_build_notes(p, out);
  write_self_test_notes(out, checks);
  return out;
}

}  // namespace

std::optional<std::vector<GeneratedFile>> write_ch32_selftest(const PinMap& map,
                                                              std::span<const SelfTestCheck> plan,
                                                              std::string_view board_name,
                                                              std::string_view project_name,
                                                              const CanBrief& brief) {
  const std::string name = std::string(project_name) + "_selftest";
  const auto project = build_ch32_project(map, board_name, name, brief, true);
  if (!project) return std::nullopt;
  const auto checks = ch32_selftest_plan(plan, *project);
  auto files = write_ch32_project(*project);
  if (!files) return std::nullopt;
  files->push_back({"src/main.c", write_ch32_selftest_main(checks, *project)});
  files->push_back({"src/selftest.h", stored_text("selftest.h")});
  files->push_back({"src/selftest.c", stored_text("selftest.c")});
  files->push_back({"README.md", selftest_readme(checks, *project)});
  return files;
}

}  // namespace kv_firmware
