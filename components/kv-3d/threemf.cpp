#include "kv-3d/threemf.hpp"

#include <charconv>
#include <cmath>
#include <map>

#include "kv-3d/kinds.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/zip_image.hpp"
#include "kv-model/text.hpp"

namespace kv_3d {

const std::string_view THREEMF_CONTENT_TYPES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    " <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    " <Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
    "</Types>\n";

const std::string_view THREEMF_RELATIONSHIPS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
    "</Relationships>\n";

namespace {

std::string display_color(Rgb c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "#";
  for (const auto v : c) {
    out.push_back(HEX[v >> 4]);
    out.push_back(HEX[v & 15]);
  }
  return out + "FF";
}

double piece_volume(const PlainMesh& m) {
  double v = 0;
  for (const auto& t : m.triangles) {
    const auto& a = m.positions[t[0]];
    const auto& b = m.positions[t[1]];
    const auto& c = m.positions[t[2]];
    const double ax = a[0], ay = a[1], az = a[2], bx = b[0], by = b[1], bz = b[2], cx = c[0], cy = c[1], cz = c[2];
    v += (ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx)) / 6;
  }
  return std::fabs(v);
}

std::string part_name(const PartModel& p) {
  return p.designator.empty() ? p.path : p.designator + " (" + p.path + ")";
}

}  // namespace

std::size_t base_material_index(const BoardModel& model, std::vector<BaseMaterial>& materials,
                                const MaterialKey& key) {
  Rgb color;
  switch (key.surface()) {
    case SurfaceKind::Core: color = {0xC9, 0xBF, 0x8F}; break;
    case SurfaceKind::Mask: color = model.mask_color; break;
    case SurfaceKind::Silk: color = model.silk_color; break;
    case SurfaceKind::Body:
    case SurfaceKind::Lead: color = {key.bytes[1], key.bytes[2], key.bytes[3]}; break;
    default: color = model.finish_color; break;
  }
  for (std::size_t i = 0; i < materials.size(); ++i)
    if (materials[i].color == color) return i;
  std::string name;
  switch (key.surface()) {
    case SurfaceKind::Mask: name = "Board"; break;
    case SurfaceKind::Body:
      name = "Body (" +
             std::string(material_family_text(static_cast<MaterialFamily>(std::min<std::uint8_t>(key.bytes[4], 13)))) +
             ")";
      break;
    case SurfaceKind::Lead: name = "Metal"; break;
    default: name = material_name(key); break;
  }
  materials.push_back({color, std::move(name)});
  return materials.size() - 1;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : kv_model::code_points(text)) {
    switch (c) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += "&quot;"; break;
      case U'\'': out += "&apos;"; break;
      default:
        // Controls other than tab, and the two non-characters XML never allows, are dropped.
        if ((c < 0x20 && c != U'\t') || c == 0xFFFE || c == 0xFFFF) break;
        kv_model::append_utf8(out, c);
    }
  }
  return out;
}

std::string threemf_number(float x) {
  if (x == 0) x = 0;  // a negative zero is written as 0
  char buf[128];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void write_3mf_object(std::string& text, std::size_t id, const MeshObject& object) {
  std::size_t pindex = 0;
  double best = -1;
  for (const auto& piece : object.pieces) {
    const double v = piece_volume(*piece.mesh);
    if (v >= best) {  // a tie goes to the later piece
      best = v;
      pindex = piece.material;
    }
  }
  text += "  <object id=\"" + std::to_string(id) + "\" type=\"model\" name=\"" + xml_escape(object.name) +
          "\" pid=\"1\" pindex=\"" + std::to_string(pindex) + "\">\n";
  text += "   <mesh>\n    <vertices>\n";
  for (const auto& piece : object.pieces)
    for (const auto& p : piece.mesh->positions) {
      text += "     <vertex x=\"";
      text += threemf_number(p[0]);
      text += "\" y=\"";
      text += threemf_number(p[1]);
      text += "\" z=\"";
      text += threemf_number(p[2]);
      text += "\"/>\n";
    }
  text += "    </vertices>\n    <triangles>\n";
  std::size_t offset = 0;
  for (const auto& piece : object.pieces) {
    const std::string tail =
        piece.material == pindex ? "\"/>\n" : "\" pid=\"1\" p1=\"" + std::to_string(piece.material) + "\"/>\n";
    for (const auto& t : piece.mesh->triangles) {
      text += "     <triangle v1=\"";
      text += std::to_string(offset + t[0]);
      text += "\" v2=\"";
      text += std::to_string(offset + t[1]);
      text += "\" v3=\"";
      text += std::to_string(offset + t[2]);
      text += tail;
    }
    offset += piece.mesh->positions.size();
  }
  text += "    </triangles>\n   </mesh>\n  </object>\n";
}

std::expected<std::string, std::string> threemf_model_document(const BoardModel& model, std::string_view title) {
  std::vector<BaseMaterial> materials;
  const std::size_t board_material = base_material_index(model, materials, MaterialKey::mask(0));
  auto board = board_mesh(model);
  if (!board) return std::unexpected(board.error());

  // Every part's pieces, kept alive while the objects point at them.
  std::vector<std::vector<MeshPiece>> part_pieces;
  part_pieces.reserve(model.parts.size());
  std::vector<MeshObject> objects;
  const bool per_part = model.parts.size() <= THREEMF_OBJECTS_PER_PART;
  std::map<std::string_view, MeshObject> by_kind;  // ordered by the kind's text bytes
  for (const auto& part : model.parts) {
    auto pieces = part_meshes(part, model);
    if (!pieces) return std::unexpected(pieces.error());
    part_pieces.push_back(std::move(*pieces));
    MeshObject* target;
    if (per_part) {
      objects.push_back({part_name(part), {}});
      target = &objects.back();
    } else {
      const std::string_view kind = part_kind_text(part.kind);
      target = &by_kind[kind];
      if (target->name.empty()) target->name = std::string(kind) + " parts";
    }
    for (const auto& piece : part_pieces.back())
      target->pieces.push_back({&piece.mesh, base_material_index(model, materials, piece.material)});
  }
  if (!per_part)
    for (auto& [kind, object] : by_kind) objects.push_back(std::move(object));

  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<model unit=\"millimeter\" xml:lang=\"en-US\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";
  text += " <metadata name=\"Application\">Korvane</metadata>\n";
  text += " <metadata name=\"Title\">" + xml_escape(title) + "</metadata>\n";
  text += " <resources>\n  <basematerials id=\"1\">\n";
  for (const auto& m : materials)
    text += "   <base name=\"" + xml_escape(m.name) + "\" displaycolor=\"" + display_color(m.color) + "\"/>\n";
  text += "  </basematerials>\n";
  write_3mf_object(text, 2, MeshObject{"Board", {{&*board, board_material}}});
  std::vector<std::size_t> written;
  std::size_t next = 3;
  for (const auto& object : objects) {
    bool any = false;
    for (const auto& piece : object.pieces) any = any || !piece.mesh->triangles.empty();
    if (!any) continue;
    write_3mf_object(text, next, object);
    written.push_back(next++);
  }
  const std::size_t parts_id = next;
  if (!written.empty()) {
    text += "  <object id=\"" + std::to_string(parts_id) + "\" type=\"model\" name=\"Parts\">\n   <components>\n";
    for (const auto id : written) text += "    <component objectid=\"" + std::to_string(id) + "\"/>\n";
    text += "   </components>\n  </object>\n";
  }
  text += " </resources>\n <build>\n  <item objectid=\"2\"/>\n";
  if (!written.empty()) text += "  <item objectid=\"" + std::to_string(parts_id) + "\"/>\n";
  text += " </build>\n</model>\n";
  return text;
}

std::expected<std::string, std::string> write_3mf(const BoardModel& model, std::string_view title) {
  auto document = threemf_model_document(model, title);
  if (!document) return std::unexpected(document.error());
  ZipImage zip;
  constexpr int LEVEL = 6;
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"[Content_Types].xml", std::string(THREEMF_CONTENT_TYPES)},
                                    {"_rels/.rels", std::string(THREEMF_RELATIONSHIPS)},
                                    {"3D/3dmodel.model", std::move(*document)}})
    if (auto added = zip.add(name, bytes, LEVEL); !added) return std::unexpected(added.error());
  return zip.finish();
}

}  // namespace kv_3d
