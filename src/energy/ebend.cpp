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
#include "energy/formulas.h"
#include "energy/geometry.h"
#include "format/record.h"
#include "model/atom_class.h"
#include "model/units.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr float kDegrees = units::kDegreesPerRadian;
constexpr float kBendFactor = units::kBendEnergy;
constexpr float kStretchBend = units::kStretchBendEnergy;

// The angles of a trigonal centre i (bonded atoms nb[1..3]) in degrees:
// phi[k] in-plane and chi[k] out-of-plane, k the slot pair (see
// trigonalAngles).
void trigonal(State& st, int32_t iout, int i, const std::array<int, 5>& nb, float (&phi)[3],
              float (&chi)[3]) {
  const V3<float> r[3] = {atomPosition(st, nb[1]), atomPosition(st, nb[2]), atomPosition(st, nb[3])};
  int slot = 0;
  const TrigonalFault f = trigonalAngles(atomPosition(st, i), r, phi, chi, slot);
  if (f == TrigonalFault::noPlane) {
    geometryFault(st, iout,
                  "THE ATOMS " + atomName(st, nb[1]) + ", " + atomName(st, nb[2]) + " AND " +
                      atomName(st, nb[3]) + " BOUND TO THE TRIGONAL CENTRE " + atomName(st, i) +
                      " ARE COLLINEAR OR COINCIDE; THEY DEFINE NO PLANE FOR ITS BENDING");
  }
  if (f == TrigonalFault::onNormal) {
    geometryFault(st, iout,
                  "THE TRIGONAL CENTRE " + atomName(st, i) + " LIES ON THE NORMAL THROUGH " +
                      atomName(st, nb[slot + 1]) + " TO THE PLANE OF ITS BOUND ATOMS; " +
                      "ITS IN-PLANE AND OUT-OF-PLANE ANGLES ARE UNDEFINED");
  }
  for (int k = 0; k < 3; ++k) {
    phi[k] *= kDegrees;
    chi[k] *= kDegrees;
  }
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
          "(/1H0,4X,'BOND ANGLES, BENDING AND STRETCH-BEND ENERGIES',  '   (',I3,' ANGLES)'/1H0,9X,'EB = 0.021914(KB)(DT)(DT)(1+',       'SF*DT**4)'/1H ,25X,'DT = THETA-TZERO'/1H ,25X,'SF =',            F9.5,'E-5')",
          {th.nthet, th.sf});
    write(*out,
          "( 1H ,9X,'ESB(J) = 2.51124(KSB(J))(DT)(DR1+DR2)'/1H ,25X,    'DR(I) = R(I) - R0(I)',/1H0,10X,'A T O M S',7X,                   'THETA   TZERO     KB     EB      KSB   ESB')");
  }

  int n = 0;
  for (int i = 1; i <= a.natoms; ++i) {
    const int nbound = a.nbound(i);
    if (nbound < 2) continue;

    // Vectors from each bonded atom to the centre, their lengths, and the
    // real angle of every slot pair.
    std::array<int, 5> nb{};
    std::array<V3<float>, 5> v;
    std::array<float, 5> d{};
    const V3<float> ri = atomPosition(st, i);
    for (int k = 1; k <= nbound; ++k) {
      nb[k] = a.ibound(i, k);
      v[k] = ri - atomPosition(st, nb[k]);
      d[k] = norm(v[k]);
      if (d[k] == 0.0f) {
        geometryFault(st, iout,
                      "THE BONDED ATOMS " + atomName(st, nb[k]) + " AND " + atomName(st, i) +
                          " COINCIDE; THE ANGLES AT " + atomName(st, i) + " ARE UNDEFINED");
      }
    }

    const bool isTrigonal = nbound == 3 && isTrigonalType(st, a.itype(i));
    float phi[3] = {0, 0, 0}, chi[3] = {0, 0, 0};
    if (isTrigonal) trigonal(st, iout, i, nb, phi, chi);

    for (int k = 0; k < anglePairCount(nbound); ++k) {
      const int ja = anglePair(nbound, k)[0] + 1, jb = anglePair(nbound, k)[1] + 1;
      ++n;
      const int atomA = nb[ja], atomB = nb[jb];
      const float theta = angleBetween(v[ja], v[jb], d[ja], d[jb]) * kDegrees;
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
        const float e = stretchBendEnergy(kStretchBend * th.ksb(n), dt, dr);
        if (out != nullptr) write(*out, "(1H+,55X,F6.2,F8.4)", {th.ksb(n), e});
        esb = esb + e;
      }

      if (nopb != 0 && isTrigonal) {
        // The in-plane angle of this pair and the out-of-plane angle of
        // the slot that is not in it.
        const int other = 6 - ja - jb;
        const float eOut = bendEnergy<Order::Report>(kBendFactor * th.kopb(nopb), chi[k], th.sf);
        const float dtIn = phi[k] - th.tzero(n);
        const float eIn = bendEnergy<Order::Report>(kBendFactor * th.kb(n), dtIn, th.sf);
        eb = eb + (eOut + eIn);
        if (out != nullptr) {
          write(*out, "(1H ,7X,'IN-PLN',I3,'-',I2,'-',I2,F10.3,F8.3,F7.3,F8.4)",
                {atomA, i, atomB, phi[k], th.tzero(n), th.kb(n), eIn});
          write(*out, "(1H ,7X,'OUT-PL',I3,'-',I2,'-',I2,F10.3,8X,F7.3,F8.4)",
                {i, nb[other], i, chi[k], th.kopb(nopb), eOut});
        }
      } else {
        const float e = bendEnergy<Order::Report>(kBendFactor * th.kb(n), dt, th.sf);
        eb = eb + e;
        if (out != nullptr) write(*out, "(1H+,40X,F7.3,F8.4)", {th.kb(n), e});
      }
    }
  }
}

}  // namespace korvel
