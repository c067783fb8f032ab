// The order of an interface's signals: by the place of each signal's name in
// the type's list, then, among names the type doesn't define, by bytes;
// records with equal keys keep their order. The netlist's end signals and
// the general rule (erc/order.hpp) both sort this way, through this one
// function.
//
//   order_signals_by_place(signals, type,
//                          [](const EndSignal& s) -> std::string_view { return s.signal; });
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-library/interface.hpp"

namespace kv_circuit {

// The position of the first signal of the type whose name equals the text
// byte for byte (aliases not consulted); the signal count when none does.
std::size_t definition_position(const kv_library::InterfaceType& type, std::string_view name);

// `name_of(record)` gives a view of the record's own signal name. Each
// record's place is found once rather than at every comparison. Most lists
// are a handful of signals: their keys sit on the stack, an insertion sort
// keeps equal records in their order, and the records move into their places
// along the permutation's cycles, without a second list.
template <class Record, class NameOf>
void order_signals_by_place(std::vector<Record>& records, const kv_library::InterfaceType& type,
                            NameOf name_of) {
  const std::size_t n = records.size();
  if (n < 2) return;
  struct Keyed {
    std::size_t place;
    std::string_view name;
    std::size_t index;
  };
  auto less = [](const Keyed& a, const Keyed& b) {
    return a.place != b.place ? a.place < b.place : a.name < b.name;
  };
  auto key = [&](std::size_t i) {
    const std::string_view name = name_of(records[i]);
    return Keyed{definition_position(type, name), name, i};
  };
  constexpr std::size_t few = 16;
  if (n > few) {
    std::vector<Keyed> keyed;
    keyed.reserve(n);
    for (std::size_t i = 0; i < n; ++i) keyed.push_back(key(i));
    std::stable_sort(keyed.begin(), keyed.end(), less);
    bool sorted = true;
    for (std::size_t i = 0; i < n && sorted; ++i) sorted = keyed[i].index == i;
    if (sorted) return;
    std::vector<Record> ordered;
    ordered.reserve(n);
    for (const Keyed& k : keyed) ordered.push_back(std::move(records[k.index]));
    records = std::move(ordered);
    return;
  }
  std::array<Keyed, few> keyed;
  bool sorted = true;
  for (std::size_t i = 0; i < n; ++i) {
    const Keyed x = key(i);
    std::size_t j = i;
    for (; j > 0 && less(x, keyed[j - 1]); --j) keyed[j] = keyed[j - 1];
    if (j != i) sorted = false;
    keyed[j] = x;
  }
  if (sorted) return;
  // Place k takes the record at keyed[k].index: each cycle is walked once,
  // its first record held aside until the cycle closes.
  std::array<bool, few> placed{};
  for (std::size_t start = 0; start < n; ++start) {
    if (placed[start] || keyed[start].index == start) continue;
    Record held = std::move(records[start]);
    std::size_t at = start;
    while (true) {
      placed[at] = true;
      const std::size_t from = keyed[at].index;
      if (from == start) {
        records[at] = std::move(held);
        break;
      }
      records[at] = std::move(records[from]);
      at = from;
    }
  }
}

}  // namespace kv_circuit
