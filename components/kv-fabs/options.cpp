// Board options: their record, the conditions on them, and the checks of a
// design against a process's option lists, constraints and size limits.
#include "kv-fabs/options.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kv-fabs/profile_json.hpp"

namespace kv_fabs {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::req;

constexpr FieldInfo OPTIONS_FIELDS[] = {req<&Options::thickness>("thickness"),
                                        req<&Options::outer_copper>("outerCopper"),
                                        req<&Options::inner_copper>("innerCopper"),
                                        req<&Options::mask>("mask"),
                                        req<&Options::silk>("silk"),
                                        req<&Options::finish>("finish"),
                                        dflt<&Options::castellated>("castellated")};

constexpr double TOLERANCE = 1e-6;

bool near_any(const std::vector<double>& values, double x) {
  return std::any_of(values.begin(), values.end(),
                     [&](double v) { return std::fabs(v - x) <= TOLERANCE; });
}

bool listed(const std::vector<std::string>& values, std::string_view x) {
  return std::find(values.begin(), values.end(), x) != values.end();
}

// The URL of the first source with that id, if it has one.
std::optional<std::string> source_url(const Profile& profile, std::string_view id) {
  const Source* s = profile.source(id);
  return s != nullptr ? s->url : std::nullopt;
}

std::string title(const Profile& profile, const Process& process) {
  return profile.name + " " + process.name;
}

std::string note_part(const std::optional<std::string>& note) {
  return note ? " (" + *note + ")" : std::string();
}

template <class T, class Text>
void check_choice(std::vector<ProcessProblem>& out, const Profile& profile, const Process& process,
                  std::string_view key, std::string_view label, const Choice<T>& choice,
                  bool passes, const std::string& value_text, Text text) {
  if (passes) return;
  std::vector<std::string> choices;
  for (const T& v : choice.values) choices.push_back(text(v));
  const std::string offered = join_or(choices);
  ProcessProblem p{std::string(key), {}, source_url(profile, choice.source), Severity::Error};
  if (choice.fixed) {
    p.severity = Severity::Warning;
    p.message = profile.name + " makes " + process.name + " boards with " + offered + " " +
                std::string(label) + " only: the design's " + value_text + " " +
                std::string(label) + " will come out " + offered + ".";
  } else {
    p.message = title(profile, process) + " doesn't offer " + value_text + " " +
                std::string(label) + ": choose " + offered + ".";
  }
  out.push_back(std::move(p));
}

}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<Options>) {
  static constexpr auto ORDER = kv_json::key_order(OPTIONS_FIELDS);
  static constexpr kv_json::RecordInfo INFO{
      .expecting = "struct Options", .fields = OPTIONS_FIELDS, .key_order = ORDER};
  return INFO;
}

bool matches(const When& when, const Options& options, std::uint32_t layers) {
  if (when.thickness) {
    // Written as "fails when below / above", so a NaN thickness fails any bound.
    if (when.thickness->min && !(options.thickness >= *when.thickness->min - TOLERANCE)) {
      return false;
    }
    if (when.thickness->max && !(options.thickness <= *when.thickness->max + TOLERANCE)) {
      return false;
    }
  }
  if (when.outer_copper && !near_any(*when.outer_copper, options.outer_copper)) return false;
  if (when.inner_copper && (layers <= 3 || !near_any(*when.inner_copper, options.inner_copper))) {
    return false;
  }
  if (when.mask && !listed(*when.mask, options.mask)) return false;
  if (when.silk && !listed(*when.silk, options.silk)) return false;
  if (when.finish && !listed(*when.finish, options.finish)) return false;
  if (when.castellated && *when.castellated != options.castellated) return false;
  return true;
}

std::string format_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.4f", x);
  std::string out(buffer);
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    while (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

std::string display_choice(std::string_view key, std::string_view value) {
  if (key == "finish") {
    if (value == "osp") return "OSP";
    if (value == "hasl") return "HASL";
    if (value == "enig") return "ENIG";
    if (value == "enepig") return "ENEPIG";
    if (value == "hasl-lead-free") return "lead-free HASL";
  }
  std::string out(value);
  std::replace(out.begin(), out.end(), '-', ' ');
  return out;
}

std::vector<ProcessProblem> check_options(const Profile& profile, const Process& process,
                                          const Options& options) {
  std::vector<ProcessProblem> out;
  const OptionSpecs& specs = process.options;
  const auto mm = [](double v) { return format_number(v) + " mm"; };
  const auto oz = [](double v) { return format_number(v) + " oz"; };
  check_choice(out, profile, process, "thickness", "boards", specs.thickness,
               near_any(specs.thickness.values, options.thickness), mm(options.thickness), mm);
  check_choice(out, profile, process, "outerCopper", "outer copper", specs.outer_copper,
               near_any(specs.outer_copper.values, options.outer_copper), oz(options.outer_copper),
               oz);
  if (specs.inner_copper && process.layers >= 4) {
    check_choice(out, profile, process, "innerCopper", "inner copper", *specs.inner_copper,
                 near_any(specs.inner_copper->values, options.inner_copper),
                 oz(options.inner_copper), oz);
  }
  const struct {
    std::string_view key;
    std::string_view label;
    const TextChoice& choice;
    const std::string& value;
  } names[] = {{"mask", "mask", specs.mask, options.mask},
               {"silk", "silkscreen", specs.silk, options.silk},
               {"finish", "finish", specs.finish, options.finish}};
  for (const auto& n : names) {
    check_choice(out, profile, process, n.key, n.label, n.choice, listed(n.choice.values, n.value),
                 display_choice(n.key, n.value),
                 [&](const std::string& v) { return display_choice(n.key, v); });
  }
  if (options.castellated && !specs.castellated.available) {
    out.push_back(ProcessProblem{"castellated",
                                 title(profile, process) + " doesn't make castellated holes" +
                                     note_part(specs.castellated.note) + ".",
                                 source_url(profile, specs.castellated.source), Severity::Error});
  }
  for (const Constraint& c : process.constraints) {
    if (!matches(c.when, options, process.layers)) continue;
    const When* decisive = nullptr;
    if (c.require) {
      if (!matches(*c.require, options, process.layers)) decisive = &*c.require;
    } else if (c.forbid) {
      if (matches(*c.forbid, options, process.layers)) decisive = &*c.forbid;
    }
    if (decisive == nullptr) continue;
    const std::vector<std::string_view> keys = decisive->keys();
    out.push_back(ProcessProblem{keys.empty() ? std::string() : std::string(keys.front()),
                                 c.message, source_url(profile, c.source), c.severity});
  }
  return out;
}

std::vector<ProcessProblem> check_board_size(const Profile& profile, const Process& process,
                                             const Options& options, SizePair& size) {
  const double a = size[0];
  const double b = size[1];
  if (!(a <= b)) std::swap(size[0], size[1]);
  const double small = size[0];
  const double large = size[1];
  // A side that is not a number fits no limit: both comparisons are written
  // so that NaN fails them, instead of passing as a board that fits.
  const bool unknown = std::isnan(a) || std::isnan(b);
  const std::string shown = format_number(a) + " x " + format_number(b);
  std::vector<ProcessProblem> out;
  for (const SizeLimit& limit : process.board) {
    if (!matches(limit.when, options, process.layers)) continue;
    if (limit.min) {
      const double lo = std::min((*limit.min)[0], (*limit.min)[1]);
      const double hi = std::max((*limit.min)[0], (*limit.min)[1]);
      if (unknown || lo - TOLERANCE > small || hi - TOLERANCE > large) {
        out.push_back(ProcessProblem{"size",
                                     title(profile, process) + " makes boards from " +
                                         format_number(lo) + " x " + format_number(hi) +
                                         " mm; this one is " + shown + " mm" +
                                         note_part(limit.note) + ". Panelize it or make it larger.",
                                     source_url(profile, limit.source), Severity::Error});
      }
    }
    if (limit.max) {
      const double lo = std::min((*limit.max)[0], (*limit.max)[1]);
      const double hi = std::max((*limit.max)[0], (*limit.max)[1]);
      if (unknown || small > lo + TOLERANCE || large > hi + TOLERANCE) {
        out.push_back(ProcessProblem{"size",
                                     title(profile, process) + " makes boards up to " +
                                         format_number(lo) + " x " + format_number(hi) +
                                         " mm; this one is " + shown + " mm" +
                                         note_part(limit.note) + ".",
                                     source_url(profile, limit.source), Severity::Error});
      }
    }
  }
  return out;
}

}  // namespace kv_fabs
