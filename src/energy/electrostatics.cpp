// Electrostatic energy: either point dipoles on the bonds, interacting as
//   e = mu_i mu_k (cos chi - 3 cos a_i cos a_k) / (D r^3),
// or atomic point charges interacting by Coulomb's law (no dielectric).
// Both give the molecular dipole moment as well.
#include <cmath>

#include "energy/energy.h"
#include "energy/evaluators.h"
#include "energy/geometry.h"
#include "format/record.h"
#include "model/kinds.h"
#include "model/units.h"
#include "structure/packing.h"

namespace korvel {

namespace {

constexpr float kDebyePerEA = units::kDebyePerElectronAngstrom;

struct Vec {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The bond vector of dipole n, from its first atom to its second.
Vec bondVector(const State& st, int n) {
  const auto& a = st.atoms;
  const int p = st.dipl.idip1(n), q = st.dipl.idip2(n);
  return {a.x(q) - a.x(p), a.y(q) - a.y(p), a.z(q) - a.z(p)};
}

float bondLength(State& st, int32_t iout, int n, const Vec& v) {
  const float l = dist(v.x, v.y, v.z, 0.0f, 0.0f, 0.0f);
  if (l == 0.0f) {
    geometryFault(st, iout,
                  "THE ATOMS " + atomName(st, st.dipl.idip1(n)) + " AND " +
                      atomName(st, st.dipl.idip2(n)) +
                      " OF A BOND DIPOLE COINCIDE; THE DIPOLE HAS NO DIRECTION");
  }
  return l;
}

// The positive charges, each times its position, summed into pos; the
// negative ones, by magnitude, into neg. The molecular dipole of the
// charges is pos - neg.
void chargeCentres(const State& st, Vec& pos, Vec& neg) {
  const auto& a = st.atoms;
  for (int i = 1; i <= a.natoms; ++i) {
    const float q = st.dipl.mu(i);
    if (q > 0.0f) {
      pos = {pos.x + q * a.x(i), pos.y + q * a.y(i), pos.z + q * a.z(i)};
    } else if (q < 0.0f) {
      const float m = -q;
      neg = {neg.x + m * a.x(i), neg.y + m * a.y(i), neg.z + m * a.z(i)};
    }
  }
}

}  // namespace

void dipole(State& st, int32_t iout, int32_t ipr, float& eu, float& xm, float& ym, float& zm) {
  const auto& a = st.atoms;
  auto& dp = st.dipl;
  eu = 0.0f;
  xm = ym = zm = 0.0f;
  const float f = units::kDipoleFactor / dp.dielc;
  bool headed = false;
  const int last = dp.ndip > 1 ? dp.ndip - 1 : 1;

  for (int i = 1; i <= last && i <= dp.ndip; ++i) {
    const int ia = dp.idip1(i), ib = dp.idip2(i);
    const Vec vi = bondVector(st, i);
    const float li = bondLength(st, iout, i, vi);
    if (i == 1) {
      const float s = dp.mu(1) / li;
      xm = xm + s * vi.x;
      ym = ym + s * vi.y;
      zm = zm + s * vi.z;
      if (dp.ndip == 1) break;
    }
    const float c = dp.mu(i) * f;
    for (int k = i + 1; k <= dp.ndip; ++k) {
      const int p = dp.idip1(k), q = dp.idip2(k);
      const Vec vk = bondVector(st, k);
      const float lk = bondLength(st, iout, k, vk);
      if (i == 1) {
        const float s = dp.mu(k) / lk;
        xm = xm + s * vk.x;
        ym = ym + s * vk.y;
        zm = zm + s * vk.z;
      }
      // Mode 0 leaves out pairs of dipoles that share an atom (the two
      // C-O dipoles of an ether): at that range the point-dipole picture
      // does not hold.
      const bool shared = p == ia || p == ib || q == ia || q == ib;
      if (dp.ielec != 1 && shared) continue;

      // The bonds' lengths are not zero (checked above), so only the
      // midpoints can coincide.
      const DipolePairValue v =
          dipoleTerm<Order::Report>(atomPosition(st, ia), atomPosition(st, ib),
                                    atomPosition(st, p), atomPosition(st, q), c, dp.mu(k));
      const double r = v.rho, e = v.e;
      if (v.fault) {
        geometryFault(st, iout,
                      "THE BOND DIPOLES " + atomName(st, ia) + "-" + atomName(st, ib) + " AND " +
                          atomName(st, p) + "-" + atomName(st, q) +
                          " HAVE COINCIDENT MIDPOINTS; THEIR INTERACTION IS UNDEFINED");
      }
      eu = eu + static_cast<float>(e);
      if (ipr != 0) {
        OutputFile& out = st.units.out(iout);
        if (!headed) {
          write(out,
                "(/1H0,4X,'DIPOLE INTERACTION ENERGY (DIELECTRIC CONSTANT =' ,F5.2,' )'/1H0,7X,'DIPOLE(1)    MU(1)      DIPOLE(2)    MU(2)',   '    R12(A)  E(KCAL*DC)')",
                {dp.dielc});
          headed = true;
        }
        write(out,
              "(1H ,4X,1H+,A2,1H(,I2,2H)-,A2,1H(,I2,1H),F7.3,4H   +,A2,1H( ,I2,2H)-,A2,1H(,I2,1H),F7.3,F10.5,F9.4)",
              {a.atsym(a.itype(ia)), ia, a.atsym(a.itype(ib)), ib, dp.mu(i),
               a.atsym(a.itype(p)), p, a.atsym(a.itype(q)), q, dp.mu(k), r, e});
      }
    }
  }
  dp.dipm = dist(xm, ym, zm, 0.0f, 0.0f, 0.0f);
  xm = std::fabs(xm);
  ym = std::fabs(ym);
  zm = std::fabs(zm);
}

void chargeDipole(const State& st, float& xm, float& ym, float& zm) {
  Vec pos, neg;
  chargeCentres(st, pos, neg);
  xm = kDebyePerEA * std::fabs(pos.x - neg.x);
  ym = kDebyePerEA * std::fabs(pos.y - neg.y);
  zm = kDebyePerEA * std::fabs(pos.z - neg.z);
}

void charge(State& st, int32_t iout, int32_t ipr, float& eu) {
  const auto& a = st.atoms;
  auto& dp = st.dipl;
  if (dp.ielec != 3) return;

  Vec pos, neg;
  chargeCentres(st, pos, neg);
  dp.dipm = kDebyePerEA * dist(pos.x, pos.y, pos.z, neg.x, neg.y, neg.z);

  OutputFile* out = ipr != 0 ? &st.units.out(iout) : nullptr;
  if (out != nullptr) {
    write(*out,
          "(1H0,4X,'CHARGE INTERACTION ENERGY',                        /1H0,10X,'E = 14.39418*4.80298**2*CHG(I)*CHG(K)/R(I,K)',          /15X,'R(I,K) = DISTANCE BETWEEN ATOM I AND K'/18X,'CHG = ',       'CHARGE OF ATOM I OR ATOM K'/24X,'(UNIT = ELECTRONIC CHARGE)')");
    write(*out, "(1H0,4X,'ATOM PAIR I,K     CHG(I)    CHG(K)    R(I,K)',5X,  'ENERGY')");
  }
  // 1,2 and 1,3 pairs are left out; 1,4 pairs count fully.
  for (int i = 1; i < a.natoms; ++i) {
    if (dp.mu(i) * units::kCoulomb == 0.0f) continue;
    for (int k = i + 1; k <= a.natoms; ++k) {
      if (!pair_class::interacts(st.bnd.ipair(pairSlot(i, k, a.natoms)))) continue;
      const float r = atomDistance(st, i, k);
      if (r == 0.0f) {
        geometryFault(st, iout,
                      "THE CHARGED ATOMS " + atomName(st, i) + " AND " + atomName(st, k) +
                          " COINCIDE; THEIR CHARGE INTERACTION IS UNDEFINED");
      }
      const float e = chargeTerm<Order::Report>(dp.mu(i), dp.mu(k), r);
      eu = eu + e;
      if (out != nullptr) {
        write(*out, "(1H ,4X,1H+,A2,1H(,I2,2H)-,A2,1H(,I2,1H),2F10.4,2(F10.4,    1X))",
              {a.atsym(a.itype(i)), i, a.atsym(a.itype(k)), k, dp.mu(i), dp.mu(k), r, e});
      }
    }
  }
}

}  // namespace korvel
