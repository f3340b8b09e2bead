// Stage 3 of a job: the final geometry and energy report.
#include "stages/ce3.h"

#include <vector>

#include "driver/driver.h"
#include "energy/energy.h"
#include "format/record.h"
#include "stages/report.h"
#include "structure/connectivity.h"
#include "structure/inertia.h"

namespace korvel {

constexpr const char* kFinalSummary =
    "(/1H0,5X,'FINAL STERIC ENERGY IS',F12.4,                    ' KCAL.'//1H ,10X,'COMPRESSION',F13.4/1H ,10X,'BENDING',F17.4/    1H ,10X,'STRETCH-BEND',F12.4/1H ,10X,'VANDERWAALS'/1H ,12X,       10H1,4 ENERGY,F12.4/1H ,12X,5HOTHER,F17.4/1H ,                    10X,'TORSIONAL',F15.4)";

namespace {

OutputFile& listing(State& st) { return st.units.out(st.blank.iout); }

void fixedDihedrals(State& st) {
  const auto& d = st.ddrive;
  constexpr const char* kFixed = "(1H ,15X,'FIXED 0 ',3(I2,'-'),I2,' =',F7.1,' DEG')";
  write(listing(st), kFixed, {d.iad1(1), d.iad1(2), d.iad1(3), d.iad1(4), d.ph1});
  if (d.iad2(1) != 0) {
    write(listing(st), kFixed, {d.iad2(1), d.iad2(2), d.iad2(3), d.iad2(4), d.ph2});
  }
}

void finalCoordinates(State& st) {
  const auto& a = st.atoms;
  OutputFile& out = listing(st);
  write(out,
        "(1H0,5X,'FINAL ATOMIC COORDINATES AND BONDED ATOM TABLE'/   1H ,10X,'ATOM',8X,'X',11X,'Y',11X,'Z',7X,'TYPE    BOUND TO ATOMS' )");
  for (int i = 1; i <= a.natoms; ++i) {
    std::vector<Val> v{a.atsym(a.itype(i)), i, a.x(i), a.y(i), a.z(i), a.itype(i)};
    for (int k = 1; k <= a.nbound(i); ++k) v.emplace_back(a.ibound(i, k));
    write(out, "(1H ,9X,A2,'(',I2,')',3F12.5,3X,'(',I2,') ',3(I4,','),I4)", v);
  }
}

// Print level of the final tables from the job's print option.
int32_t finalPrintLevel(int32_t iprint) {
  if (iprint == 1 || iprint == 3) return 1;
  if (iprint == 4) return 0;
  return 2;
}

}  // namespace

void ce3(State& st, int32_t& link) {
  auto& d = st.ddrive;
  auto& dp = st.dipl;
  const int32_t iout = st.blank.iout;

  printTitle(st);
  if (d.idrive != 0) fixedDihedrals(st);
  write(listing(st),
        "(1H0,5X,'CONFORMATIONAL ENERGY, PART 30  GEOMETRY AND ',    'STERIC ENERGY'/1H ,37X,'OF FINAL CONFORMATION.'/1H0,5X,          'CONNECTED ATOMS')");
  printConnectivity(st);
  finalCoordinates(st);
  if (st.cyclc.icyc != 0) printRingCounts(st);
  ixyz(st, iout, st.blank.ipun);
  if (st.atoms.nsym > 0) {
    printSymmetryHeading(st);
    for (int j = 1; j <= st.atoms.nsym; ++j) printSymmetryPair(st, j);
  }
  if (st.atoms.nrest != 0) printRestrictions(st);
  // The final energy is the molecule's own: the driven torsions take back
  // their constant sets before it is computed.
  if (d.idrive > 1) {
    int32_t icode = -1;
    driver(st, icode, link);
  }
  if (d.idrive == 5) d.idrive = 0;

  const int32_t ipr = finalPrintLevel(st.blank.iprint);
  const EnergyTerms t = energyTerms(st, iout, ipr);
  requireFiniteEnergy(st, t);
  st.blank.energy = t.total();

  OutputFile& out = listing(st);
  printEnergySummary(st, kFinalSummary, t);
  if (dp.ielec == 2) write(out, "(1H0,8X,'** DIPOLE CALCULATION HAS BEEN SUPPRESSED')");
  if (dp.ielec == 3) {
    write(out, "(1H ,10X,6HCHARGE,F18.4,5X,13HDIPOLE MOMENT,F8.3,2H D)", {t.eu, dp.dipm});
  }
  if (st.trans.itrans > 1) {
    write(out,
          "(/ 1H ,41X,'IX-COMPONENT',F8.3,2H D/42X,'IY-COMPONENT',     F8.3,2H D /42X,'IZ-COMPONENT',F8.3,2H D)",
          {t.xm, t.ym, t.zm});
  }

  link = 1;
  std::vector<Val> end;
  for (int w = 1; w <= 30; ++w) end.emplace_back(st.blank.title(w));
  write(out, "(1H0,5X,65('-')/1H0,7X,'END OF ',30A2)", end);
  if (d.idrive != 0) {
    link = 2;
    fixedDihedrals(st);
  }
}

}  // namespace korvel
