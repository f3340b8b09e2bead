// Stage 1 of a job: the cards, the title page, the molecule's connectivity
// and initial coordinates, the constants, and the initial energy report.
#include <vector>

#include "driver/orient.h"
#include "format/record.h"
#include "forcefield/databases.h"
#include "forcefield/kbond.h"
#include "forcefield/komega.h"
#include "forcefield/ktheta.h"
#include "forcefield/kvdw.h"
#include "model/run_end.h"
#include "stages/deck.h"
#include "stages/initial_energy.h"
#include "stages/report.h"
#include "stages/stages.h"
#include "structure/angles.h"
#include "structure/connectivity.h"
#include "structure/coord.h"
#include "structure/crystl.h"
#include "structure/formula.h"
#include "structure/inertia.h"

namespace korvel {

namespace {

OutputFile& listing(State& st) { return st.units.out(st.blank.iout); }

// The job's cards from the header card through the coordinates.
// Returns false at the end of the deck.
bool readMolecule(State& st, JobCards& job) {
  if (!readHeader(st, job)) return false;
  // A header card of two atoms or fewer (a blank card) ends the run.
  if (st.atoms.natoms <= 2) throw RunEnd(kStatusNormal, "");
  readOptions(st, job);
  if (job.ncon == 0) st.omeg.nomeg = 0;
  readLabels(st, job);
  if (st.dipl.ielec == 3) readCharges(st);
  readConnected(st, job);
  if (st.atoms.natt != 0) readAttached(st, job);
  readCoordinates(st, job);
  return true;
}

void printOptions(State& st, const JobCards& job) {
  OutputFile& out = listing(st);
  if (job.nx != 0) {
    write(out,
          "(1H0,9X,'ADDITIONS AND/OR REPLACEMENTS WILL BE MADE TO',    I3,' OF THESE ATOMS.')",
          {job.nx});
  }
  if (st.atoms.nrest != 0) write(out, "(1H ,9X,'THE MOTION OF SOME ATOMS IS RESTRICTED.')");
  if (st.atoms.iconst != 0) write(out, "(1H ,9X,'SOME CONSTANTS WILL BE READ IN.')");
  if (job.init != 0) write(out, "(1H ,9X,'ONLY AN INITIAL ENERGY IS SPECIFIED.')");
  write(out,
        "(1H0,5X,'CONFORMATIONAL ENERGY, PART 10  GEOMETRY AND ',    'STERIC ENERGY'/1H ,37X,'OF INITIAL CONFORMATION.'/1H0,5X,        'CONNECTED ATOMS')");
}

void printInitialCoordinates(State& st) {
  auto& a = st.atoms;
  OutputFile& out = listing(st);
  write(out,
        "(1H0,5X,'INITIAL ATOMIC COORDINATES'/1H ,10X,'ATOM',8X,     'X',11X,'Y',11X,'Z',7X,'TYPE')");
  for (int i = 1; i <= a.natoms; ++i) {
    write(out, "(1H ,9X,A2,1H(,I2,1H),3F12.5,3X,1H(,I2,1H))",
          {a.atsym(a.itype(i)), i, a.x(i), a.y(i), a.z(i), a.itype(i)});
  }
}

// Symmetry cards with their matrices; a card with an atom number below 1
// means the deck is out of step: the data-error page ends the run.
void symmetry(State& st) {
  if (st.atoms.nsym <= 0) return;
  printSymmetryHeading(st);
  for (int j = 1; j <= st.atoms.nsym; ++j) {
    if (!readSymmetry(st, j)) {
      write(listing(st),
            "(1H1,5X,'* * * * DATA ERROR * * * *' /1H ,5X,'* * * * ',    'DATA MAY CONTAIN EXTRA OR INSUFFICIENT CARDS. * * * * * '/,      1H ,5X,'* * * * OR HEADER CARD CONTAINS NO NUMBER OF ATOMS ')");
      throw RunEnd(kStatusNormal, "");
    }
    printSymmetryPair(st, j);
  }
}

// Bound atoms, rings, angles, torsions and pair classes, in the order in
// which each needs the one before.
void buildStructure(State& st, JobCards& job) {
  bondtb(st, st.blank.iout, job.init, st.blank.iprint);
  theta(st);
  if (job.ncon != 0) omega(st);
  bonds(st);
}

}  // namespace

void ce1(State& st, int32_t& link) {
  readAtomTypes(st);
  readSpecialPairs(st);

  JobCards job;
  if (!readMolecule(st, job)) throw RunEnd(kStatusNormal, "");
  if (job.nx == 0) empfm(st);

  printTitle(st);
  printOptions(st, job);
  printConnectivity(st);
  printInitialCoordinates(st);

  if (job.ncalc == 1 || job.ncalc == 3) crystl(st, st.blank.inp, st.blank.iout, st.blank.ipun);
  if (job.nx != 0) {
    coord(st, job.nx);
    empfm(st);
    // From here on the job is the molecule of the new deck that coord
    // punched: every connected-atom list counts (options 7 to 9 add lists,
    // which also need their torsions), and the leading cards re-punched at
    // the end of the stage describe the enlarged molecule, which must not
    // be given the coordinate options a second time.
    job.ncon = 0;
    while (job.ncon < kMaxLists && st.atoms.nconn(job.ncon + 1) != 0) ++job.ncon;
    if (job.ncon == 0) st.omeg.nomeg = 0;
    job.nx = 0;
  }
  if (job.init != 0) ixyz(st, st.blank.iout, st.blank.ipun);
  buildStructure(st, job);
  if (job.ncalc > 1) orient(st, st.blank.inp, st.blank.iout, st.blank.ipun, job.ncalc);

  symmetry(st);
  // Every job starts with all atoms free: the flags of an earlier job must
  // not hold back the atoms of a job without restriction cards.
  st.atoms.irest.fill(0);
  if (st.atoms.nrest != 0) {
    readRestrictions(st);
    printRestrictions(st);
  }
  readConstants(st, job);

  if (st.omeg.nomeg != 0) komega(st, job.nt, job.init);
  kbond(st, job.ns, job.nsatm, job.mua, job.mub, job.init);
  kvdw(st, job.nv, st.blank.inp, st.blank.iout, job.init);
  ktheta(st, job.nb, st.blank.inp, st.blank.iout, job.init);

  if (st.ddrive.idrive != 0) readDriver(st);

  initialEnergy(st, job, link);
}

}  // namespace korvel
