#include "structure/angles.h"

#include <span>
#include <utility>
#include <string>

#include "model/atom_class.h"
#include "model/run_end.h"
#include "structure/connectivity.h"
#include "structure/packing.h"

namespace korvel {

namespace {

std::string tupleText(int32_t a, int32_t b, int32_t c) {
  return std::to_string(a) + "-" + std::to_string(b) + "-" + std::to_string(c);
}

// ipack with a message that names the angle or torsion when an atom number
// does not fit the code.
int32_t packChecked(const std::string& what, int32_t w, int32_t a, int32_t b, int32_t c) {
  for (int32_t n : {w, a, b, c}) {
    if (n > kMaxCodeAtom) {
      refuseCapacity(what, "names atom " + std::to_string(n) +
                               "; angle and torsion codes hold atom numbers up to " +
                               std::to_string(kMaxCodeAtom));
    }
  }
  return ipack(w, a, b, c);
}

void addAngle(State& st, int32_t fourth, int32_t a, int32_t centre, int32_t c) {
  Thet& t = st.thet;
  const std::string what = "bond angle " + tupleText(a, centre, c);
  if (t.nthet == kMaxAngles) {
    refuseCapacity("molecule", "more than " + std::to_string(kMaxAngles) +
                                   " bond angles (the next is " + tupleText(a, centre, c) + ")");
  }
  const int32_t code = packChecked(what, fourth, a, centre, c);
  ++t.nthet;
  t.iang(t.nthet) = code;
}

// The torsion made by angle (ia, ib, ic) and a later angle (ja, jb, jc)
// when they share a bond, as a-b-c-d; false when they share none, or when
// the two ends coincide (the three atoms of a 3-membered ring).
bool torsionOf(int32_t ia, int32_t ib, int32_t ic, int32_t ja, int32_t jb, int32_t jc,
               int32_t t[4]) {
  const auto set = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    t[0] = a;
    t[1] = b;
    t[2] = c;
    t[3] = d;
    return a != d;
  };
  if (ib == ja) {
    if (ic == jb) return set(ia, ib, ic, jc);
    if (ia == jb) return set(ic, ib, ia, jc);
  } else if (ib == jc) {
    if (ic == jb) return set(ia, ib, ic, ja);
    if (ia == jb) return set(ic, ib, ia, ja);
  }
  return false;
}

void addTorsion(State& st, int32_t count, const int32_t t[4]) {
  const std::string text = tupleText(t[0], t[1], t[2]) + "-" + std::to_string(t[3]);
  if (count >= kMaxTorsions) {
    refuseCapacity("molecule", "more than " + std::to_string(kMaxTorsions) +
                                   " torsions (the next is " + text + ")");
  }
  for (int32_t k = 0; k < 4; ++k) {
    if (t[k] > kMaxCodeAtom) {
      refuseCapacity("torsion " + text, "names atom " + std::to_string(t[k]) +
                                            "; angle and torsion codes hold atom numbers up to " +
                                            std::to_string(kMaxCodeAtom));
    }
  }
  st.omeg.iomeg(count + 1) = ipack(t[0], t[1], t[2], t[3]);
  st.omeg.icon(count + 1) = 0;
}

}  // namespace

void theta(State& st) {
  const Atoms& at = st.atoms;
  st.thet.nthet = 0;
  for (int32_t k = 1; k <= at.natoms; ++k) {
    const int32_t a = at.ibound(k, 1), b = at.ibound(k, 2), c = at.ibound(k, 3),
                  d = at.ibound(k, 4);
    if (b == 0) continue;
    const bool trigonal = d == 0 && isTrigonalType(st, at.itype(k));
    if (c == 0) {
      addAngle(st, 0, a, k, b);
    } else if (d == 0) {
      // At a trigonal centre each angle carries the third bound atom, the
      // one that lies outside the angle.
      addAngle(st, trigonal ? c : 0, a, k, b);
      addAngle(st, trigonal ? b : 0, a, k, c);
      addAngle(st, trigonal ? a : 0, b, k, c);
    } else {
      addAngle(st, 0, a, k, b);
      addAngle(st, 0, a, k, c);
      addAngle(st, 0, a, k, d);
      addAngle(st, 0, b, k, c);
      addAngle(st, 0, b, k, d);
      addAngle(st, 0, c, k, d);
    }
  }
}

void omega(State& st) {
  const Thet& th = st.thet;
  Omeg& om = st.omeg;
  int32_t count = 0;
  for (int32_t c = 1; c < th.nthet; ++c) {
    int32_t w, ia, ib, ic;
    unpack(th.iang(c), w, ia, ib, ic);
    for (int32_t j = c + 1; j <= th.nthet; ++j) {
      int32_t ja, jb, jc;
      unpack(th.iang(j), w, ja, jb, jc);
      int32_t t[4];
      if (!torsionOf(ia, ib, ic, ja, jb, jc, t)) continue;
      if (t[0] > t[3]) {
        std::swap(t[0], t[3]);
        std::swap(t[1], t[2]);
      }
      addTorsion(st, count, t);
      ++count;
    }
  }
  om.nomeg = count;
  // icon(1) is 0, so only the codes are reordered.
  if (om.nomeg > 1) {
    ksort(om.nomeg, std::span<int32_t>(om.iomeg.data(), kMaxTorsions),
          std::span<int32_t>(om.icon.data(), kMaxTorsions));
  }
}

}  // namespace korvel
