#pragma once
// The program state: every shared data block of the molecule record and
// its neighbours, as members of one State that every routine receives by
// reference. Tables keep the 1-based numbering of atoms, types, bonds,
// angles and torsions. Reals are 32-bit floats and the integer tables
// that are 16 bits wide in the record are int16_t, so every result comes
// out of the same arithmetic as the stored data.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/files.h"
#include "model/table.h"

namespace korvel {

namespace minimize {
struct Workspace;  // the minimizer's own data (minimize/workspace.h)
}  // namespace minimize

// Capacities of the molecule record.
inline constexpr int kMaxAtoms = 301;
inline constexpr int kMaxTypes = 99;
inline constexpr int kMaxLists = 291;
inline constexpr int kListLength = 16;
inline constexpr int kMaxPairs = 301;       // attached pairs, symmetry pairs
inline constexpr int kMaxBound = 4;
inline constexpr int kMaxBonds = 360;
inline constexpr int kPairSlots = 99999;
inline constexpr int kMaxRings4 = 10;
inline constexpr int kMaxAngles = 720;
inline constexpr int kMaxTorsions = 998;
inline constexpr int kMaxTorsionSets = 951;
inline constexpr int kMaxOutOfPlane = 501;
inline constexpr int kMaxSpecialPairs = 301;
inline constexpr int kMaxDipoles = 360;
inline constexpr int kMaxCodeAtom = 210;    // largest atom number in a packed code

// Block atoms: the molecule record.
struct Atoms {
  int32_t natoms = 0;
  Table<float, kMaxAtoms> x, y, z;
  Table<int16_t, kMaxAtoms> itype;
  Table<Word2, kMaxTypes> atsym;
  Table<float, kMaxTypes> atmass;
  Table<int16_t, kMaxAtoms> nbound;
  Table2<int16_t, kMaxAtoms, kMaxBound> ibound;
  int32_t nsym = 0;
  Table2<int16_t, 2, kMaxPairs> isym;
  Table3<float, kMaxPairs, 3, 3> rsym;
  Table2<int16_t, 3, kMaxAtoms> irest;
  Table<int16_t, kMaxLists> nconn;
  Table2<int16_t, kMaxLists, kListLength> iconn;
  int32_t natt = 0;
  Table<int16_t, kMaxPairs> iatt, jatt;
  int32_t nrest = 0;
  int32_t iconst = 0;
};

// The blank block: unit numbers, print option, total energy, title.
struct Blank {
  int32_t inp = 0;
  int32_t iout = 0;
  int32_t ipun = 0;
  int32_t iprint = 0;
  float energy = 0.0f;
  Table<Word2, 60> title;   // words 1-30 the header card, 31-60 the formula
};

// Block trans: the centre-of-mass option.
struct Trans {
  int32_t itrans = 0;
};

// Block bdt: the atom-type table as read from the atom-type database.
struct Bdt {
  Table<Word2, kMaxTypes> bsym;
  Table<float, kMaxTypes> bmass;
};

// Block bnd: bonds, pair classes and working constants.
struct Bnd {
  int32_t nbond = 0;
  int32_t nvdw = 0;
  Table<int16_t, kPairSlots> ipair;
  Table2<int16_t, kMaxAtoms, kMaxBound> ibnd;
  Table<float, kMaxBonds> ks;
  Table<float, kMaxBonds> r0;
  float cs = 0.0f;
  float hfact = 0.0f;
  Table<float, kMaxTypes> rvdw;
  Table<float, kMaxTypes> eps;
  float bdflag = 0.0f;
  int32_t icut = 0;
  float bdlim = 0.0f;
};

// Block cyclc: ring option and the small rings.
struct Cyclc {
  Table<int32_t, kMaxRings4> iring;
  int32_t icyc = 0;
  int32_t nring4 = 0;
  int32_t nring3 = 0;
};

// Block thet: bond angles and bending constants.
struct Thet {
  int32_t nthet = 0;
  Table<int32_t, kMaxAngles> iang;
  Table<float, kMaxAngles> tzero;
  Table<float, kMaxAngles> kb;
  Table<int32_t, kMaxAngles> iangc;
  Table<float, kMaxAngles> ksb;
  Table<float, kMaxOutOfPlane> kopb;
  float sf = 0.0f;
  Table<int16_t, kMaxAtoms> iangf;
};

// Block omeg: torsions and torsional constants.
struct Omeg {
  int32_t nomeg = 0;
  Table<int32_t, kMaxTorsions> iomeg;
  Table<int32_t, kMaxTorsions> icon;
  int32_t nset = 0;
  Table<float, kMaxTorsionSets> v1, v2, v3;
  Table<int16_t, kMaxAtoms> itorf;
};

// Block parvdw: van der Waals parameters by atom type.
struct Parvdw {
  Table<float, kMaxTypes> rvdwt;
  Table<float, kMaxTypes> epst;
};

// Block hbvdw: special van der Waals pairs.
struct Hbvdw {
  int32_t nhb = 0;
  Table<int16_t, kMaxSpecialPairs> khb;
  Table<float, kMaxSpecialPairs> epshb;
  Table<float, kMaxSpecialPairs> rvhb;
};

// Block parasp: atom-type classes from the atom-type database.
struct Parasp {
  int32_t nsp2 = 0;
  Table<int16_t, kMaxTypes> lsp2;   // trigonal types, increasing
  int32_t nsp1 = 0;
  Table<int16_t, kMaxTypes> lsp1;   // linear types, increasing
};

// Capacities of the parameter tables.
inline constexpr int kMaxStretchTypes = 500;
inline constexpr int kMaxCorrections = 249;
inline constexpr int kMaxBendTypes = 700;
inline constexpr int kMaxRingBendTypes = 100;     // each of the 4- and 3-ring tables
inline constexpr int kMaxTorsionTypes = 1000;
inline constexpr int kMaxRingTorsionTypes = 500;

// Stretch types and bond-length corrections (kbond).
struct StretchTables {
  Table<int32_t, kMaxStretchTypes> kstr;   // key 100*t1 + t2; 0 = free
  Table<float, kMaxStretchTypes> sks;      // K(S), mdyn/A
  Table<float, kMaxStretchTypes> sl0;      // L(0), A
  Table<float, kMaxStretchTypes> smu;      // bond moment, debye
  Table<float, kMaxStretchTypes> sslps;    // slopes that derive K(S) from a length
  Table<float, kMaxStretchTypes> sslpt;
  Table<int32_t, kMaxCorrections> kcor;    // bond key 100*t1 + t2
  Table<int16_t, kMaxCorrections> icor1;   // type of the bond atom examined
  Table<int16_t, kMaxCorrections> icor2;   // neighbour type that triggers the correction
  Table<float, kMaxCorrections> dcor;      // correction to L(0), A
  Table<float, 3> fct;                     // factor by number of triggering neighbours
};

// One bending table: key kang(a, b, c); K(B), natural angle by J, K(SB).
template <int N>
struct BendTable {
  Table<int32_t, N> key;
  Table<float, N> kb;
  Table2<float, N, 3> t0;
  Table<float, N> ksb;
};

// One torsion table: key four(a, b, c, d) in normal order; V1, V2, V3.
template <int N>
struct TorsionTable {
  Table<int32_t, N> key;
  Table<float, N> v1, v2, v3;
};

// Block param: the parameter work area of the stretching, bending and
// torsional assignment routines. Each routine has tables of its own here;
// zparam empties all of them at the routine's entry.
struct Param {
  StretchTables str;
  BendTable<kMaxBendTypes> ben;
  BendTable<kMaxRingBendTypes> ben4;
  BendTable<kMaxRingBendTypes> ben3;
  TorsionTable<kMaxTorsionTypes> tor;
  TorsionTable<kMaxRingTorsionTypes> tor4;
  Table<int32_t, kMaxTorsionSets> ktcon;   // type key of each constant set
  Table<int8_t, kMaxTorsionSets> kring;    // 1: the set belongs to 4-ring torsions
};

// Block opb: the out-of-plane bending types. Unlike the work area it lasts
// for the whole run: the database overwrites its first entries at every
// job, and entries added by bending cards after them stay for later jobs.
struct Opb {
  Table<int32_t, kMaxOutOfPlane> iopb;     // key 100*centre type + out-of-plane type
  Table<float, kMaxOutOfPlane> copb;
};

// Block dipl: bond dipoles or atomic charges.
struct Dipl {
  int32_t ielec = 0;
  int32_t ndip = 0;
  Table<int16_t, kMaxDipoles> idip1;
  Table<int16_t, kMaxDipoles> idip2;
  Table<float, kMaxDipoles> mu;     // bond moments (debye) or atom charges
  float dielc = 0.0f;
  float dipm = 0.0f;
  Table<int16_t, kMaxAtoms> ndipa;
};

// Block ddrive: the dihedral driver.
struct Ddrive {
  int32_t idrive = 0;
  int32_t iscr = 0;
  int32_t isv1 = 0;
  int32_t kt1 = 0;
  float tg1 = 0.0f, ctg1 = 0.0f, stg1 = 0.0f;
  int32_t isv2 = 0;
  int32_t kt2 = 0;
  float tg2 = 0.0f, ctg2 = 0.0f, stg2 = 0.0f;
  Table<int32_t, 4> iad1;
  float ph1s = 0.0f, ph1e = 0.0f, ph1d = 0.0f, ph1 = 0.0f;
  Table<int32_t, 4> iad2;
  float ph2s = 0.0f, ph2e = 0.0f, ph2d = 0.0f, ph2 = 0.0f;
  float turn = 0.0f;
  int32_t nrot = 0;
  Table<int16_t, 32> irot;
  Table<int32_t, 4> idh;
};

inline constexpr int kMaxMovers = 32;

// The minimizer's blocks. derivr: the moving atom, its bonded atoms and
// the gradient and upper triangle of the Hessian of the energy with
// respect to its coordinates, in internal units.
struct Derivr {
  int32_t nnb = 0;
  int32_t iatm = 0;
  float gx = 0.0f, gy = 0.0f, gz = 0.0f;
  float hxx = 0.0f, hxy = 0.0f, hxz = 0.0f, hyy = 0.0f, hyz = 0.0f, hzz = 0.0f;
  Table<int32_t, 4> nbr;
  // The atoms that follow the moving atom (itself, the terminal atoms it
  // carries, and the symmetry images of these) and the Jacobian of each:
  // jmov(n, 3 (l - 1) + m) = d position_l / d displacement_m.
  int32_t nmov = 0;
  Table<int32_t, kMaxMovers> imov;
  Table2<float, kMaxMovers, 9> jmov;
};

// dran: per bonded-atom slot of the moving atom, the terminal atom carried
// along with it (0 = none).
struct Dran {
  Table<int32_t, 4> ncar;
};

// ddv: the moving atom's position and the constants of one minimization.
struct Ddv {
  float cs15 = 0.0f;      // 1.5 cs, or 0 while a bond is over-stretched
  float sixfac = 0.0f;    // sextic bending factor per radian^4
  float fmu = 0.0f;       // 14.388 / dielc
  float within = 0.0f;    // convergence tolerance, kcal/mol
  float eold = 0.0f;      // energy before the current cycle
  int32_t idec = 0;       // 1 once the derivative cut-off has been dropped
  int32_t iters = 0;      // passes made so far
};

// derivs: the carry switch and the two atoms of every bond in bond order.
struct Derivs {
  int32_t itor = 0;       // 1 while terminal neighbours are carried
  Table<int16_t, kMaxBonds> bond1, bond2;
  // Marks of the bonds, angles and torsions already differentiated in the
  // current atom step (equal to stamp when done).
  int32_t stamp = 0;
  Table<int32_t, kMaxBonds> bseen;
  Table<int32_t, kMaxAngles> aseen;
  Table<int32_t, kMaxTorsions> tseen;
};

// pairs: the van der Waals and charge partners of every atom (the pairs
// beyond 1,3, in both directions, partners ascending) with their combined
// constants, built once per minimization; and the van der Waals sites
// of every atom for the current atom step.
struct Pairs {
  std::vector<int32_t> first;  // partners of atom i: entries first[i] .. first[i + 1] - 1
  std::vector<int32_t> atom;   // the partner
  std::vector<int16_t> code;   // the pair class
  std::vector<double> eps, rv; // combined epsilon and radius sum
  std::vector<int32_t> anchor; // per atom: the atom its site is moved towards (0: none)
  std::vector<double> sx, sy, sz;  // per atom: its van der Waals site
  std::vector<int32_t> site;   // per atom: its number among the moving sites (0: none)
};

// The whole program state.
struct State {
  Atoms atoms;
  Blank blank;
  Trans trans;
  Bdt bdt;
  Bnd bnd;
  Cyclc cyclc;
  Thet thet;
  Omeg omeg;
  Parvdw parvdw;
  Hbvdw hbvdw;
  Parasp parasp;
  Param param;
  Opb opb;
  Dipl dipl;
  Ddrive ddrive;
  Derivr derivr;
  Dran dran;
  Ddv ddv;
  Pairs pairs;
  Derivs derivs;
  // The minimizer's constants in internal units and its per-atom lists,
  // built on entry to a minimization; State's own constants stay as stored.
  std::shared_ptr<minimize::Workspace> minimizer;

  // The connected run files by unit number.
  Units units;
};

// "C(3)": element symbol and number of an atom, for messages.
std::string atomName(const State& st, int i);

// Puts every shared block into its empty state: numbers 0, characters
// blank. The unit connections are left alone.
void clcom(State& st);

}  // namespace korvel
