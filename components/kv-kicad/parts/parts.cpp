#include "kv-kicad/parts/parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tuple>
#include <utility>

#include "kv-json/record_io.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"

namespace kv_kicad {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return text.starts_with(w); });
}

// The length in bytes of the Unicode white-space character at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  if (b == 0xC2 && i + 1 < s.size()) {
    const auto c = static_cast<unsigned char>(s[i + 1]);
    return c == 0x85 || c == 0xA0 ? 2 : 0;
  }
  if (i + 2 >= s.size()) return 0;
  const auto c = static_cast<unsigned char>(s[i + 1]), d = static_cast<unsigned char>(s[i + 2]);
  if (b == 0xE1 && c == 0x9A && d == 0x80) return 3;  // U+1680
  if (b == 0xE2 && c == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
  if (b == 0xE2 && c == 0x81 && d == 0x9F) return 3;  // U+205F
  if (b == 0xE3 && c == 0x80 && d == 0x80) return 3;  // U+3000
  return 0;
}

// The text split at Unicode white space, empty pieces dropped.
std::vector<std::string> split_white(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    if (const std::size_t n = white_space_at(s, i)) {
      if (i > start) out.emplace_back(s.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < s.size()) out.emplace_back(s.substr(start));
  return out;
}

std::string trim_white(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t n = white_space_at(s, start);
    if (n == 0) break;
    start += n;
  }
  // The end: the last non-blank character's end, scanning forwards (the
  // multi-byte blanks can't be recognised from their last byte alone).
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    const std::size_t n = white_space_at(s, i);
    if (n == 0) {
      ++i;
      end = i;
    } else {
      i += n;
    }
  }
  return std::string(s.substr(start, end - start));
}

// The first `n` characters (Unicode scalar values) of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return std::string(s.substr(0, i));
      ++chars;
    }
  }
  return std::string(s);
}

const std::string* property(const KicadSymbol& symbol, std::string_view name) {
  for (const KicadProperty& p : symbol.properties) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

std::optional<std::string> present_text(const std::string* value) {
  if (value == nullptr) return std::nullopt;
  std::string t = trim_white(*value);
  if (t.empty() || t == "~") return std::nullopt;
  return t;
}

std::string joined(const auto& texts) {
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

class NoInterfaces final : public kv_library::InterfaceLookup {
 public:
  const kv_library::InterfaceType* interface(std::string_view) const override { return nullptr; }
};

}  // namespace

kv_library::Category guess_kicad_category(std::string_view library, std::string_view name) {
  using C = kv_library::Category;
  const std::string lib = ascii_lower(library);
  if (lib == "device") {
    const std::string n = ascii_lower(name);
    const std::string_view head = std::string_view(n).substr(0, n.find_first_of("_-"));
    if (head == "c" || head == "l" || head == "r" || head == "cp" || head == "rv" || head == "fb" ||
        head == "varistor" || head == "thermistor" || head == "ferritebead") {
      return C::passive;
    }
    if (starts_with_any(n, {"ferrite", "thermistor"})) return C::passive;
    if (head == "d" || head == "q") return C::discrete;
    if (n.starts_with("led")) return C::led;
    if (starts_with_any(n, {"crystal", "resonator"})) return C::crystal;
    if (starts_with_any(n, {"fuse", "polyfuse"})) return C::protection;
    if (n.starts_with("battery")) return C::power;
    return C::other;
  }
  if (starts_with_any(lib, {"mcu", "cpu", "dsp"})) return C::mcu;
  if (lib.starts_with("memory")) return C::memory;
  if (lib.starts_with("interface")) return C::interface;
  if (lib.starts_with("rf_") && !lib.starts_with("rf_module")) return C::interface;
  if (starts_with_any(lib, {"regulator", "power_management", "battery_management", "converter",
                            "reference_"})) {
    return C::power;
  }
  if (starts_with_any(lib, {"power_protection", "fuse", "varistor"})) return C::protection;
  if (starts_with_any(lib, {"connector", "terminalblock", "socket"})) return C::connector;
  if (starts_with_any(lib, {"resistor", "capacitor", "inductor", "ferrite"})) return C::passive;
  if (starts_with_any(lib, {"diode", "transistor", "triac"})) return C::discrete;
  if (lib.starts_with("led")) return C::led;
  if (starts_with_any(lib, {"crystal", "oscillator"})) return C::crystal;
  if (starts_with_any(lib, {"switch", "button", "relay"})) return C::switch_;
  if (lib.starts_with("sensor")) return C::sensor;
  if (starts_with_any(lib, {"amplifier", "analog", "comparator", "filter"})) return C::analog;
  if (starts_with_any(lib, {"74", "4xxx", "logic", "cpld", "fpga"})) return C::logic;
  if (starts_with_any(
          lib, {"mechanical", "mountinghole", "fiducial", "testpoint", "jumper", "nettie"})) {
    return C::mechanical;
  }
  if (starts_with_any(lib, {"module", "rf_module", "display"})) return C::module;
  return C::other;
}

std::string reference_from_kicad(std::string_view text) {
  std::string out = reference_letters(text);
  return out.empty() ? "U" : out;
}

std::expected<KicadPartInput, std::string> prepare_kicad_part(std::string_view library,
                                                              const KicadSymbol& symbol) {
  const std::string* ref = property(symbol, "Reference");
  const std::string reference = ref != nullptr ? *ref : "U";
  if (symbol.power || (!reference.empty() && reference.front() == '#')) {
    return std::unexpected("`" + symbol.name + "` is a power or graphic symbol, not a part");
  }
  auto converted = convert_kicad_symbol(symbol);
  if (!converted) return std::unexpected(std::move(converted.error()));

  KicadPartInput in;
  in.notes = std::move(converted->notes);
  if (auto* drawn = std::get_if<kv_library::Symbol>(&converted->symbol)) {
    in.symbol = std::move(*drawn);
  } else {
    in.notes.push_back("drawn by Korvane's generator in KiCad's pin order (" +
                       std::get<std::string>(converted->symbol) + ")");
  }
  in.pins = std::move(converted->pins);
  in.kicad_names = std::move(converted->kicad_names);
  in.layout = std::move(converted->layout);
  in.library = std::string(library);
  in.name = symbol.name;

  const std::string* description = property(symbol, "Description");
  if (description == nullptr) description = property(symbol, "ki_description");
  if (description != nullptr) {
    std::string t = trim_white(*description);
    if (!t.empty()) in.description = std::move(t);
  }
  if (const std::string* kw = property(symbol, "ki_keywords")) in.keywords = split_white(*kw);
  in.reference = reference_from_kicad(reference);
  in.datasheet = present_text(property(symbol, "Datasheet"));
  in.footprint = present_text(property(symbol, "Footprint"));
  if (const std::string* f = property(symbol, "ki_fp_filters"))
    in.footprint_filters = split_white(*f);
  std::uint32_t units = 0;
  for (const KicadUnit& u : symbol.units) units = std::max(units, u.unit);
  in.units = std::max<std::uint32_t>(units, 1);
  return in;
}

std::string KicadLibraryFootprint::full_name() const {
  return library + ":" + footprint.name;
}

std::set<std::string, std::less<>> KicadLibraryFootprint::pad_numbers() const {
  std::set<std::string, std::less<>> out;
  for (const kv_library::Pad& p : footprint.pads) {
    if (!p.number.empty()) out.insert(p.number);
  }
  return out;
}

kv_library::Citation kicad_citation(const KicadSource& source, std::string_view kind,
                                    std::string_view name, std::string_view file,
                                    std::string_view covers) {
  kv_library::Citation c;
  const std::string head = "KiCad " + std::string(kind) + " " + std::string(name);
  if (source.kind == KicadSource::Kind::libraries) {
    c.title = head + ", KiCad libraries " + source.text;
    c.revision = source.text;
    c.url = "https://" + source.host + "/kicad/libraries/kicad-" + std::string(kind) + "s/-/blob/" +
            source.text + "/" + std::string(file);
  } else {
    c.title = head + " from " + source.text;
  }
  c.covers = std::string(covers);
  return c;
}

std::vector<kv_library::Package> packages_from_footprints(
    std::span<const KicadLibraryFootprint* const> footprints, std::set<std::string>& used) {
  std::vector<kv_library::Package> out;
  for (const KicadLibraryFootprint* f : footprints) {
    const std::string lower = ascii_lower(f->footprint.name);
    if (!used.insert(lower).second) continue;
    kv_library::Package p;
    p.name = f->footprint.name;
    for (const std::string& alias : f->footprint.aliases) {
      if (ascii_lower(alias) != lower) p.aliases.push_back(alias);
    }
    p.footprint.params = f->footprint;
    out.push_back(std::move(p));
  }
  return out;
}

void remove_left_out_pins(kv_library::SideLayout& layout,
                          const std::set<std::string, std::less<>>& numbers) {
  const auto left_out = [&](const std::string& entry) {
    return entry.starts_with('#') && numbers.contains(std::string_view(entry).substr(1));
  };
  for (auto* side : {&layout.left, &layout.right, &layout.top, &layout.bottom}) {
    std::erase_if(*side, left_out);
  }
}

std::expected<KicadPartBuild, std::string> build_kicad_library_part(
    std::string_view id, KicadPartInput input, std::span<const KicadLibraryFootprint> candidates,
    const KicadSource& source) {
  KicadPartBuild out;
  std::vector<std::string> notes = std::move(input.notes);

  // 2.-4. Footprints that have a pad for every pin (no-connect pins aside).
  std::set<std::string, std::less<>> pin_set, no_connect;
  for (const kv_library::Pin& p : input.pins) {
    pin_set.insert(p.number);
    if (p.type == kv_library::ElectricalType::no_connect) no_connect.insert(p.number);
  }
  std::vector<const KicadLibraryFootprint*> accepted;
  std::vector<std::set<std::string, std::less<>>> accepted_pads;
  for (const KicadLibraryFootprint& f : candidates) {
    auto pads = f.pad_numbers();
    std::vector<std::string_view> missing;
    for (const std::string& n : pin_set) {
      if (!pads.contains(n) && !no_connect.contains(n)) missing.push_back(n);
    }
    if (!missing.empty()) {
      notes.push_back("footprint " + f.full_name() + " has no pad for pin" +
                      (missing.size() == 1 ? "" : "s") + " " + joined(missing));
      continue;
    }
    accepted.push_back(&f);
    accepted_pads.push_back(std::move(pads));
  }
  if (!candidates.empty() && accepted.empty()) return std::unexpected(notes.back());

  // 5.-6. No-connect pins no footprint has a pad for are left out.
  std::set<std::string, std::less<>> dropped;
  if (!accepted.empty()) {
    for (const std::string& n : no_connect) {
      if (std::ranges::none_of(accepted_pads, [&](const auto& pads) { return pads.contains(n); })) {
        dropped.insert(n);
      }
    }
  }
  kv_library::Part& part = out.part;
  for (kv_library::Pin& p : input.pins) {
    if (!dropped.contains(p.number)) part.pins.push_back(std::move(p));
  }
  kv_library::SideLayout layout = std::move(input.layout);
  if (!dropped.empty()) {
    remove_left_out_pins(layout, dropped);
    const bool one = dropped.size() == 1;
    notes.push_back("no-connect pin" + std::string(one ? "" : "s") + " " + joined(dropped) + " " +
                    (one ? "has" : "have") + " no pad and " + (one ? "was" : "were") + " left out");
  }

  // 7.-9. Pads the symbol lacks become passive pins.
  std::vector<std::string> extra;
  for (const auto& pads : accepted_pads) {
    for (const std::string& n : pads) {
      if (!pin_set.contains(n)) extra.push_back(n);
    }
  }
  std::ranges::stable_sort(extra, [](const std::string& a, const std::string& b) {
    return kv_library::compare_names(a, b) < 0;
  });
  extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
  for (const std::string& n : extra) {
    if (!is_usable_pin_number(n)) {
      return std::unexpected("pad number `" + n + "` isn't usable as a pin number");
    }
    part.pins.push_back(kv_library::Pin::make(n, n, kv_library::ElectricalType::passive));
    layout.bottom.push_back("#" + n);
  }
  if (!extra.empty()) {
    const bool one = extra.size() == 1;
    notes.push_back("pad" + std::string(one ? "" : "s") + " " + joined(extra) + " " +
                    (one ? "has" : "have") + " no pin in KiCad's symbol and became passive pin" +
                    (one ? "" : "s"));
  }

  // 10.-11. Citations, and the footprints' own notes.
  const std::string full_name = input.library + ":" + input.name;
  part.provenance.sources.push_back(kicad_citation(
      source, "symbol", full_name, input.library + ".kicad_symdir/" + input.name + ".kicad_sym",
      "pins, pin types, symbol"));
  for (const KicadLibraryFootprint* f : accepted) {
    part.provenance.sources.push_back(
        kicad_citation(source, "footprint", f->full_name(),
                       f->library + ".pretty/" + f->footprint.name + ".kicad_mod", "footprint"));
    for (const std::string& note : f->notes) notes.push_back(f->footprint.name + ": " + note);
  }

  // 12.-13.
  for (const std::string& k : input.keywords) {
    std::string cut = first_chars(k, 40);
    if (trim_white(cut).empty()) continue;
    if (std::ranges::find(part.keywords, cut) == part.keywords.end())
      part.keywords.push_back(std::move(cut));
  }
  std::set<std::string> used;
  part.packages = packages_from_footprints(accepted, used);

  // 14.
  if (auto bad = kv_library::check_part_id(id)) return std::unexpected(std::move(*bad));

  // 15.
  part.id = std::string(id);
  part.name = first_chars(input.name, 80);
  part.description = first_chars(
      input.description ? std::string_view(*input.description) : "KiCad symbol " + full_name, 600);
  part.category = kicad_part_category(input.library, input.name);
  part.reference = std::move(input.reference);
  if (part.packages.size() >= 2) part.default_package = part.packages.front().name;
  part.symbol.layout = std::move(layout);
  if (input.datasheet &&
      (input.datasheet->starts_with("https://") || input.datasheet->starts_with("http://"))) {
    part.datasheet = std::move(input.datasheet);
  }
  part.verification = kv_library::Verification::kicad;

  // 16.-17. The library's check builds each package; KiCad's drawing replaces
  // the generated symbol when the pins are exactly KiCad's.
  if (part.packages.empty()) {
    notes.push_back("KiCad's symbol names no footprint");
  } else {
    auto resolved = kv_library::check_part(part, NoInterfaces{});
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    out.resolved = std::move(*resolved);
  }
  out.kicad_drawing_kept = input.symbol.has_value() && dropped.empty() && extra.empty();
  if (out.kicad_drawing_kept) {
    for (kv_library::Resolved& r : out.resolved) r.symbol = *input.symbol;
  }

  // 18.
  part.provenance.notes = notes;
  if (source.kind == KicadSource::Kind::libraries) {
    part.provenance.notes.emplace_back(KICAD_LIBRARY_LICENCE_NOTE);
  }
  out.notes = std::move(notes);
  return out;
}

std::string write_part_json(const kv_library::Part& part) {
  return kv_json::to_json_pretty(part) + "\n";
}

std::string new_part_id(std::string_view name, const kv_library::Footprint& footprint,
                        std::span<const kv_library::Pin> pins,
                        const kv_library::SideLayout& layout) {
  std::string text;
  const auto p =
      kv_json::to_json_text_checked(std::vector<kv_library::Pin>(pins.begin(), pins.end()));
  const auto f = kv_json::to_json_text_checked(footprint);
  const auto l = kv_json::to_json_text_checked(layout);
  if (p && f && l) text = "[" + *p + "," + *f + "," + *l + "]";
  return id_slug(name, 48) + "-" + name_hash(text);
}

std::string id_with_prefix(std::string id, std::string& reference,
                           std::optional<std::string_view> prefix) {
  if (!prefix) return id;
  reference = std::string(*prefix);
  return id + "-" + ascii_lower(*prefix);
}

bool symbols_fit(std::span<const kv_library::Pin> a, std::span<const kv_library::Pin> b) {
  using Triple = std::tuple<std::string, std::string, std::string>;
  const auto triples = [](std::span<const kv_library::Pin> pins) {
    std::set<Triple> out;
    for (const kv_library::Pin& p : pins) {
      out.emplace(p.number, p.name, kv_json::to_json_text(p.type));
    }
    return out;
  };
  return triples(a) == triples(b);
}

namespace {

void push_fixed3(std::string& out, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string_view t = buf;
  if (t == "-0.000") t = "0.000";
  out += ' ';
  out += t;
}

bool is_fit_layer(kv_library::Layer layer) {
  using L = kv_library::Layer;
  return layer == L::f_cu || layer == L::b_cu || layer == L::f_mask || layer == L::b_mask ||
         layer == L::f_paste || layer == L::b_paste;
}

}  // namespace

std::string pad_description(const kv_library::Pad& pad) {
  std::string out = pad.number;
  out += ' ' + kv_json::to_json_text(pad.type);
  out += ' ' + kv_json::to_json_text(pad.shape);
  for (double v : {pad.at[0], pad.at[1], pad.size[0], pad.size[1], pad.rotation})
    push_fixed3(out, v);
  out += ' ' + (pad.drill ? kv_json::to_json_text(*pad.drill) : std::string("null"));
  std::vector<std::string> layers;
  for (kv_library::Layer l : pad.layers) layers.push_back(kv_json::to_json_text(l));
  std::ranges::sort(layers);
  for (const std::string& l : layers) out += ' ' + l;
  return out;
}

std::string graphic_description(const kv_library::Graphic& graphic) {
  // The tagged compact JSON form names the kind and holds the layer and every
  // measure of the drawing.
  return kv_json::to_json_text(graphic);
}

bool footprints_fit(const kv_library::Footprint& a, const kv_library::Footprint& b) {
  const auto drawings = [](const kv_library::Footprint& f) {
    std::vector<std::string> out = fab_graphic_texts(f.graphics);
    std::ranges::sort(out);
    return out;
  };
  const auto pads = [](const kv_library::Footprint& f) {
    std::vector<std::string> out;
    for (const kv_library::Pad& p : f.pads) out.push_back(pad_description(p));
    std::ranges::sort(out);
    return out;
  };
  return drawings(a) == drawings(b) && pads(a) == pads(b);
}

std::vector<std::string> name_search_keys(const std::optional<std::string>& a,
                                          const std::optional<std::string>& b,
                                          const std::optional<std::string>& c) {
  std::vector<std::string> out;
  for (const auto* text : {&a, &b, &c}) {
    if (!*text) continue;
    std::string key = kv_library::search_key(**text);
    if (key.size() > 2) out.push_back(std::move(key));
  }
  return out;
}

std::vector<std::string_view> led_colour_words(std::string_view text) {
  static constexpr std::array<std::string_view, 10> WORDS = {
      "red", "orange", "amber", "yellow", "green", "blue", "white", "warm-white", "ir", "uv"};
  std::vector<std::string_view> out;
  for (std::string_view w : WORDS) {
    if (text.find(w) != std::string_view::npos) out.push_back(w);
  }
  return out;
}

std::optional<std::string_view> led_colour(std::string_view text) {
  std::string t = ascii_lower(trim_white(text));
  std::ranges::replace(t, ' ', '-');
  std::ranges::replace(t, '_', '-');
  auto words = led_colour_words(t);
  if (words.empty()) return std::nullopt;
  std::ranges::stable_sort(
      words, [](std::string_view x, std::string_view y) { return x.size() > y.size(); });
  return words.front();
}

std::vector<std::string> prefix_with_footprint_name(const kv_library::Footprint& footprint,
                                                    std::span<const std::string> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(footprint.name + ": " + t);
  return out;
}

std::vector<kv_library::Point> rotate_and_move_points(std::span<const kv_library::Point> points,
                                                      double degrees, kv_library::Point offset) {
  const double t = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  std::vector<kv_library::Point> out;
  out.reserve(points.size());
  for (const kv_library::Point& p : points) {
    out.push_back({p[0] * c - p[1] * s + offset[0], p[0] * s + p[1] * c + offset[1]});
  }
  return out;
}

std::vector<std::string> fab_graphic_texts(std::span<const kv_library::Graphic> graphics) {
  std::vector<std::string> out;
  for (const kv_library::Graphic& g : graphics) {
    if (is_fit_layer(std::visit([](const auto& x) { return x.layer; }, g))) {
      out.push_back(graphic_description(g));
    }
  }
  return out;
}

}  // namespace kv_kicad
