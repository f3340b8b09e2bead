#include "stages/initial_energy.h"

#include <vector>

#include "energy/energy.h"
#include "format/record.h"
#include "stages/report.h"

namespace korvel {

constexpr const char* kInitialSummary =
    "(/1H0,5X,'INITIAL STERIC ENERGY IS',F12.4,                  ' KCAL.'//1H ,10X,'COMPRESSION',F13.4/1H ,10X,'BENDING',F17.4/    1H ,10X,'STRETCH-BEND',F12.4/1H ,10X,'VANDERWAALS'/1H ,12X,       10H1,4 ENERGY,F12.4/1H ,12X,5HOTHER,F17.4/1H ,                    10X,'TORSIONAL',F15.4)";

int32_t energyPrintLevel(int32_t iprint, int32_t init) {
  if (iprint == 2) return 2;
  if (iprint == 1) return init == 0 ? 0 : 1;
  if (init == 0) return iprint == 3 || iprint >= 5 ? 1 : 0;
  return 2 * init;
}

void punchLeadingCards(State& st, const JobCards& job) {
  const auto& a = st.atoms;
  OutputFile& pun = st.units.out(st.blank.ipun);

  std::vector<Val> header;
  for (int w = 1; w <= 30; ++w) header.emplace_back(st.blank.title(w));
  header.insert(header.end(),
                {Val(a.natoms), Val(st.blank.iprint), Val(a.nrest), Val(job.init), Val(a.iconst)});
  write(pun, "(30A2,I5,I2,I3,I2,I3)", header);

  write(pun, "(I5,15X,8I5,10X,2I5)",
        {job.ncon, st.cyclc.icyc, a.natt, a.nsym, job.nx, st.trans.itrans, job.label,
         st.dipl.ielec, job.ncalc, st.bnd.icut, st.ddrive.idrive});

  for (int c = 1; c <= job.ncon; ++c) {
    std::vector<Val> list;
    for (int k = 1; k <= a.nconn(c); ++k) list.emplace_back(a.iconn(c, k));
    write(pun, "(16I5)", list);
  }

  // Eight pairs to a card; one empty card when there are none.
  std::vector<Val> pairs;
  for (int j = 1; j <= a.natt; ++j) {
    pairs.emplace_back(a.iatt(j));
    pairs.emplace_back(a.jatt(j));
  }
  write(pun, "(16I5)", pairs);
}

void initialEnergy(State& st, const JobCards& job, int32_t& link) {
  const int32_t iout = st.blank.iout;
  const int32_t ipr = energyPrintLevel(st.blank.iprint, job.init);
  const auto& dp = st.dipl;

  const EnergyTerms t = energyTerms(st, iout, ipr);
  requireFiniteEnergy(st, t);
  punchLeadingCards(st, job);
  st.blank.energy = t.total();

  OutputFile& out = st.units.out(iout);
  printEnergySummary(st, kInitialSummary, t);
  if (st.trans.itrans > 1 && job.init != 0) {
    write(out,
          "(/ 1H ,41X,'IX-COMPONENT',F8.3,2H D/42X,'IY-COMPONENT',     F8.3,2H D /42X,'IZ-COMPONENT',F8.3,2H D)",
          {t.xm, t.ym, t.zm});
  }
  if (dp.ielec == 2) write(out, "(1H0,8X,'** DIPOLE CALCULATION HAS BEEN SUPPRESSED')");
  if (dp.ielec == 3) {
    write(out, "(1H ,10X,6HCHARGE,F18.4,5X,13HDIPOLE MOMENT,F8.3,2H D )", {t.eu, dp.dipm});
  }

  link = job.init == 0 ? 2 : 1;
}

}  // namespace korvel
