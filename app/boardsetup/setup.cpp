#include "boardsetup/setup.hpp"

#include <algorithm>
#include <cmath>

#include "boardsetup/stackup_json.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"
#include "kv-model/text.hpp"

namespace korvane::boardsetup {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

// Every key of these replies is written; an absent value is null.
const FieldInfo RULE_SOURCE_FIELDS[] = {
    req<&RuleSource::title>("title"),
    opt<&RuleSource::url>("url").always_written(),
    req<&RuleSource::verified>("verified"),
    opt<&RuleSource::note>("note").always_written(),
};
const RecordInfo RULE_SOURCE{"struct RuleSource", RULE_SOURCE_FIELDS};

const FieldInfo RULE_ROW_FIELDS[] = {
    req<&RuleRow::name>("name"),
    opt<&RuleRow::minimum>("minimum").always_written(),
    opt<&RuleRow::recommended>("recommended").always_written(),
    opt<&RuleRow::source>("source").always_written(),
};
const RecordInfo RULE_ROW{"struct RuleRow", RULE_ROW_FIELDS};

const FieldInfo OPTION_PROBLEM_FIELDS[] = {
    req<&OptionProblem::option>("option"),
    req<&OptionProblem::severity>("severity"),
    req<&OptionProblem::message>("message"),
    opt<&OptionProblem::source>("source").always_written(),
};
const RecordInfo OPTION_PROBLEM{"struct OptionProblem", OPTION_PROBLEM_FIELDS};

const FieldInfo BOARD_SETUP_VIEW_FIELDS[] = {
    req<&BoardSetupView::process>("process"),
    req<&BoardSetupView::title>("title"),
    opt<&BoardSetupView::unknown>("unknown").always_written(),
    req<&BoardSetupView::rules>("rules"),
    req<&BoardSetupView::problems>("problems"),
    opt<&BoardSetupView::stackup, StackupJson>("stackup").always_written(),
};
const RecordInfo BOARD_SETUP_VIEW{"struct BoardSetupView", BOARD_SETUP_VIEW_FIELDS};

const FieldInfo STACKUP_SUMMARY_FIELDS[] = {
    req<&StackupSummary::id>("id"),
    req<&StackupSummary::name>("name"),
    req<&StackupSummary::thickness>("thickness"),
    req<&StackupSummary::outer_copper>("outerCopper"),
    opt<&StackupSummary::inner_copper>("innerCopper").always_written(),
};
const RecordInfo STACKUP_SUMMARY{"struct StackupSummary", STACKUP_SUMMARY_FIELDS};

const FieldInfo PROCESS_SUMMARY_FIELDS[] = {
    req<&ProcessSummary::id>("id"),
    req<&ProcessSummary::name>("name"),
    req<&ProcessSummary::summary>("summary"),
    req<&ProcessSummary::layers>("layers"),
    req<&ProcessSummary::impedance_control>("impedanceControl"),
    req<&ProcessSummary::options>("options"),
    req<&ProcessSummary::stackups>("stackups"),
    req<&ProcessSummary::sizes>("sizes"),
};
const RecordInfo PROCESS_SUMMARY{"struct ProcessSummary", PROCESS_SUMMARY_FIELDS};

const FieldInfo FAB_SUMMARY_FIELDS[] = {
    req<&FabSummary::id>("id"),
    req<&FabSummary::name>("name"),
    req<&FabSummary::website>("website"),
    req<&FabSummary::last_checked>("lastChecked"),
    req<&FabSummary::processes>("processes"),
};
const RecordInfo FAB_SUMMARY{"struct FabSummary", FAB_SUMMARY_FIELDS};

const FieldInfo STACK_SUMMARY_FIELDS[] = {
    req<&StackSummary::id>("id"),
    req<&StackSummary::name>("name"),
    req<&StackSummary::published>("published"),
    req<&StackSummary::assumptions>("assumptions"),
};
const RecordInfo STACK_SUMMARY{"struct StackSummary", STACK_SUMMARY_FIELDS};

const FieldInfo MEASURED_FIELDS[] = {
    req<&Measured::z>("z"),
    req<&Measured::structure>("structure"),
    req<&Measured::delay>("delay"),
};
const RecordInfo MEASURED{"struct Measured", MEASURED_FIELDS};

const FieldInfo LAYER_IMPEDANCE_FIELDS[] = {
    req<&LayerImpedance::layer>("layer"),
    req<&LayerImpedance::outer>("outer"),
    opt<&LayerImpedance::ground>("ground").always_written(),
    opt<&LayerImpedance::track>("track").always_written(),
    opt<&LayerImpedance::pair>("pair").always_written(),
    req<&LayerImpedance::notes>("notes"),
};
const RecordInfo LAYER_IMPEDANCE{"struct LayerImpedance", LAYER_IMPEDANCE_FIELDS};

// The larger of the two, where a NaN on one side yields the other side.
double larger(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

bool contains_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (std::size_t i = 0; i + lower_word.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; same && k < lower_word.size(); ++k) {
      char c = text[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == lower_word[k];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

const RecordInfo& json_record(kv_json::Tag<RuleSource>) {
  return RULE_SOURCE;
}
const RecordInfo& json_record(kv_json::Tag<RuleRow>) {
  return RULE_ROW;
}
const RecordInfo& json_record(kv_json::Tag<OptionProblem>) {
  return OPTION_PROBLEM;
}
const RecordInfo& json_record(kv_json::Tag<BoardSetupView>) {
  return BOARD_SETUP_VIEW;
}
const RecordInfo& json_record(kv_json::Tag<StackupSummary>) {
  return STACKUP_SUMMARY;
}
const RecordInfo& json_record(kv_json::Tag<ProcessSummary>) {
  return PROCESS_SUMMARY;
}
const RecordInfo& json_record(kv_json::Tag<FabSummary>) {
  return FAB_SUMMARY;
}
const RecordInfo& json_record(kv_json::Tag<StackSummary>) {
  return STACK_SUMMARY;
}
const RecordInfo& json_record(kv_json::Tag<Measured>) {
  return MEASURED;
}
const RecordInfo& json_record(kv_json::Tag<LayerImpedance>) {
  return LAYER_IMPEDANCE;
}

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

kv_fabs::ProcessRef resolve_process(const std::optional<std::string>& key, std::uint32_t layers) {
  if (key) {
    if (auto found = kv_fabs::find_process(*key)) return *found;
  }
  return kv_fabs::generic_process(layers);
}

std::string process_title(kv_fabs::ProcessRef ref) {
  return ref.profile->name + " " + ref.process->name;
}

RuleSource rule_source(kv_fabs::ProcessRef ref, const kv_fabs::Cited& cited) {
  RuleSource source{cited.source, std::nullopt, cited.verified, cited.note};
  if (const kv_fabs::Source* listed = ref.source(cited.source)) {
    source.title = listed->title;
    source.url = listed->url;
  }
  return source;
}

BoardSetupView board_setup_view(const Query& query) {
  BoardSetupView view;
  const kv_fabs::ProcessRef ref = resolve_process(query.process, query.layers);
  if (query.process && !kv_fabs::find_process(*query.process)) view.unknown = *query.process;
  view.process = ref.process->id;
  view.title = process_title(ref);
  const kv_fabs::ProcessRules minimum = kv_fabs::rules_for(ref, query.options);
  const kv_fabs::ProcessRules recommended = kv_fabs::recommended_rules(ref, query.options);
  for (std::string_view key : SETUP_RULE_KEYS) {
    RuleRow row{std::string(key), minimum.get(key), recommended.get(key), std::nullopt};
    if (const kv_fabs::Cited* cited = kv_fabs::rule(ref, key, query.options))
      row.source = rule_source(ref, *cited);
    view.rules.push_back(std::move(row));
  }
  for (auto& problem : kv_fabs::check_options(*ref.profile, *ref.process, query.options))
    view.problems.push_back({std::move(problem.field), problem.severity, std::move(problem.message),
                             std::move(problem.source)});
  view.stackup = kv_fabs::stackup_for(ref, query.options);
  return view;
}

std::vector<FabSummary> fab_summaries() {
  std::vector<FabSummary> out;
  for (const kv_fabs::Profile& profile : kv_fabs::loaded_profiles()) {
    FabSummary fab{profile.id, profile.name, profile.website, profile.last_checked, {}};
    for (const kv_fabs::Process& process : profile.processes) {
      ProcessSummary summary{process.id,    process.name, process.summary, process.layers,
                             process.impedance_control, process.options, {}, process.board};
      for (const kv_fabs::Stackup* stackup : kv_fabs::stackups({&profile, &process}))
        summary.stackups.push_back({stackup->id, stackup->name, stackup->thickness,
                                    stackup->outer_copper, stackup->inner_copper});
      fab.processes.push_back(std::move(summary));
    }
    out.push_back(std::move(fab));
  }
  return out;
}

std::optional<SetupStack> setup_impedance_stack(const kv_board::BuiltBoard* board,
                                                std::uint32_t layers,
                                                const kv_fabs::Options& options,
                                                kv_fabs::ProcessRef process) {
  SetupStack out;
  if (auto published = kv_fabs::stackup_for(process, options)) {
    out.stack = kv_board::stackup_impedance_model(*published);
  } else if (board != nullptr) {
    out.stack = kv_board::impedance_stackup(*board);
    const kv_fabs::ProcessRef& saved = board->process.process;
    const bool same = board->copper_layers.size() == layers && saved.process != nullptr &&
                      saved.process->id == process.process->id &&
                      board->process.options == options;
    if (!same) out.stack.notes.emplace_back(SAVED_BOARD_STACK);
  } else {
    return std::nullopt;
  }
  out.summary = {out.stack.id, out.stack.name, out.stack.verified, out.stack.notes};
  return out;
}

std::string no_stack_sentence(kv_fabs::ProcessRef process, const kv_fabs::Options& options) {
  return process_title(process) + " publishes no stack for a " +
         kv_model::plain_decimal(options.thickness) + " mm board with " +
         kv_model::plain_decimal(options.outer_copper) +
         " oz copper, so Korvane can't work out impedance: choose a thickness and copper it "
         "builds a stack for.";
}

double rule_value(const RuleValues& rules, std::string_view key, kv_fabs::ProcessRef process,
                  const kv_fabs::Options& options) {
  if (auto given = rules.find(std::string(key)); given != rules.end()) return given->second;
  return kv_fabs::recommended_rules(process, options).get(key).value_or(0.0);
}

std::optional<double> pour_gap(const kv_board::BuiltBoard& board, kv_board::CopperCode layer,
                               std::span<const std::string> left_out,
                               std::optional<double> class_clearance, double floor) {
  const double own = class_clearance.value_or(0.0);
  std::optional<double> best;
  for (const kv_board::BoardZone& zone : board.zones) {
    if (std::find(zone.layers.begin(), zone.layers.end(), layer) == zone.layers.end()) continue;
    if (zone.net < board.nets.size()) {
      const std::string& net = board.nets[zone.net].name;
      if (std::find(left_out.begin(), left_out.end(), net) != left_out.end()) continue;
    }
    const double pour = static_cast<double>(zone.clearance) / 1e6;
    const double gap = round_to(larger(larger(pour, own), floor), 4);
    if (!best || gap < *best || std::isnan(*best)) best = gap;
  }
  return best;
}

std::optional<double> ground_gap(const kv_board::BuiltBoard* board, kv_board::CopperCode layer,
                                 const ClassQuery& net_class, double rule) {
  if (board == nullptr) return std::nullopt;
  return pour_gap(*board, layer, net_class.nets, net_class.clearance, rule);
}

bool layer_has_pour(const kv_board::BuiltBoard* board, kv_board::CopperCode layer) {
  if (board == nullptr) return false;
  return std::any_of(board->zones.begin(), board->zones.end(), [&](const kv_board::BoardZone& z) {
    return std::find(z.layers.begin(), z.layers.end(), layer) != z.layers.end();
  });
}

std::optional<Measured> impedance_value(const kv_board::ImpedanceStackup& stack,
                                        const kv_board::TraceLine& line,
                                        std::vector<std::string>& notes) {
  auto figures = kv_board::trace_impedance(stack, line);
  if (!figures) {
    if (std::find(notes.begin(), notes.end(), figures.error()) == notes.end())
      notes.push_back(std::move(figures.error()));
    return std::nullopt;
  }
  return Measured{round_to(figures->z, 1), std::move(figures->structure),
                  round_to(figures->delay, 2)};
}

LayerImpedance impedance_row(const kv_board::ImpedanceStackup& stack,
                             const kv_board::TraceLayer& layer, const ClassQuery& net_class,
                             std::optional<double> ground) {
  LayerImpedance row;
  row.layer = std::string(kv_board::copper_layer_name(layer.layer));
  row.outer = layer.above.empty();
  row.ground = ground;
  row.track = impedance_value(
      stack, kv_board::TraceLine{layer.layer, net_class.width, std::nullopt, ground}, row.notes);
  if (net_class.pair)
    row.pair = impedance_value(
        stack,
        kv_board::TraceLine{layer.layer, net_class.pair->width, net_class.pair->gap, ground},
        row.notes);
  return row;
}

std::optional<double> usb_impedance_hint(std::string_view class_id,
                                         const std::vector<std::string>& nets) {
  if (contains_ignoring_case(class_id, "usb")) return 90.0;
  for (const std::string& net : nets)
    if (contains_ignoring_case(net, "usb")) return 90.0;
  return std::nullopt;
}

}  // namespace korvane::boardsetup
