// Groups laid out through membership and the central layout, and as whole
// layouts, with both mirror flags: never a crash or a generator fault,
// host_of stays a forest, every satellite and central part is a member, an
// asked orientation is the same in both mirror runs, every box and label point
// is finite and placed parts are members, and a second run is equal. With the first byte odd the
// input builds a model directly: random classes, nets and drawings, long
// two-pin chains onto transistor gates and pull-downs back up the chain, and
// links; otherwise the designs of the model's generator go through the
// circuit build first.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-schematic/cluster.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/model.hpp"
#include "schematic_designs.hpp"

namespace {

using namespace kv_schematic;
using kv_circuit::NetKind;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

struct Run {
  std::map<std::size_t, HostPin> host_of;
  std::vector<std::size_t> central;
  std::map<std::size_t, Orientation> orientations;
  std::set<std::size_t> done_nets;
  std::set<PinRef> done_pins;
  CentralLayout layout;
  bool operator==(const Run&) const = default;
};

Run run_group(const SchematicModel& m, std::size_t g, bool mirror) {
  PlacementState st = new_placement_state(m, g, false);
  assign_membership(st);
  check_placement_state(st);
  Run r;
  r.layout = lay_out_central(st, mirror);
  check_placement_state(st);
  for (const auto& [s, h] : st.host_of) {
    if (h.host_pin >= m.parts[h.host].symbol.pins.size() || h.pin >= m.parts[s].symbol.pins.size())
      fail("a host pin outside its part");
  }
  r.host_of = st.host_of;
  r.central = st.central;
  r.orientations = st.orientations;
  r.done_nets = st.done_nets;
  r.done_pins = st.done_pins;
  return r;
}

bool finite(const GridBox& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y);
}

void check_layout(const SchematicModel& m, std::size_t g, const GroupLayout& l) {
  for (const GridBox& b : l.boxes)
    if (!finite(b)) fail("a box that is not finite");
  for (const auto& [p, _] : l.positions)
    if (p >= m.parts.size() || m.part_group[p] != g) fail("a placed part outside the group");
  for (const PlacedLabel& a : l.attachments)
    if (a.net >= m.nets.size()) fail("a label on no net");
  for (const LabelGroup& lg : l.label_groups)
    for (std::size_t i : lg.labels)
      if (i >= l.attachments.size()) fail("a label group member past the labels");
}

void check_model(const SchematicModel& m) {
  for (std::size_t g = 0; g < m.groups.size(); ++g) {
    const GroupLayout plain_layout = place_clusters(m, g, false);
    const GroupLayout mirrored_layout = place_clusters(m, g, true);
    check_layout(m, g, plain_layout);
    check_layout(m, g, mirrored_layout);
    if (!(place_clusters(m, g, true) == mirrored_layout)) fail("a second layout differs");
    const Run plain = run_group(m, g, false);
    const Run mirrored = run_group(m, g, true);
    if (!(run_group(m, g, false) == plain)) fail("a second run differs");
    if (plain.host_of != mirrored.host_of) fail("membership depends on the mirror flag");
    for (const auto& [p, o] : plain.orientations) {
      const ModelPart& mp = m.parts[p];
      if (mp.rotate_given == 1 && !(mirrored.orientations.at(p) == o))
        fail("an asked orientation changed with the mirror flag");
    }
  }
}

void design_case(const std::uint8_t* data, std::size_t size) {
  const std::string text = schematic_designs::design_text(data, size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return;
  auto design = kv_model::parse_design(*value);
  if (!design) design = kv_model::read_design(*value);
  if (!design) return;
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(*design, library());
  check_model(build_schematic_model(circuit, library(), design->schematic, false));
}

void model_case(schematic_designs::Choices& in) {
  SchematicModel m;
  const unsigned n_nets = 1 + in.pick(12);
  for (unsigned i = 0; i < n_nets; ++i) {
    ModelNet n;
    n.name = n.label = "N" + std::to_string(i);
    n.kind = NetKind(in.pick(3));
    n.drawn = NetDrawing(in.pick(4) == 0 ? in.pick(3) : 0);
    m.nets.push_back(n);
  }
  const auto add_part = [&](std::uint8_t cls, std::vector<std::optional<std::size_t>> nets,
                            std::vector<std::string> names) {
    ModelPart p;
    p.path = "p" + std::to_string(m.parts.size());
    p.designator = p.path;
    p.symbol.kind = cls;
    p.index = m.parts.size();
    for (std::size_t k = 0; k < nets.size(); ++k) {
      InstancePin ip;
      ip.number = std::to_string(k + 1);
      ip.name = k < names.size() ? names[k] : "P" + std::to_string(k);
      ip.side = PinSide(in.pick(4));
      ip.x = std::int32_t(in.pick(9)) - 4;
      ip.y = std::int32_t(in.pick(9)) - 4;
      p.symbol.pins.push_back(ip);
      p.pin_nets.push_back(nets[k]);
      p.pin_nc.push_back(false);
      p.stacked_on.push_back(k > 0 && in.pick(8) == 0 ? std::optional<std::size_t>(0) : std::nullopt);
    }
    p.rotate_given = std::uint8_t(in.pick(3));
    p.turns = std::uint8_t(in.pick(4));
    p.mirror = in.pick(2) != 0;
    m.parts.push_back(std::move(p));
    return m.parts.size() - 1;
  };
  const auto some_net = [&]() -> std::optional<std::size_t> {
    const unsigned v = in.pick(n_nets + 1);
    return v == n_nets ? std::nullopt : std::optional<std::size_t>(v);
  };
  const auto new_net = [&](NetKind kind) {
    ModelNet n;
    n.name = n.label = "X" + std::to_string(m.nets.size());
    n.kind = kind;
    m.nets.push_back(n);
    return m.nets.size() - 1;
  };
  for (unsigned i = 0, n = in.pick(10); i < n; ++i) {
    const std::uint8_t cls = std::uint8_t(in.pick(16));
    std::vector<std::optional<std::size_t>> nets;
    for (unsigned k = 0, np = 1 + in.pick(cls < 4 ? 8 : 3); k < np; ++k) nets.push_back(some_net());
    add_part(cls, nets, {"VDD", "GND", "G", "VDDA", "XIN", "B"});
  }
  // Long chains onto transistor gates, with parts joining the gate net back
  // to nets up the chain.
  for (unsigned c = 0, nc = in.pick(3); c < nc; ++c) {
    std::size_t prev = some_net().value_or(0);
    std::vector<std::size_t> chain_nets{prev};
    for (unsigned k = 0, len = in.pick(50); k < len; ++k) {
      const std::size_t next = new_net(NetKind::signal);
      add_part(std::uint8_t(4 + in.pick(4)), {prev, next}, {});
      prev = next;
      chain_nets.push_back(next);
    }
    const std::size_t src = chain_nets[in.pick(unsigned(chain_nets.size()))];
    add_part(SymbolClass::transistor, {some_net(), prev, src}, {"D", "G", "S"});
    for (unsigned k = 0, nb = in.pick(4); k < nb; ++k)
      add_part(SymbolClass::resistor, {prev, chain_nets[in.pick(unsigned(chain_nets.size()))]}, {});
  }
  if (m.parts.empty()) return;
  for (std::size_t p = 0; p < m.parts.size(); ++p)
    for (std::size_t k = 0; k < m.parts[p].pin_nets.size(); ++k)
      if (m.parts[p].pin_nets[k]) m.nets[*m.parts[p].pin_nets[k]].members.push_back({p, k});
  // One or two groups, some parts outside any.
  m.groups.resize(1 + in.pick(2));
  m.part_group.assign(m.parts.size(), NO_GROUP);
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    const unsigned g = in.pick(unsigned(m.groups.size()) + 1);
    if (g == m.groups.size() && in.pick(2)) continue;
    const std::size_t gi = g % m.groups.size();
    m.groups[gi].parts.push_back(p);
    m.part_group[p] = gi;
  }
  for (auto& g : m.groups) {
    if (!g.parts.empty() && in.pick(2)) g.anchor = g.parts[in.pick(unsigned(g.parts.size()))];
    for (unsigned k = 0, nl = in.pick(3); k < nl && !g.parts.empty(); ++k) {
      GroupLink l;
      l.satellite = g.parts[in.pick(unsigned(g.parts.size()))];
      l.host = g.parts[in.pick(unsigned(g.parts.size()))];
      for (unsigned h = 0, nh = in.pick(4); h < nh; ++h) l.host_pins.push_back(in.pick(10));
      g.links.push_back(l);
    }
  }
  check_model(m);
}

}  // namespace

// The built-in library (every part checked) takes minutes of CPU in this instrumented
// build; it is built here, before the per-input time limit starts counting.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)library();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  try {
    if (data[0] & 1) {
      schematic_designs::Choices in(data + 1, size - 1);
      model_case(in);
    } else {
      design_case(data + 1, size - 1);
    }
  } catch (const GeneratorFault& f) {
    fail(std::string("generator fault: ") + f.what());
  }
  return 0;
}
