// The Specctra interchange on the board at the document's limits (1,000 parts, 20,000
// track segments, 10,000 vias, zones over the board), in one run:
// - writing its design file for an outside router, beside building the board from the
//   same input;
// - reading a 20 MB session of that board and turning its wires and vias into tracks and
//   vias of the board (the import without its two rebuilds), beside one rebuild with
//   its fills and connectivity.
// The session repeats every track and via of the board (copper the board already has)
// and then copies of them moved 0.3 mm further up in each round (new copper), until the
// text holds 20 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "kv-board/build.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/import.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/writer.hpp"
#include "limit_board.hpp"

namespace {

constexpr std::size_t SESSION_BYTES = 20'000'000;

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = *kv_board::build_board(input, kv_board::EmptyDrawings{});
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The import's side, made only when its benchmarks run: the base board takes minutes to
// pour.
struct ImportFixture : limit_board_detail::LimitBoard {
  kv_board::BoardInput base_input = [&] {
    kv_board::BoardInput in = input;
    std::erase_if(in.tracks, [](const auto& t) { return t.auto_routed && !t.locked; });
    std::erase_if(in.vias, [](const auto& v) { return v.auto_routed && !v.locked; });
    return in;
  }();
  kv_specctra::RebuiltBoard base =
      *kv_specctra::rebuild_for_session(base_input, kv_board::EmptyDrawings{});
  std::string session = make_session();

  // Lengths in units of 0.1 um, as the design file declares them.
  static std::string units(kv_geom::Coord nm) { return std::to_string(nm / 100); }

  std::string make_session() const {
    const kv_specctra::NetNames names = kv_specctra::net_names(base.board);
    std::string out =
        "(session \"limit.ses\"\n  (base_design \"limit.dsn\")\n  (routes\n"
        "    (resolution um 10)\n    (parser (host_cad \"Korvane\") (host_version \"0.1.0\"))\n"
        "    (network_out\n";
    for (kv_geom::Coord round = 0; out.size() < SESSION_BYTES; ++round) {
      const kv_geom::Coord dy = round * 300'000;
      for (const kv_board::BoardTrack& track : base.board.tracks) {
        out += "      (net " + kv_specctra::quote_token(names.list[track.net]) + "\n";
        out += "        (wire (path " + std::string(kv_board::copper_layer_name(track.layer)) +
               " " + units(track.width);
        bool first = true;
        for (const kv_board::TrackPiece& piece : track.pieces) {
          for (const kv_geom::Segment& s : kv_board::flatten_path_element(piece, 1'000)) {
            if (first) out += " " + units(s.a.x) + " " + units(s.a.y + dy);
            out += " " + units(s.b.x) + " " + units(s.b.y + dy);
            first = false;
          }
        }
        out += ")))\n";
      }
      for (const kv_board::BoardVia& via : base.board.vias) {
        out += "      (net " + kv_specctra::quote_token(names.list[via.net]) + " (via \"" +
               kv_specctra::via_padstack_name(base.board.copper_layers.size(), via.diameter,
                                              via.drill) +
               "\" " + units(via.position.x) + " " + units(via.position.y + dy) + "))\n";
      }
    }
    return out + "    )\n  )\n)\n";
  }
};

const ImportFixture& import_fixture() {
  static const ImportFixture f;
  return f;
}

void BM_BuildBoard(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto board = kv_board::build_board(f.input, kv_board::EmptyDrawings{});
    if (!board) state.SkipWithError(board.error().c_str());
    benchmark::DoNotOptimize(board);
  }
}

void BM_WriteSpecctraDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto design = kv_specctra::write_specctra_design(f.board, kv_specctra::DsnOptions{});
    if (!design) state.SkipWithError("the design file can't be written");
    benchmark::DoNotOptimize(design);
  }
}

void BM_RebuildForSession(benchmark::State& state) {
  const auto& f = import_fixture();
  for (auto _ : state) {
    auto rebuilt = kv_specctra::rebuild_for_session(f.base_input, kv_board::EmptyDrawings{});
    if (!rebuilt) state.SkipWithError("the board can't be rebuilt");
    benchmark::DoNotOptimize(rebuilt);
  }
}

void BM_ReadAndConvertSession(benchmark::State& state) {
  const auto& f = import_fixture();
  std::size_t tracks = 0, kept = 0;
  for (auto _ : state) {
    auto routes = kv_specctra::read_specctra_session(f.session);
    if (!routes) {
      state.SkipWithError(routes.error().c_str());
      break;
    }
    auto converted = kv_specctra::convert_session_routes(f.base_input, f.base.board, *routes);
    tracks = converted.tracks.size();
    kept = converted.kept;
    benchmark::DoNotOptimize(converted);
  }
  state.counters["MB"] = static_cast<double>(f.session.size()) / 1e6;
  state.counters["tracks"] = static_cast<double>(tracks);
  state.counters["kept"] = static_cast<double>(kept);
}

BENCHMARK(BM_BuildBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSpecctraDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildForSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndConvertSession)->Unit(benchmark::kMillisecond);

}  // namespace
