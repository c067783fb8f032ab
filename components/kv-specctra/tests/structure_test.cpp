// Every design file we write, walked against a table of the elements the Specctra design
// format defines where we use them: each element's keyword under its parent, its atoms
// (kind and count) and the number syntax of its lengths, every layer named declared, and
// every polygon closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "kv-specctra/design.hpp"
#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {
namespace {

// Atom kinds: "a" any atom, "n" a length or count, "l" a copper layer (or "signal"),
// "w:x|y" one of the words; a last kind starting with "*" repeats (zero or more).
struct Element {
  const char* parent;
  const char* keyword;
  const char* atoms;     // space-separated kinds
  const char* children;  // space-separated keywords that may follow the atoms
};

// Derived from the Specctra DSN reference's grammar for the elements we write.
constexpr Element ELEMENTS[] = {
    {"", "pcb", "a", "parser resolution unit structure placement library network wiring"},
    {"pcb", "parser", "", "string_quote space_in_quoted_tokens host_cad host_version"},
    {"parser", "string_quote", "a", ""},
    {"parser", "space_in_quoted_tokens", "w:on|off", ""},
    {"parser", "host_cad", "a", ""},
    {"parser", "host_version", "a", ""},
    {"pcb", "resolution", "w:inch|mil|cm|mm|um n", ""},
    {"pcb", "unit", "w:inch|mil|cm|mm|um", ""},
    {"pcb", "structure", "",
     "layer boundary via rule control keepout wire_keepout via_keepout plane"},
    {"structure", "layer", "a", "type property"},
    {"layer", "type", "w:signal|power", ""},
    {"layer", "property", "", "index"},
    {"property", "index", "n", ""},
    {"structure", "boundary", "", "path clearance_class"},
    {"boundary", "path", "w:pcb n *n", ""},
    {"structure", "via", "a *a", ""},
    {"structure", "rule", "", "width clearance"},
    {"rule", "width", "n", ""},
    {"rule", "clearance", "n", "type"},
    {"clearance", "type", "a", ""},
    {"structure", "control", "", "via_at_smd"},
    {"control", "via_at_smd", "w:on|off", ""},
    {"structure", "keepout", "a", "polygon circle rect path clearance_class"},
    {"structure", "wire_keepout", "a", "polygon circle rect path clearance_class"},
    {"structure", "via_keepout", "a", "polygon circle rect path clearance_class"},
    {"structure", "plane", "a", "polygon clearance_class"},
    {"*", "polygon", "l n *n", "window"},
    {"window", "polygon", "l n *n", ""},
    {"*", "window", "", "polygon"},
    {"*", "circle", "l n *n", ""},
    {"*", "rect", "l n n n n", ""},
    {"*", "clearance_class", "a", ""},
    {"pcb", "placement", "", "component"},
    {"placement", "component", "a", "place"},
    {"component", "place", "a n n w:front|back n", ""},
    {"pcb", "library", "", "image padstack"},
    {"library", "image", "a", "pin outline"},
    {"image", "pin", "a a n n", ""},
    {"image", "outline", "", "path"},
    {"outline", "path", "w:signal n *n", ""},
    {"library", "padstack", "a", "shape attach freerouting_drill_diameter"},
    {"padstack", "shape", "", "circle rect path polygon"},
    {"shape", "path", "l n n n n n", ""},
    {"padstack", "attach", "w:off|on", ""},
    {"padstack", "freerouting_drill_diameter", "n", ""},
    {"pcb", "network", "", "net class class_class"},
    {"network", "net", "a", "pins"},
    {"net", "pins", "*a", ""},
    {"network", "class", "a *a", "circuit rule"},
    {"class", "circuit", "", "use_via"},
    {"circuit", "use_via", "a", ""},
    {"class", "rule", "", "width clearance"},
    {"network", "class_class", "", "classes rule"},
    {"class_class", "classes", "a a", ""},
    {"class_class", "rule", "", "clearance"},
    {"pcb", "wiring", "", "wire via"},
    {"wiring", "wire", "", "path net type"},
    {"wire", "path", "l n *n", ""},
    {"wire", "net", "a", ""},
    {"*", "type", "w:protect|normal", ""},
    {"wiring", "via", "a n n", "net type"},
    {"via", "net", "a", ""},
};

const Element* element_of(std::string_view parent, std::string_view keyword) {
  for (const Element& e : ELEMENTS) {
    if (e.keyword == keyword && e.parent == parent) return &e;
  }
  for (const Element& e : ELEMENTS) {
    if (e.keyword == keyword && std::string_view(e.parent) == "*") return &e;
  }
  return nullptr;
}

std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A length as the writer formats it: no sign but "-", no exponent, no ".0".
bool length_text(std::string_view t) {
  static const std::regex pattern(R"(-?(0|[1-9][0-9]*)(\.[1-9])?)");
  return std::regex_match(t.begin(), t.end(), pattern) && t != "-0";
}

class Walk {
 public:
  std::vector<std::string> faults;
  std::set<std::string> layers{"signal"};

  void element(SpecctraNode node, const std::string& parent) {
    if (!node.is_list() || !node.head()) {
      faults.push_back("a list without a keyword under " + parent);
      return;
    }
    const std::string keyword(*node.head());
    const std::string where = parent + "/" + keyword;
    const Element* e = element_of(parent, keyword);
    if (!e) {
      faults.push_back(where + " isn't an element there");
      return;
    }
    std::size_t i = 1;
    const std::vector<std::string> kinds = words(e->atoms);
    for (const std::string& kind : kinds) {
      const bool repeat = kind.starts_with('*');
      const std::string k = repeat ? kind.substr(1) : kind;
      do {
        if (i >= node.size() || !node.item(i).is_atom()) {
          if (!repeat) faults.push_back(where + " lacks an atom " + k);
          break;
        }
        if (!atom_fits(node.item(i).text(), k)) {
          faults.push_back(where + ": `" + std::string(node.item(i).text()) + "` isn't " + k);
        }
        ++i;
      } while (repeat);
    }
    if (keyword == "layer" && parent == "structure") layers.insert(std::string(node.item(1).text()));
    if (keyword == "polygon" || keyword == "path") shape_points(node, where);
    const std::vector<std::string> children = words(e->children);
    for (; i < node.size(); ++i) {
      const SpecctraNode child = node.item(i);
      if (child.is_atom()) {
        faults.push_back(where + ": a stray atom `" + std::string(child.text()) + "`");
        continue;
      }
      const auto head = child.head();
      if (!head || std::ranges::find(children, std::string(*head)) == children.end()) {
        faults.push_back(where + ": `" + std::string(head.value_or("?")) + "` isn't a child");
        continue;
      }
      element(child, keyword);
    }
  }

 private:
  bool atom_fits(std::string_view t, const std::string& kind) {
    if (kind == "a") return !t.empty();
    if (kind == "n") return length_text(t);
    if (kind == "l") return layers.contains(std::string(t));
    if (kind.starts_with("w:")) {
      std::string list = kind.substr(2);
      for (char& c : list) c = c == '|' ? ' ' : c;
      const auto ok = words(list.c_str());
      return std::ranges::find(ok, std::string(t)) != ok.end();
    }
    return false;
  }

  // The coordinates after the layer and width come in pairs; a polygon ends where it began.
  void shape_points(SpecctraNode node, const std::string& where) {
    std::vector<std::string_view> c;
    for (std::size_t i = 3; i < node.size() && node.item(i).is_atom(); ++i) {
      c.push_back(node.item(i).text());
    }
    if (c.size() % 2 != 0) faults.push_back(where + " has an odd number of coordinates");
    if (where.ends_with("/polygon") &&
        (c.size() < 8 || c[0] != c[c.size() - 2] || c[1] != c[c.size() - 1])) {
      faults.push_back(where + " isn't closed");
    }
  }
};

std::vector<std::string> walk(const std::string& text) {
  auto tree = parse_specctra_sexpr(text);
  if (!tree) return {tree.error()};
  Walk w;
  w.element(tree->root(), "");
  return w.faults;
}

TEST(SpecctraStructure, WrittenFilesFollowTheFormat) {
  EXPECT_EQ(walk(testing::data_text("two_layer.dsn")), std::vector<std::string>{});
  EXPECT_EQ(walk(testing::data_text("four_layer.dsn")), std::vector<std::string>{});
  auto board = kv_board::build_board(testing::two_resistors().input(), kv_board::EmptyDrawings{});
  ASSERT_TRUE(board);
  auto design = write_specctra_design(*board, DsnOptions{});
  ASSERT_TRUE(design);
  EXPECT_EQ(walk(design->text), std::vector<std::string>{});
}

// The walk finds what a faulty writer would give.
TEST(SpecctraStructure, WalkFindsFaults) {
  const std::string good = testing::data_text("four_layer.dsn");
  struct Case {
    std::string from, to, fault;
  } cases[] = {
      {"(width 250)", "(width 250.0)", "rule/width: `250.0` isn't n"},
      {"(polygon In1.Cu 0 -25000 -20000 25000 -20000 25000 20000 -25000 20000 -25000 -20000)",
       "(polygon In1.Cu 0 -25000 -20000 25000 -20000 25000 20000 -25000 20000)",
       "plane/polygon isn't closed"},
      {"(shape (circle F.Cu 600))", "(shape (circle F.Cu.x 600))",
       "shape/circle: `F.Cu.x` isn't l"},
      {"(net A) (type normal)", "(net A) (type route)",
       "wire/type: `route` isn't w:protect|normal"},
      {"(place j1 0 10000 front 0)", "(place j1 0 10000 0)",
       "component/place: `0` isn't w:front|back"},
  };
  for (const Case& c : cases) {
    std::string text = good;
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    const auto faults = walk(text);
    EXPECT_NE(std::ranges::find(faults, c.fault), faults.end())
        << c.fault << "\n" << ::testing::PrintToString(faults);
  }
}

}  // namespace
}  // namespace kv_specctra
