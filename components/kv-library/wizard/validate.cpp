// The draft check, step by step: version, id, text fields, the pin table,
// packages and pads, interfaces, pin references, design data, the datasheet,
// and the built part. Each step appends to one list; the list is then sorted
// stably by severity.
#include "kv-library/wizard/validate.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "kv-json/record_io.hpp"
#include "kv-library/layout.hpp"
#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/wizard/schema.hpp"
#include "kv-library/wizard/suggest.hpp"
#include "kv-model/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

using kv_json::Value;

std::string idx(std::string_view key, std::size_t i) {
  return std::string(key) + "[" + std::to_string(i) + "]";
}

void add(std::vector<Issue>& issues, Severity s, std::string code, std::string path,
         std::string message) {
  issues.push_back(Issue::make(s, std::move(code), std::move(path), std::move(message)));
}

bool is_blank(std::string_view text) {
  return kv_model::trim_white_space(text).empty();
}

bool bad_length(const std::optional<std::string>& text, std::size_t max) {
  return !text || is_blank(*text) || kv_model::char_count(*text) > max;
}

bool has_error(const std::vector<Issue>& issues) {
  return std::any_of(issues.begin(), issues.end(),
                     [](const Issue& i) { return i.severity == Severity::error; });
}

// "`{ref}` is not a pin of the part: {hint}".
std::string not_a_pin(const std::vector<Pin>& pins, std::string_view reference) {
  auto found = find_pin(pins, reference, reference, "the part");
  return found ? std::string() : found.error();
}

bool is_ic_category(const std::optional<Category>& category) {
  if (!category) return true;
  switch (*category) {
    case Category::protection:
    case Category::connector:
    case Category::passive:
    case Category::discrete:
    case Category::led:
    case Category::crystal:
    case Category::switch_:
    case Category::mechanical:
      return false;
    default:
      return true;
  }
}

// ---- steps 1 to 3 ----

void check_identity(const DraftPart& d, const Library& library, std::vector<Issue>& issues) {
  if (d.version && *d.version != 1) {
    add(issues, Severity::error, "version", "version",
        "This draft is version " + std::to_string(*d.version) + "; Korvane reads version 1.");
  }
  auto id = draft_part_id(d);
  if (!id) {
    add(issues, Severity::error, "id", "id", id.error());
  } else {
    if (const LibraryPart* p = library.part(*id); p != nullptr && p->origin == ItemOrigin::user) {
      add(issues, Severity::warning, "replaces", "id",
          "Your library already has `" + *id + "` (" + p->part.name + "); saving replaces it.");
    }
    if (library.block(*id) != nullptr) {
      add(issues, Severity::error, "id", "id",
          "`" + *id + "` is the id of a block in your library; give the part another.");
    }
  }
  if (bad_length(d.name, 80)) {
    add(issues, Severity::error, "name", "name",
        "Give the part a name of 1 to 80 characters: its part number, like `TPS7A02`.");
  }
  if (bad_length(d.description, 600)) {
    add(issues, Severity::error, "description", "description",
        "Describe the part in a sentence (up to 600 characters): what it is and what it does.");
  }
  if (!d.category) {
    add(issues, Severity::warning, "category", "category",
        "No category: the part is filed under Other.");
  }
  if (d.reference) {
    const std::string& r = *d.reference;
    bool ok = !r.empty() && r.size() <= 4 &&
              std::all_of(r.begin(), r.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!ok) {
      add(issues, Severity::error, "reference", "reference",
          "Reference prefix `" + r + "` must be 1 to 4 capital letters (`U`, `R`, `SW`).");
    }
  }
  for (std::size_t i = 0; i < d.keywords.size(); ++i) {
    if (bad_length(d.keywords[i], 40)) {
      add(issues, Severity::error, "keyword", idx("keywords", i),
          "Keywords have 1 to 40 characters.");
    }
  }
  for (std::size_t i = 0; i < d.mpns.size(); ++i) {
    const std::string& mpn = d.mpns[i];
    if (bad_length(mpn, 60)) {
      add(issues, Severity::error, "mpn", idx("mpns", i), "Part numbers have 1 to 60 characters.");
      continue;
    }
    const std::string key = search_key(mpn);
    bool found = false;
    for (const auto& [pid, shared] : library.parts) {
      if (shared->origin == ItemOrigin::user) continue;
      for (const std::string& other : shared->part.mpns) {
        if (search_key(other) != key) continue;
        const char* standing = shared->part.verification == Verification::verified
                                   ? "curated and verified"
                                   : "in the library";
        add(issues, Severity::warning, "in-library", idx("mpns", i),
            "The library already has " + mpn + " as `" + pid + "` (" + standing +
                "): designs can use it as it is.");
        found = true;
        break;
      }
      if (found) break;
    }
  }
}

// ---- step 4: the pin table ----

std::optional<std::string> plain_name(std::string_view name) {
  std::string_view plain;
  bool applies = false;
  const std::size_t n = name.size();
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (n >= 1 && (name[0] == '!' || name[0] == '/' || name[0] == '~')) {
    plain = name.substr(1);
    applies = true;
  } else if (n >= 1 && (name.back() == '*' || name.back() == '#')) {
    plain = name.substr(0, n - 1);
    applies = true;
  } else if (n >= 2 && (name.ends_with("_N") || name.ends_with("_B"))) {
    plain = name.substr(0, n - 2);
    applies = true;
  } else if (n >= 3 && name[0] == 'n' && std::all_of(name.begin() + 1, name.end(), [&](char c) {
               return (c >= '0' && c <= '9') || upper(c) || c == '_';
             })) {
    plain = name.substr(1);
    applies = true;
  } else if (n >= 3 && name.back() == 'n' && upper(name[n - 2])) {
    plain = name.substr(0, n - 1);
    applies = true;
  }
  if (!applies || plain.empty() || check_pin_name("Pin name", plain)) return std::nullopt;
  return std::string(plain);
}

bool signal_named(std::string_view name) {
  static constexpr std::string_view NAMES[] = {
      "SDA", "SCL", "SCK", "SDI",  "SDO",  "TXD",  "RXD",  "CLK",  "RST",   "INT",
      "IRQ", "CC1", "CC2", "SCLK", "MOSI", "MISO", "CANH", "CANL", "RESET", "ALERT",
      "CS",  "SS",  "TX",  "RX",   "EN",   "PG",   "D+",   "D-",   "DP",    "DM"};
  const std::string up = kv_model::ascii_upper(name);
  if (std::find(std::begin(NAMES), std::end(NAMES), up) != std::end(NAMES)) return true;
  return up.size() >= 4 && up.starts_with("GPIO");
}

std::string row_label(const DraftPin& row, std::size_t k) {
  if (row.number) return "Pin " + *row.number;
  if (row.name) return "Pin " + *row.name;
  return "Pin row " + std::to_string(k + 1);
}

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

Value string_value(std::string_view s) {
  return Value(s);
}

// ---- step 5: packages ----

struct BuiltPackage {
  std::string name;
  FootprintGenerator generator;
};

void check_packages(const DraftPart& d, const std::vector<Pin>& pins, std::vector<Issue>& issues,
                    std::vector<BuiltPackage>& built) {
  if (d.packages.empty()) {
    add(issues, Severity::error, "no-package", "packages",
        "Say which package the part comes in: the datasheet's words (`SOIC-8`, `QFN-56 7x7 mm "
        "0.4 mm pitch EP 3.2x3.2`) or a footprint.");
    return;
  }
  std::set<std::string> names;
  std::vector<std::string> pin_numbers;
  for (const Pin& p : pins) pin_numbers.push_back(p.number);
  for (std::size_t i = 0; i < d.packages.size(); ++i) {
    const DraftPackage& pkg = d.packages[i];
    const std::string at = idx("packages", i);
    std::optional<FootprintGenerator> generator;
    std::optional<Footprint> footprint;
    std::optional<std::string> suggested_name;
    if (pkg.footprint) {
      auto fp = pkg.footprint->build();
      if (!fp) {
        add(issues, Severity::error, "footprint", at + ".footprint", fp.error());
        continue;
      }
      generator = *pkg.footprint;
      footprint = std::move(*fp);
    } else {
      const bool from_description = pkg.description.has_value();
      if (!from_description && !pkg.name) {
        add(issues, Severity::error, "no-footprint", at,
            "Describe the package as the datasheet does (`SOIC-8`) or give its footprint.");
        continue;
      }
      const std::string& text = from_description ? *pkg.description : *pkg.name;
      const std::string text_path = at + (from_description ? ".description" : ".name");
      auto s = suggest_footprint(text, {pin_numbers, d.reference});
      if (!s) {
        add(issues, Severity::error, "unknown-package", text_path, s.error());
        continue;
      }
      std::string message = "Footprint " + s->footprint_name;
      if (s->footprint_alias) message += ", KiCad's " + *s->footprint_alias;
      message += ", from \u201C" + text + "\u201D: check it against the package drawing";
      if (pkg.page) message += " on page " + std::to_string(*pkg.page);
      message += ".";
      Issue info = Issue::make(Severity::info, "suggested-footprint", at + ".footprint", message);
      info.fix.push_back({at + ".footprint", s->generator.to_value()});
      if (from_description && !pkg.name) info.fix.push_back({at + ".name", string_value(s->name)});
      issues.push_back(std::move(info));
      if (!s->notes.empty()) {
        std::string joined;
        for (std::size_t k = 0; k < s->notes.size(); ++k) joined += (k ? " " : "") + s->notes[k];
        add(issues, Severity::warning, "assumed", text_path,
            "The footprint assumes what \u201C" + text + "\u201D leaves out: " + joined);
      }
      auto fp = s->generator.build();
      if (!fp) {
        add(issues, Severity::error, "footprint", text_path, fp.error());
        continue;
      }
      generator = s->generator;
      footprint = std::move(*fp);
      if (from_description) suggested_name = s->name;
    }
    std::string name = pkg.name ? *pkg.name : suggested_name ? *suggested_name : footprint->name;
    std::vector<std::string_view> all_names{name};
    for (const std::string& a : pkg.aliases) all_names.push_back(a);
    for (std::string_view n : all_names) {
      std::string folded = kv_model::ascii_lower(n);
      if (names.contains(folded)) {
        add(issues, Severity::error, "duplicate-package", at + ".name",
            "Package name `" + std::string(n) + "` is used twice.");
      } else {
        names.insert(std::move(folded));
      }
    }
    built.push_back({name, *generator});
    if (pins.empty() || d.pins_from_footprint) continue;
    std::vector<std::string> pads = footprint->pad_numbers();
    std::set<std::string> pad_set(pads.begin(), pads.end());
    std::vector<const Pin*> a;
    for (const Pin& p : pins) {
      if (!pad_set.contains(p.number)) a.push_back(&p);
    }
    std::set<std::string> numbers = kv_library::pin_numbers(pins);
    std::vector<std::string> b;
    for (const std::string& pad : pads) {
      if (!numbers.contains(pad)) b.push_back(pad);
    }
    const std::string note =
        d.packages.size() >= 2
            ? " A part's packages share one pin table: a package with other pads is a part of "
              "its own."
            : "";
    auto row_of = [&](const Pin& p) {
      for (std::size_t r = 0; r < d.pins.size(); ++r) {
        if (d.pins[r].number == p.number) return r;
      }
      return std::size_t{0};
    };
    if (a.size() == 1 && b.size() == 1) {
      const Pin& p = *a.front();
      const std::string path = "pins[" + std::to_string(row_of(p)) + "].number";
      Issue issue = Issue::make(Severity::error, "pin-without-pad", path,
                                "Pin " + p.number + " (" + p.name + ") has no pad in the " + name +
                                    " footprint, whose pad " + b.front() + " has no pin: is pin " +
                                    p.number + " pad " + b.front() + "?" + note);
      issue.fix.push_back({path, string_value(b.front())});
      issues.push_back(std::move(issue));
      continue;
    }
    for (const Pin* p : a) {
      add(issues, Severity::error, "pin-without-pad",
          "pins[" + std::to_string(row_of(*p)) + "].number",
          "Pin " + p->number + " (" + p->name + ") has no pad in the " + name +
              " footprint (pads " + format_pin_list(pads) + ")." + note);
    }
    if (!b.empty()) {
      add(issues, Severity::error, "pad-without-pin", at,
          "The " + name + " footprint has pad" + (b.size() == 1 ? "" : "s") + " " +
              format_pin_list(b) + " with no pin: the pin table has " +
              std::to_string(pins.size()) + " pins and the footprint " +
              std::to_string(pads.size()) + " pads.");
    }
  }
  if (d.default_package && !names.contains(kv_model::ascii_lower(*d.default_package))) {
    add(issues, Severity::error, "default-package", "defaultPackage",
        "`" + *d.default_package + "` is not one of the part's packages.");
  }
}

// ---- step 6: interfaces ----

void check_interfaces(const DraftPart& d, const std::vector<Pin>& pins, const Library& library,
                      std::vector<Issue>& issues) {
  std::vector<std::string_view> type_ids;
  for (const auto& [id, _] : library.interfaces) type_ids.push_back(id);
  for (std::size_t i = 0; i < d.interfaces.size(); ++i) {
    const PartInterface& it = d.interfaces[i];
    const std::string at = idx("interfaces", i);
    if (auto bad = check_name_id("Interface", it.id)) {
      add(issues, Severity::error, "interface", at + ".id", *bad);
    } else {
      bool twice = false;
      for (std::size_t j = 0; j < i; ++j) twice = twice || d.interfaces[j].id == it.id;
      for (const Pin& p : pins) twice = twice || p.answers_to(it.id);
      if (twice) {
        add(issues, Severity::error, "interface", at + ".id",
            "Interface id `" + it.id + "` is used twice or is also a pin name.");
      }
    }
    const LibraryInterface* type = library.interface(it.type);
    if (type == nullptr) {
      add(issues, Severity::error, "unknown-interface", at + ".type",
          "There's no interface type `" + it.type + "`: " + names_hint(it.type, type_ids));
      continue;
    }
    const InterfaceType& t = type->interface;
    auto role = t.find_role(it.role);
    if (!role) {
      add(issues, Severity::error, "unknown-role", at + ".role", role.error());
      continue;
    }
    for (const auto& [key, value] : it.signals) {
      const std::string path = at + ".signals." + key;
      auto signal = t.find_signal(key);
      if (!signal) {
        add(issues, Severity::error, "unknown-signal", path, signal.error());
        continue;
      }
      if (!(*role)->directions.contains((*signal)->name)) {
        add(issues, Severity::error, "unknown-signal", path,
            "A " + t.name + " " + it.role + " doesn't use `" + key + "`.");
        continue;
      }
      if (it.peripheral) {
        if (pins_with_function(pins, *it.peripheral, value).empty()) {
          std::vector<std::string_view> names = peripheral_signal_names(pins, *it.peripheral);
          std::string hint = names.empty() ? "no pin lists a " + *it.peripheral + " function."
                                           : names_hint(value, names);
          add(issues, Severity::error, "unknown-function", path,
              "No pin has function " + *it.peripheral + "." + value + ": " + hint);
        }
        continue;
      }
      if (select_pins(pins, value).empty()) {
        add(issues, Severity::error, "unknown-pin", path, not_a_pin(pins, value));
      }
    }
    for (const SignalDef& s : t.signals) {
      if (!s.required || !(*role)->directions.contains(s.name)) continue;
      bool named = false;
      for (const auto& [key, _] : it.signals) {
        named = named || key == s.name ||
                std::find(s.aliases.begin(), s.aliases.end(), key) != s.aliases.end();
      }
      if (!named) {
        add(issues, Severity::error, "missing-signal", at + ".signals",
            "A " + t.name + " " + it.role + " needs `" + s.name + "`.");
      }
    }
  }
}

// ---- step 7: pin references ----

void bound_refs(const LimitBound& bound, std::vector<std::string>& out) {
  if (const auto* r = std::get_if<RelativeBound>(&bound.form)) out.push_back(r->pin);
  if (const auto* list = std::get_if<std::vector<LimitBound>>(&bound.form)) {
    for (const LimitBound& b : *list) {
      if (const auto* r = std::get_if<RelativeBound>(&b.form)) out.push_back(r->pin);
    }
  }
}

void check_references(const DraftPart& d, const std::vector<Pin>& pins,
                      std::vector<Issue>& issues) {
  std::vector<PinPath> refs;
  for (std::size_t k = 0; k < d.tvs.size(); ++k) {
    tvs_pin_paths(k, d.tvs[k].pins, refs);
    refs.emplace_back(idx("tvs", k) + ".to", d.tvs[k].to);
  }
  for (std::size_t k = 0; k < d.bootloaders.size(); ++k) {
    const std::string at = idx("bootloaders", k);
    for (const auto& [_, pin] : d.bootloaders[k].pins) refs.emplace_back(at + ".pins", pin);
    for (const auto& [pin, _] : d.bootloaders[k].straps) refs.emplace_back(at + ".straps", pin);
  }
  for (std::size_t k = 0; k < d.power.size(); ++k) {
    const std::string at = idx("power", k);
    const PowerSpec& p = d.power[k];
    power_pin_paths(k, p.pins, refs);
    for (std::size_t j = 0; j < p.source.size(); ++j) {
      refs.emplace_back(idx(at + ".source", j), p.source[j]);
    }
    if (p.feedback) refs.emplace_back(at + ".feedback.pin", p.feedback->pin);
  }
  for (std::size_t k = 0; k < d.absolute_maximum.size(); ++k) {
    const Limit& l = d.absolute_maximum[k];
    for (std::size_t j = 0; j < l.pins.size(); ++j) {
      refs.emplace_back(idx(idx("absoluteMaximum", k) + ".pins", j), l.pins[j]);
    }
    if (l.max) {
      std::vector<std::string> relative;
      bound_refs(*l.max, relative);
      absolute_maximum_paths(relative, k, refs);
    }
  }
  for (std::size_t k = 0; k < d.checks.size(); ++k) {
    const std::string at = idx("checks", k) + ".rule";
    const Rule& rule = d.checks[k].rule;
    std::vector<std::string> named;
    for (std::string_view pin : rule_pins(rule)) named.emplace_back(pin);
    check_pin_paths(named, k, 0, refs);
    if (const auto* attached = std::get_if<rule::Attached>(&rule)) {
      bool known = std::any_of(d.interfaces.begin(), d.interfaces.end(),
                               [&](const PartInterface& i) { return i.id == attached->interface; });
      if (!known) {
        add(issues, Severity::error, "unknown-interface", at + ".interface",
            "The part has no interface `" + attached->interface + "`.");
      }
    }
    if (const auto* connect = std::get_if<rule::Connect>(&rule)) {
      bool each = std::all_of(connect->pins.begin(), connect->pins.end(),
                              [&](const std::string& r) { return !select_pins(pins, r).empty(); });
      std::size_t total = 0;
      for (std::size_t n : count_pin_matches(connect->pins, pins)) total += n;
      if (each && total < 2) {
        Issue issue = Issue::make(
            Severity::error, "connect-one", at,
            "`connect` wires two or more of the part's own pins together. A pin that must be tied "
            "to one of several nets (an address pin to GND, VDD, SDA or SCL) is `driven`: never "
            "left floating.");
        issue.fix.push_back({at + ".kind", string_value("driven")});
        issues.push_back(std::move(issue));
      }
    }
  }
  for (PinPath& ref : level_pin_references(d.pins)) refs.push_back(std::move(ref));
  if (pins.empty() && d.pins_from_footprint) return;
  for (const auto& [path, reference] : refs) {
    if (select_pins(pins, reference).empty()) {
      add(issues, Severity::error, "unknown-pin", path, not_a_pin(pins, reference));
    }
  }
}

// ---- steps 8 and 9 ----

void check_design_data(const DraftPart& d, const std::vector<Pin>& pins,
                       std::vector<Issue>& issues) {
  if (!d.category) return;
  switch (*d.category) {
    case Category::protection:
    case Category::connector:
    case Category::passive:
    case Category::discrete:
    case Category::crystal:
    case Category::switch_:
    case Category::mechanical:
      return;
    default:
      break;
  }
  std::vector<const Pin*> supplies;
  for (const Pin& p : pins) {
    if ((p.type == ElectricalType::power_in || p.type == ElectricalType::power_out) &&
        !is_ground_pin_name(p.name)) {
      supplies.push_back(&p);
    }
  }
  if (supplies.empty()) return;
  std::set<std::string> covered;
  for (const PowerSpec& p : d.power) {
    for (const std::string& r : p.pins) {
      for (const Pin* pin : select_pins(pins, r)) covered.insert(pin->number);
    }
  }
  std::vector<std::string> names;
  for (const Pin* p : supplies) {
    if (covered.contains(p->number)) continue;
    if (std::find(names.begin(), names.end(), p->name) == names.end()) names.push_back(p->name);
  }
  if (!names.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
    issues.push_back(
        Issue::make(
            Severity::warning, "no-power", "power",
            "Give " + joined +
                "'s recommended range from the datasheet (`power`: an `input` entry with `voltage` "
                "and `current`; a regulator's outputs as `output` entries with `source`): design "
                "checks hold rails and the power budget to it.")
            .with_schema());
  }
  if (d.absolute_maximum.empty()) {
    issues.push_back(
        Issue::make(Severity::warning, "no-absolute-maximum", "absoluteMaximum",
                    "Give the absolute maximum ratings of the supply and I/O pins "
                    "(`absoluteMaximum`): design "
                    "checks use them to catch a rail or a signal that would overstress a pin.")
            .with_schema());
  }
  if (!d.temperature) {
    issues.push_back(Issue::make(Severity::warning, "no-temperature", "temperature",
                                 "Give the operating temperature range "
                                 "(`temperature`, \u00B0C).")
                         .with_schema());
  }
}

bool is_web_address(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

void check_datasheet(const DraftPart& d, std::vector<Issue>& issues) {
  if (!d.datasheet) {
    add(issues, Severity::warning, "no-datasheet", "datasheet",
        "Say which datasheet the pins come from (title and revision), so you can check them "
        "later.");
    return;
  }
  const DraftDatasheet& ds = *d.datasheet;
  if (!ds.title || is_blank(*ds.title)) {
    add(issues, Severity::warning, "no-datasheet", "datasheet.title",
        "Give the datasheet's title, as its first page writes it.");
  }
  if (ds.url && !is_web_address(*ds.url)) {
    add(issues, Severity::error, "url", "datasheet.url", "`" + *ds.url + "` is not a web address.");
  }
  if (ds.sha256) {
    const std::string& h = *ds.sha256;
    bool ok = h.size() == 64 && std::all_of(h.begin(), h.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
              });
    if (!ok) {
      add(issues, Severity::error, "sha256", "datasheet.sha256",
          "`sha256` is the PDF's SHA-256, 64 hex digits.");
    }
  }
  if (ds.file && (is_blank(*ds.file) || ds.file->find_first_of("/\\") != std::string::npos)) {
    add(issues, Severity::error, "file", "datasheet.file",
        "`file` is the PDF's name, without folders.");
  }
  if (std::find(ds.pages.begin(), ds.pages.end(), 0u) != ds.pages.end()) {
    add(issues, Severity::error, "page", "datasheet.pages", "Pages count from 1.");
  }
}

// ---- step 10 ----

std::string default_reference(Category c) {
  switch (c) {
    case Category::protection:
    case Category::led:
      return "D";
    case Category::connector:
      return "J";
    case Category::discrete:
      return "Q";
    case Category::crystal:
      return "Y";
    case Category::switch_:
      return "SW";
    default:
      return "U";
  }
}

void push_unique(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

Provenance build_provenance(const DraftPart& d) {
  Provenance out;
  if (d.datasheet) {
    const DraftDatasheet& ds = *d.datasheet;
    Citation c;
    c.title = ds.title ? *ds.title : ds.file ? *ds.file : ds.url ? *ds.url : "Datasheet";
    c.revision = ds.revision;
    c.url = ds.url;
    c.file = ds.file;
    if (ds.sha256) c.sha256 = kv_model::ascii_lower(*ds.sha256);
    std::set<std::uint32_t> pages(ds.pages.begin(), ds.pages.end());
    std::vector<std::uint32_t> pin_pages, package_pages;
    for (const DraftPin& p : d.pins) {
      if (p.page) pin_pages.push_back(*p.page);
    }
    for (const DraftPackage& p : d.packages) {
      if (p.page) package_pages.push_back(*p.page);
    }
    pages.insert(pin_pages.begin(), pin_pages.end());
    pages.insert(package_pages.begin(), package_pages.end());
    c.pages.assign(pages.begin(), pages.end());
    if (ds.sections) {
      c.sections = ds.sections;
    } else {
      std::vector<std::string> parts;
      if (!pin_pages.empty()) parts.push_back("pins on PDF " + format_page_list(pin_pages));
      if (!package_pages.empty()) {
        parts.push_back("package on PDF " + format_page_list(package_pages));
      }
      if (!parts.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "; " : "") + parts[i];
        c.sections = joined;
      }
    }
    c.covers = "pin table and package, checked in the Part wizard";
    out.sources.push_back(std::move(c));
  }
  if (d.provenance) {
    for (const Citation& c : d.provenance->sources) {
      bool seen = std::any_of(out.sources.begin(), out.sources.end(), [&](const Citation& s) {
        return s.title == c.title && s.revision == c.revision;
      });
      if (!seen) out.sources.push_back(c);
    }
    out.cross_checks = d.provenance->cross_checks;
  }
  out.notes.emplace_back(
      "Made in the Part wizard: its pins and package were checked by the user against the "
      "datasheet.");
  if (d.provenance) {
    for (const std::string& n : d.provenance->notes) push_unique(out.notes, n);
  }
  for (const std::string& n : d.notes) push_unique(out.notes, n);
  return out;
}

Part build_part(const DraftPart& d, std::string id, const std::vector<BuiltPackage>& packages) {
  Part part;
  part.id = std::move(id);
  part.name = std::string(kv_model::trim_white_space(d.name.value_or("")));
  part.description = std::string(kv_model::trim_white_space(d.description.value_or("")));
  part.category = d.category.value_or(Category::other);
  part.reference = d.reference ? *d.reference : default_reference(part.category);
  part.keywords = d.keywords;
  part.mpns = d.mpns;
  part.manufacturer = d.manufacturer;
  part.value = d.value;
  part.pins_from_footprint = d.pins_from_footprint;
  part.interfaces = d.interfaces;
  part.bootloaders = d.bootloaders;
  part.power = d.power;
  part.absolute_maximum = d.absolute_maximum;
  part.checks = d.checks;
  part.crystal = d.crystal;
  part.thermal = d.thermal;
  part.temperature = d.temperature;
  part.ratings = d.ratings;
  part.tvs = d.tvs;
  part.symbol = d.symbol.value_or(SymbolSpec{});
  part.sourcing = d.sourcing.value_or(Sourcing{});
  part.lifecycle = d.lifecycle;
  // The checks before building refused every incomplete row.
  part.pins = collect_pins(d.pins).value_or(std::vector<Pin>{});
  for (std::size_t i = 0; i < packages.size(); ++i) {
    Package p;
    p.name = packages[i].name;
    p.footprint = packages[i].generator;
    if (i < d.packages.size()) {
      p.aliases = d.packages[i].aliases;
      p.body = d.packages[i].body;
      p.symbol = d.packages[i].symbol;
    }
    part.packages.push_back(std::move(p));
  }
  if (d.default_package) {
    part.default_package = d.default_package;
  } else if (part.packages.size() >= 2) {
    part.default_package = part.packages.front().name;
  }
  if (d.datasheet && d.datasheet->url && is_web_address(*d.datasheet->url)) {
    part.datasheet = d.datasheet->url;
  }
  part.verification = Verification::user;
  part.provenance = build_provenance(d);
  return part;
}

std::string today_utc() {
  using namespace std::chrono;
  const auto days = floor<std::chrono::days>(system_clock::now());
  const year_month_day ymd{days};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace

void tvs_pin_paths(std::size_t i, const std::vector<std::string>& pins, std::vector<PinPath>& out) {
  for (std::size_t j = 0; j < pins.size(); ++j) {
    out.emplace_back(idx(idx("tvs", i) + ".pins", j), pins[j]);
  }
}

void power_pin_paths(std::size_t i, const std::vector<std::string>& pins,
                     std::vector<PinPath>& out) {
  for (std::size_t j = 0; j < pins.size(); ++j) {
    out.emplace_back(idx(idx("power", i) + ".pins", j), pins[j]);
  }
}

void absolute_maximum_paths(const std::vector<std::string>& pins, std::size_t i,
                            std::vector<PinPath>& out) {
  for (const std::string& pin : pins) out.emplace_back(idx("absoluteMaximum", i) + ".max", pin);
}

void check_pin_paths(const std::vector<std::string>& pins, std::size_t i, std::size_t j,
                     std::vector<PinPath>& out) {
  for (const std::string& pin : pins) {
    out.emplace_back(idx(idx("checks", i) + ".rule.pins", j++), pin);
  }
}

std::vector<PinPath> level_pin_references(const std::vector<DraftPin>& pins) {
  std::vector<PinPath> out;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    for (std::size_t k = 0; k < pins[i].levels.size(); ++k) {
      const std::string at = idx(idx("pins", i) + ".levels", k);
      const LogicLevels& l = pins[i].levels[k];
      if (l.at) out.emplace_back(at, l.at->pin);
      for (const auto* level : {&l.vil, &l.vih, &l.vol, &l.voh}) {
        if (!*level) continue;
        if (const auto* r = std::get_if<RelativeLevel>(&(*level)->form))
          out.emplace_back(at, r->pin);
      }
    }
  }
  return out;
}

std::expected<std::vector<Pin>, std::string> collect_pins(const std::vector<DraftPin>& pins) {
  std::vector<Pin> out;
  out.reserve(pins.size());
  for (const DraftPin& row : pins) {
    std::optional<Pin> pin = pin_from_draft_pin(row);
    if (!pin) return std::unexpected("Every pin needs a number, a name and a type.");
    out.push_back(std::move(*pin));
  }
  return out;
}

std::vector<std::size_t> count_pin_matches(const std::vector<std::string>& references,
                                           const std::vector<Pin>& pins) {
  std::vector<std::size_t> out;
  out.reserve(references.size());
  for (const std::string& r : references) {
    std::size_t n = 0;
    for (const Pin& p : pins) {
      const bool by_number = !r.empty() && r[0] == '#';
      if (by_number ? p.number == std::string_view(r).substr(1) : p.answers_to(r)) ++n;
    }
    out.push_back(n);
  }
  return out;
}

std::string part_id_slug(std::string_view text) {
  const std::string_view trimmed = kv_model::trim_white_space(text);
  std::string out;
  for (std::size_t at = 0; at < trimmed.size();) {
    kv_model::Utf8Char c = kv_model::decode_utf8(trimmed, at);
    const std::string lower = kv_model::lower_case(trimmed.substr(at, c.size));
    for (std::size_t k = 0; k < lower.size();) {
      kv_model::Utf8Char l = kv_model::decode_utf8(lower, k);
      const char32_t ch = l.code;
      if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' ||
          ch == '_') {
        out += static_cast<char>(ch);
      } else if (out.empty() || out.back() != '-') {
        out += '-';
      }
      k += l.size;
    }
    at += c.size;
  }
  std::size_t start = 0;
  while (start < out.size() && !std::isalnum(static_cast<unsigned char>(out[start]))) ++start;
  out.erase(0, start);
  if (out.size() > 59) out.resize(59);
  while (!out.empty() && (out.back() == '-' || out.back() == '.' || out.back() == '_')) {
    out.pop_back();
  }
  return out;
}

std::expected<std::string, std::string> draft_part_id(const DraftPart& d) {
  if (d.id && !is_blank(*d.id)) {
    const std::string_view trimmed = kv_model::trim_white_space(*d.id);
    std::string_view rest = trimmed;
    if (rest.starts_with("user:")) rest.remove_prefix(5);
    const std::string slug = part_id_slug(rest);
    if (rest.find(':') != std::string_view::npos) {
      return std::unexpected("`" + std::string(trimmed) +
                             "` isn't an id your parts can have: theirs are `user:` and a library "
                             "id, like `user:" +
                             slug + "`.");
    }
    if (auto bad = check_id("Part", rest)) {
      return std::unexpected(*bad + " Try `user:" + slug + "`.");
    }
    return "user:" + std::string(rest);
  }
  std::optional<std::string_view> source;
  if (!d.mpns.empty()) {
    source = d.mpns.front();
  } else if (d.name) {
    source = *d.name;
  }
  if (source) {
    std::string slug = part_id_slug(*source);
    if (!slug.empty()) return "user:" + slug;
  }
  return std::unexpected("Give the part an id, a part number or a name.");
}

PinNameKind classify_pin_name(std::string_view name) {
  const std::string up = kv_model::ascii_upper(name);
  std::string stem = up;
  while (!stem.empty() && ((stem.back() >= '0' && stem.back() <= '9') || stem.back() == '_')) {
    stem.pop_back();
  }
  if (stem == "NC" || stem == "NU" || stem == "N/C" || stem == "DNC" || stem == "DNU" ||
      stem == "N.C.") {
    return PinNameKind::not_connected;
  }
  if (stem == "EP" || stem == "PAD" || stem == "TAB" || stem == "EPAD" || stem == "THERMAL" ||
      stem == "THERMALPAD") {
    return PinNameKind::exposed_pad;
  }
  if (up.find("GND") != std::string::npos || (stem.size() >= 3 && stem.starts_with("VSS")) ||
      stem == "GROUND" || stem == "0V") {
    return PinNameKind::ground;
  }
  static constexpr std::string_view SUPPLIES[] = {"V+",   "V-",   "VS",   "VM",   "VIN",
                                                  "VEE",  "VS+",  "VS-",  "VHV",  "VBAT",
                                                  "VSUP", "PVIN", "AVIN", "VBATT"};
  if (stem.find("VDD") != std::string::npos || stem.find("VCC") != std::string::npos ||
      std::find(std::begin(SUPPLIES), std::end(SUPPLIES), stem) != std::end(SUPPLIES)) {
    return PinNameKind::supply;
  }
  return PinNameKind::other;
}

std::string format_pin_list(std::vector<std::string> numbers) {
  std::stable_sort(numbers.begin(), numbers.end(), NameLess{});
  bool run = numbers.size() >= 3;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; run && i < numbers.size(); ++i) {
    std::string_view s = numbers[i];
    if (s.starts_with('+')) s.remove_prefix(1);
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      run = false;
    } else if (i > 0 && v != previous + 1) {
      run = false;
    }
    previous = v;
  }
  if (run) return numbers.front() + "\u2013" + numbers.back();
  std::string out;
  const std::size_t shown = numbers.size() >= 13 ? 12 : numbers.size();
  for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + numbers[i];
  if (numbers.size() >= 13) out += " and " + std::to_string(numbers.size() - 12) + " more";
  return out;
}

std::string format_page_list(std::vector<std::uint32_t> pages) {
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  std::vector<std::string> items;
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    items.push_back(j == i ? std::to_string(pages[i])
                           : std::to_string(pages[i]) + "\u2013" + std::to_string(pages[j]));
    i = j + 1;
  }
  std::string out = items.size() == 1 ? "p. " : "pp. ";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out;
}

std::string electrical_type_name(ElectricalType type) {
  Value v = kv_json::to_json_value(type);
  return v.is_string() ? v.string() : std::string();
}

kv_json::Value issue_to_value(const Issue& issue) {
  return kv_json::to_json_value(issue);
}

std::vector<Pin> validate_draft_pins(const DraftPart& d, std::vector<Issue>& issues) {
  if (!d.pins.empty() && d.pins_from_footprint) {
    add(issues, Severity::error, "pins", "pinsFromFootprint",
        "Give `pins` or `pinsFromFootprint`, not both.");
  } else if (d.pins.empty() && !d.pins_from_footprint) {
    add(issues, Severity::error, "no-pins", "pins",
        "The part has no pins: list the datasheet's pin table (number, name and type of each "
        "pin).");
  }
  std::vector<Pin> result;
  std::map<std::string, std::size_t> seen_numbers;
  std::vector<std::string> without_page;
  for (std::size_t k = 0; k < d.pins.size(); ++k) {
    const DraftPin& row = d.pins[k];
    const std::string at = idx("pins", k);
    const std::string label = row_label(row, k);
    const std::string named = label + " (" + row.name.value_or("") + ")";
    if (!row.number) {
      add(issues, Severity::error, "number", at + ".number",
          label + " needs its number (the pad it is on).");
    } else if (auto bad = check_pin_name("Pin number", *row.number)) {
      add(issues, Severity::error, "number", at + ".number", *bad);
    } else {
      if (auto it = seen_numbers.find(*row.number); it != seen_numbers.end()) {
        add(issues, Severity::error, "duplicate-number", at + ".number",
            "Pin number " + *row.number + " is listed twice (rows " +
                std::to_string(it->second + 1) + " and " + std::to_string(k + 1) + ").");
      }
      seen_numbers[*row.number] = k;
    }
    if (!row.name) {
      add(issues, Severity::error, "name", at + ".name",
          label + " needs its name from the pin table.");
    } else {
      std::optional<std::string> plain = plain_name(*row.name);
      std::optional<std::string> bad = check_pin_name("Pin name", *row.name);
      auto fixes = [&](Issue issue) {
        issue.fix.push_back({at + ".name", string_value(*plain)});
        issue.fix.push_back({at + ".activeLow", Value(true)});
        issues.push_back(std::move(issue));
      };
      if (!bad && plain && !row.active_low) {
        fixes(Issue::make(Severity::info, "active-low-name", at + ".name",
                          "Library parts write `" + *row.name + "` as `" + *plain +
                              "` with `activeLow`, so references stay easy to type."));
      } else if (bad && plain) {
        fixes(Issue::make(Severity::error, "name", at + ".name",
                          *bad + " Write it `" + *plain + "` with `activeLow`."));
      } else if (bad) {
        add(issues, Severity::error, "name", at + ".name", *bad);
      }
    }
    for (std::size_t i = 0; i < row.aliases.size(); ++i) {
      if (auto bad = check_pin_name("Pin alias", row.aliases[i])) {
        add(issues, Severity::error, "alias", idx(at + ".aliases", i), *bad);
      }
    }
    // Type.
    std::optional<PowerKind> power_kind;
    for (const PowerSpec& p : d.power) {
      for (const std::string& r : p.pins) {
        if ((row.name && r == *row.name) || (row.number && r == "#" + *row.number)) {
          power_kind = p.kind;
          break;
        }
      }
      if (power_kind) break;
    }
    const PinNameKind kind = classify_pin_name(row.name.value_or(""));
    std::optional<ElectricalType> expected;
    std::string reason;
    const bool typed_power = row.type && (*row.type == ElectricalType::power_in ||
                                          *row.type == ElectricalType::power_out);
    if (power_kind) {
      const bool input = *power_kind == PowerKind::input;
      expected = input ? ElectricalType::power_in : ElectricalType::power_out;
      reason = input ? "a power input (its `power` entry says so)"
                     : "a power output (its `power` entry says so)";
    } else if (kind == PinNameKind::ground || kind == PinNameKind::supply) {
      if (!typed_power) expected = ElectricalType::power_in;
      reason = kind == PinNameKind::ground ? "a ground pin" : "a supply pin";
    } else if (kind == PinNameKind::not_connected) {
      expected = ElectricalType::no_connect;
      reason = "not connected, as its name says";
    }
    if (!row.type) {
      Issue issue = Issue::make(Severity::error, "type", at + ".type",
                                named +
                                    " needs its electrical type (`input`, `output`, "
                                    "`bidirectional`, `power-in`\u2026).");
      if (expected) {
        issue.fix.push_back({at + ".type", string_value(electrical_type_name(*expected))});
      }
      issues.push_back(std::move(issue));
    } else if (expected && *expected != *row.type) {
      Issue issue = Issue::make(
          Severity::warning, "pin-type", at + ".type",
          named + " is typed `" + electrical_type_name(*row.type) + "` but looks like " + reason +
              ": type it `" + electrical_type_name(*expected) + "`, so ERC checks it as one.");
      issue.fix.push_back({at + ".type", string_value(electrical_type_name(*expected))});
      issues.push_back(std::move(issue));
    } else if (!power_kind && (kind == PinNameKind::exposed_pad || kind == PinNameKind::other) &&
               typed_power && signal_named(row.name.value_or(""))) {
      add(issues, Severity::warning, "pin-type", at + ".type",
          named + " is typed `" + electrical_type_name(*row.type) +
              "` but is named like a signal: check its type.");
    }
    if (!row.functions.empty() && row.type &&
        (typed_power || *row.type == ElectricalType::no_connect)) {
      add(issues, Severity::warning, "pin-type", at + ".functions",
          named + " is typed `" + electrical_type_name(*row.type) +
              "` but has alternate functions.");
    }
    if (row.confidence) {
      const double c = *row.confidence;
      if (!(c >= 0.0 && c <= 1.0)) {
        add(issues, Severity::error, "confidence", at + ".confidence",
            "`confidence` goes from 0 (a guess) to 1 (certain).");
      } else if (c < 0.6) {
        std::string lower_label = label;
        for (char& ch : lower_label) {
          if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        add(issues, Severity::warning, "uncertain", at,
            "The AI isn't sure of " + lower_label + " (" + row.name.value_or("") +
                ") (confidence " + two_decimals(c) + "): check the row against the datasheet" +
                (row.page ? " on page " + std::to_string(*row.page) : std::string()) + ".");
      }
    }
    if (!row.page) {
      without_page.push_back(row.number.value_or(""));
    } else if (*row.page == 0) {
      add(issues, Severity::error, "page", at + ".page", "Pages count from 1.");
    }
    if (row.number && row.name) {
      if (row.type) {
        result.push_back(*pin_from_draft_pin(row));
      } else {
        result.push_back(Pin::make(*row.number, *row.name, ElectricalType::unspecified));
      }
    }
  }
  if (d.datasheet && !d.pins.empty() && !without_page.empty()) {
    add(issues, Severity::info, "page", "pins",
        "Pins " + format_pin_list(without_page) + " cite no datasheet page.");
  }
  std::map<std::string, std::vector<const Pin*>> by_name;
  for (const Pin& p : result) by_name[p.name].push_back(&p);
  for (const auto& [name, group] : by_name) {
    if (group.size() < 2) continue;
    bool signal = std::any_of(group.begin(), group.end(), [](const Pin* p) {
      return p->type != ElectricalType::power_in && p->type != ElectricalType::power_out &&
             p->type != ElectricalType::no_connect;
    });
    if (!signal || classify_pin_name(name) != PinNameKind::other) continue;
    std::size_t last = 0;
    for (std::size_t k = 0; k < d.pins.size(); ++k) {
      if (d.pins[k].name == name) last = k;
    }
    std::vector<std::string> numbers;
    for (const Pin* p : group) numbers.push_back(p->number);
    add(issues, Severity::warning, "shared-name", idx("pins", last) + ".name",
        "Pins " + format_pin_list(numbers) + " are all named `" + name + "`, so a reference to `" +
            name +
            "` connects them all. Name them apart if they are "
            "different pins (`" +
            name + "1`, `" + name + "2`).");
  }
  if (auto bad = check_part_pins(result)) {
    bool pin_error = std::any_of(issues.begin(), issues.end(), [](const Issue& i) {
      return i.severity == Severity::error && i.path.starts_with("pins");
    });
    if (!pin_error) add(issues, Severity::error, "pins", "pins", *bad);
  }
  if (is_ic_category(d.category) && !result.empty() && !d.pins_from_footprint) {
    bool power = std::any_of(result.begin(), result.end(), [](const Pin& p) {
      return p.type == ElectricalType::power_in || p.type == ElectricalType::power_out;
    });
    if (!power) {
      add(issues, Severity::warning, "no-power-pin", "pins",
          "No pin is typed `power-in`: an IC has supply pins. Type them so ERC can check their "
          "rails.");
    }
    bool ground = std::any_of(result.begin(), result.end(), [](const Pin& p) {
      return classify_pin_name(p.name) == PinNameKind::ground || p.name == "V-" || p.name == "v-";
    });
    if (!ground) {
      add(issues, Severity::warning, "no-ground-pin", "pins",
          "No ground pin (GND, VSS) in the pin table; an exposed pad is often the ground.");
    }
  }
  return result;
}

DraftValidation validate_draft(const DraftPart& draft, const Library& library) {
  DraftValidation out;
  std::vector<Issue>& issues = out.issues;
  check_identity(draft, library, issues);
  const std::vector<Pin> pins = validate_draft_pins(draft, issues);
  std::vector<BuiltPackage> packages;
  check_packages(draft, pins, issues, packages);
  check_interfaces(draft, pins, library, issues);
  check_references(draft, pins, issues);
  check_design_data(draft, pins, issues);
  check_datasheet(draft, issues);
  if (!has_error(issues)) {
    auto id = draft_part_id(draft);
    Part part = build_part(draft, id ? *id : std::string(), packages);
    LibraryLookups lookups(library);
    if (auto checked = check_part(part, lookups); !checked) {
      add(issues, Severity::error, "part", "", checked.error());
    } else {
      out.part = std::move(part);
      out.packages = std::move(*checked);
    }
  }
  std::stable_sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) {
    return static_cast<int>(a.severity) < static_cast<int>(b.severity);
  });
  return out;
}

std::vector<Issue> draft_issues(const DraftPart& draft, const Library& library) {
  return validate_draft(draft, library).issues;
}

std::expected<Part, std::vector<Issue>> part_from_draft(const DraftPart& draft,
                                                        const Library& library,
                                                        std::string_view date) {
  if (auto bad = check_date("The check date", date)) {
    return std::unexpected(std::vector<Issue>{Issue::make(Severity::error, "date", "", *bad)});
  }
  DraftValidation v = validate_draft(draft, library);
  if (has_error(v.issues) || !v.part) return std::unexpected(std::move(v.issues));
  Part part = std::move(*v.part);
  part.provenance.checked = std::string(date);
  return part;
}

std::expected<Part, std::vector<Issue>> part_from_draft_today(const DraftPart& draft,
                                                              const Library& library) {
  return part_from_draft(draft, library, today_utc());
}

}  // namespace kv_library
