#include "forcefield/ktheta.h"

#include <algorithm>
#include <string>

#include "forcefield/assign.h"
#include "forcefield/databases.h"
#include "forcefield/keys.h"
#include "format/card_formats.h"
#include "format/record.h"
#include "model/atom_class.h"
#include "model/run_end.h"
#include "structure/packing.h"

namespace korvel {

namespace {


// Angle keys whose K(B) is replaced when the centre carries exactly one
// hydrogen: C-C-C of sp3 carbons, and of cyclopropane carbons in their
// ring.
constexpr int32_t kSp3Key = 10101;
constexpr int32_t kCyclopropaneKey = 222222;

enum class Ring { None, Four, Three };

constexpr const char* kMustBeReadIn =
    "(1H0,'* * * * * ERROR - CONSTANTS FOR ANGLE',3I3,' (TYPE',  3I3,') MUST BE READ IN')";

// Reads one bending database into a table; the file must exist.
template <int N>
void readBendFile(const char* path, BendTable<N>& t) {
  CountedFile file(path, N);
  for (int e = 1; e <= file.count(); ++e) {
    int32_t a = 0, b = 0, c = 0;
    file.read("(8X,I2,1X,I2,1X,I2,4X,5F8.3)",
         {Ref(a), Ref(b), Ref(c), Ref(t.kb(e)), Ref(t.t0(e, 1)), Ref(t.t0(e, 2)),
          Ref(t.t0(e, 3)), Ref(t.ksb(e))});
    t.key(e) = kang(a, b, c);
  }
}

// The database overwrites the first entries of the out-of-plane table;
// the entries after them keep what earlier jobs stored.
void readOutOfPlaneFile(State& st) {
  Opb& o = st.opb;
  CountedFile file(kOutOfPlaneFile, kMaxOutOfPlane);
  for (int e = 1; e <= file.count(); ++e) {
    int32_t centre = 0, out = 0;
    file.read("(8X,I2,1X,I2,4X,F8.3)", {Ref(centre), Ref(out), Ref(o.copb(e))});
    o.iopb(e) = pairKey(centre, out);
  }
}

struct Specials {
  float spk = 0.45f;    // ordinary table, key 10101
  float spk4 = 0.29f;   // 4-ring table, key 10101
  float spk3 = 0.45f;   // 3-ring table, key 222222
};

// Stores a bending card in table t at the entry for key. special is the
// table's special K(B) when the card addresses it, else null.
template <int N>
bool storeBendCard(BendTable<N>& t, int32_t key, float kb, float theta0, float ksb, int32_t j,
                   float* special, bool ordinary) {
  const int e = findSlot(t.key, key);
  if (e == 0) return false;
  t.key(e) = key;
  if (special != nullptr && j == 2) {
    // The card's K(B) is the special constant of a centre with one
    // hydrogen; the entry's own K(B) and K(SB) stay.
    *special = kb;
    t.t0(e, 2) = theta0;
    return true;
  }
  t.kb(e) = kb;
  // Ring-table entries keep the stretch-bend constant of their database.
  if (ordinary) t.ksb(e) = ksb;
  if (j == 0) {
    t.t0(e, 1) = theta0;
    t.t0(e, 2) = 0.0f;
    t.t0(e, 3) = 0.0f;
  } else {
    t.t0(e, j) = theta0;
  }
  return true;
}

void bendingCards(State& st, int32_t nb, int32_t inp, int32_t iout, Specials& sp,
                  int32_t& init) {
  OutputFile& out = st.units.out(iout);
  Param& p = st.param;
  write(out,
        "(/1H0,9X,'THE FOLLOWING',I3,' BENDING PARAMETERS ARE READ ' ,'IN',/1H ,18X,'(* FOR 4-MEMBERED RING)',1H ,18X,'(+ FOR '        '3-MEMBERED RING)',/1H0,14X,'ATOM TYPES     K(B)   THETA(0)    '  'K(SB)     ED. TYPE')",
        {nb});
  for (int card = 1; card <= nb; ++card) {
    int32_t ring = 0, a = 0, b = 0, c = 0, j = 0;
    float kb = 0.0f, theta0 = 0.0f, ksb = 0.0f;
    read(st.units.in(inp), card::kBend,
         {Ref(ring), Ref(a), Ref(b), Ref(c), Ref(kb), Ref(theta0), Ref(ksb), Ref(j)});

    if (a == 0) {
      // Out-of-plane card: centre type, out-of-plane type, constant.
      write(out, "(1H ,17X,2I3,F10.3)", {b, c, kb});
      if (!cardTypesValid(st, iout, {b, c}, init)) continue;
      const int32_t key = pairKey(b, c);
      const int e = findSlot(st.opb.iopb, key);
      if (e == 0) {
        write(out,
              "(1H0,'* * * * * ERROR - THE ARRAY OF OUT-OF-PLANE ANGLE ',  'TYPES IS FILLED.  ANGLE CARD',I3,' IS SKIPPED')",
              {card});
        init = 1;
        continue;
      }
      st.opb.iopb(e) = key;
      st.opb.copb(e) = kb;
      continue;
    }

    if (j == 0) {
      write(out, "(1H ,14X,3I3,3F10.3,I8)", {a, b, c, kb, theta0, ksb});
    } else {
      write(out, "(1H ,14X,3I3,3F10.3,I8)", {a, b, c, kb, theta0, ksb, j});
    }
    if (ring == 4) write(out, "(1H+,56X,'*')");
    if (ring == 3) write(out, "(1H+,56X,'+')");
    if (!cardTypesValid(st, iout, {a, b, c}, init)) continue;
    if (j < 0 || j > 3) {
      // J names one of the three natural angles (0: the same for all).
      write(out,
            "(1H0,'* * * * * ERROR - ANGLE TYPE J MUST BE 0, 1, 2 OR 3.',  '  ANGLE CARD',I3,' IS SKIPPED')",
            {card});
      init = 1;
      continue;
    }

    const int32_t key = kang(std::min(a, c), b, std::max(a, c));
    bool stored = false;
    if (ring == 4) {
      stored = storeBendCard(p.ben4, key, kb, theta0, ksb, j, key == kSp3Key ? &sp.spk4 : nullptr,
                             false);
    } else if (ring == 3) {
      stored = storeBendCard(p.ben3, key, kb, theta0, ksb, j,
                             key == kCyclopropaneKey ? &sp.spk3 : nullptr, false);
    } else {
      stored =
          storeBendCard(p.ben, key, kb, theta0, ksb, j, key == kSp3Key ? &sp.spk : nullptr, true);
    }
    if (!stored) {
      write(out,
            "(1H0,'* * * * * ERROR - THE ARRAY OF ANGLE TYPES IS ',      'FILLED.  ANGLE CARD',I3,' IS SKIPPED')",
            {card});
      init = 1;
    }
  }
}

bool isBoundTo(const Atoms& at, int32_t atom, int32_t partner) {
  for (int m = 1; m <= at.nbound(atom); ++m) {
    if (at.ibound(atom, m) == partner) return true;
  }
  return false;
}

// The small ring that holds the angle ia-ib-ic, found from ic's side: a
// neighbour of ic that is ia closes a 3-membered ring, a neighbour of a
// neighbour that is ia (and not itself bonded to ic) a 4-membered one.
Ring ringOf(const State& st, int32_t ia, int32_t ib, int32_t ic) {
  const Atoms& at = st.atoms;
  for (int s1 = 1; s1 <= at.nbound(ic); ++s1) {
    const int32_t e = at.ibound(ic, s1);
    if (e == ib || at.nbound(e) <= 1) continue;
    if (e == ia) return Ring::Three;
    for (int s2 = 1; s2 <= at.nbound(e); ++s2) {
      const int32_t g = at.ibound(e, s2);
      if (g == ib || at.nbound(g) <= 1) continue;
      if (!isBoundTo(at, g, ic) && g == ia) return Ring::Four;
    }
  }
  return Ring::None;
}

// The constants of one table entry, looked up by key.
struct Entry {
  bool found = false;
  float kb = 0.0f, ksb = 0.0f;
  float t0[3] = {0.0f, 0.0f, 0.0f};
};

template <int N>
Entry lookup(const BendTable<N>& t, int32_t key) {
  Entry r;
  const int e = findKey(t.key, key);
  if (e == 0) return r;
  r.found = true;
  r.kb = t.kb(e);
  r.ksb = t.ksb(e);
  for (int j = 1; j <= 3; ++j) r.t0[j - 1] = t.t0(e, j);
  return r;
}

// First slot of atom that holds partner; its bond number.
int32_t bondNumber(const State& st, int32_t atom, int32_t partner) {
  for (int m = 1; m <= kMaxBound; ++m) {
    if (st.atoms.ibound(atom, m) == partner) return st.bnd.ibnd(atom, m);
  }
  return 0;
}

// An angle-constant code holds numbers up to the packing base; a larger
// bond number or out-of-plane entry would be read back as another one.
void checkCodeRoom(int32_t value, const char* what, int32_t ia, int32_t ib, int32_t ic) {
  if (value > kMaxCodeAtom) {
    refuseCapacity("bond angle " + std::to_string(ia) + "-" + std::to_string(ib) + "-" +
                       std::to_string(ic),
                   std::string(what) + " " + std::to_string(value) +
                       " does not fit the angle's constant code (at most " +
                       std::to_string(kMaxCodeAtom) + ")");
  }
}

void assignAngle(State& st, int32_t n, const Specials& sp, int32_t iout, int32_t& init) {
  OutputFile& out = st.units.out(iout);
  const Atoms& at = st.atoms;
  Thet& th = st.thet;
  int32_t id = 0, ia = 0, ib = 0, ic = 0;
  unpack(th.iang(n), id, ia, ib, ic);
  const int32_t ta = at.itype(ia), tb = at.itype(ib), tc = at.itype(ic);

  // An angle whose constants are not found keeps none from an earlier job.
  th.tzero(n) = 0.0f;
  th.kb(n) = 0.0f;
  th.ksb(n) = 0.0f;

  const Ring ring = st.cyclc.icyc != 0 ? ringOf(st, ia, ib, ic) : Ring::None;
  const int32_t key = kang(std::min(ta, tc), tb, std::max(ta, tc));
  const Entry entry = ring == Ring::Four    ? lookup(st.param.ben4, key)
                      : ring == Ring::Three ? lookup(st.param.ben3, key)
                                            : lookup(st.param.ben, key);
  if (!entry.found) {
    writeMissing(st, iout, kMustBeReadIn, {ia, ib, ic, ta, tb, tc});
    if (ring == Ring::Four) write(out, "(1H+,88X,'FOR 4-MEMBERED RING')");
    init = 1;
  } else {
    th.kb(n) = entry.kb;
    th.ksb(n) = entry.ksb;
    if (ring == Ring::None && entry.kb == 999.0f) {
      // 999.0 marks a type whose constants must come from the deck.
      writeMissing(st, iout, kMustBeReadIn, {ia, ib, ic, ta, tb, tc});
      init = 1;
    } else if (entry.t0[1] == 0.0f && entry.t0[2] == 0.0f) {
      th.tzero(n) = entry.t0[0];
    } else {
      // J is one more than the hydrogens on the centre outside the angle.
      int32_t h = 0;
      for (int m = 1; m <= at.nbound(ib); ++m) {
        const int32_t x = at.ibound(ib, m);
        if (x != ia && x != ic && at.itype(x) == kHydrogenType) ++h;
      }
      const int32_t j = h + 1;
      if (h == 1) {
        if (ring == Ring::None && key == kSp3Key) th.kb(n) = sp.spk;
        if (ring == Ring::Four && key == kSp3Key) th.kb(n) = sp.spk4;
        if (ring == Ring::Three && key == kCyclopropaneKey) th.kb(n) = sp.spk3;
      }
      // A centre can carry at most two hydrogens outside a proper angle;
      // any more (an angle whose ends are one atom) has no natural angle.
      th.tzero(n) = j <= 3 ? entry.t0[j - 1] : 0.0f;
      if (th.tzero(n) == 0.0f) {
        const char* format =
            ring == Ring::Four
                ? "(1H0,'* * * * * ERROR - CONSTANTS FOR ANGLE',3I3,' (TYPE',  3I3,') MUST BE READ IN WITH ANGLE TYPE J =',I2,                   ' (4-MEMBERED RING)')"
            : ring == Ring::Three
                ? "(1H0,'* * * * * ERROR - CONSTANTS FOR ANGLE',3I3,' (TYPE',  3I3,') MUST BE READ IN WITH ANGLE TYPE J =',I2,                   ' (3-MEMBERED RING)')"
                : "(1H0,'* * * * * ERROR - CONSTANTS FOR ANGLE',3I3,' (TYPE',  3I3,') MUST BE READ IN WITH ANGLE TYPE J =',I2)";
        writeMissing(st, iout, format, {ia, ib, ic, ta, tb, tc, j});
        init = 1;
      }
    }
  }

  int32_t nopb = 0;
  if (id != 0) {
    const int32_t td = at.itype(id);
    nopb = findKey(st.opb.iopb, pairKey(tb, td));
    if (nopb == 0) {
      writeMissing(st, iout,
                   "(1H0,'* * * * * ERROR - CONSTANTS FOR OUT-OF-PLANE TYPE  0' ,2I3,' MUST BE READ IN'/1H ,20X,'USED IN ANGLE NUMBER',3I3)",
                   {tb, td, ia, ib, ic});
      init = 1;
    }
  }

  int32_t nsb = 0, nb1 = 0, nb2 = 0;
  if (th.ksb(n) >= 0.001f) {
    nsb = 1;
    if (ta != kHydrogenType) nb1 = bondNumber(st, ia, ib);
    if (tc != kHydrogenType) nb2 = bondNumber(st, ib, ic);
  }
  checkCodeRoom(nopb, "out-of-plane entry", ia, ib, ic);
  checkCodeRoom(nb1, "bond number", ia, ib, ic);
  checkCodeRoom(nb2, "bond number", ia, ib, ic);
  th.iangc(n) = ipack(nsb, nopb, nb1, nb2);
  th.iang(n) = ipack(0, ia, ib, ic);
}

// iangf(i): the position of the first angle centred on atom i, from the
// bonded-atom counts: a centre with 2, 3 or 4 bonded atoms has 1, 3 or 6
// angles.
void firstAngles(State& st) {
  int32_t pos = 1;
  for (int32_t i = 1; i <= st.atoms.natoms; ++i) {
    const int32_t nb = st.atoms.nbound(i);
    if (nb < 2) {
      st.thet.iangf(i) = 0;
      continue;
    }
    st.thet.iangf(i) = static_cast<int16_t>(pos);
    pos += nb * (nb - 1) / 2;
  }
}

}  // namespace

void readBendDatabase(State& st, const char* path) {
  const std::string name = path;
  if (name == kBend4File) {
    readBendFile(path, st.param.ben4);
  } else if (name == kBend3File) {
    readBendFile(path, st.param.ben3);
  } else {
    readBendFile(path, st.param.ben);
  }
}

void readOutOfPlaneDatabase(State& st) { readOutOfPlaneFile(st); }

void ktheta(State& st, int32_t nb, int32_t inp, int32_t iout, int32_t& init) {
  zparam(st);
  Param& p = st.param;
  readBendFile(kBendFile, p.ben);
  if (st.cyclc.nring4 != 0) readBendFile(kBend4File, p.ben4);
  if (st.cyclc.nring3 != 0) readBendFile(kBend3File, p.ben3);
  readOutOfPlaneFile(st);

  if (st.thet.sf == 0.0f) st.thet.sf = 0.007f;
  Specials sp;

  if (nb != 0) bendingCards(st, nb, inp, iout, sp, init);
  for (int e = 1; e <= kMaxOutOfPlane; ++e) st.thet.kopb(e) = st.opb.copb(e);

  for (int32_t n = 1; n <= st.thet.nthet; ++n) assignAngle(st, n, sp, iout, init);
  firstAngles(st);
}

}  // namespace korvel
