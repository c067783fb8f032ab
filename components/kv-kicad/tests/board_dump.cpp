// Prints what the reader and the import make of one board, as one JSON object,
// for the pcbnew cross-check (board_oracle.py): the origin, each placed
// footprint (designator, design position, side, rotation, pad nets and the
// pad angles as the file gives them), the reader's track, via and zone counts
// and the imported outline's bounding box.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "kv-kicad/import/board.hpp"

namespace {

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\', out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

double value(const kv_model::Expr& e) {
  return std::get<double>(e.value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kv-kicad-board-dump board.kicad_pcb\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  auto board = kv_kicad::read_kicad_board(text);
  if (!board) {
    std::cerr << board.error().to_text() << "\n";
    return 1;
  }
  kv_kicad::NetNameMap nets;
  std::vector<kv_kicad::KicadNote> notes;
  auto imported = kv_kicad::import_kicad_board(*board, nets, notes);
  if (!imported || !*imported) {
    std::cerr << (imported ? std::string("empty board") : imported.error()) << "\n";
    return 1;
  }
  const kv_kicad::ImportedBoard& b = **imported;
  std::ostringstream out;
  out << "{\"origin\": [" << number(b.origin.x) << ", " << number(b.origin.y) << "], ";
  out << "\"segments\": " << board->segments.size() + board->arcs.size()
      << ", \"vias\": " << board->vias.size() << ", \"zones\": " << board->zones.size() << ", ";
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (const auto* rect = std::get_if<kv_model::RectOutline>(&b.board.outline)) {
    x1 = value(rect->size.x) / 2, y1 = value(rect->size.y) / 2, x0 = -x1, y0 = -y1;
  } else {
    bool first = true;
    for (const auto& p : std::get<kv_model::PolygonOutline>(b.board.outline).points) {
      double px = 0, py = 0, r = 0;
      if (const auto* xy = std::get_if<kv_model::XyPair>(&p)) {
        px = value(xy->x), py = value(xy->y);
      } else {
        const auto& arc = std::get<kv_model::Arc>(p);
        px = value(arc.center.x), py = value(arc.center.y), r = value(arc.radius);
      }
      if (first) x0 = px - r, x1 = px + r, y0 = py - r, y1 = py + r, first = false;
      x0 = std::min(x0, px - r), x1 = std::max(x1, px + r);
      y0 = std::min(y0, py - r), y1 = std::max(y1, py + r);
    }
  }
  out << "\"outline\": [" << number(x0) << ", " << number(y0) << ", " << number(x1) << ", "
      << number(y1) << "], \"footprints\": [";
  std::size_t placed = 0;
  bool first_footprint = true;
  for (std::size_t i = 0; i < board->footprints.size(); ++i) {
    const auto& kicad = board->footprints[i];
    // Footprints with pads are placed one for one, in order.
    if (kicad.pads.empty()) continue;
    while (b.footprints.at(placed).pads.empty()) ++placed;
    const kv_kicad::PlacedFootprint& fp = b.footprints.at(placed++);
    out << (first_footprint ? "" : ", ") << "{\"designator\": " << json_text(fp.designator)
        << ", \"at\": [" << number(value(fp.placement.at.x)) << ", "
        << number(value(fp.placement.at.y))
        << "], \"bottom\": " << (fp.placement.side == kv_model::Side::bottom ? "true" : "false")
        << ", \"rotate\": " << number(value(fp.placement.rotate)) << ", \"pads\": [";
    for (std::size_t k = 0; k < fp.pads.size(); ++k) {
      out << (k ? ", " : "") << "[" << json_text(fp.pads[k].number) << ", "
          << json_text(fp.pads[k].net.value_or("")) << ", "
          << number(kicad.pads[k].position.angle.value_or(0)) << "]";
    }
    out << "]}";
    first_footprint = false;
  }
  out << "]}\n";
  std::cout << out.str();
  return 0;
}
