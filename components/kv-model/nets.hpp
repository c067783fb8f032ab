// The entries of a design's "nets" list: a named net, an unnamed connection, or
// pins that stay unconnected. The keys an entry holds tell which.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "kv-model/ids.hpp"

namespace kv_model {

struct NamedNet {
  std::string name;
  std::vector<PinRef> pins;
  bool operator==(const NamedNet&) const = default;
};

struct ConnectNet {
  std::vector<PinRef> connect;
  bool operator==(const ConnectNet&) const = default;
};

struct NcNet {
  std::vector<PinRef> nc;
  bool operator==(const NcNet&) const = default;
};

using DesignNet = std::variant<NamedNet, ConnectNet, NcNet>;

}  // namespace kv_model
