#include "kv-library/search/documents.hpp"

#include <algorithm>
#include <set>

#include "kv-library/library.hpp"
#include "kv-library/quantity.hpp"

namespace kv_library {

namespace {

std::string_view regulator_words(const PowerSpec& p) {
  if (p.topology) {
    switch (*p.topology) {
      case ConverterTopology::buck:
        return "switching regulator dc-dc buck step-down";
      case ConverterTopology::boost:
        return "switching regulator dc-dc boost step-up";
      case ConverterTopology::buck_boost:
        return "switching regulator dc-dc buck-boost";
      case ConverterTopology::inverting:
        return "switching regulator dc-dc inverting";
    }
  }
  if (p.regulator) {
    return *p.regulator == Regulation::linear ? "linear regulator ldo"
                                              : "switching regulator dc-dc";
  }
  return {};
}

std::string_view interface_words(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> TABLE[] = {
      {"i2c", "i2c"},
      {"spi", "spi"},
      {"swd", "swd"},
      {"i2s", "i2s"},
      {"qspi", "qspi spi"},
      {"uart", "uart serial"},
      {"usb2", "usb usb2"},
      {"rs485", "rs485"},
      {"can-bus", "can"},
      {"can-logic", "can"},
      {"onewire", "1-wire onewire"}};
  for (const auto& [t, w] : TABLE) {
    if (t == type) return w;
  }
  return {};
}

std::string_view peripheral_words(std::string_view peripheral) {
  std::string p(peripheral);
  while (!p.empty() && p.back() >= '0' && p.back() <= '9') p.pop_back();
  for (char& c : p) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> TABLE[] = {
      {"spi", "spi"},      {"i2c", "i2c"},      {"can", "can"},
      {"twai", "can"},     {"usb", "usb"},      {"otg", "usb"},
      {"adc", "adc"},      {"dac", "dac"},      {"i2s", "i2s"},
      {"pio", "pio"},      {"pwm", "pwm"},      {"eth", "ethernet"},
      {"uart", "uart"},    {"usart", "uart"},   {"lpuart", "uart"},
      {"sdio", "sdio"},    {"sdmmc", "sdio"},   {"qspi", "qspi"},
      {"quadspi", "qspi"}, {"octospi", "qspi"}, {"fdcan", "can fdcan can-fd"}};
  for (const auto& [t, w] : TABLE) {
    if (t == p) return w;
  }
  return {};
}

std::optional<double> max_or_typ(const std::optional<Range>& r) {
  if (!r) return std::nullopt;
  return r->max ? r->max : r->typ;
}

}  // namespace

SearchDocument part_document(const Part& part, std::span<const Resolved> resolved) {
  SearchDocument doc;
  doc.add_id(part.id);
  doc.add_text(part.name, part.value ? 50.0 : 80.0);
  doc.add_text(enum_name(part.category), 20.0);
  doc.add_description(part.description);
  for (const std::string& k : part.keywords) doc.add_text(k, 40.0);
  if (part.manufacturer) doc.add_words(*part.manufacturer, 15.0, 0.0, false);
  for (const std::string& m : part.mpns) doc.add_part_number(m);
  if (part.value) {
    if (part.value->unit) doc.push_value_unit(*part.value->unit);
    for (const std::string& c : part.value->choices) doc.add_text(c, 20.0);
  }
  for (const Lcsc& entry : part.sourcing.lcsc) {
    doc.add_part_number(entry.number);
    if (entry.mpn) doc.add_part_number(*entry.mpn);
    if (entry.value) {
      doc.add_text(*entry.value, 15.0);
      if (part.value && part.value->unit) {
        if (const auto v = UnitValue::parse(*entry.value, *part.value->unit)) {
          doc.push_range({v->value, v->value, 45.0, unit_dimension(*part.value->unit),
                          TermRole::Plain, false, false});
        }
      }
    }
  }
  for (const std::string& a : part.sourcing.alternates) doc.add_text(a, 40.0);
  for (const Package& p : part.packages) {
    doc.add_package(p.name);
    for (const std::string& a : p.aliases) doc.add_package(a);
  }
  for (const Resolved& r : resolved) doc.add_package(r.footprint.name);

  for (const PowerSpec& p : part.power) {
    const Range& v = p.voltage;
    const std::optional<double> low = v.min ? v.min : v.typ ? v.typ : v.max;
    const std::optional<double> high = v.max ? v.max : v.typ ? v.typ : v.min;
    std::optional<double> nominal = v.typ;
    if (!nominal && v.min && v.max) nominal = (*v.min + *v.max) / 2.0;
    if (!nominal) nominal = low;
    if (p.kind == PowerKind::input) {
      if (low)
        doc.push_range({*low, *high, 40.0, Dimension::Voltage, TermRole::Input, true, false});
      continue;
    }
    if (low) {
      if (p.feedback && p.feedback->reference) {
        doc.push_range({*low, *high, 40.0, Dimension::Voltage, TermRole::Output, true, false});
      } else {
        doc.push_range(
            {*nominal, *nominal, 40.0, Dimension::Voltage, TermRole::Output, true, false});
      }
    }
    if (const auto c = max_or_typ(p.current)) {
      doc.push_range({std::min(0.0, *c), std::max(0.0, *c), 40.0, Dimension::Current,
                      TermRole::Output, true, true});
    }
    if (part.category == Category::power) {
      if (const std::string_view words = regulator_words(p); !words.empty()) {
        doc.add_words(words, 30.0, 0.0, false);
      }
    }
  }
  if (part.crystal) {
    const double f = part.crystal->frequency;
    doc.push_range({f, f, 40.0, Dimension::Frequency, TermRole::Plain, true, false});
    if (const auto& c = part.crystal->load_capacitance) {
      doc.push_range({*c, *c, 20.0, Dimension::Capacitance, TermRole::Plain, true, false});
    }
  }
  if (part.ratings) {
    for (const std::optional<double>& c : {part.ratings->current, part.ratings->saturation}) {
      if (c) {
        doc.push_range({std::min(0.0, *c), std::max(0.0, *c), 40.0, Dimension::Current,
                        TermRole::Plain, true, true});
      }
    }
  }
  for (const PartInterface& i : part.interfaces) {
    if (const std::string_view words = interface_words(i.type); !words.empty()) {
      doc.add_words(words, 30.0, 0.0, false);
    }
    if (const auto s = max_or_typ(i.speed)) {
      const bool clocked = i.type == "i2c" || i.type == "spi" || i.type == "qspi";
      doc.push_range({std::min(0.0, *s), std::max(0.0, *s), 30.0,
                      clocked ? Dimension::Frequency : Dimension::DataRate, TermRole::Plain, true,
                      true});
    }
  }
  std::vector<std::string_view> seen;
  for (const Pin& pin : part.pins) {
    for (const PinFunction& f : pin.functions) {
      const std::string_view words = peripheral_words(f.peripheral);
      if (words.empty() || std::find(seen.begin(), seen.end(), words) != seen.end()) continue;
      seen.push_back(words);
      doc.add_words(words, 20.0, 0.0, false);
    }
  }
  return doc;
}

SearchDocument block_document(const Block& block, const Library& library) {
  SearchDocument doc;
  doc.add_id(block.id);
  doc.add_text(block.name, 60.0);
  doc.add_text(enum_name(block.category), 20.0);
  doc.add_words("block circuit subcircuit", 20.0, 0.0, false);
  doc.add_description(block.description);
  for (const std::string& k : block.keywords) doc.add_text(k, 40.0);
  for (const BlockPart& bp : block.parts) {
    if (!bp.part) continue;
    doc.add_text(*bp.part, 30.0);
    const LibraryPart* lp = library.part(*bp.part);
    if (lp == nullptr || lp->part.value) continue;
    for (const Package& p : lp->part.packages) doc.add_package(p.name);
  }
  return doc;
}

}  // namespace kv_library
