#include "kv-model/check.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kv-model/check_support.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/keys.hpp"
#include "kv-model/names.hpp"
#include "kv-model/patch_merge.hpp"
#include "kv-model/text.hpp"
#include "kv-model/values.hpp"

namespace kv_model {

using check_detail::backquoted;
using check_detail::list_ids;
using check_detail::list_keys;
using check_detail::number_text;

namespace {

bool within(double number, double limit) {
  return std::isfinite(number) && std::fabs(number) <= limit;
}

bool is_control(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_printable_no_space(char c) {
  return c >= '!' && c <= '~';
}

bool all_printable_no_space(std::string_view text) {
  for (const char c : text) {
    if (!is_printable_no_space(c)) return false;
  }
  return true;
}

std::vector<CopperLayer> board_copper_layers(std::uint32_t layers) {
  if (layers == 1) return {CopperLayer::Front};
  if (layers == 4) {
    return {CopperLayer::Front, CopperLayer::Inner1, CopperLayer::Inner2, CopperLayer::Back};
  }
  return {CopperLayer::Front, CopperLayer::Back};
}

// Names in prose without quotes: "a", "a and b", "a, b and c".
std::string join_words(std::span<const std::string_view> words, std::string_view conjunction) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      if (i + 1 == words.size()) {
        out += ' ';
        out += conjunction;
        out += ' ';
      } else {
        out += ", ";
      }
    }
    out += words[i];
  }
  return out;
}

// A pin reference as the one-net tables key it: equal byte for byte in path,
// form and pin text.
struct PinRefHash {
  std::size_t operator()(const PinRef& ref) const {
    const std::size_t a = std::hash<std::string>{}(ref.path.text());
    const std::size_t b = std::hash<std::string>{}(ref.pin.text);
    return a ^ (b * 0x9E3779B97F4A7C15ULL) ^ static_cast<std::size_t>(ref.pin.kind);
  }
};

}  // namespace

// --- context and paths -------------------------------------------------------

CheckContext::CheckContext(const Design& d) : design(d) {
  part_ids.reserve(d.parts.size());
  for (const Part& part : d.parts) part_ids.insert(part.id);
  block_ids.reserve(d.blocks.size());
  for (const Block& block : d.blocks) block_ids.insert(block.id);
  if (d.board) {
    layer_count = d.board->layers;
    copper_layers = board_copper_layers(d.board->layers);
  }
}

void CheckContext::add(std::string path, std::string_view message) {
  errors.push_back(ModelError::make(std::move(path), message));
}

std::string CheckContext::section(std::string_view key) const {
  return key_path(root_path, key);
}

std::string key_path(std::string_view parent, std::string_view key) {
  std::string out(parent);
  if (!out.empty()) out += '.';
  out += key;
  return out;
}

std::string item_path(std::string_view list_path,
                      std::span<const std::optional<std::string_view>> keys, std::size_t index) {
  if (index < keys.size() && keys[index]) {
    std::string out(list_path);
    out += '[';
    out += *keys[index];
    out += ']';
    return out;
  }
  return index_path(list_path, index);
}

// --- shared field checks -----------------------------------------------------

void check_item_ids(CheckContext& ctx, std::string_view list_path,
                    std::span<const std::string_view> ids,
                    std::span<const std::optional<std::string_view>> keys) {
  std::unordered_map<std::string_view, std::size_t> first_owner;
  first_owner.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string id_path = key_path(item_path(list_path, keys, i), "id");
    if (auto ok = check_id(ids[i]); !ok) ctx.add(id_path, ok.error());
    const auto [at, fresh] = first_owner.try_emplace(ids[i], i);
    if (!fresh) {
      ctx.add(id_path, backquoted(ids[i]) + " is also the id of " +
                           backquoted(index_path(list_path, at->second)) + ": ids must be unique");
    }
  }
}

void check_text(CheckContext& ctx, std::string path, std::string_view text, std::size_t max_chars,
                std::string_view noun) {
  if (text.empty()) {
    ctx.add(std::move(path), std::string(noun) + " can't be empty");
    return;
  }
  // One walk counts the characters and looks for a control character; the count
  // is judged first. Printable ASCII, nearly all text, goes eight bytes a step.
  std::size_t count = 0;
  bool control = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t run = printable_ascii_prefix(text.substr(at));
    count += run;
    at += run;
    if (at == text.size()) break;
    const Utf8Char c = decode_utf8(text, at);
    control = control || is_control(c.code);
    at += c.size;
    ++count;
  }
  if (count > max_chars) {
    ctx.add(std::move(path), std::string(noun) + " has " + std::to_string(count) +
                                 " characters; use at most " + std::to_string(max_chars));
    return;
  }
  if (control) {
    ctx.add(std::move(path),
            std::string(noun) + " can't contain line breaks or other control characters");
  }
}

bool check_count(CheckContext& ctx, std::string path, std::uint64_t count, std::uint64_t max,
                 std::string_view noun) {
  if (count <= max) return true;
  ctx.add(std::move(path),
          group_digits(count) + " " + std::string(noun) + ": use at most " + group_digits(max));
  return false;
}

void check_layer_on_board(CheckContext& ctx, std::string path, CopperLayer layer) {
  for (const CopperLayer on : ctx.copper_layers) {
    if (on == layer) return;
  }
  std::vector<std::string_view> names;
  for (const CopperLayer on : ctx.copper_layers) names.push_back(on.fmt());
  ctx.add(std::move(path), backquoted(layer.fmt()) + " isn't on this " +
                               std::to_string(ctx.layer_count) + "-layer board, which has " +
                               join_words(names, "and"));
}

void check_layer_list(CheckContext& ctx, std::string_view path,
                      std::span<const CopperLayer> layers) {
  bool seen[4] = {false, false, false, false};
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const std::string at = index_path(path, i);
    check_layer_on_board(ctx, at, layers[i]);
    bool& was = seen[layers[i].value()];
    if (was) ctx.add(at, backquoted(layers[i].fmt()) + " is listed twice");
    was = true;
  }
}

void check_area_points(CheckContext& ctx, std::string_view path, const Area& area) {
  if (const auto* polygon = std::get_if<PolygonOutline>(&area)) {
    check_polygon_points(ctx, key_path(path, "points"), polygon->points);
  }
}

void check_shared_id(CheckContext& ctx, std::string_view list_path, std::size_t index,
                     std::optional<std::string_view> key, std::string_view id,
                     const std::unordered_set<std::string_view>& other_ids,
                     std::string_view other_noun) {
  if (other_ids.empty() || !other_ids.contains(id)) return;
  std::string at =
      key ? std::string(list_path) + "[" + std::string(*key) + "]" : index_path(list_path, index);
  ctx.add(key_path(at, "id"), backquoted(id) + " is also a " + std::string(other_noun) +
                                  "'s id: parts and blocks share ids, since paths start at either");
}

// --- shapes and references ---------------------------------------------------

bool check_polygon_points(CheckContext& ctx, std::string path,
                          std::span<const PolygonPoint> points) {
  // Only a short list can be too short: a long one (outlines run to thousands of
  // points) is not walked for its arcs.
  if (points.size() <= 2 &&
      std::none_of(points.begin(), points.end(),
                   [](const PolygonPoint& point) { return std::holds_alternative<Arc>(point); })) {
    ctx.add(path, "a polygon needs at least three points (or an arc)");
  }
  return check_count(ctx, std::move(path), points.size(), 2000, "points");
}

std::optional<std::string> part_path_problem(CheckContext& ctx, std::string_view reference) {
  const std::size_t slash = reference.find('/');
  const std::string_view first = reference.substr(0, slash);
  if (ctx.block_ids.contains(first)) return std::nullopt;
  if (ctx.part_ids.contains(first)) {
    if (slash == std::string_view::npos) return std::nullopt;
    return backquoted(first) + " is a part, not a block, so " + backquoted(reference) +
           " names nothing inside it";
  }
  auto cached = ctx.hints.find(first);
  if (cached == ctx.hints.end()) {
    // Parts before blocks, so a part wins a tie; the same hint a walk of both lists
    // gives, nearest first and list order among equals.
    if (!ctx.hint_index) {
      std::vector<std::optional<std::string_view>> ids;
      ids.reserve(ctx.design.parts.size() + ctx.design.blocks.size());
      for (const Part& part : ctx.design.parts) ids.emplace_back(part.id);
      for (const Block& block : ctx.design.blocks) ids.emplace_back(block.id);
      ctx.hint_index = std::make_shared<RemovalHints>(std::move(ids));
    }
    const std::vector<bool> none_gone(ctx.design.parts.size() + ctx.design.blocks.size(), false);
    // The index keeps its queries as views: give it the copy kept here, which lives
    // as long as the context, not the caller's text.
    cached = ctx.hints.emplace(std::string(first), std::string()).first;
    cached->second = did_you_mean(ctx.hint_index->hint(cached->first, none_gone));
  }
  return "there's no part or block " + backquoted(first) + cached->second;
}

void check_part_ref(CheckContext& ctx, std::string path, std::string_view reference,
                    std::string_view noun) {
  if (reference.find('/') == std::string_view::npos && ctx.block_ids.contains(reference)) {
    ctx.add(std::move(path), backquoted(reference) + " is a block; " + std::string(noun) +
                                 " belong to its parts (such as `" + std::string(reference) +
                                 "/\u2026`)");
    return;
  }
  if (auto problem = part_path_problem(ctx, reference)) ctx.add(std::move(path), *problem);
}

// --- part entries ------------------------------------------------------------

namespace {

std::string_view example_value(ValueKind kind) {
  switch (kind.value()) {
    case ValueKind::Resistor:
      return "4k7";
    case ValueKind::Capacitor:
      return "100nF";
    case ValueKind::Inductor:
      return "10uH";
    case ValueKind::Ferrite:
      return "600R";
    case ValueKind::Crystal:
      return "12MHz";
    case ValueKind::Fuse:
      return "500mA";
    case ValueKind::Led:
      return "green";
    case ValueKind::Other:
      break;
  }
  return "";
}

bool is_lcsc_number(std::string_view text) {
  if (text.size() < 2 || text.size() > 10 || text.front() != 'C') return false;
  for (const char c : text.substr(1)) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// True when check_text can find nothing wrong with the text: not empty, and
// printable ASCII (one character a byte, none a control) within the limit.
bool plain_text_within(std::string_view text, std::size_t max_chars) {
  return !text.empty() && text.size() <= max_chars && printable_ascii_prefix(text) == text.size();
}

bool is_attribute_name(std::string_view name) {
  if (name.empty() || name.size() > 40 || !is_ascii_letter(name.front())) return false;
  for (const char c : name) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

void check_part_entry(CheckContext& ctx, std::string_view path, const PartEntryFields& fields,
                      bool value_required) {
  if (fields.part && !is_library_id(*fields.part)) {
    ctx.add(key_path(path, "part"),
            backquoted(*fields.part) +
                " is not a library part id (such as `mcp2515`, `kicad:Device:R`, "
                "`user:tps7a02` or `resistor`)");
  }
  const ValueKind kind = fields.part ? ValueKind::from_name(*fields.part) : ValueKind::Other;
  const std::optional<std::string>* value = fields.value;
  const bool has_value = value && value->has_value();
  if (kind != ValueKind::Other) {
    if (has_value) {
      if (auto fit = check_value_for_kind(kind, **value); !fit) {
        ctx.add(key_path(path, "value"), fit.error());
      }
    } else if (value_required) {
      ctx.add(std::string(path), "a generic " + backquoted(*fields.part) +
                                     " needs a `value`, such as `" +
                                     std::string(example_value(kind)) + "`");
    }
  } else if (has_value) {
    check_text(ctx, key_path(path, "value"), **value, 60, "a value");
  }
  if (fields.package && fields.package->has_value()) {
    const std::string& package = **fields.package;
    if (package.empty() || package.size() > 40 || !all_printable_no_space(package)) {
      ctx.add(key_path(path, "package"),
              "a package has 1 to 40 letters, digits or symbols, without spaces (such as "
              "`0402` or `SOT-23-5`)");
    }
  }
  if (fields.name && fields.name->has_value()) {
    check_text(ctx, key_path(path, "name"), **fields.name, 60, "a name");
  }
  if (fields.note && fields.note->has_value()) {
    check_text(ctx, key_path(path, "note"), **fields.note, 500, "a note");
  }
  if (fields.sourcing) {
    const std::string sourcing = key_path(path, "sourcing");
    if (const auto& lcsc = fields.sourcing->lcsc; lcsc && !is_lcsc_number(*lcsc)) {
      ctx.add(key_path(sourcing, "lcsc"),
              backquoted(*lcsc) + " is not an LCSC part number such as `C25804`");
    }
    if (const auto& mpn = fields.sourcing->mpn) {
      check_text(ctx, key_path(sourcing, "mpn"), *mpn, 60, "a part number");
    }
    if (const auto& maker = fields.sourcing->manufacturer) {
      check_text(ctx, key_path(sourcing, "manufacturer"), *maker, 60, "a manufacturer");
    }
  }
  if (fields.attributes) {
    const std::string attributes = key_path(path, "attributes");
    check_count(ctx, attributes, fields.attributes->size(), 20, "attributes");
    for (const auto& [name, text] : *fields.attributes) {
      // Most attributes pass on sight: a good name and plain ASCII text within the
      // limit, which no check below can fault; only the rest get a path made.
      if (is_attribute_name(name) && plain_text_within(text, 200)) continue;
      const std::string at = error_path_push(attributes, name);
      if (!is_attribute_name(name)) {
        ctx.add(at, backquoted(name) +
                        " is not an attribute name: a letter, then letters, digits, `_` or `-` "
                        "(at most 40)");
      }
      check_text(ctx, at, text, 200, "an attribute");
    }
  }
}

// --- title, brief, parameters ------------------------------------------------

void check_title(CheckContext& ctx) {
  check_text(ctx, ctx.section("title"), ctx.design.title, 90, "the title");
}

void check_brief_items(CheckContext& ctx) {
  const auto& brief = ctx.design.brief;
  const std::string list = ctx.section("brief");
  check_count(ctx, list, brief.size(), 50, "brief items");
  const auto id_of = [](const BriefItem& item) { return std::string_view(item.id); };
  const auto keys = list_keys(brief, id_of);
  check_item_ids(ctx, list, list_ids(brief, id_of), keys);
  for (std::size_t i = 0; i < brief.size(); ++i) {
    check_text(ctx, key_path(item_path(list, keys, i), "text"), brief[i].text, 300,
               "a brief item's text");
  }
}

void check_parameters(CheckContext& ctx) {
  const auto& parameters = ctx.design.parameters;
  const std::string list = ctx.section("parameters");
  check_count(ctx, list, parameters.size(), 100, "parameters");
  const auto id_of = [](const Parameter& p) { return std::string_view(p.id); };
  const auto keys = list_keys(parameters, id_of);
  check_item_ids(ctx, list, list_ids(parameters, id_of), keys);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& p = parameters[i];
    const std::string at = item_path(list, keys, i);
    if (p.id == "pi") {
      ctx.add(key_path(at, "id"),
              "`pi` is the constant \u03C0 in expressions; give the parameter another id");
    }
    check_text(ctx, key_path(at, "label"), p.label, 60, "a parameter's label");
    if (!within(p.value, 10000) || !within(p.min, 10000) || !within(p.max, 10000)) {
      ctx.add(at, "a parameter's value, min and max stay within \u00B110000");
    } else if (p.value > p.max || p.value < p.min || !(p.min < p.max)) {
      ctx.add(at, "needs min < max and min \u2264 value \u2264 max (it has min " +
                      number_text(p.min) + ", value " + number_text(p.value) + ", max " +
                      number_text(p.max) + ")");
    }
    if (p.step && !(std::isfinite(*p.step) && *p.step > 0)) {
      ctx.add(key_path(at, "step"), "a step must be a positive number");
    }
  }
}

// --- blocks and parts --------------------------------------------------------

void check_blocks(CheckContext& ctx) {
  const auto& blocks = ctx.design.blocks;
  const std::string list = ctx.section("blocks");
  check_count(ctx, list, blocks.size(), 200, "blocks");
  const auto id_of = [](const Block& b) { return std::string_view(b.id); };
  const auto keys = list_keys(blocks, id_of);
  check_item_ids(ctx, list, list_ids(blocks, id_of), keys);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const std::string at = item_path(list, keys, i);
    check_shared_id(ctx, list, i, keys[i], b.id, ctx.part_ids, "part");
    if (!is_library_id(b.block)) {
      ctx.add(key_path(at, "block"),
              backquoted(b.block) + " is not a library block id such as `rp2040-core`");
    }
    const std::string params = key_path(at, "params");
    check_count(ctx, params, b.params.size(), 50, "block parameters");
    for (const auto& [name, value] : b.params) {
      const std::string param = error_path_push(params, name);
      if (auto ok = check_id(name); !ok) ctx.add(param, ok.error());
      if (const auto* number = std::get_if<double>(&value)) {
        if (!within(*number, 10000)) ctx.add(param, "a block parameter stays within \u00B110000");
      } else if (const auto* text = std::get_if<std::string>(&value)) {
        check_text(ctx, param, *text, 100, "a block parameter");
      }
    }
    const std::string overrides = key_path(at, "overrides");
    check_count(ctx, overrides, b.overrides.size(), 100, "overrides");
    for (const auto& [path, o] : b.overrides) {
      const std::string& below = path.text();
      const std::string entry = error_path_push(overrides, below);
      const std::size_t ids_below =
          static_cast<std::size_t>(std::count(below.begin(), below.end(), '/')) + 1;
      if (ids_below >= PART_PATH_MAX_IDS) {
        ctx.add(entry, backquoted(b.id + "/" + below) +
                           " would be deeper than blocks nest (at most " +
                           std::to_string(PART_PATH_MAX_IDS) + " ids)");
      }
      if (!o.part && !o.value && !o.package && !o.name && !o.note && !o.dnp && !o.sourcing &&
          o.attributes.empty()) {
        ctx.add(entry, "an override needs at least one field to change; remove it instead");
      }
      PartEntryFields fields;
      if (o.part) fields.part = *o.part;
      fields.value = &o.value;
      fields.package = &o.package;
      fields.name = &o.name;
      fields.note = &o.note;
      fields.sourcing = o.sourcing ? &*o.sourcing : nullptr;
      fields.attributes = &o.attributes;
      check_part_entry(ctx, entry, fields, false);
    }
    if (b.name) check_text(ctx, key_path(at, "name"), *b.name, 60, "a name");
    if (b.note) check_text(ctx, key_path(at, "note"), *b.note, 500, "a note");
  }
}

void check_part_list(CheckContext& ctx) {
  const auto& parts = ctx.design.parts;
  const std::string list = ctx.section("parts");
  check_count(ctx, list, parts.size(), 1000, "parts");
  const auto id_of = [](const Part& p) { return std::string_view(p.id); };
  const auto keys = list_keys(parts, id_of);
  check_item_ids(ctx, list, list_ids(parts, id_of), keys);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    check_shared_id(ctx, list, i, keys[i], p.id, ctx.block_ids, "block");
    PartEntryFields fields;
    fields.part = p.part;
    fields.value = &p.value;
    fields.package = &p.package;
    fields.name = &p.name;
    fields.note = &p.note;
    fields.sourcing = &p.sourcing;
    fields.attributes = &p.attributes;
    check_part_entry(ctx, item_path(list, keys, i), fields, true);
  }
}

// --- nets --------------------------------------------------------------------

void check_nets(CheckContext& ctx) {
  const auto& nets = ctx.design.nets;
  const std::string list = ctx.section("nets");
  check_count(ctx, list, nets.size(), 2000, "net entries");
  std::uint64_t references = 0;
  for (const DesignNet& net : nets) {
    std::visit(
        [&](const auto& entry) {
          using T = std::decay_t<decltype(entry)>;
          if constexpr (std::is_same_v<T, NamedNet>) references += entry.pins.size();
          if constexpr (std::is_same_v<T, ConnectNet>) references += entry.connect.size();
          if constexpr (std::is_same_v<T, NcNet>) references += entry.nc.size();
        },
        net);
  }
  check_count(ctx, list, references, 20000, "pin references in all nets");

  const auto keys = list_keys(nets, [](const DesignNet& net) -> std::optional<std::string_view> {
    if (const auto* named = std::get_if<NamedNet>(&net)) return named->name;
    return std::nullopt;
  });

  struct Connected {
    std::size_t entry;
    std::optional<std::string_view> name;
  };
  std::unordered_map<std::string_view, std::size_t> net_names;
  std::unordered_map<PinRef, Connected, PinRefHash> connected;
  std::unordered_map<PinRef, std::size_t, PinRefHash> unconnected;

  for (std::size_t i = 0; i < nets.size(); ++i) {
    const std::string entry_path = item_path(list, keys, i);
    const auto* named = std::get_if<NamedNet>(&nets[i]);
    const auto* connect = std::get_if<ConnectNet>(&nets[i]);
    const auto* nc = std::get_if<NcNet>(&nets[i]);
    const std::vector<PinRef>& pins = named ? named->pins : connect ? connect->connect : nc->nc;
    const std::string pins_path = key_path(entry_path, named ? "pins" : connect ? "connect" : "nc");

    if (named) {
      const std::string name_path = key_path(entry_path, "name");
      if (auto ok = check_net_name(named->name); !ok) ctx.add(name_path, ok.error());
      const auto [at, fresh] = net_names.try_emplace(named->name, i);
      if (!fresh) {
        ctx.add(name_path, backquoted(named->name) + " also names " +
                               backquoted(index_path(list, at->second)) +
                               ": list all of a net's pins in one entry");
      }
      if (pins.empty()) ctx.add(pins_path, "a named net needs at least one pin");
    } else if (connect) {
      if (pins.size() < 2) {
        ctx.add(pins_path, "`connect` joins two or more pins, ports or interfaces");
      }
    } else if (pins.empty()) {
      ctx.add(pins_path, "`nc` needs at least one pin");
    }
    if (!check_count(ctx, pins_path, pins.size(), 1000, "pin references in one net")) continue;

    std::unordered_set<PinRef, PinRefHash> in_entry;
    for (std::size_t j = 0; j < pins.size(); ++j) {
      const PinRef& ref = pins[j];
      const std::string at = index_path(pins_path, j);
      const std::string& path = ref.path.text();
      if (auto problem = part_path_problem(ctx, path)) {
        ctx.add(at, "in " + backquoted(ref.fmt()) + ", " + *problem);
      } else if (ref.pin.is_number() && path.find('/') == std::string::npos &&
                 ctx.block_ids.contains(path)) {
        ctx.add(at, backquoted(path) + " is a block: blocks have ports, not pin numbers (write `" +
                        path + ".PORT`)");
      }
      if (!in_entry.insert(ref).second) {
        ctx.add(at, backquoted(ref.fmt()) + " is listed twice");
        continue;
      }
      if (nc) {
        if (auto it = connected.find(ref); it != connected.end()) {
          ctx.add(at, backquoted(ref.fmt()) + " is marked not connected, but " +
                          backquoted(item_path(list, keys, it->second.entry)) + " connects it");
        }
        unconnected.insert_or_assign(ref, i);
        continue;
      }
      if (auto it = unconnected.find(ref); it != unconnected.end()) {
        ctx.add(at, backquoted(ref.fmt()) + " is connected here but marked not connected in " +
                        backquoted(item_path(list, keys, it->second)));
      }
      if (connect) {
        connected.try_emplace(ref, Connected{i, std::nullopt});
        continue;
      }
      const std::string_view name = named->name;
      if (auto it = connected.find(ref);
          it != connected.end() && it->second.name && *it->second.name != name) {
        ctx.add(at, backquoted(ref.fmt()) + " is on net " + backquoted(*it->second.name) +
                        " and net " + backquoted(name) +
                        ": a pin is on one net (merge them, or use `connect`)");
      }
      connected.insert_or_assign(ref, Connected{i, name});
    }
  }
}

// --- pin map and designators -------------------------------------------------

void check_pin_map(CheckContext& ctx) {
  const auto& pinmux = ctx.design.pinmux;
  const std::string section = ctx.section("pinmux");
  check_count(ctx, section, pinmux.size(), 200, "interfaces in the pin map");

  // (part path as written, pin kind, pin text) -> the first claim
  struct Claim {
    const PinRef* interface;
    std::string_view signal;
  };
  struct ClaimKey {
    std::string_view path;
    PinSpec::Kind kind;
    std::string_view pin;
    bool operator==(const ClaimKey&) const = default;
  };
  struct ClaimHash {
    std::size_t operator()(const ClaimKey& k) const {
      const std::size_t a = std::hash<std::string_view>{}(k.path);
      const std::size_t b = std::hash<std::string_view>{}(k.pin);
      return a ^ (b * 0x9E3779B97F4A7C15ULL) ^ static_cast<std::size_t>(k.kind);
    }
  };
  std::unordered_map<ClaimKey, Claim, ClaimHash> claims;

  for (const auto& [key, signals] : pinmux) {
    const std::string entry = error_path_push(section, key.fmt());
    if (key.pin.is_number()) {
      ctx.add(entry, backquoted(key.fmt()) +
                         " is a pin number; the pin map is keyed by interface, such as `" +
                         key.path.text() + ".spi0`");
      continue;
    }
    if (auto problem = part_path_problem(ctx, key.path.text())) ctx.add(entry, *problem);
    check_count(ctx, entry, signals.size(), 64, "signals");
    for (const auto& [signal, pin] : signals) {
      const std::string at = error_path_push(entry, signal);
      if (!is_valid_id(signal)) {
        ctx.add(at, backquoted(signal) + " is not a signal name such as `SCK` or `TX`");
      }
      const ClaimKey claim{key.path.text(), pin.kind, pin.text};
      const auto [it, fresh] = claims.try_emplace(claim, Claim{&key, signal});
      if (!fresh) {
        ctx.add(at, backquoted(pin.fmt()) + " already carries " + backquoted(it->second.signal) +
                        " of " + backquoted(it->second.interface->fmt()));
      }
    }
  }
}

void check_designators(CheckContext& ctx) {
  const auto& designators = ctx.design.designators;
  const std::string section = ctx.section("designators");
  check_count(ctx, section, designators.size(), 5000, "designators");
  std::unordered_map<std::string_view, std::string_view> claims;
  for (const auto& [path, designator] : designators) {
    const std::string entry = error_path_push(section, path.text());
    check_part_ref(ctx, entry, path.text(), "designators");
    if (!is_designator(designator)) {
      ctx.add(entry, backquoted(designator) +
                         " is not a designator: 1 to 4 capital letters and a number from 1 "
                         "(such as `R7` or `U12`)");
      continue;
    }
    const auto [it, fresh] = claims.try_emplace(designator, path.text());
    if (!fresh) {
      ctx.add(entry,
              backquoted(designator) + " is also the designator of " + backquoted(it->second));
    }
  }
}

// --- schematic, assembly, waivers --------------------------------------------

void check_schematic_section(CheckContext& ctx) {
  const Schematic& schematic = ctx.design.schematic;
  const std::string section = ctx.section("schematic");

  const std::string at_path = key_path(section, "at");
  check_count(ctx, at_path, schematic.at.size(), 5000, "schematic positions");
  for (const auto& [path, xy] : schematic.at) {
    const std::string entry = error_path_push(at_path, path.text());
    if (auto problem = part_path_problem(ctx, path.text())) ctx.add(entry, *problem);
    if (!within(xy[0], 10000) || !within(xy[1], 10000)) {
      ctx.add(entry, "schematic positions stay within \u00B110000 mm");
    }
  }

  const std::string symbols = key_path(section, "symbols");
  check_count(ctx, symbols, schematic.symbols.size(), 5000, "symbol styles");
  for (const auto& [path, style] : schematic.symbols) {
    const std::string entry = error_path_push(symbols, path.text());
    check_part_ref(ctx, entry, path.text(), "symbols");
    if (style.rotate && *style.rotate != 0 && *style.rotate != 90 && *style.rotate != 180 &&
        *style.rotate != 270) {
      ctx.add(key_path(entry, "rotate"),
              "symbols turn 0, 90, 180 or 270 degrees, not " + std::to_string(*style.rotate));
    }
  }

  const std::string draw = key_path(section, "draw");
  check_count(ctx, draw, schematic.draw.size(), 2000, "net drawing choices");
  for (const auto& [name, choice] : schematic.draw) {
    if (auto ok = check_net_name(name); !ok) ctx.add(error_path_push(draw, name), ok.error());
  }
}

void check_assembly_section(CheckContext& ctx) {
  const Assembly& assembly = ctx.design.assembly;
  const std::string section = ctx.section("assembly");

  const std::string exclude = key_path(section, "exclude");
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < assembly.exclude.size(); ++i) {
    const std::string& path = assembly.exclude[i].text();
    const std::string at = index_path(exclude, i);
    if (auto problem = part_path_problem(ctx, path)) ctx.add(at, *problem);
    if (!seen.insert(path).second) ctx.add(at, backquoted(path) + " is listed twice");
  }

  const std::string rotations = key_path(section, "rotations");
  for (const auto& [path, degrees] : assembly.rotations) {
    const std::string entry = error_path_push(rotations, path.text());
    check_part_ref(ctx, entry, path.text(), "rotation corrections");
    if (!within(degrees, 360)) {
      ctx.add(entry, "a rotation correction is between -360 and 360 degrees");
    }
  }

  const std::string offsets = key_path(section, "offsets");
  for (const auto& [path, xy] : assembly.offsets) {
    const std::string entry = error_path_push(offsets, path.text());
    check_part_ref(ctx, entry, path.text(), "position corrections");
    if (!within(xy[0], 10) || !within(xy[1], 10)) {
      ctx.add(entry, "a position correction is at most 10 mm each way");
    }
  }
}

void check_waivers(CheckContext& ctx) {
  const auto& waived = ctx.design.checks.waived;
  const std::string list = key_path(ctx.section("checks"), "waived");
  check_count(ctx, list, waived.size(), 1000, "waivers");
  const auto keys = list_keys(waived, [](const Waiver& w) { return std::string_view(w.id); });
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < waived.size(); ++i) {
    const Waiver& w = waived[i];
    const std::string at = item_path(list, keys, i);
    const std::string id_path = key_path(at, "id");
    if (w.id.empty() || w.id.size() > 200 || !all_printable_no_space(w.id)) {
      ctx.add(id_path, "a finding id has 1 to 200 letters, digits or symbols, without spaces");
    }
    if (!seen.insert(w.id).second) ctx.add(id_path, backquoted(w.id) + " is waived twice");
    check_text(ctx, key_path(at, "note"), w.note, 300, "a waiver's note (why it's fine)");
  }
}

// --- the whole design --------------------------------------------------------

std::vector<ModelError> check_design(const Design& design) {
  CheckContext ctx(design);
  check_title(ctx);
  check_brief_items(ctx);
  check_parameters(ctx);
  check_blocks(ctx);
  check_part_list(ctx);
  check_nets(ctx);
  check_pin_map(ctx);
  check_designators(ctx);
  if (design.board) check_board_section(ctx, *design.board);
  check_layout(ctx, ctx.section("layout"));
  check_schematic_section(ctx);
  check_assembly_section(ctx);
  check_waivers(ctx);
  return std::move(ctx.errors);
}

}  // namespace kv_model
