// The finisher of open connections on small boards the input shapes: two rows of 2 to 6
// header pads whose nets the input permutes, with up to 6 automatic or locked router
// tracks of those nets laid across the channel, on either layer. A long budget (small
// boards keep each run short). Never a crash; the change reads as a design change; and
// when the board before had no design-rule finding that counts, the change applied to the
// input and rebuilt brings none either, and removes only the router's unlocked tracks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board_items.hpp"
#include "kv-board/build.hpp"
#include "kv-interactive/finish.hpp"
#include "kv-model/changes.hpp"
#include "route_ladder.hpp"

namespace {

using board_items::Reader;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint32_t pads = 2 + in.byte() % 5;
  const std::uint64_t seed = in.byte();
  auto made = kv_route_ladder::channel_kernel_input(pads, 2, seed);
  if (!made) return 0;
  kv_board::BoardInput input = std::move(*made);
  std::vector<std::string> nets;
  for (const auto& [pin, net] : input.pin_nets) nets.push_back(net);
  if (nets.empty()) return 0;
  for (int k = 0; k < 6 && in.more(6); ++k) {
    const std::uint8_t net = in.byte(), flags = in.byte();
    const double x0 = (in.byte() - 128) * 0.05, y0 = (in.byte() - 128) * 0.05;
    const double x1 = (in.byte() - 128) * 0.05, y1 = (in.byte() - 128) * 0.05;
    kv_model::ResolvedTrack t;
    t.id = "r" + std::to_string(k);
    t.net = nets[net % nets.size()];
    t.layer = (flags & 1) ? kv_model::CopperLayer::Back : kv_model::CopperLayer::Front;
    t.width = 0.2;
    t.path = {kv_model::ResolvedXy{x0, y0}, kv_model::ResolvedXy{x1, y1}};
    t.auto_routed = (flags & 2) == 0;
    t.locked = (flags & 4) != 0;
    input.tracks.push_back(std::move(t));
  }

  kv_interactive::FinishRequest request;
  request.seconds = 3600;
  request.take_up = (in.byte() & 1) == 0;
  const std::atomic<bool> cancel{false};
  auto result =
      kv_interactive::finish_connections(input, kv_board::EmptyDrawings{}, request, cancel);
  if (!result) return 0;
  check(kv_model::parse_changes(result->changes).has_value());

  kv_board::FillCache cache;
  auto before = kv_interactive::refresh_board(input, kv_board::EmptyDrawings{}, cache, nullptr);
  if (!before) return 0;
  if (!kv_interactive::new_drc_findings({}, before->report.findings).empty()) return 0;
  kv_board::BoardInput work = input;
  check(kv_interactive::apply_route_changes(result->changes, work, true).has_value());
  kv_board::FillCache fresh;
  auto after = kv_interactive::refresh_board(work, kv_board::EmptyDrawings{}, fresh, nullptr);
  check(after.has_value());
  check(kv_interactive::new_drc_findings({}, after->report.findings).empty());
  const auto kept = kv_interactive::layout_item_ids(std::span(work.tracks));
  for (const auto& t : input.tracks) {
    if (!kept.contains(t.id)) check(t.auto_routed && !t.locked);
  }
  return 0;
}
