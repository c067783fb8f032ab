// The whole-design check on the fixture designs after edits the input chooses:
// items dropped, repeated, reordered or multiplied past their limits; ids, names,
// nets, layers, counts, texts and numbers set, each made through the model's own
// parsers as a reader or a change would make it. Then, after trimming: no crash,
// the same list on a second call, every message a sentence, and when every number
// is finite, the design written and read back (reader, then trim) gives the same
// list again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/value.hpp"
#include "kv-model/check.hpp"
#include "kv-model/design.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/layers.hpp"
#include "kv-model/text.hpp"
#include "kv-model/write_design.hpp"

namespace {

using namespace kv_model;

std::vector<Design> load_fixtures() {
  std::vector<Design> designs;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(KV_DESIGN_FIXTURES)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto value = kv_json::parse_json_value(text.str());
    if (!value) __builtin_trap();
    auto design = read_design_tracked(*value);
    if (!design) __builtin_trap();
    designs.push_back(std::move(*design));
  }
  if (designs.empty()) __builtin_trap();
  return designs;
}

const std::vector<Design>& fixtures() {
  static const std::vector<Design> designs = load_fixtures();
  return designs;
}

// Words that meet the fixtures' ids, nets and layers, so edits reach the paths
// where references resolve, collide or just miss.
constexpr std::string_view WORDS[] = {
    "",       "r1",      "mcu",     "can",   "ldo",      "j_usb",   "r_led",          "led_ok",
    "h1",     "j_can",   "r_term",  "GND",   "VBUS",     "LED",     "CANH",           "default",
    "power",  "usb",     "pi",      "w",     "t1",       "v1",      "logo",           "mcu/xtal",
    "ldo/u1", "can/x/y", "F.Cu",    "B.Cu",  "In1.Cu",   "In2.Cu",  "F.Paste",        "Edge.Cuts",
    "USB_D*", "R1",      "U1",      "C2040", "resistor", "led",     "jlcpcb/2-layer", "a b",
    "7seg",   "12",      "mcu.GND", "mcu#3", "ldo.VIN",  "r_led#1", "x\ny",           "\t",
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u16() { return static_cast<std::uint32_t>(byte()) << 8 | byte(); }
  std::size_t index(std::size_t count) { return count == 0 ? 0 : u16() % count; }

  // A text as a reader could give it: valid UTF-8 (ill-formed bytes become U+FFFD),
  // or one of the words above.
  std::string text() {
    const std::uint8_t head = byte();
    if (head & 0x80) return std::string(WORDS[head % std::size(WORDS)]);
    const std::size_t length = head;
    std::string raw;
    for (std::size_t i = 0; i < length && !done(); ++i) raw += static_cast<char>(byte());
    std::string out;
    for (std::size_t at = 0; at < raw.size();) {
      const Utf8Char c = decode_utf8(raw, at);
      append_utf8(out, c.code);
      at += c.size;
    }
    return out;
  }

  // A plain number: small whole and half values mostly, any double sometimes
  // (NaN and the infinities included, as a program may hold them).
  double number() {
    const std::uint8_t kind = byte();
    if (kind < 200) return (static_cast<double>(u16()) - 32768.0) / 2.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  std::optional<PartPath> part_path() {
    auto path = parse_part_path(text());
    if (!path) return std::nullopt;
    return std::move(*path);
  }
  std::optional<PinRef> pin_ref() {
    auto ref = parse_pin_ref(text());
    if (!ref) return std::nullopt;
    return std::move(*ref);
  }
  std::optional<CopperLayer> copper_layer() {
    auto layer = CopperLayer::parse(text());
    if (!layer) return std::nullopt;
    return *layer;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Drop, repeat, swap, or (once per input) multiply an item up to a count a little
// past the list's limit (`cap`), which keeps each run quick.
template <class T>
void edit_list(std::vector<T>& list, Input& in, bool& grown, std::size_t cap) {
  const std::uint8_t op = in.byte() % 4;
  if (list.empty()) return;
  const std::size_t i = in.index(list.size());
  switch (op) {
    case 0:
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    case 1: {
      T copy = list[i];
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::move(copy));
      break;
    }
    case 2:
      std::swap(list[i], list[in.index(list.size())]);
      break;
    default: {
      // Rare, since a long list makes a slow run.
      if (grown || in.byte() >= 32) return;
      const std::size_t target = in.u16() % (cap + 1);
      if (target <= list.size()) return;
      grown = true;
      const T copy = list[i];
      list.resize(target, copy);
    }
  }
}

template <class Map>
void drop_entry(Map& map, Input& in) {
  if (map.empty()) return;
  auto it = map.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(in.index(map.size())));
  map.erase(it);
}

template <class T>
T* pick(std::vector<T>& list, Input& in) {
  if (list.empty()) return nullptr;
  return &list[in.index(list.size())];
}

std::vector<PartPath>* constraint_parts(PlacementConstraint& c) {
  return std::visit(
      [](auto& kind) -> std::vector<PartPath>* {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, GroupConstraint>) {
          return &kind.group;
        } else if constexpr (std::is_same_v<K, NearConstraint> ||
                             std::is_same_v<K, AwayConstraint>) {
          return nullptr;
        } else {
          return &kind.parts;
        }
      },
      c.kind);
}

std::vector<PinRef>& net_pins(DesignNet& net) {
  if (auto* named = std::get_if<NamedNet>(&net)) return named->pins;
  if (auto* connect = std::get_if<ConnectNet>(&net)) return connect->connect;
  return std::get<NcNet>(net).nc;
}

void edit_lists(Design& d, Input& in, bool& grown) {
  Layout& l = d.layout;
  switch (in.byte() % 18) {
    case 0:
      edit_list(d.brief, in, grown, 60);
      break;
    case 1:
      edit_list(d.parameters, in, grown, 110);
      break;
    case 2:
      edit_list(d.blocks, in, grown, 210);
      break;
    case 3:
      edit_list(d.parts, in, grown, 1010);
      break;
    case 4:
      edit_list(d.nets, in, grown, 2010);
      break;
    case 5:
      if (auto* net = pick(d.nets, in)) edit_list(net_pins(*net), in, grown, 1010);
      break;
    case 6:
      if (d.board) edit_list(d.board->cutouts, in, grown, 210);
      break;
    case 7:
      if (d.board) edit_list(d.board->net_classes, in, grown, 60);
      break;
    case 8:
      edit_list(l.constraints, in, grown, 510);
      break;
    case 9:
      edit_list(l.tracks, in, grown, 2010);
      break;
    case 10:
      if (auto* track = pick(l.tracks, in)) edit_list(track->path, in, grown, 20010);
      break;
    case 11:
      edit_list(l.vias, in, grown, 10010);
      break;
    case 12:
      edit_list(l.zones, in, grown, 110);
      break;
    case 13:
      edit_list(l.keepouts, in, grown, 210);
      break;
    case 14:
      edit_list(l.graphics, in, grown, 1010);
      break;
    case 15:
      edit_list(d.checks.waived, in, grown, 1010);
      break;
    case 16:
      edit_list(d.assembly.exclude, in, grown, 50);
      break;
    default:
      switch (in.byte() % 6) {
        case 0:
          drop_entry(d.pinmux, in);
          break;
        case 1:
          drop_entry(d.designators, in);
          break;
        case 2:
          drop_entry(l.place, in);
          break;
        case 3:
          drop_entry(l.legends, in);
          break;
        case 4:
          drop_entry(d.schematic.at, in);
          break;
        default:
          drop_entry(d.assembly.rotations, in);
          break;
      }
  }
}

void set_text(Design& d, Input& in) {
  Layout& l = d.layout;
  const std::uint8_t target = in.byte() % 32;
  std::string text = in.text();
  switch (target) {
    case 0:
      d.title = std::move(text);
      break;
    case 1:
      if (auto* item = pick(d.brief, in)) item->id = std::move(text);
      break;
    case 2:
      if (auto* item = pick(d.brief, in)) item->text = std::move(text);
      break;
    case 3:
      if (auto* p = pick(d.parameters, in)) p->id = std::move(text);
      break;
    case 4:
      if (auto* p = pick(d.parameters, in)) p->label = std::move(text);
      break;
    case 5:
      if (auto* b = pick(d.blocks, in)) b->id = std::move(text);
      break;
    case 6:
      if (auto* b = pick(d.blocks, in)) b->block = std::move(text);
      break;
    case 7:
      if (auto* b = pick(d.blocks, in)) {
        (in.byte() & 1 ? b->name : b->note) = std::move(text);
      }
      break;
    case 8:
      if (auto* b = pick(d.blocks, in)) {
        const std::string name = in.text();
        if (in.byte() & 1) {
          b->params[name] = std::move(text);
        } else {
          b->params[name] = in.number();
        }
      }
      break;
    case 9:
      if (auto* p = pick(d.parts, in)) p->id = std::move(text);
      break;
    case 10:
      if (auto* p = pick(d.parts, in)) p->part = std::move(text);
      break;
    case 11:
      if (auto* p = pick(d.parts, in)) {
        switch (in.byte() % 4) {
          case 0:
            p->value = std::move(text);
            break;
          case 1:
            p->package = std::move(text);
            break;
          case 2:
            p->name = std::move(text);
            break;
          default:
            p->note = std::move(text);
        }
      }
      break;
    case 12:
      if (auto* p = pick(d.parts, in)) {
        switch (in.byte() % 3) {
          case 0:
            p->sourcing.lcsc = std::move(text);
            break;
          case 1:
            p->sourcing.mpn = std::move(text);
            break;
          default:
            p->sourcing.manufacturer = std::move(text);
        }
      }
      break;
    case 13:
      if (auto* p = pick(d.parts, in)) p->attributes[std::move(text)] = in.text();
      break;
    case 14:
      if (auto* net = pick(d.nets, in)) {
        if (auto* named = std::get_if<NamedNet>(net)) named->name = std::move(text);
      }
      break;
    case 15:
      if (d.board) {
        if (auto* c = pick(d.board->cutouts, in)) c->id = std::move(text);
      }
      break;
    case 16:
      if (d.board) {
        if (auto* c = pick(d.board->net_classes, in)) {
          if (in.byte() & 1) {
            c->id = std::move(text);
          } else {
            c->nets.push_back(std::move(text));
          }
        }
      }
      break;
    case 17:
      if (d.board) d.board->process = std::move(text);
      break;
    case 18:
      if (auto* c = pick(l.constraints, in)) c->id = std::move(text);
      break;
    case 19:
      if (auto* t = pick(l.tracks, in)) (in.byte() & 1 ? t->id : t->net) = std::move(text);
      break;
    case 20:
      if (auto* v = pick(l.vias, in)) (in.byte() & 1 ? v->id : v->net) = std::move(text);
      break;
    case 21:
      if (auto* z = pick(l.zones, in)) {
        switch (in.byte() % 3) {
          case 0:
            z->id = std::move(text);
            break;
          case 1:
            z->net = std::move(text);
            break;
          default:
            z->name = std::move(text);
        }
      }
      break;
    case 22:
      if (auto* k = pick(l.keepouts, in)) {
        if (in.byte() & 1) {
          k->id = std::move(text);
        } else {
          k->name = std::move(text);
        }
      }
      break;
    case 23:
      if (auto* g = pick(l.graphics, in)) {
        if (in.byte() & 1) {
          g->id = std::move(text);
        } else if (auto* t = std::get_if<TextGraphic>(&g->shape)) {
          t->text = std::move(text);
        } else if (auto* s = std::get_if<SvgGraphic>(&g->shape)) {
          s->asset = std::move(text);
        }
      }
      break;
    case 24:
      if (auto* w = pick(d.checks.waived, in)) (in.byte() & 1 ? w->id : w->note) = std::move(text);
      break;
    case 25:
      if (!d.designators.empty()) {
        auto it = d.designators.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(in.index(d.designators.size())));
        it->second = std::move(text);
      }
      break;
    case 26:
      if (!d.pinmux.empty()) {
        auto it = d.pinmux.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(in.index(d.pinmux.size())));
        if (auto pin = parse_pin_spec(in.text())) it->second[std::move(text)] = std::move(*pin);
      }
      break;
    case 27:
      if (auto path = in.part_path()) l.legends[*path][std::move(text)].text = in.text();
      break;
    case 28:
      d.schematic.draw[std::move(text)] = Draw::wire;
      break;
    case 29:
      if (auto* net = pick(d.nets, in)) {
        if (auto* named = std::get_if<NamedNet>(net)) named->name = std::move(text);
      }
      break;
    case 30:
      if (auto* b = pick(d.blocks, in)) {
        if (auto path = parse_part_path(text)) {
          PartOverride& o = b->overrides[*path];
          if (in.byte() & 1) o.value = in.text();
        }
      }
      break;
    default:
      if (auto* p = pick(d.parts, in)) p->package = std::move(text);
  }
}

void set_reference(Design& d, Input& in) {
  Layout& l = d.layout;
  switch (in.byte() % 12) {
    case 0:
      if (auto* net = pick(d.nets, in)) {
        if (auto ref = in.pin_ref()) net_pins(*net).push_back(std::move(*ref));
      }
      break;
    case 1:
      if (auto ref = in.pin_ref()) {
        if (auto pin = parse_pin_spec(in.text())) d.pinmux[*ref][in.text()] = std::move(*pin);
      }
      break;
    case 2:
      if (auto path = in.part_path()) d.designators[*path] = in.text();
      break;
    case 3:
      if (auto path = in.part_path()) l.place[*path] = Placement{};
      break;
    case 4:
      if (auto path = in.part_path()) l.designators[*path].hidden = true;
      break;
    case 5:
      if (auto* c = pick(l.constraints, in)) {
        if (auto path = in.part_path()) {
          if (auto* parts = constraint_parts(*c)) {
            parts->push_back(std::move(*path));
          } else if (auto* near = std::get_if<NearConstraint>(&c->kind)) {
            (in.byte() & 1 ? near->near : near->to) = std::move(*path);
          } else if (auto* away = std::get_if<AwayConstraint>(&c->kind)) {
            (in.byte() & 1 ? away->away : away->from) = std::move(*path);
          }
        }
      }
      break;
    case 6:
      if (auto path = in.part_path()) d.assembly.exclude.push_back(std::move(*path));
      break;
    case 7:
      if (auto path = in.part_path()) d.schematic.at[*path] = {in.number(), in.number()};
      break;
    case 8:
      if (auto path = in.part_path()) {
        SymbolStyle& style = d.schematic.symbols[*path];
        style.rotate = static_cast<std::uint32_t>(in.u16() % 400);
      }
      break;
    case 9:
      if (auto path = in.part_path()) d.assembly.rotations[*path] = in.number();
      break;
    case 10:
      if (auto path = in.part_path()) d.assembly.offsets[*path] = {in.number(), in.number()};
      break;
    default:
      if (auto* c = pick(l.constraints, in)) {
        if (auto* orient = std::get_if<OrientConstraint>(&c->kind)) {
          orient->orient.resize(in.byte() % 12, expr_number(90));
        }
      }
  }
}

void set_layer_or_count(Design& d, Input& in) {
  Layout& l = d.layout;
  switch (in.byte() % 9) {
    case 0:
      if (d.board) d.board->layers = in.u16() % 8;
      break;
    case 1:
      if (auto* t = pick(l.tracks, in)) {
        if (auto layer = in.copper_layer()) t->layer = *layer;
      }
      break;
    case 2:
      if (auto* v = pick(l.vias, in)) {
        auto first = in.copper_layer();
        auto last = in.copper_layer();
        if (first && last) v->layers = CopperSpan{*first, *last};
      }
      break;
    case 3:
      if (auto* z = pick(l.zones, in)) {
        if (auto layer = in.copper_layer()) z->layers.push_back(*layer);
      }
      break;
    case 4:
      if (auto* k = pick(l.keepouts, in)) {
        if (auto layer = in.copper_layer()) k->layers.push_back(*layer);
      }
      break;
    case 5:
      if (auto* g = pick(l.graphics, in)) {
        if (auto layer = BoardLayer::parse(in.text())) g->layer = *layer;
      }
      break;
    case 6:
      if (auto* z = pick(l.zones, in)) z->priority = in.u16() % 200;
      break;
    case 7:
      if (auto* k = pick(l.keepouts, in))
        k->forbid.push_back(static_cast<KeepoutItem>(in.byte() % 4));
      break;
    default:
      if (d.board) {
        d.board.reset();
      } else {
        d.board.emplace();
      }
  }
}

void set_number(Design& d, Input& in) {
  switch (in.byte() % 4) {
    case 0:
      if (auto* p = pick(d.parameters, in)) {
        switch (in.byte() % 4) {
          case 0:
            p->value = in.number();
            break;
          case 1:
            p->min = in.number();
            break;
          case 2:
            p->max = in.number();
            break;
          default:
            p->step = in.number();
        }
      }
      break;
    case 1:
      if (d.board) (in.byte() & 1 ? d.board->copper.outer : d.board->copper.inner) = in.number();
      break;
    case 2:
      if (!d.schematic.at.empty()) d.schematic.at.begin()->second[in.byte() & 1] = in.number();
      break;
    default:
      if (!d.assembly.offsets.empty())
        d.assembly.offsets.begin()->second[in.byte() & 1] = in.number();
  }
}

bool is_sentence(const ModelError& error) {
  const std::string& m = error.message;
  return !m.empty() && (m.back() == '.' || m.back() == '!' || m.back() == '?');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const auto& designs = fixtures();
  Design design = designs[in.byte() % designs.size()];
  bool grown = false;
  for (int step = 0; step < 64 && !in.done(); ++step) {
    switch (in.byte() % 5) {
      case 0:
        edit_lists(design, in, grown);
        break;
      case 1:
        set_text(design, in);
        break;
      case 2:
        set_reference(design, in);
        break;
      case 3:
        set_layer_or_count(design, in);
        break;
      default:
        set_number(design, in);
    }
  }
  design.trim_text();

  const Design before = design;
  const std::vector<ModelError> errors = check_design(design);
  if (check_design(design) != errors) __builtin_trap();
  for (const ModelError& error : errors) {
    if (!is_sentence(error)) __builtin_trap();
  }

  // Only a design whose numbers are all finite (and that fits) can be written.
  if (!check_json_size(design, "The design is")) return 0;
  // Equality of designs holding NaN says nothing, so the check's hands-off rule is
  // judged here, on finite designs.
  if (!(design == before)) __builtin_trap();
  auto back = read_design_tracked(write_design(design).value());
  if (!back) __builtin_trap();
  back->trim_text();
  if (check_design(*back) != errors) __builtin_trap();
  return 0;
}
