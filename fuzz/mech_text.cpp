// Input texts as the title, designator, path, footprint and value of a one-part model,
// through the STEP, GLB and 3MF writers: the STEP is all ASCII and its quoted texts decode
// back to the inputs; the GLB's JSON parses and gives them back; the 3MF model document
// parses with expat and gives them back less the dropped control characters.
#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kv-3d/glb.hpp"
#include "kv-3d/step.hpp"
#include "kv-3d/threemf.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/text.hpp"

namespace {

using namespace kv_3d;

// The text of a quoted STEP string from its opening quote's next byte; `at` ends after the
// closing quote.
std::string step_decode(std::string_view s, std::size_t& at) {
  std::u32string cps;
  std::vector<std::uint32_t> units;
  while (at < s.size()) {
    if (s[at] == '\'') {
      if (at + 1 < s.size() && s[at + 1] == '\'') {
        cps.push_back(U'\'');
        at += 2;
        continue;
      }
      ++at;
      break;
    }
    if (s.substr(at, 2) == "\\\\") {
      cps.push_back(U'\\');
      at += 2;
      continue;
    }
    if (s.substr(at, 4) == "\\X2\\") {
      at += 4;
      units.clear();
      while (s.substr(at, 4) != "\\X0\\") {
        units.push_back(static_cast<std::uint32_t>(std::stoul(std::string(s.substr(at, 4)), nullptr, 16)));
        at += 4;
      }
      at += 4;
      if (units.size() == 2)
        cps.push_back(0x10000 + ((units[0] - 0xD800) << 10) + (units[1] - 0xDC00));
      else
        cps.push_back(units[0]);
      continue;
    }
    cps.push_back(static_cast<unsigned char>(s[at++]));
  }
  std::string out;
  for (const char32_t c : cps) kv_model::append_utf8(out, c);
  return out;
}

std::string xml_kept(std::string_view text) {
  std::string out;
  for (const char32_t c : kv_model::code_points(text))
    if (!((c < 0x20 && c != U'\t') || c == 0xFFFE || c == 0xFFFF)) kv_model::append_utf8(out, c);
  return out;
}

// An XML reader turns a tab in an attribute value into a space.
std::string attribute_read(std::string s) {
  for (auto& c : s)
    if (c == '\t') c = ' ';
  return s;
}

struct XmlTexts {
  std::vector<std::string> object_names;
  std::string title;
  bool in_title = false;
};

void XMLCALL start(void* data, const char* name, const char** atts) {
  auto* t = static_cast<XmlTexts*>(data);
  if (std::string_view(name).ends_with("object"))
    for (int i = 0; atts[i]; i += 2)
      if (std::string_view(atts[i]) == "name") t->object_names.emplace_back(atts[i + 1]);
  if (std::string_view(name).ends_with("metadata"))
    for (int i = 0; atts[i]; i += 2)
      if (std::string_view(atts[i]) == "name" && std::string_view(atts[i + 1]) == "Title") t->in_title = true;
}
void XMLCALL end(void* data, const char*) { static_cast<XmlTexts*>(data)->in_title = false; }
void XMLCALL chars(void* data, const char* s, int n) {
  auto* t = static_cast<XmlTexts*>(data);
  if (t->in_title) t->title.append(s, static_cast<std::size_t>(n));
}

BoardLayerMesh box_mesh() {
  BoardLayerMesh m;
  m.material = MaterialKey::body({10, 20, 30}, MaterialFamily::ic);
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.indices = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts(5);
  std::size_t k = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && k < 4) {
      ++k;
      continue;
    }
    texts[k].push_back(static_cast<char>(data[i]));
  }
  const std::string& title = texts[0];
  BoardModel model;
  model.half_thickness = 0.8;
  model.region = kv_geom::PolygonSet::from_contour(kv_geom::Contour{{{0, 0}, {5'000'000, 0}, {5'000'000, 5'000'000}, {0, 5'000'000}}});
  PartBody body;
  body.solids.push_back({BoxStack{{{0.5, 0.5, 0}, {0.5, 0.5, 1}}}, SolidKind::Exact, MaterialKey::body({10, 20, 30}, MaterialFamily::ic)});
  body.meshes.push_back(box_mesh());
  model.bodies = {body};
  PartModel part;
  part.designator = texts[1];
  part.path = texts[2];
  part.footprint = texts[3];
  part.value = texts[4];
  part.translation = {2, 2, 0.8};
  model.parts = {part};

  // STEP.
  const std::string step = write_step(model, title, [] { return std::int64_t{0}; });
  for (const char c : step)
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  const std::string id = part.designator.empty() ? part.path : part.designator;
  const std::string label = part.designator.empty() ? part.path : part.designator + " (" + part.path + ")";
  bool found_part = false, found_title = false;
  // Entities start a line as "#N=": a title holding "PRODUCT('" must not be taken for one.
  for (std::size_t line = 0; line < step.size();) {
    const std::size_t next = std::min(step.find('\n', line), step.size()) + 1;
    std::size_t at = line;
    line = next;
    if (step[at] != '#') continue;
    ++at;
    while (at < step.size() && step[at] >= '0' && step[at] <= '9') ++at;
    if (step.compare(at, 10, "=PRODUCT('") != 0) continue;
    at += 10;
    const std::string a = step_decode(step, at);
    if (step.substr(at, 2) != ",'") std::abort();
    at += 2;
    const std::string b = step_decode(step, at);
    if (a == "board-assembly" && b == kv_model::lossy_utf8(title)) found_title = true;
    if (a == kv_model::lossy_utf8(id) && b == kv_model::lossy_utf8(label)) found_part = true;
  }
  if (!found_part || !found_title) std::abort();

  // GLB.
  const auto glb = write_glb(model);
  if (!glb) std::abort();
  const std::uint32_t j = static_cast<unsigned char>((*glb)[12]) | static_cast<unsigned char>((*glb)[13]) << 8 |
                          static_cast<unsigned char>((*glb)[14]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>((*glb)[15])) << 24;
  const auto doc = kv_json::parse_json_value(std::string_view(*glb).substr(20, j));
  if (!doc) std::abort();
  const kv_json::Value* extras = doc->find("nodes")->array().at(0).find("extras");
  if (extras->find("path")->string() != kv_model::lossy_utf8(part.path) ||
      extras->find("designator")->string() != kv_model::lossy_utf8(part.designator) ||
      extras->find("footprint")->string() != kv_model::lossy_utf8(part.footprint) ||
      extras->find("value")->string() != kv_model::lossy_utf8(*part.value))
    std::abort();

  // 3MF.
  const auto document = threemf_model_document(model, title);
  if (!document) std::abort();
  XmlTexts found;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &found);
  XML_SetElementHandler(parser, start, end);
  XML_SetCharacterDataHandler(parser, chars);
  const bool parsed = XML_Parse(parser, document->data(), static_cast<int>(document->size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!parsed || found.title != xml_kept(title) || found.object_names.size() != 3 ||
      found.object_names[1] != attribute_read(xml_kept(label)))
    std::abort();
  return 0;
}
