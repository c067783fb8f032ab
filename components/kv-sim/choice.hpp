// Which built-in model a part gets when its settings name none, and the few
// readings of a part's data that decide what it is modelled as.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kv-library/enums.hpp"
#include "kv-sim/models.hpp"

namespace kv_sim {

struct DiodeChoice {
  DiodeModel model;
  std::optional<std::string> note;
};

// Search texts are upper-cased before these look in them.
DiodeChoice silicon_diode_choice(std::string_view search_text);
DiodeChoice schottky_choice(std::string_view search_text);
// The op-amp model id and the note of a fall-back.
std::pair<std::string_view, std::optional<std::string>> opamp_choice(std::string_view search_text);

// "{description}" or "{description}; {note}".
std::string model_report_text(std::string_view description, const std::optional<std::string>& note);

std::string_view category_phrase(kv_library::Category category);

enum class UnitTable : std::uint8_t { inductance, resistance };
// The first number in the text followed by a unit of the table, in SI units:
// "10 µH" gives 1e-5. A number right after a letter or digit, or a unit
// followed by one ("10 uHz"), doesn't count.
std::optional<double> quantity_in_text(std::string_view text, UnitTable table);

// "There's no model `{}` of that kind; Korvane's models are {every id}."
std::string no_such_model_text(std::string_view id);

}  // namespace kv_sim
