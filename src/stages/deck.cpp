#include "stages/deck.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/group.h"
#include "format/card_formats.h"
#include "format/record.h"
#include "format/run_files.h"
#include "model/run_end.h"

namespace korvel {

namespace {

InputFile& deck(State& st) { return st.units.in(st.blank.inp); }

// Refuses a value outside lo..hi that is about to be used as a table index.
void requireRange(const InputFile& in, long record, long value, long lo, long hi,
                  const std::string& what) {
  if (value < lo || value > hi) {
    refuseCapacity(cardPlace(in, record),
                   what + " " + std::to_string(value) + " is outside " + std::to_string(lo) +
                       ".." + std::to_string(hi));
  }
}

}  // namespace

bool readHeader(State& st, JobCards& job) {
  auto& a = st.atoms;
  std::vector<Ref> items;
  for (int w = 1; w <= 30; ++w) items.emplace_back(st.blank.title(w));
  items.insert(items.end(), {Ref(a.natoms), Ref(st.blank.iprint), Ref(a.nrest), Ref(job.iread),
                             Ref(job.init), Ref(a.iconst)});
  InputFile& in = deck(st);
  if (!readOrEnd(in, card::kHeader, items)) return false;

  std::vector<Val> echo;
  for (int w = 1; w <= 30; ++w) echo.emplace_back(st.blank.title(w));
  echo.insert(echo.end(), {Val(a.natoms), Val(st.blank.iprint), Val(a.nrest), Val(job.iread),
                           Val(job.init), Val(a.iconst)});
  write(st.units.out(kConsole), card::kHeader, echo);

  if (a.natoms > kMaxAtoms) {
    refuseCapacity(cardPlace(in, in.record()),
                   "the header card asks for " + std::to_string(a.natoms) +
                       " atoms; a job may have at most " + std::to_string(kMaxAtoms));
  }
  return true;
}

void readOptions(State& st, JobCards& job) {
  InputFile& in = deck(st);
  read(in, card::kOptions,
       {Ref(job.ncon), Ref(st.cyclc.icyc), Ref(st.atoms.natt), Ref(st.atoms.nsym), Ref(job.nx),
        Ref(st.trans.itrans), Ref(job.label), Ref(st.dipl.ielec), Ref(job.ncalc), Ref(st.bnd.icut),
        Ref(st.ddrive.idrive)});
  const long rec = in.record();
  requireRange(in, rec, job.ncon, 0, kMaxLists, "the number of connected-atom cards");
  requireRange(in, rec, st.atoms.natt, 0, kMaxPairs, "the number of attached-atom pairs");
  requireRange(in, rec, st.atoms.nsym, 0, kMaxPairs, "the number of symmetry cards");
  if (job.nx < 0) {
    refuseCapacity(cardPlace(in, rec) + ", columns 36-40",
                   "the number of coordinate option cards " + std::to_string(job.nx) +
                       " is below zero");
  }
  // A driver option of 2 or more would continue a series that this job
  // never set up, from whatever an earlier job left on the scratch file.
  if (st.ddrive.idrive >= 2) {
    throw RunEnd(kStatusStop,
                 "korvel: " + cardPlace(in, rec) + ", columns 76-80: driver option " +
                     std::to_string(st.ddrive.idrive) +
                     " is not one a deck can ask for (0 none, 1 option 1, negative option 2)");
  }
}

void readLabels(State& st, const JobCards& job) {
  auto& a = st.atoms;
  for (int t = 1; t <= kMaxTypes; ++t) {
    a.atsym(t) = st.bdt.bsym(t);
    a.atmass(t) = st.bdt.bmass(t);
  }
  InputFile& in = deck(st);
  for (int c = 1; c <= job.label; ++c) {
    int32_t ityp = 0;
    Word2 nam;
    float wght = 0.0f;
    read(in, "(I5,3X,A2,F10.5)", {Ref(ityp), Ref(nam), Ref(wght)});
    requireRange(in, in.record(), ityp, 1, kMaxTypes, "the atom type of the label card");
    a.atsym(ityp) = nam;
    a.atmass(ityp) = wght;
  }
}

void readCharges(State& st) {
  std::vector<Ref> items;
  for (int i = 1; i <= st.atoms.natoms; ++i) items.emplace_back(st.dipl.mu(i));
  read(deck(st), card::kCharges, items);
}

void readConnected(State& st, const JobCards& job) {
  auto& a = st.atoms;
  a.nconn.fill(0);
  InputFile& in = deck(st);
  for (int c = 1; c <= job.ncon; ++c) {
    std::vector<Ref> items;
    for (int k = 1; k <= kListLength; ++k) items.emplace_back(a.iconn(c, k));
    read(in, card::kAtomNumbers, items);
    int16_t n = 0;
    for (int k = 1; k <= kListLength; ++k) {
      requireRange(in, in.record(), a.iconn(c, k), 0, kMaxAtoms, "the atom number");
      if (n == k - 1 && a.iconn(c, k) != 0) n = static_cast<int16_t>(k);
    }
    // Neighbours in the chain are bonded: one atom twice in a row would be
    // a bond of the atom to itself.
    for (int k = 1; k < n; ++k) {
      if (a.iconn(c, k) == a.iconn(c, k + 1)) {
        refuseCapacity(cardPlace(in, in.record()),
                       "connected-atom list " + std::to_string(c) + " bonds atom " +
                           std::to_string(a.iconn(c, k)) + " to itself (entries " +
                           std::to_string(k) + " and " + std::to_string(k + 1) + ")");
      }
    }
    a.nconn(c) = n;
  }
}

void readAttached(State& st, const JobCards& job) {
  auto& a = st.atoms;
  InputFile& in = deck(st);
  const long first = in.record() + 1;
  std::vector<Ref> items;
  for (int j = 1; j <= a.natt; ++j) {
    items.emplace_back(a.iatt(j));
    items.emplace_back(a.jatt(j));
  }
  read(in, job.iread == 0 ? card::kAtomNumbers : card::kAttachedPair, items);
  const int perCard = job.iread == 0 ? 8 : 1;
  for (int j = 1; j <= a.natt; ++j) {
    const long rec = first + (j - 1) / perCard;
    requireRange(in, rec, a.iatt(j), 1, kMaxAtoms, "the atom number");
    requireRange(in, rec, a.jatt(j), 1, kMaxAtoms, "the atom number");
    if (a.iatt(j) == a.jatt(j)) {
      refuseCapacity(cardPlace(in, rec), "attached pair " + std::to_string(j) + " bonds atom " +
                                             std::to_string(a.iatt(j)) + " to itself");
    }
  }
}

void readCoordinates(State& st, const JobCards& job) {
  auto& a = st.atoms;
  InputFile& in = deck(st);
  const long first = in.record() + 1;
  std::vector<Ref> items;
  for (int i = 1; i <= a.natoms; ++i) {
    items.insert(items.end(), {Ref(a.x(i)), Ref(a.y(i)), Ref(a.z(i)), Ref(a.itype(i))});
  }
  read(in, job.iread == 0 ? card::kCoordinates : card::kCoordinate, items);
  const int perCard = job.iread == 0 ? 2 : 1;
  for (int i = 1; i <= a.natoms; ++i) {
    requireRange(in, first + (i - 1) / perCard, a.itype(i), 1, kMaxTypes,
                 "the type of atom " + std::to_string(i));
  }
}

bool readSymmetry(State& st, int j) {
  auto& a = st.atoms;
  InputFile& in = deck(st);
  std::vector<Ref> items{Ref(a.isym(1, j)), Ref(a.isym(2, j))};
  for (int k = 1; k <= 3; ++k) {
    for (int l = 1; l <= 3; ++l) items.emplace_back(a.rsym(j, k, l));
  }
  read(in, "(2I4,9F8.5)", items);
  if (a.isym(1, j) < 1 || a.isym(2, j) < 1) return false;
  // Both atoms must be atoms of this job: a number beyond the atom count
  // has no type or coordinates of its own.
  for (int k = 1; k <= 2; ++k) {
    if (a.isym(k, j) > a.natoms) {
      refuseCapacity(cardPlace(in, in.record()),
                     "symmetry card " + std::to_string(j) + " names atom " +
                         std::to_string(a.isym(k, j)) + " (columns " + std::to_string(4 * k - 3) +
                         "-" + std::to_string(4 * k) + "), but the molecule has " +
                         std::to_string(a.natoms) + " atoms");
    }
  }
  return true;
}

void readRestrictions(State& st) {
  auto& a = st.atoms;
  a.irest.fill(0);
  InputFile& in = deck(st);
  read(in, "(16I5)", {Ref(a.nrest)});
  for (int r = 1; r <= a.nrest; ++r) {
    int32_t i = 0;
    int16_t f1 = 0, f2 = 0, f3 = 0;
    read(in, "(I5,3I1)", {Ref(i), Ref(f1), Ref(f2), Ref(f3)});
    requireRange(in, in.record(), i, 1, kMaxAtoms, "the restricted atom");
    a.irest(1, i) = f1;
    a.irest(2, i) = f2;
    a.irest(3, i) = f3;
  }
}

void readConstants(State& st, JobCards& job) {
  job.nt = job.ns = job.nv = job.nb = job.mua = job.mub = job.nsatm = 0;
  st.dipl.dielc = 0.0f;
  st.bnd.cs = 0.0f;
  st.thet.sf = 0.0f;
  st.bnd.hfact = 0.0f;
  if (st.atoms.iconst != 0) {
    InputFile& in = deck(st);
    read(in, card::kConstants,
         {Ref(job.nt), Ref(job.ns), Ref(job.nv), Ref(job.nb), Ref(job.mua), Ref(job.mub),
          Ref(job.nsatm), Ref(st.dipl.dielc), Ref(st.bnd.cs), Ref(st.thet.sf), Ref(st.bnd.hfact)});
    // Torsion cards are read only for a molecule with torsions; for one
    // without, they would be taken as the stretching cards that follow.
    if (job.nt > 0 && st.omeg.nomeg == 0) {
      refuseCapacity(cardPlace(in, in.record()),
                     "the constants card announces " + std::to_string(job.nt) +
                         " torsional constant cards, but the molecule has no torsions; the number of torsional cards must be 0");
    }
  }
  if (st.thet.sf != 0.0f) st.thet.sf = st.thet.sf * 0.0001f;
  if (st.dipl.dielc == 0.0f) st.dipl.dielc = 1.5f;
}

namespace {

// Most points a driver card may ask for, over the whole grid, and most
// listing lines the points may imply: each point lists a full report.
constexpr long kMaxDrivenPoints = 10000;
constexpr double kMaxDrivenLines = 10.0e6;

// Points of one driven dihedral from its first angle to its last, as the
// driver counts them; 1 for a zero increment.
long drivenPoints(float first, float last, float step) {
  if (step == 0.0f) return 1;
  const float n = std::fabs(last - first) / std::fabs(step) + 1.1f;
  // A tiny increment gives a count beyond any integer; a billion is
  // refused all the same.
  if (!(n <= 1.0e9f)) return 1000000000L;
  return static_cast<long>(n);
}

// Lines the report of one driven point is expected to take: the
// coordinates and bond tables, the minimizer's lines, and at full print
// the energy tables with their atom pairs.
double linesPerPoint(const State& st) {
  const double n = st.atoms.natoms;
  double lines = 100.0 + 20.0 * n;
  const int32_t p = st.blank.iprint;
  if (p != 1 && p != 3 && p != 4) {
    lines += n * (n - 1.0) / 2.0 + st.bnd.nbond + 2.0 * st.thet.nthet + 2.0 * st.omeg.nomeg;
  }
  return lines;
}

}  // namespace

void readDriver(State& st) {
  auto& d = st.ddrive;
  InputFile& in = deck(st);
  read(in, card::kDriver,
       {Ref(d.iad1(1)), Ref(d.iad1(2)), Ref(d.iad1(3)), Ref(d.iad1(4)), Ref(d.ph1s), Ref(d.ph1e),
        Ref(d.ph1d), Ref(d.iad2(1)), Ref(d.iad2(2)), Ref(d.iad2(3)), Ref(d.iad2(4)), Ref(d.ph2s),
        Ref(d.ph2e), Ref(d.ph2d)});
  const long rec = in.record();
  for (int k = 1; k <= 4; ++k) {
    requireRange(in, rec, d.iad1(k), 0, kMaxAtoms, "the driven atom");
    requireRange(in, rec, d.iad2(k), 0, kMaxAtoms, "the driven atom");
  }
  const bool second = d.iad2(1) > 0;
  const auto stop = [&](const std::string& what) {
    throw RunEnd(kStatusStop, "korvel: " + cardPlace(in, rec) + ", " + what);
  };

  // A dihedral is an angle of one turn: first and last angles and the
  // increment beyond 360 degrees are no dihedral (1E30 would print as
  // stars and step nowhere).
  struct Field {
    float value;
    const char* cols;
    const char* name;
  };
  const Field angles[] = {{d.ph1s, "26-30", "first angle of the first dihedral"},
                          {d.ph1e, "31-35", "last angle of the first dihedral"},
                          {d.ph1d, "36-40", "increment of the first dihedral"},
                          {d.ph2s, "66-70", "first angle of the second dihedral"},
                          {d.ph2e, "71-75", "last angle of the second dihedral"},
                          {d.ph2d, "76-80", "increment of the second dihedral"}};
  for (int k = 0; k < (second ? 6 : 3); ++k) {
    const Field& f = angles[k];
    if (!std::isfinite(f.value) || std::fabs(f.value) > 360.0f) {
      char v[32];
      std::snprintf(v, sizeof v, "%g", static_cast<double>(f.value));
      stop(std::string("columns ") + f.cols + ": the " + f.name + " " + v +
           " is not a dihedral angle (-360 to 360 degrees)");
    }
  }

  // The same dihedral driven twice (either way round) would be held at
  // two values at once.
  if (second) {
    bool same = true, reversed = true;
    for (int k = 1; k <= 4; ++k) {
      same = same && d.iad2(k) == d.iad1(k);
      reversed = reversed && d.iad2(k) == d.iad1(5 - k);
    }
    if (same || reversed) {
      stop("columns 41-60: the second driven dihedral " + std::to_string(d.iad2(1)) + "-" +
           std::to_string(d.iad2(2)) + "-" + std::to_string(d.iad2(3)) + "-" +
           std::to_string(d.iad2(4)) + " is the first one again; drive it once");
    }
  }

  // Option 2 turns the atoms beyond the bond rigidly: about a ring bond
  // there are no such atoms, the ring leads back to the bond's other side.
  if (d.idrive < 0) {
    for (int which = 1; which <= (second ? 2 : 1); ++which) {
      const auto& iad = which == 1 ? d.iad1 : d.iad2;
      if (bondInRing(st, iad(2), iad(3))) {
        stop(std::string("columns ") + (which == 1 ? "6-15" : "46-55") + ": the bond " +
             std::to_string(iad(2)) + "-" + std::to_string(iad(3)) +
             " of the driven dihedral lies in a ring, so no group of atoms can be turned about it; driver option 2 cannot drive it (option 1 can)");
      }
    }
  }

  // The whole grid, checked before the driver writes a single scratch
  // record: each point is a minimization and a full report.
  const long n1 = drivenPoints(d.ph1s, d.ph1e, d.ph1d);
  const long n2 = second ? drivenPoints(d.ph2s, d.ph2e, d.ph2d) : 1;
  const long points = n1 * n2;
  const std::string grid = second ? " (" + std::to_string(n1) + " of the first dihedral times " +
                                        std::to_string(n2) + " of the second)"
                                  : "";
  const std::string cols = second ? "columns 26-40 and 66-80" : "columns 26-40";
  if (points > kMaxDrivenPoints) {
    refuseCapacity(cardPlace(in, rec) + ", " + cols, "the driver card asks for " +
                                           std::to_string(points) + " points" + grid +
                                           "; at most " + std::to_string(kMaxDrivenPoints) +
                                           " points can be driven in one job");
  }
  const double lines = static_cast<double>(points) * linesPerPoint(st);
  if (lines > kMaxDrivenLines) {
    char about[32];
    std::snprintf(about, sizeof about, "%.0f", lines);
    refuseCapacity(cardPlace(in, rec) + ", " + cols,
                   "the driver card's " + std::to_string(points) + " points" + grid +
                       " would list about " + about + " lines for this molecule at print option " +
                       std::to_string(st.blank.iprint) + "; at most 10000000: take a larger increment or print option 4");
  }
}

}  // namespace korvel
