#include "kv-firmware/mcp2518fd.hpp"

#include <algorithm>
#include <cstdio>

#include "kv-firmware/can.hpp"
#include "kv-firmware/model.hpp"
#include "kv-firmware/pinmap.hpp"

namespace kv_firmware {
namespace {

constexpr std::string_view EVERY_TRANSCEIVER = "2 Mbit/s";

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

std::expected<Mcp2518fdClock, std::string> mcp2518fd_sysclk(std::uint64_t oscillator) {
  if (oscillator == 0) {
    return std::unexpected(std::string("The oscillator frequency must be above zero."));
  }
  // A 4 MHz crystal is meant for the chip's x10 PLL.
  if (oscillator == 4'000'000) return Mcp2518fdClock{40'000'000, true};
  if (oscillator > 40'000'000) {
    return std::unexpected("An MCP2518FD's SYSCLK runs at 40 MHz at most, so it can't take a " +
                           format_hz(oscillator) + " oscillator.");
  }
  return Mcp2518fdClock{oscillator, false};
}

std::expected<Mcp2518fdTiming, std::string> mcp2518fd_timing(std::uint64_t sysclk,
                                                             std::uint32_t rate,
                                                             const CanPhase& phase) {
  if (sysclk == 0 || rate == 0) {
    return std::unexpected(std::string("The bit rate and SYSCLK must be above zero."));
  }
  if (rate > phase.max_rate) {
    return std::unexpected("An MCP2518FD runs its " + std::string(phase.name) + " phase at " +
                           format_bitrate(phase.max_rate) + " at most.");
  }
  const std::uint64_t target = sample_point_target(rate);
  const std::uint64_t min_tq = phase.tseg1_min + phase.tseg2_min + 1;
  const std::uint64_t max_tq = phase.tseg1_max + phase.tseg2_max + 1;
  std::optional<Mcp2518fdTiming> kept;
  std::uint64_t kept_e = 0;
  std::uint64_t kept_n = 0;
  for (std::uint64_t brp = 1; brp <= MCP2518FD_MAX_BRP; ++brp) {
    const std::uint64_t divisor = brp * rate;
    if (sysclk % divisor != 0) continue;
    const std::uint64_t n = sysclk / divisor;
    if (n < min_tq || n > max_tq) continue;
    const std::uint64_t lo = std::max<std::uint64_t>(
        phase.tseg2_min, n - 1 > phase.tseg1_max ? n - 1 - phase.tseg1_max : 0);
    const std::uint64_t hi = std::min<std::uint64_t>(n - 1 - phase.tseg1_min, phase.tseg2_max);
    if (lo > hi) continue;
    const std::uint64_t t = (n * (1000 - target) + 500) / 1000;
    const std::uint64_t tseg2 = std::clamp(t, lo, hi);
    const std::uint64_t tseg1 = n - 1 - tseg2;
    const std::uint64_t sjw = std::min<std::uint64_t>(tseg2, phase.sjw_max);
    const std::uint64_t sampled = (tseg1 + 1) * 1000;
    const std::uint64_t ideal = n * target;
    const std::uint64_t e = sampled > ideal ? sampled - ideal : ideal - sampled;
    if (kept && !better_timing(e, n, kept_e, kept_n)) continue;
    kept = Mcp2518fdTiming{rate, static_cast<std::uint32_t>(brp), static_cast<std::uint32_t>(tseg1),
                           static_cast<std::uint32_t>(tseg2), static_cast<std::uint32_t>(sjw)};
    kept_e = e;
    kept_n = n;
  }
  if (kept) return *kept;
  if (sysclk / min_tq < rate) {
    return std::unexpected("An MCP2518FD with a " + format_hz(sysclk) + " SYSCLK can't run its " +
                           std::string(phase.name) + " phase at " + format_bitrate(rate) +
                           ": a bit needs at least " + std::to_string(min_tq) +
                           " time quanta, so " + format_bitrate(sysclk / min_tq) +
                           " is the fastest.");
  }
  return std::unexpected("An MCP2518FD with a " + format_hz(sysclk) + " SYSCLK can't make " +
                         format_bitrate(rate) + " exactly in its " + std::string(phase.name) +
                         " phase: no prescaler divides a bit into whole time quanta that its "
                         "segments hold.");
}

std::expected<Mcp2518fdTiming, std::string> nominal_timing(std::uint64_t sysclk,
                                                           std::uint32_t rate) {
  return mcp2518fd_timing(sysclk, rate, NOMINAL_PHASE);
}

std::expected<Mcp2518fdTiming, std::string> data_timing(std::uint64_t sysclk, std::uint32_t rate) {
  return mcp2518fd_timing(sysclk, rate, DATA_PHASE);
}

std::vector<Mcp2518fdTiming> phase_timings(std::uint64_t sysclk, std::vector<std::string>& notes,
                                           std::span<const std::uint32_t> rates,
                                           std::uint32_t wanted, std::string_view phase_name) {
  std::vector<std::uint32_t> all(rates.begin(), rates.end());
  if (std::find(all.begin(), all.end(), wanted) == all.end()) all.push_back(wanted);
  std::sort(all.begin(), all.end());
  const CanPhase& phase = phase_name == "data" ? DATA_PHASE : NOMINAL_PHASE;
  std::vector<Mcp2518fdTiming> timings;
  for (auto rate : all) {
    auto timing = mcp2518fd_timing(sysclk, rate, phase);
    if (timing) {
      timings.push_back(*timing);
    } else {
      notes.push_back(format_bitrate(rate) + " (" + std::string(phase.name) +
                      "): " + timing.error());
    }
  }
  return timings;
}

std::uint32_t pick_rate(std::span<const std::uint32_t> rates, std::uint32_t wanted,
                        std::uint32_t fallback) {
  if (rates.empty()) return fallback;
  if (std::find(rates.begin(), rates.end(), wanted) != rates.end()) return wanted;
  if (std::find(rates.begin(), rates.end(), fallback) != rates.end()) return fallback;
  std::optional<std::uint32_t> below;
  for (auto r : rates) {
    if (r < fallback && (!below || r > *below)) below = r;
  }
  if (below) return *below;
  return *std::min_element(rates.begin(), rates.end());
}

DataRateChoice data_rate_choice(const CanBrief& brief) {
  if (!brief.data_phrase) {
    return {2'000'000, "the brief doesn't give a data rate, so " + std::string(EVERY_TRANSCEIVER) +
                           ", which every CAN FD transceiver takes"};
  }
  const std::string phrase = quoted(*brief.data_phrase);
  if (!brief.data_up_to) {
    return {brief.data_rate, "the data rate the brief gives (" + phrase + ")"};
  }
  const std::string up_to = "the brief says up to " + format_bitrate(brief.data_rate) + " (";
  if (brief.data_rate <= 2'000'000) return {brief.data_rate, up_to + phrase + ")"};
  return {2'000'000, up_to + phrase + "), so " + std::string(EVERY_TRANSCEIVER) +
                         ", which every CAN FD transceiver takes, unless the bus is faster"};
}

std::string format_tenths(double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.1f", value);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return "0";
  std::string out(buffer, static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string describe_timing(std::uint64_t sysclk, const Mcp2518fdTiming& t) {
  const std::uint32_t n = t.tseg1 + t.tseg2 + 1;
  const double quantum_ns = static_cast<double>(t.brp) * 1e9 / static_cast<double>(sysclk);
  const double sampled = static_cast<double>(t.tseg1 + 1) / static_cast<double>(n) * 100.0;
  return format_bitrate(t.rate) + ": BRP " + std::to_string(t.brp) + ", " + std::to_string(n) +
         " TQ of " + format_tenths(quantum_ns) + " ns (TSEG1 " + std::to_string(t.tseg1) +
         ", TSEG2 " + std::to_string(t.tseg2) + "), sampled at " + format_tenths(sampled) + "%";
}

void write_commented_define(std::string& out, std::string_view name, std::string_view label,
                            std::uint32_t value, std::string_view description) {
  const std::string sentence = std::string(label) + ": " + std::string(description) + ".";
  append_wrapped(out, to_ascii(sentence), 100, "// ");
  out += "#define " + std::string(name) + " " + std::to_string(value) + "u\n";
}

namespace {

std::vector<std::uint32_t> rates_of(const std::vector<Mcp2518fdTiming>& timings) {
  std::vector<std::uint32_t> rates;
  for (const auto& t : timings) rates.push_back(t.rate);
  return rates;
}

}  // namespace

std::optional<Mcp2518fdSetup> mcp2518fd_timings(std::span<const MapDevice> devices,
                                                const CanBrief& brief) {
  static constexpr std::uint32_t NOMINAL_RATES[] = {125'000, 250'000, 500'000, 1'000'000};
  static constexpr std::uint32_t DATA_RATES[] = {1'000'000, 2'000'000, 4'000'000, 5'000'000,
                                                 8'000'000};
  for (const auto& device : devices) {
    if (device.kind != DeviceKind::Mcp2518fd) continue;
    const std::uint64_t osc = device.oscillator_hz.value_or(40'000'000);
    const auto clock = mcp2518fd_sysclk(osc);
    if (!clock) continue;
    Mcp2518fdSetup setup;
    setup.device = &device;
    setup.bus = device.bus;
    setup.brief = &brief;
    setup.chip_select = device.select;
    setup.interrupt = device.interrupt;
    setup.standby = device.standby;
    setup.oscillator = osc;
    setup.sysclk = clock->sysclk;
    setup.pll = clock->pll;
    setup.nominal = phase_timings(clock->sysclk, setup.notes, NOMINAL_RATES, brief.rate, "nominal");
    setup.data =
        phase_timings(clock->sysclk, setup.notes, DATA_RATES, data_rate_choice(brief).rate, "data");
    if (!setup.nominal.empty() && !setup.data.empty()) return setup;
  }
  return std::nullopt;
}

std::uint32_t Mcp2518fdSetup::nominal_rate() const {
  const auto rates = rates_of(nominal);
  return pick_rate(rates, brief != nullptr ? brief->rate : 500'000, 500'000);
}

std::uint32_t Mcp2518fdSetup::data_rate() const {
  const auto rates = rates_of(data);
  const auto wanted = brief != nullptr ? data_rate_choice(*brief).rate : 2'000'000;
  return pick_rate(rates, wanted, 2'000'000);
}

std::string Mcp2518fdSetup::nominal_note() const {
  if (brief == nullptr) return "";
  if (nominal_rate() == brief->rate) return brief->note;
  return "its " + format_hz(sysclk) + " SYSCLK can't make the " + format_bitrate(brief->rate) +
         " the brief asks for";
}

std::string Mcp2518fdSetup::data_note() const {
  if (brief == nullptr) return "";
  const auto choice = data_rate_choice(*brief);
  if (data_rate() == choice.rate) return choice.note;
  return "its " + format_hz(sysclk) + " SYSCLK can't make " + format_bitrate(choice.rate);
}

}  // namespace kv_firmware
