// The atom-by-atom minimizer.
//
// Cycles of passes over the atoms; in each pass every atom in turn takes
// a Newton step on its own coordinates, limited in length, with the atoms
// already moved in that pass where they now are. After each cycle the
// whole-molecule energy is measured; a cycle that raised it is undone.
// With torsions present a first phase carries the terminal atoms along
// with the atom they are bonded to (cycles of 5 passes); then every atom
// moves by itself (cycles of 1 pass) until a cycle gains less than the
// tolerance.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "energy/geometry.h"
#include "format/record.h"
#include "minimize/minimize.h"

namespace korvel {

namespace {

constexpr float kStepLimit = 0.25f;   // A, sum of the absolute components
constexpr int kForcedPasses = 800;    // past this the next non-rise converges

OutputFile& listing(State& st) { return st.units.out(st.blank.iout); }

// Atom B of symmetry pair j from its atom A: B(l) = sum_k rsym(j,k,l) A(k).
void regenerate(State& st, int j) {
  auto& a = st.atoms;
  const int ia = a.isym(1, j), ib = a.isym(2, j);
  const float ax = a.x(ia), ay = a.y(ia), az = a.z(ia);
  a.x(ib) = a.rsym(j, 1, 1) * ax + a.rsym(j, 2, 1) * ay + a.rsym(j, 3, 1) * az;
  a.y(ib) = a.rsym(j, 1, 2) * ax + a.rsym(j, 2, 2) * ay + a.rsym(j, 3, 2) * az;
  a.z(ib) = a.rsym(j, 1, 3) * ax + a.rsym(j, 2, 3) * ay + a.rsym(j, 3, 3) * az;
}

// A bond this far from its natural length (A) is no structure of the
// molecule: past half an angstrom the cubic stretch term has turned over
// and the energy no longer describes the bond.
constexpr double kBondDeviationLimit = 0.5;

// What the minimizer hands on must be a structure: a finite energy and
// every bond near its natural length. Otherwise the run stops with the
// offending bond named instead of reporting a minimum.
void requireSoundResult(State& st) {
  const auto& b = st.bnd;
  std::string why;
  for (int n = 1; n <= b.nbond && why.empty(); ++n) {
    const int i = st.derivs.bond1(n), k = st.derivs.bond2(n);
    const double r = atomDistance(st, i, k);
    if (!std::isfinite(r) || std::fabs(r - b.r0(n)) > kBondDeviationLimit) {
      char buf[128];
      std::snprintf(buf, sizeof buf, " IS %.3f A LONG, ITS NATURAL LENGTH %.3f A", r,
                    static_cast<double>(b.r0(n)));
      why = "THE MINIMIZATION FAILED: BOND " + atomName(st, i) + "-" + atomName(st, k) + buf;
    }
  }
  if (why.empty() && !std::isfinite(st.blank.energy)) {
    why = "THE MINIMIZATION FAILED: THE STERIC ENERGY IS NOT A FINITE NUMBER";
  }
  if (why.empty()) return;
  geometryFault(st, st.blank.iout, why);
}

}  // namespace

void moveAtom(State& st, int32_t i) {
  auto& a = st.atoms;
  const bool freeCoord[3] = {a.irest(1, i) < 1, a.irest(2, i) < 1, a.irest(3, i) < 1};
  if (!freeCoord[0] && !freeCoord[1] && !freeCoord[2]) return;
  setupAtom(st, i);
  // Atom B of a symmetry pair is placed by its atom A.
  std::vector<int> pairs;
  for (int j = 1; j <= a.nsym; ++j) {
    if (a.isym(2, j) == i) return;
  }
  for (int j = 1; j <= a.nsym; ++j) {
    const int ia = a.isym(1, j);
    if (ia == i) {
      pairs.push_back(j);
      continue;
    }
    for (int s = 1; s <= 4; ++s) {
      if (ia != 0 && st.dran.ncar(s) == ia) {
        pairs.push_back(j);
        break;
      }
    }
  }

  atomDerivatives(st);

  const auto& d = st.derivr;
  const float g[3] = {d.gx, d.gy, d.gz};
  const float hs[6] = {d.hxx, d.hxy, d.hxz, d.hyy, d.hyz, d.hzz};
  double h[3];
  newtonStep(g, hs, freeCoord, h);
  const double l1 = std::fabs(h[0]) + std::fabs(h[1]) + std::fabs(h[2]);
  if (l1 >= kStepLimit) {
    for (double& c : h) c *= kStepLimit / l1;
  }
  const float hx = static_cast<float>(h[0]), hy = static_cast<float>(h[1]),
              hz = static_cast<float>(h[2]);
  a.x(i) += hx;
  a.y(i) += hy;
  a.z(i) += hz;
  for (int s = 1; s <= 4; ++s) {
    const int q = st.dran.ncar(s);
    if (q == 0) continue;
    a.x(q) += hx;
    a.y(q) += hy;
    a.z(q) += hz;
  }
  for (int j : pairs) regenerate(st, j);
}

void davejr(State& st, int32_t& iters) {
  auto& a = st.atoms;
  auto& b = st.bnd;
  auto& ddv = st.ddv;
  const int n = a.natoms;
  iters = 0;

  InternalUnits units(st);
  prepareMinimizer(st);
  for (int j = 1; j <= a.nsym; ++j) regenerate(st, j);

  b.bdlim = 3.0f;
  float eold = st.blank.energy;
  xtotal(st);
  if (b.bdflag >= b.bdlim) ddv.cs15 = 0.0f;
  const float within = 0.00008f * static_cast<float>(n);
  const float ediff = 0.5f * static_cast<float>(n) + 5.0f;
  if (st.ddrive.idrive != 2 && std::fabs(st.blank.energy - eold) > ediff) {
    write(listing(st),
          "(1H0,'* * * * * ERROR - ABOVE ENERGY DIFFERS SIGNIFICANTLY' ,' FROM INITIAL ENERGY OF PART 1.'/1H ,18X,'PROBABLE SYMMETRY'    ,' ERROR.  FINAL ENERGY PRINTED TO HELP FIND PROBLEM.'/1H ,       80('*'))");
    return;  // the constants are put back as units goes out of scope
  }

  ddv.within = within;
  ddv.eold = eold;
  ddv.idec = 0;
  if (n <= 30) b.icut = 1;
  int nloop = 5, ict = 0;
  std::vector<float> xold(static_cast<std::size_t>(n)), yold(xold.size()), zold(xold.size());

  enum class Next { Cycle, Test, PhaseChange, Finish, Quit };
  for (;;) {
    for (int i = 1; i <= n; ++i) {
      xold[static_cast<std::size_t>(i - 1)] = a.x(i);
      yold[static_cast<std::size_t>(i - 1)] = a.y(i);
      zold[static_cast<std::size_t>(i - 1)] = a.z(i);
    }
    for (int pass = 1; pass <= nloop; ++pass) {
      ++iters;
      ddv.iters = iters;
      for (int i = 1; i <= n; ++i) moveAtom(st, i);
    }

    eold = st.blank.energy;
    ddv.eold = eold;
    const bool carried = st.derivs.itor == 1;
    Next next;
    if (ddv.cs15 != 0.0f) {
      xtotal(st);
      // The switch is re-decided after every evaluation: a bond stretched
      // past the limit in this cycle turns the cubic term off at once.
      if (b.bdflag >= b.bdlim) ddv.cs15 = 0.0f;
      ict = 0;
      next = Next::Test;
    } else {
      // A bond is over-stretched: the cubic stretch, which turns over at
      // long range, stays out of the energy and its derivatives until
      // every bond is below the limit again.
      ddv.cs15 = 1.5f * b.cs;
      const float cs = b.cs;
      b.cs = 0.0f;
      xtotal(st);
      b.cs = cs;
      if (b.bdflag >= b.bdlim) ddv.cs15 = 0.0f;
      ++ict;
      if (ict >= 5) {
        next = carried ? Next::PhaseChange : Next::Quit;
      } else {
        next = carried ? Next::Cycle : Next::Test;
      }
    }

    if (next == Next::Test) {
      if (st.blank.energy > eold) {
        // The cycle raised the energy: undo it.
        st.blank.energy = eold;
        for (int i = 1; i <= n; ++i) {
          a.x(i) = xold[static_cast<std::size_t>(i - 1)];
          a.y(i) = yold[static_cast<std::size_t>(i - 1)];
          a.z(i) = zold[static_cast<std::size_t>(i - 1)];
        }
        if (iters <= 5 && st.ddrive.idrive != 0) {
          next = carried ? Next::Cycle : Next::Finish;
        } else {
          next = carried ? Next::PhaseChange : Next::Finish;
        }
      } else {
        if (iters > kForcedPasses) eold = st.blank.energy;
        if (eold - st.blank.energy > within) {
          next = Next::Cycle;
        } else {
          next = carried ? Next::PhaseChange : Next::Finish;
        }
      }
    }

    switch (next) {
      case Next::Cycle:
      case Next::Test:
        break;
      case Next::PhaseChange:
        st.derivs.itor = 0;
        nloop = 1;
        ict = 0;
        break;
      case Next::Finish:
        requireSoundResult(st);
        write(listing(st),
              "(1H0,5X,5('* '),'ENERGY IS MINIMIZED WITHIN ',F6.4,' KCAL', 5(' *')//13X,5('* '),'ENERGY IS',F10.4,' KCAL',5(' *'))",
              {within, st.blank.energy});
        if (st.ddrive.idrive != 0) {
          write(listing(st),
                "(1H0,15X,'ABOVE ENERGY DOES NOT CONTAIN TORSIONAL ENERGY',  ' FOR THE GIVEN'/16X,'DIHEDRAL ANGLE.  THE CORRECT VALUE',        ' IS SHOWN IN PART 3.')");
        }
        return;
      case Next::Quit:
        requireSoundResult(st);
        return;
    }
  }
}

}  // namespace korvel
