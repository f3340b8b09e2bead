#include "forcefield/kvdw.h"

#include "format/record.h"

namespace korvel {

void kvdw(State& st, int32_t nv, int32_t inp, int32_t iout, int32_t& init) {
  auto& b = st.bnd;
  auto& p = st.parvdw;
  OutputFile& out = st.units.out(iout);

  // Hydrogen van der Waals centres are moved towards their carbon by this
  // factor unless the deck gives another.
  if (b.hfact == 0.0f) b.hfact = 0.915f;

  if (nv != 0) {
    write(out,
          "(/1H0,9X,'THE FOLLOWING',I3,' VDW PARAMETERS ARE READ IN'/  1H ,14X,'ATOM TYPE    EPSILON    RADIUS')",
          {nv});
    for (int c = 1; c <= nv; ++c) {
      int32_t type = 0;
      float epsilon = 0.0f, radius = 0.0f;
      read(st.units.in(inp), "(I10,2F10.5)", {Ref(type), Ref(epsilon), Ref(radius)});
      write(out, "(1H ,17X,I3,F13.3,F11.4)", {type, epsilon, radius});
      // Types below 1 have no table entry either: skipped like those above 99.
      if (type >= 1 && type <= kMaxTypes) {
        p.epst(type) = epsilon;
        p.rvdwt(type) = radius;
      } else {
        write(out,
              "(1H0,'* * * * * ERROR - MAXIMUM ATOM TYPE NUMBER IS 99, ',  'ABOVE CARD IS SKIPPED')");
        init = 1;
      }
    }
  }

  for (int t = 1; t <= kMaxTypes; ++t) {
    b.rvdw(t) = p.rvdwt(t);
    b.eps(t) = p.epst(t);
  }

  for (int i = 1; i <= st.atoms.natoms; ++i) {
    const int t = st.atoms.itype(i);
    if (b.rvdw(t) == 0.0f) {
      write(out,
            "(1H0,'* * * * * ERROR - ATOM-',I3,'  (TYPE-',I2,') ',       'HAS AN UNDEFINED (OR ZERO) VDW RADIUS')",
            {i, t});
      init = 1;
    }
  }
}

}  // namespace korvel
