#pragma once
// Estimates of the constants the databases lack, from the generic rules of
// params/generic-rules.txt, written as the job's own constant cards.
#include <map>
#include <string>
#include <vector>

#include "common/map.h"
#include "molecule.h"
#include "stage1.h"

namespace korvel::prep {

// The rules of a generic-rules file.
struct Rules {
  std::map<std::string, std::vector<double>> torsion;     // V1 V2 V3
  std::map<std::string, std::vector<double>> bend;        // K(B) heavy ends, K(B) with H, theta0
  std::map<std::string, double> outOfPlane;
  std::map<std::string, std::vector<double>> radius;      // element: r sp3, sp2, sp
  double orderCoefficient = 0.71;
  struct Pair {
    std::string a, b;
    double order = 1, length = 0;
  };
  std::vector<Pair> pairs;
  std::map<std::pair<int, int>, std::pair<double, double>> badger;  // periods -> A, d
};

// Reads a rule file; throws PrepError naming the file and the line of a
// rule that cannot be read or that is missing.
Rules readRules(const std::string& path);

// The constant cards of a job and what they hold.
struct ConstantCards {
  int nt = 0, ns = 0, nb = 0;
  std::string torsion, stretch, bend;  // card images, each ending in '\n'
  std::vector<tools::MapEstimate> estimated;  // one entry a card, for the map
  int newTorsions = 0, newTorsions4 = 0, newBends = 0, newBends4 = 0, newBends3 = 0, newStretches = 0;
  std::vector<int> outOfPlaneKeys;  // 100 * centre type + out-of-plane type
  bool empty() const { return nt == 0 && ns == 0 && nb == 0; }
};

// Cards for every missing constant. deckToInput maps deck atoms (1-based,
// at [n - 1]) to input atoms (1-based); types are by input atom.
ConstantCards estimateConstants(const std::vector<Missing>& missing, const Molecule& m,
                                const std::vector<int>& deckToInput, const std::vector<int>& types,
                                const Rules& rules, const DatabaseFacts& facts);

}  // namespace korvel::prep
