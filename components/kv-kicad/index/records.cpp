#include "kv-kicad/index/records.hpp"

#include <cmath>
#include <limits>
#include <map>

#include "kv-json/utf8.hpp"

// Each step either gives its value or returns the first failure unchanged.
#define KV_TRY(var, expr)                                                     \
  auto var##_result = (expr);                                                 \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto& var = *var##_result

namespace kv_kicad {

namespace kl = kv_library;

KicadError index_damaged(std::string_view reason) {
  return KicadError{"the KiCad library index is damaged (" + std::string(reason) +
                        "); rebuild it with `npm run kicad-index`",
                    std::nullopt};
}

// ---- Reader ----

KicadResult<std::uint8_t> IndexReader::next_byte() {
  if (pos_ >= bytes_.size()) return std::unexpected(index_damaged("it ends early"));
  return static_cast<std::uint8_t>(bytes_[pos_++]);
}

KicadResult<std::uint64_t> IndexReader::next_varint() {
  KV_TRY(b, next_byte());
  std::uint64_t value = b & 0x7F;
  if (b < 0x80) return value;
  for (unsigned shift = 7;; shift += 7) {
    if (shift > 63) return std::unexpected(index_damaged("a number is too long"));
    KV_TRY(c, next_byte());
    value |= static_cast<std::uint64_t>(c & 0x7F) << shift;  // bits past 63 drop
    if (c < 0x80) return value;
  }
}

KicadResult<std::uint32_t> IndexReader::next_varint32() {
  KV_TRY(v, next_varint());
  if (v > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(index_damaged("a number is out of range"));
  return static_cast<std::uint32_t>(v);
}

KicadResult<bool> IndexReader::next_bool() {
  KV_TRY(b, next_byte());
  return b != 0;
}

KicadResult<bool> IndexReader::next_flag() {
  KV_TRY(b, next_byte());
  if (b > 1) return std::unexpected(index_damaged("a presence flag is neither 0 nor 1"));
  return b == 1;
}

KicadResult<std::uint64_t> IndexReader::next_count() {
  KV_TRY(n, next_varint());
  if (n > left()) return std::unexpected(index_damaged("a count is larger than the data"));
  return n;
}

KicadResult<std::string> IndexReader::next_bytes(std::uint64_t n) {
  if (n > left()) return std::unexpected(index_damaged("it ends early"));
  std::string out(bytes_.substr(pos_, n));
  pos_ += n;
  return out;
}

KicadResult<std::string> IndexReader::next_text() {
  KV_TRY(n, next_count());
  KV_TRY(t, next_bytes(n));
  if (!kv_json::is_utf8(t)) return std::unexpected(index_damaged("text isn't UTF-8"));
  return std::move(t);
}

namespace {
std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>((v >> 1) ^ (0 - (v & 1)));
}
std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// Halves away from zero; NaN and values past the range saturate (NaN as 0).
std::int64_t scaled(double v, double scale) {
  const double s = std::round(v * scale);
  if (std::isnan(s)) return 0;
  if (s >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (s <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(s);
}
}  // namespace

KicadResult<double> IndexReader::next_milli() {
  KV_TRY(v, next_varint());
  return static_cast<double>(unzigzag(v)) / 1000.0;
}

KicadResult<double> IndexReader::next_micro() {
  KV_TRY(v, next_varint());
  return static_cast<double>(unzigzag(v)) / 1000000.0;
}

KicadResult<kl::Point> IndexReader::next_point() {
  KV_TRY(x, next_milli());
  KV_TRY(y, next_milli());
  return kl::Point{x, y};
}

// ---- Writer ----

void IndexWriter::put_varint(std::uint64_t v) {
  while (v >= 0x80) {
    put_byte(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  put_byte(static_cast<std::uint8_t>(v));
}

void IndexWriter::put_text(std::string_view t) {
  put_varint(t.size());
  bytes.append(t);
}

void IndexWriter::put_milli(double v) {
  put_varint(zigzag(scaled(v, 1000.0)));
}

void IndexWriter::put_micro(double v) {
  put_varint(zigzag(scaled(v, 1000000.0)));
}

// ---- Catalogue entries ----

namespace {
KicadResult<std::string> library_name(IndexReader& r, const std::vector<std::string>& names) {
  KV_TRY(n, r.next_varint());
  if (n >= names.size()) return std::unexpected(index_damaged("a library number is out of range"));
  return names[n];
}
}  // namespace

KicadResult<IndexSymbolEntry> decode_index_symbol_entry(
    IndexReader& r, const std::vector<std::string>& library_names,
    std::vector<std::optional<std::uint64_t>>& parent_numbers) {
  IndexSymbolEntry e;
  KV_TRY(library, library_name(r, library_names));
  e.library = std::move(library);
  KV_TRY(name, r.next_text());
  e.name = std::move(name);
  KV_TRY(description, r.next_optional_text());
  e.description = std::move(description);
  KV_TRY(keywords, r.next_texts());
  e.keywords = std::move(keywords);
  KV_TRY(reference, r.next_text());
  e.reference = std::move(reference);
  KV_TRY(datasheet, r.next_optional_text());
  e.datasheet = std::move(datasheet);
  KV_TRY(footprint, r.next_optional_text());
  e.footprint = std::move(footprint);
  KV_TRY(filters, r.next_texts());
  e.footprint_filters = std::move(filters);
  KV_TRY(pins, r.next_varint32());
  e.pin_count = pins;
  KV_TRY(units, r.next_varint32());
  e.unit_count = units;
  KV_TRY(category, r.next_enum<kl::Category>());
  e.category = category;
  KV_TRY(parent, r.next_optional_varint());
  parent_numbers.push_back(parent);
  KV_TRY(chunk, r.next_varint32());
  e.chunk = chunk;
  KV_TRY(record, r.next_varint32());
  e.record = record;
  return e;
}

void encode_index_symbol_entry(IndexWriter& w, const IndexSymbolEntry& e, std::uint64_t library,
                               std::optional<std::uint64_t> parent) {
  w.put_varint(library);
  w.put_text(e.name);
  w.put_optional(e.description, [&](const std::string& t) { w.put_text(t); });
  w.put_texts(e.keywords);
  w.put_text(e.reference);
  w.put_optional(e.datasheet, [&](const std::string& t) { w.put_text(t); });
  w.put_optional(e.footprint, [&](const std::string& t) { w.put_text(t); });
  w.put_texts(e.footprint_filters);
  w.put_varint(e.pin_count);
  w.put_varint(e.unit_count);
  w.put_enum(e.category);
  w.put_optional(parent, [&](std::uint64_t p) { w.put_varint(p); });
  w.put_varint(e.chunk);
  w.put_varint(e.record);
}

KicadResult<IndexFootprintEntry> decode_index_footprint_entry(
    IndexReader& r, const std::vector<std::string>& library_names) {
  IndexFootprintEntry e;
  KV_TRY(library, library_name(r, library_names));
  e.library = std::move(library);
  KV_TRY(name, r.next_text());
  e.name = std::move(name);
  KV_TRY(description, r.next_text());
  e.description = std::move(description);
  KV_TRY(tags, r.next_texts());
  e.tags = std::move(tags);
  KV_TRY(pins, r.next_varint32());
  e.pin_count = pins;
  KV_TRY(mount, r.next_enum<kl::Mount>());
  e.mount = mount;
  KV_TRY(category, r.next_enum<kl::Category>());
  e.category = category;
  KV_TRY(chunk, r.next_varint32());
  e.chunk = chunk;
  KV_TRY(record, r.next_varint32());
  e.record = record;
  return e;
}

void encode_index_footprint_entry(IndexWriter& w, const IndexFootprintEntry& e,
                                  std::uint64_t library) {
  w.put_varint(library);
  w.put_text(e.name);
  w.put_text(e.description);
  w.put_texts(e.tags);
  w.put_varint(e.pin_count);
  w.put_enum(e.mount);
  w.put_enum(e.category);
  w.put_varint(e.chunk);
  w.put_varint(e.record);
}

KicadResult<IndexChunk> decode_index_chunk(IndexReader& r) {
  IndexChunk c;
  KV_TRY(offset, r.next_varint());
  c.offset = offset;
  KV_TRY(compressed, r.next_varint32());
  c.compressed_size = compressed;
  KV_TRY(plain, r.next_varint32());
  c.plain_size = plain;
  return c;
}

void encode_index_chunk(IndexWriter& w, const IndexChunk& c) {
  w.put_varint(c.offset);
  w.put_varint(c.compressed_size);
  w.put_varint(c.plain_size);
}

KicadResult<std::string> decode_index_record_bytes(IndexReader& r) {
  KV_TRY(n, r.next_count());
  return r.next_bytes(n);
}

// ---- Footprint records ----

namespace {
KicadResult<kl::Layer> read_layer(IndexReader& r) {
  return r.next_enum<kl::Layer>();
}
KicadResult<kl::Corner> read_corner(IndexReader& r) {
  return r.next_enum<kl::Corner>();
}
void put_layers(IndexWriter& w, const std::vector<kl::Layer>& layers) {
  w.put_list(layers, [&](kl::Layer l) { w.put_enum(l); });
}
}  // namespace

KicadResult<kl::Keepout> decode_index_keepout(IndexReader& r) {
  kl::Keepout k;
  KV_TRY(layers, r.next_list(read_layer));
  k.layers = std::move(layers);
  KV_TRY(polygon, r.next_points());
  k.polygon = std::move(polygon);
  for (bool* flag : {&k.no_tracks, &k.no_vias, &k.no_pads, &k.no_copper_pour, &k.no_footprints}) {
    KV_TRY(b, r.next_bool());
    *flag = b;
  }
  return k;
}

namespace {
void encode_keepout(IndexWriter& w, const kl::Keepout& k) {
  put_layers(w, k.layers);
  w.put_points(k.polygon);
  for (bool flag : {k.no_tracks, k.no_vias, k.no_pads, k.no_copper_pour, k.no_footprints})
    w.put_bool(flag);
}

KicadResult<std::optional<kl::Drill>> decode_index_drill(IndexReader& r) {
  KV_TRY(present, r.next_flag());
  if (!present) return std::optional<kl::Drill>{};
  kl::Drill d;
  KV_TRY(diameter, r.next_optional_milli());
  d.diameter = diameter;
  KV_TRY(slot, r.next_optional_point());
  d.slot = slot;
  KV_TRY(offset, r.next_optional_point());
  d.offset = offset;
  return std::optional<kl::Drill>(d);
}

KicadResult<std::optional<kl::ThermalRelief>> decode_index_thermal(IndexReader& r) {
  KV_TRY(present, r.next_flag());
  if (!present) return std::optional<kl::ThermalRelief>{};
  kl::ThermalRelief t;
  KV_TRY(gap, r.next_milli());
  t.gap = gap;
  KV_TRY(spoke, r.next_milli());
  t.spoke_width = spoke;
  KV_TRY(angle, r.next_optional_milli());
  t.spoke_angle = angle;
  return std::optional<kl::ThermalRelief>(t);
}

KicadResult<std::optional<kl::Model3d>> decode_index_model(IndexReader& r) {
  KV_TRY(present, r.next_flag());
  if (!present) return std::optional<kl::Model3d>{};
  kl::Model3d m;
  KV_TRY(path, r.next_optional_text());
  m.path = std::move(path);
  KV_TRY(kicad, r.next_optional_text());
  m.kicad = std::move(kicad);
  for (auto* v : {&m.offset, &m.rotate}) {
    for (double& c : *v) {
      KV_TRY(x, r.next_milli());
      c = x;
    }
  }
  for (double& c : m.scale) {
    KV_TRY(x, r.next_micro());
    c = x;
  }
  return std::optional<kl::Model3d>(std::move(m));
}
}  // namespace

KicadResult<kl::Pad> decode_index_pad(IndexReader& r) {
  kl::Pad p;
  KV_TRY(number, r.next_text());
  p.number = std::move(number);
  KV_TRY(type, r.next_enum<kl::PadType>());
  p.type = type;
  KV_TRY(shape, r.next_enum<kl::PadShape>());
  p.shape = shape;
  KV_TRY(at, r.next_point());
  p.at = at;
  KV_TRY(size, r.next_point());
  p.size = size;
  KV_TRY(rotation, r.next_milli());
  p.rotation = rotation;
  KV_TRY(roundrect, r.next_optional_micro());
  p.roundrect_ratio = roundrect;
  KV_TRY(chamfer_ratio, r.next_optional_micro());
  p.chamfer_ratio = chamfer_ratio;
  KV_TRY(chamfer, r.next_list(read_corner));
  p.chamfer = std::move(chamfer);
  KV_TRY(delta, r.next_optional_point());
  p.trapezoid_delta = delta;
  KV_TRY(polygon, r.next_points());
  p.polygon = std::move(polygon);
  KV_TRY(drill, decode_index_drill(r));
  p.drill = drill;
  KV_TRY(layers, r.next_list(read_layer));
  p.layers = std::move(layers);
  KV_TRY(mask, r.next_optional_milli());
  p.mask_margin = mask;
  KV_TRY(paste, r.next_optional_milli());
  p.paste_margin = paste;
  KV_TRY(paste_ratio, r.next_optional_micro());
  p.paste_ratio = paste_ratio;
  KV_TRY(zone, r.next_optional_enum<kl::ZoneConnection>());
  p.zone_connection = zone;
  KV_TRY(thermal, decode_index_thermal(r));
  p.thermal = thermal;
  KV_TRY(die, r.next_optional_milli());
  p.die_length = die;
  KV_TRY(property, r.next_optional_enum<kl::PadProperty>());
  p.property = property;
  return p;
}

namespace {
void encode_pad(IndexWriter& w, const kl::Pad& p) {
  auto milli = [&](double v) { w.put_milli(v); };
  auto micro = [&](double v) { w.put_micro(v); };
  auto point = [&](const kl::Point& v) { w.put_point(v); };
  w.put_text(p.number);
  w.put_enum(p.type);
  w.put_enum(p.shape);
  w.put_point(p.at);
  w.put_point(p.size);
  w.put_milli(p.rotation);
  w.put_optional(p.roundrect_ratio, micro);
  w.put_optional(p.chamfer_ratio, micro);
  w.put_list(p.chamfer, [&](kl::Corner c) { w.put_enum(c); });
  w.put_optional(p.trapezoid_delta, point);
  w.put_points(p.polygon);
  w.put_optional(p.drill, [&](const kl::Drill& d) {
    w.put_optional(d.diameter, milli);
    w.put_optional(d.slot, point);
    w.put_optional(d.offset, point);
  });
  put_layers(w, p.layers);
  w.put_optional(p.mask_margin, milli);
  w.put_optional(p.paste_margin, milli);
  w.put_optional(p.paste_ratio, micro);
  w.put_optional(p.zone_connection, [&](kl::ZoneConnection z) { w.put_enum(z); });
  w.put_optional(p.thermal, [&](const kl::ThermalRelief& t) {
    w.put_milli(t.gap);
    w.put_milli(t.spoke_width);
    w.put_optional(t.spoke_angle, milli);
  });
  w.put_optional(p.die_length, milli);
  w.put_optional(p.property, [&](kl::PadProperty v) { w.put_enum(v); });
}
}  // namespace

KicadResult<kl::Graphic> decode_index_footprint_graphic(IndexReader& r) {
  KV_TRY(kind, r.next_byte());
  // The layer is checked before the kind: both wrong reports the layer.
  KV_TRY(layer, r.next_enum<kl::Layer>());
  switch (kind) {
    case 0: {
      kl::GraphicLine g;
      g.layer = layer;
      KV_TRY(start, r.next_point());
      KV_TRY(end, r.next_point());
      KV_TRY(width, r.next_milli());
      g.start = start, g.end = end, g.width = width;
      return g;
    }
    case 1: {
      kl::GraphicArc g;
      g.layer = layer;
      KV_TRY(start, r.next_point());
      KV_TRY(mid, r.next_point());
      KV_TRY(end, r.next_point());
      KV_TRY(width, r.next_milli());
      g.start = start, g.mid = mid, g.end = end, g.width = width;
      return g;
    }
    case 2: {
      kl::GraphicCircle g;
      g.layer = layer;
      KV_TRY(center, r.next_point());
      KV_TRY(radius, r.next_milli());
      KV_TRY(width, r.next_milli());
      KV_TRY(fill, r.next_bool());
      g.center = center, g.radius = radius, g.width = width, g.fill = fill;
      return g;
    }
    case 3: {
      kl::GraphicRect g;
      g.layer = layer;
      KV_TRY(start, r.next_point());
      KV_TRY(end, r.next_point());
      KV_TRY(width, r.next_milli());
      KV_TRY(fill, r.next_bool());
      g.start = start, g.end = end, g.width = width, g.fill = fill;
      return g;
    }
    case 4: {
      kl::GraphicPolygon g;
      g.layer = layer;
      KV_TRY(points, r.next_points());
      KV_TRY(width, r.next_milli());
      KV_TRY(fill, r.next_bool());
      g.points = std::move(points), g.width = width, g.fill = fill;
      return g;
    }
    case 5: {
      kl::GraphicText g;
      g.layer = layer;
      KV_TRY(text, r.next_text());
      KV_TRY(at, r.next_point());
      KV_TRY(size, r.next_milli());
      KV_TRY(thickness, r.next_milli());
      KV_TRY(rotation, r.next_milli());
      g.text = std::move(text), g.at = at, g.size = size, g.thickness = thickness,
      g.rotation = rotation;
      return g;
    }
    default:
      return std::unexpected(index_damaged("an unknown footprint graphic"));
  }
}

namespace {
void encode_footprint_graphic(IndexWriter& w, const kl::Graphic& graphic) {
  w.put_byte(static_cast<std::uint8_t>(graphic.index()));
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        w.put_enum(g.layer);
        if constexpr (std::is_same_v<G, kl::GraphicLine>) {
          w.put_point(g.start), w.put_point(g.end), w.put_milli(g.width);
        } else if constexpr (std::is_same_v<G, kl::GraphicArc>) {
          w.put_point(g.start), w.put_point(g.mid), w.put_point(g.end), w.put_milli(g.width);
        } else if constexpr (std::is_same_v<G, kl::GraphicCircle>) {
          w.put_point(g.center), w.put_milli(g.radius), w.put_milli(g.width), w.put_bool(g.fill);
        } else if constexpr (std::is_same_v<G, kl::GraphicRect>) {
          w.put_point(g.start), w.put_point(g.end), w.put_milli(g.width), w.put_bool(g.fill);
        } else if constexpr (std::is_same_v<G, kl::GraphicPolygon>) {
          w.put_points(g.points), w.put_milli(g.width), w.put_bool(g.fill);
        } else {
          w.put_text(g.text), w.put_point(g.at), w.put_milli(g.size), w.put_milli(g.thickness),
              w.put_milli(g.rotation);
        }
      },
      graphic);
}
}  // namespace

KicadResult<kl::Footprint> decode_index_footprint(IndexReader& r, std::string name,
                                                  std::vector<std::string> aliases,
                                                  std::string description) {
  kl::Footprint f;
  KV_TRY(pads, r.next_list(decode_index_pad));
  KV_TRY(graphics, r.next_list(decode_index_footprint_graphic));
  KV_TRY(courtyard, r.next_points());
  KV_TRY(pin1, r.next_optional_point());
  KV_TRY(keepouts, r.next_list(decode_index_keepout));
  KV_TRY(mount, r.next_enum<kl::Mount>());
  KV_TRY(bom, r.next_bool());
  KV_TRY(position, r.next_bool());
  KV_TRY(model, decode_index_model(r));
  f.name = std::move(name);
  f.aliases = std::move(aliases);
  f.description = std::move(description);
  f.pads = std::move(pads);
  f.graphics = std::move(graphics);
  f.courtyard = std::move(courtyard);
  f.pin1 = pin1;
  f.keepouts = std::move(keepouts);
  f.attributes = {mount, bom, position};
  f.model = std::move(model);
  return f;
}

void encode_index_footprint(IndexWriter& w, const kl::Footprint& f) {
  w.put_list(f.pads, [&](const kl::Pad& p) { encode_pad(w, p); });
  w.put_list(f.graphics, [&](const kl::Graphic& g) { encode_footprint_graphic(w, g); });
  w.put_points(f.courtyard);
  w.put_optional(f.pin1, [&](const kl::Point& p) { w.put_point(p); });
  w.put_list(f.keepouts, [&](const kl::Keepout& k) { encode_keepout(w, k); });
  w.put_enum(f.attributes.mount);
  w.put_bool(f.attributes.exclude_from_bom);
  w.put_bool(f.attributes.exclude_from_position);
  w.put_optional(f.model, [&](const kl::Model3d& m) {
    auto text = [&](const std::string& t) { w.put_text(t); };
    w.put_optional(m.path, text);
    w.put_optional(m.kicad, text);
    for (double c : m.offset) w.put_milli(c);
    for (double c : m.rotate) w.put_milli(c);
    for (double c : m.scale) w.put_micro(c);
  });
}

// ---- Symbol records ----

KicadResult<kl::Pin> decode_index_pin(IndexReader& r) {
  kl::Pin p;
  KV_TRY(number, r.next_text());
  p.number = std::move(number);
  KV_TRY(name, r.next_text());
  p.name = std::move(name);
  KV_TRY(type, r.next_enum<kl::ElectricalType>());
  p.type = type;
  KV_TRY(aliases, r.next_texts());
  p.aliases = std::move(aliases);
  KV_TRY(active_low, r.next_bool());
  p.active_low = active_low;
  KV_TRY(functions, r.next_list([](IndexReader& rr) -> KicadResult<kl::PinFunction> {
    KV_TRY(peripheral, rr.next_text());
    KV_TRY(signal, rr.next_text());
    return kl::PinFunction{std::move(peripheral), std::move(signal)};
  }));
  p.functions = std::move(functions);
  KV_TRY(group, r.next_optional_text());
  p.group = std::move(group);
  KV_TRY(description, r.next_optional_text());
  p.description = std::move(description);
  return p;
}

KicadResult<std::vector<std::string>> decode_index_pin_names(IndexReader& r,
                                                             const std::vector<kl::Pin>& pins) {
  KV_TRY(overrides,
         r.next_list([](IndexReader& rr) -> KicadResult<std::pair<std::uint64_t, std::string>> {
           KV_TRY(pin, rr.next_varint());
           KV_TRY(name, rr.next_text());
           return std::pair{pin, std::move(name)};
         }));
  // Positions are checked only once the whole list has read, so damage later
  // in the list is what gets reported.
  std::vector<std::string> names;
  names.reserve(pins.size());
  for (const kl::Pin& p : pins) names.push_back(p.name);
  for (auto& [pin, name] : overrides) {
    if (pin >= names.size())
      return std::unexpected(index_damaged("a pin name points past the pins"));
    names[pin] = std::move(name);
  }
  return names;
}

void mark_stacked_pins(std::vector<kl::SymbolPin>& pins) {
  auto key = [](double v) {
    const double s = std::round(v * 1000.0);
    if (std::isnan(s)) return std::int64_t{0};
    if (s >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (s <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(s);
  };
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    pins[i].stacked = false;
    groups[{key(pins[i].at[0]), key(pins[i].at[1])}].push_back(i);
  }
  for (const auto& [_, members] : groups) {
    if (members.size() < 2) continue;
    std::size_t primary = members.front();
    for (std::size_t i : members) {
      if (pins[i].name_visible || pins[i].number_visible) {
        primary = i;
        break;
      }
    }
    for (std::size_t i : members) pins[i].stacked = i != primary;
  }
}

namespace {
KicadResult<kl::SymbolPin> decode_drawing_pin(IndexReader& r, const std::vector<kl::Pin>& pins) {
  kl::SymbolPin p;
  KV_TRY(ref, r.next_varint());
  if (ref == 0) {
    KV_TRY(number, r.next_text());
    KV_TRY(name, r.next_text());
    p.number = std::move(number);
    p.name = std::move(name);
  } else {
    if (ref - 1 >= pins.size())
      return std::unexpected(index_damaged("a drawing names a missing pin"));
    p.number = pins[ref - 1].number;
    p.name = pins[ref - 1].name;
  }
  KV_TRY(at, r.next_point());
  KV_TRY(side, r.next_enum<kl::Side>());
  KV_TRY(length, r.next_milli());
  KV_TRY(name_visible, r.next_bool());
  KV_TRY(number_visible, r.next_bool());
  KV_TRY(type, r.next_enum<kl::ElectricalType>());
  KV_TRY(active_low, r.next_bool());
  p.at = at, p.side = side, p.length = length, p.name_visible = name_visible,
  p.number_visible = number_visible, p.type = type, p.active_low = active_low;
  return p;
}

KicadResult<kl::Field> decode_field(IndexReader& r) {
  KV_TRY(at, r.next_point());
  KV_TRY(align, r.next_enum<kl::Align>());
  return kl::Field{at, align};
}

KicadResult<kl::symbol::Graphic> decode_symbol_graphic(IndexReader& r) {
  KV_TRY(kind, r.next_byte());
  switch (kind) {
    case 0: {
      KV_TRY(points, r.next_points());
      KV_TRY(width, r.next_milli());
      KV_TRY(fill, r.next_enum<kl::Fill>());
      return kl::symbol::Polyline{std::move(points), width, fill};
    }
    case 1: {
      KV_TRY(start, r.next_point());
      KV_TRY(end, r.next_point());
      KV_TRY(width, r.next_milli());
      KV_TRY(fill, r.next_enum<kl::Fill>());
      return kl::symbol::Rect{start, end, width, fill};
    }
    case 2: {
      KV_TRY(center, r.next_point());
      KV_TRY(radius, r.next_milli());
      KV_TRY(width, r.next_milli());
      KV_TRY(fill, r.next_enum<kl::Fill>());
      return kl::symbol::Circle{center, radius, width, fill};
    }
    case 3: {  // an arc has no fill
      KV_TRY(start, r.next_point());
      KV_TRY(mid, r.next_point());
      KV_TRY(end, r.next_point());
      KV_TRY(width, r.next_milli());
      return kl::symbol::Arc{start, mid, end, width};
    }
    case 4: {
      KV_TRY(at, r.next_point());
      KV_TRY(text, r.next_text());
      KV_TRY(size, r.next_milli());
      KV_TRY(align, r.next_enum<kl::Align>());
      return kl::symbol::Text{at, std::move(text), size, align};
    }
    default:
      return std::unexpected(index_damaged("an unknown symbol graphic"));
  }
}

KicadResult<std::string> decode_layout_entry(IndexReader& r, const std::vector<kl::Pin>& pins) {
  KV_TRY(v, r.next_varint());
  if (v == 0) return std::string();
  if (v == 1) return r.next_text();
  if (v - 2 >= pins.size()) return std::unexpected(index_damaged("a layout names a missing pin"));
  return "#" + pins[v - 2].number;
}

// The position of the first part pin with that number (and name, when asked).
std::optional<std::size_t> pin_position(const std::vector<kl::Pin>& pins, std::string_view number,
                                        const std::string* name) {
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (pins[i].number == number && (name == nullptr || pins[i].name == *name)) return i;
  }
  return std::nullopt;
}
}  // namespace

KicadResult<std::optional<kl::Symbol>> decode_index_drawing(IndexReader& r,
                                                            const std::vector<kl::Pin>& pins) {
  KV_TRY(present, r.next_flag());
  if (!present) return std::optional<kl::Symbol>{};
  kl::Symbol s;
  KV_TRY(drawn, r.next_list([&](IndexReader& rr) { return decode_drawing_pin(rr, pins); }));
  s.pins = std::move(drawn);
  mark_stacked_pins(s.pins);
  KV_TRY(body, r.next_optional([&]() -> KicadResult<std::array<kl::Point, 2>> {
    KV_TRY(a, r.next_point());
    KV_TRY(b, r.next_point());
    return std::array<kl::Point, 2>{a, b};
  }));
  s.body = body;
  KV_TRY(graphics, r.next_list(decode_symbol_graphic));
  s.graphics = std::move(graphics);
  KV_TRY(reference, decode_field(r));
  KV_TRY(value, decode_field(r));
  s.reference = reference;
  s.value = value;
  return std::optional<kl::Symbol>(std::move(s));
}

KicadResult<kl::SideLayout> decode_index_side_layout(IndexReader& r,
                                                     const std::vector<kl::Pin>& pins) {
  kl::SideLayout layout;
  for (auto* side : {&layout.left, &layout.right, &layout.top, &layout.bottom}) {
    KV_TRY(entries, r.next_list([&](IndexReader& rr) { return decode_layout_entry(rr, pins); }));
    *side = std::move(entries);
  }
  return layout;
}

KicadResult<SymbolRecord> decode_index_symbol(IndexReader& r) {
  SymbolRecord rec;
  KV_TRY(pins, r.next_list(decode_index_pin));
  rec.pins = std::move(pins);
  KV_TRY(names, decode_index_pin_names(r, rec.pins));
  rec.kicad_names = std::move(names);
  KV_TRY(drawing, decode_index_drawing(r, rec.pins));
  rec.drawing = std::move(drawing);
  KV_TRY(layout, decode_index_side_layout(r, rec.pins));
  rec.layout = std::move(layout);
  KV_TRY(notes, r.next_texts());
  rec.notes = std::move(notes);
  return rec;
}

void encode_index_symbol(IndexWriter& w, const SymbolRecord& rec) {
  w.put_list(rec.pins, [&](const kl::Pin& p) {
    w.put_text(p.number);
    w.put_text(p.name);
    w.put_enum(p.type);
    w.put_texts(p.aliases);
    w.put_bool(p.active_low);
    w.put_list(p.functions, [&](const kl::PinFunction& f) {
      w.put_text(f.peripheral);
      w.put_text(f.signal);
    });
    auto text = [&](const std::string& t) { w.put_text(t); };
    w.put_optional(p.group, text);
    w.put_optional(p.description, text);
  });
  std::vector<std::pair<std::uint64_t, std::string>> overrides;
  for (std::size_t i = 0; i < rec.kicad_names.size() && i < rec.pins.size(); ++i) {
    if (rec.kicad_names[i] != rec.pins[i].name) overrides.emplace_back(i, rec.kicad_names[i]);
  }
  w.put_list(overrides, [&](const auto& o) {
    w.put_varint(o.first);
    w.put_text(o.second);
  });
  w.put_optional(rec.drawing, [&](const kl::Symbol& s) {
    w.put_list(s.pins, [&](const kl::SymbolPin& p) {
      if (auto at = pin_position(rec.pins, p.number, &p.name)) {
        w.put_varint(*at + 1);
      } else {
        w.put_varint(0);
        w.put_text(p.number);
        w.put_text(p.name);
      }
      w.put_point(p.at);
      w.put_enum(p.side);
      w.put_milli(p.length);
      w.put_bool(p.name_visible);
      w.put_bool(p.number_visible);
      w.put_enum(p.type);
      w.put_bool(p.active_low);
    });
    w.put_optional(s.body, [&](const std::array<kl::Point, 2>& b) {
      w.put_point(b[0]);
      w.put_point(b[1]);
    });
    w.put_list(s.graphics, [&](const kl::symbol::Graphic& graphic) {
      w.put_byte(static_cast<std::uint8_t>(graphic.index()));
      std::visit(
          [&](const auto& g) {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, kl::symbol::Polyline>) {
              w.put_points(g.points), w.put_milli(g.width), w.put_enum(g.fill);
            } else if constexpr (std::is_same_v<G, kl::symbol::Rect>) {
              w.put_point(g.start), w.put_point(g.end), w.put_milli(g.width), w.put_enum(g.fill);
            } else if constexpr (std::is_same_v<G, kl::symbol::Circle>) {
              w.put_point(g.center), w.put_milli(g.radius), w.put_milli(g.width),
                  w.put_enum(g.fill);
            } else if constexpr (std::is_same_v<G, kl::symbol::Arc>) {
              w.put_point(g.start), w.put_point(g.mid), w.put_point(g.end), w.put_milli(g.width);
            } else {
              w.put_point(g.at), w.put_text(g.text), w.put_milli(g.size), w.put_enum(g.align);
            }
          },
          graphic);
    });
    for (const kl::Field* f : {&s.reference, &s.value}) {
      w.put_point(f->at);
      w.put_enum(f->align);
    }
  });
  for (const auto* side :
       {&rec.layout.left, &rec.layout.right, &rec.layout.top, &rec.layout.bottom}) {
    w.put_list(*side, [&](const std::string& entry) {
      if (entry.empty()) {
        w.put_varint(0);
      } else if (auto at = entry.starts_with('#')
                               ? pin_position(rec.pins, std::string_view(entry).substr(1), nullptr)
                               : std::nullopt) {
        w.put_varint(*at + 2);
      } else {
        w.put_varint(1);
        w.put_text(entry);
      }
    });
  }
  w.put_texts(rec.notes);
}

}  // namespace kv_kicad
