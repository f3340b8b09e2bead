#pragma once
// The program state: every shared data block of the molecule record and
// its neighbours, as members of one State that every routine receives by
// reference. Tables keep the 1-based numbering of atoms, types, bonds,
// angles and torsions. Reals are 32-bit floats and the integer tables
// that are 16 bits wide in the record are int16_t, so every result comes
// out of the same arithmetic as the stored data.
//
// Units, unless a field says otherwise: lengths in A, energies in
// kcal/mol, angles in degrees, force constants in mdyn (stretching
// mdyn/A, bending mdyn A/rad^2), dipole moments in debye, charges in
// electron charges. The constants keep these units throughout a job: the
// minimizer works from its own copies of the stretching, bending,
// stretch-bend and out-of-plane constants, the natural angles and the
// torsional constants, converted into its internal units
// (minimize/workspace.h). The unit factors are in model/units.h. An atom
// number of 0 in a table means "none".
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
  int32_t natoms = 0;                    // atoms of the job, numbered in coordinate-card order
  Table<float, kMaxAtoms> x, y, z;       // Cartesian coordinates of each atom, A
  Table<int16_t, kMaxAtoms> itype;       // atom type of each atom, 1..99 (5 is hydrogen)
  Table<Word2, kMaxTypes> atsym;         // element symbol printed for each type (label cards)
  Table<float, kMaxTypes> atmass;        // atomic mass of each type, g/mol
  Table<int16_t, kMaxAtoms> nbound;      // number of atoms bonded to atom i, 0..4
  // The atoms bonded to atom i, ascending, in slots 1..nbound(i); 0 after.
  Table2<int16_t, kMaxAtoms, kMaxBound> ibound;
  int32_t nsym = 0;                      // symmetry-related atom pairs
  // Pair j: isym(1, j) atom A (moved by the minimizer), isym(2, j) atom B
  // (generated from A).
  Table2<int16_t, 2, kMaxPairs> isym;
  // Pair j: B(l) = sum over k of rsym(j, k, l) A(k), k and l 1..3 for x, y, z.
  Table3<float, kMaxPairs, 3, 3> rsym;
  // Restriction of atom i along x, y, z (irest(1..3, i)): non-zero fixes
  // that coordinate during minimization.
  Table2<int16_t, 3, kMaxAtoms> irest;
  Table<int16_t, kMaxLists> nconn;       // atoms on connected-atom list c (0: empty)
  // Connected-atom list c: a chain of atoms, each bonded to the next.
  Table2<int16_t, kMaxLists, kListLength> iconn;
  int32_t natt = 0;                      // attached-atom pairs
  Table<int16_t, kMaxPairs> iatt, jatt;  // pair j: atom jatt(j) is bonded to atom iatt(j)
  int32_t nrest = 0;                     // atoms with restricted motion (0 none)
  int32_t iconst = 0;                    // non-zero when a constants card follows the options
};

// The blank block: unit numbers, print option, total energy, title.
struct Blank {
  int32_t inp = 0;          // unit number of the input deck (5)
  int32_t iout = 0;         // unit number of the listing (16)
  int32_t ipun = 0;         // unit number of the punch file (7)
  int32_t iprint = 0;       // print option of the job (header card)
  // Total steric energy of the current geometry, kcal/mol: set by each
  // energy report, kept current by the minimizer.
  float energy = 0.0f;
  Table<Word2, 60> title;   // words 1-30 the header card, 31-60 the formula
};

// Block trans: the centre-of-mass option.
struct Trans {
  // Centre-of-mass option: above 1, the coordinates in the principal-axis
  // frame are printed and punched and the dipole components printed.
  int32_t itrans = 0;
};

// Block bdt: the atom-type table as read from the atom-type database.
struct Bdt {
  Table<Word2, kMaxTypes> bsym;    // element symbol of each type
  Table<float, kMaxTypes> bmass;   // atomic mass of each type, g/mol
};

// Block bnd: bonds, pair classes and working constants.
struct Bnd {
  int32_t nbond = 0;       // bonds (pairs of class 1)
  int32_t nvdw = 0;        // van der Waals pairs (class 4 and more)
  // The class of every pair i < k at pairSlot(i, k, natoms): bonded, 1,3,
  // 1,4 or farther, plus 10 m for special van der Waals pair m
  // (model/kinds.h, pair_class).
  Table<int16_t, kPairSlots> ipair;
  // Number of the bond between atom i and ibound(i, k); bonds are numbered
  // in pair-slot order.
  Table2<int16_t, kMaxAtoms, kMaxBound> ibnd;
  Table<float, kMaxBonds> ks;   // stretching constant K(S) of bond b, mdyn/A
  Table<float, kMaxBonds> r0;   // natural length of bond b, A
  float cs = 0.0f;         // cubic stretch factor, 1/A (negative: long bonds soften)
  // Hydrogen relocation factor: a hydrogen's van der Waals site lies at
  // this fraction of its bond from the atom it is bonded to (1: none).
  float hfact = 0.0f;
  Table<float, kMaxTypes> rvdw;  // working van der Waals radius of type t, A
  Table<float, kMaxTypes> eps;   // working van der Waals epsilon of type t, kcal/mol
  // The minimizer's marker of an over-stretched bond: bdlim when a bond's
  // stretching energy reached twice bdlim (internal units), else 0.
  float bdflag = 0.0f;
  int32_t icut = 0;        // derivative cut-off switch: positive turns the cut-off off
  float bdlim = 0.0f;      // the minimizer's stretch limit (3.0 while it runs)
};

// Block cyclc: ring option and the small rings.
struct Cyclc {
  // Codes of the 4-membered rings: i 1000000 + a 10000 + d 100 + c, i the
  // smallest atom, a < c its ring neighbours, d the atom opposite i.
  Table<int32_t, kMaxRings4> iring;
  int32_t icyc = 0;        // ring option: 0 no search, else search; 2 also lists the codes
  int32_t nring4 = 0;      // 4-membered rings found
  int32_t nring3 = 0;      // 3-membered rings found
};

// Block thet: bond angles and bending constants.
struct Thet {
  int32_t nthet = 0;                  // bond angles
  // Angle m as a packed code (ipack): a trigonal centre's fourth atom
  // (until the bending constants drop it), end a, centre, end c.
  Table<int32_t, kMaxAngles> iang;
  Table<float, kMaxAngles> tzero;     // natural angle of angle m, degrees
  Table<float, kMaxAngles> kb;        // bending constant K(B), mdyn A/rad^2
  // Packed (ipack): whether angle m has stretch-bend, its out-of-plane
  // entry in kopb (0 none), and the bond numbers of its two bonds.
  Table<int32_t, kMaxAngles> iangc;
  Table<float, kMaxAngles> ksb;       // stretch-bend constant K(SB), mdyn/rad
  Table<float, kMaxOutOfPlane> kopb;  // out-of-plane bending constants, mdyn A/rad^2
  // Sextic bending factor, in 1e-5 per degree^4 (0.007 by default).
  float sf = 0.0f;
  // Position in the angle list of the first angle centred on atom i (0 none).
  Table<int16_t, kMaxAtoms> iangf;
};

// Block omeg: torsions and torsional constants.
struct Omeg {
  int32_t nomeg = 0;                          // torsions
  // Torsion m as a packed code (ipack) a-b-c-d, a < d; ascending.
  Table<int32_t, kMaxTorsions> iomeg;
  // Constant set of torsion m; 0 for none (model/kinds.h, torsion_kind).
  Table<int32_t, kMaxTorsions> icon;
  int32_t nset = 0;                           // torsion constant sets
  // The set's V1, V2, V3, kcal/mol (the energy takes half of each); a V1
  // of 100 or more marks the restraint of a driven dihedral.
  Table<float, kMaxTorsionSets> v1, v2, v3;
  // Position in the torsion list of the first torsion whose first atom is i.
  Table<int16_t, kMaxAtoms> itorf;
};

// Block parvdw: van der Waals parameters by atom type.
struct Parvdw {
  Table<float, kMaxTypes> rvdwt;   // van der Waals radius of type t as read, A
  Table<float, kMaxTypes> epst;    // van der Waals epsilon of type t as read, kcal/mol
};

// Block hbvdw: special van der Waals pairs.
struct Hbvdw {
  int32_t nhb = 0;                          // special pairs
  Table<int16_t, kMaxSpecialPairs> khb;     // key of pair m: 100 smaller type + larger type
  Table<float, kMaxSpecialPairs> epshb;     // its epsilon KV, kcal/mol
  Table<float, kMaxSpecialPairs> rvhb;      // its radius sum RV, A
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
  Table<int32_t, N> key;     // kang(a, b, c); 0 = free
  Table<float, N> kb;        // K(B), mdyn A/rad^2
  // Natural angle by J = 1, 2, 3: the centre bears no, one or two
  // hydrogens besides the angle's ends; degrees.
  Table2<float, N, 3> t0;
  Table<float, N> ksb;       // K(SB), mdyn/rad
};

// One torsion table: key four(a, b, c, d) in normal order; V1, V2, V3.
template <int N>
struct TorsionTable {
  Table<int32_t, N> key;       // four(a, b, c, d); 0 = free
  Table<float, N> v1, v2, v3;  // V1, V2, V3, kcal/mol
};

// Block param: the parameter work area of the stretching, bending and
// torsional assignment routines. Each routine has tables of its own here;
// zparam empties all of them at the routine's entry.
struct Param {
  // Each table holds its database's records and the deck's cards for it.
  StretchTables str;                        // stretching: db-str.klv, db-cor.klv
  BendTable<kMaxBendTypes> ben;             // bending: db-ben.klv
  BendTable<kMaxRingBendTypes> ben4;        // angles in 4-membered rings: db-ben4.klv
  BendTable<kMaxRingBendTypes> ben3;        // angles in 3-membered rings: d-ben3.klv
  TorsionTable<kMaxTorsionTypes> tor;       // torsions: db-tor.klv
  TorsionTable<kMaxRingTorsionTypes> tor4;  // torsions in 4-membered rings: db-tor4.zp4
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
  // Electrostatics mode: 0 bond dipoles without the pairs sharing an atom,
  // 1 bond dipoles, all pairs, 2 none, 3 atomic point charges.
  int32_t ielec = 0;
  int32_t ndip = 0;                 // bond dipoles
  Table<int16_t, kMaxDipoles> idip1;  // first atom of dipole n (the moment points to the second)
  Table<int16_t, kMaxDipoles> idip2;  // second atom of dipole n
  // Modes 0 and 1: moment of bond dipole n, debye; mode 3: charge of atom
  // n, electron charges.
  Table<float, kMaxDipoles> mu;
  float dielc = 0.0f;               // dielectric constant of the dipole energy (1.5 for 0)
  float dipm = 0.0f;                // molecular dipole moment, debye
  Table<int16_t, kMaxAtoms> ndipa;  // bond dipoles that involve atom i
};

// Block ddrive: the dihedral driver.
struct Ddrive {
  // Driver option: 0 none, 1 option 1, negative option 2; set to 2 once
  // the driver is set up.
  int32_t idrive = 0;
  int32_t iscr = 0;         // unit number of the driver's scratch file (12)
  int32_t isv1 = 0;         // constant set the first driven torsion had before driving
  int32_t kt1 = 0;          // position of the first driven dihedral in the torsion list
  // Target of the first driven dihedral: |ph1| in radians, its cosine and
  // sine (the restraint's w0).
  float tg1 = 0.0f, ctg1 = 0.0f, stg1 = 0.0f;
  int32_t isv2 = 0;         // the same for the second driven dihedral
  int32_t kt2 = 0;
  float tg2 = 0.0f, ctg2 = 0.0f, stg2 = 0.0f;
  Table<int32_t, 4> iad1;   // atoms a-b-c-d of the first driven dihedral
  // Its first angle, last angle, increment and current angle, degrees.
  float ph1s = 0.0f, ph1e = 0.0f, ph1d = 0.0f, ph1 = 0.0f;
  Table<int32_t, 4> iad2;   // the second driven dihedral; iad2(1) = 0 for none
  float ph2s = 0.0f, ph2e = 0.0f, ph2d = 0.0f, ph2 = 0.0f;
  float turn = 0.0f;        // angle to turn the group of the dihedral being handled, degrees
  int32_t nrot = 0;         // atoms in that group
  Table<int16_t, 32> irot;  // the atoms of that group
  Table<int32_t, 4> idh;    // atoms of the dihedral being handled
};

inline constexpr int kMaxMovers = 32;

// The minimizer's blocks. derivr: the moving atom, its bonded atoms and
// the gradient and upper triangle of the Hessian of the energy with
// respect to its coordinates, in internal units.
struct Derivr {
  int32_t nnb = 0;          // atoms bonded to the moving atom
  int32_t iatm = 0;         // the moving atom
  float gx = 0.0f, gy = 0.0f, gz = 0.0f;  // gradient (internal units, per A)
  // Upper triangle of the Hessian (internal units, per A^2).
  float hxx = 0.0f, hxy = 0.0f, hxz = 0.0f, hyy = 0.0f, hyz = 0.0f, hzz = 0.0f;
  Table<int32_t, 4> nbr;    // the bonded atoms (0 in empty slots)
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
  std::vector<uint32_t> fx, fy, fz;  // per atom: the bits of the coordinates its site was formed from
  std::vector<int32_t> placedFirst, placed;  // atoms placed towards atom i: placed[placedFirst[i] .. placedFirst[i + 1] - 1]
  std::vector<int32_t> stepMovers;  // the atoms that followed the moving atom of the last atom step
  int32_t stepPass = -1;            // the pass of that step (-1: none since the pairs were listed)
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
