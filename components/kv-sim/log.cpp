#include "kv-sim/log.hpp"

#include <set>

#include "kv-model/text.hpp"
#include "kv-sim/models.hpp"
#include "kv-sim/names.hpp"
#include "kv-sim/netlist.hpp"
#include "kv-sim/raw.hpp"

namespace kv_sim {
namespace {

using kv_model::trim_white_space;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}

// The text after the first `key` up to its next occurrence or the end; none
// when `key` isn't there.
std::optional<std::string_view> text_after_key(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  const std::size_t next = rest.find(key);
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  return rest;
}

std::string_view trim_leading_white_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    if (!kv_model::is_white_space(ch.code)) break;
    at += ch.size;
  }
  return text.substr(at);
}

std::string time_part(std::string_view lowered) {
  const auto part = text_after_key(lowered, "time =");
  if (!part) return {};
  const std::string_view rest = trim_leading_white_space(*part);
  std::size_t n = 0;
  while (n < rest.size() &&
         (std::string_view("0123456789+-.e").find(rest[n]) != std::string_view::npos)) {
    ++n;
  }
  const auto number = read_number(rest.substr(0, n));
  if (n == 0 || !number) return {};
  return " at " + quantity_text(*number, "s");
}

std::string singular_node(std::string_view lowered, const PreparedSimulation* prepared) {
  const auto part = text_after_key(lowered, "check node");
  if (!part) return "a node";
  std::string_view node = trim_white_space(*part);
  while (node.starts_with('"')) node.remove_prefix(1);
  while (node.ends_with('"')) node.remove_suffix(1);
  return describe_node(node, prepared);
}

std::string memory_amount(std::string_view line, std::string_view lowered) {
  const std::string_view key = "memory required";
  std::string_view rest = line.substr(lowered.find(key) + key.size());
  const std::size_t close = rest.find(')');
  if (close != std::string_view::npos) rest = rest.substr(0, close);
  while (true) {
    const std::string_view trimmed = trim_white_space(rest);
    std::string_view cut = trimmed;
    while (cut.starts_with('(')) cut.remove_prefix(1);
    while (cut.ends_with('(')) cut.remove_suffix(1);
    if (cut.size() == rest.size()) return std::string(rest);
    rest = cut;
  }
}

struct Classifier {
  const std::vector<std::string>& lines;
  const PreparedSimulation* prepared;
  std::size_t cursor = 0;
  bool aborted = false;
  bool interrupted = false;
  bool stepping = false;
  std::vector<Message> messages;

  void add(MessageLevel level, std::string text) { messages.push_back({level, std::move(text)}); }

  void unreadable_line(std::string_view line) {
    const std::string_view rest = line.substr(13);
    const std::string_view from = trim_leading_white_space(rest);
    std::size_t digits = 0;
    while (digits < from.size() && from[digits] >= '0' && from[digits] <= '9') ++digits;
    std::string detail;
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) detail = trim_white_space(rest.substr(colon + 1));
    if (detail.empty()) detail = continuation_line(lines, cursor).value_or("");
    std::string extra;
    if (auto more = continuation_line(lines, cursor)) {
      std::string_view tail = *more;
      while (tail.starts_with("MIF-ERROR - ")) tail.remove_prefix(12);
      extra = ": " + std::string(tail);
    }
    add(MessageLevel::error, "ngspice couldn't read line " + std::string(from.substr(0, digits)) +
                                 " of the netlist (`" + detail + "`)" + extra + ".");
  }

  void error_line(std::string_view line, std::size_t prefix) {
    const std::string_view text = trim_white_space(line.substr(prefix));
    const std::string lower = ascii_lower(text);
    if (lower.starts_with("unknown subckt")) {
      add(MessageLevel::error, "The netlist uses a subcircuit ngspice doesn't know (" +
                                   std::string(text) + "): this is a bug in Korvane's netlist.");
    } else if (contains(lower, "circuit not parsed")) {
      add(MessageLevel::error, "ngspice couldn't read the netlist.");
    } else {
      add(MessageLevel::error, "ngspice: " + map_node_names(text, prepared));
    }
    if (cursor < lines.size() && ascii_lower(lines[cursor]).starts_with("in line no.")) ++cursor;
  }

  void warning_line(std::string_view line) {
    const std::string text = map_node_names(trim_white_space(line.substr(8)), prepared);
    if (!text.ends_with(':')) {
      add(MessageLevel::warning, "ngspice: " + text);
      return;
    }
    // The text was trimmed before its names were mapped, so only its end can be blank.
    const std::string_view s = trim_white_space(std::string_view(text).substr(0, text.size() - 1));
    const auto c1 = continuation_line(lines, cursor);
    const auto c2 = continuation_line(lines, cursor);
    std::string body(s);
    if (c1 && c2) {
      body += " (`" + *c1 + "`): " + *c2;
    } else if (c1) {
      body += ": " + *c1;
    }
    add(MessageLevel::warning, "ngspice: " + body);
  }

  void line(std::string_view line) {
    const std::string lowered = ascii_lower(line);
    const std::string_view l = lowered;
    if (contains(l, "can't find the initialization file")) return;
    if (l.starts_with("error: library") && contains(l, "couldn't be loaded")) return;
    if (contains(l, "have not been loaded successfully")) return;
    if (contains(l, "timestep too small")) {
      std::string near;
      if (auto node = name_after(line, "node")) near = " near " + describe_node(*node, prepared);
      add(MessageLevel::error,
          "The transient stopped" + time_part(l) + ": ngspice's time step became too small" + near +
              ". Something there changes too abruptly to follow (a source with no rise time, a "
              "capacitor charged through no resistance, a switch with nothing to slow it).");
      return;
    }
    if (contains(l, "singular matrix")) {
      add(MessageLevel::warning, "Nothing sets the DC voltage of " + singular_node(l, prepared) +
                                     " (it connects only to capacitors, or to nothing), so "
                                     "ngspice had to work around it.");
      return;
    }
    if (contains_any(l, {"gmin stepping failed", "source stepping failed", "starting dynamic gmin",
                         "starting true gmin", "starting source stepping"})) {
      stepping = true;
      return;
    }
    if (contains_any(l, {"iteration limit reached", "too many iterations without convergence",
                         "no convergence"})) {
      add(MessageLevel::error,
          "ngspice couldn't find the operating point: the circuit may have no stable DC state, "
          "or a model is pushed past what it can solve.");
      return;
    }
    if (contains(l, "simulation(s) aborted")) {
      aborted = true;
      return;
    }
    if (contains_any(l, {"simulation interrupted due to error", "fatal error in ngspice"})) {
      interrupted = true;
      return;
    }
    if (contains(l, "memory required")) {
      add(MessageLevel::error, "ngspice would need more memory than this computer has (" +
                                   memory_amount(line, l) +
                                   ") to keep its results: simulate less time, take longer steps "
                                   "or record fewer nets.");
      return;
    }
    if (l.starts_with("error on line")) {
      unreadable_line(line);
      return;
    }
    if (l.starts_with("yyparse error")) {
      std::string where;
      if (auto part = text_after_key(l, "at line")) {
        const std::string_view at = trim_white_space(*part);
        if (!at.empty()) where = " on line " + std::string(at) + " of the netlist";
      }
      add(MessageLevel::error,
          "ngspice couldn't read the expression" + where + ": a syntax error.");
      return;
    }
    if (l.starts_with("warning, can't find model") ||
        contains(l, "unable to find definition of model")) {
      add(MessageLevel::error, "The netlist uses a model ngspice can't find (" +
                                   name_after(line, "model").value_or("") +
                                   "): this is a bug in Korvane's netlist.");
      return;
    }
    if (l.starts_with("error:")) {
      error_line(line, 6);
      return;
    }
    if (l.starts_with("fatal error:")) {
      error_line(line, 12);
      return;
    }
    if (l.starts_with("warning:")) warning_line(line);
  }

  bool has_error() const {
    for (const Message& m : messages) {
      if (m.level == MessageLevel::error) return true;
    }
    return false;
  }

  void close() {
    if (!has_error()) {
      if (aborted) add(MessageLevel::error, "The simulation stopped early.");
      if (interrupted)
        add(MessageLevel::error, "ngspice stopped because of an error in the netlist.");
    }
    if (stepping && !has_error()) {
      add(MessageLevel::info,
          "The operating point was hard to find: ngspice found it by easing the circuit in (gmin "
          "or source stepping).");
    }
    std::set<std::string> seen;
    std::vector<Message> kept;
    for (Message& m : messages) {
      if (seen.insert(m.text).second) kept.push_back(std::move(m));
    }
    messages = std::move(kept);
  }
};

std::vector<std::string> log_lines(std::string_view log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t feed = log.find('\n', at);
    std::string_view line =
        log.substr(at, feed == std::string_view::npos ? log.size() - at : feed - at);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(trim_white_space(line));
    if (feed == std::string_view::npos) break;
    at = feed + 1;
  }
  return lines;
}

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::vector<Message> classify_ngspice_log(std::string_view log,
                                          const PreparedSimulation* prepared) {
  const std::vector<std::string> lines = log_lines(log);
  Classifier c{lines, prepared, 0, false, false, false, {}};
  while (c.cursor < lines.size()) {
    const std::string& line = lines[c.cursor++];
    if (!line.empty()) c.line(line);
  }
  c.close();
  return std::move(c.messages);
}

std::optional<std::string> continuation_line(const std::vector<std::string>& lines,
                                             std::size_t& cursor) {
  if (cursor >= lines.size() || lines[cursor].empty()) return std::nullopt;
  const std::string lower = ascii_lower(lines[cursor]);
  for (const std::string_view start :
       {"error", "warning", "note", "circuit:", "doing analysis", "simulation"}) {
    if (lower.starts_with(start)) return std::nullopt;
  }
  return lines[cursor++];
}

std::string describe_node(std::string_view name, const PreparedSimulation* prepared) {
  if (prepared) {
    if (auto label = node_label(*prepared, name)) return "net `" + *label + "`";
  }
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    return "node " + std::string(name.substr(dot + 1)) + " inside " +
           ascii_upper(name.substr(0, dot));
  }
  return "node `" + std::string(name) + "`";
}

std::string map_node_names(std::string_view text, const PreparedSimulation* prepared) {
  if (!prepared) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t space = text.find(' ', at);
    const std::string_view word =
        text.substr(at, space == std::string_view::npos ? text.size() - at : space - at);
    std::size_t b = 0;
    std::size_t e = word.size();
    while (b < e && !is_name_character(word[b])) ++b;
    while (e > b && !is_name_character(word[e - 1])) --e;
    const std::string_view core = word.substr(b, e - b);
    const auto label = core.empty() ? std::nullopt : node_label(*prepared, core);
    if (label) {
      std::size_t from = 0;
      for (std::size_t hit = word.find(core); hit != std::string_view::npos;
           hit = word.find(core, from)) {
        out.append(word.substr(from, hit - from));
        out += '`';
        out += *label;
        out += '`';
        from = hit + core.size();
      }
      out.append(word.substr(from));
    } else {
      out.append(word);
    }
    if (space == std::string_view::npos) break;
    out += ' ';
    at = space + 1;
  }
  return out;
}

std::optional<std::string> name_after(std::string_view line, std::string_view keyword) {
  const std::size_t at = ascii_lower(line).find(keyword);
  if (at == std::string::npos) return std::nullopt;
  const std::string_view rest = trim_leading_white_space(line.substr(at + keyword.size()));
  if (rest.starts_with('\'') || rest.starts_with('"')) {
    const std::string_view inside = rest.substr(1);
    const std::string_view name = inside.substr(0, inside.find_first_of("'\""));
    if (name.empty()) return std::nullopt;
    return std::string(name);
  }
  std::size_t n = 0;
  while (n < rest.size()) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(rest, n);
    if (kv_model::is_white_space(ch.code)) break;
    n += ch.size;
  }
  if (n == 0) return std::nullopt;
  return std::string(rest.substr(0, n));
}

}  // namespace kv_sim
