#include "structure/connectivity.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "format/record.h"
#include "format/run_files.h"
#include "model/kinds.h"
#include "model/run_end.h"
#include "structure/packing.h"

namespace korvel {

namespace {

std::string atomName(int32_t i) { return "atom " + std::to_string(i); }

// ---- ksort -----------------------------------------------------------------

void checkSortLength(int32_t n, std::size_t room, const char* what) {
  if (n > kMaxTorsions) {
    refuseCapacity("molecule", "sorting " + std::to_string(n) + " values: at most " +
                                   std::to_string(kMaxTorsions) + " can be sorted");
  }
  if (n > static_cast<int32_t>(room)) {
    refuseCapacity("molecule", std::string("sorting ") + std::to_string(n) + " values: the " +
                                   what + " holds only " + std::to_string(room));
  }
}

// ---- bound-atom table ------------------------------------------------------

// Every atom named by a connected-atom list or an attached pair must be
// one of the molecule's atoms: a number beyond natoms has no coordinates,
// and every later table (pair slots, angles) would be indexed by it.
void checkBondedAtomsExist(const State& st) {
  const Atoms& a = st.atoms;
  const auto check = [&](int32_t n, const std::string& source) {
    if (n < 1 || n > a.natoms) {
      refuseCapacity(source, atomName(n) + " has no coordinates (the molecule has " +
                                 std::to_string(a.natoms) + " atoms)");
    }
  };
  for (int32_t c = 1; c <= kMaxLists; ++c) {
    for (int32_t k = 1; k <= a.nconn(c); ++k) {
      check(a.iconn(c, k), "connected-atom list " + std::to_string(c));
    }
  }
  for (int32_t j = 1; j <= a.natt; ++j) {
    check(a.iatt(j), "attached pair " + std::to_string(j));
    check(a.jatt(j), "attached pair " + std::to_string(j));
  }
}

// The atoms bonded to atom i, as the connected-atom lists and then the
// attached pairs name them. Duplicates are kept: a bond given twice is
// collected twice.
struct Collection {
  std::array<int32_t, kMaxBound> atoms{};
  int32_t count = 0;   // atoms named so far, including any beyond four

  void take(int32_t n) {
    if (count < kMaxBound) atoms[static_cast<std::size_t>(count)] = n;
    ++count;
  }
};

[[noreturn]] void refuseTooManyBound(int32_t i, int32_t count) {
  refuseCapacity(atomName(i), "more than " + std::to_string(kMaxBound) +
                                  " bound atoms (connected-atom lists and attached pairs name " +
                                  std::to_string(count) + ")");
}

Collection collectBound(const State& st, int32_t i) {
  const Atoms& a = st.atoms;
  Collection got;
  // Once four are collected the atom is full: a further atom that repeats
  // one of the four (a bond given twice) is passed over, and one that
  // names a fifth atom is refused, since its partner would list the bond
  // and this atom would not, and every table built from the bound atoms
  // assumes a bond is seen from both ends.
  bool full = false;
  const auto offer = [&](int32_t partner) {
    if (!full) {
      got.take(partner);
    } else if (std::find(got.atoms.begin(), got.atoms.end(), partner) == got.atoms.end()) {
      refuseTooManyBound(i, got.count + 1);
    }
  };
  // Connected-atom lists: each occurrence of i adds its neighbours in the
  // chain. A list can add two at once, so the count may pass four within
  // one list.
  for (int32_t c = 1; c <= kMaxLists; ++c) {
    const int32_t n = a.nconn(c);
    if (n == 0) continue;
    for (int32_t k = 1; k <= n; ++k) {
      if (a.iconn(c, k) != i) continue;
      if (k > 1) offer(a.iconn(c, k - 1));
      if (k < n) offer(a.iconn(c, k + 1));
    }
    if (got.count > kMaxBound) refuseTooManyBound(i, got.count);
    full = got.count == kMaxBound;
  }
  for (int32_t j = 1; j <= a.natt; ++j) {
    if (a.iatt(j) == i) {
      offer(a.jatt(j));
    } else if (a.jatt(j) == i) {
      offer(a.iatt(j));
    }
    full = got.count == kMaxBound;
  }
  return got;
}

void buildBoundTable(State& st) {
  Atoms& a = st.atoms;
  for (int32_t i = 1; i <= a.natoms; ++i) {
    Collection got = collectBound(st, i);
    std::array<int32_t, 1> noCompanion{0};
    ksort(got.count, got.atoms, noCompanion);
    a.nbound(i) = static_cast<int16_t>(got.count);
    for (int32_t k = 1; k <= kMaxBound; ++k) {
      a.ibound(i, k) = static_cast<int16_t>(k <= got.count ? got.atoms[static_cast<std::size_t>(k - 1)] : 0);
    }
  }
}

void listBondTable(State& st, int32_t iout) {
  const Atoms& a = st.atoms;
  OutputFile& out = st.units.out(iout);
  write(out, "(1H0,5X,'ATOMIC BOND TABLE'/1H ,10X,'ATOM    IS BOUND TO ', 'ATOMS')");
  for (int32_t i = 1; i <= a.natoms; ++i) {
    std::vector<Val> items{Val(a.atsym(a.itype(i))), Val(i)};
    for (int32_t k = 1; k <= a.nbound(i); ++k) items.emplace_back(a.ibound(i, k));
    write(out, "(1H ,9X,A2,'(',I2,') ',3(I4,','),I4)", items);
  }
}

// ---- rings -----------------------------------------------------------------

bool isBoundTo(const Atoms& a, int32_t atom, int32_t partner) {
  for (int32_t k = 1; k <= a.nbound(atom); ++k) {
    if (a.ibound(atom, k) == partner) return true;
  }
  return false;
}

void recordFourRing(State& st, int32_t i, int32_t a, int32_t d, int32_t c) {
  Cyclc& r = st.cyclc;
  if (r.nring4 == kMaxRings4) {
    refuseCapacity("molecule", "more than " + std::to_string(kMaxRings4) +
                                   " four-membered rings (the next is " + std::to_string(i) + "-" +
                                   std::to_string(a) + "-" + std::to_string(d) + "-" +
                                   std::to_string(c) + ")");
  }
  ++r.nring4;
  r.iring(r.nring4) = i * 1000000 + a * 10000 + d * 100 + c;
}

// Walks i-a-d-c over the bound-atom table. A walk that comes back to i
// after two steps closes a 3-ring; one that reaches a neighbour of i after
// three closes a 4-ring. The conditions a >= i, a < d (3-rings) and
// a < c with i the smallest atom (4-rings) let each ring be met once.
void findRings(State& st) {
  const Atoms& at = st.atoms;
  Cyclc& r = st.cyclc;
  for (int32_t i = 1; i <= at.natoms; ++i) {
    if (at.nbound(i) < 2) continue;
    for (int32_t s1 = 1; s1 <= at.nbound(i); ++s1) {
      const int32_t a = at.ibound(i, s1);
      if (a < i || at.nbound(a) < 2) continue;
      for (int32_t s2 = 1; s2 <= at.nbound(a); ++s2) {
        const int32_t d = at.ibound(a, s2);
        if (d == i || at.nbound(d) < 2) continue;
        for (int32_t s3 = 1; s3 <= at.nbound(d); ++s3) {
          const int32_t c = at.ibound(d, s3);
          if (c == i) {
            if (a < d) ++r.nring3;
          } else if (a < c && at.nbound(c) >= 2 && isBoundTo(at, c, i) &&
                     std::min({i, a, d, c}) == i) {
            recordFourRing(st, i, a, d, c);
          }
        }
      }
    }
  }
}

void reportRings(State& st, int32_t iout) {
  const Cyclc& r = st.cyclc;
  if (r.nring4 != 0 || r.nring3 != 0) {
    printRingCounts(st);
  }
  if (r.icyc == 2) {
    std::vector<Val> codes;
    for (int32_t m = 1; m <= r.nring4; ++m) codes.emplace_back(r.iring(m));
    write(st.units.out(iout), "(/8X,'THE 4-MEMBED RINGS ARE 0'/(18X,3(I8,3X)))", codes);
  }
}

// ---- pair classes ----------------------------------------------------------

// The class entry of the pair (p, q) in either order. An angle or torsion
// whose ends are one atom (possible only when a bond is given twice) names
// no pair: it gets no entry, since the slot formula would land on another
// pair's slot.
int16_t* pairEntry(State& st, int32_t p, int32_t q) {
  if (p == q) return nullptr;
  if (p > q) std::swap(p, q);
  return &st.bnd.ipair(pairSlot(p, q, st.atoms.natoms));
}

int32_t markOneThreePairs(State& st) {
  int32_t n13 = 0;
  for (int32_t m = 1; m <= st.thet.nthet; ++m) {
    int32_t fourth, a, centre, c;
    unpack(st.thet.iang(m), fourth, a, centre, c);
    int16_t* cls = pairEntry(st, a, c);
    // Class 1 (the ends bonded: a 3-ring) and class 3 (already reached
    // through another angle, as across a 4-ring) stay.
    if (cls != nullptr && *cls == pair_class::kFarther) {
      *cls = pair_class::kOneThree;
      ++n13;
    }
  }
  return n13;
}

void markOneFourPairs(State& st) {
  for (int32_t m = 1; m <= st.omeg.nomeg; ++m) {
    int32_t a, b, c, d;
    unpack(st.omeg.iomeg(m), a, b, c, d);
    int16_t* cls = pairEntry(st, a, d);
    if (cls != nullptr && *cls != pair_class::kBonded && *cls != pair_class::kOneThree) {
      *cls = pair_class::kOneFour;
    }
  }
}

// Pairs of two atom types listed as special van der Waals pair m carry
// 10*m on top of their class. The key puts the smaller type first, so a
// pair listed with the larger type first never matches.
void markSpecialPairs(State& st) {
  const Atoms& a = st.atoms;
  const Hbvdw& hb = st.hbvdw;
  if (hb.nhb == 0) return;
  for (int32_t i = 1; i < a.natoms; ++i) {
    for (int32_t k = i + 1; k <= a.natoms; ++k) {
      int16_t& cls = st.bnd.ipair(pairSlot(i, k, a.natoms));
      if (cls != pair_class::kOneFour && cls != pair_class::kFarther) continue;
      const int32_t ti = a.itype(i), tk = a.itype(k);
      const int32_t key = 100 * std::min(ti, tk) + std::max(ti, tk);
      for (int32_t m = 1; m <= hb.nhb; ++m) {
        if (hb.khb(m) == key) {
          cls = pair_class::withSpecialPair(cls, m);
          break;
        }
      }
    }
  }
}

}  // namespace

void ksort(int32_t n, std::span<int32_t> list, std::span<int32_t> companion) {
  if (n <= 0) return;
  checkSortLength(n, list.size(), "list");
  std::array<int32_t, kMaxTorsions> kt{};
  std::array<int32_t, kMaxTorsions> rank{};
  const auto un = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < un; ++i) {
    kt[i] = list[i];
    rank[i] = 0;
  }
  // rank[i] counts the values that must precede value i; a tie puts the
  // earlier value first, which makes the sort stable.
  for (std::size_t c = 0; c + 1 < un; ++c) {
    for (std::size_t j = c + 1; j < un; ++j) {
      if (kt[c] > kt[j]) {
        ++rank[c];
      } else {
        ++rank[j];
      }
    }
  }
  for (std::size_t i = 0; i < un; ++i) list[static_cast<std::size_t>(rank[i])] = kt[i];
  if (companion.empty() || companion[0] == 0) return;
  checkSortLength(n, companion.size(), "companion list");
  for (std::size_t i = 0; i < un; ++i) kt[i] = companion[i];
  for (std::size_t i = 0; i < un; ++i) companion[static_cast<std::size_t>(rank[i])] = kt[i];
}

void printRingCounts(State& st) {
  const auto& r = st.cyclc;
  OutputFile& console = st.units.out(kConsole);
  write(console, "(/6X,'THIS MOLECULE CONTAINS'/)");
  if (r.nring4 > 0) write(console, "(20X,I2,' 4-MEMBERED RING(S)')", {Val(r.nring4)});
  if (r.nring3 > 0) write(console, "(20X,I2,' 3-MEMBERED RING(S)')", {Val(r.nring3)});
}

void bondtb(State& st, int32_t iout, int32_t init, int32_t iprint) {
  checkBondedAtomsExist(st);
  buildBoundTable(st);
  if (init != 0 || iprint == 2) listBondTable(st, iout);

  Cyclc& r = st.cyclc;
  r.nring4 = 0;
  r.nring3 = 0;
  if (r.icyc == 0) return;
  r.iring.fill(0);
  findRings(st);
  reportRings(st, iout);
}

void bonds(State& st) {
  const Atoms& a = st.atoms;
  Bnd& b = st.bnd;
  const int32_t n = a.natoms;
  if (n > kMaxAtoms) {
    refuseCapacity("molecule", std::to_string(n) + " atoms; the pair table holds pairs of at most " +
                                   std::to_string(kMaxAtoms));
  }
  const int32_t npairs = n > 1 ? n * (n - 1) / 2 : 0;

  b.nbond = 0;
  for (int32_t i = 1; i < n; ++i) {
    for (int32_t k = i + 1; k <= n; ++k) {
      const bool bonded = isBoundTo(a, i, k);
      b.ipair(pairSlot(i, k, n)) = bonded ? pair_class::kBonded : pair_class::kFarther;
      if (bonded) ++b.nbond;
    }
  }
  if (b.nbond > kMaxBonds) {
    refuseCapacity("molecule", std::to_string(b.nbond) + " bonds; the bond tables hold " +
                                   std::to_string(kMaxBonds));
  }

  const int32_t n13 = markOneThreePairs(st);
  if (st.omeg.nomeg != 0) markOneFourPairs(st);
  markSpecialPairs(st);
  b.nvdw = npairs - b.nbond - n13;
}

}  // namespace korvel
