// Loading the built-in profiles once, and the lookups every user of a
// board-house process goes through.
#include "kv-fabs/process.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kv-fabs/read.hpp"
#include "kv-fabs/validate.hpp"

namespace kv_fabs {

namespace {

// Broken built-in data is a defect of the program, never a user's mistake:
// it is not used silently.
[[noreturn]] void stop_program(std::string_view sentence) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(sentence.size()), sentence.data());
  std::fflush(stderr);
  std::abort();
}

// Matches within a micrometre; a NaN never matches.
bool near(double a, double b) {
  return std::fabs(a - b) <= 1e-6;
}

}  // namespace

const Source* ProcessRef::source(std::string_view id) const {
  return profile->source(id);
}

const BoardPricing* ProcessRef::board_pricing() const {
  if (!profile->pricing) return nullptr;
  for (const BoardPricing& b : profile->pricing->boards) {
    if (std::find(b.processes.begin(), b.processes.end(), process->id) != b.processes.end()) {
      return &b;
    }
  }
  return nullptr;
}

std::expected<std::vector<Profile>, std::string> load_profiles(std::span<const ProfileFile> files) {
  std::vector<Profile> out;
  out.reserve(files.size());
  for (const ProfileFile& f : files) {
    auto profile = parse_profile(f.text);
    if (!profile) {
      return std::unexpected("library/fabs/" + std::string(f.name) +
                             " is invalid: " + to_string(profile.error()));
    }
    out.push_back(std::move(*profile));
  }
  return out;
}

std::vector<Profile> load_profiles_or_stop(std::span<const ProfileFile> files) {
  auto profiles = load_profiles(files);
  if (!profiles) stop_program(profiles.error());
  return std::move(*profiles);
}

std::span<const Profile> loaded_profiles() {
  // A function-local static: one thread loads, the others wait for it.
  static const std::vector<Profile> profiles = load_profiles_or_stop(builtin_profile_files());
  return profiles;
}

const Profile* find_profile(std::span<const Profile> profiles, std::string_view id) {
  for (const Profile& p : profiles) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

const Profile* find_profile(std::string_view id) {
  return find_profile(loaded_profiles(), id);
}

std::optional<ProcessRef> find_process(std::span<const Profile> profiles, std::string_view key) {
  const std::size_t slash = key.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const Profile* profile = find_profile(profiles, key.substr(0, slash));
  if (profile == nullptr) return std::nullopt;
  for (const Process& p : profile->processes) {
    if (p.id == key) return ProcessRef{profile, &p};
  }
  return std::nullopt;
}

std::optional<ProcessRef> find_process(std::string_view key) {
  return find_process(loaded_profiles(), key);
}

std::expected<ProcessRef, std::string> generic_process(std::span<const Profile> profiles,
                                                       std::uint32_t layers) {
  const Profile* generic = find_profile(profiles, "generic");
  if (generic == nullptr) return std::unexpected("the generic profile is embedded");
  if (generic->processes.empty()) return std::unexpected("the generic profile has processes");
  std::vector<const Process*> order;
  for (const Process& p : generic->processes) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [](const Process* a, const Process* b) { return a->layers < b->layers; });
  for (const Process* p : order) {
    if (p->layers >= layers) return ProcessRef{generic, p};
  }
  return ProcessRef{generic, order.back()};
}

ProcessRef generic_process(std::uint32_t layers) {
  auto ref = generic_process(loaded_profiles(), layers);
  if (!ref) stop_program(ref.error());
  return *ref;
}

ProcessRules rules_for(ProcessRef ref, const Options& options) {
  const Process& process = *ref.process;
  auto rules = process.rules.resolve();
  if (!rules) {
    stop_program("profiles are validated at load to have every rule: " +
                 std::string(rules.error()));
  }
  for (const Adjust& a : process.adjust) {
    if (!matches(a.when, options, process.layers)) continue;
    for (const RuleSet::Entry& e : a.rules.entries()) {
      if (e.value != nullptr) rules->set(e.key, e.value->value);
    }
  }
  return *rules;
}

ProcessRules recommended_rules(ProcessRef ref, const Options& options) {
  const ProcessRules minimum = rules_for(ref, options);
  ProcessRules recommended = minimum;
  for (const RuleSet::Entry& e : ref.process->recommended.entries()) {
    if (e.value != nullptr) recommended.set(e.key, e.value->value);
  }
  recommended.raise_to(minimum);
  return recommended;
}

const Cited* rule(ProcessRef ref, std::string_view key, const Options& options) {
  const Process& process = *ref.process;
  const auto find = [&](const RuleSet& set) -> const Cited* {
    for (const RuleSet::Entry& e : set.entries()) {
      if (e.key == key) return e.value;
    }
    return nullptr;
  };
  for (auto a = process.adjust.rbegin(); a != process.adjust.rend(); ++a) {
    if (!matches(a->when, options, process.layers)) continue;
    if (const Cited* c = find(a->rules)) return c;
  }
  return find(process.rules);
}

std::vector<const Stackup*> stackups(ProcessRef ref) {
  std::vector<const Stackup*> out;
  for (const std::string& id : ref.process->stackups) {
    if (const Stackup* s = ref.profile->stackup(id)) out.push_back(s);
  }
  return out;
}

std::optional<Stackup> stackup_for(ProcessRef ref, const Options& options) {
  const Process& process = *ref.process;
  for (const Stackup* s : stackups(ref)) {
    if (!near(s->thickness, options.thickness) || !near(s->outer_copper, options.outer_copper)) {
      continue;
    }
    if (process.layers >= 4 && !(s->inner_copper && near(*s->inner_copper, options.inner_copper))) {
      continue;
    }
    return *s;
  }
  if (!process.dielectric || process.layers > 2) return std::nullopt;
  const double copper = options.outer_copper * 0.035;
  const double core = options.thickness - process.layers * copper;
  if (!(core > 0)) return std::nullopt;
  Stackup derived;
  const std::string t = number_text(std::round(options.thickness * 1000) / 1000);
  const std::string c = number_text(options.outer_copper);
  derived.id = process.id + "@" + t + "mm-" + c + "oz";
  derived.name =
      std::to_string(process.layers) + "-layer, " + t + " mm FR-4, " + c + " oz (derived)";
  derived.thickness = options.thickness;
  derived.outer_copper = options.outer_copper;
  StackLayer top;
  top.kind = LayerKind::Copper;
  top.layer = "F.Cu";
  top.thickness = copper;
  StackLayer laminate;
  laminate.kind = LayerKind::Core;
  laminate.material = "FR-4";
  laminate.thickness = core;
  laminate.er = process.dielectric->value;
  derived.layers.push_back(top);
  derived.layers.push_back(laminate);
  if (process.layers == 2) {
    StackLayer bottom = top;
    bottom.layer = "B.Cu";
    derived.layers.push_back(bottom);
  }
  derived.source = process.dielectric->source;
  derived.note =
      "Derived by Korvane from the finished thickness, the copper weight and the laminate's "
      "dielectric constant";
  derived.verified = false;
  return derived;
}

Options default_options(ProcessRef ref) {
  const OptionSpecs& specs = ref.process->options;
  return Options{.thickness = specs.thickness.default_value,
                 .outer_copper = specs.outer_copper.default_value,
                 .inner_copper = specs.inner_copper ? specs.inner_copper->default_value : 0.5,
                 .mask = specs.mask.default_value,
                 .silk = specs.silk.default_value,
                 .finish = specs.finish.default_value,
                 .castellated = false};
}

}  // namespace kv_fabs
