#pragma once
// The minimizer's own data, held by State (State::minimizer) and built on
// entry to a minimization: the force constants in internal units, the
// lists of what each atom's step visits (fixed for the whole
// minimization), and the atoms that follow the moving atom in the current
// step. The stored constants of State are never changed by the
// minimizer.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "minimize/angle_kernel.h"
#include "minimize/angle_pair.h"
#include "minimize/dual.h"
#include "minimize/torsion_kernel.h"
#include "model/state.h"

namespace korvel::minimize {

// A torsion a-b-c-d containing an atom, in the order the atom's step
// meets it; t is its place in the torsion list, 0 when it is not there.
// t1, t2, t3: its internal constants; stored1: the stored V1 of its set,
// which tells the driven dihedrals apart (both looked up once per
// minimization, the sets being fixed while it runs).
struct TorsionVisit {
  int32_t t, a, b, c, d;
  float t1, t2, t3, stored1;
};

// A torsion of the current step waiting to be added: its visit and where
// its cosine comes from: a place in one of the step's batches, or forward
// differentiation when a symmetry image follows the moving atom.
struct PendingTorsion {
  enum class Form : unsigned char { end, closed, image };
  const TorsionVisit* v;
  Form form;
  std::size_t at;
};

struct Workspace {
  // The constants in internal units (see minimize.h), numbered as the
  // tables they come from (element 0 unused); filled by InternalUnits.
  bool inForce = false;
  std::vector<float> ks;          // stretching, 143.88 x mdyn/A
  std::vector<float> tzero;       // natural angles, radians
  std::vector<float> kb, ksb;     // bending and stretch-bend, 143.88 x stored
  std::vector<float> kopb;        // out-of-plane bending, 143.88 x stored
  std::vector<float> v1, v2, v3;  // torsional constants, halved
  // Per atom pair l (the pair table's order, element 0 unused), the van
  // der Waals constants of a pair that interacts, combined in floats as
  // the report combines them: epsilon (kcal/mol) and the radius sum (A).
  // Formed with the constants above, since the atom types stay fixed
  // while the minimizer runs.
  std::vector<float> pairEps, pairRv;

  // Per atom p, the torsions containing it that have constants: entries
  // torsionFirst[p] .. torsionFirst[p + 1] - 1 of torsions (built by
  // prepareMinimizer; a torsion without constants adds nothing).
  std::vector<int32_t> torsionFirst;
  std::vector<TorsionVisit> torsions;
  // Per atom p: its entries with p at an end come first, up to
  // torsionSecond[p], then those with p second; torsionPlain[p] is 1 when
  // every entry is in the torsion list and none is a driven dihedral's
  // restraint (a step moving p alone can then batch them all).
  std::vector<int32_t> torsionSecond;
  std::vector<unsigned char> torsionPlain;
  // The constants t1, t2, t3 of torsions, element by element, and the
  // follow factors of the moving atom second (b follows, a, c and d stay:
  // fb 1, fu fw ft -1), each padded with eight more for the vector lanes.
  std::vector<double> torsionConstant[3];
  std::vector<double> secondFactor[4];
  // Per atom p, the torsions of a step that moves p with other atoms (the
  // terminal atoms it carries), recorded the first time such a step has
  // only rigid followers and no restraint: from recordedAt[p] (-1: none),
  // recorded holds nmov, the movers imov(1..nmov), the count of torsions,
  // then per torsion in the order met its entry in torsions and a bit per
  // atom a, b, c, d that follows. Used while a step of p moves the same
  // atoms, which are fixed by the molecule's bonds for a minimization.
  std::vector<int32_t> recordedAt;
  std::vector<int32_t> recorded;

  // The angle terms' look-ups, fixed for a minimization (built by
  // prepareAngleCentres, angle_centres.h): per angle n its packed code
  // unpacked (stretch-bend flag, out-of-plane entry, the two bond
  // numbers), per centre c and pair k of its bonded atoms the angle the
  // angle list holds for them (element 6c + k, 0: none), and per atom
  // whether it is a trigonal centre (three bonded atoms, a trigonal type).
  std::vector<std::array<int32_t, 4>> angleCode;
  std::vector<int32_t> centreAngle;
  std::vector<unsigned char> trigonalCentre;
  // Per centre c and pair k of its bonded atoms (element 6c + k), the
  // pair's angle with its code and constants: centrePairs with the angle
  // of centreAngle (met at a centre other than the moving atom),
  // moverPairs with angle iangf(c) + k (met at the moving atom itself).
  std::vector<AnglePairTerm> centrePairs, moverPairs;

  // The current step: per atom its number among the atoms that follow the
  // moving atom (0: it stays), and per follower whether its Jacobian is
  // the identity (it moves rigidly with the moving atom).
  std::vector<int32_t> moverOf;
  std::array<bool, kMaxMovers + 1> rigid{};
  std::vector<int32_t> marked;  // the atoms whose moverOf is set

  // The deviation from its natural length of every bond the step's
  // stretch-bend terms have taken so far (valid where bondStamp equals
  // the step's stamp): a bond is shared by up to six angles at a centre.
  std::vector<Dual> bondDeviation;
  std::vector<int32_t> bondStamp;

  // The current step's torsions in the order met, and the closed-form
  // cosines of the rigid ones gathered in two batches (the moving atom at
  // an end with the other three still, every torsion of a hydrogen's
  // step, is the commonest case and has a form of its own). Storage kept
  // from step to step.
  std::vector<PendingTorsion> pendingTorsions;
  TorsionBatch endTorsions{true}, closedTorsions{false};
  // The closed angle terms of the current centre, formed together in
  // vector lanes; reused from centre to centre, so that its lanes past the
  // terms hold the finite values of earlier ones.
  AngleBatch angleBatch;

  // Per atom i, element 4i ..: its van der Waals site (x, y, z) as
  // Pairs::sx, sy, sz hold it, then its number among the current step's
  // moving sites as Pairs::site holds it (0: none), so that the site-pair
  // kernel reads a partner with one load (nonbonded.cpp keeps them).
  std::vector<double> site4;
};

// The workspace of st, created on first use.
inline Workspace& workspace(State& st) {
  if (!st.minimizer) st.minimizer = std::make_shared<Workspace>();
  return *st.minimizer;
}

// The workspace of a minimization in progress (InternalUnits in force);
// using the minimizer's constants without it is a defect of the caller.
inline const Workspace& constants(const State& st) {
  if (!st.minimizer || !st.minimizer->inForce) {
    throw std::logic_error("the minimizer's constants are used outside InternalUnits");
  }
  return *st.minimizer;
}

}  // namespace korvel::minimize
