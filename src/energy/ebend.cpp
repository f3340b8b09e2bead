// Angle bending, stretch-bend and out-of-plane bending.
//
// An angle away from its natural value costs a harmonic energy with a
// sextic correction. At a trigonal (sp2) centre the bending is split in
// two: the centre is projected onto the plane of its three neighbours,
// the in-plane angles are taken at that projection, and each neighbour's
// angle out of that plane is bent towards zero with its own constant.
// Stretch-bend couples the real angle to the stretch of its two bonds.
#include <array>
#include <string>

#include "energy/energy.h"
#include "energy/geometry.h"
#include "format/record.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr float kDegrees = 57.29578f;       // degrees per radian
constexpr float kBendFactor = 0.02191418f;  // mdyn A/rad^2 times deg^2 to kcal/mol
constexpr float kStretchBend = 2.51118f;
constexpr float kSexticScale = 0.00001f;    // sf is held in units of 1e-5 per degree^4

struct Vec {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

Vec position(const State& st, int i) { return {st.atoms.x(i), st.atoms.y(i), st.atoms.z(i)}; }
Vec sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float length(const Vec& v) { return dist(v.x, v.y, v.z, 0.0f, 0.0f, 0.0f); }
float angleDegrees(const Vec& a, const Vec& b, float ra, float rb) {
  return angs(a.x, a.y, a.z, b.x, b.y, b.z, ra, rb) * kDegrees;
}

// The bending energy of a deviation q2 = DT^2 (or chi^2) with constant k,
// harmonic with the sextic correction.
float bendEnergy(float q2, float k, float sf) {
  return (q2 * (kBendFactor * k)) * (q2 * (q2 * sf) * kSexticScale + 1.0f);
}

// Slot pairs of a centre's bonded atoms, in the order of the angle list.
constexpr std::array<std::array<int, 2>, 6> kPairs{
    {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}};

// The in-plane angles phi(pair) and the out-of-plane angles chi(slot) of a
// trigonal centre i with bonded atoms nb[1..3].
struct Trigonal {
  float phi12 = 0.0f, phi13 = 0.0f, phi23 = 0.0f;
  std::array<float, 4> chi{};  // chi[k]: out-of-plane angle of slot k
};

Trigonal trigonal(State& st, int32_t iout, int i, const std::array<int, 5>& nb) {
  const Vec ri = position(st, i);
  const Vec a1 = position(st, nb[1]), a2 = position(st, nb[2]), a3 = position(st, nb[3]);
  const Vec e = sub(a2, a1), f = sub(a3, a1);
  const Vec n{e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
  const float nl = length(n);
  if (nl == 0.0f) {
    geometryFault(st, iout,
                  "THE ATOMS " + atomName(st, nb[1]) + ", " + atomName(st, nb[2]) + " AND " +
                      atomName(st, nb[3]) + " BOUND TO THE TRIGONAL CENTRE " + atomName(st, i) +
                      " ARE COLLINEAR OR COINCIDE; THEY DEFINE NO PLANE FOR ITS BENDING");
  }
  const Vec u{n.x / nl, n.y / nl, n.z / nl};
  const Vec ci = sub(ri, a1);
  const float h = u.x * ci.x + u.y * ci.y + u.z * ci.z;
  const Vec p{ri.x - h * u.x, ri.y - h * u.y, ri.z - h * u.z};

  // Vectors from each neighbour to the projection and to the centre.
  std::array<Vec, 4> toP, toI;
  std::array<float, 4> lp{}, li{};
  for (int k = 1; k <= 3; ++k) {
    const Vec ak = position(st, nb[k]);
    toP[k] = sub(p, ak);
    toI[k] = sub(ri, ak);
    lp[k] = length(toP[k]);
    li[k] = length(toI[k]);
    if (lp[k] == 0.0f) {
      geometryFault(st, iout,
                    "THE TRIGONAL CENTRE " + atomName(st, i) + " LIES ON THE NORMAL THROUGH " +
                        atomName(st, nb[k]) + " TO THE PLANE OF ITS BOUND ATOMS; " +
                        "ITS IN-PLANE AND OUT-OF-PLANE ANGLES ARE UNDEFINED");
    }
  }
  Trigonal t;
  t.phi12 = angleDegrees(toP[1], toP[2], lp[1], lp[2]);
  t.phi13 = angleDegrees(toP[1], toP[3], lp[1], lp[3]);
  t.phi23 = angleDegrees(toP[2], toP[3], lp[2], lp[3]);
  for (int k = 1; k <= 3; ++k) t.chi[k] = angleDegrees(toI[k], toP[k], li[k], lp[k]);
  return t;
}

}  // namespace

void ebend(State& st, int32_t iout, int32_t ipr, float& eb, float& esb) {
  const auto& a = st.atoms;
  const auto& th = st.thet;
  const auto& b = st.bnd;
  eb = 0.0f;
  esb = 0.0f;
  if (th.nthet == 0) return;
  OutputFile* out = ipr != 0 ? &st.units.out(iout) : nullptr;
  if (out != nullptr) {
    write(*out,
          "(/1H0,4X,'BOND ANGLES, BENDING AND STRETCH-BEND ENERGIES',  '   (',I3,' ANGLES)'/1H0,"
          "9X,'EB = 0.021914(KB)(DT)(DT)(1+',       'SF*DT**4)'/1H ,25X,'DT = THETA-TZERO'/1H ,"
          "25X,'SF =',            F9.5,'E-5')",
          {th.nthet, th.sf});
    write(*out,
          "( 1H ,9X,'ESB(J) = 2.51124(KSB(J))(DT)(DR1+DR2)'/1H ,25X,    'DR(I) = R(I) - "
          "R0(I)',/1H0,10X,'A T O M S',7X,                   'THETA   TZERO     KB     EB      "
          "KSB   ESB')");
  }

  int n = 0;
  for (int i = 1; i <= a.natoms; ++i) {
    const int nbound = a.nbound(i);
    if (nbound < 2) continue;

    // Vectors from each bonded atom to the centre, their lengths, and the
    // real angle of every slot pair.
    std::array<int, 5> nb{};
    std::array<Vec, 5> v;
    std::array<float, 5> d{};
    const Vec ri = position(st, i);
    for (int k = 1; k <= nbound; ++k) {
      nb[k] = a.ibound(i, k);
      v[k] = sub(ri, position(st, nb[k]));
      d[k] = length(v[k]);
      if (d[k] == 0.0f) {
        geometryFault(st, iout,
                      "THE BONDED ATOMS " + atomName(st, nb[k]) + " AND " + atomName(st, i) +
                          " COINCIDE; THE ANGLES AT " + atomName(st, i) + " ARE UNDEFINED");
      }
    }

    const bool isTrigonal = nbound == 3 && [&] {
      for (int s = 1; s <= st.parasp.nsp2; ++s) {
        if (st.parasp.lsp2(s) == a.itype(i)) return true;
      }
      return false;
    }();
    Trigonal tri;
    if (isTrigonal) tri = trigonal(st, iout, i, nb);

    for (const auto& pair : kPairs) {
      const int ja = pair[0], jb = pair[1];
      if (jb > nbound) continue;
      ++n;
      const int atomA = nb[ja], atomB = nb[jb];
      const float theta = angleDegrees(v[ja], v[jb], d[ja], d[jb]);
      if (out != nullptr) {
        write(*out, "(1H ,4X,2(A2,'(',I2,')-'),A2,'(',I2,')',F8.3,F8.3)",
              {a.atsym(a.itype(atomA)), atomA, a.atsym(a.itype(i)), i, a.atsym(a.itype(atomB)),
               atomB, theta, th.tzero(n)});
      }
      const float dt = theta - th.tzero(n);
      int32_t nsb = 0, nopb = 0, nb1 = 0, nb2 = 0;
      unpack(th.iangc(n), nsb, nopb, nb1, nb2);

      if (nsb != 0) {
        float dr = 0.0f;
        if (nb1 > 0) dr = d[ja] - b.r0(nb1);
        if (nb2 > 0) dr = dr + d[jb] - b.r0(nb2);
        const float e = ((kStretchBend * th.ksb(n)) * dt) * dr;
        if (out != nullptr) write(*out, "(1H+,55X,F6.2,F8.4)", {th.ksb(n), e});
        esb = esb + e;
      }

      if (nopb != 0 && isTrigonal) {
        // The in-plane angle of this pair and the out-of-plane angle of
        // the slot that is not in it.
        const int other = 6 - ja - jb;
        const float phi = ja == 1 ? (jb == 2 ? tri.phi12 : tri.phi13) : tri.phi23;
        const float chi = tri.chi[other];
        const float eOut = bendEnergy(chi * chi, th.kopb(nopb), th.sf);
        const float dtIn = phi - th.tzero(n);
        const float eIn = bendEnergy(dtIn * dtIn, th.kb(n), th.sf);
        eb = eb + (eOut + eIn);
        if (out != nullptr) {
          write(*out, "(1H ,7X,'IN-PLN',I3,'-',I2,'-',I2,F10.3,F8.3,F7.3,F8.4)",
                {atomA, i, atomB, phi, th.tzero(n), th.kb(n), eIn});
          write(*out, "(1H ,7X,'OUT-PL',I3,'-',I2,'-',I2,F10.3,8X,F7.3,F8.4)",
                {i, nb[other], i, chi, th.kopb(nopb), eOut});
        }
      } else {
        const float e = bendEnergy(dt * dt, th.kb(n), th.sf);
        eb = eb + e;
        if (out != nullptr) write(*out, "(1H+,40X,F7.3,F8.4)", {th.kb(n), e});
      }
    }
  }
}

}  // namespace korvel
