#include "energy/energy.h"

namespace korvel {

EnergyTerms energyTerms(State& st, int32_t iout, int32_t ipr) {
  const auto& dp = st.dipl;
  EnergyTerms t;
  estr(st, iout, ipr, t.ec);
  if (dp.ielec <= 1 && dp.ndip != 0) dipole(st, iout, ipr, t.eu, t.xm, t.ym, t.zm);
  charge(st, iout, ipr, t.eu);
  if (dp.ielec == 3) chargeDipole(st, t.xm, t.ym, t.zm);
  evdw(st, iout, ipr, t.ev, t.e14);
  ebend(st, iout, ipr, t.eb, t.esb);
  eomga(st, iout, ipr, t.et);
  return t;
}

}  // namespace korvel
