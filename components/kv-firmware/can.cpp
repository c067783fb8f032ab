#include "kv-firmware/can.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kv-firmware/model.hpp"
#include "kv-firmware/pinmap.hpp"
#include "kv-model/design.hpp"

namespace kv_firmware {
namespace {

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) {
    s.remove_prefix(1);
  }
  return s;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) {
    s.remove_suffix(1);
  }
  return s;
}

struct Unit {
  std::string_view text;
  double factor;
};

constexpr Unit UNITS[] = {
    {"kbit/s", 1e3}, {"kbps", 1e3}, {"kb/s", 1e3},  {"mbit/s", 1e6},
    {"mbps", 1e6},   {"mb/s", 1e6}, {"bit/s", 1.0}, {"bps", 1.0},
};

// A decimal number of digits and points, at most one point.
std::optional<double> parse_decimal(std::string_view run) {
  if (std::count(run.begin(), run.end(), '.') > 1) return std::nullopt;
  if (run.empty() || run == ".") return std::nullopt;
  std::string copy(run);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

bool separates(const std::string& text, std::size_t at) {
  return at == 0 || (!is_digit(text[at - 1]) && !is_letter(text[at - 1]));
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

bool mentions_can(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && !is_letter(text[at]) && !is_digit(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && (is_letter(text[at]) || is_digit(text[at]))) ++at;
    const auto word = text.substr(start, at - start);
    if (word == "CAN" || word == "TWAI" || word.starts_with("FDCAN")) return true;
  }
  return false;
}

std::vector<RateMention> parse_bit_rates(std::string_view original) {
  std::string text(original);
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<RateMention> mentions;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_digit(text[at]) || !separates(text, at)) {
      ++at;
      continue;
    }
    // ".5 Mbit/s" means half a megabit: a point right before the first digit
    // belongs to the number when nothing word-like stands before the point,
    // or the rate would be read ten times too high.
    std::size_t start = at;
    if (at > 0 && text[at - 1] == '.' && separates(text, at - 1)) start = at - 1;
    std::size_t end = at;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    const auto value = parse_decimal(std::string_view(text).substr(start, end - start));
    if (!value) {
      at = end;
      continue;
    }
    const std::string_view rest = trim_left(std::string_view(text).substr(end));
    const Unit* unit = nullptr;
    for (const auto& u : UNITS) {
      if (rest.starts_with(u.text)) {
        unit = &u;
        break;
      }
    }
    if (unit == nullptr) {
      at = end;
      continue;
    }
    const double scaled = std::round(*value * unit->factor);  // halves away from zero
    if (!(scaled >= 1.0) || scaled > static_cast<double>(MAX_BRIEF_RATE)) {
      at = end;
      continue;
    }
    RateMention m;
    m.rate = static_cast<std::uint32_t>(scaled);
    const std::string_view before = trim_right(std::string_view(text).substr(0, start));
    m.up_to = before.ends_with("up to") || before.ends_with("max") || before.ends_with("maximum");
    const std::string_view after = trim_left(rest.substr(unit->text.size()));
    m.data = after.starts_with("data") || m.rate > 1'000'000;
    mentions.push_back(m);
    at = end;
  }
  return mentions;
}

CanBrief can_brief_rates(std::span<const kv_model::BriefItem> brief) {
  const std::string* nominal_text = nullptr;
  const std::string* data_text = nullptr;
  RateMention nominal;
  RateMention data;
  for (const auto& item : brief) {
    if (!mentions_can(item.text)) continue;
    for (const auto& m : parse_bit_rates(item.text)) {
      if (!m.data && nominal_text == nullptr) {
        nominal = m;
        nominal_text = &item.text;
      } else if (m.data && data_text == nullptr) {
        data = m;
        data_text = &item.text;
      }
    }
  }
  CanBrief out;
  if (nominal_text != nullptr) {
    if (nominal.up_to) {
      out.rate = std::min<std::uint32_t>(nominal.rate, 500'000);
      out.note = "the brief says up to " + format_bitrate(nominal.rate) + " (" +
                 quoted(*nominal_text) + "), so the usual " + format_bitrate(out.rate) +
                 " unless the bus is faster";
    } else {
      out.rate = nominal.rate;
      out.note = "the bus speed the brief gives (" + quoted(*nominal_text) + ")";
    }
  } else if (data_text != nullptr) {
    out.rate = 500'000;
    out.note = "the brief gives only the CAN FD data rate, " + format_bitrate(data.rate) + " (" +
               quoted(*data_text) + "), so the usual " + format_number(500) +
               " kbit/s for classic frames";
  } else {
    out.rate = 500'000;
    out.note = "the brief doesn't give the bus speed, so the most common one";
  }
  if (data_text != nullptr) {
    out.data_phrase = *data_text;
    out.data_rate = data.rate;
    out.data_up_to = data.up_to;
  }
  return out;
}

std::uint32_t sample_point_target(std::uint32_t rate) {
  if (rate <= 500'000) return 875;
  if (rate <= 800'000) return 800;
  return 750;
}

bool better_timing(std::uint64_t e, std::uint64_t n, std::uint64_t kept_e, std::uint64_t kept_n) {
  const std::uint64_t lhs = e * kept_n;
  const std::uint64_t rhs = kept_e * n;
  return lhs < rhs || (lhs == rhs && n > kept_n);
}

std::expected<Mcp2515Timing, std::string> mcp2515_timing(std::uint64_t oscillator,
                                                         std::uint32_t rate) {
  if (oscillator == 0 || rate == 0) {
    return std::unexpected(
        std::string("The bit rate and the oscillator frequency must be above zero."));
  }
  const std::uint64_t target = sample_point_target(rate);
  std::optional<Mcp2515Timing> kept;
  std::uint64_t kept_e = 0;
  std::uint64_t kept_n = 0;
  for (std::uint64_t brp = 0; brp <= 63; ++brp) {
    const std::uint64_t divisor = 2 * (brp + 1) * rate;
    if (oscillator % divisor != 0) continue;
    const std::uint64_t n = oscillator / divisor;
    if (n < 5 || n > 25) continue;
    const std::uint64_t t = (n * (1000 - target) + 500) / 1000;
    const std::uint64_t lo = n > 19 ? n - 17 : 2;  // max(2, n - 17)
    const std::uint64_t ps2 = std::clamp<std::uint64_t>(t, lo, std::max<std::uint64_t>(lo, 8));
    if (ps2 > 8 || ps2 >= n) continue;
    const std::uint64_t rest = n - 1 - ps2;
    if (rest < 2 || rest > 16 || rest < ps2) continue;
    const std::uint64_t prseg = rest / 2;
    const std::uint64_t phseg1 = rest - prseg;
    const std::uint64_t sampled = (1 + prseg + phseg1) * 1000;
    const std::uint64_t ideal = n * target;
    const std::uint64_t e = sampled > ideal ? sampled - ideal : ideal - sampled;
    if (kept && !better_timing(e, n, kept_e, kept_n)) continue;
    Mcp2515Timing timing;
    timing.rate = rate;
    timing.brp = static_cast<std::uint8_t>(brp);
    timing.sjw = 1;
    timing.prseg = static_cast<std::uint8_t>(prseg);
    timing.phseg1 = static_cast<std::uint8_t>(phseg1);
    timing.phseg2 = static_cast<std::uint8_t>(ps2);
    timing.cnf1 = static_cast<std::uint8_t>(brp);
    timing.cnf2 = static_cast<std::uint8_t>(0x80 + (phseg1 - 1) * 8 + (prseg - 1));
    timing.cnf3 = static_cast<std::uint8_t>(ps2 - 1);
    kept = timing;
    kept_e = e;
    kept_n = n;
  }
  if (kept) return *kept;
  if (oscillator / 10 < rate) {
    return std::unexpected("An MCP2515 with a " + format_hz(oscillator) +
                           " oscillator can't run at " + format_bitrate(rate) +
                           ": a bit needs at least 5 time quanta of 2/FOSC, so " +
                           format_bitrate(oscillator / 10) + " is the fastest.");
  }
  return std::unexpected("An MCP2515 with a " + format_hz(oscillator) + " oscillator can't make " +
                         format_bitrate(rate) +
                         " exactly: no prescaler divides a bit into 5 to 25 whole time quanta "
                         "of 2 \xC3\x97 (BRP + 1)/FOSC.");
}

std::optional<Mcp2515Setup> mcp2515_timings(std::span<const MapDevice> devices,
                                            const CanBrief& brief) {
  for (const auto& device : devices) {
    if (device.kind != DeviceKind::Mcp2515) continue;
    Mcp2515Setup setup;
    setup.device = &device;
    setup.bus = device.bus;
    setup.brief = &brief;
    setup.chip_select = device.select;
    setup.interrupt = device.interrupt;
    setup.reset = device.reset;
    setup.oscillator = device.oscillator_hz.value_or(16'000'000);
    std::vector<std::uint32_t> rates{125'000, 250'000, 500'000, 1'000'000};
    if (std::find(rates.begin(), rates.end(), brief.rate) == rates.end()) {
      rates.push_back(brief.rate);
      std::sort(rates.begin(), rates.end());
    }
    for (auto rate : rates) {
      auto timing = mcp2515_timing(setup.oscillator, rate);
      if (timing) {
        setup.timings.push_back(*timing);
      } else {
        setup.notes.push_back(format_bitrate(rate) + ": " + timing.error());
      }
    }
    if (!setup.timings.empty()) return setup;
  }
  return std::nullopt;
}

std::uint32_t mcp2515_default_rate(const Mcp2515Setup& setup) {
  const auto has = [&](std::uint32_t rate) {
    return std::any_of(setup.timings.begin(), setup.timings.end(),
                       [&](const Mcp2515Timing& t) { return t.rate == rate; });
  };
  if (setup.brief != nullptr && has(setup.brief->rate)) return setup.brief->rate;
  if (has(500'000)) return 500'000;
  std::uint32_t highest = 0;
  for (const auto& t : setup.timings) highest = std::max(highest, t.rate);
  return highest;
}

std::string can_bitrate_note(const Mcp2515Setup& setup) {
  if (setup.brief == nullptr) return "";
  if (mcp2515_default_rate(setup) == setup.brief->rate) return setup.brief->note;
  return "the oscillator can't make the " + format_bitrate(setup.brief->rate) +
         " the brief asks for";
}

}  // namespace kv_firmware
