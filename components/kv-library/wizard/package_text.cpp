// The package alias tables, the word matcher and the package text reader.
#include "kv-library/wizard/package_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "kv-library/names.hpp"
#include "kv-model/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

using PF = PackageFamily;

constexpr PackageAlias so(std::string_view key, std::string_view name, double height,
                          bool exposed = false) {
  return {key, name, PF::small_outline, false, height, std::nullopt, std::nullopt, exposed};
}
constexpr PackageAlias family(std::string_view key, std::string_view name, PF f,
                              std::optional<double> height = std::nullopt, bool quad = false) {
  return {key, name, f, quad, height, std::nullopt, std::nullopt, false};
}
constexpr PackageAlias counted(std::string_view key, std::string_view name, PF f,
                               std::uint32_t pins) {
  return {key, name, f, false, std::nullopt, pins, std::nullopt, false};
}
constexpr PackageAlias fixed(std::string_view key, std::string_view name, PF f) {
  return {key, name, f, false, std::nullopt, std::nullopt, name, false};
}

}  // namespace

const std::array<PackageAlias, 79> package_aliases = {{
    so("htssop", "HTSSOP", 1.2, true),
    so("etssop", "eTSSOP", 1.2, true),
    so("tssop", "TSSOP", 1.2),
    so("msop", "MSOP", 1.1),
    so("vssop", "VSSOP", 1.1),
    so("umax", "uMAX", 1.1),
    so("qsop", "QSOP", 1.75),
    so("essop", "ESSOP", 1.6, true),
    so("ssop", "SSOP", 2.0),
    so("hsop", "HSOP", 1.75, true),
    so("esop", "ESOP", 1.75, true),
    so("soic", "SOIC", 1.75),
    so("sop", "SOP", 1.75),
    so("so", "SO", 1.75),
    family("lqfp", "LQFP", PF::qfp, 1.6),
    family("tqfp", "TQFP", PF::qfp, 1.2),
    family("qfp", "QFP", PF::qfp, 1.6),
    family("vqfn", "VQFN", PF::no_lead, 0.9, true),
    family("wqfn", "WQFN", PF::no_lead, 0.75, true),
    family("uqfn", "UQFN", PF::no_lead, 0.55, true),
    family("xqfn", "XQFN", PF::no_lead, 0.4, true),
    family("tqfn", "TQFN", PF::no_lead, 0.75, true),
    family("vfqfpn", "VFQFPN", PF::no_lead, 0.9, true),
    family("ufqfpn", "UFQFPN", PF::no_lead, 0.55, true),
    family("lfcsp", "LFCSP", PF::no_lead, 0.85, true),
    family("qfn", "QFN", PF::no_lead, 0.9, true),
    family("mlf", "MLF", PF::no_lead, 0.9, true),
    family("x2son", "X2SON", PF::no_lead, 0.4),
    family("xson", "XSON", PF::no_lead, 0.5),
    family("uson", "USON", PF::no_lead, 0.55),
    family("wson", "WSON", PF::no_lead, 0.75),
    family("vson", "VSON", PF::no_lead, 0.9),
    family("son", "SON", PF::no_lead, 0.9),
    family("udfn", "UDFN", PF::no_lead, 0.55),
    family("wdfn", "WDFN", PF::no_lead, 0.75),
    family("tdfn", "TDFN", PF::no_lead, 0.75),
    family("xdfn", "XDFN", PF::no_lead, 0.4),
    family("dfn", "DFN", PF::no_lead, 0.9),
    family("tsot23", "TSOT-23", PF::sot23),
    family("sot23", "SOT-23", PF::sot23),
    counted("sot25", "SOT-23", PF::sot23, 5),
    counted("sot26", "SOT-23", PF::sot23, 6),
    counted("sot353", "SC-70", PF::sc70, 5),
    counted("sot363", "SC-70", PF::sc70, 6),
    counted("sc88a", "SC-70", PF::sc70, 5),
    counted("sc88", "SC-70", PF::sc70, 6),
    family("sc70", "SC-70", PF::sc70),
    family("sot223", "SOT-223", PF::sot223),
    family("sot89", "SOT-89", PF::sot89),
    fixed("d2pak", "TO-263-2", PF::dpak),
    fixed("to263", "TO-263-2", PF::dpak),
    fixed("dpak", "TO-252-2", PF::dpak),
    fixed("to252", "TO-252-2", PF::dpak),
    fixed("sod123", "SOD-123", PF::sod),
    fixed("sod323", "SOD-323", PF::sod),
    fixed("sc76", "SOD-323", PF::sod),
    fixed("sod523", "SOD-523", PF::sod),
    fixed("sc79", "SOD-523", PF::sod),
    fixed("minimelf", "MiniMELF", PF::melf),
    fixed("sod80", "MiniMELF", PF::melf),
    fixed("ll34", "MiniMELF", PF::melf),
    fixed("melf", "MELF", PF::melf),
    fixed("sod87", "MELF", PF::melf),
    fixed("ll41", "MELF", PF::melf),
    fixed("do214ac", "SMA", PF::molded_body),
    fixed("do214aa", "SMB", PF::molded_body),
    fixed("do214ab", "SMC", PF::molded_body),
    fixed("sma", "SMA", PF::molded_body),
    fixed("smb", "SMB", PF::molded_body),
    fixed("smc", "SMC", PF::molded_body),
    family("dsbga", "DSBGA", PF::bga, 0.5),
    family("wlcsp", "WLCSP", PF::bga, 0.5),
    family("wcsp", "WCSP", PF::bga, 0.5),
    family("ufbga", "UFBGA", PF::bga, 0.6),
    family("vfbga", "VFBGA", PF::bga, 1.0),
    family("tfbga", "TFBGA", PF::bga, 1.2),
    family("lfbga", "LFBGA", PF::bga, 1.7),
    family("fbga", "FBGA", PF::bga, 1.2),
    family("bga", "BGA", PF::bga, 1.5),
}};

const std::array<PackageAlias, 6> package_codes = {{
    family("dbv", "SOT-23", PF::sot23),
    counted("dbz", "SOT-23", PF::sot23, 3),
    family("dck", "SC-70", PF::sc70),
    {"dgk", "VSSOP", PF::small_outline, false, 1.1, 8, std::nullopt, false},
    {"dgs", "VSSOP", PF::small_outline, false, 1.1, 10, std::nullopt, false},
    so("pw", "TSSOP", 1.2),
}};

const PackageAlias chip_alias = family("chip", "chip", PF::chip);

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

std::optional<std::uint32_t> read_u32(std::string_view digits) {
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<AliasMatch> match_package_alias(std::string_view word,
                                              std::span<const PackageAlias> table) {
  const std::string w = strip_dashes_and_underscores(word);
  std::vector<const PackageAlias*> rows;
  rows.reserve(table.size());
  for (const PackageAlias& row : table) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [](const PackageAlias* a, const PackageAlias* b) {
    return a->key.size() > b->key.size();
  });
  const std::string_view ws = w;
  for (const PackageAlias* row : rows) {
    if (row->key.size() > ws.size()) continue;
    if (ws.starts_with(row->key)) {
      std::string_view rest = ws.substr(row->key.size());
      std::size_t d = 0;
      while (d < rest.size() && is_digit(rest[d])) ++d;
      std::optional<std::uint32_t> pins =
          d > 0 ? read_u32(rest.substr(0, d)) : std::optional<std::uint32_t>{};
      if (!pins) pins = row->default_pins;
      std::string_view tail = rest.substr(d);
      if (tail.empty()) return AliasMatch{pins, row, false};
      if (tail == "w") return AliasMatch{pins, row, true};
      if (tail == "f" && row->key.starts_with("sod")) return AliasMatch{pins, row, false};
    }
    if (ws.size() > row->key.size() && ws.ends_with(row->key)) {
      std::string_view lead = ws.substr(0, ws.size() - row->key.size());
      if (all_digits(lead)) return AliasMatch{read_u32(lead), row, false};
    }
  }
  return std::nullopt;
}

std::optional<PackageWord> package_word_kind(std::string_view word) {
  struct Entry {
    std::string_view word;
    PackageWord kind;
  };
  static constexpr Entry WORDS[] = {
      {"ep", PackageWord::exposed_pad},
      {"die", PackageWord::exposed_pad},
      {"pad", PackageWord::exposed_pad},
      {"epad", PackageWord::exposed_pad},
      {"slug", PackageWord::exposed_pad},
      {"center", PackageWord::exposed_pad},
      {"centre", PackageWord::exposed_pad},
      {"exposed", PackageWord::exposed_pad},
      {"thermal", PackageWord::exposed_pad},
      {"powerpad", PackageWord::exposed_pad},
      {"heatsink", PackageWord::exposed_pad},
      {"pitch", PackageWord::pitch},
      {"span", PackageWord::span},
      {"overall", PackageWord::span},
      {"tip-to-tip", PackageWord::span},
      {"high", PackageWord::height},
      {"tall", PackageWord::height},
      {"thick", PackageWord::height},
      {"height", PackageWord::height},
      {"profile", PackageWord::height},
      {"thickness", PackageWord::height},
      {"pin", PackageWord::count},
      {"pins", PackageWord::count},
      {"leads", PackageWord::count},
      {"balls", PackageWord::count},
      {"bumps", PackageWord::count},
      {"mil", PackageWord::mil},
      {"lead", PackageWord::lead},
      {"contact", PackageWord::lead},
      {"contacts", PackageWord::lead},
      {"terminal", PackageWord::lead},
      {"terminals", PackageWord::lead},
      {"width", PackageWord::width},
      {"foot", PackageWord::length},
      {"length", PackageWord::length},
      {"ball", PackageWord::ball},
      {"bump", PackageWord::ball},
      {"sphere", PackageWord::ball},
      {"land", PackageWord::land},
      {"lands", PackageWord::land},
  };
  for (const Entry& e : WORDS) {
    if (e.word == word) return e.kind;
  }
  return std::nullopt;
}

std::vector<WordPair> pair_package_words(std::span<const PackageWord> kinds) {
  std::vector<WordPair> out;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    PackageWord k = kinds[i];
    bool has_next = i + 1 < kinds.size();
    if (k == PackageWord::exposed_pad && has_next && kinds[i + 1] == PackageWord::exposed_pad) {
      out.push_back({PackageWord::exposed_pad, false});
      ++i;
      continue;
    }
    if (k == PackageWord::lead && has_next) {
      PackageWord n = kinds[i + 1];
      if (n == PackageWord::pitch || n == PackageWord::span || n == PackageWord::width ||
          n == PackageWord::length) {
        out.push_back({n, true});
        ++i;
        continue;
      }
    }
    out.push_back({k, false});
  }
  return out;
}

namespace {

// Step 1 to 3: one character at a time, then tolerances and digit joints.
std::string normalise_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    kv_model::Utf8Char c = kv_model::decode_utf8(text, at);
    switch (c.code) {
      case 0x2010:
      case 0x2011:
      case 0x2013:
      case 0x2014:
      case 0x2212:
        out += '-';
        break;
      case 0x00D7:
      case 0x2715:
      case 0x2A2F:
        out += 'x';
        break;
      case 0x00B5:
      case 0x03BC:
        out += 'u';
        break;
      case 0x00B1:
        out += " \u00B1";
        break;
      default:
        out += kv_model::lower_case(text.substr(at, c.size));
        break;
    }
    at += c.size;
  }
  std::string tol;
  tol.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 3, "+/-") == 0) {
      tol += " \u00B1";
      i += 2;
    } else {
      tol += out[i];
    }
  }
  for (std::size_t i = 1; i + 1 < tol.size(); ++i) {
    if (!is_digit(tol[i - 1]) || !is_digit(tol[i + 1])) continue;
    if (tol[i] == '*') tol[i] = 'x';
    if (tol[i] == ',') tol[i] = '.';
  }
  return tol;
}

bool is_separator(char32_t c) {
  switch (c) {
    case ',':
    case ';':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case ':':
    case '=':
    case '/':
    case '"':
    case '\'':
      return true;
    default:
      return kv_model::is_white_space(c);
  }
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string cur;
  auto flush = [&] {
    while (!cur.empty() && cur.back() == '.') cur.pop_back();
    if (!cur.empty()) words.push_back(std::move(cur));
    cur.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    kv_model::Utf8Char c = kv_model::decode_utf8(text, at);
    if (is_separator(c.code)) {
      flush();
    } else {
      cur.append(text, at, c.size);
    }
    at += c.size;
  }
  flush();
  return words;
}

bool ends_with_digit(std::string_view s) {
  return !s.empty() && is_digit(s.back());
}
bool starts_with_digit(std::string_view s) {
  return !s.empty() && is_digit(s.front());
}

std::vector<std::string> join_dimensions(std::vector<std::string> words) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string w = std::move(words[i]);
    bool has_next = i + 1 < words.size();
    if (w == "x" && !kept.empty() && ends_with_digit(kept.back()) && has_next &&
        starts_with_digit(words[i + 1])) {
      kept.back() += "x" + words[++i];
      continue;
    }
    if (w.size() >= 2 && w[0] == 'x' && is_digit(w[1]) && !kept.empty() &&
        ends_with_digit(kept.back())) {
      kept.back() += w;
      continue;
    }
    while (w.size() >= 2 && w.back() == 'x' && is_digit(w[w.size() - 2]) && i + 1 < words.size() &&
           starts_with_digit(words[i + 1])) {
      w += words[++i];
    }
    kept.push_back(std::move(w));
  }
  return kept;
}

constexpr std::string_view COUNT_ENDINGS[] = {"-pins", "-pin", "pins",   "pin",   "-leads", "-lead",
                                              "leads", "lead", "-ld",    "ld",    "-balls", "-ball",
                                              "balls", "ball", "-bumps", "-bump", "bumps",  "bump"};

std::vector<std::string> clean_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::string w : words) {
    if (w.size() >= 3 && is_digit(w.front()) && w.ends_with("mm")) w.resize(w.size() - 2);
    if (w == "mm") continue;
    if (w.starts_with("\u00B1")) continue;
    if (w.size() < 2) {
      out.push_back(std::move(w));
      continue;
    }
    bool split = false;
    for (std::string_view ending : COUNT_ENDINGS) {
      if (w.size() > ending.size() && w.ends_with(ending) &&
          all_digits(std::string_view(w).substr(0, w.size() - ending.size()))) {
        out.push_back(w.substr(0, w.size() - ending.size()));
        out.emplace_back("pins");
        split = true;
        break;
      }
    }
    if (split) continue;
    if (w.size() >= 3 && w.ends_with("mil")) {
      std::string_view before = std::string_view(w).substr(0, w.size() - 3);
      while (!before.empty() && before.back() == '-') before.remove_suffix(1);
      if (all_digits(before)) {
        out.emplace_back(before);
        out.emplace_back("mil");
        continue;
      }
    }
    if (w.size() > 2 && w.starts_with("ep") && is_digit(w[2])) {
      out.emplace_back("ep");
      out.push_back(w.substr(2));
      continue;
    }
    if (w[0] == 'p' && is_digit(w[1])) {
      out.emplace_back("pitch");
      out.push_back(w.substr(1));
      continue;
    }
    out.push_back(std::move(w));
  }
  return out;
}

// A decimal floating-point number, the whole text: sign, digits with an
// optional point, an optional exponent.
std::optional<double> read_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string_view body = s;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Past the range: infinity or zero, as a plain conversion gives it.
    v = std::strtod(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

struct Group {
  std::size_t word = 0;
  std::vector<double> values;
  std::optional<WordPair> role;
};

std::optional<Group> number_group(const std::string& word, std::size_t at) {
  Group g;
  g.word = at;
  std::size_t start = 0;
  while (true) {
    std::size_t x = word.find('x', start);
    std::string_view part = std::string_view(word).substr(
        start, x == std::string::npos ? std::string::npos : x - start);
    std::optional<double> v = read_number(part);
    if (!v) return std::nullopt;
    g.values.push_back(*v);
    if (g.values.size() > 3) return std::nullopt;
    if (x == std::string::npos) break;
    start = x + 1;
  }
  return g;
}

constexpr std::string_view FILLERS[] = {
    "a",       "an",      "of",      "is",      "dia",     "and",      "the",       "typ",
    "nom",     "max",     "min",     "size",    "with",    "body",     "about",     "approx",
    "typical", "nominal", "maximum", "minimum", "package", "diameter", "dimensions"};

bool is_filler(std::string_view w) {
  return std::find(std::begin(FILLERS), std::end(FILLERS), w) != std::end(FILLERS);
}

bool fits(const WordPair& pair, std::size_t values) {
  if (pair.kind == PackageWord::exposed_pad) return values == 1 || values == 2;
  if (pair.kind == PackageWord::lead && !pair.lead) return values == 2;
  return values == 1;
}

void assign_roles(const std::vector<std::string>& words, std::vector<Group>& groups) {
  // Gap k lies before group k (k = groups.size(): after the last group).
  for (std::size_t k = 0; k <= groups.size(); ++k) {
    std::size_t from = k == 0 ? 0 : groups[k - 1].word + 1;
    std::size_t to = k == groups.size() ? words.size() : groups[k].word;
    std::vector<std::vector<PackageWord>> segments(1);
    for (std::size_t i = from; i < to; ++i) {
      if (is_filler(words[i])) continue;
      if (auto kind = package_word_kind(words[i])) {
        segments.back().push_back(*kind);
      } else {
        segments.emplace_back();
      }
    }
    std::vector<WordPair> first = pair_package_words(segments.front());
    std::vector<WordPair> last = pair_package_words(segments.back());
    Group* before = k == 0 ? nullptr : &groups[k - 1];
    Group* after = k == groups.size() ? nullptr : &groups[k];
    auto before_takes = [&](const WordPair& pair) {
      if (before == nullptr || before->role || !fits(pair, before->values.size())) return false;
      before->role = pair;
      return true;
    };
    if (segments.size() >= 2) {
      if (!first.empty()) before_takes(first.front());
      if (after != nullptr && !last.empty()) after->role = last.back();
    } else if (first.size() >= 2) {
      before_takes(first.front());
      if (after != nullptr) after->role = first.back();
    } else if (first.size() == 1) {
      if (!before_takes(first.front()) && after != nullptr) after->role = first.front();
    }
  }
}

std::uint32_t clamp_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

void fill_values(const std::vector<Group>& groups, PackageText& t) {
  bool body_set = false;
  for (const Group& g : groups) {
    const std::size_t n = g.values.size();
    if (n == 3) {
      if (!body_set) {
        t.body = {g.values[0], g.values[1]};
        if (!t.height) t.height = g.values[2];
        body_set = true;
      }
      continue;
    }
    if (!g.role) {
      if (n == 2) {
        if (!body_set) t.body = {g.values[0], g.values[1]};
        body_set = true;
      } else if (!t.pitch && body_set && g.values[0] < 2) {
        t.pitch = g.values[0];
      }
      continue;
    }
    const WordPair& role = *g.role;
    if (role.kind == PackageWord::exposed_pad) {
      t.exposed_pad = ExposedPadState::sized;
      t.pad = n == 1 ? std::pair{g.values[0], g.values[0]} : std::pair{g.values[0], g.values[1]};
      continue;
    }
    if (role.kind == PackageWord::lead && !role.lead) {
      if (n == 2) {
        t.lead_width = std::min(g.values[0], g.values[1]);
        t.lead_length = std::max(g.values[0], g.values[1]);
      }
      continue;
    }
    if (n == 2) {
      if (!body_set) t.body = {g.values[0], g.values[1]};
      body_set = true;
      continue;
    }
    const double v = g.values[0];
    switch (role.kind) {
      case PackageWord::pitch:
        t.pitch = v;
        break;
      case PackageWord::span:
        t.span = v;
        break;
      case PackageWord::height:
        t.height = v;
        break;
      case PackageWord::count:
        if (v == std::floor(v)) t.pin_count = clamp_u32(v);
        break;
      case PackageWord::mil:
        t.mil = clamp_u32(v);
        break;
      case PackageWord::width:
        if (role.lead) t.lead_width = v;
        break;
      case PackageWord::length:
        t.lead_length = v;
        break;
      case PackageWord::ball:
        t.ball = v;
        break;
      case PackageWord::land:
        t.land = v;
        break;
      default:
        break;
    }
  }
}

constexpr std::string_view CHIP_SIZES[] = {"0201", "0402", "0603", "0805", "1206",
                                           "1210", "1806", "1812", "2010", "2512"};

}  // namespace

std::vector<std::string> package_text_words(std::string_view text) {
  return clean_words(join_dimensions(split_words(normalise_characters(text))));
}

std::expected<PackageText, std::string> parse_package_text(std::string_view text) {
  const std::vector<std::string> words = package_text_words(text);
  PackageText t;
  std::optional<std::size_t> family_word;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (auto m = match_package_alias(words[i], package_aliases)) {
      t.family = *m;
      t.wide = m->wide;
      family_word = i;
      break;
    }
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (family_word && i == *family_word) continue;
    if (words[i] == "wb" || words[i] == "wide") t.wide = true;
    if (package_word_kind(words[i]) == PackageWord::exposed_pad) {
      t.exposed_pad = ExposedPadState::mentioned;
    }
  }
  std::vector<Group> groups;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (auto g = number_group(words[i], i)) groups.push_back(std::move(*g));
  }
  assign_roles(words, groups);
  fill_values(groups, t);
  if (!family_word) {
    for (const std::string& w : words) {
      if (auto m = match_package_alias(w, package_codes)) {
        t.family = *m;
        break;
      }
    }
  }
  if (t.family.alias == nullptr) {
    for (const std::string& w : words) {
      if (std::find(std::begin(CHIP_SIZES), std::end(CHIP_SIZES), w) != std::end(CHIP_SIZES)) {
        t.family = AliasMatch{2, &chip_alias, false};
        t.chip_code = w;
        break;
      }
    }
  }
  if (t.family.alias == nullptr) {
    return std::unexpected(
        "`" + std::string(text) +
        "` doesn't name a package Korvane knows: SOIC, SSOP, TSSOP, MSOP, QFN, DFN, SON, LQFP, "
        "TQFP, SOT-23, SC-70, SOT-223, SOT-89, DPAK, SOD, SMA/SMB/SMC, MELF, BGA/DSBGA/WCSP or a "
        "chip size like 0603.");
  }
  return t;
}

bool pin_outside_numbering(std::string_view number, std::uint32_t n) {
  std::string_view digits = number;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!all_digits(digits)) return true;
  auto value = read_u32(digits);
  return !value || *value == 0 || *value > n;
}

std::optional<std::pair<std::size_t, std::vector<double>>> dimension_word(std::string_view word,
                                                                          std::size_t position) {
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    std::size_t x = word.find('x', start);
    std::string_view piece = word.substr(start, x == std::string_view::npos ? x : x - start);
    std::optional<double> v = read_number(piece);
    if (!v || !(*v > 0) || !std::isfinite(*v)) return std::nullopt;
    values.push_back(*v);
    if (x == std::string_view::npos) break;
    start = x + 1;
  }
  if (values.empty() || values.size() > 3) return std::nullopt;
  return std::pair{position, std::move(values)};
}

}  // namespace kv_library
