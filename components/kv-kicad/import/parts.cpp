#include "kv-kicad/import/parts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <variant>

#include "kv-kicad/import/library.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/order.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MIB = 1'048'576;

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string whole_mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(bytes) / static_cast<double>(MIB));
  return text;
}

// The name the model is kept under, or the reason it isn't; `quiet` is set
// for a file that isn't there.
std::expected<std::string, std::string> gather_model(ModelStore& store, const std::string& text,
                                                     const fs::path& folder, bool& quiet) {
  auto expanded = expand_kicad_path(text, folder);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  const fs::path& path = *expanded;
  std::string extension = file_label(path.extension());
  extension = path.extension().empty() ? std::string() : ascii_lower(extension.substr(1));
  if (extension != "step" && extension != "stp" && extension != "wrl") {
    return std::unexpected("it isn't a STEP or VRML file");
  }
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  // A FIFO, a device or a folder is never opened.
  if (ec || !fs::is_regular_file(canonical, ec) || ec) {
    quiet = true;
    return std::unexpected("it isn't there");
  }
  if (const auto known = store.model_names.find(canonical.string());
      known != store.model_names.end()) {
    return known->second;
  }
  const std::uint64_t size = fs::file_size(canonical, ec);
  if (ec) return std::unexpected(model_read_error(ec));
  if (size > MODEL_MAX_BYTES) {
    return std::unexpected("it is " + whole_mib(size) + " MB; models over " +
                           std::to_string(MODEL_MAX_BYTES / MIB) + " MB aren't copied");
  }
  if (size + store.model_bytes > MODELS_MAX_BYTES) {
    return std::unexpected("the models are over " + std::to_string(MODELS_MAX_BYTES / MIB) +
                           " MB together");
  }
  std::ifstream in(canonical, std::ios::binary);
  if (!in) return std::unexpected(model_read_error(std::error_code(errno, std::generic_category())));
  // Never more than the size read above: a file that grew isn't followed.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) {
    return std::unexpected(model_read_error(std::make_error_code(std::errc::io_error)));
  }
  store.model_bytes += size;
  std::string name = "models/" + id_slug(file_label(path.stem()), 48) + "-" + name_hash(bytes) +
                     "." + extension;
  store.model_names.emplace(canonical.string(), name);
  const bool listed = std::any_of(store.models.begin(), store.models.end(),
                                  [&](const auto& entry) { return entry.first == name; });
  if (!listed) store.models.emplace_back(name, canonical);
  return name;
}

}  // namespace

std::expected<fs::path, std::string> expand_kicad_path(std::string_view text,
                                                       const fs::path& folder) {
  // With no own-folder endings nothing counts as KiCad's own.
  auto expanded = expand_library_uri(text, folder, {});
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  return std::get<fs::path>(std::move(*expanded));
}

std::string model_read_error(const std::error_code& error) {
  return "it couldn't be read (" + error.message() + ")";
}

void keep_model(ModelStore& store, kv_library::Footprint& footprint, const fs::path& folder,
                std::vector<KicadNote>& notes) {
  if (!footprint.model || !footprint.model->path) return;
  const std::string text = *footprint.model->path;
  bool quiet = false;
  auto name = gather_model(store, text, folder, quiet);
  if (name) {
    footprint.model->path = std::move(*name);
    return;
  }
  footprint.model.reset();
  push_unique_note(notes, quiet ? NOTE_INFO : NOTE_WARNING,
                   "the 3D model " + text + " wasn't kept: " + name.error());
}

namespace {

constexpr std::string_view LCSC_FIELDS[] = {"LCSC",        "LCSC Part",        "LCSC Part #",
                                            "LCSC#",       "LCSC Part Number", "JLCPCB Part #",
                                            "JLC"};
constexpr std::string_view MPN_FIELDS[] = {
    "MPN",         "Manufacturer Part Number", "Manufacturer_Part_Number",
    "MFR Part Number", "Mfr. Part #",          "Part Number",
    "PartNumber",  "MFR PN",                   "MPN#"};
constexpr std::string_view MANUFACTURER_FIELDS[] = {"Manufacturer", "MFR", "Mfr",
                                                    "Manufacturer_Name"};
constexpr std::size_t SOURCING_MAX_CHARS = 60;

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_lcsc_number(std::string_view text) {
  if (text.size() < 2 || text.size() > 10 || text[0] != 'C') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string take_chars_kicad(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size() && n < count; ++n) {
    at += kv_model::decode_utf8(text, at).size;
  }
  return std::string(text.substr(0, at));
}

std::optional<std::string> field_value(const KicadFields* fields,
                                       std::span<const std::string_view> names) {
  if (fields == nullptr) return std::nullopt;
  for (const std::string_view name : names) {
    const auto field = std::find_if(fields->begin(), fields->end(), [&](const auto& entry) {
      return same_ignoring_ascii_case(entry.first, name);
    });
    if (field == fields->end()) continue;
    const std::string_view text = trim_blanks(field->second);
    if (text.empty() || text == "~") continue;
    return std::string(text);
  }
  return std::nullopt;
}

FieldSourcing symbol_sourcing(const KicadFields* fields) {
  FieldSourcing out;
  if (auto lcsc = field_value(fields, LCSC_FIELDS)) {
    for (char& c : *lcsc) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (is_lcsc_number(*lcsc)) out.lcsc = std::move(lcsc);
  }
  if (auto mpn = field_value(fields, MPN_FIELDS)) out.mpn = take_chars_kicad(*mpn, SOURCING_MAX_CHARS);
  if (auto maker = field_value(fields, MANUFACTURER_FIELDS)) {
    out.manufacturer = take_chars_kicad(*maker, SOURCING_MAX_CHARS);
  }
  return out;
}

namespace {

constexpr double GROUP_DEVIATION_MM = 0.25;
constexpr double MATCH_MM = 0.005;

KicadPoint turned(KicadPoint p, double degrees) {
  const double r = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  return {p.x * c - p.y * s, p.y * c + p.x * s};
}

KicadPoint turned(kv_library::Point p, double degrees) { return turned(KicadPoint{p[0], p[1]}, degrees); }

bool sideways(double degrees) {
  double a = std::fmod(degrees, 180.0);
  if (a < 0) a += 180.0;
  return std::fabs(a - 90.0) < 0.000001;
}

kv_library::Point pad_extent(const kv_library::Pad& pad, double degrees) {
  return sideways(degrees) ? kv_library::Point{pad.size[1], pad.size[0]} : pad.size;
}

kv_library::Point drill_extent(const kv_library::Drill& drill) {
  if (drill.diameter) return {*drill.diameter, *drill.diameter};
  if (drill.slot) return *drill.slot;
  return {0.0, 0.0};
}

bool within(double a, double b) { return std::fabs(a - b) <= MATCH_MM; }

bool pads_match(const kv_library::Pad& q, const kv_library::Pad& p, const PackagePlacement& at) {
  if (q.number != p.number || q.type != p.type || q.shape != p.shape) return false;
  const KicadPoint moved = turned(p.at, at.rotation);
  if (!within(moved.x + at.offset[0], q.at[0]) || !within(moved.y + at.offset[1], q.at[1])) {
    return false;
  }
  const kv_library::Point qs = pad_extent(q, q.rotation);
  const kv_library::Point ps = pad_extent(p, p.rotation + at.rotation);
  if (!within(qs[0], ps[0]) || !within(qs[1], ps[1])) return false;
  if (q.drill.has_value() != p.drill.has_value()) return false;
  if (!q.drill) return true;
  // A slot is measured by its width and length, a round drill by its
  // diameter both ways.
  const kv_library::Point qd = drill_extent(*q.drill), pd = drill_extent(*p.drill);
  return within(qd[0], pd[0]) && within(qd[1], pd[1]);
}

double segment_distance(KicadPoint p, KicadPoint a, KicadPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool inside_or_near(KicadPoint p, std::span<const kv_library::Point> ring) {
  bool inside = false;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const kv_library::Point& a = ring[i];
    const kv_library::Point& b = ring[(i + 1) % ring.size()];
    if ((p.y < a[1]) != (p.y < b[1]) &&
        p.x < a[0] + (p.y - a[1]) / (b[1] - a[1]) * (b[0] - a[0])) {
      inside = !inside;
    }
  }
  if (inside) return true;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const kv_library::Point& a = ring[i];
    const kv_library::Point& b = ring[(i + 1) % ring.size()];
    if (segment_distance(p, {a[0], a[1]}, {b[0], b[1]}) <= MATCH_MM) return true;
  }
  return false;
}

}  // namespace

std::map<std::string, KicadPoint, std::less<>> pad_groups(std::span<const kv_library::Pad> pads) {
  std::vector<PadCentre> centres;
  centres.reserve(pads.size());
  for (const kv_library::Pad& pad : pads) centres.push_back({pad.number, {pad.at[0], pad.at[1]}});
  return pad_centres_by_number(centres);
}

std::optional<PackagePlacement> fit_footprint(const kv_library::Footprint& board,
                                              const kv_library::Footprint& package,
                                              bool on_board) {
  const auto gb = pad_groups(board.pads);
  const auto gp = pad_groups(package.pads);
  if (gb.size() != gp.size() ||
      !std::equal(gb.begin(), gb.end(), gp.begin(),
                  [](const auto& a, const auto& b) { return a.first == b.first; })) {
    return std::nullopt;
  }
  std::optional<PackagePlacement> best;
  double best_deviation = 0;
  for (const double rotation : {0.0, 90.0, 180.0, 270.0}) {
    std::vector<KicadPoint> differences;
    differences.reserve(gb.size());
    double sx = 0, sy = 0;
    for (auto b = gb.begin(), p = gp.begin(); b != gb.end(); ++b, ++p) {
      const KicadPoint t = turned(p->second, rotation);
      differences.push_back({b->second.x - t.x, b->second.y - t.y});
      sx += differences.back().x;
      sy += differences.back().y;
    }
    // Without pads there is nothing to move: the package lies at the origin.
    const double n = static_cast<double>(differences.size());
    const KicadPoint offset = differences.empty() ? KicadPoint{0, 0} : KicadPoint{sx / n, sy / n};
    double deviation = 0;
    for (const KicadPoint& d : differences) {
      deviation = std::max(deviation, std::hypot(d.x - offset.x, d.y - offset.y));
    }
    if (deviation <= GROUP_DEVIATION_MM && (!best || deviation < best_deviation)) {
      best = PackagePlacement{rotation, {offset.x, offset.y}};
      best_deviation = deviation;
    }
  }
  if (!best || !on_board) return best;

  if (!board.keepouts.empty() || !package.keepouts.empty() ||
      board.pads.size() != package.pads.size()) {
    return std::nullopt;
  }
  std::vector<bool> matched(package.pads.size(), false);
  for (const kv_library::Pad& q : board.pads) {
    bool found = false;
    for (std::size_t i = 0; i < package.pads.size() && !found; ++i) {
      if (!matched[i] && pads_match(q, package.pads[i], *best)) matched[i] = found = true;
    }
    if (!found) return std::nullopt;
  }
  if (board.courtyard.size() >= 3 && !package.courtyard.empty()) {
    for (const kv_library::Point& corner : package.courtyard) {
      const KicadPoint t = turned(corner, best->rotation);
      if (!inside_or_near({t.x + best->offset[0], t.y + best->offset[1]}, board.courtyard)) {
        return std::nullopt;
      }
    }
  }
  return best;
}

std::optional<PartChoice> fit_package(const kv_library::Part& part,
                                      const kv_library::Resolved& package,
                                      const PartSource& source, std::optional<std::string> value) {
  if (source.footprint == nullptr) return std::nullopt;
  const auto placement = fit_footprint(*source.footprint, package.footprint, source.on_board);
  if (!placement) return std::nullopt;
  FieldSourcing sourcing = symbol_sourcing(source.fields);
  PartChoice choice;
  choice.part = part.id;
  if (part.packages.size() >= 2) choice.package = package.name;
  choice.value = std::move(value);
  choice.lcsc = std::move(sourcing.lcsc);
  choice.mpn = std::move(sourcing.mpn);
  choice.manufacturer = std::move(sourcing.manufacturer);
  for (const kv_library::Pin& pin : package.pins) choice.pins.insert(pin.number);
  choice.offset = placement->offset;
  choice.rotation = placement->rotation;
  choice.made_from = PartOrigin::curated;
  return choice;
}

namespace {

std::string lower_ascii(std::string_view text) { return ascii_lower(std::string(text)); }

struct PadsKind {
  kv_library::Category category;
  std::optional<kv_library::StandardSymbol> symbol;
};

PadsKind pads_kind(const kv_library::Footprint& footprint) {
  using kv_library::Category;
  using kv_library::StandardSymbol;
  const std::string name = lower_ascii(footprint.name);
  std::set<std::string_view> numbers;
  for (const kv_library::Pad& pad : footprint.pads) {
    if (!pad.number.empty()) numbers.insert(pad.number);
  }
  // The hole's symbol has room for one pin at most: a connector named for its
  // mounting holes ("DSUB-9_..._MountingHoles") carries numbered signal pads
  // and falls through to a part of its own pads.
  if (name.find("mountinghole") != std::string::npos && numbers.size() <= 1) {
    return {Category::mechanical, StandardSymbol::mounting_hole};
  }
  if (name.find("fiducial") != std::string::npos) return {Category::mechanical, StandardSymbol::fiducial};
  if (name.find("testpoint") != std::string::npos && numbers.size() == 1) {
    return {Category::mechanical, StandardSymbol::test_point};
  }
  if (numbers.empty()) return {Category::mechanical, StandardSymbol::mounting_hole};
  return {Category::other, std::nullopt};
}

std::string leading_capitals(std::string_view designator) {
  std::string out;
  for (const char c : designator) {
    if (c < 'A' || c > 'Z' || out.size() == 4) break;
    out += c;
  }
  return out.empty() ? std::string("U") : out;
}

}  // namespace

kv_library::Part part_from_pads(kv_library::Footprint footprint, std::string_view footprint_id,
                                std::string_view reference, std::optional<std::string> id,
                                const KicadSource& source, std::span<const std::string> notes) {
  kv_library::Part part;
  const PadsKind kind = pads_kind(footprint);
  part.id = id ? std::move(*id)
               : id_slug(footprint.name, 48) + "-" + name_hash(kv_json::to_json_text(footprint));
  part.name = take_chars_kicad(footprint.name, 80);
  part.description = take_chars_kicad(footprint.description, 600);
  part.category = kind.category;
  part.reference = leading_capitals(reference);
  part.pins_from_footprint = kv_library::ElectricalType::passive;
  kv_library::Citation citation =
      kicad_citation(source, "footprint", footprint_id,
                     lib_id_library(footprint_id) + ".pretty/" + footprint.name + ".kicad_mod",
                     "footprint");
  citation.revision.reset();
  part.provenance.sources.push_back(std::move(citation));
  part.provenance.notes = footprint_note_lines(notes, footprint);
  part.symbol.standard = kind.symbol;
  part.verification = kv_library::Verification::user;
  kv_library::Package package;
  package.name = footprint.name;
  package.footprint.params = std::move(footprint);
  part.packages.push_back(std::move(package));
  return part;
}

kv_library::Part build_footprint_part(kv_library::Footprint footprint, std::string_view key,
                                      std::string_view prefix, std::string id,
                                      std::optional<std::string_view> origin,
                                      std::span<const std::string> notes) {
  return part_from_pads(std::move(footprint), key, prefix, std::move(id),
                        KicadSource::files(std::string(origin.value_or(key))), notes);
}

std::string part_file_name(std::string_view id) {
  std::string out = "parts/";
  for (const char c : id) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '-' || c == '.' || c == '_';
    out += kept ? c : '-';
  }
  return out + ".json";
}

std::string kicad_error_text(const KicadError& error) { return error.to_text(); }

std::expected<PartChoice, std::string> PartStore::add_part(std::string id, std::string source,
                                                           const kv_library::Part& part,
                                                           PartOrigin origin,
                                                           const kv_library::InterfaceLookup& lookup) {
  std::string json = write_part_json(part);
  auto resolved = kv_library::check_part(part, lookup);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (resolved->empty()) return std::unexpected("part " + id + " has no package");
  PartChoice choice;
  for (const kv_library::Pin& pin : resolved->front().pins) choice.pins.insert(pin.number);
  choice.part = id;
  choice.made_from = origin;
  if (!made.contains(id)) {
    MadePart entry{id, std::move(source), part_file_name(id), std::move(json), part.verification};
    made.emplace(std::move(id), std::move(entry));
  }
  return choice;
}

PartStore::Finished PartStore::finish() && {
  Finished out;
  out.parts.reserve(made.size());
  for (auto& [id, part] : made) out.parts.push_back(std::move(part));
  out.models = std::move(models.models);
  std::stable_sort(out.models.begin(), out.models.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

PartImportContext PartImportContext::make(const kv_library::Library& library,
                                          const KicadIndex* index, fs::path folder) {
  PartImportContext context;
  context.folder = std::move(folder);
  context.library = &library;
  context.index = index;
  for (const auto& [id, shared] : library.parts) {
    const kv_library::LibraryPart* entry = shared.get();
    if (entry == nullptr || entry->origin != kv_library::ItemOrigin::curated) continue;
    const kv_library::Part& part = entry->part;
    if (!part.value) {
      std::set<std::string> keys;
      const auto add = [&](std::string_view text) {
        std::string key = kv_library::search_key(text);
        if (key.size() >= 3 && keys.insert(key).second) {
          context.parts_by_key[std::move(key)].push_back(entry);
        }
      };
      add(part.name);
      add(part.id);
      for (const std::string& mpn : part.mpns) add(mpn);
    }
    if (part.category == kv_library::Category::connector ||
        part.category == kv_library::Category::mechanical) {
      for (const kv_library::Resolved& package : entry->packages) {
        std::vector<std::string_view> names(package.footprint.aliases.begin(),
                                            package.footprint.aliases.end());
        names.push_back(package.footprint.name);
        for (std::string_view name : names) {
          if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
            name.remove_prefix(colon + 1);
          }
          context.parts_by_footprint[ascii_lower(std::string(name))].emplace_back(entry,
                                                                                  package.name);
        }
      }
    }
  }
  return context;
}

}  // namespace kv_kicad
