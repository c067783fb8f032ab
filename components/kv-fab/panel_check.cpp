#include "kv-fab/panel_check.hpp"

#include <algorithm>
#include <cmath>

#include "kv-board/outline.hpp"
#include "kv-fab/text.hpp"

namespace kv_fab {

namespace {

std::string mm2(double v) { return format_decimal(v, 2); }
bool below(double v, double limit) { return v < limit - PANEL_EPSILON; }
bool above(double v, double limit) { return v > limit + PANEL_EPSILON; }

const char* side_name(std::size_t k) {
  static const char* const NAMES[4] = {"left", "right", "bottom", "top"};
  return NAMES[k];
}

std::array<bool, 4> shared_sides(const PanelSpec& s) {
  const bool lr = s.columns >= 2 || s.rails.sides == RailSides::LeftRight ||
                  s.rails.sides == RailSides::All;
  const bool tb = s.rows >= 2 || s.rails.sides == RailSides::TopBottom ||
                  s.rails.sides == RailSides::All;
  return {lr, lr, tb, tb};
}

bool outside_range(double v, const kv_fabs::CitedRange& r) {
  return (r.min && below(v, *r.min)) || (r.max && above(v, *r.max));
}

std::string join_with(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::pair<double, double> sorted(double a, double b) { return {std::min(a, b), std::max(a, b)}; }

}  // namespace

std::vector<std::string> services_with_separation(const std::optional<kv_fabs::Assembly>& assembly,
                                                  const kv_fabs::Service& chosen,
                                                  kv_fabs::Separation separation) {
  std::vector<std::string> out;
  if (!assembly) return out;
  for (const auto& s : assembly->services) {
    if (s.id == chosen.id) continue;
    if (std::find(s.separations.begin(), s.separations.end(), separation) != s.separations.end())
      out.push_back(s.name);
  }
  return out;
}

std::vector<std::string> single_tab_boards(const std::vector<PanelCopy>& boards,
                                           const std::vector<std::uint64_t>& tabs) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < std::min(boards.size(), tabs.size()); ++i)
    if (tabs[i] == 1) out.push_back(std::to_string(boards[i].number));
  return out;
}

std::vector<PanelFinding> check_panel(const Panel& panel, const kv_board::BuiltBoard& board,
                                      const kv_fabs::Profile& profile,
                                      kv_fabs::ProcessRef process,
                                      const kv_fabs::Options& options,
                                      const kv_fabs::Service* service) {
  std::vector<PanelFinding> out;
  const auto add = [&](bool advisory, std::string message) {
    out.push_back({advisory, std::move(message)});
  };
  for (const auto& w : panel.warnings) add(true, w);
  const std::string& fab = profile.name;
  const std::string fab_process = fab + " " + (process.process ? process.process->name : "");
  const auto rules = kv_fabs::rules_for(process, options);
  const kv_fabs::PanelRules* pr =
      profile.assembly && profile.assembly->panel ? &*profile.assembly->panel : nullptr;
  const auto& spec = panel.spec;
  const auto shared = shared_sides(spec);
  const double W = panel.size[0], H = panel.size[1];
  const std::string panel_size = mm2(W) + " x " + mm2(H);
  const bool vscore = std::holds_alternative<VScore>(spec.separation);

  if (vscore) {
    if (const auto c = rules.get("vscoreClearance")) {
      for (std::size_t k = 0; k < 4; ++k) {
        const double m = panel.copper_margins[k];
        if (shared[k] && below(m, *c))
          add(false, "The board's copper comes within " + mm2(std::max(m, 0.0)) + " mm of its " +
                         side_name(k) + " edge, which is V-scored, and " + fab + " keeps copper " +
                         mm2(*c) + " mm from a V-score: keep the copper back, or use mouse bites.");
      }
    } else {
      add(false, fab_process + " doesn't V-score: separate the boards with mouse bites.");
    }
    if (pr) {
      if (pr->vscore_thickness && outside_range(options.thickness, *pr->vscore_thickness))
        add(!pr->vscore_thickness->verified,
            fab + " V-scores boards " +
                format_length_range(pr->vscore_thickness->min, pr->vscore_thickness->max) +
                " thick, and these are " + mm2(options.thickness) + " mm: use mouse bites.");
      const auto [s, l] = sorted(W, H);
      if (pr->vscore_min_panel) {
        const auto [lo, hi] = sorted((*pr->vscore_min_panel)[0], (*pr->vscore_min_panel)[1]);
        if (below(s, lo) || below(l, hi))
          add(false, fab + " V-scores panels from " + mm2(lo) + " x " + mm2(hi) +
                         " mm, and this one is " + panel_size +
                         " mm: add boards or rails, or use mouse bites.");
      }
      if (pr->vscore_max_panel) {
        const auto [lo, hi] = sorted((*pr->vscore_max_panel)[0], (*pr->vscore_max_panel)[1]);
        if (above(s, lo) || above(l, hi))
          add(false, fab + " V-scores panels up to " + mm2(lo) + " x " + mm2(hi) +
                         " mm, and this one is " + panel_size + " mm.");
      }
      const auto [xs, ys] = vscore_positions(panel.vscores);
      if (pr->vscore_min_pitch) {
        std::optional<double> d;
        for (const auto* list : {&xs, &ys})
          for (std::size_t i = 1; i < list->size(); ++i) {
            const double gap = static_cast<double>((*list)[i] - (*list)[i - 1]) / 1e6;
            d = d ? std::min(*d, gap) : gap;
          }
        if (d && below(*d, *pr->vscore_min_pitch))
          add(false, fab + " needs V-score lines at least " + mm2(*pr->vscore_min_pitch) +
                         " mm apart, and two of these are " + mm2(*d) +
                         " mm apart: widen the rails or the boards.");
      }
      if (pr->vscore_max_lines) {
        const double n = pr->vscore_max_lines->value;
        const std::pair<const std::vector<Coord>*, const char*> dirs[] = {{&xs, "up"},
                                                                          {&ys, "across"}};
        for (const auto& [list, word] : dirs) {
          const auto k = list->size();
          if (static_cast<double>(k) > n + PANEL_EPSILON)
            add(!pr->vscore_max_lines->verified,
                fab + " V-scores at most " + shortest_decimal(n) + " lines each way, and " +
                    std::to_string(k) + " run " + word +
                    " this panel: use fewer boards, or mouse bites.");
        }
      }
    }
  } else {
    const auto& mb = std::get<MouseBites>(spec.separation);
    const double g = spec.spacing, h = mb.hole, p = mb.pitch, w = mb.tab_width;
    const auto slot = rules.get("npthSlotWidth");
    if (slot && below(g, *slot)) {
      add(false, fab_process + " mills gaps at least " + mm2(*slot) + " mm wide, and the boards are " +
                     mm2(g) + " mm apart.");
    } else if (pr && pr->board_spacing && below(g, *pr->board_spacing)) {
      add(true, fab + " asks for " + mm2(*pr->board_spacing) +
                    " mm between routed boards, and these are " + mm2(g) + " mm apart.");
    }
    if (const auto d = rules.get("npthDrill"); d && below(h, *d))
      add(false, fab_process + " drills non-plated holes from " + mm2(*d) +
                     " mm, and the mouse bites are " + mm2(h) + " mm.");
    if (pr && pr->mouse_bite_hole && outside_range(h, *pr->mouse_bite_hole))
      add(true, fab + " asks for mouse-bite holes " +
                    format_length_range(pr->mouse_bite_hole->min, pr->mouse_bite_hole->max) +
                    " across, and these are " + mm2(h) + " mm.");
    if (pr && pr->tab_min_width && below(w, pr->tab_min_width->value))
      add(!pr->tab_min_width->verified,
          fab + " needs tabs with mouse bites at least " + mm2(pr->tab_min_width->value) +
              " mm wide, so they don't break in handling, and these are " + mm2(w) +
              " mm: widen the tabs.");
    const double holes = std::floor((w - h) / p + 1e-9) + 1;
    if (holes < 5)
      add(true, "Each tab has " + std::to_string(static_cast<long long>(holes)) +
                    " mouse-bite holes, and fabs recommend at least five (JLCPCB: five to eight): "
                    "widen the tabs or close up the holes.");
    const double e = std::max(p - h, 0.0);
    if (pr && pr->mouse_bite_spacing) {
      const auto& r = *pr->mouse_bite_spacing;
      const bool under = r.min && below(e, *r.min);
      const bool over = r.max && above(e, *r.max);
      if (under || over)
        add(true, fab + " asks for " + format_length_range(r.min, r.max) +
                      " between mouse-bite holes, and these leave " + mm2(e) + " mm, so the tabs " +
                      (under ? "may break in handling" : "may not snap cleanly") +
                      ": change the pitch.");
    } else if (below(e, 0.3)) {
      add(true, "The mouse bites leave " + mm2(e) +
                    " mm between holes, and fabs keep at least 0.3 mm so the tabs hold through "
                    "assembly.");
    }
  }

  if (service) {
    const auto& sv = *service;
    const auto kind = vscore ? kv_fabs::Separation::VScore : kv_fabs::Separation::MouseBites;
    const auto others = services_with_separation(profile.assembly, sv, kind);
    if (sv.separations.empty()) {
      add(false, fab + "'s " + sv.name + " assembles single boards only: order the boards "
                     "unpanelized" + (others.empty() ? "" : ", or use " + join_with(others, " or ")) +
                     ".");
    } else if (std::find(sv.separations.begin(), sv.separations.end(), kind) ==
               sv.separations.end()) {
      std::vector<std::string> kinds;
      for (const auto s : sv.separations)
        kinds.push_back(s == kv_fabs::Separation::MouseBites ? "mouse-bite" : "V-scored");
      const std::string method =
          sv.separations.front() == kv_fabs::Separation::VScore ? "V-scores" : "mouse bites";
      add(false, fab + "'s " + sv.name + " takes " + join_with(kinds, " and ") +
                     " panels only: use " + method +
                     (others.empty() ? "" : ", or " + join_with(others, " or ")) + ".");
    }
    if (sv.rails_required && spec.rails.sides == RailSides::None)
      add(false, sv.name + " needs rails for its conveyor: give the panel rails.");
    if (pr && pr->rail_width && spec.rails.sides != RailSides::None &&
        below(spec.rails.width, *pr->rail_width))
      add(!sv.rails_required, fab + " asks for rails " + mm2(*pr->rail_width) +
                                  " mm wide, and these are " + mm2(spec.rails.width) + " mm.");
    if (pr && pr->fiducial_inset && spec.fiducials && below(spec.fiducials->inset, *pr->fiducial_inset))
      add(false, fab + " needs fiducials at least " + mm2(*pr->fiducial_inset) +
                     " mm in from the panel's edge, clear of its conveyor's guides, and these are " +
                     mm2(spec.fiducials->inset) + " mm in.");
    if (sv.fiducials_required && panel.fiducials.empty()) {
      std::size_t placed = 0;
      for (const auto& part : board.parts) placed += part.placed && part.fiducial;
      if (placed < 2) add(true, sv.name + " needs fiducials for its cameras: put them on the panel's rails.");
    }
    if (sv.panel_max) {
      const auto [lo, hi] = sorted((*sv.panel_max)[0], (*sv.panel_max)[1]);
      const auto [s, l] = sorted(W, H);
      if (above(s, lo) || above(l, hi))
        add(false, sv.name + " takes panels up to " + mm2(lo) + " x " + mm2(hi) +
                       " mm, and this one is " + panel_size + " mm: use fewer boards.");
    }
  }

  if (const auto box = kv_board::board_outline_bounds(board.outline)) {
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
      const auto& part = board.parts[i];
      if (!part.placed || part.courtyard.empty()) continue;
      const auto b = *kv_geom::points_bounds(part.courtyard);
      const double reach[4] = {static_cast<double>(box->min_x - b.min_x) / 1e6,
                               static_cast<double>(b.max_x - box->max_x) / 1e6,
                               static_cast<double>(box->min_y - b.min_y) / 1e6,
                               static_cast<double>(b.max_y - box->max_y) / 1e6};
      for (std::size_t k = 0; k < 4; ++k) {
        if (!shared[k]) continue;
        const double o = reach[k];
        if (above(o, spec.spacing)) {
          add(false, board.part_phrase(i) + " reaches " + mm2(o) + " mm past the board's " +
                         side_name(k) + " edge, into the next board or rail of the panel: put that "
                         "edge on the panel's outside, or move the part in.");
        } else if (vscore && o > -1) {
          add(true, board.part_phrase(i) + " is within 1 mm of the V-score along the board's " +
                        side_name(k) + " edge, where scoring and breaking can crack parts: JLCPCB "
                        "keeps parts 1 mm from a V-score.");
        }
      }
    }
  }
  return out;
}

PanelSpec suggest_panel(const kv_fabs::Profile& profile, std::array<double, 2> size,
                        const kv_fabs::Service* service) {
  const kv_fabs::PanelRules* pr =
      profile.assembly && profile.assembly->panel ? &*profile.assembly->panel : nullptr;
  const double s = pr && pr->board_spacing ? *pr->board_spacing : 2;
  const double t = pr && pr->rail_width ? *pr->rail_width : 5;
  const double dot = pr && pr->fiducial ? *pr->fiducial : 1;
  const double dot_inset = pr && pr->fiducial_inset ? *pr->fiducial_inset : t / 2;
  const double tooling = pr && pr->tooling_hole ? *pr->tooling_hole : 2;
  const auto bounded = [](double v, const std::optional<kv_fabs::CitedRange>& r) {
    if (r && r->min && *r->min > v) v = *r->min;
    if (r && r->max && *r->max < v) v = *r->max;
    return v;
  };
  const double h = bounded(0.6, pr ? pr->mouse_bite_hole : std::nullopt);
  const double e = bounded(0.4, pr ? pr->mouse_bite_spacing : std::nullopt);
  const double w = pr && pr->tab_min_width ? std::max(pr->tab_min_width->value, 5.0) : 5.0;

  PanelSpec out;
  out.spacing = s;
  out.rails = {t, service ? RailSides::TopBottom : RailSides::None};
  if (service) {
    out.fiducials = Fiducials{dot, 2 * dot, dot_inset, 10};
    out.tooling_holes = ToolingHoles{tooling, t / 2, 5};
  }
  out.separation = MouseBites{h, std::round((h + e) * 1000) / 1000, w};
  if (service) {
    const auto [lo, hi] = sorted(service->board_min[0], service->board_min[1]);
    const double d = t + s;
    bool found = false;
    for (std::uint32_t k = 1; k <= 36 && !found; ++k) {
      for (std::uint32_t c = 1; c <= k && !found; ++c) {
        if (k % c) continue;
        const std::uint32_t r = k / c;
        const double pw = c * size[0] + (c - 1) * s;
        const double ph = r * size[1] + (r - 1) * s + 2 * d;
        if (std::min(pw, ph) >= lo - 1e-9 && std::max(pw, ph) >= hi - 1e-9) {
          out.columns = c;
          out.rows = r;
          found = true;
        }
      }
    }
  }
  return out;
}

}  // namespace kv_fab
