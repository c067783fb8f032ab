#include "kv-specctra/routes.hpp"

#include <cmath>

#include "kv-model/text.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {

using kv_geom::Coord;

std::optional<double> unit_nm(std::string_view word) {
  if (ascii_iequal(word, "inch")) return 25'400'000.0;
  if (ascii_iequal(word, "mil")) return 25'400.0;
  if (ascii_iequal(word, "cm")) return 10'000'000.0;
  if (ascii_iequal(word, "mm")) return 1'000'000.0;
  if (ascii_iequal(word, "um")) return 1'000.0;
  return std::nullopt;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string atom_at(SpecctraNode node, std::size_t i) {
  if (i < node.size() && node.item(i).is_atom()) return std::string(node.item(i).text());
  return {};
}

bool is_list_with_head(SpecctraNode node) { return node.is_list() && node.head().has_value(); }

// A file number times the scale, rounded half away from zero; beyond the range it is
// refused with the number as read. The product is checked before it is converted, so
// no cast ever leaves the integer range.
std::expected<Coord, std::string> length(double n, double scale, std::string_view label) {
  const double v = std::round(n * scale);
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FAR_OFF_NM)) {
    return std::unexpected(std::string(label) + " (" + kv_model::plain_decimal(n) +
                           ") is far off the board");
  }
  return static_cast<Coord>(v);
}

std::expected<Coord, std::string> length_item(SpecctraNode node, std::size_t i, double scale,
                                              std::string_view label) {
  std::optional<double> n;
  if (i < node.size()) n = node.item(i).number();
  if (!n) return std::unexpected(std::string(label) + " isn't a number");
  return length(*n, scale, label);
}

bool fixed_type(SpecctraNode node) {
  const auto type = node.find("type");
  if (!type || type->size() < 2 || !type->item(1).is_atom()) return false;
  const std::string_view t = type->item(1).text();
  return !ascii_iequal(t, "route") && !ascii_iequal(t, "normal");
}

std::string item_net(SpecctraNode node, std::string_view enclosing) {
  if (const auto net = node.find("net"); net && net->size() > 1 && net->item(1).is_atom()) {
    return std::string(net->item(1).text());
  }
  return std::string(enclosing);
}

class Reader {
 public:
  explicit Reader(double scale) : scale_(scale) {}

  std::expected<void, std::string> padstack(SpecctraNode node) {
    const std::string name = atom_at(node, 1);
    const std::string label = "padstack `" + name + "`";
    std::optional<Coord> diameter;
    for (std::size_t i = 1; i < node.size(); ++i) {
      const SpecctraNode shape = node.item(i);
      if (shape.size() < 2 || !shape.has_keyword("shape")) continue;
      const auto circle = shape.find("circle");
      if (!circle) continue;
      auto d = length_item(*circle, 2, scale_, label);
      if (!d) return std::unexpected(d.error());
      diameter = *d;
    }
    routes_.padstacks.insert_or_assign(name, diameter);
    return {};
  }

  std::expected<void, std::string> via(SpecctraNode node, std::string_view enclosing) {
    SessionVia via;
    via.padstack = atom_at(node, 1);
    via.net = item_net(node, enclosing);
    const std::string label = "via `" + via.padstack + "` of net `" + via.net + "`";
    auto x = atom_length(node, 2, label);
    if (!x) return std::unexpected(x.error());
    auto y = atom_length(node, 3, label);
    if (!y) return std::unexpected(y.error());
    via.x = *x;
    via.y = *y;
    via.fixed = fixed_type(node);
    routes_.vias.push_back(std::move(via));
    return {};
  }

  std::expected<void, std::string> wire(SpecctraNode node, std::string_view enclosing) {
    const std::string net = item_net(node, enclosing);
    const bool fixed = fixed_type(node);
    for (std::size_t i = 1; i < node.size(); ++i) {
      const SpecctraNode item = node.item(i);
      if (!is_list_with_head(item)) continue;
      const std::string keyword = lower(*item.head());
      if (keyword == "path" || keyword == "polyline_path") {
        if (auto r = path(item, keyword == "polyline_path", net, fixed); !r) return r;
      } else if (keyword == "rect" || keyword == "circ" || keyword == "qarc" ||
                 keyword == "circle" || keyword == "polygon" || keyword == "rectangle") {
        routes_.notes.push_back("a `" + keyword + "` of net `" + net + "`");
      }
    }
    return {};
  }

  SpecctraRoutes take() { return std::move(routes_); }

 private:
  std::expected<Coord, std::string> atom_length(SpecctraNode node, std::size_t i,
                                                std::string_view label) {
    if (i >= node.size() || !node.item(i).is_atom()) {
      return std::unexpected(std::string(label) + " isn't a number");
    }
    return length_item(node, i, scale_, label);
  }

  std::expected<void, std::string> path(SpecctraNode node, bool polyline, const std::string& net,
                                        bool fixed) {
    const std::string layer = atom_at(node, 1);
    const std::string label = "a wire of net `" + net + "` on `" + layer + "`";
    auto width = length_item(node, 2, scale_, label);
    if (!width) return std::unexpected(width.error());
    std::size_t end = 3;
    while (end < node.size() && node.item(end).is_atom()) ++end;
    const std::size_t count = end > 3 ? end - 3 : 0;
    if (count % 2 != 0) return std::unexpected(label + " has an odd number of coordinates");
    std::vector<kv_geom::Point> points;
    points.reserve(count / 2);
    for (std::size_t i = 3; i + 1 < end; i += 2) {
      auto x = length_item(node, i, scale_, label);
      if (!x) return std::unexpected(x.error());
      auto y = length_item(node, i + 1, scale_, label);
      if (!y) return std::unexpected(y.error());
      points.push_back({*x, *y});
    }
    if (points.empty()) return {};
    if (!polyline) {
      routes_.wires.push_back({net, layer, std::move(points), *width, fixed});
      return {};
    }
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
      routes_.wires.push_back({net, layer, {points[i], points[i + 1]}, *width, fixed});
    }
    return {};
  }

  double scale_;
  SpecctraRoutes routes_;
};

std::expected<double, std::string> session_scale(SpecctraNode routes) {
  const auto resolution = routes.find("resolution");
  if (!resolution) return 100.0;
  const std::string word = atom_at(*resolution, 1);
  const auto unit = unit_nm(word);
  if (!unit) return std::unexpected("the resolution's unit `" + word + "` isn't one Specctra uses");
  double value = 1;
  if (resolution->size() >= 3) {
    if (const auto n = resolution->item(2).number()) value = *n;
  }
  if (!(value > 0)) return std::unexpected(std::string("the resolution must be positive"));
  return *unit / value;
}

std::expected<SpecctraRoutes, std::string> read_session(SpecctraNode root) {
  const auto routes = root.find("routes");
  if (!routes) {
    return std::unexpected(
        std::string("the session has no routes: route the board before saving the session"));
  }
  const auto scale = session_scale(*routes);
  if (!scale) return std::unexpected(scale.error());
  Reader reader(*scale);
  if (const auto library = routes->find("library_out")) {
    for (std::size_t i = 1; i < library->size(); ++i) {
      const SpecctraNode item = library->item(i);
      if (!item.has_keyword("padstack")) continue;
      if (auto r = reader.padstack(item); !r) return std::unexpected(r.error());
    }
  }
  if (const auto network = routes->find("network_out")) {
    for (std::size_t i = 1; i < network->size(); ++i) {
      const SpecctraNode net = network->item(i);
      if (!net.has_keyword("net") || net.size() < 2) continue;
      const std::string name = atom_at(net, 1);
      for (std::size_t k = 1; k < net.size(); ++k) {
        const SpecctraNode item = net.item(k);
        if (!is_list_with_head(item)) continue;
        const std::string keyword = lower(*item.head());
        std::expected<void, std::string> r;
        if (keyword == "via") r = reader.via(item, name);
        if (keyword == "wire") r = reader.wire(item, name);
        if (!r) return std::unexpected(r.error());
      }
    }
  }
  return reader.take();
}

std::expected<SpecctraRoutes, std::string> read_design(SpecctraNode root) {
  std::string word = "um";
  if (const auto unit = root.find("unit"); unit && unit->size() > 1 && unit->item(1).is_atom()) {
    word = unit->item(1).text();
  } else if (const auto res = root.find("resolution");
             res && res->size() > 1 && res->item(1).is_atom()) {
    word = res->item(1).text();
  }
  const auto unit = unit_nm(word);
  if (!unit) return std::unexpected("the unit `" + word + "` isn't one Specctra uses");
  Reader reader(*unit);
  if (const auto library = root.find("library")) {
    for (std::size_t i = 1; i < library->size(); ++i) {
      const SpecctraNode item = library->item(i);
      if (!item.has_keyword("padstack")) continue;
      if (auto r = reader.padstack(item); !r) return std::unexpected(r.error());
    }
  }
  if (const auto wiring = root.find("wiring")) {
    for (std::size_t i = 1; i < wiring->size(); ++i) {
      const SpecctraNode item = wiring->item(i);
      if (!is_list_with_head(item)) continue;
      const std::string keyword = lower(*item.head());
      std::expected<void, std::string> r;
      if (keyword == "via") r = reader.via(item, "");
      if (keyword == "wire") r = reader.wire(item, "");
      if (!r) return std::unexpected(r.error());
    }
  }
  return reader.take();
}

// A size of the padstack name: finite and within the coordinate range, else none.
std::optional<Coord> name_size(std::string_view text, double unit) {
  const auto n = specctra_number(text);
  if (!n) return std::nullopt;
  const double v = std::round(*n * unit);
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(kv_geom::COORD_LIMIT)) {
    return std::nullopt;
  }
  return static_cast<Coord>(v);
}

}  // namespace

std::expected<SpecctraRoutes, std::string> read_specctra_session(std::string_view text) {
  auto tree = parse_specctra_sexpr(text);
  if (!tree) return std::unexpected(tree.error());
  const SpecctraNode root = tree->root();
  const auto head = root.head();
  if (head && ascii_iequal(*head, "session")) return read_session(root);
  if (head && ascii_iequal(*head, "pcb")) return read_design(root);
  return std::unexpected("it isn't a Specctra session or design (it starts with `" +
                         std::string(head.value_or("?")) +
                         "`): open the .ses file the router wrote");
}

std::optional<std::pair<Coord, Coord>> parse_via_padstack_name(std::string_view name) {
  if (!name.starts_with("Via[")) return std::nullopt;
  const std::size_t close = name.find("]_", 4);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view rest = name.substr(close + 2);
  const std::size_t last = rest.rfind('_');
  if (last == std::string_view::npos) return std::nullopt;
  const auto unit = unit_nm(rest.substr(last + 1));
  if (!unit) return std::nullopt;
  const std::string_view sizes = rest.substr(0, last);
  const std::size_t colon = sizes.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto diameter_read = specctra_number(sizes.substr(0, colon));
  const auto drill_read = specctra_number(sizes.substr(colon + 1));
  if (!diameter_read || !drill_read) return std::nullopt;
  if (!(*diameter_read > *drill_read) || !(*drill_read > 0)) return std::nullopt;
  const auto diameter = name_size(sizes.substr(0, colon), *unit);
  const auto drill = name_size(sizes.substr(colon + 1), *unit);
  if (!diameter || !drill) return std::nullopt;
  return std::pair{*diameter, *drill};
}

}  // namespace kv_specctra
