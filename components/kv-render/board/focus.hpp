// What part of the board a picture shows: the whole board, or one part, net,
// check finding or region with a margin round it; and the lookups that find
// parts and nets by the names an assistant writes.
//
//   auto view = kv_render::zoom_view(board, findings, BoardFocus{.kind = BoardFocus::Kind::Part, .name = "U1"});
//   if (!view) return view.error();  // "There's no part `U1` on the board (...)"
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv_board {
struct BuiltBoard;
struct DrcFinding;
}  // namespace kv_board

namespace kv_render {

// A box in board millimetres.
struct BoxMm {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  friend bool operator==(const BoxMm&, const BoxMm&) = default;
};

// What a board picture zooms to; no focus shows the whole board.
struct BoardFocus {
  enum class Kind : std::uint8_t { Part, Net, Finding, Region };
  Kind kind = Kind::Part;
  std::string name;                          // a part, net or finding id
  double min[2] = {0, 0}, max[2] = {0, 0};   // Region corners, mm
  friend bool operator==(const BoardFocus&, const BoardFocus&) = default;
};

struct FocusView {
  enum class Kind : std::uint8_t { WholeBoard, Zoom, FindingZoom };
  Kind kind = Kind::WholeBoard;
  std::size_t finding_number = 0;  // 1-based, FindingZoom only
  std::string label;               // names the thing for the legend
  std::string caption;             // "ZOOM U1", "ZOOM NET GND", ...
  BoxMm target;
  double margin = 0;
  BoxMm view;  // the area to show, every kind
  friend bool operator==(const FocusView&, const FocusView&) = default;
};

std::expected<FocusView, std::string> zoom_view(const kv_board::BuiltBoard& board,
                                                std::span<const kv_board::DrcFinding> findings,
                                                const std::optional<BoardFocus>& focus);

// By id, then designator, then each ignoring ASCII case; board order within a pass.
std::expected<std::size_t, std::string> find_board_part(const kv_board::BuiltBoard& board, std::string_view name);
// By exact name (the nets are sorted), then the first equal ignoring ASCII case.
std::expected<std::size_t, std::string> find_board_net(const kv_board::BuiltBoard& board, std::string_view name);

// "x {} to {} mm, y {} to {} mm" through `format_mm`.
std::string describe_box_mm(const BoxMm& box);

// The target grown by max(factor × its larger side, floor) on every side, and
// never narrower or lower than 2 mm about its centre; the margin beside it.
struct GrownView {
  BoxMm view;
  double margin = 0;
};
GrownView grow_target(const BoxMm& target, double factor, double floor_mm);

}  // namespace kv_render
