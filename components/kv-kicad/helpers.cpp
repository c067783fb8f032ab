#include "kv-kicad/helpers.hpp"

#include <cmath>
#include <map>

#include "kv-library/search/text.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

using kv_library::ElectricalType;

// KiCad's default electrical rule matrix, rows and columns in KiCad's order:
// input, output, bidirectional, tri-state, passive, free, unspecified,
// power in, power out, open collector, open emitter, no connect.
constexpr const char* CONFLICTS[12] = {
    "......w....E",  // input
    ".E.w..w.EEEE",  // output
    "......w.w.wE",  // bidirectional
    ".w....wwEwwE",  // tri-state
    "......w....E",  // passive
    "...........E",  // free
    "wwwww.wwwwwE",  // unspecified
    "...w..w....E",  // power in
    ".EwE..w.EEEE",  // power out
    ".E.w..w.E..E",  // open collector
    ".Eww..w.E..E",  // open emitter
    "EEEEEEEEEEEE",  // no connect
};

std::string trimmed(std::string_view text) { return std::string(kv_model::trim_white_space(text)); }

}  // namespace

std::vector<std::string> search_words(std::string_view text) { return kv_library::split_words(text); }

PinConflict kicad_pin_conflict(KicadPinType row, KicadPinType column) noexcept {
  const char cell = CONFLICTS[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  return cell == 'E' ? PinConflict::Error : cell == 'w' ? PinConflict::Warning : PinConflict::Ok;
}

KicadPinType kicad_pin_type_of(ElectricalType type) noexcept {
  switch (type) {
    case ElectricalType::input: return KicadPinType::Input;
    case ElectricalType::output: return KicadPinType::Output;
    case ElectricalType::bidirectional: return KicadPinType::Bidirectional;
    case ElectricalType::tri_state: return KicadPinType::TriState;
    case ElectricalType::passive: return KicadPinType::Passive;
    case ElectricalType::power_in: return KicadPinType::PowerIn;
    case ElectricalType::power_out: return KicadPinType::PowerOut;
    case ElectricalType::open_collector: return KicadPinType::OpenCollector;
    case ElectricalType::open_emitter: return KicadPinType::OpenEmitter;
    case ElectricalType::no_connect: return KicadPinType::NoConnect;
    case ElectricalType::unspecified: break;
  }
  return KicadPinType::Unspecified;
}

std::vector<ElectricalType> export_pin_types(std::span<const ExportPin> pins,
                                             const std::set<std::string, std::less<>>& flagged_nets) {
  std::map<std::pair<std::string_view, std::string_view>, std::vector<ElectricalType>> seen;
  std::vector<ElectricalType> out;
  out.reserve(pins.size());
  for (const ExportPin& pin : pins) {
    ElectricalType t = pin.type;
    if (pin.net) {
      // A power flag is KiCad's power output: only what that row allows stays.
      const KicadPinType k = kicad_pin_type_of(t);
      if (flagged_nets.contains(*pin.net) && k != KicadPinType::Input &&
          k != KicadPinType::Passive && k != KicadPinType::Free && k != KicadPinType::PowerIn) {
        t = ElectricalType::passive;
      }
      if (!pin.key.empty()) {
        auto& earlier = seen[{pin.key, *pin.net}];
        for (ElectricalType u : earlier) {
          if (kicad_pin_conflict(kicad_pin_type_of(u), kicad_pin_type_of(t)) != PinConflict::Ok) {
            t = ElectricalType::passive;
            break;
          }
        }
        earlier.push_back(t);
      }
    }
    out.push_back(t);
  }
  return out;
}

std::vector<AxisSegment> axis_wire_segments(std::span<const SheetWire> wires, std::string_view net) {
  std::vector<AxisSegment> out;
  for (const SheetWire& wire : wires) {
    if (wire.net != net) continue;
    for (std::size_t i = 1; i < wire.points.size(); ++i) {
      const KicadPoint p = wire.points[i - 1], q = wire.points[i];
      const bool h = std::abs(q.y - p.y) < 1e-9;
      const bool v = std::abs(q.x - p.x) < 1e-9;
      if (h == v) continue;
      out.push_back({std::abs(q.x - p.x) + std::abs(q.y - p.y), p, q, wire.group, h});
    }
  }
  return out;
}

bool touches_other_net_wire(std::span<const SheetWire> wires, KicadPoint point,
                            std::uint64_t group, std::string_view net) {
  constexpr double SLACK = 1e-6;
  for (const SheetWire& wire : wires) {
    if (wire.group != group || wire.net == net) continue;
    for (std::size_t i = 1; i < wire.points.size(); ++i) {
      const KicadPoint p = wire.points[i - 1], q = wire.points[i];
      // fmin and fmax pass over a coordinate that is not a number.
      const bool in_box = point.x >= std::fmin(p.x, q.x) - SLACK &&
                          point.x <= std::fmax(p.x, q.x) + SLACK &&
                          point.y >= std::fmin(p.y, q.y) - SLACK &&
                          point.y <= std::fmax(p.y, q.y) + SLACK;
      if (in_box &&
          std::abs((point.y - p.y) * (q.x - p.x) - (point.x - p.x) * (q.y - p.y)) < SLACK) {
        return true;
      }
    }
  }
  return false;
}

std::string clean_board_text(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit * 4));
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < limit; ++count) {
    const auto c = kv_model::decode_utf8(text, at);
    if ((c.code < 0x20 && c.code != '\n') || (c.code >= 0x7F && c.code <= 0x9F)) {
      out += ' ';
    } else {
      out.append(text.substr(at, c.size));
    }
    at += c.size;
  }
  return out;
}

std::vector<std::string> bus_alias_members(const kv_json::Array& values) {
  std::vector<std::string> out;
  for (const kv_json::Value& v : values) {
    if (const std::string* s = v.if_string()) {
      if (auto t = trimmed(*s); !t.empty()) out.push_back(std::move(t));
    }
  }
  return out;
}

std::vector<std::string> bus_alias_members(std::span<const Sexpr> atoms) {
  std::vector<std::string> out;
  for (const Sexpr& atom : atoms) {
    if (!atom.is_atom()) continue;
    if (auto t = trimmed(atom.text); !t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (std::filesystem::is_directory(it->path(), kind)) out.push_back(it->path());
  }
  return out;
}

kv_json::Value hex_byte_texts(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  kv_json::Array out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    out.emplace_back(std::string{'0', 'x', DIGITS[b >> 4], DIGITS[b & 15]});
  }
  return kv_json::Value(std::move(out));
}

kv_json::Value via_size_entry(double diameter, double drill) {
  kv_json::Object entry;
  entry.insert("diameter", kv_json::Value(diameter));
  entry.insert("drill", kv_json::Value(drill));
  return kv_json::Value(std::move(entry));
}

KicadPoint cubic_bezier_point(const std::array<KicadPoint, 4>& c, unsigned n, unsigned i) {
  const double t = static_cast<double>(i) / static_cast<double>(n);
  const double s = 1.0 - t;
  const double w0 = s * s * s, w1 = 3.0 * s * s * t, w2 = 3.0 * s * t * t, w3 = t * t * t;
  return {((w0 * c[0].x + w1 * c[1].x) + w2 * c[2].x) + w3 * c[3].x,
          ((w0 * c[0].y + w1 * c[1].y) + w2 * c[2].y) + w3 * c[3].y};
}

std::set<std::string, std::less<>> pad_number_union(std::span<const kv_library::Footprint> footprints) {
  std::set<std::string, std::less<>> out;
  for (const auto& footprint : footprints) {
    for (auto& number : footprint.pad_numbers()) out.insert(std::move(number));
  }
  return out;
}

std::vector<std::string> split_trimmed(std::string_view text, char separator) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    if (auto piece = trimmed(text.substr(start, end - start)); !piece.empty()) {
      out.push_back(std::move(piece));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string reference_letters(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() == 4) break;
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      out += c;
    }
  }
  return out;
}

namespace {

struct VersionBound {
  std::int64_t last;  // the newest format version the release writes
  std::string_view release;
};

constexpr VersionBound BOARD_RELEASES[] = {
    {20211014, "6.0"}, {20221018, "7.0"}, {20240108, "8.0"}, {20241229, "9.0"}, {20260206, "10.0"}};
constexpr VersionBound SCHEMATIC_RELEASES[] = {
    {20211123, "6.0"}, {20230121, "7.0"}, {20231120, "8.0"}, {20250114, "9.0"}, {20260306, "10.0"}};

std::optional<std::string> release_name(std::span<const VersionBound> releases,
                                        std::int64_t version) {
  for (const VersionBound& bound : releases) {
    if (version <= bound.last) return "KiCad " + std::string(bound.release);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> kicad_version_names(std::optional<std::int64_t> schematic_version,
                                             std::optional<std::int64_t> board_version) {
  std::set<std::string, std::less<>> names;
  if (schematic_version) {
    if (auto name = release_name(SCHEMATIC_RELEASES, *schematic_version)) names.insert(*name);
  }
  if (board_version) {
    if (auto name = release_name(BOARD_RELEASES, *board_version)) names.insert(*name);
  }
  return {names.begin(), names.end()};
}

}  // namespace kv_kicad
