#include "forcefield/komega.h"

#include <string>

#include "forcefield/assign.h"
#include "forcefield/databases.h"
#include "forcefield/keys.h"
#include "format/card_formats.h"
#include "format/record.h"
#include "model/run_end.h"
#include "structure/packing.h"

namespace korvel {

namespace {

OutputFile& listing(State& st) { return st.units.out(st.blank.iout); }

template <int N>
void readTorsionFile(const char* path, TorsionTable<N>& t) {
  CountedFile file(path, N);
  for (int e = 1; e <= file.count(); ++e) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    file.read("(8X,I2,1X,I2,1X,I2,1X,I2,4X,3F8.3)",
         {Ref(a), Ref(b), Ref(c), Ref(d), Ref(t.v1(e)), Ref(t.v2(e)), Ref(t.v3(e))});
    // Stored as given: a record out of normal order is never found.
    t.key(e) = four(a, b, c, d);
  }
}

template <int N>
bool storeTorsionCard(TorsionTable<N>& t, int32_t key, float v1, float v2, float v3) {
  const int e = findSlot(t.key, key);
  if (e == 0) return false;
  t.key(e) = key;
  t.v1(e) = v1;
  t.v2(e) = v2;
  t.v3(e) = v3;
  return true;
}

void torsionCards(State& st, int32_t nt, int32_t& init) {
  Param& p = st.param;
  write(listing(st),
        "(/1H0,9X,'THE FOLLOWING',I3,' TORSIONAL PARAMETERS ARE ',   'READ IN',/1H ,18X,'(* FOR 4-MEMBERED RING)',/1H ,14X,'ATOM '     'TYPE NOS.',5X,'V1      V2      V3')",
        {nt});
  for (int card = 1; card <= nt; ++card) {
    int32_t ring = 0, a = 0, b = 0, c = 0, d = 0;
    float v1 = 0.0f, v2 = 0.0f, v3 = 0.0f;
    read(st.units.in(st.blank.inp), card::kTorsion,
         {Ref(ring), Ref(a), Ref(b), Ref(c), Ref(d), Ref(v1), Ref(v2), Ref(v3)});
    write(listing(st), "(1H ,11X,4I4,2X,3F8.3)", {a, b, c, d, v1, v2, v3});
    if (ring == 4) write(listing(st), "(1H+,56X,'*')");
    if (!cardTypesValid(st, st.blank.iout, {a, b, c, d}, init)) continue;
    const int32_t key = torsionKey(a, b, c, d);
    const bool stored = ring == 4 ? storeTorsionCard(p.tor4, key, v1, v2, v3)
                                  : storeTorsionCard(p.tor, key, v1, v2, v3);
    if (!stored) {
      write(listing(st),
            "(1H0,'* * * * * ERROR - THE ARRAY OF TORSIONAL ANGLE ',     'TYPES IS FILLED.  TORSIONAL CARD #',I3,' IS SKIPPED')",
            {card});
      init = 1;
    }
  }
}

bool isLinearType(const State& st, int32_t type) {
  for (int s = 1; s <= st.parasp.nsp1; ++s) {
    if (st.parasp.lsp1(s) == type) return true;
  }
  return false;
}

bool isBoundTo(const Atoms& at, int32_t atom, int32_t partner) {
  for (int m = 1; m <= at.nbound(atom); ++m) {
    if (at.ibound(atom, m) == partner) return true;
  }
  return false;
}

// A torsion a-b-c-d lies inside a 4-membered ring when its four atoms are
// distinct and its end atoms are bonded to each other, closing a-b-c-d-a.
// The ring search has then listed that ring (ring option on); comparing
// the atoms themselves stays exact for atom numbers of three digits, where
// the ring codes of the search are no longer unique.
bool inFourRing(const State& st, int32_t a, int32_t b, int32_t c, int32_t d) {
  const Atoms& at = st.atoms;
  if (st.cyclc.icyc == 0 || st.cyclc.nring4 == 0) return false;
  if (at.nbound(a) <= 1 || at.nbound(d) <= 1) return false;
  if (a == c || b == d) return false;
  return isBoundTo(at, a, d);
}

template <int N>
int findTorsion(const TorsionTable<N>& t, int32_t key) {
  return findKey(t.key, key);
}

void assignTorsions(State& st, int32_t& init) {
  const Atoms& at = st.atoms;
  Omeg& om = st.omeg;
  Param& p = st.param;
  for (int32_t i = 1; i <= at.natoms; ++i) om.itorf(i) = 0;
  om.nset = 0;
  int32_t previousFirst = 0;
  for (int32_t i = 1; i <= om.nomeg; ++i) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    unpack(om.iomeg(i), a, b, c, d);
    const int32_t ta = at.itype(a), tb = at.itype(b), tc = at.itype(c), td = at.itype(d);
    const bool ring = inFourRing(st, a, b, c, d);
    if (i == 1 || a != previousFirst) om.itorf(a) = static_cast<int16_t>(i);
    previousFirst = a;
    // Neither end atom terminal: the torsion gets a set of its own.
    const bool individual = at.nbound(a) > 1 && at.nbound(d) > 1;

    // No torsional energy about a bond between two linear atoms.
    if (isLinearType(st, tb) && isLinearType(st, tc)) {
      om.icon(i) = 0;
      continue;
    }
    const int32_t key = torsionKey(ta, tb, tc, td);
    if (!ring && !individual) {
      // Share the set of an earlier ordinary torsion of this type.
      int shared = 0;
      for (int s = 1; s <= om.nset && shared == 0; ++s) {
        if (p.ktcon(s) == key && p.kring(s) == 0) shared = s;
      }
      if (shared != 0) {
        om.icon(i) = shared;
        continue;
      }
    }

    if (om.nset == kMaxTorsionSets) {
      refuseCapacity("torsion " + std::to_string(a) + "-" + std::to_string(b) + "-" +
                         std::to_string(c) + "-" + std::to_string(d),
                     "the molecule needs more than " + std::to_string(kMaxTorsionSets) +
                         " sets of torsional constants");
    }
    const int32_t s = ++om.nset;
    p.ktcon(s) = key;
    p.kring(s) = ring ? 1 : 0;
    om.icon(i) = s;
    om.v1(s) = om.v2(s) = om.v3(s) = 0.0f;
    if (ring) {
      const int e = findTorsion(p.tor4, key);
      if (e != 0) {
        om.v1(s) = p.tor4.v1(e);
        om.v2(s) = p.tor4.v2(e);
        om.v3(s) = p.tor4.v3(e);
        continue;
      }
    } else {
      const int e = findTorsion(p.tor, key);
      if (e != 0) {
        om.v1(s) = p.tor.v1(e);
        om.v2(s) = p.tor.v2(e);
        om.v3(s) = p.tor.v3(e);
        continue;
      }
    }
    // The set keeps its key, so later torsions of this type join it
    // without a further message.
    writeMissing(st, st.blank.iout,
                 "(1H0,'* * * * * ERROR - CONSTANTS FOR ANGLE',4I4,3X,        '(TYPE ',4I3,') MUST BE READ IN')",
                 {a, b, c, d, ta, tb, tc, td});
    if (ring) write(listing(st), "(1H+,93X,'FOR 4-MEMBERED RING')");
    init = 1;
  }
}

}  // namespace

void readTorsionDatabase(State& st, const char* path) {
  if (std::string(path) == kTorsion4File) {
    readTorsionFile(path, st.param.tor4);
  } else {
    readTorsionFile(path, st.param.tor);
  }
}

int32_t torsionKey(int32_t ta, int32_t tb, int32_t tc, int32_t td) {
  if (tb > tc || (tb == tc && ta > td)) return four(td, tc, tb, ta);
  return four(ta, tb, tc, td);
}

void komega(State& st, int32_t nt, int32_t& init) {
  zparam(st);
  readTorsionFile(kTorsionFile, st.param.tor);
  if (st.cyclc.nring4 != 0) readTorsionFile(kTorsion4File, st.param.tor4);
  if (nt != 0) torsionCards(st, nt, init);
  assignTorsions(st, init);
}

}  // namespace korvel
