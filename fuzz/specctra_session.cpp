// Any bytes, decoded as UTF-8 with invalid bytes replaced, as the route import reads a
// file: the nested-list reader and the session reader answer a tree or a message and
// never crash, however deep the lists nest. Where the reader refuses a deep file it says
// so with the nesting message. What reads is imported onto a small board of two parts:
// the import answers a result or an error, never a partial one, and every track it makes
// holds at most 2,000 points on a net of the board. The same text taken as a name,
// cleaned and quoted as the design writer writes names, reads back as one atom equal to
// the cleaned name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-board/input.hpp"
#include "kv-model/resolve.hpp"
#include "kv-model/text.hpp"
#include "kv-specctra/import.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/routes.hpp"
#include "kv-specctra/sexpr.hpp"

namespace {

void check_name_round_trip(std::string_view raw) {
  const std::string cleaned = kv_specctra::clean_name(raw);
  for (const std::string& token :
       {kv_specctra::quote_token(cleaned), kv_specctra::quote_pin(cleaned)}) {
    const std::string file =
        "(pcb (parser (string_quote \")) (net " + token + "))";
    auto tree = kv_specctra::parse_specctra_sexpr(file);
    if (!tree) std::abort();
    const auto net = tree->root().find("net");
    if (!net || net->size() != 2 || !net->item(1).is_atom()) std::abort();
    if (net->item(1).text() != cleaned) std::abort();
  }
}

// Two two-pad parts 20 mm apart on a 50 x 40 mm two-layer board, nets A and GND across.
const kv_board::BoardInput& fixture_board() {
  static const kv_board::BoardInput input = [] {
    kv_model::ResolvedDesign design;
    kv_model::ResolvedBoard board;
    board.outline = kv_model::ResolvedRectOutline{{50, 40}, std::nullopt, std::nullopt};
    board.thickness = 1.6;
    design.board = board;
    kv_board::CircuitBundle bundle;
    for (const auto& [path, x] : {std::pair{"r1", -10.0}, std::pair{"r2", 10.0}}) {
      kv_board::BundlePart part;
      part.path = path;
      part.footprint.name = "R_2";
      for (const auto& [number, dx] : {std::pair{"1", -1.0}, std::pair{"2", 1.0}}) {
        part.footprint.pads.push_back(
            kv_library::Pad::smd(number, kv_library::PadShape::rect, {dx, 0}, {0.8, 0.8}));
      }
      bundle.parts.push_back(std::move(part));
      design.layout.place[*kv_model::parse_part_path(path)] = {{x, 0}, 0, kv_model::Side::top,
                                                                false};
    }
    bundle.nets = {{"A", {{"r1", "1"}, {"r2", "1"}}}, {"GND", {{"r1", "2"}, {"r2", "2"}}}};
    auto prepared = kv_board::prepare_board(design, bundle);
    if (!prepared) std::abort();
    return *prepared;
  }();
  return input;
}

void check_import(const kv_specctra::SpecctraRoutes& routes) {
  // Large sessions are the benchmark's; the fuzzer looks at the paths through the import.
  std::size_t points = 0;
  for (const auto& wire : routes.wires) points += wire.points.size();
  if (points > 5'000 || routes.vias.size() > 200) return;
  const kv_board::BoardInput& input = fixture_board();
  auto done = kv_specctra::apply_session_routes(input, kv_board::EmptyDrawings{}, routes);
  if (!done) {
    if (kv_specctra::specctra_error_text(done.error()).empty()) std::abort();
    return;
  }
  for (const auto& track : done->tracks) {
    if (track.path.size() < 2 || track.path.size() > 2'000) std::abort();
    if (track.net != "A" && track.net != "GND") std::abort();
    if (!track.auto_routed || track.locked) std::abort();
  }
  for (const auto& via : done->vias) {
    if (via.net != "A" && via.net != "GND") std::abort();
  }
  if (done->stats.tracks != done->tracks.size() || done->stats.vias != done->vias.size()) {
    std::abort();
  }
  if (done->stats.new_errors > done->stats.drc_errors) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      kv_model::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto tree = kv_specctra::parse_specctra_sexpr(text);
  if (tree && !tree->root().is_list()) std::abort();
  // A text that opens more lists than the bound before anything else is refused for it.
  if (text.starts_with(std::string(kv_specctra::MAX_LIST_DEPTH + 1, '(')) &&
      (tree || tree.error() != "line 1: the lists nest more than 1000 deep")) {
    std::abort();
  }
  auto routes = kv_specctra::read_specctra_session(text);
  if (routes) {
    check_import(*routes);
    for (const auto& wire : routes->wires) {
      if (wire.points.empty()) std::abort();
      for (const auto& p : wire.points) {
        if (p.x > kv_specctra::FAR_OFF_NM || p.x < -kv_specctra::FAR_OFF_NM ||
            p.y > kv_specctra::FAR_OFF_NM || p.y < -kv_specctra::FAR_OFF_NM) {
          std::abort();
        }
      }
    }
  } else if (tree && routes.error().empty()) {
    std::abort();
  }
  if (size <= 256) check_name_round_trip(text);
  return 0;
}
