#include "kv-sim/names.hpp"

#include <algorithm>
#include <cstddef>

namespace kv_sim {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
  return ascii_lower(s);
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// The run starting at `at`: a stretch of ASCII digits or of anything else.
std::string_view run_at(std::string_view s, std::size_t at) {
  const bool digits = is_digit(s[at]);
  std::size_t end = at + 1;
  while (end < s.size() && is_digit(s[end]) == digits) ++end;
  return s.substr(at, end - at);
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string identifier_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_alnum(c)) {
      out += c;
    } else if (c == '+') {
      out += 'p';
    } else if (c == '-') {
      out += (i == 0 || i + 1 == text.size()) ? 'n' : '_';
    } else {
      out += '_';
    }
  }
  return out;
}

std::string spice_identifier(NameSets& names, std::string_view text, std::string_view prefix,
                             NameMode mode) {
  std::string base = identifier_characters(text);
  if (mode == NameMode::node) {
    base = lowered(base);
    if (base.empty() || is_digit(base.front())) base = std::string(prefix) + base;
  } else if (!starts_with_ignoring_case(base, prefix)) {
    base = std::string(prefix) + base;
  }
  auto& taken = mode == NameMode::node ? names.node_names : names.element_names;
  std::string name = base;
  for (unsigned long n = 2; taken.contains(lowered(name)); ++n) {
    name = base + "_" + std::to_string(n);
  }
  taken.insert(lowered(name));
  return name;
}

std::string regulator_subcircuit_name(std::string_view designator) {
  return "kv_reg_" + lowered(identifier_characters(designator));
}

std::vector<DesignatorRun> designator_runs(std::string_view s) {
  std::vector<DesignatorRun> out;
  for (std::size_t at = 0; at < s.size();) {
    const std::string_view run = run_at(s, at);
    DesignatorRun r{run, run, is_digit(run.front())};
    if (r.digits) {
      const std::size_t z = run.find_first_not_of('0');
      r.value = z == std::string_view::npos ? std::string_view{} : run.substr(z);
    }
    out.push_back(r);
    at += run.size();
  }
  return out;
}

std::strong_ordering compare_designator_runs(const std::vector<DesignatorRun>& a,
                                             const std::vector<DesignatorRun>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const DesignatorRun& x = a[i];
    const DesignatorRun& y = b[i];
    std::strong_ordering c = std::strong_ordering::equal;
    if (x.digits && y.digits) {
      c = x.value.size() <=> y.value.size();
      if (c == 0) c = x.value.compare(y.value) <=> 0;
      // Equal values: the one written with more leading zeros sorts after.
      if (c == 0) c = (x.text.size() - x.value.size()) <=> (y.text.size() - y.value.size());
    } else {
      c = x.text.compare(y.text) <=> 0;
    }
    if (c != 0) return c;
  }
  // Every compared run is equal: the one with runs left over sorts after.
  return a.size() <=> b.size();
}

std::strong_ordering compare_designators(std::string_view a, std::string_view b) {
  return compare_designator_runs(designator_runs(a), designator_runs(b));
}

}  // namespace kv_sim
