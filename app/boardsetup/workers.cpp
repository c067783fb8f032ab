#include "boardsetup/workers.hpp"

#include <exception>
#include <stdexcept>
#include <thread>

#include "kv-json/codec.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"

namespace korvane::boardsetup {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

const FieldInfo SUGGESTION_FIELDS[] = {
    req<&Suggestion::size>("size"),
    req<&Suggestion::measured>("measured"),
    opt<&Suggestion::note>("note").always_written(),
};
const RecordInfo SUGGESTION{"struct Suggestion", SUGGESTION_FIELDS};

const FieldInfo IMPEDANCE_REPORT_FIELDS[] = {
    req<&ImpedanceReport::id>("id"),
    opt<&ImpedanceReport::stack>("stack").always_written(),
    opt<&ImpedanceReport::target>("target").always_written(),
    opt<&ImpedanceReport::pair_target>("pairTarget").always_written(),
    opt<&ImpedanceReport::assumed>("assumed").always_written(),
    req<&ImpedanceReport::layers>("layers"),
    opt<&ImpedanceReport::none>("none").always_written(),
};
const RecordInfo IMPEDANCE_REPORT{"struct ImpedanceReport", IMPEDANCE_REPORT_FIELDS};

std::string decimal(double x) {
  return kv_model::plain_decimal(x);
}

}  // namespace

const RecordInfo& json_record(kv_json::Tag<Suggestion>) {
  return SUGGESTION;
}
const RecordInfo& json_record(kv_json::Tag<ImpedanceReport>) {
  return IMPEDANCE_REPORT;
}

std::expected<std::vector<kv_board::PresetReport>, std::string> work_out_presets(
    const PresetQuery& query, const BoardPtr& board) {
  const kv_fabs::ProcessRef process = resolve_process(query.process, query.layers);
  auto stack = setup_impedance_stack(board.get(), query.layers, query.options, process);
  if (!stack) return std::unexpected(no_stack_sentence(process, query.options));
  const double width = rule_value(query.rules, "trackWidth", process, query.options);
  const double clearance = rule_value(query.rules, "clearance", process, query.options);
  // Ground beside the tracks: the nearest pour on the layer, held off by the clearance.
  const kv_board::PourFunction pour = [&board, clearance](kv_board::CopperCode layer) {
    return ground_gap(board.get(), layer, ClassQuery{}, clearance);
  };
  return kv_board::preset_sizings(stack->stack, width, clearance, pour);
}

std::expected<Suggestion, std::string> size_tracks(const ImpedanceQuery& query,
                                                   kv_model::CopperLayer layer, SizeKind size,
                                                   const BoardPtr& board) {
  const kv_fabs::ProcessRef process = resolve_process(query.process, query.layers);
  auto stack = setup_impedance_stack(board.get(), query.layers, query.options, process);
  if (!stack) return std::unexpected(no_stack_sentence(process, query.options));
  const ClassQuery& net_class = query.net_class;
  const double clearance = rule_value(query.rules, "clearance", process, query.options);
  const auto code = static_cast<kv_board::CopperCode>(layer.value());
  const std::optional<double> ground = ground_gap(board.get(), code, net_class, clearance);

  double target = 0;
  kv_board::TraceLine line{code, net_class.width, std::nullopt, ground};
  if (size == SizeKind::width) {
    if (!net_class.impedance)
      return std::unexpected("Give " + net_class.id + " an impedance to size its tracks for.");
    target = *net_class.impedance;
  } else {
    if (!net_class.pair) return std::unexpected(net_class.id + " isn't routed as a pair.");
    auto pair_target = net_class.pair->impedance;
    if (!pair_target) pair_target = usb_impedance_hint(net_class.id, net_class.nets);
    if (!pair_target)
      return std::unexpected("Give " + net_class.id + "'s pair an impedance to size it for.");
    target = *pair_target;
    line.width = net_class.pair->width;
    line.gap = net_class.pair->gap;
  }

  double found = 0;
  if (size == SizeKind::pair_gap) {
    auto solved = kv_board::solve_pair_gap(stack->stack, line, target);
    if (!solved) return std::unexpected(std::move(solved.error()));
    found = round_to(solved->line.gap.value_or(0.0), 3);
    line.gap = found;
  } else {
    auto solved = kv_board::solve_track_width(stack->stack, line, target);
    if (!solved) return std::unexpected(std::move(solved.error()));
    found = round_to(solved->line.width, 3);
    line.width = found;
  }
  auto measured = kv_board::trace_impedance(stack->stack, line);
  if (!measured) return std::unexpected(std::move(measured.error()));

  Suggestion out{found,
                 {round_to(measured->z, 1), std::move(measured->structure),
                  round_to(measured->delay, 2)},
                 std::nullopt};
  if (size == SizeKind::pair_gap) {
    const double held = net_class.clearance ? std::max(clearance, *net_class.clearance) : clearance;
    if (held > found)
      out.note = decimal(found) + " mm is under the " + decimal(held) +
                 " mm clearance DRC holds the pair's two tracks to: lower " + net_class.id +
                 "'s clearance, or change the width.";
  } else {
    const double recommended = rule_value(query.rules, "trackWidth", process, query.options);
    if (recommended > found)
      out.note = decimal(found) + " mm is under " + process_title(process) + "'s recommended " +
                 decimal(recommended) + " mm track: DRC warns below it.";
    else if (found > 1 && !ground)
      out.note = decimal(found) + " mm is wide: " +
                 std::string(kv_board::copper_layer_name(code)) +
                 " is far from its plane. Ground poured beside the tracks makes them narrower.";
  }
  return out;
}

ImpedanceReport work_out_impedance(const ImpedanceQuery& query, const BoardPtr& board) {
  const ClassQuery& net_class = query.net_class;
  ImpedanceReport report;
  report.id = net_class.id;
  report.target = net_class.impedance;
  if (net_class.pair) {
    report.pair_target = net_class.pair->impedance;
    if (!report.pair_target) {
      report.pair_target = usb_impedance_hint(net_class.id, net_class.nets);
      if (report.pair_target) report.assumed = std::string(USB_PAIR_ASSUMED);
    }
  }
  const kv_fabs::ProcessRef process = resolve_process(query.process, query.layers);
  auto stack = setup_impedance_stack(board.get(), query.layers, query.options, process);
  if (!stack) {
    report.none = no_stack_sentence(process, query.options);
    return report;
  }
  report.stack = stack->summary;
  const double clearance = rule_value(query.rules, "clearance", process, query.options);

  // One thread per layer; each writes only its own row. Mirrored layers (F.Cu and B.Cu,
  // In1.Cu and In2.Cu of a symmetric stack) ask the field solver the same question, and
  // its cache answers the second asking only once the first is solved: the layers that
  // repeat an earlier layer's question start once the first ones are joined, so a
  // question is solved once, not twice at the same moment.
  const auto& layers = stack->stack.layers;
  std::vector<std::optional<double>> grounds(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i)
    grounds[i] = ground_gap(board.get(), layers[i].layer, net_class, clearance);
  const auto same_question = [&](std::size_t a, std::size_t b) {
    return layers[a].below == layers[b].below && layers[a].above == layers[b].above &&
           layers[a].copper == layers[b].copper && grounds[a] == grounds[b];
  };
  std::vector<std::size_t> first_wave, second_wave;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    bool repeat = false;
    for (std::size_t j : first_wave) repeat = repeat || same_question(i, j);
    (repeat ? second_wave : first_wave).push_back(i);
  }
  report.layers.resize(layers.size());
  std::vector<std::exception_ptr> failures(layers.size());
  for (const auto* wave : {&first_wave, &second_wave}) {
    std::vector<std::thread> threads;
    threads.reserve(wave->size());
    std::exception_ptr not_started;
    for (std::size_t i : *wave) {
      try {
        threads.emplace_back([&, i] {
          try {
            report.layers[i] = impedance_row(stack->stack, layers[i], net_class, grounds[i]);
          } catch (...) {
            failures[i] = std::current_exception();
          }
        });
      } catch (...) {
        not_started = std::current_exception();
        break;
      }
    }
    for (auto& thread : threads) thread.join();
    if (not_started) std::rethrow_exception(not_started);
  }
  for (const auto& failure : failures)
    if (failure) throw std::runtime_error("a scoped thread panicked");
  if (layers.empty()) report.none = std::string(NO_PLANE_LAYER);
  return report;
}

std::string presets_json(const std::vector<kv_board::PresetReport>& rows) {
  std::string text;
  text.reserve(128);
  kv_json::CompactWriter writer(text);
  writer.begin_array(rows.size());
  for (const auto& row : rows) kv_board::write_preset_report(writer, row);
  writer.end_array();
  return text;
}

}  // namespace korvane::boardsetup
