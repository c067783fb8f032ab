// The CH32V003 starter's src/main.c on ch32fun, register by register: the
// USART1 console, the GPIO set-up after the AFIO remaps, the I2C and SPI
// masters, the sensor checks, the OLED and MCP2515 code, the blocks' start-up
// steps and the polling loop of main(). The self-test's main.c reuses the
// bus, GPIO and start-up writers.
#include <algorithm>
#include <cstdio>

#include "kv-firmware/ch32.hpp"
#include "kv-firmware/pico.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

using kv_model::ascii_lower;
using kv_model::ascii_upper;

std::string hex2(unsigned v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", v & 0xFFu);
  return buffer;
}

std::string mhz(std::uint64_t hz) {
  return std::to_string(hz / 1'000'000);
}

bool has_signal(const Bus& bus, std::string_view signal) {
  return std::any_of(bus.pins.begin(), bus.pins.end(),
                     [&](const BusPin& p) { return p.signal == signal; });
}

// A pin-map pin by name that is a GPIO, or none.
const MapPin* gpio_pin(const PinMap& map, const std::optional<std::string>& name) {
  if (!name) return nullptr;
  const MapPin* pin = pin_named(map, *name);
  return pin != nullptr && pin->gpio ? pin : nullptr;
}

const MapPin* blinking_led(const PinMap& map) {
  const MapPin* led = status_led(map);
  return led != nullptr && led->gpio ? led : nullptr;
}

std::vector<OledDisplay> shown_displays(const Ch32Project& p) {
  std::vector<OledDisplay> out;
  if (p.selftest) return out;
  const auto i2c = buses_of_kind(p.buses, BusKind::I2c);
  if (i2c.empty()) return out;
  for (const auto& d : oled_displays(*p.pin_map)) {
    if (d.bus == i2c.front()->name) out.push_back(d);
  }
  return out;
}

// A C string literal of the text followed by a carriage return and a line feed.
std::string c_line(std::string_view text) {
  std::string s = c_string(text);
  s.insert(s.size() - 1, "\\r\\n");
  return s;
}

std::string percent_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

std::string ch32_level_macro(const MapPin& pin, bool active) {
  if (pin.active_level == ActiveLevel::None) return active ? "FUN_HIGH" : "FUN_LOW";
  return pin.name + (active ? "_ACTIVE" : "_INACTIVE");
}

// ---- Buses ---------------------------------------------------------------------------

void write_ch32_i2c(std::string& out, const Bus& bus) {
  out += "\n";
  ch32_comment(out, "",
               bus.describe() +
                   ": a 100 kHz controller in standard mode. FREQ is its clock (HCLK) in MHz and "
                   "CCR = HCLK / (2 x 100 kHz), as WCH's I2C_Init() works them out (CH32V003RM, "
                   "I2C).");
  out +=
      "static void i2c_setup(void) {\n"
      "    RCC->APB1PCENR |= RCC_APB1Periph_I2C1;\n"
      "    RCC->APB1PRSTR |= RCC_APB1Periph_I2C1;\n"
      "    RCC->APB1PRSTR &= ~RCC_APB1Periph_I2C1;\n"
      "    I2C1->CTLR2 = (FUNCONF_SYSTEM_CORE_CLOCK / 1000000) & I2C_CTLR2_FREQ;\n"
      "    I2C1->CKCFGR = (FUNCONF_SYSTEM_CORE_CLOCK / (2 * 100000)) & I2C_CKCFGR_CCR;\n"
      "    I2C1->CTLR1 = I2C_CTLR1_PE;\n"
      "}\n\n";
  ch32_comment(out, "",
               "Waits for a status flag (STAR1), for up to 2 ms; false when the target doesn't "
               "acknowledge (AF) or the bus hangs.");
  out +=
      "static bool i2c_wait(uint16_t flag) {\n"
      "    uint32_t start = ticks();\n"
      "    while (!(I2C1->STAR1 & flag)) {\n"
      "        if (I2C1->STAR1 & I2C_STAR1_AF) {\n"
      "            I2C1->STAR1 &= (uint16_t)~I2C_STAR1_AF;\n"
      "            return false;\n"
      "        }\n"
      "        if (ticks() - start > Ticks_from_Ms(2)) {\n"
      "            return false;\n"
      "        }\n"
      "    }\n"
      "    return true;\n"
      "}\n\n"
      "static void i2c_stop(void) {\n"
      "    I2C1->CTLR1 |= I2C_CTLR1_STOP;\n"
      "}\n\n";
  ch32_comment(out, "",
               "A start condition and the address. Reading one byte, ACK goes before ADDR is "
               "cleared (by reading STAR1, then STAR2), so that byte gets a NACK and a stop.");
  out +=
      "static bool i2c_begin(uint8_t address, bool read, int length) {\n"
      "    I2C1->CTLR1 |= I2C_CTLR1_START;\n"
      "    if (!i2c_wait(I2C_STAR1_SB)) {\n"
      "        return false;\n"
      "    }\n"
      "    I2C1->DATAR = (uint8_t)((address << 1) | (read ? 1 : 0));\n"
      "    if (!i2c_wait(I2C_STAR1_ADDR)) {\n"
      "        return false;\n"
      "    }\n"
      "    if (read && length == 1) {\n"
      "        I2C1->CTLR1 &= ~I2C_CTLR1_ACK;\n"
      "    }\n"
      "    (void)I2C1->STAR2;\n"
      "    if (read && length == 1) {\n"
      "        i2c_stop();\n"
      "    }\n"
      "    return true;\n"
      "}\n\n";
  ch32_comment(out, "",
               "Writes bytes to a target; with `stop`, ends the transfer, else leaves it for a "
               "repeated start.");
  out +=
      "static bool i2c_write(uint8_t address, const uint8_t *data, int length, bool stop) {\n"
      "    bool ok = i2c_begin(address, false, length);\n"
      "    for (int i = 0; ok && i < length; i++) {\n"
      "        ok = i2c_wait(I2C_STAR1_TXE);\n"
      "        if (ok) {\n"
      "            I2C1->DATAR = data[i];\n"
      "        }\n"
      "    }\n"
      "    ok = ok && i2c_wait(I2C_STAR1_BTF);\n"
      "    if (stop || !ok) {\n"
      "        i2c_stop();\n"
      "    }\n"
      "    return ok;\n"
      "}\n\n";
  ch32_comment(out, "",
               "Reads bytes from a target, acknowledging all but the last: ACK goes and STOP is "
               "set right after the second last arrives (CH32V003RM, I2C master receiver).");
  out +=
      "static bool i2c_read(uint8_t address, uint8_t *data, int length) {\n"
      "    I2C1->CTLR1 |= I2C_CTLR1_ACK;\n"
      "    if (!i2c_begin(address, true, length)) {\n"
      "        i2c_stop();\n"
      "        return false;\n"
      "    }\n"
      "    for (int i = 0; i < length; i++) {\n"
      "        if (!i2c_wait(I2C_STAR1_RXNE)) {\n"
      "            i2c_stop();\n"
      "            return false;\n"
      "        }\n"
      "        data[i] = (uint8_t)I2C1->DATAR;\n"
      "        if (i == length - 2) {\n"
      "            I2C1->CTLR1 &= ~I2C_CTLR1_ACK;\n"
      "            i2c_stop();\n"
      "        }\n"
      "    }\n"
      "    return true;\n"
      "}\n";
}

unsigned ch32_spi_divider(std::uint64_t hclk, std::uint64_t limit) {
  for (unsigned k = 0; k <= 6; ++k) {
    if ((hclk >> (k + 1)) <= limit) return k;
  }
  return 7;
}

void write_ch32_spi(const Ch32Project& p, std::string& out, const Bus& bus) {
  const unsigned br = ch32_spi_divider(p.core_clock, bus.min_clock(*p.pin_map));
  const std::uint64_t clock = p.core_clock >> (br + 1);
  out += "\n";
  ch32_comment(out, "",
               bus.describe() + ": a controller in mode 0, 8 bits, most significant bit first, at " +
                   format_hz(clock) + " (HCLK / " + std::to_string(1u << (br + 1)) +
                   "; CH32V003RM, SPI). Chip selects are GPIOs (software NSS).");
  out += "static void spi_setup(void) {\n";
  out += "    RCC->APB2PCENR |= RCC_APB2Periph_SPI1;\n";
  out += "    SPI1->CTLR1 = SPI_CTLR1_MSTR | SPI_CTLR1_SSM | SPI_CTLR1_SSI | (" +
         std::to_string(br) + "u << 3);\n";
  out += "    SPI1->CTLR1 |= SPI_CTLR1_SPE;\n}\n\n";
  ch32_comment(out, "", "Sends a byte and returns the one that came back at the same time.");
  out +=
      "static uint8_t spi_transfer(uint8_t byte) {\n"
      "    while (!(SPI1->STATR & SPI_STATR_TXE)) {\n"
      "    }\n"
      "    SPI1->DATAR = byte;\n"
      "    while (!(SPI1->STATR & SPI_STATR_RXNE)) {\n"
      "    }\n"
      "    return (uint8_t)SPI1->DATAR;\n"
      "}\n";
}

void write_ch32_usart(std::string& out, const Bus& console) {
  out += "\n";
  ch32_comment(out, "",
               console.describe() +
                   ": 115200 baud, 8 bits, no parity, one stop bit. Its clock is HCLK, so BRR is "
                   "HCLK / 115200, rounded (CH32V003RM, USART baud rate).");
  out += "static void uart_setup(void) {\n";
  out += "    RCC->APB2PCENR |= RCC_APB2Periph_USART1;\n";
  out += std::string("    USART1->CTLR1 = USART_WordLength_8b | USART_Parity_No | ") +
         (has_signal(console, "RX") ? "USART_Mode_Tx | USART_Mode_Rx" : "USART_Mode_Tx") + ";\n";
  out += "    USART1->CTLR2 = USART_StopBits_1;\n";
  out += "    USART1->CTLR3 = USART_HardwareFlowControl_None;\n";
  out += "    USART1->BRR = (FUNCONF_SYSTEM_CORE_CLOCK + 115200 / 2) / 115200;\n";
  out += "    USART1->CTLR1 |= CTLR1_UE_Set;\n}\n\n";
  ch32_comment(out, "",
               "Where ch32fun's printf() and puts() send their text: each byte once the last has "
               "gone (TC)");
  out +=
      "int _write(int fd, const char *buf, int size) {\n"
      "    (void)fd;\n"
      "    for (int i = 0; i < size; i++) {\n"
      "        while (!(USART1->STATR & USART_FLAG_TC)) {\n"
      "        }\n"
      "        USART1->DATAR = (uint8_t)buf[i];\n"
      "    }\n"
      "    return size;\n"
      "}\n\n"
      "// In parentheses: a C library may also have putchar as a macro.\n"
      "int (putchar)(int c) {\n"
      "    char byte = (char)c;\n"
      "    _write(0, &byte, 1);\n"
      "    return c;\n"
      "}\n";
}

void write_ch32_mcp2515_glue(std::string& out, const Mcp2515Setup& setup) {
  const MapDevice* d = setup.device;
  out += "\n";
  ch32_comment(out, "",
               (d ? d->designator : std::string("The MCP2515")) + " (" +
                   (d ? d->label : std::string("MCP2515")) + ") on " + ascii_upper(setup.bus) +
                   ": the driver (mcp2515.c) reaches it through these three functions.");
  out += "void mcp2515_select(bool selected) {\n";
  if (setup.chip_select) {
    const std::string& cs = *setup.chip_select;
    out += "    // A microsecond either side of CS, more than its setup and hold times.\n";
    out += "    Delay_Us(1);\n";
    out += "    funDigitalWrite(" + cs + "_PIN, selected ? " + cs + "_ACTIVE : " + cs +
           "_INACTIVE);\n";
    out += "    Delay_Us(1);\n";
  } else {
    out += "    (void)selected; // the design doesn't wire its CS to a GPIO: drive it here\n";
  }
  out += "}\n\n";
  out += "uint8_t mcp2515_transfer(uint8_t byte) {\n    return spi_transfer(byte);\n}\n\n";
  out += "void mcp2515_delay_us(uint32_t microseconds) {\n    Delay_Us(microseconds);\n}\n";
}

// ---- GPIO ------------------------------------------------------------------------------

void write_ch32_input_mode(std::string& out, std::string_view name, PinPull pull) {
  const std::string n(name);
  if (pull == PinPull::None) {
    out += "    funPinMode(" + n + "_PIN, GPIO_CFGLR_IN_FLOAT);\n";
    return;
  }
  out += "    funPinMode(" + n + "_PIN, GPIO_CFGLR_IN_PUPD);\n";
  out += "    funDigitalWrite(" + n + "_PIN, " + (pull == PinPull::Up ? "FUN_HIGH" : "FUN_LOW") +
         "); // the output latch picks the pull: high up, low down\n";
}

void write_ch32_gpio_init(const Ch32Project& p, std::string& out) {
  const PinMap& map = *p.pin_map;
  const auto remaps = ch32_bus_remaps(p);
  std::string comment =
      "Every GPIO as the pin map has it, and the peripherals' pins in their alternate-function "
      "modes: outputs push-pull, I2C open-drain, inputs as inputs (CH32V003RM, GPIO "
      "configuration)";
  if (!remaps.empty()) {
    std::vector<std::string> names;
    for (const auto& r : remaps) names.push_back(r.first);
    comment += ", after the AFIO remaps that move " + join_with_and(names) +
               " to the pins the design uses (CH32V003RM, AFIO)";
  }
  if (p.crystal) comment += ". PA1 and PA2 are the crystal's";
  comment += ".";
  out += "\n";
  ch32_comment(out, "", comment);
  out += "static void gpio_setup(void) {\n";
  out += "    funGpioInitAll(); // the clocks of AFIO and ports A, C and D\n";
  for (const auto& [bus, statement] : remaps) {
    out += "    " + statement + "; // " + bus + " on its remapped pins\n";
  }
  for (const auto& pin : map.pins) {
    if (!pin.gpio) continue;
    const std::string& n = pin.name;
    out += "\n";
    ch32_comment(out, "    ", describe_pin(map, pin) + ".");
    const bool cs = pin.function && pin.function->signal == "CS";
    if (pin.function && pin.function->remap && !cs) {
      if (pin.direction == PinDirection::OpenDrain) {
        out += "    funPinMode(" + n + "_PIN, GPIO_CFGLR_OUT_10Mhz_AF_OD);\n";
      } else if (pin.direction == PinDirection::Input) {
        write_ch32_input_mode(out, n, pin.pull);
      } else {
        out += "    funPinMode(" + n + "_PIN, GPIO_CFGLR_OUT_10Mhz_AF_PP);\n";
      }
      continue;
    }
    if (pin.function && !cs) {
      out += "    // No remap routes this signal here: it's left as an input.\n";
      out += "    funPinMode(" + n + "_PIN, GPIO_CFGLR_IN_FLOAT);\n";
      continue;
    }
    switch (pin.direction) {
      case PinDirection::Output: {
        const std::string idle = pin.active_level != ActiveLevel::None ? n + "_INACTIVE"
                                 : cs                                  ? "FUN_HIGH"
                                                                       : "FUN_LOW";
        out += "    funDigitalWrite(" + n + "_PIN, " + idle + ");\n";
        out += "    funPinMode(" + n + "_PIN, GPIO_CFGLR_OUT_10Mhz_PP);\n";
        break;
      }
      case PinDirection::InputOrOutput:
        out += "    // An input until you set its direction for what you connect.\n";
        out += "    funPinMode(" + n + "_PIN, GPIO_CFGLR_IN_FLOAT);\n";
        break;
      case PinDirection::Input:
      case PinDirection::OpenDrain:
        write_ch32_input_mode(out, n, pin.pull);
        break;
    }
  }
  out += "}\n";
}

// ---- Start-up steps ------------------------------------------------------------------------

void write_ch32_board_init(const Ch32Project& p, std::string& out) {
  const PinMap& map = *p.pin_map;
  if (map.startup_steps.empty()) return;
  const auto i2c = buses_of_kind(p.buses, BusKind::I2c);
  const std::string register_bus = i2c.empty() ? std::string() : i2c.front()->name;
  const auto on_register_bus = [&](const StartupStep& s) {
    const auto* w = std::get_if<RegisterWriteStep>(&s.action);
    return w != nullptr && !i2c.empty() && w->bus == register_bus;
  };
  if (std::any_of(map.startup_steps.begin(), map.startup_steps.end(), on_register_bus)) {
    out += "\n";
    ch32_comment(out, "",
                 "Writes a register of an I2C target, for a start-up step: `value` when it's "
                 "0-255, else the register read back with the bits of `set` set and those of "
                 "`clear` cleared. False when the target doesn't answer.");
    out +=
        "static bool write_register(uint8_t address, const uint8_t *reg, uint8_t length, int16_t "
        "value,\n"
        "                           uint8_t set, uint8_t clear) {\n"
        "    uint8_t frame[3] = {0};\n"
        "    uint8_t n = length > 2 ? 2 : length;\n"
        "    uint8_t byte = (uint8_t)(value & 0xFF);\n"
        "    if (value < 0) {\n"
        "        if (!i2c_write(address, reg, n, false) || !i2c_read(address, &byte, 1)) {\n"
        "            return false;\n"
        "        }\n"
        "        byte = (uint8_t)((byte | set) & (uint8_t)~clear);\n"
        "    }\n"
        "    for (uint8_t i = 0; i < n; i++) {\n"
        "        frame[i] = reg[i];\n"
        "    }\n"
        "    frame[n] = byte;\n"
        "    return i2c_write(address, frame, n + 1, true);\n"
        "}\n";
  }
  out += "\n";
  ch32_comment(out, "", "The start-up steps the design's blocks ask for, once the buses run.");
  out += "static void board_init(void) {\n";
  for (const auto& s : map.startup_steps) {
    const std::string subject = !s.designator ? "block " + s.block
                                : !s.label    ? *s.designator
                                              : *s.designator + " (" + *s.label + ")";
    ch32_comment(out, "    ",
                 subject + ", as block " + s.block + " asks: " + s.text + " (" + s.cite + ").");
    if (const auto* g = std::get_if<DriveGpio>(&s.action)) {
      out += "    funDigitalWrite(" + g->pin + "_PIN, " + (g->low ? "FUN_LOW" : "FUN_HIGH") +
             ");\n";
    } else if (const auto* h = std::get_if<HeldByBoard>(&s.action)) {
      out += "    // " + to_ascii(h->pin) +
             " isn't on a GPIO: the board holds it there, so this only waits.\n";
    } else if (const auto* w = std::get_if<RegisterWriteStep>(&s.action)) {
      if (on_register_bus(s)) {
        const std::string call =
            "write_register(0x" + hex2(w->address) + ", reg, sizeof reg, " +
            (w->value ? std::to_string(*w->value) : std::string("-1")) + ", 0x" +
            hex2(w->set.value_or(0)) + ", 0x" + hex2(w->clear.value_or(0)) + ")";
        out += "    {\n        static const uint8_t reg[] = " + c_byte_initializer(w->register_) +
               ";\n";
        if (p.selftest) {
          out += "        (void)" + call + "; // the self-test reads it back\n";
        } else {
          out += "        if (!" + call + ") {\n";
          out += "            printf(\"%s\\r\\n\", " +
                 c_string(subject + ": its start-up register write got no answer.") + ");\n";
          out += "        }\n";
        }
        out += "    }\n";
      } else {
        out += std::string("    // ") + (p.selftest ? "The self-test" : "The starter") +
               " doesn't set up " + to_ascii(ascii_upper(w->bus)) + ": do this where you do.\n";
      }
    } else {
      out += "    // Nothing to do here by itself: do this where your code sets the part up.\n";
    }
    if (s.wait_us) out += "    Delay_Us(" + std::to_string(*s.wait_us) + ");\n";
  }
  out += "}\n";
}

// ---- main() ----------------------------------------------------------------------------------

void write_ch32_main_function(const Ch32Project& p, std::string& out) {
  const PinMap& map = *p.pin_map;
  const MapPin* led = blinking_led(map);
  const auto buttons = numbered_button_pins(map);
  const auto has_kind = [&](BusKind k) {
    return std::any_of(p.buses.begin(), p.buses.end(), [&](const Bus* b) { return b->kind == k; });
  };
  out += "\nint main(void) {\n";
  out += "    SystemInit(); // the clocks funconfig.h asks for, the SysTick, and debug printf\n";
  out += "    gpio_setup();\n";
  if (p.console != nullptr) out += "    uart_setup();\n";
  if (has_kind(BusKind::I2c)) out += "    i2c_setup();\n";
  if (has_kind(BusKind::Spi)) out += "    spi_setup();\n";
  if (!map.startup_steps.empty()) out += "    board_init();\n";
  // The board name goes in as an argument: a "%" in it must not become a conversion.
  out += "    printf(" +
         c_line("%s: " + map.designator + " (" + percent_escaped(map.title) + ") at " +
                mhz(p.core_clock) + " MHz.") +
         ", BOARD_NAME);\n";
  for (const auto& [d, bus] : sensors_on_buses(map, p.buses)) {
    out += "    " + ascii_lower(d->name) + "_check();\n";
  }
  for (const auto& d : shown_displays(p)) {
    out += "    " + ascii_lower(d.device->name) + "_show();\n";
  }
  if (p.mcp2515) out += "    bool can_ready = can_setup();\n";
  out += "\n";
  if (led != nullptr) out += "    uint32_t last_blink = ticks();\n    bool led_on = false;\n";
  if (p.mcp2515) out += "    uint32_t last_frame = ticks();\n    uint8_t counter = 0;\n";
  for (const MapPin* b : buttons) out += "    bool " + ascii_lower(b->name) + "_was = false;\n";
  out += "    while (1) {\n";
  if (led != nullptr || p.mcp2515) out += "        uint32_t now = ticks();\n";
  if (led != nullptr) {
    const std::string& n = led->name;
    out += "        if (now - last_blink >= Ticks_from_Ms(500)) {\n";
    out += "            last_blink = now;\n            led_on = !led_on;\n";
    out += "            funDigitalWrite(" + n + "_PIN, led_on ? " + ch32_level_macro(*led, true) +
           " : " + ch32_level_macro(*led, false) + ");\n";
    out += "        }\n";
  }
  for (const MapPin* b : buttons) {
    const std::string& n = b->name;
    const std::string v = ascii_lower(n) + "_was";
    out += "        {\n";
    out += "            bool pressed = funDigitalRead(" + n + "_PIN) == " + n + "_ACTIVE;\n";
    out += "            if (pressed != " + v + ") {\n";
    out += "                " + v + " = pressed;\n";
    out += "                printf(pressed ? \"" + n + " pressed.\\r\\n\" : \"" + n +
           " released.\\r\\n\");\n";
    out += "            }\n        }\n";
  }
  if (p.mcp2515) {
    out += "        if (can_ready && now - last_frame >= Ticks_from_Ms(1000)) {\n";
    out += "            last_frame = now;\n            can_send(counter++);\n        }\n";
    if (const MapPin* irq = gpio_pin(map, p.mcp2515->interrupt)) {
      const std::string& n = irq->name;
      out += "        // " + n + " stays low while a received frame waits.\n";
      out += "        if (can_ready && funDigitalRead(" + n + "_PIN) == " +
             (irq->active_level == ActiveLevel::None ? std::string("FUN_LOW") : n + "_ACTIVE") +
             ") {\n";
    } else {
      out += "        // INT isn't wired to a GPIO, so ask the chip for frames each time round.\n";
      out += "        if (can_ready) {\n";
    }
    out += "            can_frame_t frame;\n";
    out += "            while (mcp2515_receive(&frame)) {\n";
    out += "                can_print(&frame);\n            }\n        }\n";
  }
  out += "    }\n}\n";
}

// ---- The whole file ----------------------------------------------------------------------------

void write_ch32_ticks(std::string& out) {
  out += "\n";
  ch32_comment(out, "",
               "The time in SysTick counts: ch32fun runs the SysTick from HCLK / 8 (6 MHz at 48 "
               "MHz), and Ticks_from_Ms() turns milliseconds into its counts.");
  out += "static uint32_t ticks(void) {\n    return SysTick->CNT;\n}\n";
}

namespace {

void sensor_checks(std::string& out, const Ch32Project& p) {
  bool crc_written = false;
  for (const auto& [d, bus] : sensors_on_buses(*p.pin_map, p.buses)) {
    const std::string fn = ascii_lower(d->name) + "_check";
    const std::string address = d->name + "_I2C_ADDRESS";
    const std::string who = d->designator + " (" + d->label + ") on " + ascii_upper(bus->name);
    if (d->kind == DeviceKind::Bme280) {
      out += "\n";
      ch32_comment(out, "",
                   who + ": its chip ID register (0xD0) reads 0x60 (BME280 data sheet, section "
                         "5.4.1).");
      out += "static void " + fn + "(void) {\n    uint8_t reg = 0xD0;\n    uint8_t id = 0;\n";
      out += "    bool ok = i2c_write(" + address + ", &reg, 1, false) && i2c_read(" + address +
             ", &id, 1);\n";
      out += "    printf(\"BME280 (" + d->designator + ") at 0x%02x: \", " + address + ");\n";
      out += "    if (!ok) {\n        printf(\"no answer.\\r\\n\");\n        return;\n    }\n";
      out += "    printf(\"chip ID 0x%02x%s\\r\\n\", id, id == 0x60 ? \" (as expected).\" : \" "
             "(expected 0x60).\");\n}\n";
      continue;
    }
    if (!crc_written) {
      crc_written = true;
      out += "\n";
      ch32_comment(out, "",
                   "The SHT4x's checksum: CRC-8 with polynomial 0x31, starting at 0xFF (SHT4x "
                   "data sheet, section 4.4).");
      out +=
          "static uint8_t sht4x_crc(const uint8_t *data, int length) {\n"
          "    uint8_t crc = 0xFF;\n    for (int i = 0; i < length; i++) {\n"
          "        crc ^= data[i];\n        for (int bit = 0; bit < 8; bit++) {\n"
          "            crc = (uint8_t)((crc & 0x80) ? (crc << 1) ^ 0x31 : crc << 1);\n"
          "        }\n    }\n    return crc;\n}\n";
    }
    out += "\n";
    ch32_comment(out, "",
                 who + ": command 0x89 reads its serial number, two words each with a CRC.");
    out += "static void " + fn +
           "(void) {\n    uint8_t command = 0x89;\n    uint8_t reply[6] = {0};\n";
    out += "    bool ok = i2c_write(" + address + ", &command, 1, true);\n";
    out += "    if (ok) {\n        Delay_Ms(10);\n        ok = i2c_read(" + address +
           ", reply, 6);\n    }\n";
    out += "    printf(\"SHT4x (" + d->designator + ") at 0x%02x: \", " + address + ");\n";
    out += "    if (!ok) {\n        printf(\"no answer.\\r\\n\");\n        return;\n    }\n";
    out += "    if (sht4x_crc(reply, 2) != reply[2] || sht4x_crc(reply + 3, 2) != reply[5]) {\n";
    out += "        printf(\"its reply fails the checksum.\\r\\n\");\n        return;\n    }\n";
    out += "    printf(\"serial number %02x%02x%02x%02x.\\r\\n\", reply[0], reply[1], reply[3], "
           "reply[4]);\n}\n";
  }
}

void can_section(std::string& out, const Ch32Project& p) {
  const Mcp2515Setup& setup = *p.mcp2515;
  const PinMap& map = *p.pin_map;
  const MapDevice* d = setup.device;
  const std::string who = d ? d->designator : std::string("U?");
  write_ch32_mcp2515_glue(out, setup);
  out += "\n";
  std::string note = can_termination_note(d ? d->termination : Termination{});
  if (!note.empty() && note[0] >= 'a' && note[0] <= 'z') note[0] = static_cast<char>(note[0] - 32);
  ch32_comment(out, "", note + ".");
  out += "static bool can_setup(void) {\n";
  if (const MapPin* reset = gpio_pin(map, setup.reset)) {
    const std::string& n = reset->name;
    out += "    // Hold RESET for at least 2 us (MCP2515 data sheet, reset timing).\n";
    out += "    funDigitalWrite(" + n + "_PIN, " + ch32_level_macro(*reset, true) +
           ");\n    Delay_Us(10);\n";
    out += "    funDigitalWrite(" + n + "_PIN, " + ch32_level_macro(*reset, false) +
           ");\n    Delay_Ms(1);\n";
  }
  out += "    const mcp2515_timing_t *timing = can_timing(CAN_BITRATE);\n";
  out += "    if (timing == NULL || !mcp2515_begin(timing)) {\n";
  out += "        printf(" +
         c_line("MCP2515 (" + who +
                ") doesn't answer: check its power, SPI wiring and oscillator.") +
         ");\n";
  out += "        return false;\n    }\n";
  out += "    printf(" + c_line("MCP2515 (" + who + "): CAN at %lu bit/s.") +
         ", (unsigned long)CAN_BITRATE);\n    return true;\n}\n\n";
  out += "static void can_print(const can_frame_t *frame) {\n";
  out += "    printf(frame->extended ? \"CAN in: id 0x%08lx (extended), %u byte(s):\" : \"CAN in: "
         "id 0x%03lx, %u byte(s):\",\n";
  out += "           (unsigned long)frame->id, (unsigned)frame->length);\n";
  out += "    if (frame->remote) {\n        printf(\" (remote)\");\n    } else {\n";
  out += "        for (int i = 0; i < frame->length; i++) {\n";
  out += "            printf(\" %02x\", frame->data[i]);\n        }\n    }\n";
  out += "    printf(\"\\r\\n\");\n}\n\n";
  ch32_comment(out, "", "Sends frame 0x123 with one byte, the counter.");
  out += "static void can_send(uint8_t counter) {\n";
  out += "    can_frame_t frame = {.id = 0x123, .length = 1, .data = {counter}};\n";
  out += "    if (!mcp2515_send(&frame)) {\n";
  out += "        printf(\"CAN out: every transmit buffer is busy (does another node acknowledge "
         "frames?).\\r\\n\");\n    }\n}\n";
}

}  // namespace

std::string write_ch32_main(const Ch32Project& p) {
  const PinMap& map = *p.pin_map;
  const auto displays = shown_displays(p);
  std::string out;
  out.reserve(16384);
  out += "/*\n";
  ch32_block_comment(out, "main.c: starter firmware for \"" + p.board_name + "\" (" +
                              map.designator + ", " + map.title +
                              ") on ch32fun, generated by Korvane from the design. It:");
  for (const auto& item : ch32_starter_features(p)) {
    std::string lines;
    append_wrapped(lines, c_comment_text(item), 100, " *   ");
    lines.replace(0, 5, " * - ");
    out += lines;
  }
  out += " *\n";
  ch32_block_comment(out, GENERATED_NOTICE);
  out += " */\n\n";
  out += "#include <stdbool.h>\n#include <stdint.h>\n#include <stdio.h>\n\n";
  out += "#include \"ch32v003fun.h\"\n\n#include \"board_pins.h\"\n";
  if (p.mcp2515) out += "#include \"can_config.h\"\n#include \"mcp2515.h\"\n";
  if (!displays.empty()) out += "#include \"u8x8.h\" // U8g2's C library: see CMakeLists.txt\n";
  out += "\n#define BOARD_NAME " + c_string(p.board_name) + "\n";
  write_ch32_ticks(out);
  if (p.console != nullptr) write_ch32_usart(out, *p.console);
  write_ch32_gpio_init(p, out);
  const auto i2c = buses_of_kind(p.buses, BusKind::I2c);
  const auto spi = buses_of_kind(p.buses, BusKind::Spi);
  if (!i2c.empty()) write_ch32_i2c(out, *i2c.front());
  if (!spi.empty()) write_ch32_spi(p, out, *spi.front());
  sensor_checks(out, p);
  static constexpr OledTarget CH32_OLED{"ch32fun", "Delay_Ms(arg_int);", "Delay_Us(10u * arg_int);",
                                        "Delay_Us(1);", u8x8_i2c_write_ch32};
  write_oled_code(out, displays, CH32_OLED, p.board_name, map.designator + " " + map.title);
  if (p.mcp2515) can_section(out, p);
  write_ch32_board_init(p, out);
  write_ch32_main_function(p, out);
  return out;
}

}  // namespace kv_firmware
