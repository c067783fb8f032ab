// The IPC-D-356A test netlist of a package: its 80-column records written from a list of
// test points, and read back (also from other writers' files) into the same records.
//
//   auto text = write_ipc356({.job = "board", .points = points}, "0.1.0");
//   auto file = read_ipc356(*text);   // "IPC-D-356 file, line 9: ..." on failure
//
// Lengths in the file are whole 0.0001 inch (2,540 nm) unless its UNITS record says
// otherwise, so a written point reads back on the 2,540 nm grid. Net names a record's
// 14-column net field can't carry travel as aliases ("N0000" ...) declared by NNAME
// records; the reader resolves them again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-gerber/attributes.hpp"
#include "kv-gerber/num.hpp"

namespace kv_gerber {

struct TestHole {
  Coord diameter = 0;
  bool plated = true;
  bool operator==(const TestHole&) const = default;
};

// One probed feature of the board: a pad, a via or a hole.
struct TestPoint {
  std::string net;  // empty: on no net
  std::string designator;
  std::string pin;
  std::optional<std::uint32_t> access;  // absent: reached from both sides
  std::optional<TestHole> hole;         // absent: a surface feature
  Coord x = 0;
  Coord y = 0;
  Coord size_x = 0;
  Coord size_y = 0;
  double rotation = 0.0;  // degrees
  bool mid_point = false;
  bool top_mask_open = false;
  bool bottom_mask_open = false;

  bool operator==(const TestPoint&) const = default;
};

struct TestNetlist {
  std::string job;
  std::vector<TestPoint> points;
  // Short forms of long designators; the points already carry them, only the package's
  // own comment block reads this.
  std::map<std::string, std::string> designator_aliases;
};

struct Ipc356File {
  std::string job;
  std::vector<TestPoint> points;
  bool operator==(const Ipc356File&) const = default;
};

// The net field text of each point: "N/C" for no net, the alias when the table holds the
// net, else the net itself. The views refer to the points, the table or a constant.
struct TestPointName {
  std::string_view name;
  const TestPoint* point = nullptr;
};
std::vector<TestPointName> test_point_net_names(const std::vector<TestPoint>& points,
                                                const std::map<std::string, std::string>& aliases);

// Trailing "U" and "P" removed, then a signed 128-bit decimal integer.
GerberResult<I128> parse_ipc356_number(std::string_view text);

GerberResult<std::string> write_ipc356(const TestNetlist& netlist, std::string_view version);
GerberResult<Ipc356File> read_ipc356(std::string_view text);

}  // namespace kv_gerber
