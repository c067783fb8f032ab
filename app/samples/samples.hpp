#pragma once

// The five example boards a new user can open: the table in list order, the entry the
// list shows of each, and the free spot near a board's centre where the guided lesson
// puts its stray via.
//
//   auto index = sample_index("usb-c-night-light");   // or NOT_A_SAMPLE
//   auto design = read_sample_design(sample_table()[*index]);

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kv-board/board.hpp"
#include "kv-model/design.hpp"

namespace korvane::samples {

struct Sample {
  std::string_view id;
  std::string_view name;
  std::string_view about;
  std::string_view design;  // the design document's JSON text
};

inline constexpr std::size_t SAMPLE_COUNT = 5;
inline constexpr std::string_view NOT_A_SAMPLE = "That sample isn't in this version of Korvane.";
inline constexpr std::string_view NO_LESSON_BOARD = "This sample has no board for the lesson.";
inline constexpr std::string_view NO_LESSON_ROOM = "This sample's board has no room for the lesson.";

// The designs' texts, in table order.
extern const std::array<std::string_view, SAMPLE_COUNT> SAMPLE_DESIGNS;

std::span<const Sample> sample_table();
// The sample's place in the table; ids compare exactly.
std::expected<std::size_t, std::string> sample_index(std::string_view id);
// "The sample “{id}” can't be read: {error}" when its text isn't a design.
std::expected<kv_model::Design, std::string> read_sample_design(const Sample& sample);
// The same failure with the sample's name in the quotes, as the thumbnail and the
// opened sample say it.
std::expected<kv_model::Design, std::string> read_named_sample_design(const Sample& sample);

struct SampleEntry {
  std::string_view id;
  std::string_view name;
  std::string_view about;
  std::optional<std::array<double, 2>> size;  // a rect or svg outline's [width, height]
};
SampleEntry sample_entry(const Sample& sample);
// The list's JSON: [{"id", "name", "about", "size"?}, ...], a size that isn't finite null.
std::string sample_list_json();

// The free grid point (mm) nearest the board's centre: a 0.25 mm grid from the outline
// box shrunk by 4 mm, clear of copper by 1.5 mm and of parts, holes and keep-outs by
// 1 mm, inside the board (its holes count as outside). None on a board under 8 mm.
std::optional<std::pair<double, double>> lesson_spot(const kv_board::BuiltBoard& board);

}  // namespace korvane::samples
