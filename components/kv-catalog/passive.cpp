#include "kv-catalog/passive.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <unordered_map>

#include "kv-catalog/category.hpp"
#include "kv-catalog/lcsc.hpp"
#include "kv-catalog/words.hpp"
#include "kv-model/names.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;
using kv_model::Dielectric;
using kv_model::format_si;
using kv_model::Quantity;

constexpr FieldInfo PASSIVE_NEED_FIELDS[] = {
    dflt<&PassiveNeed::part>("part"),        dflt<&PassiveNeed::value>("value"),
    opt<&PassiveNeed::package>("package"),   dflt<&PassiveNeed::package_aliases>("packageAliases"),
    dflt<&PassiveNeed::curated>("curated"),  opt<&PassiveNeed::working_voltage>("workingVoltage"),
    opt<&PassiveNeed::quantity>("quantity"),
};
constexpr kv_json::RecordInfo PASSIVE_NEED{.expecting = "struct PassiveNeed",
                                           .fields = PASSIVE_NEED_FIELDS};

constexpr FieldInfo PICK_ENTRY_FIELDS[] = {
    req<&PickEntry::part>("part"),
    req<&PickEntry::note>("note"),
    req<&PickEntry::curated>("curated"),
};
constexpr kv_json::RecordInfo PICK_ENTRY{.expecting = "struct PickEntry",
                                         .fields = PICK_ENTRY_FIELDS};

constexpr FieldInfo PASSIVE_PICK_FIELDS[] = {
    req<&PassivePick::picks>("picks"),
    req<&PassivePick::near>("near"),
    req<&PassivePick::reason>("reason"),
};
constexpr kv_json::RecordInfo PASSIVE_PICK{.expecting = "struct PassivePick",
                                           .fields = PASSIVE_PICK_FIELDS};

// The template with each "{}" replaced by the next argument.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out.push_back(tmpl[i]);
    }
  }
  return out;
}

// A number with a fixed count of decimals, rounded from its exact value.
std::string fixed(double value, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::optional<double> measure_of(const kv_model::ParsedValue& v, Quantity q) {
  for (const kv_model::Rating& r : v.ratings) {
    if (r.quantity == q) return r.value;
  }
  return std::nullopt;
}

// Preference of the dielectric codes, best first.
std::uint8_t dielectric_rank(Dielectric d) {
  switch (d.value()) {
    case Dielectric::C0G:
      return 0;
    case Dielectric::U2J:
      return 1;
    case Dielectric::X8R:
      return 2;
    case Dielectric::X7R:
      return 3;
    case Dielectric::X7S:
      return 4;
    case Dielectric::X6S:
      return 5;
    case Dielectric::X5R:
      return 6;
    case Dielectric::X7T:
      return 7;
    case Dielectric::Y5V:
      return 8;
    case Dielectric::Z5U:
      return 9;
  }
  return 9;
}

std::optional<Dielectric> part_dielectric(const Params& p) {
  if (!p.dielectric) return std::nullopt;
  return Dielectric::from_code(*p.dielectric);
}

std::string ascii_trimmed_lower(std::string_view text) {
  return kv_model::ascii_lower(kv_model::trim_white_space(text));
}

std::uint64_t price_micros(double price) {
  const double micros = std::round(price * 1'000'000.0);
  if (!(micros > 0)) return 0;  // negative and NaN
  if (micros >= 18446744073709551616.0) return U64_MAX;
  return static_cast<std::uint64_t>(micros);
}

// Tantalum parts are derated further; the words may stand in the
// subcategory, the description or the package, in any letter case.
bool is_tantalum(const CatalogPart& part) {
  std::string text;
  if (part.subcategory) append_lower(text, *part.subcategory);
  text += ' ';
  append_lower(text, part.description);
  text += ' ';
  if (part.package) append_lower(text, *part.package);
  return text.find("tantalum") != std::string::npos;
}

// Where a check's reasons go. The pick counts the reasons of most candidates
// and writes the texts only of those the answer can show, so each reason is
// given as a function that makes its text.
struct ReasonTexts {
  std::vector<std::string>& out;
  template <class Make>
  void operator()(Make&& make) {
    out.push_back(make());
  }
};
struct ReasonCount {
  std::size_t n = 0;
  template <class Make>
  void operator()(Make&&) {
    ++n;
  }
};

// A rating checked against `required`; the reason states `stated()`, which
// differs only where the caller knows it costs more to work out.
template <class Sink, class Stated>
void rating_reason_stated(Sink& reason, const std::optional<double>& rating, double required,
                          const Stated& stated, Quantity q, std::string_view name) {
  if (rating && *rating >= required * 0.999999999) return;
  reason([&] {
    const double r = stated();
    if (rating) {
      return fill("{} {}, needs {} or more", {name, format_si(*rating, q), format_si(r, q)});
    }
    return fill("its {} is unknown; needs {} or more", {name, format_si(r, q)});
  });
}

template <class Sink>
void rating_reason(Sink& reason, const std::optional<double>& rating, double required, Quantity q,
                   std::string_view name) {
  rating_reason_stated(reason, rating, required, [required] { return required; }, q, name);
}

std::string_view class_sentence_word(PassiveClass c) {
  switch (c) {
    case PassiveClass::resistor:
    case PassiveClass::resistor_array:
      return "resistor";
    case PassiveClass::capacitor:
      return "capacitor";
    case PassiveClass::inductor:
      return "inductor";
    case PassiveClass::ferrite_bead:
      return "ferrite bead";
    case PassiveClass::led:
      return "LED";
    case PassiveClass::crystal:
      return "crystal";
    case PassiveClass::other:
      break;
  }
  return "part";
}

std::string format_price(double amount, std::string_view currency) {
  const std::string number = std::abs(amount) < 1 ? fixed(amount, 4) : fixed(amount, 2);
  if (currency == "USD") return "$" + number;
  return number + " " + std::string(currency);
}

std::string describe_values(const ResolvedNeed& need, const CatalogPart& part) {
  const Params& p = part.params;
  std::vector<std::string> pieces;
  const auto si = [&](const std::optional<double>& v, Quantity q) {
    if (v) pieces.push_back(format_si(*v, q));
  };
  const auto tolerance = [&] {
    if (p.tolerance) pieces.push_back("±" + kv_model::plain_decimal(*p.tolerance) + "%");
  };
  switch (need.cls) {
    case PassiveClass::resistor:
    case PassiveClass::resistor_array:
      si(p.resistance, Quantity::Resistance);
      tolerance();
      si(p.power, Quantity::Power);
      break;
    case PassiveClass::capacitor:
      si(p.capacitance, Quantity::Capacitance);
      si(p.voltage, Quantity::Voltage);
      if (p.dielectric) pieces.push_back(*p.dielectric);
      tolerance();
      break;
    case PassiveClass::inductor:
      si(p.inductance, Quantity::Inductance);
      si(p.current, Quantity::Current);
      tolerance();
      break;
    case PassiveClass::ferrite_bead:
      if (p.impedance && p.frequency) {
        pieces.push_back(format_si(*p.impedance, Quantity::Resistance) + " at " +
                         format_si(*p.frequency, Quantity::Frequency));
      } else {
        si(p.impedance, Quantity::Resistance);
      }
      si(p.current, Quantity::Current);
      break;
    case PassiveClass::crystal:
      si(p.frequency, Quantity::Frequency);
      if (p.capacitance)
        pieces.push_back(format_si(*p.capacitance, Quantity::Capacitance) + " load");
      break;
    case PassiveClass::led:
      if (p.color) pieces.push_back(*p.color + " LED");
      break;
    case PassiveClass::other:
      break;
  }
  if (part.package) pieces.push_back(*part.package);
  std::string out;
  for (const std::string& piece : pieces) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::string_view class_word(const std::optional<JlcClass>& jlc) {
  if (!jlc) return "class unknown";
  switch (*jlc) {
    case JlcClass::basic:
      return "Basic";
    case JlcClass::preferred:
      return "Preferred";
    case JlcClass::extended:
      return "Extended";
  }
  return "class unknown";
}

// A candidate as the pick ranks it: the part stays where it is.
// `reasons` holds texts only where the answer may show them: for the library's
// candidates and the near misses; `reason_count` is always set.
struct Ranked : CheckKeys {
  const CatalogPart* p = nullptr;
  std::size_t reason_count = 0;
};

std::optional<std::string> library_note(const ResolvedNeed& need, const std::vector<Ranked>& ranked,
                                        const std::vector<const Ranked*>& best) {
  if (!best.empty() && best.front()->curated) return std::nullopt;
  const Ranked* l = nullptr;
  for (const Ranked& c : ranked) {
    if (c.curated) {
      l = &c;
      break;
    }
  }
  if (l == nullptr) return std::nullopt;
  if (!l->reasons.empty()) {
    return fill("the library's {} doesn't fit: {}", {l->p->lcsc, l->reasons.front()});
  }
  if (best.empty()) return std::nullopt;
  const Ranked& b = *best.front();
  if (b.class_rank < l->class_rank) {
    return fill("the library's {} is {}",
                {l->p->lcsc, l->p->jlc == JlcClass::extended ? "Extended" : "of unknown class"});
  }
  if (b.dielectric_fit < l->dielectric_fit) {
    if (auto d = part_dielectric(l->p->params)) {
      return fill("the library's {} is {}, which suits this value less", {l->p->lcsc, d->code()});
    }
    return fill("the library's {} doesn't say its dielectric", {l->p->lcsc});
  }
  if (b.voltage_short < l->voltage_short) {
    if (l->p->params.voltage && need.working_voltage) {
      return fill("the library's {} is rated {}, under twice the {} it sees",
                  {l->p->lcsc, format_si(*l->p->params.voltage, Quantity::Voltage),
                   format_si(*need.working_voltage, Quantity::Voltage)});
    }
    if (!l->p->params.voltage) {
      return fill("the library's {} doesn't say its voltage rating", {l->p->lcsc});
    }
  }
  return std::nullopt;
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<PassiveNeed>) {
  return PASSIVE_NEED;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PickEntry>) {
  return PICK_ENTRY;
}
const kv_json::RecordInfo& json_record(kv_json::Tag<PassivePick>) {
  return PASSIVE_PICK;
}

std::string package_key(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string_view> metric_size_code(std::string_view text) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  for (std::size_t i = 0; i + 7 <= text.size(); ++i) {
    if (!(digit(i) && digit(i + 1) && digit(i + 2) && digit(i + 3) && text[i + 4] == '-' &&
          digit(i + 5) && digit(i + 6))) {
      continue;
    }
    if (i > 0 && digit(i - 1)) continue;
    if (i + 7 < text.size() && digit(i + 7)) continue;
    return text.substr(i, 7);
  }
  return std::nullopt;
}

Params params_from_value(PassiveClass cls, const kv_model::ParsedValue& v) {
  Params p;
  p.tolerance = v.tolerance;
  switch (cls) {
    case PassiveClass::resistor:
    case PassiveClass::resistor_array:
      p.resistance = v.value;
      p.power = measure_of(v, Quantity::Power);
      p.voltage = measure_of(v, Quantity::Voltage);
      p.current = measure_of(v, Quantity::Current);
      break;
    case PassiveClass::capacitor:
      p.capacitance = v.value;
      p.voltage = measure_of(v, Quantity::Voltage);
      if (v.dielectric) p.dielectric = std::string(v.dielectric->code());
      break;
    case PassiveClass::inductor:
      p.inductance = v.value;
      p.current = measure_of(v, Quantity::Current);
      break;
    case PassiveClass::ferrite_bead:
      p.impedance = v.value;
      p.frequency = measure_of(v, Quantity::Frequency);
      p.current = measure_of(v, Quantity::Current);
      break;
    case PassiveClass::crystal:
      p.frequency = v.value;
      p.capacitance = measure_of(v, Quantity::Capacitance);
      break;
    case PassiveClass::led:
    case PassiveClass::other:
      break;
  }
  return p;
}

std::optional<LibraryOption> LibraryOption::from_entry(const ResolvedNeed& need,
                                                       const kv_library::Lcsc& entry,
                                                       std::optional<Quantity> kind) {
  auto lcsc = normalize_lcsc(entry.number);
  if (!lcsc) return std::nullopt;
  if (entry.package && need.package && !need.fits_package(*entry.package)) return std::nullopt;
  if (!entry.value) return std::nullopt;
  LibraryOption option;
  if (!kind) {
    if (!need.color || ascii_trimmed_lower(*entry.value) != *need.color) return std::nullopt;
    option.params.color = need.color;
  } else {
    const std::vector<std::string_view> words = split_white_space(*entry.value);
    // The longest leading run of words that reads.
    std::optional<kv_model::ParsedValue> parsed;
    for (std::size_t n = words.size(); n >= 1 && !parsed; --n) {
      std::string joined;
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) joined += ' ';
        joined.append(words[i]);
      }
      if (auto v = kv_model::parse_value(joined, kind)) parsed = std::move(*v);
    }
    if (!parsed || !need.value || !same_value(parsed->value, need.value->value)) {
      return std::nullopt;
    }
    option.params = params_from_value(need.cls, *parsed);
  }
  if (entry.checked) option.checked_at = parse_utc_time(*entry.checked);
  option.lcsc = std::move(*lcsc);
  option.entry = entry;
  return option;
}

std::expected<ResolvedNeed, std::string> ResolvedNeed::from_need(const PassiveNeed& need) {
  const kv_model::ValueKind kind =
      kv_model::ValueKind::from_name(kv_model::trim_white_space(need.part));
  ResolvedNeed out;
  std::optional<Quantity> parse_as;
  using VK = kv_model::ValueKind;
  switch (kind.value()) {
    case VK::Resistor:
      out.cls = PassiveClass::resistor;
      parse_as = Quantity::Resistance;
      break;
    case VK::Capacitor:
      out.cls = PassiveClass::capacitor;
      parse_as = Quantity::Capacitance;
      break;
    case VK::Inductor:
      out.cls = PassiveClass::inductor;
      parse_as = Quantity::Inductance;
      break;
    case VK::Ferrite:
      out.cls = PassiveClass::ferrite_bead;
      parse_as = Quantity::Resistance;
      break;
    case VK::Crystal:
      out.cls = PassiveClass::crystal;
      parse_as = Quantity::Frequency;
      break;
    case VK::Led:
      out.cls = PassiveClass::led;
      break;
    case VK::Fuse:
      return std::unexpected(
          "Korvane doesn't pick fuses from the catalog yet; choose one by its LCSC number.");
    case VK::Other:
      return std::unexpected(
          "`" + need.part +
          "` isn't a generic part Korvane picks from the catalog: use resistor, capacitor, "
          "inductor, ferrite, crystal or led.");
  }
  if (parse_as) {
    auto v = kv_model::parse_value(need.value, parse_as);
    if (!v) return std::unexpected(std::move(v.error()));
    out.value = std::move(*v);
  } else {
    std::string color = ascii_trimmed_lower(need.value);
    if (auto ok = kv_model::check_value_for_kind(VK::Led, color); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    out.color = std::move(color);
  }
  if (need.working_voltage && *need.working_voltage > 0 && std::isfinite(*need.working_voltage)) {
    out.working_voltage = need.working_voltage;
  }
  if (need.quantity && *need.quantity != 0) out.quantity = need.quantity;
  std::vector<std::string_view> names;
  if (need.package) names.push_back(*need.package);
  for (const std::string& alias : need.package_aliases) names.push_back(alias);
  for (std::string_view name : names) {
    std::string key = package_key(name);
    if (!key.empty() && (out.package_keys.empty() || out.package_keys.back() != key)) {
      out.package_keys.push_back(std::move(key));
    }
    if (auto code = metric_size_code(name)) out.package_codes.emplace_back(*code);
  }
  out.package = need.package;
  for (const kv_library::Lcsc& entry : need.curated) {
    auto option = LibraryOption::from_entry(out, entry, parse_as);
    if (!option) continue;
    // The first entry of a number wins.
    const bool seen = std::any_of(out.library.begin(), out.library.end(),
                                  [&](const LibraryOption& o) { return o.lcsc == option->lcsc; });
    if (!seen) out.library.push_back(std::move(*option));
  }
  return out;
}

bool ResolvedNeed::fits_package(std::string_view text) const {
  const std::string key = package_key(text);
  if (std::find(package_keys.begin(), package_keys.end(), key) != package_keys.end()) return true;
  if (auto code = metric_size_code(text)) {
    return std::find(package_codes.begin(), package_codes.end(), *code) != package_codes.end();
  }
  return false;
}

namespace {

// The checks in their order; every failing one gives its reason to `reason`.
template <class Sink>
void check_reasons(const ResolvedNeed& need, const CatalogPart& part, bool curated, Sink& reason) {
  const Params& p = part.params;

  if (!curated && need.package) {
    if (!part.package) {
      reason([&] { return "its package is unknown, not " + *need.package; });
    } else if (!need.fits_package(*part.package)) {
      reason([&] { return *part.package + ", not " + *need.package; });
    }
  }
  if (part.stock) {
    if (*part.stock == 0) {
      reason([] { return std::string("out of stock"); });
    } else if (need.quantity && *part.stock < *need.quantity) {
      reason([&] {
        return "only " + kv_model::group_digits(*part.stock) + " in stock of " +
               kv_model::group_digits(*need.quantity) + " needed";
      });
    }
  }
  if (need.cls == PassiveClass::resistor || need.cls == PassiveClass::capacitor) {
    const std::optional<double> asked =
        need.value ? measure_of(*need.value, Quantity::Voltage) : std::nullopt;
    if (need.working_voltage) {
      const auto required_for = [&](double factor) {
        const double r = *need.working_voltage * factor;
        return asked && *asked > r ? *asked : r;
      };
      const auto passes = [&](double required) {
        return p.voltage && *p.voltage >= required * 0.999999999;
      };
      // Reading the tantalum words lower-cases three texts; the rating alone
      // settles the check unless it lies between the two requirements.
      const double plain = required_for(1.5);
      const double derated = required_for(2.0);
      if (!passes(plain)) {
        rating_reason_stated(
            reason, p.voltage, plain, [&] { return is_tantalum(part) ? derated : plain; },
            Quantity::Voltage, "voltage rating");
      } else if (!passes(derated) && is_tantalum(part)) {
        rating_reason(reason, p.voltage, derated, Quantity::Voltage, "voltage rating");
      }
    } else if (asked) {
      rating_reason(reason, p.voltage, *asked, Quantity::Voltage, "voltage rating");
    }
  }
  if (need.value && need.value->tolerance) {
    const double t = *need.value->tolerance;
    if (!p.tolerance) {
      reason([] { return std::string("its tolerance is unknown"); });
    } else if (t * 1.000000001 < *p.tolerance) {
      reason([&] {
        return "±" + kv_model::plain_decimal(*p.tolerance) + "%, not ±" +
               kv_model::plain_decimal(t) + "% or better";
      });
    }
  }
  if (need.value) {
    const kv_model::ParsedValue& v = *need.value;
    const auto current = [&] {
      if (auto a = measure_of(v, Quantity::Current)) {
        rating_reason(reason, p.current, *a, Quantity::Current, "current rating");
      }
    };
    switch (need.cls) {
      case PassiveClass::resistor:
        if (auto w = measure_of(v, Quantity::Power)) {
          rating_reason(reason, p.power, *w, Quantity::Power, "power rating");
        }
        current();
        break;
      case PassiveClass::inductor:
      case PassiveClass::ferrite_bead:
        current();
        break;
      case PassiveClass::crystal:
        if (auto load = measure_of(v, Quantity::Capacitance)) {
          if (!p.capacitance) {
            reason([] { return std::string("its load capacitance is unknown"); });
          } else if (std::abs(*p.capacitance - *load) > 0.0000000000005) {
            reason([&] {
              return format_si(*p.capacitance, Quantity::Capacitance) + " load, not " +
                     format_si(*load, Quantity::Capacitance);
            });
          }
        }
        break;
      default:
        break;
    }
    if (v.dielectric) {
      const auto d = part_dielectric(p);
      if (!d) {
        reason([&] { return "its dielectric is unknown, not " + std::string(v.dielectric->code()); });
      } else if (dielectric_rank(*d) > dielectric_rank(*v.dielectric)) {
        reason([&] {
          return std::string(d->code()) + ", not " + std::string(v.dielectric->code()) +
                 " or better";
        });
      }
    }
  }
}

// The ranking keys of a check.
void rank_keys(const ResolvedNeed& need, const CatalogPart& part, bool curated, CheckKeys& c) {
  const Params& p = part.params;
  const std::uint64_t quantity = need.quantity.value_or(1);
  c.curated = curated;
  const PriceBreak* price = price_break_for(part.prices, quantity);
  c.unit_price_micros = price == nullptr ? U64_MAX : price_micros(price->price);
  c.stock = part.stock.value_or(0);
  c.lcsc_number = lcsc_number(part.lcsc);
  c.class_rank = !part.jlc ? 2 : *part.jlc == JlcClass::extended ? 1 : 0;
  if (need.cls == PassiveClass::capacitor) {
    const auto d = part_dielectric(p);
    if (need.value && need.value->dielectric) {
      c.dielectric_fit = d && *d == *need.value->dielectric ? 0 : 1;
    } else if (!d) {
      c.dielectric_fit = 1;
    } else {
      const bool small = need.value && need.value->value <= 0.000000001;
      switch (d->value()) {
        case Dielectric::C0G:
        case Dielectric::U2J:
          c.dielectric_fit = small ? 0 : 1;
          break;
        case Dielectric::Y5V:
        case Dielectric::Z5U:
          c.dielectric_fit = 2;
          break;
        default:
          c.dielectric_fit = small ? 1 : 0;
          break;
      }
    }
    if (need.working_voltage && (!p.voltage || *p.voltage < 2 * *need.working_voltage)) {
      c.voltage_short = 1;
    }
  }
  c.not_curated = curated ? 0 : 1;
  c.stock_rank = !part.stock ? 1 : *part.stock >= quantity ? 0 : 2;
  c.preferred = part.jlc == JlcClass::preferred ? 1 : 0;
}

}  // namespace

CheckKeys check_keys(const ResolvedNeed& need, const CatalogPart& part, bool curated) {
  CheckKeys c;
  ReasonTexts texts{c.reasons};
  check_reasons(need, part, curated, texts);
  rank_keys(need, part, curated, c);
  return c;
}

CandidateCheck check_candidate(const ResolvedNeed& need, const CatalogPart& part, bool curated) {
  CandidateCheck c;
  static_cast<CheckKeys&>(c) = check_keys(need, part, curated);
  c.part = part;
  return c;
}

bool ranks_before(const CheckKeys& a, const CheckKeys& b) {
  const auto key = [](const CheckKeys& c) {
    return std::tuple(c.class_rank, c.dielectric_fit, c.voltage_short, c.not_curated, c.stock_rank,
                      c.preferred, c.unit_price_micros, U64_MAX - c.stock, c.lcsc_number);
  };
  return key(a) < key(b);
}

PassiveQuery PassiveQuery::from_need(const ResolvedNeed& need) {
  PassiveQuery q;
  q.has_value = need.value.has_value();
  q.number = need.value ? need.value->value : 0.0;
  q.color = need.color;
  if (need.package && need.package->size() == 4 &&
      std::all_of(need.package->begin(), need.package->end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    q.size_code = need.package;
  }
  q.package = need.package;
  q.cls = need.cls;
  return q;
}

bool PassiveQuery::matches_value(const Params& p) const {
  const auto near_number = [&](const std::optional<double>& v) {
    return has_value && v && same_value(*v, number);
  };
  switch (cls) {
    case PassiveClass::resistor:
      return near_number(p.resistance);
    case PassiveClass::capacitor:
      return near_number(p.capacitance);
    case PassiveClass::inductor:
      return near_number(p.inductance);
    case PassiveClass::ferrite_bead:
      return near_number(p.impedance);
    case PassiveClass::crystal:
      return near_number(p.frequency);
    case PassiveClass::led:
      return color && p.color && *color == *p.color;
    case PassiveClass::resistor_array:
    case PassiveClass::other:
      break;
  }
  return false;
}

bool PassiveQuery::matches(PassiveClass part_class, const Params& params) const {
  return part_class == cls && matches_value(params);
}

bool PassiveQuery::matches(const CatalogPart& part) const {
  // The value test is cheap and rejects most records before the class is read.
  return matches_value(part.params) && part.passive_class() == cls;
}

std::vector<std::string> curated_numbers(const ResolvedNeed& need) {
  std::vector<std::string> out;
  out.reserve(need.library.size());
  for (const LibraryOption& o : need.library) out.push_back(o.lcsc);
  return out;
}

CatalogPart library_candidate(const LibraryOption& option, const CatalogPart* record,
                              const ResolvedNeed& need) {
  CatalogPart part = record != nullptr
                         ? *record
                         : CatalogPart::make(option.lcsc, "library", option.checked_at.value_or(0));
  const kv_library::Lcsc& entry = option.entry;
  if (!part.package) part.package = entry.package ? entry.package : need.package;
  if (part.mpn.empty()) part.mpn = entry.mpn.value_or("");
  if (!part.manufacturer) part.manufacturer = entry.manufacturer;
  const bool newer =
      record == nullptr || (option.checked_at && *option.checked_at > record->checked_at);
  if (entry.jlc) {
    if (part.source == "jlcpcb" && part.jlc == JlcClass::extended) {
      if (*entry.jlc == JlcClass::preferred || newer) part.jlc = entry.jlc;
    } else if (!part.jlc || newer) {
      part.jlc = entry.jlc;
    }
  }
  const Params& o = option.params;
  Params& p = part.params;
  const auto take = [](auto& mine, const auto& theirs) {
    if (theirs) mine = theirs;
  };
  take(p.resistance, o.resistance);
  take(p.capacitance, o.capacitance);
  take(p.inductance, o.inductance);
  take(p.impedance, o.impedance);
  take(p.voltage, o.voltage);
  take(p.tolerance, o.tolerance);
  take(p.power, o.power);
  take(p.current, o.current);
  take(p.frequency, o.frequency);
  take(p.dielectric, o.dielectric);
  take(p.color, o.color);
  return part;
}

namespace {

std::string summary_of(const ResolvedNeed& need, const CatalogPart& part) {
  std::string stock = "stock unknown";
  if (part.stock) {
    stock = kv_model::group_digits(*part.stock) + " in stock on " +
            format_utc_date(part.stock_checked_at.value_or(part.checked_at));
  }
  std::string price = "no price";
  if (const PriceBreak* b = price_break_for(part.prices, need.quantity.value_or(1))) {
    price = format_price(b->price, part.currency) + " each";
  }
  return fill("{}; {}, {}, {}", {describe_values(need, part), class_word(part.jlc), stock, price});
}

std::string label_of(const CatalogPart& part, bool curated) {
  std::string label = part.lcsc;
  std::string inner;
  if (part.manufacturer && !part.manufacturer->empty()) inner = *part.manufacturer;
  if (!part.mpn.empty()) {
    if (!inner.empty()) inner += ' ';
    inner += part.mpn;
  }
  if (!inner.empty()) label += " (" + inner + ")";
  if (curated) label += ", the library's choice";
  return label;
}

}  // namespace

std::string candidate_summary(const ResolvedNeed& need, const CandidateCheck& candidate) {
  return summary_of(need, candidate.part);
}

std::string candidate_label(const CandidateCheck& candidate) {
  return label_of(candidate.part, candidate.curated);
}

std::string need_description(const ResolvedNeed& need) {
  std::string out;
  if (need.value) {
    out = need.value->fmt() + " " + std::string(class_sentence_word(need.cls));
  } else if (need.color) {
    out = *need.color + " LED";
  } else {
    out = class_sentence_word(need.cls);
  }
  if (need.package) out += " in " + *need.package;
  return out;
}

namespace {

// The texts a part's class is read from: both categories and the package,
// and the description when neither category says anything.
struct ClassTexts {
  std::optional<std::string_view> subcategory;
  std::optional<std::string_view> category;
  std::optional<std::string_view> package;
  std::optional<std::string_view> description;
  bool operator==(const ClassTexts&) const = default;
};

ClassTexts class_texts(const CatalogPart& part) {
  ClassTexts t;
  if (part.subcategory) t.subcategory = *part.subcategory;
  if (part.category) t.category = *part.category;
  if (part.package) t.package = *part.package;
  if ((!part.subcategory || part.subcategory->empty()) && (!part.category || part.category->empty())) {
    t.description = part.description;
  }
  return t;
}

struct ClassTextsHash {
  std::size_t operator()(const ClassTexts& t) const {
    std::size_t h = 0;
    for (const std::optional<std::string_view>& text :
         {t.subcategory, t.category, t.package, t.description}) {
      h = h * 1000003 ^ (text ? std::hash<std::string_view>{}(*text) : 0x9e3779b9);
    }
    return h;
  }
};

}  // namespace

PassivePick choose_passive(const ResolvedNeed& need, std::span<const CatalogPart> records) {
  // The newest record of each curated number (the later one on a tie).
  std::unordered_map<std::string_view, const CatalogPart*> curated_records;
  for (const LibraryOption& o : need.library) curated_records.emplace(o.lcsc, nullptr);
  const PassiveQuery query = PassiveQuery::from_need(need);
  std::vector<const CatalogPart*> found;
  std::unordered_map<std::string_view, std::size_t> found_at;
  // Lists repeat a few category texts over thousands of records, and reading
  // a class lower-cases them; so each distinct set of the texts the class is
  // read from is classed once per pick.
  std::unordered_map<ClassTexts, PassiveClass, ClassTextsHash> classes;
  const auto class_of = [&](const CatalogPart& r) {
    const ClassTexts key = class_texts(r);
    if (auto it = classes.find(key); it != classes.end()) return it->second;
    const PassiveClass c = r.passive_class();
    classes.emplace(key, c);
    return c;
  };
  for (const CatalogPart& r : records) {
    if (auto it = curated_records.empty() ? curated_records.end() : curated_records.find(r.lcsc);
        it != curated_records.end()) {
      if (it->second == nullptr || r.checked_at >= it->second->checked_at) it->second = &r;
      continue;
    }
    if (!query.matches_value(r.params) || class_of(r) != query.cls) continue;
    if (auto it = found_at.find(r.lcsc); it != found_at.end()) {
      if (r.checked_at > found[it->second]->checked_at) found[it->second] = &r;
      continue;
    }
    found_at.emplace(r.lcsc, found.size());
    found.push_back(&r);
  }

  // The library's candidates are made here; every other part stays in `records`.
  std::vector<CatalogPart> made;
  made.reserve(need.library.size());
  for (const LibraryOption& o : need.library) {
    made.push_back(library_candidate(o, curated_records.at(o.lcsc), need));
  }
  std::vector<Ranked> ranked;
  ranked.reserve(made.size() + found.size());
  for (const CatalogPart& part : made) {
    Ranked r;
    static_cast<CheckKeys&>(r) = check_keys(need, part, true);
    r.p = &part;
    r.reason_count = r.reasons.size();
    ranked.push_back(std::move(r));
  }
  for (const CatalogPart* part : found) {
    Ranked r;
    ReasonCount count;
    check_reasons(need, *part, false, count);
    rank_keys(need, *part, false, r);
    r.p = part;
    r.reason_count = count.n;
    ranked.push_back(std::move(r));
  }
  std::stable_sort(ranked.begin(), ranked.end(), ranks_before);

  std::vector<const Ranked*> fitting;
  std::vector<const Ranked*> basic;
  std::vector<const Ranked*> near;
  for (Ranked& c : ranked) {
    if (c.reason_count == 0) {
      fitting.push_back(&c);
      if (c.class_rank == 0) basic.push_back(&c);
    } else if (c.class_rank == 0 && c.reason_count == 1 && near.size() < 3) {
      if (c.reasons.empty()) {
        ReasonTexts texts{c.reasons};
        check_reasons(need, *c.p, c.curated, texts);
      }
      near.push_back(&c);
    }
  }
  const std::vector<const Ranked*>& best = basic.empty() ? fitting : basic;

  PassivePick pick;
  for (std::size_t i = 0; i < best.size() && i < 5; ++i) {
    pick.picks.push_back({*best[i]->p, summary_of(need, *best[i]->p), best[i]->curated});
  }
  for (const Ranked* c : near) pick.near.push_back({*c->p, c->reasons.front(), c->curated});

  const std::optional<std::string> note = library_note(need, ranked, best);
  const std::string d = need_description(need);
  if (best.empty()) {
    if (!near.empty()) {
      std::string list;
      for (const Ranked* c : near) {
        if (!list.empty()) list += ", ";
        if (c->curated) list += "the library's ";
        list += c->p->lcsc + " (" + c->reasons.front() + ")";
      }
      pick.reason = fill("No Basic or Preferred {} fits; nearest: {}.", {d, list});
    } else if (!note) {
      pick.reason =
          fill("No {} was found; check the value, or choose a part by its LCSC number.", {d});
    } else {
      pick.reason = fill("No {} fits; {}.", {d, *note});
    }
    return pick;
  }
  const Ranked& b = *best.front();
  if (b.class_rank != 0) {
    pick.reason = fill(
        "No Basic or Preferred {} fits; {}{} is the best Extended part: {} (Extended parts add "
        "JLCPCB's feeder fee on Economic assembly){}.",
        {d, label_of(*b.p, b.curated), b.curated ? "," : "", summary_of(need, *b.p),
         note ? "; " + *note : std::string()});
    return pick;
  }
  std::string sentence = label_of(*b.p, b.curated) + ": " + summary_of(need, *b.p);
  const std::optional<double>& rating = b.p->params.voltage;
  if (need.cls == PassiveClass::capacitor && need.working_voltage && rating) {
    sentence +=
        fill("; rated {}, {} times the {} it sees",
             {format_si(*rating, Quantity::Voltage), fixed(*rating / *need.working_voltage, 1),
              format_si(*need.working_voltage, Quantity::Voltage)});
  } else if (!need.working_voltage && rating && need.value) {
    if (auto asked = measure_of(*need.value, Quantity::Voltage)) {
      sentence += fill("; rated {} for the {} asked", {format_si(*rating, Quantity::Voltage),
                                                       format_si(*asked, Quantity::Voltage)});
    }
  }
  if (b.dielectric_fit == 0 && std::any_of(ranked.begin(), ranked.end(),
                                           [](const Ranked& c) { return c.dielectric_fit == 2; })) {
    if (auto code = part_dielectric(b.p->params)) {
      sentence += fill(
          "; {} rather than Y5V or Z5U, which lose most of their capacitance with temperature and "
          "DC bias",
          {code->code()});
    }
  }
  if (note) sentence += "; " + *note;
  pick.reason = sentence + ".";
  return pick;
}

}  // namespace kv_catalog
