// The netlist of one circuit build: which terminals (package pins and
// single-signal block ports) are joined, what each net is called and which
// class it belongs to. A `NetlistBuilder` collects unions, name claims,
// no-connect marks and interface records from the blocks' and the design's
// net entries; `Netlist::finish` turns it into named, ordered nets.
//
//   NetlistBuilder b(expansion);
//   for (std::size_t i = 0; i < expansion.instances.size(); ++i) {
//     b.add_block_nets(i, findings);
//     b.add_block_ncs(i, findings);
//   }
//   for (const auto& net : design.nets) b.add_design_net(net, findings);
//   Netlist netlist = Netlist::finish(std::move(b), design, findings);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/report.hpp"
#include "kv-library/interface.hpp"
#include "kv-model/design.hpp"

namespace kv_library {
struct LibraryInterface;
}

namespace kv_circuit {

struct NcMark {
  std::string text;
  bool from_block = false;
  std::size_t instance = 0;  // with from_block
  std::optional<std::string> note;
};

struct NameClaim {
  std::string name;
  std::optional<std::string> alternative;
  std::size_t terminal = 0;
  std::uint64_t sequence = 0;
  NetOrigin origin = NetOrigin::design;
  std::uint8_t rank = 0;
};

// The origin that goes with a claim's rank.
NetOrigin origin_of_rank(std::uint8_t rank) noexcept;

struct DesignNetRecord {
  std::string name;
  std::vector<std::string> refs;
  std::vector<std::size_t> terminals;
  std::optional<std::size_t> net;  // set by finishing
};

using Terminals = std::vector<std::size_t>;

// A signal whose pins the pin-mux check chooses later.
struct DeferredTarget {
  std::string signal;
  std::string pin;
  std::size_t component = 0;
  std::size_t interface = 0;
};
using SignalTarget = std::variant<Terminals, DeferredTarget>;

struct EndSignal {
  std::string signal;
  SignalTarget target;
};

struct InterfaceEnd {
  std::string text;
  std::string role;
  std::string owner;
  std::string interface;
  std::vector<EndSignal> signals;
  const kv_library::InterfaceType* type = nullptr;
};

struct Unresolved {
  std::optional<std::string> message;  // none: already reported elsewhere
};

using Endpoint = std::variant<Terminals, InterfaceEnd, Unresolved>;

struct InterfaceUseRecord {
  std::string text;
  std::string owner;
  std::string interface;
  std::string role;
  std::vector<std::string> connected;
  std::vector<EndSignal> signals;
  const kv_library::InterfaceType* type = nullptr;
};

struct BusLink {
  std::string hub;
  std::string other;
  std::vector<std::string> unjoined_selects;
};

struct SignalLink {
  std::string name;
  std::string alternative;
  std::uint8_t rank = 2;
  SignalTarget hub;
  SignalTarget other;
};

// The name a connection gives its plain group, with its rank.
struct JoinName {
  std::uint8_t rank = 1;
  std::optional<std::string> name;
};

// Signals sorted by their place in the type's list; unknown names after, by bytes.
void order_interface_signals(std::vector<EndSignal>& signals,
                             const kv_library::InterfaceType& type);

// Each character of the text as a net name may hold it: lower case raised,
// letters, digits and "!+-.~" kept, anything else "_".
std::string map_net_name(std::string_view text);

// The (component, interface index) of the end's first signal left to pin
// multiplexing; none when every signal has fixed pins.
std::optional<std::pair<std::size_t, std::size_t>> first_deferred_signal(const InterfaceEnd& end);

class NetlistBuilder {
 public:
  explicit NetlistBuilder(const Expansion& expansion);

  void union_(std::span<const std::size_t> terminals);
  std::size_t root(std::size_t terminal);
  // How many groups the terminals make so far: each union that links two
  // roots makes one fewer.
  std::size_t roots() const noexcept { return roots_; }
  // An instance's pin nets resolved beforehand: the terminals of each net
  // whose every reference resolves plainly, in reference order, read from
  // the expansion and the builder's id table alone; add_block_nets then
  // only joins them.
  struct PlainNets {
    std::vector<std::size_t> terminals;
    std::vector<std::size_t> ends;  // per block net, the end of its terminals
    // Per block net, whether its list stands: a byte each, as a bit costs
    // more to set than the few bytes a block's nets take.
    std::vector<std::uint8_t> plain;
  };
  PlainNets plain_block_nets(std::size_t instance) const;
  void add_block_nets(std::size_t instance, Findings& findings);
  void add_block_nets(std::size_t instance, const PlainNets& resolved, Findings& findings);
  void add_block_ncs(std::size_t instance, Findings& findings);
  void add_design_net(const kv_model::DesignNet& net, Findings& findings);

  Endpoint resolve_design_ref(const kv_model::PinRef& ref) const;
  // As above, with the reference already printed.
  Endpoint resolve_design_ref(const kv_model::PinRef& ref, const std::string& text) const;
  Endpoint resolve_block_ref(std::size_t instance, std::string_view text,
                             bool allow_interfaces) const;

  void join(std::vector<Endpoint> ends, const JoinName& name, std::string_view prefix,
            std::uint8_t link_rank, Findings& findings, std::optional<std::string_view> place);
  void record_interface_use(const InterfaceEnd& end, const std::vector<std::string>& connected);
  // The same for an end the caller is done with: a new record takes the
  // end's texts and signals rather than copies.
  void record_interface_use(InterfaceEnd&& end, std::vector<std::string>&& connected);
  void resolve_pending_links(
      const std::function<std::optional<std::size_t>(std::size_t, std::size_t, std::string_view)>&
          lookup);
  Terminals deferred_signal_pins(std::size_t component, std::size_t interface,
                                 std::string_view signal) const;

  const Expansion& expansion() const noexcept { return *expansion_; }

  // Fields, in the order the netlist needs them. Each terminal's parent
  // among the expansion's terminals: a table each entry of which is written
  // with the builder, not cleared first.
  std::unique_ptr<std::size_t[]> parent;
  // Whether a net entry names each terminal, a byte each (as in the
  // netlist): it is set and read terminal by terminal in the build's walks,
  // where a bit's shift and mask cost more than the bytes.
  std::vector<std::uint8_t> listed;
  // Each terminal's no-connect mark as one more than its place in nc_marks,
  // zero for none: a mark is made once for all the pins of its reference,
  // and the table over the terminals stays small.
  std::vector<std::uint32_t> nc;
  std::vector<NcMark> nc_marks;
  std::vector<NameClaim> claims;
  // A deque: a link is a few hundred bytes, and a design's connects make
  // hundreds, which a growing vector would move again at every doubling.
  std::deque<SignalLink> pending_links;
  std::vector<InterfaceUseRecord> interface_uses;
  std::vector<BusLink> bus_links;
  std::vector<DesignNetRecord> design_nets;
  std::set<std::tuple<std::size_t, std::size_t, std::string>> linked_selects;
  std::uint64_t sequence = 0;
  std::map<std::pair<std::size_t, std::size_t>, std::set<std::string>> deferred_signals;

  void claim(std::string name, std::optional<std::string> alternative, std::size_t terminal,
             std::uint8_t rank);

 private:
  // join's work once it holds interfaces: `with_pins` when pin ends were
  // among them, which only makes the finding that a connect mixes the two.
  void join_interfaces(std::span<InterfaceEnd* const> ifs, bool with_pins, std::string_view prefix,
                       std::uint8_t link_rank, Findings& findings,
                       std::optional<std::string_view> place);
  // A reference's text, made only when a message or an interface end needs
  // it: the text as written, or a block's path, "/" and the text inside it.
  struct RefText {
    std::string_view head;
    std::string_view tail;
    bool inside = false;
    std::string str() const;
  };
  Endpoint component_pin(std::size_t component, const kv_model::PinSpec& spec,
                         const RefText& text) const;
  // A block pin net's terminals joined, the ports of other blocks on it
  // listed, and its name claimed.
  void join_pins(std::size_t instance, std::string_view prefix, const kv_library::BlockNet& net,
                 std::span<const std::size_t> all);
  // The terminals of the part's pins the text names (by number, or by name
  // or alias), appended; whether there were any.
  bool append_part_pins(const ExpandedPart& part, bool by_number, std::string_view pin,
                        Terminals& out) const;
  // A block net's pin reference that resolves plainly (a port with a
  // terminal, a fitted part's pins, an inner block's port), its terminals
  // appended; false, with nothing appended, for any other, which then takes
  // the whole resolution and its messages.
  bool append_block_pins(std::size_t instance, std::string_view text, Terminals& out) const;
  // The last pin text looked up on a package's index, and the positions it
  // gave: a design net names one pin of many parts on one package in a row
  // ("c0#2", "c1#2", ...). The text is a view of a reference's own, so a
  // memo lives no longer than the references it was filled from.
  struct PinsMemo {
    const PackagePinIndex* index = nullptr;
    bool by_number = false;
    std::string_view pin;
    std::span<const std::size_t> found;
  };
  // The same for a design net's reference; the package lookup asks the memo
  // first when there is one.
  bool append_design_pins(const kv_model::PinRef& ref, Terminals& out,
                          PinsMemo* memo = nullptr) const;
  // append_block_pins once the reference's part (or inner block) is found.
  bool append_child_pins(const Expanded& child, bool by_number, std::string_view pin,
                         Terminals& out) const;
  // A library block's net pin reference, read once for all the block's
  // instances, with what it named in the block's first instance: an
  // instance whose part table, part and package agree at those places takes
  // the pins found there, and any other asks the tables as above.
  struct BlockRef {
    std::string_view id;  // the part's id, or the block's own port's
    std::string_view pin;
    bool inside = false;  // a part's (or inner block's) pin, not a port of the block's own
    bool by_number = false;
    bool interface = false;  // the pin text names one of the part's interfaces
    std::uint32_t part_at = std::numeric_limits<std::uint32_t>::max();  // in the sorted parts
    const kv_library::LibraryPart* library_part = nullptr;
    const kv_library::Resolved* package = nullptr;
    const PackagePinIndex* index = nullptr;  // null: nothing kept for the pins
    std::span<const std::size_t> positions;  // the pins in the package
    // The part's place among the block's kept parts, for a reference with
    // pins kept; none for any other.
    std::uint32_t child = std::numeric_limits<std::uint32_t>::max();
    // A port is kept only when no other port of the block has its id, so
    // that being at its place makes it the first of its id.
    const kv_library::Port* port = nullptr;
    std::uint32_t port_at = 0;  // in the instance's ports
  };
  bool append_known_pins(std::size_t instance, const BlockRef& ref, Terminals& out) const;
  // Whether the part is still the one a reference kept: the same library
  // part, package and pin index.
  static bool is_kept_part(const ExpandedPart& part, const kv_library::LibraryPart* library_part,
                           const kv_library::Resolved* package, const PackagePinIndex* index);
  // A kept reference's pins on its part, which starts at `first_terminal`;
  // none (false) for a reference to an interface or to no pins.
  static bool append_kept_positions(const BlockRef& ref, std::size_t first_terminal,
                                    Terminals& out);
  // Each library block's references in net order, every net's pins one
  // after another, and each instance's block among them.
  // A part the block's references keep pins of, as its first instance
  // has it: an instance whose part at that place has the same id, library
  // part, package and index has the pins there for all of them, so an
  // instance asks each part once rather than each reference.
  struct BlockChild {
    std::string_view id;
    std::uint32_t part_at = 0;
    const kv_library::LibraryPart* library_part = nullptr;
    const kv_library::Resolved* package = nullptr;
    const PackagePinIndex* index = nullptr;
  };
  struct BlockRefs {
    const kv_library::Block* block = nullptr;
    std::vector<BlockRef> refs;
    std::vector<BlockChild> children;
    std::size_t terminals = 0;  // what the first instance's references name, for the list's room
  };
  std::vector<BlockRefs> block_refs_;
  std::vector<std::uint32_t> refs_of_;
  void read_block_refs(std::size_t instance);
  Endpoint part_interface(std::size_t component, std::size_t interface, const RefText& text) const;
  Endpoint block_port(std::size_t instance, const kv_model::PinSpec& spec,
                      const RefText& text) const;
  Endpoint interface_port(std::size_t instance, std::size_t port, const RefText& text) const;

  const Expansion* expansion_;
  std::size_t roots_ = 0;
  // The signal pairs of two roles of an interface type, asked of the type
  // once for each type and role pair: a design's many connects of one type
  // meet few role pairs. A reference into the list holds until the next ask.
  using RolePairs = std::expected<std::vector<std::pair<std::string, std::string>>, std::string>;
  // What a pair's nets are called by, made with the pairs: each signal's
  // text as a net name, and whether the first is a bus's select line.
  struct PairNames {
    std::string a;
    std::string b;
    bool select = false;
  };
  struct RoleLink {
    const kv_library::InterfaceType* type = nullptr;
    std::string a;
    std::string b;
    RolePairs pairs;
    std::vector<PairNames> names;  // one for each pair
  };
  std::vector<RoleLink> role_links_;
  // The library's interface of each type text asked for, found once: a
  // build's interface ends name few types, and the library's lookup makes
  // a key text each time.
  mutable std::deque<std::pair<std::string, const kv_library::LibraryInterface*>>
      library_interfaces_;
  // A part interface's signals in their order, with the package's pin
  // positions and no part named in the deferred ones, made once for each
  // library part, package and interface: a design's copies of one part
  // share it, and an end copies it and adds its part. An entry is never
  // changed once made, and a reference to it holds as the list grows.
  struct InterfaceShape {
    const kv_library::LibraryPart* part = nullptr;
    const kv_library::Resolved* package = nullptr;
    std::size_t interface = 0;
    std::vector<EndSignal> signals;
  };
  mutable std::deque<InterfaceShape> interface_shapes_;
  // A block port's signal names as an interface end of its type holds them,
  // in the port's order, and the order the end's signals are sorted into
  // (each place's signal, by its place in the port's list; empty when they
  // stay as they are): made once for each port and type, as every instance
  // of the block names the same signals. A reference holds as the list grows.
  struct PortShape {
    const kv_library::Port* port = nullptr;
    const kv_library::InterfaceType* type = nullptr;
    std::vector<std::string> canonical;
    std::vector<std::uint32_t> order;
  };
  mutable std::deque<PortShape> port_shapes_;
  const PortShape& port_shape(const kv_library::Port& port,
                              const kv_library::InterfaceType& type) const;
  const std::vector<EndSignal>& interface_shape(const ExpandedPart& part, std::size_t interface,
                                                const kv_library::InterfaceType& type) const;
  const kv_library::LibraryInterface* library_interface(std::string_view type) const;
  const RoleLink& role_pairs(const kv_library::InterfaceType& type, std::string_view a,
                             std::string_view b);
  // Each interface-use record's position, found by the hash of its owner, a
  // NUL and its interface (the record's key) in an open-addressed table at
  // most half full, then checked against the record: a connect finds its
  // record without a walk over every use, and no key text is made.
  struct UseSlot {
    std::uint64_t hash = 0;  // zero: empty
    std::size_t use = 0;
  };
  std::vector<UseSlot> use_slots_;
  std::size_t use_count_ = 0;
  // The design's ids, each instance's parts and each instance's ports (the
  // first of an id), in one open-addressed table made with the builder: the
  // expansion is complete by then, and the table holds views of its ids.
  // A slot holds only plain words, so the table is made without a pass
  // that clears every field: only the hashes are cleared.
  struct IdSlot {
    std::uint64_t hash;  // zero: empty
    const char* id;
    std::uint32_t id_size;
    std::uint32_t scope;  // 0 the design; 1 + 2i instance i's parts; 2 + 2i its ports
    std::uint32_t index;  // what the id became (a port's index for a port)
    Expanded::Kind kind;
  };
  std::unique_ptr<IdSlot[]> ids_;
  std::size_t id_mask_ = 0;  // the table's size less one
  std::optional<Expanded> find_id(std::size_t scope, std::string_view id) const;
  // An instance's port (the first of an id) and part by id.
  std::optional<std::size_t> port_of(std::size_t instance, std::string_view id) const;
  std::optional<Expanded> part_of(std::size_t instance, std::string_view id) const;
};

struct NetRecord {
  std::string name;
  std::vector<std::pair<std::size_t, std::size_t>> members;  // component, pin
  std::vector<std::pair<std::size_t, std::size_t>> ports;    // instance, port
  std::string class_ = "default";
  std::optional<NcMark> nc;
  NetOrigin origin = NetOrigin::design;
};

// The order a net's members are listed in is first their parts' order: by
// designator, then path, parts of one key sharing a rank. It reads only the
// expansion's parts, once their designators are given.
struct PartOrder {
  std::vector<std::size_t> part_rank;      // per part
  std::vector<std::size_t> parts_by_rank;  // the parts, sorted
  std::size_t ranks = 0;                   // how many ranks the parts take
};
PartOrder order_parts(const Expansion& ex);

struct Netlist {
  std::vector<NetRecord> nets;
  std::vector<std::optional<std::size_t>> terminal_net;
  // Whether each terminal's net or group carries a no-connect mark (the
  // mark itself is its net record's). A byte each, like `listed`.
  std::vector<std::uint8_t> terminal_nc;
  std::vector<std::size_t> terminal_group;
  std::vector<std::size_t> group_pins;
  std::vector<std::size_t> group_ports;
  std::vector<std::uint8_t> listed;
  std::vector<DesignNetRecord> design_nets;
  std::vector<InterfaceUseRecord> interface_uses;
  std::vector<BusLink> bus_links;

  static Netlist finish(NetlistBuilder builder, const kv_model::Design& design, Findings& findings);
  // The same with the parts' order made beforehand (order_parts of the
  // builder's expansion as it stands).
  static Netlist finish(NetlistBuilder builder, const kv_model::Design& design, Findings& findings,
                        PartOrder parts);
};

// Derived names of nets nobody named.
std::optional<std::string> port_net_name(
    const Expansion& ex, const std::vector<std::pair<std::size_t, std::size_t>>& ports);
// "NET" and the net's index in the netlist when it has no pins.
std::string pin_net_name(const Expansion& ex,
                         const std::vector<std::pair<std::size_t, std::size_t>>& pins,
                         std::size_t index);
// The first class, in design order, with an entry that matches the whole name
// ("*" any run, "?" one character); "default" when none does.
std::string net_class_of(const std::vector<kv_model::NetClass>& classes, const std::string& name);
std::weak_ordering compare_pin_terminals(const Expansion& ex, std::pair<std::size_t, std::size_t> a,
                                         std::pair<std::size_t, std::size_t> b);
void check_shorts(const Netlist& netlist, Findings& findings);
void check_net_classes(const Netlist& netlist, const kv_model::Design& design, Findings& findings);

}  // namespace kv_circuit
