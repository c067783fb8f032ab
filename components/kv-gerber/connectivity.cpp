#include "kv-gerber/connectivity.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <tbb/parallel_for.h>

#include "kv-geom/boolean.hpp"
#include "kv-geom/overlay.hpp"
#include "kv-geom/triangulate.hpp"
#include "kv-model/text.hpp"

namespace kv_gerber {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using kv_geom::Polygon;

namespace {

using PointF = bg::model::point<double, 2, bg::cs::cartesian>;
using BoxF = bg::model::box<PointF>;
using TreeEntry = std::pair<BoxF, std::uint64_t>;

BoxF to_box(const Rect& r) {
  const kv_geom::RectF f = r.to_f64();
  return BoxF({f.min[0], f.min[1]}, {f.max[0], f.max[1]});
}

// The layer's copper less the unplated holes, clipped to the board. A canonical
// polygon whose box meets no other polygon's box, no edge of the board and no hole's
// box, and that lies inside the board, comes through both steps unchanged, so only the
// others go through them; the two parts are merged back in the polygon order.
kv_geom::GeomResult<PolygonSet> cut_to_board(const PolygonSet& layer, const PolygonSet& npth_area,
                                             const std::optional<PolygonSet>& profile) {
  std::vector<TreeEntry> edges;
  if (profile)
    for (const Polygon& polygon : profile->polygons)
      for (const kv_geom::Contour& ring : polygon.rings())
        for (std::size_t k = 0; k < ring.points.size(); ++k) {
          const Point p = ring.points[k];
          const Point q = ring.points[(k + 1) % ring.points.size()];
          edges.emplace_back(to_box(Rect::from_corners(p, q)), edges.size());
        }
  for (const Polygon& polygon : npth_area.polygons)
    if (const auto box = kv_geom::points_bounds(polygon.outer.points)) edges.emplace_back(to_box(*box), edges.size());
  const bgi::rtree<TreeEntry, bgi::rstar<16>> blocked(edges.begin(), edges.end());
  std::vector<std::optional<Rect>> boxes;
  std::vector<TreeEntry> own;
  boxes.reserve(layer.polygons.size());
  for (const Polygon& polygon : layer.polygons) {
    boxes.push_back(kv_geom::points_bounds(polygon.outer.points));
    if (boxes.back()) own.emplace_back(to_box(*boxes.back()), own.size());
    else own.emplace_back(BoxF({0, 0}, {0, 0}), own.size());
  }
  const bgi::rtree<TreeEntry, bgi::rstar<16>> others(own.begin(), own.end());
  const Rect limit{-kv_geom::COORD_LIMIT, -kv_geom::COORD_LIMIT, kv_geom::COORD_LIMIT, kv_geom::COORD_LIMIT};
  PolygonSet kept;
  PolygonSet rest;
  for (std::size_t i = 0; i < layer.polygons.size(); ++i) {
    const Polygon& polygon = layer.polygons[i];
    const std::optional<Rect>& box = boxes[i];
    bool clear = box.has_value() && limit.contains_rect(*box) &&
                 blocked.qbegin(bgi::intersects(to_box(box->inflate(1)))) == blocked.qend();
    if (clear) {
      std::size_t meeting = 0;
      others.query(bgi::intersects(to_box(box->inflate(1))),
                   boost::make_function_output_iterator([&](const TreeEntry&) { ++meeting; }));
      clear = meeting == 1 && polygon == polygon.canonical() &&
              (!profile || kv_geom::rings_contain_point(*profile, polygon.outer.points.front()));
    }
    (clear ? kept : rest).polygons.push_back(polygon);
  }
  std::sort(kept.polygons.begin(), kept.polygons.end(), kv_geom::polygon_less);
  if (rest.empty()) return kept;
  auto cut = kv_geom::difference(rest, npth_area);
  if (cut && profile) cut = kv_geom::intersection(*cut, *profile);
  if (!cut) return cut;
  if (kept.empty()) return cut;
  PolygonSet out;
  out.polygons.reserve(kept.polygons.size() + cut->polygons.size());
  std::merge(std::make_move_iterator(kept.polygons.begin()), std::make_move_iterator(kept.polygons.end()),
             std::make_move_iterator(cut->polygons.begin()), std::make_move_iterator(cut->polygons.end()),
             std::back_inserter(out.polygons), kv_geom::polygon_less);
  return out;
}

}  // namespace

class LayerIslands {
 public:
  struct Entry {
    Rect rect;
    std::uint64_t island = 0;
  };

  explicit LayerIslands(std::vector<Entry> entries) : entries_(std::move(entries)) {
    std::vector<TreeEntry> boxes;
    boxes.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
      boxes.emplace_back(to_box(entries_[i].rect), i);
    tree_ = Tree(boxes.begin(), boxes.end());
  }

  // Every entry whose box meets the given box, in the tree's search order.
  template <class F>
  void meeting(const Rect& box, F&& f) const {
    tree_.query(
        bgi::intersects(to_box(box)),
        boost::make_function_output_iterator([&](const TreeEntry& e) { f(entries_[e.second]); }));
  }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  using Tree = bgi::rtree<TreeEntry, bgi::rstar<16>>;
  std::vector<Entry> entries_;
  Tree tree_;
};

std::vector<PlatedHole> plated_holes_of(const DrillFile& file, std::uint32_t first_layer,
                                        std::uint32_t last_layer, kv_geom::ArcTolerance tol) {
  std::vector<PlatedHole> out;
  out.reserve(file.slots.size() + file.holes.size());
  for (const DrillSlot& s : file.slots)
    out.push_back({flatten_rout(s, tol), file.tool_diameter(s.tool), first_layer, last_layer});
  for (const DrillHole& h : file.holes)
    out.push_back({{h.position}, file.tool_diameter(h.tool), first_layer, last_layer});
  return out;
}

IslandSets::IslandSets(std::size_t n) : parent_(n) {
  for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
}

std::uint64_t IslandSets::find(std::uint64_t i) {
  while (parent_[i] != i) {
    parent_[i] = parent_[parent_[i]];
    i = parent_[i];
  }
  return i;
}

void IslandSets::unite(std::uint64_t a, std::uint64_t b) {
  a = find(a);
  b = find(b);
  if (a == b) return;
  if (a < b) {
    parent_[b] = a;
  } else {
    parent_[a] = b;
  }
}

GerberResult<CopperConnectivity> CopperConnectivity::build(
    const std::vector<std::pair<std::uint32_t, PolygonSet>>& layers,
    const std::vector<PlatedHole>& holes, const PolygonSet& npth_area,
    const std::optional<PolygonSet>& profile) {
  CopperConnectivity out;
  // Each layer's islands are worked out on their own (in parallel), then
  // numbered in layer order; the first failure in layer order wins.
  struct LayerWork {
    std::vector<std::pair<Rect, kv_geom::PolygonIndex>> islands;
    std::optional<GerberError> error;
  };
  std::vector<LayerWork> work(layers.size());
  tbb::parallel_for(std::size_t{0}, layers.size(), [&](std::size_t i) {
    LayerWork& w = work[i];
    auto copper = cut_to_board(layers[i].second, npth_area, profile);
    if (!copper) {
      w.error = GerberError::geometry(copper.error());
      return;
    }
    for (Polygon& polygon : copper->polygons) {
      PolygonSet one = PolygonSet::from_polygon(std::move(polygon));
      const std::optional<Rect> bounds = one.bounds();
      if (!bounds) continue;
      auto index = kv_geom::PolygonIndex::build(std::move(one));
      if (!index) {
        w.error = GerberError::geometry(index.error());
        return;
      }
      w.islands.emplace_back(*bounds, std::move(*index));
    }
  });
  std::map<std::uint32_t, std::vector<LayerIslands::Entry>> entries;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (work[i].error) return std::unexpected(std::move(*work[i].error));
    const std::uint32_t layer = layers[i].first;
    std::vector<LayerIslands::Entry>& layer_entries = entries[layer];
    for (auto& [bounds, index] : work[i].islands) {
      layer_entries.push_back({bounds, out.islands.size()});
      out.islands.push_back({std::move(index), layer});
    }
  }
  for (auto& [layer, list] : entries)
    out.layer_index.emplace(layer, std::make_shared<const LayerIslands>(std::move(list)));

  // Plated holes join every island their barrel reaches on every layer of their span.
  IslandSets sets(out.islands.size());
  std::vector<std::uint64_t> reached;
  for (const PlatedHole& hole : holes) {
    if (hole.path.empty()) continue;
    const Rect box = *kv_geom::points_bounds(hole.path);
    const Coord r = hole.diameter / 2;
    const Coord reach = std::max<Coord>(r, 0);
    const I128 reach2 = I128{reach} * reach;
    const std::uint32_t lo = std::min(hole.first_layer, hole.last_layer);
    const std::uint32_t hi = std::max(hole.first_layer, hole.last_layer);
    reached.clear();
    for (auto it = out.layer_index.lower_bound(lo); it != out.layer_index.end() && it->first <= hi;
         ++it) {
      it->second->meeting(box.inflate(reach), [&](const LayerIslands::Entry& e) {
        if (kv_geom::box_gap2(box, e.rect) > reach2) return;
        const kv_geom::PolygonIndex& island = out.islands[e.island].polygons;
        bool hit = false;
        if (hole.path.size() == 1) {
          hit = island.point_within(hole.path[0], r);
        } else {
          for (std::size_t k = 0; k + 1 < hole.path.size() && !hit; ++k)
            hit = island.segment_within(kv_geom::Segment{hole.path[k], hole.path[k + 1]}, r);
        }
        if (hit) reached.push_back(e.island);
      });
    }
    for (std::size_t k = 0; k + 1 < reached.size(); ++k) sets.unite(reached[k], reached[k + 1]);
  }

  // Components numbered by their lowest island.
  out.component_of.resize(out.islands.size());
  std::map<std::uint64_t, std::uint64_t> number_of_root;
  for (std::uint64_t i = 0; i < out.islands.size(); ++i) {
    const std::uint64_t root = sets.find(i);
    auto [it, fresh] = number_of_root.emplace(root, number_of_root.size());
    out.component_of[i] = it->second;
  }

  // Different copper within NEAR_TOUCH_NM on one layer; the island with more points is
  // the indexed one, the other is walked against it.
  const I128 near2 = I128{NEAR_TOUCH_NM} * NEAR_TOUCH_NM;
  for (const auto& [layer, index] : out.layer_index) {
    for (const LayerIslands::Entry& a : index->entries()) {
      index->meeting(a.rect.inflate(NEAR_TOUCH_NM), [&](const LayerIslands::Entry& b) {
        if (kv_geom::box_gap2(a.rect, b.rect) > near2) return;
        if (b.island <= a.island) return;
        if (out.component_of[a.island] == out.component_of[b.island]) return;
        const kv_geom::PolygonIndex& ia = out.islands[a.island].polygons;
        const kv_geom::PolygonIndex& ib = out.islands[b.island].polygons;
        if (!ia.bounds() || !ib.bounds() || kv_geom::box_gap2(*ia.bounds(), *ib.bounds()) > near2)
          return;
        const bool a_indexed = ia.polygons().vertex_count() > ib.polygons().vertex_count();
        const kv_geom::PolygonIndex& indexed = a_indexed ? ia : ib;
        const PolygonSet& other = a_indexed ? ib.polygons() : ia.polygons();
        if (indexed.set_within(other, NEAR_TOUCH_NM))
          out.near_pairs.emplace_back(a.island, b.island);
      });
    }
  }
  std::sort(out.near_pairs.begin(), out.near_pairs.end());
  return out;
}

std::optional<std::uint64_t> CopperConnectivity::locate(std::uint32_t layer, Point p) const {
  const auto it = layer_index.find(layer);
  if (it == layer_index.end()) return std::nullopt;
  std::optional<std::uint64_t> found;
  it->second->meeting(Rect{p.x, p.y, p.x, p.y}, [&](const LayerIslands::Entry& e) {
    if (found) return;
    if (islands[e.island].polygons.locate(p) != kv_geom::PointLocation::Outside)
      found = component_of[e.island];
  });
  return found;
}

std::optional<std::uint64_t> locate_net_point(const CopperConnectivity& copper,
                                              const NetPoint& point) {
  if (point.access.layer) return copper.locate(*point.access.layer, point.position);
  for (const auto& [layer, index] : copper.layer_index)
    if (auto c = copper.locate(layer, point.position)) return c;
  return std::nullopt;
}

CopperReport gerber_connectivity(const CopperConnectivity& copper,
                                 const std::vector<NetPoint>& points) {
  CopperReport report;
  std::uint64_t components = 0;
  for (std::uint64_t c : copper.component_of) components = std::max(components, c + 1);
  IslandSets sets(components);

  std::vector<std::optional<std::uint64_t>> located(points.size());
  std::map<std::pair<std::string, std::string>, std::uint64_t> pins;
  for (std::size_t i = 0; i < points.size(); ++i) {
    located[i] = locate_net_point(copper, points[i]);
    if (!located[i] || !points[i].pin) continue;
    auto [it, fresh] = pins.emplace(*points[i].pin, *located[i]);
    if (!fresh) sets.unite(it->second, *located[i]);
  }
  for (auto& c : located)
    if (c) c = sets.find(*c);

  const auto effective = [](const NetPoint& p) {
    if (p.net.empty() || p.net == "N/C") return "N/C (" + p.label + ")";
    return p.net;
  };
  std::map<std::string, std::map<std::uint64_t, std::vector<std::string>>> nets;
  std::map<std::uint64_t, std::vector<std::pair<std::string, const NetPoint*>>> roots;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const NetPoint& p = points[i];
    if (!located[i]) {
      report.off_copper.push_back(p.label);
      continue;
    }
    if (!p.net.empty() && p.net != "N/C") nets[p.net][*located[i]].push_back(p.label);
    roots[*located[i]].emplace_back(effective(p), &p);
  }
  for (auto& [net, by_root] : nets) {
    if (by_root.size() < 2) continue;
    SplitNet split{net, {}};
    for (auto& [root, labels] : by_root) split.groups.push_back(std::move(labels));
    report.split_nets.push_back(std::move(split));
  }
  const auto names_of = [&](std::uint64_t root) {
    std::set<std::string> names;
    if (auto it = roots.find(root); it != roots.end())
      for (const auto& entry : it->second) names.insert(entry.first);
    return std::vector<std::string>(names.begin(), names.end());
  };
  for (const auto& [root, members] : roots) {
    std::vector<std::string> names = names_of(root);
    if (names.size() < 2) continue;
    CopperShort s{std::move(names), {}, members.front().second->position};
    for (const auto& m : members) s.labels.push_back(m.second->label);
    report.shorts.push_back(std::move(s));
  }
  for (const auto& [a, b] : copper.near_pairs) {
    const std::uint64_t ra = sets.find(copper.component_of[a]);
    const std::uint64_t rb = sets.find(copper.component_of[b]);
    if (ra == rb) continue;
    const CopperIsland& ia = copper.islands[a];
    const CopperIsland& ib = copper.islands[b];
    std::optional<Point> at;
    for (const Polygon& polygon : ia.polygons.polygons().polygons) {
      for (const kv_geom::Contour& ring : polygon.rings()) {
        for (const Point& q : ring.points) {
          if (ib.polygons.point_within(q, NEAR_TOUCH_NM)) {
            at = q;
            break;
          }
        }
        if (at) break;
      }
      if (at) break;
    }
    if (!at) at = ia.polygons.bounds()->center();
    report.near_touches.push_back({names_of(ra), names_of(rb), *at, ia.layer});
  }
  return report;
}

GerberResult<std::vector<NetPoint>> pad_points(const GerberImage& image, std::uint32_t layer,
                                               kv_geom::ArcTolerance tol) {
  std::vector<NetPoint> out;
  for (const ImageObject& object : image.objects) {
    if (object.kind != ObjectKind::Flash) continue;
    static const AttributeSet NONE;
    const AttributeSet& attributes = object.attribute_set < image.attribute_sets.size()
                                         ? image.attribute_sets[object.attribute_set]
                                         : NONE;
    const X2Attribute* net = nullptr;
    for (const X2Attribute& a : attributes) {
      if (a.name == ".N") {
        net = &a;
        break;
      }
    }
    if (!net) continue;
    FlashCache cache;
    auto shape = object_geometry(image, object, tol, cache);
    if (!shape) return std::unexpected(shape.error());
    Point position = object.position;
    if (!kv_geom::rings_contain_point(*shape, position)) {
      auto inner = kv_geom::interior_point(*shape);
      if (!inner) return std::unexpected(GerberError::geometry(inner.error()));
      if (!*inner) continue;
      position = **inner;
    }
    NetPoint p;
    p.net = net->values.empty() ? std::string() : net->values[0];
    if (auto pin = find_pin_attribute(attributes)) {
      p.label = pin->component + "-" + pin->pin;
      p.pin = std::pair(pin->component, pin->pin);
    } else {
      const std::optional<AperFunction> function = object_aper_function(image, object);
      p.label = (function ? function->text() : std::string("pad")) + " at (" +
                kv_model::plain_decimal(static_cast<double>(object.position.x) / 1e6) + " mm, " +
                kv_model::plain_decimal(static_cast<double>(object.position.y) / 1e6) + " mm)";
    }
    p.access = NetPointAccess::on(layer);
    p.position = position;
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace kv_gerber
