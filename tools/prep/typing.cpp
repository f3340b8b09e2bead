#include "typing.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace korvel::prep {

std::string Molecule::where() const {
  std::ostringstream s;
  s << source << " record " << record;
  if (conformer > 1) s << " conformer " << conformer;
  std::string t = title;
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  if (!t.empty()) s << " (\"" << t << "\")";
  return s.str();
}

std::vector<std::vector<int>> neighbours(const Molecule& m) {
  std::vector<std::vector<int>> nb(m.atoms.size());
  for (const Bond& b : m.bonds) {
    nb[b.a].push_back(b.b);
    nb[b.b].push_back(b.a);
  }
  return nb;
}

namespace {

bool bonded(const std::vector<std::vector<int>>& nb, int i, int k) {
  return std::find(nb[i].begin(), nb[i].end(), k) != nb[i].end();
}

}  // namespace

bool inThreeRing(const std::vector<std::vector<int>>& nb, int i) {
  for (int b : nb[i])
    for (int c : nb[i])
      if (b < c && bonded(nb, b, c)) return true;
  return false;
}

bool inFourRing(const std::vector<std::vector<int>>& nb, int i) {
  for (int b : nb[i])
    for (int c : nb[i]) {
      if (b >= c) continue;
      for (int d : nb[b])
        if (d != i && d != c && bonded(nb, d, c)) return true;
    }
  return false;
}

namespace {

struct BondCounts {
  int single = 0, dbl = 0, triple = 0, aromatic = 0;
};

BondCounts countBonds(const Molecule& m, int i) {
  BondCounts c;
  for (const Bond& b : m.bonds) {
    if (b.a != i && b.b != i) continue;
    if (b.order == 1.5) ++c.aromatic;
    else if (b.order == 2) ++c.dbl;
    else if (b.order == 3) ++c.triple;
    else ++c.single;
  }
  return c;
}

double bondOrder(const Molecule& m, int i, int k) {
  for (const Bond& b : m.bonds)
    if ((b.a == i && b.b == k) || (b.a == k && b.b == i)) return b.order;
  return 0;
}

// An sp carbon: two neighbours, one of them across a triple bond.
bool isSpCarbon(const Molecule& m, const std::vector<std::vector<int>>& nb, int i) {
  if (m.atoms[i].element != 6 || nb[i].size() != 2) return false;
  return countBonds(m, i).triple == 1;
}

// The type of atom i, or 0 with the reason when no rule covers it.
int typeOf(const Molecule& m, const std::vector<std::vector<int>>& nb, int i, std::string& why) {
  const Atom& a = m.atoms[i];
  const std::size_t degree = nb[i].size();
  if (a.element != 1 && a.element != 6) {
    why = "the parameter databases cover hydrocarbons only (types 1, 2, 4, 5, 22)";
    return 0;
  }
  if (a.formalCharge != 0) {
    why = "charged atoms have no korvel type";
    return 0;
  }
  if (a.radicals != 0) {
    why = "radicals (unpaired electrons) have no korvel type";
    return 0;
  }
  if (a.element == 1) {
    // Type 5 is the hydrogen on carbon; hydrogen on O or N (type 6) has no
    // parameters yet.
    if (degree == 1 && m.atoms[nb[i][0]].element == 6) return 5;
    why = degree == 1 ? "only hydrogen on carbon (type 5) has parameters"
                      : "a hydrogen must have exactly one neighbour";
    return 0;
  }
  const BondCounts c = countBonds(m, i);
  const bool ring3 = inThreeRing(nb, i), ring4 = inFourRing(nb, i);
  if (degree == 4 && c.single == 4) {
    // Saturated carbon: type 22 in a cyclopropane ring, type 1 elsewhere
    // (four-membered rings included; their angles and torsions come from
    // the ring files).
    if (!ring3) return 1;
    if (ring4) {
      why = "a cyclopropane carbon that is also in a four-membered ring has no parameters";
      return 0;
    }
    return 22;
  }
  if (degree == 3 && ((c.dbl == 1 && c.single == 2) || (c.aromatic >= 2 && c.dbl == 0))) {
    // Trigonal carbon: alkene and benzenoid carbon share type 2.
    if (ring3) {
      why = "an sp2 carbon in a three-membered ring has no parameters";
      return 0;
    }
    return 2;
  }
  if (degree == 2 && c.triple == 1 && c.single == 1) {
    // sp carbon of an alkyne. The single bond of C#C-C#C would share the
    // 4-4 key of the triple bond, so conjugated polyynes are refused.
    for (int k : nb[i]) {
      if (bondOrder(m, i, k) == 1 && isSpCarbon(m, nb, k)) {
        why = "a single bond between two sp carbons (a conjugated polyyne) has no parameters";
        return 0;
      }
    }
    return 4;
  }
  if (degree == 2 && c.dbl == 2) {
    why = "the central carbon of an allene or cumulene has no korvel type";
    return 0;
  }
  std::ostringstream s;
  s << "no rule covers a carbon with " << degree << " neighbours and these bonds: " << c.single
    << " single, " << c.dbl << " double, " << c.triple << " triple, " << c.aromatic << " aromatic";
  why = s.str();
  return 0;
}

}  // namespace

std::vector<int> assignTypes(const Molecule& m) {
  const auto nb = neighbours(m);
  std::vector<int> types(m.atoms.size(), 0);
  std::ostringstream problems;
  int refused = 0;
  for (std::size_t i = 0; i < m.atoms.size(); ++i) {
    std::string why;
    types[i] = typeOf(m, nb, static_cast<int>(i), why);
    if (types[i] != 0) continue;
    ++refused;
    problems << "\n  atom " << i + 1 << " " << m.atoms[i].symbol << " bonded to ";
    if (nb[i].empty()) problems << "nothing";
    std::vector<int> sorted = nb[i];
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 0; k < sorted.size(); ++k) {
      problems << (k ? ", " : "") << m.atoms[sorted[k]].symbol << sorted[k] + 1;
    }
    problems << ": " << why;
  }
  if (refused > 0) {
    throw PrepError(m.where() + ": no korvel atom type for " + std::to_string(refused) +
                    (refused == 1 ? " atom:" : " atoms:") + problems.str());
  }
  return types;
}

}  // namespace korvel::prep
