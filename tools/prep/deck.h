#pragma once
// One korvel job from a typed molecule: deck numbering, connected-atom
// lists, attached pairs, the capacity checks, the cards and the map entry.
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/map.h"
#include "format/record.h"
#include "molecule.h"

namespace korvel::prep {

enum class Electrostatics { Dipoles, Charges, Off };

// A driven dihedral, atoms in input numbering (1-based).
struct Drive {
  std::array<int, 4> atoms{};
  double start = 0, end = 0, step = 0;
};

struct JobOptions {
  int print = 2;
  bool initialOnly = false;
  Electrostatics electrostatics = Electrostatics::Dipoles;
  std::optional<Drive> drive, drive2;
  int driverOption = 1;
  // Refuse a molecule beyond korvel's tables (model/state.h). Off only to
  // see what korvel itself makes of such a deck.
  bool checkCapacity = true;
};

struct ConstantCards;  // estimate.h

struct Job {
  std::string cards;     // the job's card images, each ending in '\n'
  tools::JobMap map;     // the job's entry of the map file (job number 0: set by the caller)
  std::vector<int> deckToInput;  // deck atom n (1-based) -> input atom, at [n - 1]
};

// Builds the job of molecule m with the given types (input order), with
// the constants card and constant cards of `constants` when it holds any.
// Throws PrepError naming the molecule and the limit or option it breaks.
Job buildJob(const Molecule& m, const std::vector<int>& types, const JobOptions& options,
             const ConstantCards* constants = nullptr);

// Parses "A,B,C,D:START:END:STEP"; throws PrepError naming the option.
Drive parseDrive(const std::string& text, const std::string& option);

// The card images one write of korvel's record formatter makes of
// `values` with `format` (a card format of format/card_formats.h), each
// ending in '\n'. A value too wide for its field is refused (PrepError
// naming `what`) rather than punched as asterisks.
std::string cards(std::string_view format, std::span<const korvel::Val> values, const std::string& what);
inline std::string cards(std::string_view format, std::initializer_list<korvel::Val> values,
                         const std::string& what) {
  return cards(format, std::span<const korvel::Val>(values.begin(), values.size()), what);
}

// A real as it is punched in an Fw.d field: a value that rounds to zero
// goes out as 0 (no "-0.00000", which reads the same).
double punched(double value, int decimals);

}  // namespace korvel::prep
