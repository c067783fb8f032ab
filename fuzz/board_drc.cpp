// The design-rule check on boards made from the input: a header chooses the copper layers
// and the clearance rules; every further 7 bytes (24 at most) add a pad, a track, an arc, a
// via, a hole or a keep-out. The board is filled, connected and checked in full with every
// family; then an edit the input chooses (move, add or delete a track or via, change a pad's
// net, rename the part, change the net class) is filled again and checked both in full and
// incrementally against the first report. Never a crash; ids unique and in report order;
// incremental equals full.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "board_items.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/drc_boards.hpp"
#include "kv-board/tests/fill_boards.hpp"

namespace {

using namespace kv_board;
using fill_testing::FillBoard;

constexpr Coord W = 30'000'000, H = 20'000'000;

using board_items::Reader;

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::abort();
}

void check_order(const DrcReport& r) {
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < r.findings.size(); ++i) {
    if (!seen.insert(r.findings[i].id).second) fail("repeated id");
    if (r.findings[i].id.size() > 200) fail("long id");
    if (i > 0 && drc_finding_cmp(r.findings[i - 1], r.findings[i]) >= 0) fail("out of order");
  }
}

void edit(BuiltBoard& b, std::uint8_t kind, Point at, std::uint8_t pick) {
  switch (kind % 7) {
    case 0:
      if (!b.tracks.empty())
        for (TrackPiece& piece : b.tracks[pick % b.tracks.size()].pieces)
          if (auto* line = std::get_if<TrackPiece::Line>(&piece.piece)) {
            line->a = {line->a.x + at.x / 64, line->a.y};
            line->b = {line->b.x + at.x / 64, line->b.y};
          }
      break;
    case 1: {
      BoardTrack t;
      t.id = "edit";
      t.net = pick % b.nets.size();
      t.layer = b.copper_layers[pick % b.copper_layers.size()];
      t.width = 200'000;
      t.pieces.push_back({TrackPiece::Line{at, {at.x + 3'000'000, at.y}}});
      b.tracks.push_back(t);
      break;
    }
    case 2:
      if (!b.tracks.empty()) b.tracks.erase(b.tracks.begin() + pick % b.tracks.size());
      break;
    case 3:
      if (!b.vias.empty()) {
        const std::size_t k = pick % b.vias.size();
        b.vias.erase(b.vias.begin() + static_cast<long>(k));
        std::erase_if(b.holes, [&](const BoardHole& h) {
          return h.owner.kind == HoleOwner::Kind::Via && h.owner.index == k;
        });
        for (BoardHole& h : b.holes)
          if (h.owner.kind == HoleOwner::Kind::Via && h.owner.index > k) --h.owner.index;
      }
      break;
    case 4:
      if (!b.pads.empty()) b.pads[pick % b.pads.size()].net = pick % b.nets.size();
      break;
    case 5:
      b.parts[0].designator = "U" + std::to_string(pick);
      break;
    default:
      b.classes[0].clearance = Coord{pick % 5} * 100'000;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::vector<CopperCode> layers = board_items::layers_of(mode);
  FillBoard fb(W, H, layers);
  fb.nets({"GND", "A", "B", "C"});
  BuiltBoard& raw = fb.raw();
  raw.minimum.clearance = Coord{in.byte() % 8} * 50'000;
  raw.recommended.clearance = raw.minimum.clearance + Coord{in.byte() % 8} * 50'000;
  raw.minimum.pad_to_pad = Coord{in.byte() % 8} * 50'000;
  raw.recommended.inner_pth_clearance = Coord{in.byte() % 8} * 50'000;
  const std::uint8_t edit_kind = in.byte();
  const Point edit_at{Coord{in.word()} * W / 65535, Coord{in.word()} * H / 65535};
  const std::uint8_t edit_pick = in.byte();
  board_items::add_items(in, fb, layers, 4, 24, W, H, {.smd_pad = true, .keepout_kinds = true});
  fb.zone("gnd", 0, layers);
  fb.zone("a", 1, {layers.front()}, fill_testing::rect_set(W / 4, H / 4, W / 2, H), 1);
  drc_testing::own_holes(raw);
  const BuiltBoard board = fb.build();
  FillCache cache;
  auto fills = fill_board(board, cache, nullptr);
  if (!fills) return 0;  // a refusal of the fill is its own message
  const Connectivity connected = board_connectivity(board, &*fills);
  auto first = run_drc(board, &*fills, connected, {});
  if (!first) return 0;
  check_order(*first);

  BuiltBoard edited = board;
  edit(edited, edit_kind, edit_at, edit_pick);
  index_copper(edited);
  auto refills = fill_board(edited, cache, nullptr);
  if (!refills) return 0;
  const Connectivity reconnected = board_connectivity(edited, &*refills);
  auto full = run_drc(edited, &*refills, reconnected, {});
  DrcOptions options;
  options.previous = &*first;
  auto inc = run_drc(edited, &*refills, reconnected, options);
  if (full.has_value() != inc.has_value()) fail("one of the checks failed");
  if (!full) return 0;
  check_order(*full);
  if (inc->findings != full->findings || inc->errors != full->errors ||
      inc->warnings != full->warnings || inc->waived != full->waived) {
    const std::size_t n = std::min(inc->findings.size(), full->findings.size());
    for (std::size_t i = 0; i < n; ++i)
      if (inc->findings[i] != full->findings[i])
        std::fprintf(stderr, "incremental: %s\nfull:        %s\n", inc->findings[i].message.c_str(),
                     full->findings[i].message.c_str());
    fail("incremental and full differ");
  }
  return 0;
}
