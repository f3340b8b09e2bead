#pragma once
// One korvel job from a typed molecule: deck numbering, connected-atom
// lists, attached pairs, the capacity checks, the cards and the map entry.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
};

// The capacities of korvel's tables that a deck must respect.
struct Limits {
  static constexpr int atoms = 301, bonds = 360, angles = 720, torsions = 998,
                       packedAtom = 210, neighbours = 4, lists = 291, listAtoms = 16,
                       pairs = 301, fourRings = 10;
};

struct ConstantCards;  // estimate.h

struct Job {
  std::string cards;     // the job's card images, each ending in '\n'
  nlohmann::ordered_json map;  // the job's entry of the map file (without "job")
  std::vector<int> deckToInput;  // deck atom n (1-based) -> input atom, at [n - 1]
};

// Builds the job of molecule m with the given types (input order), with
// the constants card and constant cards of `constants` when it holds any.
// Throws PrepError naming the molecule and the limit or option it breaks.
Job buildJob(const Molecule& m, const std::vector<int>& types, const JobOptions& options,
             const ConstantCards* constants = nullptr);

// Parses "A,B,C,D:START:END:STEP"; throws PrepError naming the option.
Drive parseDrive(const std::string& text, const std::string& option);

// Fixed-column fields.
std::string intField(long value, int width);
std::string realField(double value, int width, int decimals);

}  // namespace korvel::prep
