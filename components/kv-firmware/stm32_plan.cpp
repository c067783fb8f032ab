// The STM32 starter's plan: what it sets up on the chip, and a note for what
// it leaves out. Also the bit timing of the chip's own CAN controller and the
// small naming rules every C writer of the starter shares.
#include <algorithm>
#include <cmath>

#include "kv-firmware/model.hpp"
#include "kv-firmware/stm32.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

using kv_model::ascii_lower;
using kv_model::ascii_upper;

// A pin carries its peripheral when the map routes it there: an alternate
// function on the STM32G4 and G0, a remap code on the STM32F1.
bool carries_peripheral(const MapPin& pin) {
  return pin.function && !pin.function->peripheral.empty() &&
         (pin.function->af.has_value() || pin.function->remap.has_value());
}

bool has_bus_named(std::span<const Bus* const> buses, std::string_view name) {
  return std::any_of(buses.begin(), buses.end(), [&](const Bus* b) { return b->name == name; });
}

constexpr std::string_view SPIS[] = {"spi1", "spi2", "spi3", "spi4"};

// The byte that routes the SPI's MOSI to the pin: its AF number, else its remap code.
std::optional<std::uint8_t> mosi_route(const PinMap& map, std::string_view pin,
                                       std::string_view spi) {
  if (auto af = stm32_af_number(map.part, pin, spi, "MOSI")) return af;
  const SignalPin pair{"MOSI", pin};
  return remap_option_for(map.part, spi, std::span(&pair, 1));
}

bool spi_free(const PinMap& map, std::string_view spi) {
  return std::none_of(map.buses.begin(), map.buses.end(),
                      [&](const Bus& b) { return b.name == spi; });
}

const char* const F1_OSC_PINS = "PD0 and PD1 (OSC_IN and OSC_OUT)";

// The device as people read it: designator and part.
std::string device_title(const MapDevice& d) { return d.designator + " (" + d.label + ")"; }

void plan_can(Stm32Plan& plan, const PinMap& map, const CanBrief& brief) {
  const bool f1 = plan.family == Stm32Family::F1;
  const std::string_view head = f1 ? "can" : "fdcan";
  const MapDevice* transceiver = nullptr;
  for (const auto& d : map.devices) {
    if (d.kind != DeviceKind::CanTransceiver || !d.txd || !d.rxd || !d.controller) continue;
    if (!d.controller->starts_with(head)) continue;
    transceiver = &d;
    break;
  }
  if (transceiver == nullptr) return;
  const MapPin* txd = pin_named(map, *transceiver->txd);
  const MapPin* rxd = pin_named(map, *transceiver->rxd);
  if (txd == nullptr || rxd == nullptr || !carries_peripheral(*txd) || !carries_peripheral(*rxd)) {
    return;
  }
  Stm32Can can;
  can.kernel_hz = f1 ? plan.clock.sysclk_hz / plan.clock.apb1_divider
                     : (plan.clock.crystal ? plan.clock.crystal->hz : plan.clock.sysclk_hz);
  std::vector<std::uint32_t> rates{125'000, 250'000, 500'000, 1'000'000};
  if (std::find(rates.begin(), rates.end(), brief.rate) == rates.end()) {
    rates.push_back(brief.rate);
    std::sort(rates.begin(), rates.end());
  }
  const auto& limits = f1 ? BXCAN_LIMITS : FDCAN_LIMITS;
  for (auto rate : rates) {
    auto timing = stm32_can_timing(limits, can.kernel_hz, rate);
    if (timing) {
      can.timings.push_back(*timing);
    } else {
      can.rate_failures.push_back(format_bitrate(rate) + ": " + timing.error());
    }
  }
  can.instance = ascii_upper(*transceiver->controller);
  can.peripheral = *transceiver->controller;
  can.bxcan = f1;
  can.transceiver = transceiver;
  can.txd_pin = *transceiver->txd;
  can.rxd_pin = *transceiver->rxd;
  can.termination = transceiver->termination;
  can.bitrates = brief;
  can.standby_pin = transceiver->standby;
  can.pin_map = &map;
  plan.can = std::move(can);
}

void plan_ws2812(Stm32Plan& plan, const PinMap& map) {
  const MapDevice* chain = nullptr;
  for (const auto& d : map.devices) {
    if (d.kind == DeviceKind::Ws2812) {
      chain = &d;
      break;
    }
  }
  if (chain == nullptr || map.pins.empty()) return;
  const MapPin* data = pin_named(map, chain->data_pin);
  if (data == nullptr) return;

  std::optional<std::string_view> spi;
  std::uint8_t af = 0;
  for (auto candidate : SPIS) {
    auto route = mosi_route(map, data->pin_name, candidate);
    if (route && spi_free(map, candidate)) {
      spi = candidate;
      af = *route;
      break;
    }
  }
  if (!spi) {
    std::vector<std::string> pins;
    for (char port = 'A'; port <= 'G'; ++port) {
      for (int n = 0; n <= 15; ++n) {
        const std::string name = std::string("P") + port + std::to_string(n);
        for (auto candidate : SPIS) {
          if (!mosi_route(map, name, candidate)) continue;
          if (spi_free(map, candidate)) pins.push_back(name + " (" + ascii_upper(candidate) + ")");
          break;
        }
      }
    }
    plan.notes.push_back(
        "The starter drives WS2812s through an SPI's MOSI, so the SPI's clock times their "
        "pulses, but " +
        device_title(*chain) + " is on " + data->pin_name + ", which no free SPI's MOSI reaches" +
        (pins.empty() ? std::string() : ": wire its DIN to " + join_with_and_firmware(pins)) +
        "; or drive it with a timer's PWM and DMA.");
    return;
  }
  const std::uint64_t spi_clock =
      stm32_bus_clock(plan.clock.sysclk_hz, plan.clock.apb1_divider, *spi);
  const auto timing = ws2812_spi_timing(spi_clock);
  if (!timing) {
    plan.notes.push_back("No SPI clock divided from " + format_hz(spi_clock) +
                         " times WS2812 pulses, so the starter doesn't drive " +
                         device_title(*chain) + ".");
    return;
  }
  Ws2812Plan w;
  w.spi = std::string(*spi);
  w.device = chain;
  w.data_pin = data;
  w.count = chain->count;
  w.spi_clock_hz = spi_clock;
  w.bit_ns = timing->bit_ns;
  w.prescaler = timing->prescaler;
  w.zero_bits = timing->zero_bits;
  w.one_bits = timing->one_bits;
  w.mosi_af = af;
  if (plan.family == Stm32Family::F1 && plan.clock.sysclk_hz < 72'000'000) {
    plan.notes.push_back(
        "The core runs at " + std::to_string(plan.clock.sysclk_hz / 1'000'000) +
        " MHz, not the STM32F103's 72 MHz, for " + device_title(*chain) +
        ": no SPI clock divided from 72 MHz times WS2812 pulses (8 SPI bits a pulse, a 0 high "
        "for 250-380 ns and a 1 for 650-950 ns), " +
        ascii_upper(w.spi) + "'s " + format_hz(spi_clock / w.prescaler) +
        " does. Raise SYSCLK in SystemClock_Config() if you drive the LEDs another way.");
  }
  plan.ws2812 = std::move(w);
}

}  // namespace

// ---- CAN ---------------------------------------------------------------------------

std::expected<Stm32CanTiming, std::string> stm32_can_timing(const CanPeripheralLimits& limits,
                                                            std::uint64_t clock_hz,
                                                            std::uint32_t rate) {
  if (clock_hz == 0 || rate == 0) {
    return std::unexpected(std::string("The bit rate and the kernel clock must be above zero."));
  }
  const std::uint64_t target = sample_point_target(rate);
  std::optional<Stm32CanTiming> kept;
  std::uint64_t kept_e = 0;
  std::uint64_t kept_n = 0;
  for (std::uint64_t p = 1; p <= limits.max_prescaler; ++p) {
    const std::uint64_t divisor = p * rate;
    if (clock_hz % divisor != 0) continue;
    const std::uint64_t n = clock_hz / divisor;
    if (n < 8 || n > 25) continue;
    const std::uint64_t t = n * (1000 - target);
    std::uint64_t tseg2 = std::min<std::uint64_t>((t + 500) / 1000, n - 3);
    if (t < 1500) tseg2 = 2;
    const std::uint64_t tseg1 = n - 1 - tseg2;
    if (tseg1 > limits.max_tseg1 || tseg2 > limits.max_tseg2) continue;
    const std::uint64_t sampled = (n - tseg2) * 1000;
    const std::uint64_t aimed = n * target;
    const std::uint64_t e = sampled > aimed ? sampled - aimed : aimed - sampled;
    if (kept && !better_timing(e, n, kept_e, kept_n)) continue;
    kept = Stm32CanTiming{rate, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(tseg1),
                          static_cast<std::uint32_t>(tseg2),
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(limits.max_sjw, tseg2))};
    kept_e = e;
    kept_n = n;
  }
  if (kept) return *kept;
  const std::string name(limits.name);
  if (clock_hz / 8 < rate) {
    return std::unexpected(name + " with a " + format_hz(clock_hz) + " kernel clock can't run at " +
                           format_bitrate(rate) + ": a bit needs at least 8 time quanta, so " +
                           format_bitrate(clock_hz / 8) + " is the fastest.");
  }
  return std::unexpected(name + " with a " + format_hz(clock_hz) + " kernel clock can't make " +
                         format_bitrate(rate) +
                         " exactly: no prescaler divides a bit into 8 to 25 whole time quanta.");
}

std::uint32_t can_run_rate(std::span<const std::uint32_t> rates, std::uint32_t brief_rate) {
  const auto has = [&](std::uint32_t r) { return std::find(rates.begin(), rates.end(), r) != rates.end(); };
  if (has(brief_rate)) return brief_rate;
  if (has(500'000) || rates.empty()) return 500'000;
  return *std::max_element(rates.begin(), rates.end());
}

std::vector<std::uint32_t> Stm32Can::rates() const {
  std::vector<std::uint32_t> out;
  for (const auto& t : timings) out.push_back(t.rate);
  return out;
}

std::uint32_t Stm32Can::run_rate() const {
  return can_run_rate(rates(), bitrates ? bitrates->rate : 500'000);
}

std::string stm32_can_bitrate_note(const Stm32Can& can) {
  const std::uint32_t wanted = can.bitrates ? can.bitrates->rate : 500'000;
  if (can.run_rate() == wanted) return can.bitrates ? can.bitrates->note : "";
  if (can.bxcan) {
    return "bxCAN's " + format_hz(can.kernel_hz) + " clock (PCLK1) can't make the " +
           format_bitrate(wanted) + " the brief asks for";
  }
  return "FDCAN's " + format_hz(can.kernel_hz) + " kernel clock can't make the " +
         format_bitrate(wanted) + " the brief asks for";
}

// ---- WS2812 -----------------------------------------------------------------------

std::optional<Ws2812Timing> ws2812_spi_timing(std::uint64_t spi_clock_hz) {
  if (spi_clock_hz == 0) return std::nullopt;
  std::optional<Ws2812Timing> best;
  double best_cost = 0;
  for (std::uint32_t prescaler = 2; prescaler <= 256; prescaler *= 2) {
    const double t = static_cast<double>(prescaler) * 1e9 / static_cast<double>(spi_clock_hz);
    for (std::uint32_t z = 1; z <= 6; ++z) {
      for (std::uint32_t o = z + 1; o <= 7; ++o) {
        const double high0 = z * t;
        const double high1 = o * t;
        const double low1 = (8 - o) * t;
        if (high0 < 250 || high0 > 380 || high1 < 650 || high1 > 950 || low1 < 300) continue;
        const double cost = std::abs(high0 - 315) + std::abs(high1 - 800);
        if (best && !(cost < best_cost)) continue;
        best = Ws2812Timing{prescaler, z, o, t};
        best_cost = cost;
      }
    }
  }
  return best;
}

// ---- The plan ---------------------------------------------------------------------

bool starter_bus_fits(const PinMap& map, std::vector<std::string>& notes, const Bus& bus) {
  for (const auto& signal : bus.pins) {
    if (bus.kind == BusKind::Spi && signal.signal == "CS") continue;
    const MapPin* pin = pin_named(map, signal.pin);
    if (pin != nullptr && carries_peripheral(*pin)) continue;
    notes.push_back("The starter leaves " + ascii_upper(bus.name) +
                    " alone: some of its pins can't carry it.");
    return false;
  }
  return true;
}

std::optional<Stm32Plan> build_stm32_plan(const PinMap& map, std::string_view board_name,
                                          std::string_view project_name, const CanBrief& brief,
                                          bool selftest) {
  auto part = stm32_startup_file(map);
  if (!part) return std::nullopt;
  auto clock = plan_stm32_clocks(map, part->family);
  if (!clock) return std::nullopt;

  Stm32Plan plan;
  plan.part = *part;
  plan.family = part->family;
  plan.clock = std::move(*clock);
  plan.pin_map = &map;
  plan.board_name = board_name;
  plan.project_name = project_name;
  plan.selftest = selftest;

  for (const auto& bus : map.buses) {
    if (starter_bus_fits(map, plan.notes, bus)) plan.buses.push_back(&bus);
  }
  for (const Bus* b : plan.buses) {
    if (b->kind != BusKind::Spi && b->kind != BusKind::I2c) {
      plan.console = b;
      break;
    }
  }
  plan_can(plan, map, brief);
  if (!plan.can) {
    auto mcp = mcp2515_timings(map.devices, brief);
    if (mcp && has_bus_named(plan.buses, mcp->bus)) plan.mcp2515 = std::move(mcp);
  }
  {
    auto fd = mcp2518fd_timings(map.devices, brief);
    if (fd && has_bus_named(plan.buses, fd->bus)) plan.mcp2518fd = std::move(fd);
  }
  plan_ws2812(plan, map);

  for (const auto& d : map.devices) {
    bool driven = true;
    if (d.kind == DeviceKind::Mcp2515) driven = plan.mcp2515 && plan.mcp2515->device == &d;
    if (d.kind == DeviceKind::Mcp2518fd) driven = plan.mcp2518fd && plan.mcp2518fd->device == &d;
    if (d.kind == DeviceKind::CanTransceiver) {
      driven = plan.can && d.controller && *d.controller == plan.can->peripheral;
    }
    if (!driven) plan.notes.push_back("The STM32 starter doesn't drive " + device_title(d) + ".");
  }

  if (plan.family == Stm32Family::G4 && plan.can) {
    const MapPin* rx = pin_named(map, plan.can->rxd_pin);
    if (rx != nullptr && rx->pin_name == "PB8") {
      plan.notes.push_back(
          plan.can->instance +
          "'s RX is on PB8, which is also BOOT0: the transceiver holds RXD high while the bus is "
          "idle, so a reset would start the ROM bootloader. Program the option bytes nSWBOOT0 = 0 "
          "and nBOOT0 = 1 once (STM32CubeProgrammer, Option bytes, User Configuration) so the chip "
          "boots from flash whatever PB8 is (DS12589 Table 12; RM0440, boot configuration).");
    }
  }

  if (!map.crystal) {
    if (plan.family == Stm32Family::F1) {
      plan.notes.push_back(
          std::string("The board has no crystal, so the clocks come from the HSI (8 MHz, within "
                      "1% at room temperature and 2.5% across it): fine for the UART and I2C, but "
                      "CAN nodes need their bit rates within a few tenths of a percent of each "
                      "other at 500 kbit/s and up, and USB needs a crystal outright; fit an 8 MHz "
                      "crystal on ") +
          F1_OSC_PINS + " for those.");
    } else {
      plan.notes.push_back(
          "The board has no crystal, so the clocks come from the HSI (16 MHz, within 1%): fine "
          "for the UART and I2C, but CAN nodes need their bit rates within a few tenths of a "
          "percent of each other at 500 kbit/s and up; fit a crystal on PF0 and PF1 for those.");
    }
  }

  if (plan.family != Stm32Family::F1) {
    plan.usb = map.usb.has_value();
  } else if (map.usb) {
    if (plan.can) {
      plan.notes.push_back(
          "The STM32F103's USB and CAN share their 512-byte packet memory and two interrupts, so "
          "they can't run at the same time (RM0008, USB and bxCAN): the starter runs " +
          plan.can->instance + " and leaves USB out; for USB, leave " + plan.can->instance +
          " off.");
    } else if (plan.clock.crystal &&
               (plan.clock.sysclk_hz == 48'000'000 || plan.clock.sysclk_hz == 72'000'000)) {
      plan.usb = true;
    } else {
      plan.notes.push_back(
          std::string("USB needs 48 MHz from the PLL, which on the STM32F103 means a crystal that "
                      "makes 72 or 48 MHz (RM0008, USB clock), so the starter leaves USB out: fit "
                      "an 8 MHz crystal on ") +
          F1_OSC_PINS + ".");
    }
  }
  return plan;
}

// ---- Names ------------------------------------------------------------------------

std::string hal_module_name(std::string_view instance) {
  const std::string name = ascii_lower(instance);
  std::size_t cut = name.size();
  while (cut > 0 && name[cut - 1] >= '0' && name[cut - 1] <= '9') --cut;
  std::string head = name.substr(0, cut);
  if (head == "usart") head = "uart";
  return "h" + head + name.substr(cut);
}

std::string join_with_and_firmware(std::span<const std::string> names) {
  if (names.empty()) return "";
  std::string out = names[0];
  for (std::size_t i = 1; i < names.size(); ++i) {
    out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

std::pair<std::vector<const Bus*>, std::vector<const Bus*>> split_i2c_by_clock(
    Stm32Family family, std::span<const Bus* const> buses) {
  std::pair<std::vector<const Bus*>, std::vector<const Bus*>> out;
  for (const Bus* b : buses) {
    if (b->kind != BusKind::I2c) continue;
    bool hsi = family == Stm32Family::G4;
    if (family == Stm32Family::G0) {
      const auto n = trailing_number(b->name);
      hsi = !(n && *n >= 3);
    }
    (hsi ? out.first : out.second).push_back(b);
  }
  return out;
}

}  // namespace kv_firmware
