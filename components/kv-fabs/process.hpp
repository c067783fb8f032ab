// The loaded board-house profiles and the lookups over them: a process by its
// key, the generic fallback by layer count, a process's millimetre rules for a
// board's options, its stack-ups and default options.
//
// Every lookup has a form over a given list of profiles (tests, tools) and
// one over the built-in list, loaded once on first use.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fabs/options.hpp"
#include "kv-fabs/profile.hpp"

namespace kv_fabs {

// One process of a profile. Loaded profiles live for the whole run, so a
// reference into them is freely copied and kept.
struct ProcessRef {
  const Profile* profile = nullptr;
  const Process* process = nullptr;

  // The first source of the profile with that id, or nullptr.
  const Source* source(std::string_view id) const;
  // The first board-price entry naming the process, or nullptr.
  const BoardPricing* board_pricing() const;
  bool operator==(const ProcessRef&) const = default;
};

// One built-in profile document: its file name under library/fabs and its text.
struct ProfileFile {
  std::string_view name;
  std::string_view text;
};

// The built-in profile files this build carries, in table order ("jlcpcb",
// "pcbway", "oshpark", "generic"); a house whose file is not in the source
// tree is left out, the generic profile is always there.
std::span<const ProfileFile> builtin_profile_files();

// Each file read whole, in order. The first failure is the sentence that
// stops the program: "library/fabs/<file> is invalid: <the error shown>".
std::expected<std::vector<Profile>, std::string> load_profiles(std::span<const ProfileFile> files);

// load_profiles, stopping the program with its sentence on a failure.
std::vector<Profile> load_profiles_or_stop(std::span<const ProfileFile> files);

// The built-in profiles, loaded on the first call; callers arriving meanwhile
// wait, later ones read without locking.
std::span<const Profile> loaded_profiles();

// The first profile whose id equals the text exactly, or nullptr.
const Profile* find_profile(std::span<const Profile> profiles, std::string_view id);
const Profile* find_profile(std::string_view id);

// The process whose id is the whole key, in the first profile named by the
// key's text before its first "/"; none for a key without "/".
std::optional<ProcessRef> find_process(std::span<const Profile> profiles, std::string_view key);
std::optional<ProcessRef> find_process(std::string_view key);

// The process of the profile "generic" for a board of that many copper
// layers: the first by layer count (a stable order) with at least that many,
// else the one with the most. The list form answers the sentence of what is
// missing; the built-in form stops the program with it.
std::expected<ProcessRef, std::string> generic_process(std::span<const Profile> profiles,
                                                       std::uint32_t layers);
ProcessRef generic_process(std::uint32_t layers);

// The minimum rules for the options: the base rules with every matching
// adjust block laid over them in order.
ProcessRules rules_for(ProcessRef ref, const Options& options);

// The recommended rules for the options: the recommendations laid over the
// minimum, then raised to it (except "maxDrill" and "maskExpansion").
ProcessRules recommended_rules(ProcessRef ref, const Options& options);

// The cited figure behind rules_for's value of one rule, or nullptr.
const Cited* rule(ProcessRef ref, std::string_view key, const Options& options);

// The stack-ups the process lists, found by id in its profile; unknown ids skipped.
std::vector<const Stackup*> stackups(ProcessRef ref);

// The listed stack-up that matches the options, else one derived from the
// process's dielectric constant (1 and 2 layers only), else none.
std::optional<Stackup> stackup_for(ProcessRef ref, const Options& options);

// The options a process uses when the design gives none.
Options default_options(ProcessRef ref);

}  // namespace kv_fabs
