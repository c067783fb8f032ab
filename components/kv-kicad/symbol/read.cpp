// Reading KiCad symbol libraries and symbol nodes into records.
//
// Errors name where they happened from the outside in: "symbol `R`: unit
// `R_1_1`: ..." for a pin, with the line of the innermost node, so a user
// can find the fault in a file of thousands of symbols.
#include <algorithm>
#include <charconv>
#include <limits>

#include "kv-kicad/order.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {

namespace {

KicadError line_error(std::string message, std::uint32_t line) {
  KicadError error{std::move(message), std::nullopt};
  if (line != 0) error.line = line;
  return error;
}

constexpr std::uint32_t FIRST_KICAD6_VERSION = 20211014;

constexpr std::string_view PIN_TYPE_KEYWORDS[] = {
    "input",    "output",    "bidirectional",  "tri_state",    "passive",      "free",
    "unspecified", "power_in", "power_out", "open_collector", "open_emitter", "no_connect",
};

// A run of decimal digits with an optional leading "+" that fits 32 bits.
std::optional<std::uint32_t> unit_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

KicadResult<KicadPin> read_pin(const Sexpr& node) {
  KicadPin pin;
  auto type = read_kicad_pin_type(node, 0);
  if (!type) return std::unexpected(std::move(type.error()));
  pin.electrical_type = *type;
  auto style = node.text_at(1);
  if (!style) return std::unexpected(std::move(style.error()));
  pin.graphic_style = std::move(*style);
  auto at = node.require("at");
  if (!at) return std::unexpected(std::move(at.error()));
  auto position = (*at)->at();
  if (!position) return std::unexpected(std::move(position.error()));
  pin.position = *position;
  auto length_node = node.require("length");
  if (!length_node) return std::unexpected(std::move(length_node.error()));
  auto length = (*length_node)->number_at(0);
  if (!length) return std::unexpected(std::move(length.error()));
  pin.length = *length;
  pin.hide = node.flag("hide");

  const auto args = node.args();
  for (std::size_t i = 2; i < args.size(); ++i) {
    const Sexpr& child = args[i];
    if (!child.is_list()) continue;
    const std::string_view head = child.head();
    if (head == "at" || head == "length" || head == "hide") continue;
    if (head == "name" || head == "number") {
      auto text = child.text_at(0);
      if (!text) return std::unexpected(std::move(text.error()));
      std::optional<TextEffects> effects;
      if (const Sexpr* e = child.child("effects")) {
        auto read = read_text_effects(*e);
        if (!read) return std::unexpected(std::move(read.error()));
        effects = std::move(*read);
      }
      if (head == "name") {
        pin.name = std::move(*text);
        pin.name_effects = std::move(effects);
      } else {
        pin.number = std::move(*text);
        pin.number_effects = std::move(effects);
      }
    } else if (head == "alternate") {
      KicadPinAlternate alternate;
      auto name = child.text_at(0);
      if (!name) return std::unexpected(std::move(name.error()));
      alternate.name = std::move(*name);
      auto alt_type = read_kicad_pin_type(child, 1);
      if (!alt_type) return std::unexpected(std::move(alt_type.error()));
      alternate.electrical_type = *alt_type;
      alternate.graphic_style = pin_style_or_line(child.text_at(2));
      pin.alternates.push_back(std::move(alternate));
    } else {
      pin.other.push_back(child);
    }
  }
  return pin;
}

}  // namespace

std::optional<KicadPinType> kicad_pin_type_from_keyword(std::string_view text) {
  for (std::size_t i = 0; i < std::size(PIN_TYPE_KEYWORDS); ++i) {
    if (PIN_TYPE_KEYWORDS[i] == text) return static_cast<KicadPinType>(i);
  }
  return std::nullopt;
}

std::string_view kicad_pin_type_keyword(KicadPinType type) {
  const auto i = static_cast<std::size_t>(type);
  return i < std::size(PIN_TYPE_KEYWORDS) ? PIN_TYPE_KEYWORDS[i] : "unspecified";
}

bool kicad_pin_active_low(const KicadPin& pin) {
  if (pin.name.find("~{") != std::string::npos) return true;
  const std::string_view s = pin.graphic_style;
  return s == "inverted" || s == "inverted_clock" || s == "input_low" || s == "clock_low" ||
         s == "output_low";
}

std::string pin_style_or_line(const KicadResult<std::string>& style) {
  return style ? *style : std::string("line");
}

std::string_view strip_kicad_lib_prefix(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

KicadSymbolLib KicadSymbolLib::make(std::vector<KicadSymbol> symbols) {
  KicadSymbolLib lib;
  lib.version = 20251024;
  lib.generator = "korvane";
  lib.generator_version = "0.1.0";
  lib.symbols = std::move(symbols);
  return lib;
}

KicadResult<KicadPinType> read_kicad_pin_type(const Sexpr& node, std::size_t index) {
  auto text = node.text_at(index);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto type = kicad_pin_type_from_keyword(*text)) return *type;
  return std::unexpected(line_error("`" + *text + "` is not a pin type", node.line));
}

KicadResult<KicadUnit> read_kicad_symbol_unit(const Sexpr& node, std::string_view symbol_name) {
  auto child_name = node.text_at(0);
  if (!child_name) return std::unexpected(std::move(child_name.error()));
  const std::string_view base = strip_kicad_lib_prefix(symbol_name);

  KicadUnit unit;
  bool named = false;
  const std::string_view full = *child_name;
  if (full.size() > base.size() && full.starts_with(base) && full[base.size()] == '_') {
    const std::string_view rest = full.substr(base.size() + 1);
    const auto split = rest.find('_');
    if (split != std::string_view::npos) {
      auto u = unit_number(rest.substr(0, split));
      auto s = unit_number(rest.substr(split + 1));
      if (u && s) {
        unit.unit = *u;
        unit.body_style = *s;
        named = true;
      }
    }
  }
  if (!named) {
    return std::unexpected(line_error("`" + *child_name + "` is not a unit of `" +
                                          std::string(symbol_name) + "` (expected `" +
                                          std::string(base) + "_1_1`)",
                                      node.line));
  }

  const std::string unit_context = "unit `" + *child_name + "`";
  const auto args = node.args();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Sexpr& child = args[i];
    const std::string_view head = child.head();
    if (head.empty()) continue;
    if (head == "unit_name") {
      auto text = child.text_at(0);
      if (!text) return std::unexpected(std::move(text.error()));
      unit.unit_name = std::move(*text);
    } else if (head == "pin") {
      auto pin = read_pin(child);
      if (!pin) return std::unexpected(pin.error().context(unit_context));
      unit.pins.push_back(std::move(*pin));
    } else {
      auto graphic = read_kicad_symbol_graphic(child);
      if (!graphic) return std::unexpected(std::move(graphic.error()));
      if (*graphic) {
        unit.graphics.push_back(std::move(**graphic));
      } else {
        unit.other.push_back(child);
      }
    }
  }
  return unit;
}

KicadResult<KicadSymbol> read_kicad_symbol_node(const Sexpr& node) {
  auto name = node.text_at(0);
  if (!name) return std::unexpected(std::move(name.error()));
  KicadSymbol symbol;
  symbol.name = std::move(*name);
  const std::string context = "symbol `" + symbol.name + "`";
  auto fail = [&](const KicadError& inner) { return std::unexpected(inner.context(context)); };

  const auto args = node.args();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Sexpr& child = args[i];
    if (!child.is_list()) continue;
    const std::string_view head = child.head();
    if (head == "power") {
      symbol.power = child.text_at(0).value_or(std::string());
    } else if (head == "extends") {
      auto parent = child.text_at(0);
      if (!parent) return fail(parent.error());
      symbol.extends = std::move(*parent);
    } else if (head == "property") {
      auto property = read_property(child);
      if (!property) return fail(property.error());
      symbol.properties.push_back(std::move(*property));
    } else if (head == "symbol") {
      auto unit = read_kicad_symbol_unit(child, symbol.name);
      if (!unit) return fail(unit.error());
      symbol.units.push_back(std::move(*unit));
    } else if (head == "pin_names") {
      KicadPinNames names;
      if (const Sexpr* offset = child.child("offset")) {
        auto value = offset->number_at(0);
        if (!value) return fail(value.error());
        names.offset = *value;
      }
      names.hide = child.flag("hide");
      symbol.pin_names = names;
    } else if (head == "pin_numbers") {
      symbol.pin_numbers = child.flag("hide");
    } else if (head == "body_styles") {
      symbol.body_styles = sexpr_atom_texts(child.args());
    } else if (head == "in_bom") {
      symbol.in_bom = child.is_true();
    } else if (head == "on_board") {
      symbol.on_board = child.is_true();
    } else if (head == "in_pos_files") {
      symbol.in_pos_files = child.is_true();
    } else if (head == "exclude_from_sim") {
      symbol.exclude_from_sim = child.is_true();
    } else if (head == "duplicate_pin_numbers_are_jumpers") {
      symbol.duplicate_pin_numbers_are_jumpers = child.is_true();
    } else if (head == "embedded_fonts") {
      symbol.embedded_fonts = child.is_true();
    } else {
      symbol.other.push_back(child);
    }
  }
  stable_sort_by(symbol.units, compare_symbol_units);
  return symbol;
}

KicadResult<KicadSymbolLib> read_kicad_symbol_lib(std::string_view bytes, SexprLimits limits,
                                                  std::size_t buffer_bytes) {
  SexprReader reader(bytes, limits, buffer_bytes);
  auto head = open_sexpr_stream(reader);
  if (!head) return std::unexpected(std::move(head.error()));
  if (*head != "kicad_symbol_lib") {
    return std::unexpected(
        line_error("this isn't a symbol library (it doesn't start with `(kicad_symbol_lib`)", 1));
  }
  KicadSymbolLib lib;
  for (;;) {
    auto value = read_sexpr_value(reader);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) break;
    const Sexpr& node = **value;
    if (!node.is_list()) continue;
    const std::string_view name = node.head();
    if (name == "symbol") {
      auto symbol = read_kicad_symbol_node(node);
      if (!symbol) return std::unexpected(std::move(symbol.error()));
      lib.symbols.push_back(std::move(*symbol));
    } else if (name == "version") {
      auto version = node.int_at(0);
      if (!version) return std::unexpected(std::move(version.error()));
      // Below 1 is no version at all; past 32 bits is no KiCad either.
      lib.version = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
          *version, 0, std::numeric_limits<std::uint32_t>::max()));
    } else if (name == "generator" || name == "generator_version") {
      auto text = node.text_at(0);
      if (!text) return std::unexpected(std::move(text.error()));
      (name == "generator" ? lib.generator : lib.generator_version) = std::move(*text);
    } else {
      lib.other.push_back(std::move(**value));
    }
  }
  if (auto end = finish_sexpr_stream(reader); !end) return std::unexpected(std::move(end.error()));
  if (lib.version && *lib.version < FIRST_KICAD6_VERSION) {
    return std::unexpected(KicadError{"this symbol library is from a KiCad older than 6 (version " +
                                          std::to_string(*lib.version) + ")",
                                      std::nullopt});
  }
  return lib;
}

KicadSymbol derive_kicad_symbol(const KicadSymbol& child, const KicadSymbol& parent) {
  KicadSymbol out = parent;
  out.name = child.name;
  out.extends.reset();
  out.properties = child.properties;
  for (const KicadProperty& inherited : parent.properties) {
    const bool overridden = std::ranges::any_of(
        child.properties, [&](const KicadProperty& own) { return own.name == inherited.name; });
    if (!overridden) out.properties.push_back(inherited);
  }
  if (child.exclude_from_sim) out.exclude_from_sim = child.exclude_from_sim;
  if (child.in_bom) out.in_bom = child.in_bom;
  if (child.on_board) out.on_board = child.on_board;
  if (child.in_pos_files) out.in_pos_files = child.in_pos_files;
  return out;
}

KicadResult<KicadSymbol> resolve_kicad_extends(const KicadSymbol& symbol,
                                               const KicadSymbolsByName& parents) {
  std::vector<const KicadSymbol*> chain{&symbol};
  std::vector<std::string_view> seen{symbol.name};
  while (chain.back()->extends) {
    const std::string& parent_name = *chain.back()->extends;
    const auto found = parents.find(parent_name);
    if (found == parents.end() || found->second == nullptr) {
      return std::unexpected(KicadError{"symbol `" + symbol.name + "` extends `" + parent_name +
                                            "`, which isn't in the library",
                                        std::nullopt});
    }
    if (std::ranges::find(seen, std::string_view(parent_name)) != seen.end()) {
      return std::unexpected(KicadError{
          "symbol `" + symbol.name + "` extends itself through `" + parent_name + "`",
          std::nullopt});
    }
    seen.push_back(parent_name);
    chain.push_back(found->second);
  }
  KicadSymbol resolved = *chain.back();
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    resolved = derive_kicad_symbol(*chain[i], resolved);
  }
  return resolved;
}

}  // namespace kv_kicad
