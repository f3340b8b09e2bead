#pragma once
// The steric energy terms by name: each term's key, the label of its line
// in the energy summary of the listing, and its place in the total. The
// sums (EnergyTerms::total, the whole-molecule energy's parts), the
// summaries and the listing parser of the tools all go through this
// table, so that a new term is its evaluator (energy/evaluators.h) and
// its report routine plus one entry here.
//
// The header stands alone (no State), so that code outside the program,
// like the tools' listing reader, can include it.
#include <array>
#include <cstddef>
#include <string_view>

namespace korvel {

// The terms of one energy report, in kcal/mol.
struct EnergyTerms {
  float ec = 0.0f;   // compression (bond stretching)
  float eb = 0.0f;   // bending, in-plane and out-of-plane
  float esb = 0.0f;  // stretch-bend
  float e14 = 0.0f;  // van der Waals of the 1,4 pairs
  float ev = 0.0f;   // van der Waals of the other pairs beyond 1,3
  float et = 0.0f;   // torsional, with the restraints of driven dihedrals
  float eu = 0.0f;   // dipole or charge interaction
  // Components of the molecular dipole (debye, absolute values): of the
  // bond dipoles, or of the charges; zero without electrostatics.
  float xm = 0.0f, ym = 0.0f, zm = 0.0f;

  // The total steric energy: the terms in registry order, summed one by
  // one in 32-bit arithmetic.
  float total() const;
};

// One term.
struct EnergyTermEntry {
  std::string_view key;    // the term's name in code and in the tools' records
  std::string_view label;  // its summary line's label on the listing
  // The heading line its label stands under in the summary, empty for
  // none (the two van der Waals parts stand under "VANDERWAALS").
  std::string_view heading;
  // The term's name in the messages about it.
  std::string_view message;
  // Whether its value is one of the summary block's figures (the block
  // that one format text prints after "... STERIC ENERGY IS"); the
  // electrostatic term has a line of its own, which prints the molecular
  // dipole moment beside it.
  bool inSummaryBlock;
  float EnergyTerms::*value;
};

// The terms in their place in the total (and in the summary block).
inline constexpr std::array<EnergyTermEntry, 7> kEnergyTerms = {{
    {"compression", "COMPRESSION", "", "COMPRESSION", true, &EnergyTerms::ec},
    {"bending", "BENDING", "", "BENDING", true, &EnergyTerms::eb},
    {"stretchBend", "STRETCH-BEND", "", "STRETCH-BEND", true, &EnergyTerms::esb},
    {"vdw14", "1,4 ENERGY", "VANDERWAALS", "1,4 VAN DER WAALS", true, &EnergyTerms::e14},
    {"vdwOther", "OTHER", "VANDERWAALS", "OTHER VAN DER WAALS", true, &EnergyTerms::ev},
    {"torsional", "TORSIONAL", "", "TORSIONAL", true, &EnergyTerms::et},
    {"electrostatic", "DIPOLE", "", "DIPOLE", false, &EnergyTerms::eu},
}};

// The electrostatic term's label and message name when it is of point
// charges (electrostatics mode 3) rather than bond dipoles.
inline constexpr std::string_view kChargeLabel = "CHARGE";
// The text that follows the electrostatic term's value on its line.
inline constexpr std::string_view kDipoleMomentLabel = "DIPOLE MOMENT";

// The number of figures of the summary block.
inline constexpr std::size_t kSummaryBlockTerms = [] {
  std::size_t n = 0;
  for (const auto& t : kEnergyTerms) n += t.inSummaryBlock ? 1 : 0;
  return n;
}();

inline float EnergyTerms::total() const {
  float s = this->*kEnergyTerms[0].value;
  for (std::size_t k = 1; k < kEnergyTerms.size(); ++k) s = s + this->*kEnergyTerms[k].value;
  return s;
}

}  // namespace korvel
