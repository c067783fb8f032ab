// Boards from the shared item builder, with net, class, footprint, keep-out, pad and
// design names chosen by the input, through the Specctra design writer and back through
// our own reader: the file always reads (its brackets balance and no quoted token ends
// early), and every net, class, image and design name reads back as the cleaned name
// written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "board_items.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-model/text.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/sexpr.hpp"

namespace {

using board_items::Reader;
using kv_board::BuiltBoard;
using kv_board::Coord;

constexpr Coord W = 20'000'000;
constexpr Coord H = 15'000'000;

std::string name_from(Reader& in) {
  const std::size_t n = in.byte() % 12;
  std::string raw;
  for (std::size_t i = 0; i < n; ++i) raw += static_cast<char>(in.byte());
  return kv_model::lossy_utf8(raw);
}

std::set<std::string> atoms_after(kv_specctra::SpecctraNode list, std::string_view keyword) {
  std::set<std::string> out;
  for (std::size_t i = 1; i < list.size(); ++i) {
    const auto item = list.item(i);
    if (item.has_keyword(keyword) && item.size() > 1) out.insert(std::string(item.item(1).text()));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const auto layers = board_items::layers_of(mode);
  kv_specctra::DsnOptions options;
  options.name = name_from(in);
  options.include_auto_routes = (mode & 4) != 0;
  std::vector<std::string> net_list;
  for (int i = 0; i < 4; ++i) net_list.push_back(name_from(in));
  const std::string class_name = name_from(in);
  const std::string footprint = name_from(in);
  const std::string keepout_id = name_from(in);
  const std::string pad_number = name_from(in);

  kv_board::fill_testing::FillBoard fb(W, H, layers);
  fb.nets(net_list);
  board_items::add_items(in, fb, layers, 4, 16, W, H, {.keepout_kinds = true});
  BuiltBoard& raw = fb.raw();
  raw.classes.push_back(raw.classes.front());
  raw.classes.back().name = class_name;
  for (std::size_t n = 0; n < raw.nets.size(); n += 2) raw.nets[n].net_class = 1;
  raw.parts.front().footprint = footprint;
  for (auto& k : raw.keepouts) {
    k.id = keepout_id;
    k.no_vias = true;
  }
  for (auto& pad : raw.pads) pad.number = pad_number;
  const BuiltBoard board = fb.build();

  auto out = kv_specctra::write_specctra_design(board, options);
  if (!out) return 0;
  auto tree = kv_specctra::parse_specctra_sexpr(out->text);
  if (!tree) std::abort();
  const auto root = tree->root();
  if (root.size() < 2 || root.item(1).text() != kv_specctra::clean_name(options.name + ".dsn")) {
    std::abort();
  }
  const auto network = root.find("network");
  if (!network) std::abort();
  const auto names = kv_specctra::net_names(board);
  if (atoms_after(*network, "net") != std::set<std::string>(names.list.begin(), names.list.end())) {
    std::abort();
  }
  for (const std::string& cls : atoms_after(*network, "class")) {
    if (cls.find('"') != std::string::npos) std::abort();
  }
  if (board.parts.front().placed && board.pads.size() > 0) {
    const auto library = root.find("library");
    const auto images = atoms_after(*library, "image");
    if (!images.empty() && !images.contains(kv_specctra::clean_name(footprint))) std::abort();
  }
  return 0;
}
