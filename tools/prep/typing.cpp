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

// The neighbour of atom i across a double (or triple) bond, or -1.
int multiplePartner(const Molecule& m, const std::vector<std::vector<int>>& nb, int i, double order) {
  for (int k : nb[i])
    if (bondOrder(m, i, k) == order) return k;
  return -1;
}

// Heteroatom types (params/README.md, "Heteroatom types").
constexpr int kImineN = 37;      // sp2 N of C=N and N=N (imines, oximes, hydrazones, azo)
constexpr int kThioneS = 38;     // S of C=S (thioamides, thioureas, thiones)
constexpr int kPyridineN = 40;   // aromatic N with two ring neighbours (pyridine, imidazole N3)
constexpr int kPyrroleN = 41;    // aromatic N with three neighbours (pyrrole, indole, imidazole N1)
constexpr int kFuranO = 42;      // aromatic O (furan)
constexpr int kThiopheneS = 43;  // aromatic S (thiophene)
constexpr int kNitroN = 44;      // N of a nitro group
constexpr int kNitroO = 45;      // O of a nitro or nitroso group
constexpr int kSulfonylS = 46;   // S with two S=O (sulfones, sulfonamides, sulfonates)
constexpr int kSulfinylO = 47;   // O of S=O (sulfones and sulfoxides)
constexpr int kSulfoxideS = 48;  // S with one S=O (sulfoxides)

// A nitro nitrogen: three neighbours, two of them oxygens bound to nothing
// else, written either N(=O)=O or charge-separated [N+](=O)[O-].
bool isNitroN(const Molecule& m, const std::vector<std::vector<int>>& nb, int i) {
  if (m.atoms[i].element != 7 || nb[i].size() != 3 || m.atoms[i].aromatic) return false;
  int oxygens = 0, dbl = 0, charge = m.atoms[i].formalCharge;
  for (int k : nb[i]) {
    if (m.atoms[k].element == 8 && nb[k].size() == 1) {
      ++oxygens;
      charge += m.atoms[k].formalCharge;
      if (bondOrder(m, i, k) == 2) ++dbl;
    }
  }
  if (oxygens != 2 || charge != 0) return false;
  return (dbl == 2 && m.atoms[i].formalCharge == 0) || (dbl == 1 && m.atoms[i].formalCharge == 1);
}

// The number of oxygens double-bonded to a sulfur.
int sulfurOxo(const Molecule& m, const std::vector<std::vector<int>>& nb, int i) {
  int n = 0;
  for (int k : nb[i])
    if (m.atoms[k].element == 8 && nb[k].size() == 1 && bondOrder(m, i, k) == 2) ++n;
  return n;
}

// A carbonyl or thiocarbonyl carbon (type 3): three neighbours, the double
// bond to an oxygen or sulfur bound to nothing else; the carbon may sit in
// an aromatic ring (pyridones, uracils, caffeine: RDKit's c(=O)).
bool isCarbonylCarbon(const Molecule& m, const std::vector<std::vector<int>>& nb, int i) {
  if (m.atoms[i].element != 6 || nb[i].size() != 3) return false;
  const int o = multiplePartner(m, nb, i, 2);
  return o >= 0 && (m.atoms[o].element == 8 || m.atoms[o].element == 16) && nb[o].size() == 1 &&
         m.atoms[o].formalCharge == 0 && countBonds(m, i).dbl == 1;
}

// A carbon that may carry a heteroatom substituent: saturated (types 1
// and 22), alkene, aromatic, carbonyl, imine or nitrile (sp) carbon.
bool isCarbon(const Molecule& m, int i) { return m.atoms[i].element == 6; }

// The type of a heteroatom (O, N, F, Cl, Br, I, S) by its bonds and its
// neighbours, or 0 with the reason. The groups covered are those of
// params/README.md ("Heteroatom types"); anything else is refused here, so
// that no group is typed by a guess.
int heteroTypeOf(const Molecule& m, const std::vector<std::vector<int>>& nb, int i, std::string& why) {
  const Atom& a = m.atoms[i];
  const std::size_t degree = nb[i].size();
  const BondCounts c = countBonds(m, i);
  int hydrogen = 0, carbon = 0, oxygen = 0, nitrogen = 0, sulfur = 0, halogen = 0;
  for (int k : nb[i]) {
    switch (m.atoms[k].element) {
      case 1: ++hydrogen; break;
      case 6: ++carbon; break;
      case 7: ++nitrogen; break;
      case 8: ++oxygen; break;
      case 16: ++sulfur; break;
      default: ++halogen; break;
    }
  }
  const bool charged = a.formalCharge != 0;
  switch (a.element) {
    case 8: {
      if (degree == 1) {
        const int k = nb[i][0];
        if (isNitroN(m, nb, k)) return kNitroO;
        if (!charged && c.dbl == 1 && m.atoms[k].element == 7 && m.atoms[k].formalCharge == 0)
          return kNitroO;  // the O of a nitroso group R-N=O
        if (charged) break;
        if (c.dbl == 1 && isCarbonylCarbon(m, nb, k)) return 8;
        if (c.dbl == 1 && m.atoms[k].element == 16 && m.atoms[k].formalCharge == 0 &&
            (nb[k].size() == 3 || nb[k].size() == 4))
          return kSulfinylO;
        if (c.single == 1 && (hydrogen == 1 || carbon == 1 || nitrogen == 1 || sulfur == 1)) {
          why = "a terminal oxygen with a single bond is an alkoxide or an unbalanced charge";
          return 0;
        }
        break;
      }
      if (charged) break;
      if (a.aromatic && degree == 2 && c.aromatic == 2) return kFuranO;
      if (degree == 2 && c.single == 2 && oxygen == 0 && halogen == 0) return 7;
      why = "only hydroxy, ether, ester, acid and carbonyl oxygens, furan rings, nitro and S=O "
            "oxygens are covered (not peroxides or oxonium ions)";
      return 0;
    }
    case 7: {
      if (isNitroN(m, nb, i)) return kNitroN;
      if (charged) break;
      if (degree == 1 && c.triple == 1 && carbon == 1) return 11;
      if (a.aromatic) {
        if (degree == 2 && c.aromatic == 2) return kPyridineN;
        if (degree == 3 && c.aromatic >= 2 && c.dbl == 0) {
          // An aromatic N next to a ring carbonyl (uracil, caffeine) is an
          // amide nitrogen; one bearing H or carbon a pyrrole nitrogen.
          for (int k : nb[i])
            if (isCarbonylCarbon(m, nb, k)) return 10;
          for (int k : nb[i])
            if (bondOrder(m, i, k) == 1 && !isCarbon(m, k) && m.atoms[k].element != 1) {
              why = "an aromatic nitrogen with a substituent other than H or carbon (N-oxides, "
                    "N-amino rings) is not covered";
              return 0;
            }
          return kPyrroleN;
        }
        why = "no rule covers this aromatic nitrogen";
        return 0;
      }
      if (c.dbl == 1 && c.single + 1 == static_cast<int>(degree) && degree <= 2) {
        const int k = multiplePartner(m, nb, i, 2);
        const int e = m.atoms[k].element;
        if ((e == 6 && !inThreeRing(nb, k)) || e == 7 || (e == 8 && nb[k].size() == 1)) return kImineN;
        why = "only C=N, N=N and N=O (nitroso) double bonds of nitrogen are covered";
        return 0;
      }
      if (degree == 3 && c.single == 3 && halogen == 0) {
        for (int k : nb[i])
          if (isCarbonylCarbon(m, nb, k)) return 10;
        return 9;
      }
      why = "only amines, amides, imides, imines, oximes, hydrazones, nitriles, nitro and nitroso "
            "groups and aromatic ring nitrogens are covered";
      return 0;
    }
    case 16: {
      if (charged) break;
      if (a.aromatic && degree == 2 && c.aromatic == 2) return kThiopheneS;
      if (degree == 1 && c.dbl == 1 && isCarbonylCarbon(m, nb, nb[i][0])) return kThioneS;
      if (degree == 2 && c.single == 2 && oxygen == 0 && nitrogen == 0 && halogen == 0) return 16;
      const int oxo = sulfurOxo(m, nb, i);
      if (degree == 3 && oxo == 1 && c.single == 2 && carbon == 2) return kSulfoxideS;
      if (degree == 4 && oxo == 2 && c.single == 2) return kSulfonylS;
      why = "only thiols, sulfides, disulfides, thiophenes, thiocarbonyls, sulfoxides and sulfonyl "
            "groups are covered (not sulfites, sulfinic acids or S=N)";
      return 0;
    }
    case 9:
    case 17:
    case 35:
    case 53: {
      if (charged) break;
      if (degree == 1 && c.single == 1) {
        const int k = nb[i][0];
        const bool onCarbon = isCarbon(m, k) && !isSpCarbon(m, nb, k) &&
                              !(nb[k].size() == 3 && inThreeRing(nb, k));
        const bool onSulfonyl = m.atoms[k].element == 16 && sulfurOxo(m, nb, k) == 2;
        if (onCarbon || onSulfonyl)
          return a.element == 9 ? 12 : a.element == 17 ? 13 : a.element == 35 ? 14 : 15;
      }
      why = "only halogens on saturated, alkene, aromatic or carbonyl carbon and on a sulfonyl "
            "group are covered (not halogens on sp carbon or on N, O)";
      return 0;
    }
    default:
      why = "no parameters for this element (the databases cover C, H, O, N, F, Cl, Br, I and S)";
      return 0;
  }
  why = "charged atoms other than those of a nitro group [N+](=O)[O-] have no korvel type";
  return 0;
}

// The type of atom i by its own bonds, or 0 with the reason when no rule
// covers it. Aromatic carbons come back as kAromatic; every carbon with a
// non-aromatic double bond to carbon outside a three-membered ring as 2,
// which the conjugation step may still change.
int typeOf(const Molecule& m, const std::vector<std::vector<int>>& nb, int i, std::string& why) {
  const Atom& a = m.atoms[i];
  const std::size_t degree = nb[i].size();
  if (a.radicals != 0) {
    why = "radicals (unpaired electrons) have no korvel type";
    return 0;
  }
  if (a.element == 1) {
    if (a.formalCharge != 0) {
      why = "charged atoms have no korvel type";
      return 0;
    }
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
  if (a.formalCharge != 0) {
    why = "charged atoms have no korvel type";
    return 0;
  }
  const BondCounts c = countBonds(m, i);
  const bool ring3 = inThreeRing(nb, i);
  if (degree == 2 && c.triple == 1 && c.single == 1) {
    const int partner = multiplePartner(m, nb, i, 3);
    if (m.atoms[partner].element == 7) {
      // A nitrile carbon is an sp carbon (type 4), on any carbon but
      // another sp carbon, or on H or N (cyanamides).
      for (int k : nb[i])
        if (k != partner && isSpCarbon(m, nb, k)) {
          why = "a nitrile on an sp carbon (a cyanoalkyne) has no parameters";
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
  // small rings and epoxides included), type 1 elsewhere.
  if (degree == 4 && c.single == 4) return ring3 ? 22 : 1;
  if (degree == 3 && isCarbonylCarbon(m, nb, i)) {
    // Carbonyl carbon of aldehydes, ketones, acids, esters, amides, acyl
    // halides (and the thiocarbonyl carbon of thioamides and thioureas),
    // on any carbon but an sp carbon of a C=C=C, also conjugated (enones,
    // aryl ketones) and in aromatic rings (pyridones).
    if (ring3) {
      why = "a carbonyl carbon in a three-membered ring has no parameters";
      return 0;
    }
    for (int k : nb[i])
      if (m.atoms[k].element == 6 && countBonds(m, k).dbl == 2) {
        why = "a carbonyl group on a cumulene carbon has no parameters";
        return 0;
      }
    return 3;
  }
  if (degree == 3 && c.aromatic >= 2 && c.dbl == 0 && a.aromatic) return kAromatic;
  // A ring carbon of an aromatic system with an exocyclic C=N (RDKit's
  // c(=N)): the sp2 carbon of an imine, outside the class colouring.
  if (degree == 3 && c.aromatic == 2 && c.dbl == 1 && a.aromatic &&
      m.atoms[multiplePartner(m, nb, i, 2)].element == 7 && !ring3)
    return 2;
  if (degree == 3 && c.dbl == 1 && c.single == 2) {
    const int partner = multiplePartner(m, nb, i, 2);
    const int e = m.atoms[partner].element;
    if (e == 7) {
      // The carbon of an imine, oxime or hydrazone C=N.
      if (ring3) {
        why = "a C=N double bond in a three-membered ring has no parameters";
        return 0;
      }
      return 2;
    }
    if (e != 6) {
      why = "no rule covers a double bond from carbon to this element (thiones, C=O+)";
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

// Ranks of the atoms that do not depend on the order of the input: each
// atom starts from its element, neighbour count, aromatic flag and bond
// orders, and is refined by the sorted ranks of its neighbours (with the
// bond orders) until the number of distinct ranks stops growing. Atoms of
// equal rank are, in every molecule that matters here, images of each
// other under a symmetry of the molecule.
std::vector<long> invariantRanks(const Molecule& m, const std::vector<std::vector<int>>& nb) {
  const std::size_t n = m.atoms.size();
  using Key = std::vector<long>;
  std::vector<Key> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const BondCounts c = countBonds(m, static_cast<int>(i));
    keys[i] = {m.atoms[i].element, static_cast<long>(nb[i].size()), m.atoms[i].aromatic ? 1 : 0,
               c.single, c.dbl, c.triple, c.aromatic, m.atoms[i].formalCharge};
  }
  const auto rankOf = [&](const std::vector<Key>& k) {
    std::vector<Key> sorted = k;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<long> r(n);
    for (std::size_t i = 0; i < n; ++i)
      r[i] = std::lower_bound(sorted.begin(), sorted.end(), k[i]) - sorted.begin();
    return std::make_pair(r, sorted.size());
  };
  auto [rank, classes] = rankOf(keys);
  for (std::size_t round = 0; round < n; ++round) {
    std::vector<Key> next(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<long> around;
      for (int k : nb[i])
        around.push_back(rank[static_cast<std::size_t>(k)] * 8 +
                         static_cast<long>(2 * bondOrder(m, static_cast<int>(i), k)));
      std::sort(around.begin(), around.end());
      next[i] = {rank[i]};
      next[i].insert(next[i].end(), around.begin(), around.end());
    }
    auto [r, count] = rankOf(next);
    rank = r;
    if (count == classes) break;
    classes = count;
  }
  return rank;
}

// Splits the aromatic and the conjugated carbons into their two classes
// (50/51, 52/53) so that every aromatic ring bond and every conjugated C=C
// joins the two classes and every single bond between two such carbons
// (a biaryl or diene single bond, also one inside a ring as in fluorene or
// 9,10-dihydrophenanthrene) joins one class to itself: the bond classes
// then have keys of their own. Each connected part starts from an atom
// chosen by invariant rank, so the types do not depend on the order of the
// input's atoms. With ringSingles false, single bonds inside rings carry
// no condition (the fallback when they would make the classes clash).
// Returns the first atom whose class cannot be chosen (a ring with an odd
// number of alternating bonds), or -1.
int alternate(const Molecule& m, const std::vector<std::vector<int>>& nb, std::vector<int>& types,
              const std::vector<long>& rank, bool ringSingles) {
  std::vector<int> cls(types.size(), -1);
  std::vector<int> order(types.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return rank[static_cast<std::size_t>(x)] < rank[static_cast<std::size_t>(y)];
  });
  // Aromatic parts start from their highest-ranked atom (a substituted or
  // fused carbon: toluene's ipso carbon is 50), conjugated chains from
  // their lowest-ranked one (a terminal =CH2 is 52).
  std::vector<int> starts(order.rbegin(), order.rend());
  starts.insert(starts.end(), order.begin(), order.end());
  for (std::size_t n = 0; n < starts.size(); ++n) {
    const std::size_t start = static_cast<std::size_t>(starts[n]);
    const int family = types[start];
    if (family != (n < order.size() ? kAromatic : kConjugated) || cls[start] != -1) continue;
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
          } else if (order == 1 && (ringSingles || !ringBond(nb, x, y))) {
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
    const std::vector<long> rank = invariantRanks(m, nb);
    std::vector<int> provisional = types;
    int odd = alternate(m, nb, types, rank, true);
    if (odd >= 0) {
      types = provisional;
      odd = alternate(m, nb, types, rank, false);
    }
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
