#include "forcefield/kbond.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "forcefield/assign.h"
#include "forcefield/databases.h"
#include "forcefield/keys.h"
#include "format/card_formats.h"
#include "format/record.h"
#include "model/kinds.h"
#include "model/run_end.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr const char* kCardFormat = card::kStretch;
constexpr const char* kEchoFormat = "(1H ,15X,I2,' - ',I2,F9.3,3F11.4)";
constexpr const char* kTableFull =
    "(1H0,'* * * * * ERROR - THE ARRAY OF BOND TYPES IS FILLED', '.  BOND CARD #',I3,' IS SKIPPED.')";
constexpr const char* kMustBeReadIn =
    "(1H0,'* * * * * ERROR - CONSTANTS FOR BOND TYPE',I3,' - ',  I2,' MUST BE READ IN')";
constexpr const char* kNoSpecificBond =
    "(1H0,'* * * * * ERROR - THE MOLECULE DOES NOT CONTAIN',     ' A',I3,' -',I3,' SPECIFIC BOND.  THE ABOVE CARD IS SKIPPED.'     )";

// Lengths of the bond between two type-22 atoms inside a small ring.
constexpr float kThreeRingLength = 1.528f;
constexpr float kFourRingLength = 1.503f;

OutputFile& listing(State& st) { return st.units.out(st.blank.iout); }
InputFile& deck(State& st) { return st.units.in(st.blank.inp); }

// Calls f(n, i, k) for every bond n = (i, k), i < k, in bond order: the
// bonded pairs of the pair table row by row.
template <typename F>
void forEachBond(const State& st, F f) {
  const int32_t natoms = st.atoms.natoms;
  int32_t n = 0;
  for (int32_t i = 1; i < natoms; ++i) {
    for (int32_t k = i + 1; k <= natoms; ++k) {
      if (pair_class::isBonded(st.bnd.ipair(pairSlot(i, k, natoms)))) f(++n, i, k);
    }
  }
}

bool isAtom(const State& st, int32_t i) { return i >= 1 && i <= st.atoms.natoms; }

// True when atoms i and k (in either order) are bonded. Numbers that are
// not atoms of the molecule, or one atom twice, name no pair.
bool bonded(const State& st, int32_t i, int32_t k) {
  if (!isAtom(st, i) || !isAtom(st, k) || i == k) return false;
  return pair_class::isBonded(
      st.bnd.ipair(pairSlot(std::min(i, k), std::max(i, k), st.atoms.natoms)));
}

void stretchingCards(State& st, int32_t ns, int32_t& init) {
  StretchTables& s = st.param.str;
  write(listing(st),
        "(/1H0,9X,'THE FOLLOWING',I3,' STRETCHING PARAMETERS ARE ',  'READ IN'/1H ,14X,'BOND TYPE    K(S)      L(0)')",
        {ns});
  for (int c = 1; c <= ns; ++c) {
    int32_t t1 = 0, t2 = 0;
    float ks = 0.0f, l0 = 0.0f, slps = 0.0f, slpt = 0.0f;
    read(deck(st), kCardFormat, {Ref(t1), Ref(t2), Ref(ks), Ref(l0), Ref(slps), Ref(slpt)});
    write(listing(st), kEchoFormat, {t1, t2, ks, l0, slps, slpt});
    if (!cardTypesValid(st, st.blank.iout, {t1, t2}, init)) continue;
    const int32_t key = pairKey(t1, t2);
    const int e = findSlot(s.kstr, key);
    if (e == 0) {
      write(listing(st), kTableFull, {c});
      init = 1;
      continue;
    }
    // The entry's moment stays: a file moment survives a new K(S) and L(0).
    s.kstr(e) = key;
    s.sks(e) = ks;
    s.sl0(e) = l0;
    s.sslps(e) = slps;
    s.sslpt(e) = slpt;
  }
}

void dipoleTypeCards(State& st, int32_t mua, int32_t& init) {
  StretchTables& s = st.param.str;
  write(listing(st),
        "(/1H0,9X,'THE FOLLOWING',I3,' DIPOLE PARAMETERS ARE READ ', 'IN'/1H ,14X,'BOND TYPE  MOMENT')",
        {mua});
  for (int c = 1; c <= mua; ++c) {
    int32_t t1 = 0, t2 = 0;
    float moment = 0.0f;
    read(deck(st), kCardFormat, {Ref(t1), Ref(t2), Ref(moment)});
    write(listing(st), kEchoFormat, {t1, t2, moment});
    if (!cardTypesValid(st, st.blank.iout, {t1, t2}, init)) continue;
    const int32_t key = pairKey(t1, t2);
    const int e = findSlot(s.kstr, key);
    if (e == 0) {
      write(listing(st), kTableFull, {c});
      init = 1;
    } else if (s.kstr(e) == 0) {
      // A moment needs a stretch type to belong to.
      write(listing(st),
            "(1H0,'* * * * * ERROR - THERE ARE NO STRETCHING PARAMETERS' ,' FOR BOND TYPE',I3,' -',I3/1H ,15X,'THEREFORE THE ABOVE ',      'DIPOLE CARD IS SKIPPED')",
            {t1, t2});
      init = 1;
    } else {
      s.smu(e) = moment;
    }
  }
}

// Finds the ring through the bond i-k, depth first in slot order, and
// returns the natural length of a 22-22 bond in it (0 when there is none).
float smallRingLength(const State& st, int32_t i, int32_t k) {
  const Atoms& at = st.atoms;
  for (int s1 = 1; s1 <= at.nbound(i); ++s1) {
    const int32_t a = at.ibound(i, s1);
    if (a == k || at.nbound(a) <= 1) continue;
    for (int s2 = 1; s2 <= at.nbound(a); ++s2) {
      const int32_t b = at.ibound(a, s2);
      if (b == i) continue;
      if (b == k) return kThreeRingLength;
      if (at.nbound(b) <= 1) continue;
      for (int s3 = 1; s3 <= at.nbound(b); ++s3) {
        const int32_t c = at.ibound(b, s3);
        if (c == i || c == a) continue;
        if (c == k) return kFourRingLength;
      }
    }
  }
  return 0.0f;
}

// The corrections to L(0) that the neighbours of bond atom `atom` (other
// than its partner) bring.
float lengthCorrection(const State& st, int j, int32_t atom, int32_t partner) {
  const StretchTables& s = st.param.str;
  if (s.icor1(j) != st.atoms.itype(atom)) return 0.0f;
  int q = 0;
  for (int m = 1; m <= kMaxBound; ++m) {
    const int32_t nb = st.atoms.ibound(atom, m);
    if (nb == 0 || nb == partner) continue;
    if (st.atoms.itype(nb) == s.icor2(j)) ++q;
  }
  // At most three neighbours besides the partner.
  if (q == 0) return 0.0f;
  return (static_cast<float>(q) * s.dcor(j)) * s.fct(q);
}

void appendDipole(State& st, int32_t first, int32_t second, float moment) {
  Dipl& d = st.dipl;
  if (d.ndip == kMaxDipoles) {
    refuseCapacity("molecule", "more than " + std::to_string(kMaxDipoles) +
                                   " bond dipoles (the next is " + std::to_string(first) + "-" +
                                   std::to_string(second) + ")");
  }
  ++d.ndip;
  d.idip1(d.ndip) = static_cast<int16_t>(first);
  d.idip2(d.ndip) = static_cast<int16_t>(second);
  d.mu(d.ndip) = moment;
}

void assignBonds(State& st, int32_t numcor, int32_t& init) {
  const StretchTables& s = st.param.str;
  Bnd& b = st.bnd;
  forEachBond(st, [&](int32_t n, int32_t i, int32_t k) {
    const int32_t ti = st.atoms.itype(i), tk = st.atoms.itype(k);
    const int32_t key = pairKey(std::min(ti, tk), std::max(ti, tk));
    const int e = findKey(s.kstr, key);
    if (e == 0) {
      writeMissing(st, st.blank.iout, kMustBeReadIn, {std::min(ti, tk), std::max(ti, tk)});
      init = 1;
      b.ks(n) = 0.0f;
      b.r0(n) = 0.0f;
      return;
    }
    b.ks(n) = s.sks(e);
    b.r0(n) = s.sl0(e);
    if (st.cyclc.icyc != 0 && key == 2222) {
      const float ring = smallRingLength(st, i, k);
      if (ring != 0.0f) b.r0(n) = ring;
    }
    // 999.0 marks a type whose constants must come from the deck.
    if (b.ks(n) == 999.0f || b.r0(n) == 0.0f) {
      writeMissing(st, st.blank.iout, kMustBeReadIn, {std::min(ti, tk), std::max(ti, tk)});
      init = 1;
      return;
    }
    for (int j = 1; j <= numcor; ++j) {
      if (s.kcor(j) != key) continue;
      b.r0(n) += lengthCorrection(st, j, i, k);
      b.r0(n) += lengthCorrection(st, j, k, i);
    }
    if (st.dipl.ielec <= 2 && s.smu(e) != 0.0f) {
      // The dipole points from the atom of smaller type to the other.
      if (tk < ti) {
        appendDipole(st, k, i, s.smu(e));
      } else {
        appendDipole(st, i, k, s.smu(e));
      }
    }
  });
}

void specificBondCards(State& st, int32_t nsatm, int32_t numstr) {
  const StretchTables& s = st.param.str;
  write(listing(st),
        "(/1H0,9X,'STRETCHING PARAMETERS FOR THE FOLLOWING',I3,      ' SPECIFIC BONDS ARE READ IN'/1H ,14X,'BOND         ',            'K(S)      L(0)')",
        {nsatm});
  for (int c = 1; c <= nsatm; ++c) {
    int32_t i = 0, k = 0;
    float ks = 0.0f, l0 = 0.0f;
    read(deck(st), kCardFormat, {Ref(i), Ref(k), Ref(ks), Ref(l0)});
    i = std::abs(i);
    k = std::abs(k);
    if (ks > 0.0f) {
      write(listing(st), kEchoFormat, {i, k, ks, l0});
    } else {
      // K(S) follows from the length through the slopes of the bond's type.
      int e = 0;
      if (isAtom(st, i) && isAtom(st, k)) {
        const int32_t ti = st.atoms.itype(i), tk = st.atoms.itype(k);
        e = findKey(s.kstr, pairKey(std::min(ti, tk), std::max(ti, tk)), numstr);
      }
      if (e == 0 || s.sslps(e) == 0.0f || s.sslpt(e) == 0.0f) {
        write(listing(st), kNoSpecificBond, {i, k});
        continue;
      }
      const float d = l0 - s.sl0(e);
      ks = s.sks(e) - s.sslps(e) * d / s.sslpt(e);
      const float ro1 = (ks - s.sks(e)) / s.sslps(e) + 1.0f;
      const float ro2 = 1.0f - d / s.sslpt(e);
      write(listing(st), kEchoFormat, {i, k, ks, l0, ro1, ro2});
    }
    bool found = false;
    forEachBond(st, [&](int32_t n, int32_t bi, int32_t bk) {
      if (found || bi != i || bk != k) return;
      st.bnd.ks(n) = ks;
      st.bnd.r0(n) = l0;
      found = true;
    });
    if (!found) write(listing(st), kNoSpecificBond, {i, k});
  }
}

void specificDipoleCards(State& st, int32_t mub, int32_t& init) {
  Dipl& d = st.dipl;
  write(listing(st),
        "(/1H0,9X,'DIPOLES FOR THE FOLLOWING',I3,' SPECIFIC BONDS ', 'ARE READ IN'/1H ,18X,'BOND    MOMENT')",
        {mub});
  for (int c = 1; c <= mub; ++c) {
    int32_t i = 0, k = 0;
    float moment = 0.0f;
    read(deck(st), kCardFormat, {Ref(i), Ref(k), Ref(moment)});
    write(listing(st), kEchoFormat, {i, k, moment});
    bool found = false;
    for (int m = 1; m <= d.ndip && !found; ++m) {
      if (d.idip1(m) == i && d.idip2(m) == k) {
        found = true;
      } else if (d.idip1(m) == k && d.idip2(m) == i) {
        // The card's order gives the direction.
        d.idip1(m) = static_cast<int16_t>(i);
        d.idip2(m) = static_cast<int16_t>(k);
        found = true;
      }
      if (found) d.mu(m) = moment;
    }
    if (found) continue;
    if (bonded(st, i, k)) {
      appendDipole(st, i, k, moment);
    } else {
      write(listing(st),
            "(1H0,'* * * * * ERROR - THE MOLECULE DOES NOT CONTAIN A',   I3,' -',I3,' BOND.  THE ABOVE CARD IS SKIPPED.')",
            {i, k});
      init = 1;
    }
  }
}

// ibnd(i, m): the number of the bond from atom i to ibound(i, m).
void numberBondSlots(State& st) {
  const Atoms& at = st.atoms;
  st.bnd.ibnd.fill(0);
  const auto mark = [&](int32_t atom, int32_t partner, int32_t n) {
    for (int m = 1; m <= kMaxBound; ++m) {
      if (at.ibound(atom, m) == partner) {
        st.bnd.ibnd(atom, m) = static_cast<int16_t>(n);
        return;
      }
    }
  };
  forEachBond(st, [&](int32_t n, int32_t i, int32_t k) {
    mark(i, k, n);
    mark(k, i, n);
  });
}

// ndipa(j): the number of bond dipoles at atom j; 0 for every atom when the
// molecule has fewer than two dipoles (no dipole pair to interact).
void countAtomDipoles(State& st) {
  const Dipl& d = st.dipl;
  for (int32_t j = 1; j <= st.atoms.natoms; ++j) {
    int16_t count = 0;
    if (d.ndip >= 2) {
      for (int m = 1; m <= d.ndip && count < st.atoms.nbound(j); ++m) {
        if (d.idip1(m) == j || d.idip2(m) == j) ++count;
      }
    }
    st.dipl.ndipa(j) = count;
  }
}

}  // namespace

void readStretchFile(State& st, int32_t& numstr) {
  StretchTables& s = st.param.str;
  CountedFile file(kStretchFile, kMaxStretchTypes);
  numstr = file.count();
  for (int e = 1; e <= numstr; ++e) {
    int32_t t1 = 0, t2 = 0;
    file.read("(8X,I2,1X,I2,4X,5F8.3)",
         {Ref(t1), Ref(t2), Ref(s.sks(e)), Ref(s.sl0(e)), Ref(s.smu(e)), Ref(s.sslps(e)),
          Ref(s.sslpt(e))});
    s.kstr(e) = pairKey(t1, t2);
  }
}

void readCorrectionFile(State& st, int32_t& numcor) {
  StretchTables& s = st.param.str;
  const Ref factors[] = {Ref(s.fct(1)), Ref(s.fct(2)), Ref(s.fct(3))};
  CountedFile file(kCorrectionFile, kMaxCorrections, factors);
  numcor = file.count();
  for (int j = 1; j <= numcor; ++j) {
    int32_t t1 = 0, t2 = 0;
    file.read("(8X,I2,1X,I2,4X,I2,4X,I2,4X,F8.3)",
         {Ref(t1), Ref(t2), Ref(s.icor1(j)), Ref(s.icor2(j)), Ref(s.dcor(j))});
    s.kcor(j) = pairKey(t1, t2);
  }
  // A bond atom with q triggering neighbours adds q*dcor*fct(q)/q.
  for (int q = 1; q <= 3; ++q) s.fct(q) = s.fct(q) / static_cast<float>(q);
}

void kbond(State& st, int32_t ns, int32_t nsatm, int32_t mua, int32_t mub, int32_t& init) {
  zparam(st);
  int32_t numstr = 0, numcor = 0;
  readStretchFile(st, numstr);
  readCorrectionFile(st, numcor);

  if (st.bnd.cs == 0.0f) st.bnd.cs = -2.0f;
  st.dipl.ndip = 0;

  if (ns != 0) stretchingCards(st, ns, init);
  if (mua != 0) dipoleTypeCards(st, mua, init);
  assignBonds(st, numcor, init);
  if (nsatm > 0) specificBondCards(st, nsatm, numstr);
  if (mub != 0) specificDipoleCards(st, mub, init);
  numberBondSlots(st);
  if (st.dipl.ielec <= 1) countAtomDipoles(st);
}

}  // namespace korvel
