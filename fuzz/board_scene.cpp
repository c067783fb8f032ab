// The board scene of generated boards with their fills: the input chooses the seed, the
// size, layer count and part count of the board and moves a few pads and vias anywhere,
// even metres out. Then build_scene: never a crash, and either a record that reads back
// by the front end's rules (magic, lengths, zero padding, array sizes from every
// descriptor, runs summing to the triangles, owners inside their lists, indices inside
// their vertices, nothing trailing) or one sentence of the scene's own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kv-board/connectivity.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/scene.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-json/parse.hpp"

namespace {

using namespace kv_board;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t word() { return static_cast<std::uint32_t>(byte() | (byte() << 8)); }
};

Point moved(Point p, Coord dx, Coord dy) {
  return {p.x + dx, p.y + dy};
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Record {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
  template <class T>
  std::vector<T> take(std::uint64_t n) {
    check(at % 4 == 0 && at + n * sizeof(T) <= bytes.size());
    std::vector<T> out(n);
    if (n != 0) std::memcpy(out.data(), bytes.data() + at, n * sizeof(T));
    at += n * sizeof(T);
    return out;
  }
  void pad() {
    while (at % 4 != 0) {
      check(at < bytes.size() && bytes[at] == 0);
      ++at;
    }
  }
};

std::uint64_t u64(const kv_json::Object& o, const char* key) {
  const kv_json::Value* v = o.find(key);
  check(v != nullptr && v->is_u64());
  return v->as_u64();
}

std::uint64_t list_size(const kv_json::Object& header, const kv_json::Value* owners) {
  if (owners == nullptr || !owners->is_string()) return 0;
  std::string word = owners->string();
  if (word == "designators") word = "components";
  const kv_json::Value* list = header.find(word);
  return list != nullptr && list->is_array() ? list->array().size() : 0;
}

void check_owner(std::uint32_t owner, std::uint64_t size) {
  check(owner == NO_OWNER || owner < size);
}

void check_record(const std::vector<std::uint8_t>& bytes) {
  check(bytes.size() >= 8 && std::memcmp(bytes.data(), "KVB1", 4) == 0);
  std::uint32_t length = 0;
  std::memcpy(&length, bytes.data() + 4, 4);
  check(8 + std::uint64_t{length} <= bytes.size());
  auto parsed = kv_json::parse_json_value(
      std::string_view(reinterpret_cast<const char*>(bytes.data()) + 8, length));
  check(parsed.has_value() && parsed->is_object());
  const kv_json::Object& header = parsed->object();
  Record r{bytes, 8 + std::size_t{length}};
  r.pad();
  for (const kv_json::Value& info : header.find("meshes")->array()) {
    const auto& o = info.object();
    const std::uint64_t R = u64(o, "ringVertices"), G = u64(o, "rings"), C = u64(o, "capsules"),
                        K = u64(o, "capsuleVertices"), N = u64(o, "runs");
    const std::uint64_t V = u64(o, "vertices") - R - K;
    const std::uint64_t T = u64(o, "triangles") - (R - 2 * G) - (K - 2 * C);
    const bool index16 = o.find("index16")->as_bool();
    check(index16 == (V <= 65'536));
    const std::uint64_t owners = list_size(header, o.find("owners"));
    r.take<float>(2 * R);
    r.take<float>(2 * V);
    const auto starts = r.take<std::uint32_t>(G);
    for (std::size_t i = 0; i < G; ++i) check((i + 1 < G ? starts[i + 1] : R) >= starts[i] + 3);
    for (auto w : r.take<std::uint32_t>(G)) check_owner(w, owners);
    const auto caps = r.take<float>(5 * C);
    for (auto w : r.take<std::uint32_t>(C)) check_owner(w, owners);
    const auto segments = r.take<std::uint16_t>(C);
    r.pad();
    std::uint64_t drawn = 0;
    for (std::size_t i = 0; i < C; ++i) {
      check(segments[i] >= 2 && segments[i] <= 8'192);
      const bool disc = caps[5 * i] == caps[5 * i + 2] && caps[5 * i + 1] == caps[5 * i + 3];
      drawn += 2 * std::uint64_t{segments[i]} + (disc ? 0 : 2);
    }
    check(drawn == K);
    if (index16) {
      for (auto i : r.take<std::uint16_t>(3 * T)) check(i < V);
      r.pad();
    } else {
      for (auto i : r.take<std::uint32_t>(3 * T)) check(i < V);
    }
    const auto runs = r.take<std::uint32_t>(2 * N);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < N; ++i) {
      check_owner(runs[2 * i], owners);
      sum += runs[2 * i + 1];
    }
    check(sum == T);
  }
  for (const kv_json::Value& info : header.find("strips")->array()) {
    const auto& o = info.object();
    const std::uint64_t P = u64(o, "points"), S = u64(o, "strips");
    const std::uint64_t owners = list_size(header, o.find("owners"));
    r.take<float>(2 * P);
    for (auto s : r.take<std::uint32_t>(S)) check(s < P);
    for (auto w : r.take<std::uint32_t>(S)) check_owner(w, owners);
  }
  check(r.at == bytes.size());
}

bool scene_sentence(const std::string& m) {
  for (const char* start : {"The board is too detailed to draw: ", "Something on the board lies ",
                            "The board scene's header", "A shape of the board scene: ",
                            "An arc of the board scene: ", "A pour of the board scene: "}) {
    if (m.starts_with(start)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  fill_testing::GeneratedBoard g;
  const std::uint32_t seed = in.word();
  const std::uint8_t shape = in.byte();
  g.layers = (shape & 3) == 0 ? 1 : (shape & 3) == 3 ? 4 : 2;
  g.parts = 1 + (shape >> 2) % 12;
  g.second_zone = (shape & 0x80) != 0;
  BuiltBoard board = fill_testing::generated_board(seed, g);
  // Moves: a pad or via by up to ±3.2 m on each axis.
  for (int moves = in.byte() % 4; moves > 0; --moves) {
    const std::uint8_t which = in.byte();
    const Coord dx = (static_cast<Coord>(in.word()) - 32'768) * 100'000;
    const Coord dy = (static_cast<Coord>(in.word()) - 32'768) * 100'000;
    if ((which & 1) != 0 && !board.vias.empty()) {
      auto& at = board.vias[which % board.vias.size()].position;
      at = moved(at, dx, dy);
    } else if (!board.pads.empty()) {
      BoardPad& pad = board.pads[which % board.pads.size()];
      pad.position = moved(pad.position, dx, dy);
      if (auto* p = std::get_if<Point>(&pad.stroke.shape)) *p = moved(*p, dx, dy);
      if (auto* s = std::get_if<kv_geom::Segment>(&pad.stroke.shape)) {
        s->a = moved(s->a, dx, dy);
        s->b = moved(s->b, dx, dy);
      }
    }
  }
  FillCache cache;
  auto fills = fill_board(board, cache, nullptr);
  const std::vector<ZoneFill>* given = fills ? &*fills : nullptr;
  const Connectivity connectivity = board_connectivity(board, given);
  auto record = build_scene(board, given, connectivity);
  if (record) {
    check_record(*record);
  } else {
    check(scene_sentence(record.error()));
  }
  return 0;
}
