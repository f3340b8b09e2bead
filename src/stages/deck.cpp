#include "stages/deck.h"

#include <string>
#include <vector>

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
  if (!readOrEnd(in, "(30A2,I5,I2,I3,I1,I1,I3)", items)) return false;

  std::vector<Val> echo;
  for (int w = 1; w <= 30; ++w) echo.emplace_back(st.blank.title(w));
  echo.insert(echo.end(), {Val(a.natoms), Val(st.blank.iprint), Val(a.nrest), Val(job.iread),
                           Val(job.init), Val(a.iconst)});
  write(st.units.out(kConsole), "(30A2,I5,I2,I3,I1,I1,I3)", echo);

  if (a.natoms > kMaxAtoms) {
    refuseCapacity(cardPlace(in, in.record()),
                   "the header card asks for " + std::to_string(a.natoms) +
                       " atoms; a job may have at most " + std::to_string(kMaxAtoms));
  }
  return true;
}

void readOptions(State& st, JobCards& job) {
  InputFile& in = deck(st);
  read(in, "(I5,15X,8I5,10X,2I5)",
       {Ref(job.ncon), Ref(st.cyclc.icyc), Ref(st.atoms.natt), Ref(st.atoms.nsym), Ref(job.nx),
        Ref(st.trans.itrans), Ref(job.label), Ref(st.dipl.ielec), Ref(job.ncalc), Ref(st.bnd.icut),
        Ref(st.ddrive.idrive)});
  const long rec = in.record();
  requireRange(in, rec, job.ncon, 0, kMaxLists, "the number of connected-atom cards");
  requireRange(in, rec, st.atoms.natt, 0, kMaxPairs, "the number of attached-atom pairs");
  requireRange(in, rec, st.atoms.nsym, 0, kMaxPairs, "the number of symmetry cards");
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
  read(deck(st), "(8F10.5)", items);
}

void readConnected(State& st, const JobCards& job) {
  auto& a = st.atoms;
  a.nconn.fill(0);
  InputFile& in = deck(st);
  for (int c = 1; c <= job.ncon; ++c) {
    std::vector<Ref> items;
    for (int k = 1; k <= kListLength; ++k) items.emplace_back(a.iconn(c, k));
    read(in, "(16I5)", items);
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
  read(in, job.iread == 0 ? "(16I5)" : "(2I5)", items);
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
  read(in, job.iread == 0 ? "(2(3F10.5,I5,5X))" : "(3F10.5,I5,5X)", items);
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
    read(in, "(7I5,5X,3F5.0,5X,F5.0)",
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

void readDriver(State& st) {
  auto& d = st.ddrive;
  InputFile& in = deck(st);
  read(in, "(4I5,5X,3F5.0,4I5,5X,3F5.0)",
       {Ref(d.iad1(1)), Ref(d.iad1(2)), Ref(d.iad1(3)), Ref(d.iad1(4)), Ref(d.ph1s), Ref(d.ph1e),
        Ref(d.ph1d), Ref(d.iad2(1)), Ref(d.iad2(2)), Ref(d.iad2(3)), Ref(d.iad2(4)), Ref(d.ph2s),
        Ref(d.ph2e), Ref(d.ph2d)});
  for (int k = 1; k <= 4; ++k) {
    requireRange(in, in.record(), d.iad1(k), 0, kMaxAtoms, "the driven atom");
    requireRange(in, in.record(), d.iad2(k), 0, kMaxAtoms, "the driven atom");
  }
}

}  // namespace korvel
