#include "kv-sim/raw.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kv-model/text.hpp"

namespace kv_sim {
namespace {

// Between plots and between values items; a vertical tab is not one of them.
bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t start = std::string_view::npos;
  while (at < text.size()) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    if (kv_model::is_white_space(ch.code)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += ch.size;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// An optional "+" and at least one digit, fitting in 64 unsigned bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Points copied together out of binary data.
constexpr std::size_t POINTS_PER_BLOCK = 256;

double little_endian_double(const char* at) {
  std::uint64_t bits;
  std::memcpy(&bits, at, sizeof bits);
  if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
  return std::bit_cast<double>(bits);
}

bool is_valid_utf8(std::string_view text) {
  if (kv_model::printable_ascii_prefix(text) == text.size()) return true;
  return kv_model::lossy_utf8(text) == text;
}

std::string quoted(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

struct Reader {
  std::string_view bytes;
  std::size_t at = 0;

  void skip_separators() {
    while (at < bytes.size() && is_separator(bytes[at])) ++at;
  }

  // The next values item: the run of bytes up to a separator, after the
  // separators before it. Nothing when only separators are left.
  std::optional<std::string_view> item() {
    skip_separators();
    if (at >= bytes.size()) return std::nullopt;
    const std::size_t start = at;
    while (at < bytes.size() && !is_separator(bytes[at])) ++at;
    return bytes.substr(start, at - start);
  }

  // Fills the plot from a "variables" line whose value is `first`; a reason on failure.
  std::optional<std::string> variables(RawPlot& plot, std::string_view first,
                                       std::optional<std::uint64_t> count) {
    if (!count) return "its variables come before their number";
    std::vector<std::string> lines;
    if (!first.empty()) lines.emplace_back(first);
    while (lines.size() < *count) {
      if (at >= bytes.size()) return "it ends inside its list of variables";
      auto [line, next] = read_raw_line(bytes, at);
      at = next;
      lines.push_back(std::move(line));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto words = split_words(lines[i]);
      if (words.size() < 3) {
        return quoted(kv_model::trim_white_space(lines[i])) + " isn't a variable line";
      }
      const auto index = unsigned_decimal(words[0]);
      if (!index || *index != i) {
        return "variable " + std::to_string(i) + " is numbered " + quoted(words[0]);
      }
      plot.variables.push_back({std::string(words[1]), std::string(words[2]), {}, std::nullopt});
    }
    return std::nullopt;
  }

  void binary(RawPlot& plot, std::uint64_t points) {
    const std::size_t count = plot.variables.size();
    const std::size_t value_size = plot.complex ? 16 : 8;
    const std::size_t point_size = count * value_size;
    const std::size_t available = (bytes.size() - at) / point_size;
    const std::size_t taken = points < available ? static_cast<std::size_t>(points) : available;
    plot.ends_early = available < points;
    for (RawVariable& v : plot.variables) {
      v.real.resize(taken);
      if (plot.complex) v.imag.emplace(taken);
    }
    // The data hold a point after another; each variable's values go to a list of
    // their own. Done a block of points at a time, so that the block stays in the
    // cache while every list is filled from it in turn.
    const char* base = bytes.data() + at;
    for (std::size_t k0 = 0; k0 < taken; k0 += POINTS_PER_BLOCK) {
      const std::size_t k1 = std::min(taken, k0 + POINTS_PER_BLOCK);
      for (std::size_t j = 0; j < count; ++j) {
        const char* value = base + j * value_size;
        double* real = plot.variables[j].real.data();
        for (std::size_t k = k0; k < k1; ++k) {
          real[k] = little_endian_double(value + k * point_size);
        }
        if (plot.complex) {
          double* imag = plot.variables[j].imag->data();
          for (std::size_t k = k0; k < k1; ++k) {
            imag[k] = little_endian_double(value + k * point_size + 8);
          }
        }
      }
    }
    at = plot.ends_early ? bytes.size() : at + taken * point_size;
  }

  // A reason on failure; a short plot is no failure.
  std::optional<std::string> values(RawPlot& plot, std::uint64_t points) {
    if (plot.complex) {
      for (RawVariable& v : plot.variables) v.imag.emplace();
    }
    std::vector<std::pair<double, double>> row(plot.variables.size());
    for (std::uint64_t k = 0; k < points; ++k) {
      const std::size_t resume = at;
      const auto index = item();
      if (!index || !is_valid_utf8(*index)) {
        plot.ends_early = true;
        at = resume;
        return std::nullopt;
      }
      if (!unsigned_decimal(*index)) {
        // Likely the next plot's first header line: read it from there.
        plot.ends_early = true;
        at -= index->size();
        return std::nullopt;
      }
      for (auto& cell : row) {
        const auto text = item();
        if (!text || !is_valid_utf8(*text)) {
          plot.ends_early = true;
          at = resume;
          return std::nullopt;
        }
        if (plot.complex) {
          const std::size_t comma = text->find(',');
          if (comma == std::string_view::npos) return quoted(*text) + " isn't a complex value";
          const std::string_view re = text->substr(0, comma);
          const std::string_view im = text->substr(comma + 1);
          const auto a = read_number(kv_model::trim_white_space(re));
          if (!a) return quoted(re) + " isn't a number";
          const auto b = read_number(kv_model::trim_white_space(im));
          if (!b) return quoted(im) + " isn't a number";
          cell = {*a, *b};
        } else {
          const auto a = read_number(kv_model::trim_white_space(*text));
          if (!a) return quoted(*text) + " isn't a number";
          cell = {*a, 0.0};
        }
      }
      for (std::size_t j = 0; j < row.size(); ++j) {
        plot.variables[j].real.push_back(row[j].first);
        if (plot.complex) plot.variables[j].imag->push_back(row[j].second);
      }
    }
    return std::nullopt;
  }

  // Reads one plot from the current position; a reason on failure.
  std::optional<std::string> plot(RawPlot& plot) {
    std::optional<std::uint64_t> variable_count;
    std::optional<std::uint64_t> points;
    while (true) {
      if (at >= bytes.size()) return "it ends inside a header";
      auto [line, next] = read_raw_line(bytes, at);
      at = next;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) {
        const std::string_view trimmed = kv_model::trim_white_space(line);
        if (trimmed.empty()) continue;
        return quoted(trimmed) + " isn't a header line";
      }
      const std::string_view whole = line;
      const std::string_view key_text = kv_model::trim_white_space(whole.substr(0, colon));
      const std::string_view value = kv_model::trim_white_space(whole.substr(colon + 1));
      if (key_text.empty()) continue;
      const std::string key = kv_model::ascii_lower(key_text);
      if (key == "title") {
        plot.title = value;
      } else if (key == "date") {
        plot.date = value;
      } else if (key == "plotname") {
        plot.plot_name = value;
      } else if (key == "flags") {
        for (const std::string_view word : split_words(value)) {
          const std::string lower = kv_model::ascii_lower(word);
          if (lower == "real") plot.complex = false;
          if (lower == "complex") plot.complex = true;
          if (lower == "unpadded") {
            return "unpadded plots (vectors of different lengths) aren't supported";
          }
        }
      } else if (key == "no. variables") {
        variable_count = unsigned_decimal(value);
        if (!variable_count) return quoted(value) + " isn't a number of variables";
      } else if (key == "no. points") {
        points = unsigned_decimal(value);
        if (!points) return quoted(value) + " isn't a number of points";
      } else if (key == "variables") {
        if (auto reason = variables(plot, value, variable_count)) return reason;
      } else if (key == "binary" || key == "values") {
        if (!points) return "it has no number of points";
        if (plot.variables.empty()) return std::nullopt;
        if (key == "binary") {
          binary(plot, *points);
          return std::nullopt;
        }
        return values(plot, *points);
      }
    }
  }
};

}  // namespace

std::optional<double> read_number(std::string_view text) {
  std::string_view body = text;
  bool plus = false;
  if (body.starts_with('+')) {
    body.remove_prefix(1);
    plus = true;
  }
  if (body.empty() || (plus && body.starts_with('-'))) return std::nullopt;
  // from_chars also takes "nan(chars)"; that is not a number ngspice writes.
  if (body.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (end != body.data() + body.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range)
    return std::strtod(std::string(body).c_str(), nullptr);
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::pair<std::string, std::size_t> read_raw_line(std::string_view bytes, std::size_t at) {
  const std::size_t feed = bytes.find('\n', at);
  const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed;
  std::string_view line = bytes.substr(at, end - at);
  while (line.ends_with('\r')) line.remove_suffix(1);
  return {kv_model::lossy_utf8(line), feed == std::string_view::npos ? bytes.size() : feed + 1};
}

std::expected<std::vector<RawPlot>, std::string> read_spice_raw(std::string_view bytes) {
  std::vector<RawPlot> plots;
  Reader reader{bytes};
  while (true) {
    reader.skip_separators();
    if (reader.at >= bytes.size()) return plots;
    RawPlot plot;
    if (auto reason = reader.plot(plot)) {
      return std::unexpected("ngspice's results file can't be read: " + *reason + " (plot " +
                             std::to_string(plots.size() + 1) + ").");
    }
    plots.push_back(std::move(plot));
  }
}

}  // namespace kv_sim
