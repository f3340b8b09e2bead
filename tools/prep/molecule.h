#pragma once
// A molecule as korvel-prep sees it once it has been read: plain atoms and
// bonds with coordinates, free of any toolkit type, so that typing and deck
// writing compile and test without RDKit.
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::prep {

struct Atom {
  int element = 0;          // atomic number
  std::string symbol;       // "C", "H", "Cl", ...
  double x = 0, y = 0, z = 0;
  int formalCharge = 0;
  int radicals = 0;         // unpaired electrons
  bool aromatic = false;
  double partialCharge = 0; // Gasteiger charge, filled when charges are asked for
};

// order: 1, 2, 3, or 1.5 for an aromatic bond. a and b are 0-based.
struct Bond {
  int a = 0, b = 0;
  double order = 1;
};

struct Molecule {
  std::string title;       // from the input, untrimmed
  std::string source;      // input file as named on the command line, or "smiles"
  int record = 1;          // 1-based molecule index in that source
  int conformer = 1;       // 1-based
  std::string smiles;      // canonical SMILES of the input molecule
  std::vector<Atom> atoms; // input order, hydrogens explicit
  std::vector<Bond> bonds;

  // "source record N" (and the title when there is one), for messages.
  std::string where() const;
};

// A molecule refused, or a file that cannot be read: the message names it.
class PrepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvel::prep
