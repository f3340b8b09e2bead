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

// Provisional carbon classes before the conjugation and alternation steps.
constexpr int kAromatic = 50;   // aromatic carbon, class a or b to be chosen
constexpr int kConjugated = 52; // carbon of a conjugated C=C, class to be chosen

// A saturated carbon outside a three-membered ring (type 1).
bool isAlkylCarbon(const Molecule& m, const std::vector<std::vector<int>>& nb, int i) {
  return m.atoms[i].element == 6 && nb[i].size() == 4 && countBonds(m, i).single == 4 &&
         !inThreeRing(nb, i);
}

// The neighbour of atom i across a double (or triple) bond, or -1.
int multiplePartner(const Molecule& m, const std::vector<std::vector<int>>& nb, int i, double order) {
  for (int k : nb[i])
    if (bondOrder(m, i, k) == order) return k;
  return -1;
}

// A carbonyl carbon (type 3): three neighbours, the double bond to oxygen.
bool isCarbonylCarbon(const Molecule& m, const std::vector<std::vector<int>>& nb, int i) {
  if (m.atoms[i].element != 6 || nb[i].size() != 3) return false;
  const BondCounts c = countBonds(m, i);
  if (c.dbl != 1 || c.single != 2) return false;
  const int o = multiplePartner(m, nb, i, 2);
  return m.atoms[o].element == 8;
}

// An isolated alkene carbon (type 2) or an aromatic carbon: the carbons
// that may carry a halogen (and the aromatic ones a hydroxy, alkoxy or
// amino group).
bool isAlkeneCarbon(const Molecule& m, const std::vector<std::vector<int>>& nb, int i) {
  if (m.atoms[i].element != 6 || nb[i].size() != 3 || inThreeRing(nb, i)) return false;
  const BondCounts c = countBonds(m, i);
  if (c.dbl != 1 || c.single != 2) return false;
  return m.atoms[multiplePartner(m, nb, i, 2)].element == 6;
}

bool isAromaticCarbon(const Molecule& m, const std::vector<std::vector<int>>& nb, int i) {
  return m.atoms[i].element == 6 && m.atoms[i].aromatic && nb[i].size() == 3;
}

// The type of a heteroatom (O, N, F, Cl, Br, I, S) by its bonds and its
// neighbours, or 0 with the reason. The groups covered are those of
// params/README.md ("Heteroatom types"); anything else is refused here, so
// that no group is typed by a guess.
int heteroTypeOf(const Molecule& m, const std::vector<std::vector<int>>& nb, int i, std::string& why) {
  const Atom& a = m.atoms[i];
  const std::size_t degree = nb[i].size();
  const BondCounts c = countBonds(m, i);
  if (a.aromatic) {
    why = "aromatic heteroatoms (pyridine, furan, thiophene rings) have no parameters";
    return 0;
  }
  int alkyl = 0, hydrogen = 0, carbonyl = 0, aromatic = 0, other = 0;
  for (int k : nb[i]) {
    if (m.atoms[k].element == 1) ++hydrogen;
    else if (isAlkylCarbon(m, nb, k)) ++alkyl;
    else if (isCarbonylCarbon(m, nb, k)) ++carbonyl;
    else if (isAromaticCarbon(m, nb, k)) ++aromatic;
    else ++other;
  }
  switch (a.element) {
    case 8:
      if (degree == 1 && c.dbl == 1 && isCarbonylCarbon(m, nb, nb[i][0])) return 8;
      if (degree == 2 && c.single == 2 && other == 0 && carbonyl <= 1 && aromatic <= 1) return 7;
      why = "only alcohols, ethers, phenols, aryl alkyl ethers, carboxylic acids, esters and carbonyl "
            "oxygen are covered (not peroxides, enols, vinyl ethers, anhydrides or diaryl ethers)";
      return 0;
    case 7:
      if (degree == 1 && c.triple == 1 && m.atoms[nb[i][0]].element == 6) return 11;
      if (degree == 3 && c.single == 3 && other == 0 && aromatic == 0 && carbonyl == 1) return 10;
      if (degree == 3 && c.single == 3 && other == 0 && carbonyl == 0 && aromatic <= 1) return 9;
      why = "only amines on saturated or aromatic carbon, amides and nitriles are covered (not imines, "
            "imides, hydrazines, nitro groups or N-aryl amides)";
      return 0;
    case 16:
      if (degree == 2 && c.single == 2 && alkyl + hydrogen == 2 && hydrogen <= 1) return 16;
      why = "only thiols and dialkyl sulfides are covered (not disulfides, thioesters, aryl sulfides, "
            "sulfoxides or sulfones)";
      return 0;
    case 9:
    case 17:
    case 35:
    case 53:
      if (degree == 1 && c.single == 1 &&
          (isAlkylCarbon(m, nb, nb[i][0]) || isAlkeneCarbon(m, nb, nb[i][0]) ||
           isAromaticCarbon(m, nb, nb[i][0])))
        return a.element == 9 ? 12 : a.element == 17 ? 13 : a.element == 35 ? 14 : 15;
      why = "only halogens on a saturated, alkene or aromatic carbon are covered (not acyl halides or "
            "halogens on sp carbon)";
      return 0;
    default:
      why = "no parameters for this element (the databases cover C, H, O, N, F, Cl, Br, I and S)";
      return 0;
  }
}

// The type of atom i by its own bonds, or 0 with the reason when no rule
// covers it. Aromatic carbons come back as kAromatic; every carbon with a
// non-aromatic double bond outside a three-membered ring as 2, which the
// conjugation step may still change.
int typeOf(const Molecule& m, const std::vector<std::vector<int>>& nb, int i, std::string& why) {
  const Atom& a = m.atoms[i];
  const std::size_t degree = nb[i].size();
  if (a.formalCharge != 0) {
    why = "charged atoms have no korvel type";
    return 0;
  }
  if (a.radicals != 0) {
    why = "radicals (unpaired electrons) have no korvel type";
    return 0;
  }
  if (a.element == 1) {
    // Type 5 is the hydrogen on carbon, type 6 the hydrogen on O, N or S.
    if (degree == 1) {
      const int e = m.atoms[nb[i][0]].element;
      if (e == 6) return 5;
      if (e == 7 || e == 8 || e == 16) return 6;
      why = "only hydrogen on C, O, N or S has parameters";
      return 0;
    }
    why = "a hydrogen must have exactly one neighbour";
    return 0;
  }
  if (a.element != 6) return heteroTypeOf(m, nb, i, why);
  const BondCounts c = countBonds(m, i);
  const bool ring3 = inThreeRing(nb, i);
  if (degree == 2 && c.triple == 1 && c.single == 1) {
    const int partner = multiplePartner(m, nb, i, 3);
    if (m.atoms[partner].element == 7) {
      // A nitrile carbon is an sp carbon (type 4) on an alkyl group or H.
      for (int k : nb[i])
        if (k != partner && m.atoms[k].element != 1 && !isAlkylCarbon(m, nb, k)) {
          why = "only nitriles on a saturated carbon are covered";
          return 0;
        }
      return 4;
    }
    if (m.atoms[partner].element != 6) {
      why = "no rule covers a triple bond from carbon to this element";
      return 0;
    }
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
  // The central carbon of C=C=C.
  if (degree == 2 && c.dbl == 2) {
    for (int k : nb[i])
      if (m.atoms[k].element != 6) {
        why = "cumulated double bonds to a heteroatom (ketenes, isocyanates, CO2) have no parameters";
        return 0;
      }
    return 55;
  }
  // Saturated carbon: type 22 in a cyclopropane ring (spiro and fused
  // small rings included), type 1 elsewhere.
  if (degree == 4 && c.single == 4) return ring3 ? 22 : 1;
  if (degree == 3 && c.aromatic >= 2 && c.dbl == 0 && a.aromatic) return kAromatic;
  if (degree == 3 && c.dbl == 1 && c.single == 2) {
    const int partner = multiplePartner(m, nb, i, 2);
    if (m.atoms[partner].element == 8) {
      // Carbonyl carbon (aldehyde, ketone, acid, ester, amide) on alkyl
      // groups or hydrogen.
      for (int k : nb[i]) {
        const int e = m.atoms[k].element;
        if (k == partner || e == 1 || e == 7 || e == 8 || isAlkylCarbon(m, nb, k)) continue;
        why = "only carbonyl groups on saturated carbon or hydrogen are covered (not conjugated, aryl "
              "or acyl-halide carbonyls)";
        return 0;
      }
      if (ring3) {
        why = "a carbonyl carbon in a three-membered ring has no parameters";
        return 0;
      }
      return 3;
    }
    if (m.atoms[partner].element != 6) {
      why = "no rule covers a double bond from carbon to this element (imines, thiones)";
      return 0;
    }
    return ring3 ? 54 : 2;
  }
  std::ostringstream s;
  s << "no rule covers a carbon with " << degree << " neighbours and these bonds: " << c.single
    << " single, " << c.dbl << " double, " << c.triple << " triple, " << c.aromatic << " aromatic";
  why = s.str();
  return 0;
}

// True when the bond i-k lies on a ring: k is still reached from i
// without it.
bool ringBond(const std::vector<std::vector<int>>& nb, int i, int k) {
  std::vector<char> seen(nb.size(), 0);
  std::vector<int> stack{i};
  seen[static_cast<std::size_t>(i)] = 1;
  while (!stack.empty()) {
    const int x = stack.back();
    stack.pop_back();
    for (int y : nb[static_cast<std::size_t>(x)]) {
      if ((x == i && y == k) || (x == k && y == i)) continue;
      if (y == k) return true;
      if (!seen[static_cast<std::size_t>(y)]) {
        seen[static_cast<std::size_t>(y)] = 1;
        stack.push_back(y);
      }
    }
  }
  return false;
}

// A carbon of type 2 whose C=C is conjugated: one of the two carbons has a
// single bond to an aromatic carbon or to a carbon of another C=C.
void markConjugated(const Molecule& m, const std::vector<std::vector<int>>& nb,
                    std::vector<int>& types) {
  const auto conjugating = [&](int x, int partner) {
    for (int y : nb[static_cast<std::size_t>(x)]) {
      if (y == partner || bondOrder(m, x, y) != 1) continue;
      const int t = types[static_cast<std::size_t>(y)];
      if (t == kAromatic || t == 2 || t == kConjugated) return true;
    }
    return false;
  };
  std::vector<std::pair<int, int>> doubles;
  for (const Bond& b : m.bonds) {
    if (b.order != 2) continue;
    if (types[static_cast<std::size_t>(b.a)] != 2 && types[static_cast<std::size_t>(b.a)] != kConjugated) continue;
    if (types[static_cast<std::size_t>(b.b)] != 2 && types[static_cast<std::size_t>(b.b)] != kConjugated) continue;
    doubles.push_back({b.a, b.b});
  }
  // The conjugated double bonds are decided on the type-2 picture, so the
  // order of the bonds does not matter.
  std::vector<std::pair<int, int>> conjugated;
  for (const auto& [x, y] : doubles) {
    if (conjugating(x, y) || conjugating(y, x)) conjugated.push_back({x, y});
  }
  for (const auto& [x, y] : conjugated) {
    types[static_cast<std::size_t>(x)] = kConjugated;
    types[static_cast<std::size_t>(y)] = kConjugated;
  }
}

// Splits the aromatic and the conjugated carbons into their two classes
// (50/51, 52/53) so that every aromatic ring bond and every conjugated C=C
// joins the two classes and every single bond between two such carbons
// (a biaryl or diene single bond) joins one class to itself: the bond
// classes then have keys of their own. Returns the first atom whose
// class cannot be chosen (a ring with an odd number of alternating bonds),
// or -1.
int alternate(const Molecule& m, const std::vector<std::vector<int>>& nb, std::vector<int>& types) {
  std::vector<int> cls(types.size(), -1);
  for (std::size_t start = 0; start < types.size(); ++start) {
    const int family = types[start];
    if ((family != kAromatic && family != kConjugated) || cls[start] != -1) continue;
    cls[start] = 0;
    std::vector<int> queue{static_cast<int>(start)};
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const int x = queue[q];
      for (int y : nb[static_cast<std::size_t>(x)]) {
        if (types[static_cast<std::size_t>(y)] != family) continue;
        const double order = bondOrder(m, x, y);
        int want;
        if (family == kAromatic) {
          if (order == 1.5) {
            want = 1 - cls[static_cast<std::size_t>(x)];
          } else if (order == 1 && !ringBond(nb, x, y)) {
            want = cls[static_cast<std::size_t>(x)];
          } else {
            continue;
          }
        } else {
          want = order == 2 ? 1 - cls[static_cast<std::size_t>(x)] : cls[static_cast<std::size_t>(x)];
        }
        int& c = cls[static_cast<std::size_t>(y)];
        if (c == -1) {
          c = want;
          queue.push_back(y);
        } else if (c != want) {
          return y;
        }
      }
    }
  }
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (cls[i] != -1) types[i] += cls[i];
  }
  return -1;
}

void describe(std::ostringstream& problems, const Molecule& m,
              const std::vector<std::vector<int>>& nb, std::size_t i, const std::string& why) {
  problems << "\n  atom " << i + 1 << " " << m.atoms[i].symbol << " bonded to ";
  if (nb[i].empty()) problems << "nothing";
  std::vector<int> sorted = nb[i];
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    problems << (k ? ", " : "") << m.atoms[static_cast<std::size_t>(sorted[k])].symbol << sorted[k] + 1;
  }
  problems << ": " << why;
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
    describe(problems, m, nb, i, why);
  }
  if (refused == 0) {
    markConjugated(m, nb, types);
    const int odd = alternate(m, nb, types);
    if (odd >= 0) {
      ++refused;
      describe(problems, m, nb, static_cast<std::size_t>(odd),
               "its aromatic or conjugated bonds cannot alternate between two carbon types (a "
               "ring with an odd number of alternating bonds, as in heptafulvene)");
    }
  }
  if (refused > 0) {
    throw PrepError(m.where() + ": no korvel atom type for " + std::to_string(refused) +
                    (refused == 1 ? " atom:" : " atoms:") + problems.str());
  }
  return types;
}

}  // namespace korvel::prep
