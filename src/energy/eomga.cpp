// Torsional energy: V1/2 (1 + cos w) + V2/2 (1 - cos 2w) + V3/2 (1 + cos 3w)
// for every dihedral a-b-c-d with constants.
#include <cmath>

#include "energy/energy.h"
#include "energy/evaluators.h"
#include "energy/geometry.h"
#include "format/record.h"
#include "model/kinds.h"
#include "model/units.h"
#include "structure/packing.h"

namespace korvel {

void eomga(State& st, int32_t iout, int32_t ipr, float& et) {
  const auto& a = st.atoms;
  const auto& om = st.omeg;
  et = 0.0f;
  if (om.nomeg == 0) return;
  OutputFile* out = ipr != 0 ? &st.units.out(iout) : nullptr;
  if (out != nullptr) {
    write(*out,
          "(/1H0,4X,'DIHEDRAL ANGLES, TORSIONAL ENERGY (ET)   (',I3,   ' ANGLES)'/1H0,10X,'ET = (V1/2)(1+COS(W))+(V2/2)(1-COS(2W))+',    '(V3/2)(1+COS(3W))'/1H0,10X,'SIGN OF ANGLE A-B-C-D 0 WHEN ',      'LOOKING THROUGH B TOWARD C,'/1H ,10X,'IF D IS COUNTERCLOCK',     'WISE FROM A, NEGATIVE.'/1H0,11X,'A T O M S',9X,'OMEGA',          4X,'V1',5X,'V2     V3      ET')",
          {om.nomeg});
  }

  for (int i = 1; i <= om.nomeg; ++i) {
    int32_t ia = 0, ib = 0, ic = 0, id = 0;
    unpack(om.iomeg(i), ia, ib, ic, id);
    if (out != nullptr) {
      write(*out, "(1H ,3X,4(A2,'(',I2,')'))",
            {a.atsym(a.itype(ia)), ia, a.atsym(a.itype(ib)), ib, a.atsym(a.itype(ic)), ic,
             a.atsym(a.itype(id)), id});
    }
    const int s = om.icon(i);
    if (!torsion_kind::hasConstants(s)) {
      if (out != nullptr) write(*out, "(1H+,27X,'  LINEAR')");
      continue;
    }
    const float v1 = om.v1(s), v2 = om.v2(s), v3 = om.v3(s);

    // The two planes a-b-c and b-c-d through the central bond b-c.
    const DihedralValue<float> w = dihedral<Order::Report>(
        atomPosition(st, ia), atomPosition(st, ib), atomPosition(st, ic), atomPosition(st, id));
    if (w.fault != DihedralFault::none) {
      // Three atoms of the torsion on one line leave its dihedral
      // undefined. Without constants the torsion costs nothing at any
      // angle and is listed as linear; with constants its energy cannot
      // be evaluated.
      if (v1 == 0.0f && v2 == 0.0f && v3 == 0.0f) {
        if (out != nullptr) write(*out, "(1H+,27X,'  LINEAR')");
        continue;
      }
      const bool firstPlane = w.fault == DihedralFault::firstPlane;
      const int first = firstPlane ? ia : ib, last = firstPlane ? ic : id;
      const int mid = firstPlane ? ib : ic;
      geometryFault(st, iout,
                    "THE ATOMS " + atomName(st, first) + ", " + atomName(st, mid) + " AND " +
                        atomName(st, last) + " ARE COLLINEAR OR COINCIDE; THE DIHEDRAL ANGLE " +
                        std::to_string(ia) + "-" + std::to_string(ib) + "-" + std::to_string(ic) +
                        "-" + std::to_string(id) + " IS UNDEFINED");
    }
    const float e = addTorsion<Order::Report>(et, v1 * 0.5f, v2 * 0.5f, v3 * 0.5f, w.cosine);

    if (out != nullptr) {
      // Seen along b->c, d counter-clockwise from a is negative.
      float shown = dihedralAngle(w.cosine) * units::kDegreesPerRadian;
      if (w.negative) shown = -shown;
      write(*out, "(1H+,27X,F8.3,3F7.3,F8.3)", {shown, v1, v2, v3, e});
    }
  }
}

}  // namespace korvel
