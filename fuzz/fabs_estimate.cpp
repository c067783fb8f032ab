// Board prices, assembly checks and estimates on the test profiles, with the
// options, sizes, quantities and orders the input chooses, and the impedance
// formulas and searches with doubles taken from its bytes: never a crash, an
// estimate's total is the sum of its items to the cent, a board price is
// finite, every sentence ends with a full stop.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fabs_test_profiles.hpp"
#include "kv-fabs/impedance.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/read.hpp"

namespace {

const std::vector<kv_fabs::Profile>& profiles() {
  static const std::vector<kv_fabs::Profile> all = [] {
    std::vector<kv_fabs::Profile> out;
    for (const char* name : {"brisk.json", "full.json", "house-a.json", "minimal.json"}) {
      out.push_back(fuzz_fabs::read_test_profile(name));
    }
    return out;
  }();
  return all;
}

class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::uint32_t count() {
    switch (byte() % 4) {
      case 0:
        return byte();
      case 1:
        return static_cast<std::uint32_t>(byte()) << 8 | byte();
      default: {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
      }
    }
  }
  // Mostly plausible board values, sometimes any bit pattern.
  double number() {
    static constexpr double COMMON[] = {0,  -0.0, 0.035, 0.1, 0.2, 0.8, 1,      1.6, 4.5,
                                        10, 50,   70,    100, 102, 470, 1e-300, -1,  1e300};
    const std::uint8_t kind = byte();
    if (kind < 128) return COMMON[kind % std::size(COMMON)];
    if (kind < 224) return byte() + byte() / 256.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  }
  std::string word() {
    static constexpr const char* WORDS[] = {"green", "red",  "yellow", "black", "matte-black",
                                            "hasl",  "enig", "osp",    "",      "hasl-lead-free"};
    return WORDS[byte() % std::size(WORDS)];
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

void check_sentence(const std::string& s) {
  if (s.empty() || s.back() != '.') __builtin_trap();
}

// Within cents a double holds exactly, the total is the sum of the items.
void check_total(const kv_fabs::Estimate& e) {
  double sum = 0;
  for (const kv_fabs::Item& i : e.items) sum += i.amount;
  if (std::isfinite(e.total) && std::fabs(e.total) < 1e9 &&
      std::fabs(kv_fabs::round_cents(sum) - e.total) > 1e-9) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(std::span<const std::uint8_t>(data, size));
  const std::vector<kv_fabs::Profile>& all = profiles();
  const kv_fabs::Profile& profile = all[in.byte() % all.size()];
  const kv_fabs::Process& process = profile.processes[in.byte() % profile.processes.size()];
  const kv_fabs::ProcessRef ref{&profile, &process};
  kv_fabs::Options options{in.number(), in.number(), in.number(),       in.word(),
                           in.word(),   in.word(),   in.byte() % 2 == 1};

  const auto board = kv_fabs::board_price(ref, options, {in.number(), in.number()}, in.count());
  if (board) {
    if (!std::isfinite(board->total)) __builtin_trap();
    check_total(*board);
  } else {
    check_sentence(board.error());
  }

  kv_fabs::AssemblyOrder order;
  static constexpr const char* SERVICES[] = {"economic", "standard", "prototype", "custom",
                                             "basic",    "full",     "deluxe"};
  order.service = SERVICES[in.byte() % std::size(SERVICES)];
  for (std::uint8_t sides = in.byte() % 4; sides > 0; --sides) {
    order.sides.push_back(in.byte() % 2 == 0 ? kv_fabs::Side::Top : kv_fabs::Side::Bottom);
  }
  order.size = {in.number(), in.number()};
  order.boards = in.count();
  order.smt_joints = in.count();
  order.tht_joints = in.count();
  order.parts = in.count();
  order.unique_parts = {in.count(), in.count(), in.count()};
  order.xray_parts = in.count();
  if (in.byte() % 2 == 1) order.min_pitch = in.number();
  if (in.byte() % 2 == 1) order.min_bga_pitch = in.number();
  static constexpr const char* PACKAGES[] = {"0201", "0402", "01005", "ab005",
                                             "12",   "nan1", "+4020"};
  if (in.byte() % 2 == 1) order.smallest_package = PACKAGES[in.byte() % std::size(PACKAGES)];
  for (const kv_fabs::ProcessProblem& p :
       kv_fabs::Service::check_order(profile, process, options, order)) {
    check_sentence(p.message);
  }
  const auto assembly = kv_fabs::assembly_estimate(profile, process, options, order);
  if (assembly) {
    check_total(*assembly);
  } else {
    check_sentence(assembly.error());
  }

  // The impedance functions take any doubles.
  const double a = in.number(), b = in.number(), c = in.number(), d = in.number(), e = in.number();
  if (auto z = kv_fabs::microstrip_impedance({a, b, c, d}); !z) check_sentence(z.error());
  if (auto z = kv_fabs::coupled_microstrip_impedance({a, b, c, d, e}); !z) {
    check_sentence(z.error());
  }
  if (auto w = kv_fabs::solve_microstrip_width(a, b, c, d); !w) check_sentence(w.error());
  if (auto w = kv_fabs::solve_pair_width(a, b, c, d, e); !w) check_sentence(w.error());
  return 0;
}
