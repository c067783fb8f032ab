// The fabrication netlist: every pad and via a bare-board tester can probe, per
// board copy, with the copper pieces each net really forms on the board, and the
// IPC-D-356A test netlist file written from it.
//
//   auto netlist = build_fab_netlist(board, &fills, "board", {single_board_copy(board)});
//   auto text = write_test_netlist(netlist, "0.1.0");
//   display_point_name(netlist, "Z00003-7");   // "LED1000-7"
//
// Names written into the file keep to the format's widths: designators over 6
// bytes (or holding a blank, a control or a non-ASCII byte) are written as
// "Z" aliases, pad numbers over 4 bytes (same bytes rule) as "P" aliases; the
// file's comment block lists both, and `pin_keys` and `display_point_name` map
// the written names back.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-gerber/ipc356.hpp"

namespace kv_fab {

// One connected piece of a net's copper: the written names of the pads on it
// (byte order, a name repeats when two pads share it) and its vias.
struct NetGroup {
  std::vector<std::string> names;
  std::uint64_t vias = 0;
  bool operator==(const NetGroup&) const = default;
  // By names element by element (a prefix first), then by vias.
  std::strong_ordering operator<=>(const NetGroup&) const = default;
};

// One board of the package: its offset into package coordinates and its number.
struct BoardCopy {
  std::int64_t offset_x = 0;
  std::int64_t offset_y = 0;
  std::uint32_t number = 1;
  bool operator==(const BoardCopy&) const = default;
};

struct FabNetlist {
  std::string job;
  std::vector<kv_gerber::TestPoint> points;
  // Written pin name -> the board pad key it stands for.
  std::unordered_map<std::string, std::string> pin_keys;
  // Written net name -> its copper pieces, sorted.
  std::map<std::string, std::vector<NetGroup>> nets;
  std::set<std::string> written_names;
  // Written designator (panel suffix included) -> its alias.
  std::map<std::string, std::string> aliases;
  // Pad number -> its alias, for numbers the file's 4-column pin field can't hold.
  std::map<std::string, std::string> pin_aliases;
  bool operator==(const FabNetlist&) const = default;
};

// The part's designator, or its path when the designator is empty.
std::string part_label(const kv_board::BuiltBoard& board, std::size_t part);

// "{part label}-{number}", or the part label alone for a pad without a number.
std::string pad_key(const kv_board::BuiltBoard& board, std::size_t pad);

// Disjoint-set union over a flat parent list: roots found by path halving, the
// larger root index pointed at the smaller.
void union_sets(std::vector<std::size_t>& parent, std::size_t a, std::size_t b);

// The copy of a single board: number 1, moving the lower-left corner of the
// outline's box to (0, 0) (saturating); no offset without an outline.
BoardCopy single_board_copy(const kv_board::BuiltBoard& board);

// Pads then vias, per copy in the given order. Never fails. `fills` may be null
// (a board without zone fills).
FabNetlist build_fab_netlist(const kv_board::BuiltBoard& board,
                             const std::vector<kv_board::ZoneFill>* fills, std::string_view job,
                             std::span<const BoardCopy> copies);

// Whether the placed copper pads with these keys form one piece of copper by
// themselves: false for fewer than two such pads or a key matching none.
bool pads_form_one_piece(const kv_board::BuiltBoard& board, std::span<const std::string> keys);

// The placed copper pads by pad_key, each list in board order: built once for
// many pads_form_one_piece questions about one board.
using PadKeyIndex = std::unordered_map<std::string, std::vector<std::size_t>>;
PadKeyIndex pad_key_index(const kv_board::BuiltBoard& board);
bool pads_form_one_piece(const kv_board::BuiltBoard& board, const PadKeyIndex& index,
                         std::span<const std::string> keys);

// The written name with its designator alias (the part before the first "-")
// and its pin alias (the rest) replaced by what they stand for.
std::string display_point_name(const FabNetlist& netlist, std::string_view name);

// "C  " and the first 69 bytes of the text, padded with spaces to 80 columns.
std::string alias_comment_line(std::string_view text);

// ---- list steps of the netlist and copper checks ----

// Part name -> the designator the package checks show.
using DesignatorMap = std::map<std::string, std::string, std::less<>>;

// A pad the netlist considers: its part placed, the pad on some copper layer.
struct PadRow {
  std::string reference;  // pad_key
  std::string label;      // part_label
  std::string number;
  bool operator==(const PadRow&) const = default;
};

// The comparable form of a test point.
struct TestPointKey {
  std::string net;
  std::string designator;
  std::string pin;
  std::int64_t x = 0;
  std::int64_t y = 0;
  auto operator<=>(const TestPointKey&) const = default;
};

// One row per netlist pad of [begin, end), in pad order.
std::vector<PadRow> netlist_pad_rows(const kv_board::BuiltBoard& board, std::size_t begin,
                                     std::size_t end);

// The netlist pads of [begin, end) whose pad key is one of the references.
std::vector<std::size_t> named_pads(const kv_board::BuiltBoard& board, std::size_t begin,
                                    std::size_t end, std::span<const std::string> references);

// The reference split at its first "-": the part name replaced by its
// designator when the map holds it, else the reference unchanged.
std::string designator_pad_reference(const DesignatorMap& designators, std::string_view reference);
std::vector<std::string> designator_pad_references(std::span<const std::string> references,
                                                   const DesignatorMap& designators);
// The first n references (all when fewer), each as above.
std::vector<std::string> first_designator_pad_references(std::span<const std::string> references,
                                                         std::size_t n,
                                                         const DesignatorMap& designators);

// The references of the group the set holds, in group order.
std::vector<std::string> references_on_copper(std::span<const std::string> group,
                                              const std::set<std::string, std::less<>>& on_copper);

// The board's points with x and y on the file's 2,540 nm grid (halves away
// from zero); the file's points as read.
std::vector<TestPointKey> board_test_point_keys(std::span<const kv_gerber::TestPoint> points);
std::vector<TestPointKey> file_test_point_keys(std::span<const kv_gerber::TestPoint> points);

// The IPC-D-356A writer's text with the alias block inserted after its header
// and comment lines; the writer's error unchanged.
kv_gerber::GerberResult<std::string> write_test_netlist(const FabNetlist& netlist,
                                                        std::string_view header);

}  // namespace kv_fab
