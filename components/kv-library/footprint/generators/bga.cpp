#include "kv-library/footprint/generators/bga.hpp"

#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/finish.hpp"
#include "kv-library/footprint/generators/gullwing.hpp"
#include "kv-model/check_support.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

namespace {

constexpr std::uint32_t LETTERS = 20;
constexpr std::uint32_t NAMED_ROWS = LETTERS + LETTERS * LETTERS;  // 420

std::optional<std::uint32_t> letter_index(char c) {
  const std::size_t at = BGA_ROW_LETTERS.find(c);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<std::uint32_t>(at);
}

}  // namespace

std::optional<std::string> ball_row_name(std::uint32_t row) {
  if (row >= NAMED_ROWS) return std::nullopt;
  if (row < LETTERS) return std::string(1, BGA_ROW_LETTERS[row]);
  return std::string{BGA_ROW_LETTERS[row / LETTERS - 1], BGA_ROW_LETTERS[row % LETTERS]};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ball_name(std::string_view text) {
  const std::string_view trimmed = kv_model::trim_white_space(text);
  std::size_t digit = 0;
  while (digit < trimmed.size() && !(trimmed[digit] >= '0' && trimmed[digit] <= '9')) ++digit;
  if (digit == trimmed.size()) return std::nullopt;
  std::uint64_t column = 0;
  for (std::size_t k = digit; k < trimmed.size(); ++k) {
    const char c = trimmed[k];
    if (c < '0' || c > '9') return std::nullopt;
    column = column * 10 + static_cast<std::uint32_t>(c - '0');
    if (column > 0xFFFFFFFFu) return std::nullopt;
  }
  // Letters are bytes before the first digit; a non-ASCII character is more
  // than one byte and no row letter, so it fails either way.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  std::optional<std::uint32_t> row;
  if (digit == 1) {
    row = letter_index(upper(trimmed[0]));
  } else if (digit == 2) {
    const auto first = letter_index(upper(trimmed[0]));
    const auto second = letter_index(upper(trimmed[1]));
    if (first && second) row = LETTERS + LETTERS * *first + *second;
  }
  if (!row) return std::nullopt;
  return std::pair{*row, static_cast<std::uint32_t>(column)};
}

}  // namespace kv_library

namespace kv_library {
namespace {

constexpr std::uint32_t MOST_BALLS_A_SIDE = 40;
constexpr double LEAST_COPPER_TEST = 0.099999999;  // 0.1 mm computed a hair low passes
constexpr double NO_LANDS_UNDER = 0.199999999;
constexpr double ENIG_ONLY_UNDER = 0.249999999;
constexpr double ARROW_GAP = 0.11 + 0.075 + 0.1;  // silkscreen outline, half its line, a gap
constexpr double ARROW_ROOM = 0.385;
constexpr double COURTYARD[] = {0.5, 0.25, 0.1};

// IPC-7351B lands for collapsing balls: smaller balls keep more of their
// diameter.
double land_for_ball(double ball) {
  const double factor = ball >= 0.55 ? 0.75 : ball >= 0.25 ? 0.8 : 0.85;
  return snap_mm(factor * ball);
}

}  // namespace

BuildResult bga_footprint(const BgaParams& p) {
  using kv_model::check_detail::number_text;
  if (p.rows < 1 || p.rows > MOST_BALLS_A_SIDE || p.columns < 1 || p.columns > MOST_BALLS_A_SIDE) {
    return std::unexpected(std::string("`rows` and `columns` must be 1 to 40."));
  }
  if (!(p.pitch > 0.2 && p.pitch <= 2)) {
    return std::unexpected(std::string("`pitch` must be above 0.2 mm and at most 2 mm."));
  }
  if (!(p.ball > 0 && p.ball < p.pitch)) {
    return std::unexpected(
        std::string("`ball` is the balls' diameter, above 0 and under the pitch."));
  }
  const double d = p.land ? *p.land : land_for_ball(p.ball);
  if (!(d > 0 && p.pitch - d >= LEAST_COPPER_TEST)) {
    return std::unexpected("A " + number_text(d) + " mm land at " + number_text(p.pitch) +
                           " mm pitch leaves under 0.1 mm of copper between lands.");
  }
  const auto [length, width, height] = p.body;
  if (!(length >= (p.columns - 1.0) * p.pitch + p.ball && length < 100 && width < 100 &&
        width >= (p.rows - 1.0) * p.pitch + p.ball)) {
    return std::unexpected(std::string("`body` [length, width, height] must hold every ball."));
  }
  if (!(height > 0 && height <= 5)) {
    return std::unexpected(std::string("The body's height must be above 0 and at most 5 mm."));
  }
  std::vector<bool> missing(std::size_t{p.rows} * p.columns, false);
  for (const std::string& entry : p.missing) {
    // Ball names are written as they are printed; white space around one is a typo.
    const auto ball = kv_model::trim_white_space(entry).size() == entry.size()
                          ? parse_ball_name(entry)
                          : std::nullopt;
    if (!ball || ball->first >= p.rows || ball->second < 1 || ball->second > p.columns) {
      const std::string columns = std::to_string(p.columns);
      return std::unexpected("`missing` ball `" + entry + "` isn't in the " + columns + " \u00d7 " +
                             std::to_string(p.rows) + " matrix (rows A\u2013" +
                             *ball_row_name(p.rows - 1) + ", columns 1\u2013" + columns + ").");
    }
    missing[std::size_t{ball->first} * p.columns + (ball->second - 1)] = true;
  }

  FootprintSketch sketch;
  const auto row_y = [&](std::uint32_t r) { return (p.rows - 1.0) * p.pitch / 2 - r * p.pitch; };
  for (std::uint32_t r = 0; r < p.rows; ++r) {
    const std::string row = *ball_row_name(r);
    for (std::uint32_t c = 1; c <= p.columns; ++c) {
      if (missing[std::size_t{r} * p.columns + (c - 1)]) continue;
      const double x = -(p.columns - 1.0) * p.pitch / 2 + (c - 1.0) * p.pitch;
      sketch.pads.push_back(Pad::make(row + std::to_string(c), PadType::smd, PadShape::circle,
                                      {x, row_y(r)}, {d, d},
                                      {Layer::f_cu, Layer::f_mask, Layer::f_paste}));
    }
  }
  if (sketch.pads.empty()) return std::unexpected(std::string("Every ball is `missing`."));
  const std::string n = std::to_string(sketch.pads.size());
  const std::string letter(density_letter(p.density));
  sketch.name = "BGA" + n + "C" + mm_hundredths_text(p.pitch) + "P" + std::to_string(p.columns) +
                "X" + std::to_string(p.rows) + "_" + mm_hundredths_text(length) + "X" +
                mm_hundredths_text(width) + "X" + mm_hundredths_text(height) + letter;
  sketch.aliases = {"BGA-" + n + "_" + number_text(length) + "x" + number_text(width) +
                    "mm_Layout" + std::to_string(p.columns) + "x" + std::to_string(p.rows) + "_P" +
                    number_text(p.pitch) + "mm"};
  std::string note;
  if (d < NO_LANDS_UNDER) {
    note = "; JLCPCB makes no lands under 0.2 mm, even on ENIG";
  } else if (d < ENIG_ONLY_UNDER) {
    note = "; JLCPCB makes lands under 0.25 mm only on an ENIG finish";
  }
  sketch.description =
      "Ball grid array, " + n + " balls in a " + std::to_string(p.columns) + " \u00d7 " +
      std::to_string(p.rows) + " matrix, " + number_text(p.pitch) + " mm pitch, " +
      number_text(length) + "x" + number_text(width) + " mm body, " + number_text(d) +
      " mm lands (" +
      (p.land ? "the maker's land diameter" : "IPC-7351B lands for collapsing balls") + ")" + note;
  sketch.body = Body::make(BodyFamily::no_lead, {length, width, height});
  const Point at{-length / 2 - ARROW_GAP, row_y(0)};
  sketch.pin1 = Pin1Arrow{.at = at, .corner = 0, .sideways = true};
  sketch.bounds_points = {{at[0] - ARROW_ROOM, at[1]}};
  sketch.courtyard_margin = COURTYARD[static_cast<std::size_t>(p.density)];
  sketch.mount = Mount::smd;
  return finish_footprint(std::move(sketch));
}

BuildResult build_bga(const BgaParams& p) {
  return bga_footprint(p);
}

}  // namespace kv_library
