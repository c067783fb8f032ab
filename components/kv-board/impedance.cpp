#include "kv-board/impedance.hpp"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "kv-board/impedance/field.hpp"
#include "kv-fabs/impedance.hpp"
#include "kv-fabs/process.hpp"
#include "kv-model/layers.hpp"
#include "kv-model/text.hpp"

namespace kv_board {

namespace {

constexpr double TYPICAL_ER = 4.5;
constexpr double MASK_OVER_COPPER = 0.01524;
constexpr double MASK_OVER_LAMINATE = 0.03048;
constexpr double MASK_ER = 3.8;
constexpr double LARGEST = 50;
constexpr double LIGHT_MM_PER_PS = 0.299792458;
constexpr double FREE_SPACE_OHMS = 376.730313668;

using kv_model::plain_decimal;

// Numbers in messages: the shortest text that reads back, and the words a
// rejected non-finite value is shown with.
std::string number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return plain_decimal(x);
}

std::string layer_name(CopperCode code) {
  return std::string(copper_layer_name(code));
}

std::optional<CopperCode> copper_code(std::string_view name) {
  const auto layer = kv_model::CopperLayer::parse(name);
  if (!layer) return std::nullopt;
  return static_cast<CopperCode>(layer->value());
}

double round_um(double x) {
  return std::round(x * 1000) / 1000;
}

// ---- SipHash-1-3 with an all-zero key ----

class SipHash13 {
 public:
  void add_u64(std::uint64_t m) {
    for (int i = 0; i < 8; ++i) add_byte(static_cast<std::uint8_t>(m >> (8 * i)));
  }
  void add_f64(double x) { add_u64(std::bit_cast<std::uint64_t>(x)); }
  void add_byte(std::uint8_t b) {
    tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }
  std::uint64_t finish() {
    const std::uint64_t b = tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56);
    compress(b);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

// ---- the field cache ----

struct FieldCache {
  std::mutex lock;
  bool broken = false;  // an internal failure happened while the lock was held
  std::unordered_map<std::uint64_t, std::pair<double, double>> entries;
};

FieldCache& field_cache() {
  static FieldCache cache;
  return cache;
}

std::optional<std::pair<double, double>> cache_lookup(std::uint64_t digest) {
  FieldCache& c = field_cache();
  std::lock_guard guard(c.lock);
  if (c.broken) return std::nullopt;
  const auto it = c.entries.find(digest);
  if (it == c.entries.end()) return std::nullopt;
  return it->second;
}

void cache_store(std::uint64_t digest, std::pair<double, double> value) {
  FieldCache& c = field_cache();
  std::lock_guard guard(c.lock);
  if (c.broken) return;
  try {
    if (c.entries.size() > 4096) c.entries.clear();
    c.entries.insert_or_assign(digest, value);
  } catch (...) {
    c.broken = true;
  }
}

double total_thickness(const std::vector<DielectricSlab>& slabs) {
  double h = 0;
  for (const auto& s : slabs) h += s.thickness;
  return h;
}

FieldModel build_field_model(const ImpedanceStackup& st, const TraceLayer& layer,
                             const FieldTrack& track, FieldMode mode) {
  FieldModel m;
  const double hb = total_thickness(layer.below);
  const double w = track.width;
  const double tc = layer.copper;
  const double e = std::clamp(st.etch, 0.0, 0.9 * w);
  const int n = e > 0 ? 4 : 1;
  const bool pair = track.pair_gap.has_value();
  const double xl = pair ? *track.pair_gap / 2 : 0.0;
  const double xr = pair ? *track.pair_gap / 2 + w : w / 2;
  const std::optional<double> xg =
      track.coplanar_gap ? std::optional<double>(xr + *track.coplanar_gap) : std::nullopt;
  const double x_outer = xg.value_or(xr);
  const double width = x_outer + 15 * std::max(hb, w) + 1;
  for (int j = 0; j < n; ++j) {
    const double d = (e / 2) * (j + 0.5) / n;
    const double y0 = hb + tc * j / n, y1 = hb + tc * (j + 1) / n;
    m.signal.push_back({pair ? xl + d : 0.0, xr - d, y0, y1});
    if (xg) m.grounds.push_back({*xg + d, width, y0, y1});
  }
  double y = 0;
  for (const auto& s : layer.below) {
    m.dielectrics.push_back({0, width, y, y + s.thickness, s.er});
    y += s.thickness;
  }
  double height = 0;
  if (!layer.above.empty()) {
    double top = hb;
    for (std::size_t k = 0; k < layer.above.size(); ++k) {
      const auto& s = layer.above[k];
      const double y0 = top;
      top = (k == 0 ? hb + tc : top) + s.thickness;
      m.dielectrics.push_back({0, width, y0, top, s.er});
    }
    height = top;
    m.top_plane = true;
  } else {
    height = hb + tc + 15 * std::max(hb, w) + 1;
    if (st.mask.present) {
      m.dielectrics.push_back({0, width, hb, hb + st.mask.over_laminate, st.mask.er});
      const double oc = st.mask.over_copper;
      for (const auto* list : {&m.signal, &m.grounds})
        for (const auto& b : *list)
          m.dielectrics.push_back(
              {std::max(b.x0 - oc, 0.0), std::min(b.x1 + oc, width), b.y0, b.y1 + oc, st.mask.er});
    }
  }
  m.width = width;
  m.height = height;
  m.odd = mode == FieldMode::Odd;

  double smallest = std::min(w, 4 * hb);
  if (tc > 0) smallest = std::min(smallest, tc);
  if (track.pair_gap) smallest = std::min(smallest, *track.pair_gap);
  if (track.coplanar_gap) smallest = std::min(smallest, *track.coplanar_gap);
  if (layer.above.empty() && st.mask.present) {
    if (st.mask.over_copper > 0) smallest = std::min(smallest, st.mask.over_copper);
    if (st.mask.over_laminate > 0) smallest = std::min(smallest, st.mask.over_laminate);
  }
  for (const auto* list : {&layer.below, &layer.above})
    for (const auto& s : *list)
      if (s.thickness > 0) smallest = std::min(smallest, s.thickness);
  m.h0 = std::min(0.05, std::max(0.0005, smallest / 3));
  return m;
}

std::uint64_t model_digest(const FieldModel& m) {
  SipHash13 h;
  h.add_f64(m.width);
  h.add_f64(m.height);
  h.add_f64(m.h0);
  for (const auto& d : m.dielectrics) {
    h.add_f64(d.x0);
    h.add_f64(d.x1);
    h.add_f64(d.y0);
    h.add_f64(d.y1);
    h.add_f64(d.er);
  }
  for (const auto* list : {&m.signal, &m.grounds})
    for (const auto& b : *list) {
      h.add_f64(b.x0);
      h.add_f64(b.x1);
      h.add_f64(b.y0);
      h.add_f64(b.y1);
    }
  h.add_byte(m.top_plane ? 1 : 0);
  h.add_byte(m.odd ? 1 : 0);
  h.add_u64(m.signal.size());
  return h.finish();
}

const TraceLayer* find_layer(const ImpedanceStackup& st, CopperCode layer) {
  for (const auto& l : st.layers)
    if (l.layer == layer) return &l;
  return nullptr;
}

FieldTrack field_track(const TraceLine& line) {
  return {line.width, line.gap, line.ground};
}

}  // namespace

// ---- stack-up ----

ImpedanceStackup stackup_impedance_model(const kv_fabs::Stackup& s) {
  ImpedanceStackup out;
  if (!s.verified)
    out.notes.push_back(s.name + ": " +
                        s.note.value_or("derived by Korvane, not published by the fab"));
  if (std::any_of(s.layers.begin(), s.layers.end(), [](const kv_fabs::StackLayer& l) {
        return l.kind != kv_fabs::LayerKind::Copper && !l.er;
      }))
    out.notes.push_back("εr " + plain_decimal(TYPICAL_ER) + " (typical FR-4) where " + s.name +
                        " gives none");
  if (!s.mask) {
    out.notes.push_back(
        "a typical solder mask (JLCPCB's: 0.6 mil over copper, 1.2 mil over laminate, εr 3.8): " +
        s.name + " gives none");
    out.mask = {true, MASK_OVER_COPPER, MASK_OVER_LAMINATE, MASK_ER};
  } else {
    if (!s.mask->er)
      out.notes.push_back("solder mask εr " + plain_decimal(MASK_ER) +
                          " (JLCPCB's figure): " + s.name + " gives none");
    if (!s.mask->over_laminate)
      out.notes.push_back("solder mask over laminate as thick as over copper (" +
                          plain_decimal(s.mask->over_copper) + " mm): " + s.name +
                          " gives no figure");
    out.mask = {true, s.mask->over_copper, s.mask->over_laminate.value_or(s.mask->over_copper),
                s.mask->er.value_or(MASK_ER)};
  }
  out.etch = s.trace ? s.trace->etch : 0.0;
  const double* outer_thickness =
      s.trace && s.trace->outer_thickness ? &*s.trace->outer_thickness : nullptr;

  struct Copper {
    std::size_t pos;
    CopperCode code;
  };
  std::vector<Copper> copper;
  for (std::size_t i = 0; i < s.layers.size(); ++i) {
    const auto& l = s.layers[i];
    if (l.kind != kv_fabs::LayerKind::Copper || !l.layer) continue;
    if (const auto code = copper_code(*l.layer)) copper.push_back({i, *code});
  }
  for (std::size_t k = 0; k < copper.size(); ++k) {
    const bool has_prev = k > 0, has_next = k + 1 < copper.size();
    if (!has_prev && !has_next) continue;
    const bool outer = !has_prev || !has_next;
    const auto& me = s.layers[copper[k].pos];
    const auto slabs = [&](std::size_t from, std::size_t to, bool reversed) {
      std::vector<DielectricSlab> list;
      for (std::size_t i = from + 1; i < to; ++i) {
        const auto& l = s.layers[i];
        const std::optional<double> trace = outer ? l.outer_trace : l.inner_trace;
        list.push_back({l.material, trace.value_or(l.thickness), l.er.value_or(TYPICAL_ER)});
      }
      if (reversed) std::reverse(list.begin(), list.end());
      return list;
    };
    TraceLayer t;
    t.layer = copper[k].code;
    t.copper = outer && outer_thickness ? *outer_thickness : me.thickness;
    const std::size_t pos = copper[k].pos;
    if (!has_prev) {
      t.planes = {copper[k + 1].code};
      t.below = slabs(pos, copper[k + 1].pos, true);
    } else if (!has_next) {
      t.planes = {copper[k - 1].code};
      t.below = slabs(copper[k - 1].pos, pos, false);
    } else {
      const bool core_after = s.layers[pos + 1].kind == kv_fabs::LayerKind::Core;
      const bool core_before = s.layers[pos - 1].kind == kv_fabs::LayerKind::Core;
      if (core_after || !core_before) {
        t.planes = {copper[k + 1].code, copper[k - 1].code};
        t.below = slabs(pos, copper[k + 1].pos, true);
        t.above = slabs(copper[k - 1].pos, pos, true);
      } else {
        t.planes = {copper[k - 1].code, copper[k + 1].code};
        t.below = slabs(copper[k - 1].pos, pos, false);
        t.above = slabs(pos, copper[k + 1].pos, false);
      }
    }
    out.layers.push_back(std::move(t));
  }
  out.id = s.id;
  out.name = s.name;
  out.verified = s.verified;
  return out;
}

namespace {

ImpedanceStackup derived_stackup(const BuiltBoard& board) {
  ImpedanceStackup out;
  struct Copper {
    std::size_t pos;
    CopperCode code;
    double thickness;
  };
  std::vector<Copper> copper;
  for (std::size_t i = 0; i < board.stackup.size(); ++i) {
    const auto& e = board.stackup[i];
    if (e.kind.kind == StackKind::Kind::Copper && e.kind.layer <= B_CU)
      copper.push_back({i, e.kind.layer, static_cast<double>(e.thickness) / 1e6});
  }
  const auto slabs = [&](std::size_t from, std::size_t to) {
    std::vector<DielectricSlab> list;
    for (std::size_t i = from + 1; i < to; ++i)
      if (board.stackup[i].kind.kind == StackKind::Kind::Dielectric)
        list.push_back(
            {std::nullopt, static_cast<double>(board.stackup[i].thickness) / 1e6, TYPICAL_ER});
    return list;
  };
  for (std::size_t k = 0; k < copper.size(); ++k) {
    const bool has_prev = k > 0, has_next = k + 1 < copper.size();
    if (!has_prev && !has_next) continue;
    TraceLayer t;
    t.layer = copper[k].code;
    t.copper = copper[k].thickness;
    if (!has_prev) {
      t.planes = {copper[k + 1].code};
      t.below = slabs(copper[k].pos, copper[k + 1].pos);
    } else if (!has_next) {
      t.planes = {copper[k - 1].code};
      t.below = slabs(copper[k - 1].pos, copper[k].pos);
    } else {
      t.planes = {copper[k + 1].code, copper[k - 1].code};
      t.below = slabs(copper[k].pos, copper[k + 1].pos);
      t.above = slabs(copper[k - 1].pos, copper[k].pos);
    }
    out.layers.push_back(std::move(t));
  }
  out.id = "nominal";
  out.name = std::to_string(board.copper_layers.size()) + "-layer, " +
             plain_decimal(static_cast<double>(board.thickness) / 1e6) + " mm (nominal)";
  const auto& ref = board.process.process;
  std::string house = ref.profile ? ref.profile->name : std::string();
  if (ref.process) house += " " + ref.process->name;
  out.notes.push_back(house +
                      " publishes no stackup for this board, so the dielectric is shared equally "
                      "between the copper layers, at εr " +
                      plain_decimal(TYPICAL_ER) + " (typical FR-4)");
  out.notes.push_back(
      "a typical solder mask (JLCPCB's: 0.6 mil over copper, 1.2 mil over laminate, εr 3.8)");
  out.mask = {true, MASK_OVER_COPPER, MASK_OVER_LAMINATE, MASK_ER};
  out.etch = 0;
  out.verified = false;
  return out;
}

}  // namespace

ImpedanceStackup impedance_stackup(const BuiltBoard& board) {
  std::optional<kv_fabs::Stackup> published;
  if (board.process.process.process)
    published = kv_fabs::stackup_for(board.process.process, board.process.options);
  ImpedanceStackup out = published ? stackup_impedance_model(*published) : derived_stackup(board);
  std::erase_if(out.layers, [&](const TraceLayer& t) {
    return std::find(board.copper_layers.begin(), board.copper_layers.end(), t.layer) ==
           board.copper_layers.end();
  });
  return out;
}

// ---- field impedance ----

FieldResult field_impedance(const ImpedanceStackup& stackup, const TraceLayer& layer,
                            const FieldTrack& track, FieldMode mode) {
  const FieldModel m = build_field_model(stackup, layer, track, mode);
  const std::uint64_t digest = model_digest(m);
  std::pair<double, double> cc;
  if (const auto hit = cache_lookup(digest)) {
    cc = *hit;
  } else {
    // The two refinements are independent: solve them side by side.
    std::pair<double, double> coarse, fine;
    tbb::parallel_invoke([&] { coarse = solve_field_model(m, 1); },
                         [&] { fine = solve_field_model(m, 2); });
    const auto [c1, c01] = coarse;
    const auto [c2, c02] = fine;
    bool thick = true;
    for (const auto* list : {&m.signal, &m.grounds})
      for (const auto& b : *list)
        if (!(b.y0 < b.y1)) thick = false;
    const double q = thick ? 1.5 : 1.0;
    cc = {c2 + (c2 - c1) / q, c02 + (c02 - c01) / q};
    cache_store(digest, cc);
  }
  const double k = mode == FieldMode::Single ? 2.0 : 1.0;
  return {FREE_SPACE_OHMS / std::sqrt(k * cc.first * k * cc.second), cc.first / cc.second};
}

FieldModel impedance_field_model(const ImpedanceStackup& stackup, const TraceLayer& layer,
                                 const FieldTrack& track, FieldMode mode) {
  return build_field_model(stackup, layer, track, mode);
}

std::size_t field_cache_size() {
  FieldCache& c = field_cache();
  std::lock_guard guard(c.lock);
  return c.entries.size();
}

void clear_field_cache() {
  FieldCache& c = field_cache();
  std::lock_guard guard(c.lock);
  c.entries.clear();
}

// ---- trace impedance ----

std::expected<void, std::string> check_trace_line(const TraceLine& line) {
  const auto bad = [](double x) { return !std::isfinite(x) || !(x > 0); };
  if (bad(line.width))
    return std::unexpected("A track can't be " + number_text(line.width) + " mm wide.");
  if (line.gap && bad(*line.gap))
    return std::unexpected("A pair's tracks can't be " + number_text(*line.gap) + " mm apart.");
  if (line.ground && bad(*line.ground))
    return std::unexpected("Ground copper can't be " + number_text(*line.ground) +
                           " mm from the track.");
  if (line.width > LARGEST || (line.gap && *line.gap > LARGEST) ||
      (line.ground && *line.ground > LARGEST))
    return std::unexpected(std::string("Keep widths and gaps under 50 mm."));
  return {};
}

std::expected<double, std::string> line_impedance(const ImpedanceStackup& stackup,
                                                  const TraceLine& line) {
  if (auto ok = check_trace_line(line); !ok) return std::unexpected(ok.error());
  const TraceLayer* layer = find_layer(stackup, line.layer);
  if (!layer) return std::unexpected(layer_name(line.layer) + " has no plane next to it.");
  if (line.gap)
    return 2 * field_impedance(stackup, *layer, field_track(line), FieldMode::Odd).impedance;
  return field_impedance(stackup, *layer, field_track(line), FieldMode::Single).impedance;
}

std::expected<TraceImpedance, std::string> trace_impedance(const ImpedanceStackup& stackup,
                                                           const TraceLine& line) {
  if (auto ok = check_trace_line(line); !ok) return std::unexpected(ok.error());
  const TraceLayer* layer = find_layer(stackup, line.layer);
  if (!layer)
    return std::unexpected(layer_name(line.layer) +
                           " has no plane next to it on this board, so its tracks have no "
                           "defined impedance.");
  TraceImpedance out;
  out.line = line;
  const std::string kind = layer->above.empty() ? "microstrip" : "stripline";
  out.structure =
      std::string(line.ground ? "coplanar " : "") + (line.gap ? "edge-coupled " : "") + kind;
  if (line.gap) {
    const FieldResult odd = field_impedance(stackup, *layer, field_track(line), FieldMode::Odd);
    const FieldResult even = field_impedance(stackup, *layer, field_track(line), FieldMode::Even);
    out.z_odd = odd.impedance;
    out.z_even = even.impedance;
    out.z = 2 * odd.impedance;
    out.z_common = even.impedance / 2;
    out.eeff = odd.eeff;
    out.eeff_even = even.eeff;
  } else {
    const FieldResult r = field_impedance(stackup, *layer, field_track(line), FieldMode::Single);
    out.z = r.impedance;
    out.eeff = r.eeff;
  }
  out.delay = std::sqrt(out.eeff) / LIGHT_MM_PER_PS;
  return out;
}

// ---- width and gap searches ----

namespace {

// The value found, none when the walk finds no bracket, or a message of the
// evaluation.
template <class Eval>
std::expected<std::optional<double>, std::string> search(double lo, double hi, double x0,
                                                         double target, Eval eval) {
  const auto err = [&](double x) -> std::expected<double, std::string> {
    auto z = eval(x);
    if (!z) return std::unexpected(z.error());
    return *z - target;
  };
  auto e0r = err(x0);
  if (!e0r) return std::unexpected(e0r.error());
  const double e0 = *e0r;
  if (std::abs(e0) <= 0.001 * target) return x0;
  const double x1 = std::min(1.1 * x0, hi);
  auto e1r = err(x1);
  if (!e1r) return std::unexpected(e1r.error());
  const double e1 = *e1r;
  const bool grow = (e0 >= 0) != (e1 > e0 || x1 <= x0);
  double x = x0, e = e0;
  std::optional<std::pair<double, double>> bracket;
  double ex = 0, exn = 0;
  for (int step = 0; step < 24; ++step) {
    const double xn = grow ? std::min(x * 1.5, hi) : std::max(x / 1.5, lo);
    if (xn == x) break;
    auto en = err(xn);
    if (!en) return std::unexpected(en.error());
    if (e * *en <= 0) {
      bracket = {x, xn};
      ex = e;
      exn = *en;
      break;
    }
    x = xn;
    e = *en;
  }
  if (!bracket) return std::optional<double>();
  double a = std::log(bracket->first), ea = ex;
  double b = std::log(bracket->second), eb = exn;
  const double tol = 0.0002 * target;
  int k = 0;
  for (int it = 0; it < 40; ++it) {
    const double m = (a * eb - ea * b) / (eb - ea);
    const double xm = std::exp(m);
    auto emr = err(xm);
    if (!emr) return std::unexpected(emr.error());
    const double em = *emr;
    if (std::abs(em) <= tol || std::abs(b - a) < 1e-7) return xm;
    if (eb * em < 0) {
      a = b;
      ea = eb;
      k = 0;
    } else {
      ++k;
      if (k >= 2) ea /= 2;
    }
    b = m;
    eb = em;
  }
  return std::exp((a + b) / 2);
}

}  // namespace

std::expected<TraceImpedance, std::string> solve_track_width(const ImpedanceStackup& stackup,
                                                             const TraceLine& line, double target) {
  const TraceLayer* layer = find_layer(stackup, line.layer);
  if (!layer) return std::unexpected(layer_name(line.layer) + " has no plane next to it.");
  double h = 0, series = 0;
  for (const auto& s : layer->below) {
    h += s.thickness;
    series += s.thickness / s.er;
  }
  const double er = h / series;
  const auto closed = line.gap ? kv_fabs::solve_pair_width(target, *line.gap, h, layer->copper, er)
                               : kv_fabs::solve_microstrip_width(target, h, layer->copper, er);
  double guess = closed && std::isfinite(*closed) ? *closed : h;
  if (!std::isfinite(guess)) guess = 0.02;
  guess = std::clamp(std::clamp(guess, 0.02, 10.0), 0.01, 20.0);
  TraceLine trial = line;
  const auto found = search(0.01, 20.0, guess, target, [&](double w) {
    trial.width = w;
    return line_impedance(stackup, trial);
  });
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    std::string suffix;
    if (line.gap)
      suffix = " with tracks " + plain_decimal(round_um(*line.gap)) + " mm apart: try another gap";
    else if (line.ground)
      suffix = " with ground " + plain_decimal(round_um(*line.ground)) + " mm beside it";
    return std::unexpected("No track width makes " + plain_decimal(target) + " Ω on " +
                           layer_name(line.layer) + suffix + ".");
  }
  trial.width = **found;
  return trace_impedance(stackup, trial);
}

std::expected<TraceImpedance, std::string> solve_pair_gap(const ImpedanceStackup& stackup,
                                                          const TraceLine& line, double target) {
  double guess = line.gap.value_or(line.width);
  guess = std::clamp(guess, 0.02, 20.0);  // NaN stays NaN and fails validation
  TraceLine trial = line;
  const auto found = search(0.02, 20.0, guess, target, [&](double g) {
    trial.gap = g;
    return line_impedance(stackup, trial);
  });
  if (!found) return std::unexpected(found.error());
  if (!*found)
    return std::unexpected("No gap makes " + plain_decimal(target) + " Ω with " +
                           plain_decimal(round_um(line.width)) + " mm tracks on " +
                           layer_name(line.layer) + ": change the width.");
  trial.gap = **found;
  return trace_impedance(stackup, trial);
}

// ---- presets and check targets ----

const std::vector<ImpedancePreset>& impedance_presets() {
  static const std::vector<ImpedancePreset> table{
      {"usb2", "USB 2.0", "USB 2.0 data pairs (D+ and D\u2212): 90 \u03a9 differential, \u00b115%",
       90, true},
      {"diff100", "100 \u03a9 differential", "Ethernet, LVDS, HDMI and MIPI pairs", 100, true},
      {"rf50", "50 \u03a9 single-ended", "RF: antennas, RF modules and SMA or U.FL connectors", 50,
       false},
  };
  return table;
}

std::expected<TargetSizing, std::string> size_for_target(const ImpedanceStackup& stackup,
                                                         const TraceLine& line, double target,
                                                         double recommended_width) {
  const auto solved = solve_track_width(stackup, line, target);
  if (!solved) return std::unexpected(solved.error());
  const double w1 = round_um(solved->line.width);
  const double w = recommended_width;
  if (!line.gap || w1 >= w) {
    TraceLine sized = line;
    sized.width = w1;
    auto report = trace_impedance(stackup, sized);
    if (!report) return std::unexpected(report.error());
    TargetSizing out{std::move(*report), std::nullopt};
    if (w > w1)
      out.note = plain_decimal(w1) + " mm is under the process's recommended " + plain_decimal(w) +
                 " mm track: ask the fab, or choose a thicker dielectric.";
    return out;
  }
  TraceLine wider = line;
  wider.width = w;
  const auto gap = solve_pair_gap(stackup, wider, target);
  if (!gap) return std::unexpected(gap.error());
  wider.gap = round_um(*gap->line.gap);
  auto report = trace_impedance(stackup, wider);
  if (!report) return std::unexpected(report.error());
  return TargetSizing{std::move(*report),
                      "At " + plain_decimal(*line.gap) + " mm apart the tracks would be " +
                          plain_decimal(w1) + " mm, under the process's recommended " +
                          plain_decimal(w) + " mm, so they're " + plain_decimal(w) + " mm and " +
                          plain_decimal(*wider.gap) + " mm apart."};
}

namespace {
double ceil_um(double x) {
  return std::ceil(x * 1000 - 1e-6) / 1000;
}
}  // namespace

std::optional<PresetOption> preset_sizing(const ImpedanceStackup& stackup,
                                          const ImpedancePreset& preset, const TraceLayer& layer,
                                          bool coplanar, double recommended_width, double clearance,
                                          const PourFunction& pour) {
  const std::optional<double> poured = pour ? pour(layer.layer) : std::nullopt;
  TraceLine line;
  line.layer = layer.layer;
  if (coplanar) line.ground = ceil_um(std::max(poured.value_or(0.3), clearance));
  if (preset.pair) line.gap = ceil_um(std::max(clearance, 0.127));
  auto sized = size_for_target(stackup, line, preset.target, recommended_width);
  if (!sized) return std::nullopt;
  PresetOption out{std::move(sized->impedance), std::move(sized->note), false};
  const std::string name = layer_name(layer.layer);
  const double width = out.impedance.line.width;
  if (poured) {
    out.recommended = coplanar;
    if (!coplanar && !out.note)
      out.note =
          name + "'s pour runs beside the tracks, which lowers this: use the coplanar sizes.";
  } else if (!coplanar) {
    out.recommended = width <= 1;
    if (width > 1 && !out.note)
      out.note = plain_decimal(width) + " mm is wide: " + name +
                 " is far from its plane. Pour ground beside the tracks instead.";
  } else {
    out.recommended = width > 1;
    if (!out.note)
      out.note = "Pour ground on " + name + " " + plain_decimal(*line.ground) +
                 " mm beside the tracks (the class's clearance) for this.";
  }
  return out;
}

std::vector<PresetReport> preset_sizings(const ImpedanceStackup& stackup, double recommended_width,
                                         double clearance, const PourFunction& pour) {
  struct Item {
    std::size_t preset;
    const TraceLayer* layer;
    bool coplanar;
  };
  const auto& presets = impedance_presets();
  std::vector<Item> items;
  for (std::size_t p = 0; p < presets.size(); ++p)
    for (const auto& layer : stackup.layers) {
      items.push_back({p, &layer, false});
      items.push_back({p, &layer, true});
    }
  std::vector<std::optional<PresetOption>> results(items.size());
  tbb::parallel_for(std::size_t{0}, items.size(), [&](std::size_t i) {
    results[i] = preset_sizing(stackup, presets[items[i].preset], *items[i].layer,
                               items[i].coplanar, recommended_width, clearance, pour);
  });
  std::vector<PresetReport> out;
  for (const auto& p : presets) out.push_back({p.id, p.name, p.target, p.pair, p.about, {}});
  for (std::size_t i = 0; i < items.size(); ++i)
    if (results[i]) out[items[i].preset].options.push_back(std::move(*results[i]));
  return out;
}

namespace {
bool holds_usb(std::string_view text) {
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    const auto lower = [&](std::size_t k) {
      const char c = text[i + k];
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(0) == 'u' && lower(1) == 's' && lower(2) == 'b') return true;
  }
  return false;
}
}  // namespace

std::optional<ClassTarget> class_impedance_target(const BuiltBoard& board, std::size_t net_class) {
  const BoardNetClass& c = board.classes.at(net_class);
  if (!c.pair) {
    if (c.impedance) return ClassTarget{*c.impedance, std::nullopt};
    return std::nullopt;
  }
  if (c.pair_impedance) return ClassTarget{*c.pair_impedance, std::nullopt};
  bool usb = holds_usb(c.name);
  for (std::size_t n = 0; !usb && n < board.nets.size(); ++n)
    usb = board.nets[n].net_class == net_class && holds_usb(board.nets[n].name);
  if (usb)
    return ClassTarget{90, std::string("USB 2.0's 90 \u03a9, as its nets' names say; the class "
                                       "sets none")};
  return std::nullopt;
}

std::vector<CopperCode> class_track_layers(const BuiltBoard& board, std::size_t net_class) {
  std::vector<CopperCode> out;
  for (const auto& t : board.tracks)
    if (t.net < board.nets.size() && board.nets[t.net].net_class == net_class)
      out.push_back(t.layer);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<double> pour_clearance(const BuiltBoard& board, CopperCode layer,
                                     std::size_t net_class) {
  const BoardNetClass& c = board.classes.at(net_class);
  const double c1 = c.clearance ? static_cast<double>(*c.clearance) / 1e6 : 0.0;
  const double c2 = static_cast<double>(board.recommended.clearance) / 1e6;
  std::optional<double> best;
  for (const auto& z : board.zones) {
    if (std::find(z.layers.begin(), z.layers.end(), layer) == z.layers.end()) continue;
    if (z.net >= board.nets.size() || board.nets[z.net].net_class == net_class) continue;
    const double v = std::max({static_cast<double>(z.clearance) / 1e6, c1, c2});
    if (!best || v < *best) best = v;
  }
  return best;
}

// ---- JSON ----

void write_trace_line(kv_json::Sink& sink, const TraceLine& line) {
  sink.begin_object();
  sink.key("layer");
  sink.string(copper_layer_name(line.layer));
  sink.key("width");
  sink.f64(line.width);
  if (line.gap) {
    sink.key("gap");
    sink.f64(*line.gap);
  }
  if (line.ground) {
    sink.key("ground");
    sink.f64(*line.ground);
  }
  sink.end_object();
}

void write_trace_impedance(kv_json::Sink& sink, const TraceImpedance& r) {
  sink.begin_object();
  sink.key("line");
  write_trace_line(sink, r.line);
  sink.key("structure");
  sink.string(r.structure);
  sink.key("z");
  sink.f64(r.z);
  const auto optional = [&](const char* key, const std::optional<double>& v) {
    if (!v) return;
    sink.key(key);
    sink.f64(*v);
  };
  optional("zOdd", r.z_odd);
  optional("zEven", r.z_even);
  optional("zCommon", r.z_common);
  sink.key("eeff");
  sink.f64(r.eeff);
  optional("eeffEven", r.eeff_even);
  sink.key("delay");
  sink.f64(r.delay);
  sink.end_object();
}

void write_preset_report(kv_json::Sink& sink, const PresetReport& r) {
  sink.begin_object();
  sink.key("id");
  sink.string(r.id);
  sink.key("name");
  sink.string(r.name);
  sink.key("target");
  sink.f64(r.target);
  sink.key("pair");
  sink.boolean(r.pair);
  sink.key("about");
  sink.string(r.about);
  sink.key("options");
  sink.begin_array();
  for (const auto& o : r.options) {
    sink.begin_object();
    sink.key("impedance");
    write_trace_impedance(sink, o.impedance);
    sink.key("recommended");
    sink.boolean(o.recommended);
    if (o.note) {
      sink.key("note");
      sink.string(*o.note);
    }
    sink.end_object();
  }
  sink.end_array();
  sink.end_object();
}

}  // namespace kv_board
