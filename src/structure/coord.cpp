#include "structure/coord.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "format/record.h"
#include "model/run_end.h"
#include "structure/rotate.h"

namespace korvel {

namespace {

struct Point {
  float x, y, z;
};

// Template positions in the option's frame (atom nc at the origin, bonds
// 1.09 A long): the hydrogen of option 1, the pair of option 2, the methyl
// of option 3, the hydrogen of option 4 and the trigonal pair of option 5.
constexpr Point kOne[] = {{-0.36385f, -1.02748f, 0.0f}};
constexpr Point kTwo[] = {{-0.64069f, 0.0f, -0.88183f}, {-0.64069f, 0.0f, 0.88183f}};
constexpr Point kThree[] = {{-0.36385f, -1.02748f, 0.0f},
                            {-0.36385f, 0.51374f, -0.88982f},
                            {-0.36385f, 0.51374f, 0.88982f}};
constexpr Point kFour[] = {{-1.09f, 0.0f, 0.0f}};
constexpr Point kFive[] = {{-0.545f, 0.94397f, 0.0f}, {-0.545f, -0.94397f, 0.0f}};

// Option 9: ring atoms 1-5 (type 2) and their hydrogens 6-10 (type 5);
// atom nc is the sixth ring atom.
constexpr Point kRing[] = {
    {-0.6985f, 1.20984f, 0.0f},  {-2.0955f, 1.20984f, 0.0f},  {-2.794f, 0.0f, 0.0f},
    {-2.0955f, -1.20984f, 0.0f}, {-0.6985f, -1.20984f, 0.0f}, {-0.1535f, 2.15381f, 0.0f},
    {-2.6405f, 2.15381f, 0.0f},  {-3.884f, 0.0f, 0.0f},       {-2.6405f, -2.15381f, 0.0f},
    {-0.1535f, -2.15381f, 0.0f}};
constexpr int16_t kRingTypes[] = {2, 2, 2, 2, 2, 5, 5, 5, 5, 5};

// One coordinate-option card.
struct OptionCard {
  int32_t nt = 0, nc = 0, n1 = 0, n2 = 0, n3 = 0, icode = 0, itnc = 0;
  std::array<int32_t, 3> it{};
  float rnc = 0.0f;
  std::array<float, 3> r{};
};

// The geometry an option number stands for: options 7 and 8 build as
// options 3 and 2 once their atom has been converted.
int geometryOf(int nt) { return nt == 7 ? 3 : nt == 8 ? 2 : nt; }

int newAtomsOf(int nt) {
  static constexpr int kNew[] = {0, 1, 2, 3, 1, 2, 0, 3, 2, 10};
  return kNew[nt];
}

int newPairsOf(int nt) { return nt == 9 ? 5 : newAtomsOf(nt); }

// First connected-atom list with no atoms, or 0 when all are in use.
int firstEmptyList(const Atoms& a) {
  for (int c = 1; c <= kMaxLists; ++c) {
    if (a.nconn(c) == 0) return c;
  }
  return 0;
}

// Largest atom number in the lists before the first empty one.
int largestListAtom(const Atoms& a) {
  int top = 0;
  for (int c = 1; c <= kMaxLists && a.nconn(c) != 0; ++c) {
    for (int k = 1; k <= a.nconn(c); ++k) top = std::max<int>(top, a.iconn(c, k));
  }
  return top;
}

float coordOf(const Atoms& a, int i, int axis) {
  return axis == 1 ? a.x(i) : axis == 2 ? a.y(i) : a.z(i);
}

// Coordinate `axis` of atom n, or of the midpoint of n and m (m non-zero).
float point(const Atoms& a, int n, int m, int axis) {
  if (m == 0) return coordOf(a, n, axis);
  return (coordOf(a, n, axis) + coordOf(a, m, axis)) * 0.5f;
}

// The sine and cosine of the turn that brings the point (p, q) of a plane
// onto the positive first axis; no turn within 0.00001 A of the origin.
bool turnOnto(float p, float q, float& s, float& c) {
  const float d = std::sqrt(p * p + q * q);
  if (std::fabs(d) < 0.00001f) {
    s = 0.0f;
    c = 1.0f;
    return false;
  }
  s = q / d;
  c = p / d;
  return true;
}

// Shortest and longest bond an option may make, A.
constexpr float kMinBond = 0.5f;
constexpr float kMaxBond = 3.0f;
// Two atoms closer than this are at one place: no two atoms of a molecule
// come within 0.5 A of each other.
constexpr float kCoincide = 0.5f;

std::string distanceText(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
  return buf;
}

struct Vec3 {
  float x, y, z;
};

Vec3 at(const Atoms& a, int n, int m) {
  return {point(a, n, m, 1), point(a, n, m, 2), point(a, n, m, 3)};
}

Vec3 minus(Vec3 p, Vec3 q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
float dotOf(Vec3 p, Vec3 q) { return p.x * q.x + p.y * q.y + p.z * q.z; }
float lengthOf(Vec3 p) { return std::sqrt(dotOf(p, p)); }

// The atoms bonded to atom i by the connected-atom lists and the attached
// pairs, each once, with where the first bond to each is given.
struct Partner {
  int atom;
  std::string given;
};

std::vector<Partner> partnersOf(const Atoms& a, int i) {
  std::vector<Partner> got;
  const auto add = [&](int n, const std::string& where) {
    for (const Partner& p : got) {
      if (p.atom == n) return;
    }
    got.push_back({n, where});
  };
  for (int c = 1; c <= kMaxLists; ++c) {
    for (int k = 1; k <= a.nconn(c); ++k) {
      if (a.iconn(c, k) != i) continue;
      const std::string where = "connected-atom list " + std::to_string(c);
      if (k > 1) add(a.iconn(c, k - 1), where);
      if (k < a.nconn(c)) add(a.iconn(c, k + 1), where);
    }
  }
  for (int j = 1; j <= a.natt; ++j) {
    const std::string where = "attached pair " + std::to_string(j);
    if (a.iatt(j) == i) add(a.jatt(j), where);
    if (a.jatt(j) == i) add(a.iatt(j), where);
  }
  return got;
}

std::string atomList(const std::vector<Partner>& p) {
  std::string s;
  for (const Partner& q : p) s += (s.empty() ? "" : ", ") + std::to_string(q.atom);
  return s;
}

// Refuses a card that the options cannot carry out, before anything of it
// is applied: atom numbers that are not atoms of the molecule, a reference
// atom that is the atom itself, atom types outside 0..99 and additions
// that would overflow the atom, pair or list tables.
void checkCard(State& st, const OptionCard& o, const InputFile& in, int card) {
  const auto& a = st.atoms;
  const std::string where = cardPlace(in, in.record());
  const std::string which = "coordinate option card " + std::to_string(card) + " (option " +
                            std::to_string(o.nt) + ")";
  const auto atom = [&](int32_t v, bool required, const char* field, const char* cols) {
    const int lo = required ? 1 : 0;
    if (v < lo || v > a.natoms) {
      refuseCapacity(where, which + ": " + field + " (columns " + cols + ") is " +
                                std::to_string(v) + ", not an atom of the molecule (" +
                                std::to_string(lo) + ".." + std::to_string(a.natoms) + ")");
    }
  };
  // A reference atom that is nc itself gives the frame no direction.
  const auto reference = [&](int32_t v, bool required, const char* field, const char* cols) {
    atom(v, required, field, cols);
    if (v != 0 && v == o.nc) {
      throw RunEnd(kStatusStop, "korvel: " + where + ": " + which + ": the reference atom " +
                                    field + " (columns " + cols + ") is the atom nc itself (" +
                                    std::to_string(v) + ")");
    }
  };
  const auto type = [&](int32_t v, const char* field, const char* cols) {
    if (v < 0 || v > kMaxTypes) {
      refuseCapacity(where, which + ": the atom type " + field + " (columns " + cols + ") is " +
                                std::to_string(v) + ", outside 0.." + std::to_string(kMaxTypes));
    }
  };

  atom(o.nc, true, "atom", "6-10");
  reference(o.n1, true, "n1", "11-15");
  const int g = geometryOf(o.nt);
  if (g == 1 || g == 3 || g == 5 || g == 9) reference(o.n2, true, "n2", "16-20");
  if (g == 2 || g == 4) reference(o.n2, false, "n2", "16-20");
  if (g == 1) reference(o.n3, false, "n3", "21-25");
  if (o.nt != 9) type(o.itnc, "itnc", "31-35");
  static const char* kTypeCols[] = {"36-40", "41-45", "46-50"};
  if (o.nt != 9) {
    for (int k = 0; k < newAtomsOf(o.nt); ++k) {
      type(o.it[static_cast<std::size_t>(k)], "it", kTypeCols[k]);
    }
  }

  if (o.nt >= 6) {
    const float dx = a.x(o.nc) - a.x(o.n1), dy = a.y(o.nc) - a.y(o.n1),
                dz = a.z(o.nc) - a.z(o.n1);
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.00001f) {
      throw RunEnd(kStatusStop, "korvel: " + where + ": " + which + ": atoms " +
                                    std::to_string(o.nc) + " and " + std::to_string(o.n1) +
                                    " are at the same place, so the bond between them has no direction to be stretched along");
    }
  }

  if (a.natoms + newAtomsOf(o.nt) > kMaxAtoms) {
    refuseCapacity(where, which + " would give the molecule " +
                              std::to_string(a.natoms + newAtomsOf(o.nt)) +
                              " atoms; a job may have at most " + std::to_string(kMaxAtoms));
  }
  if (a.natt + newPairsOf(o.nt) > kMaxPairs) {
    refuseCapacity(where, which + " would give " + std::to_string(a.natt + newPairsOf(o.nt)) +
                              " attached pairs; a job may have at most " +
                              std::to_string(kMaxPairs));
  }
  // Options 7 and 8 give the converted atom the number after the largest
  // atom of the connected-atom lists; that atom must exist.
  if (o.nt == 7 || o.nt == 8) {
    const int next = largestListAtom(a) + 1;
    if (next > a.natoms + newAtomsOf(o.nt)) {
      refuseCapacity(where, which + ": the connected-atom lists name atom " +
                                std::to_string(next - 1) + ", but the molecule has only " +
                                std::to_string(a.natoms) + " atoms; the converted atom cannot be renumbered after them");
    }
  }

  const auto stop = [&](const std::string& what) {
    throw RunEnd(kStatusStop, "korvel: " + where + ": " + which + ": " + what);
  };

  // The frame: the axis point (n1, or a midpoint) must lie away from nc,
  // and the plane point off the line from nc through it, or the new atoms
  // have no defined place.
  const Vec3 origin = at(a, o.nc, 0);
  const bool axisMid = (g == 2 || g == 4) && o.n2 != 0;
  const Vec3 axis = minus(at(a, o.n1, axisMid ? o.n2 : 0), origin);
  const float axisLength = lengthOf(axis);
  if (o.nt < 6 && axisLength < 0.01f) {
    stop(std::string(axisMid ? "the midpoint of n1 and n2 (columns 11-20)" : "n1 (columns 11-15)") +
         " is at the place of atom nc " + std::to_string(o.nc) +
         ", so the new atoms have no direction to point away from");
  }
  int planeAtom = 0, planeMid = 0;
  const char* planeCols = "";
  if (g == 1) {
    planeAtom = o.n2, planeMid = o.n3;
    planeCols = o.n3 != 0 ? "16-25" : "16-20";
  } else if (g == 3 || g == 5 || g == 9) {
    planeAtom = o.n2;
    planeCols = "16-20";
  } else if (g == 2 && o.n2 != 0) {
    planeAtom = o.n1;
    planeCols = "11-20";
  }
  if (planeAtom != 0 && axisLength >= 0.01f) {
    const Vec3 w = minus(at(a, planeAtom, planeMid), origin);
    const float along = dotOf(w, axis) / axisLength;
    const float off = std::sqrt(std::max(0.0f, dotOf(w, w) - along * along));
    if (off < 0.01f * std::max(1.0f, lengthOf(w))) {
      if (g != 2 && o.n2 == o.n1) {
        stop("n2 (columns 16-20) is the atom n1 again (" + std::to_string(o.n1) +
             "), so it fixes no plane for the new atoms");
      }
      const std::string named = g == 2 ? "n1 and n2" : planeMid != 0 ? "the midpoint of n2 and n3" : "n2";
      stop(named + " (columns " + planeCols + ") " + (g == 2 ? "lie" : "lies") +
           " on the line from atom nc " +
           std::to_string(o.nc) + " through n1, so no plane is fixed for the new atoms");
    }
  }

  // Bond lengths: a new bond is 0.5 to 3 A long (rnc of 0 or less and
  // r of 0 keep the standard lengths).
  if (o.nt >= 6 && o.rnc > 0.0f && (o.rnc < kMinBond || o.rnc > kMaxBond)) {
    stop("rnc (columns 51-55) is " + distanceText(o.rnc) + " A; a bond is " +
         distanceText(kMinBond) + " to " + distanceText(kMaxBond) + " A long");
  }
  static const char* kLengthCols[] = {"56-60", "61-65", "66-70"};
  if (o.nt != 9) {
    for (int k = 0; k < newAtomsOf(o.nt); ++k) {
      const float r = o.r[static_cast<std::size_t>(k)];
      if (r != 0.0f && (r < kMinBond || r > kMaxBond)) {
        stop("r" + std::to_string(k + 1) + " (columns " + kLengthCols[k] + ") is " +
             distanceText(r) + " A; a bond is " + distanceText(kMinBond) + " to " +
             distanceText(kMaxBond) + " A long");
      }
    }
  }

  // The bonds the card makes: no bond given twice, no atom with more than
  // four bound atoms. Options 7 to 9 take nc off its first attached pair
  // and bond it to n1 in a new connected-atom list.
  if (o.nt != 6) {
    std::vector<Partner> ofNc = partnersOf(a, o.nc);
    std::vector<Partner> ofN1 = partnersOf(a, o.n1);
    int gained = o.nt == 9 ? 2 : newAtomsOf(o.nt);
    if (o.nt >= 7) {
      for (int j = 1; j <= a.natt; ++j) {
        if (a.jatt(j) != o.nc) continue;
        const int from = a.iatt(j);
        std::erase_if(ofNc, [&](const Partner& p) { return p.atom == from; });
        if (from == o.n1) std::erase_if(ofN1, [&](const Partner& p) { return p.atom == o.nc; });
        break;
      }
      for (const Partner& p : ofNc) {
        if (p.atom == o.n1) {
          stop("the bond from atom nc " + std::to_string(o.nc) + " to n1 " +
               std::to_string(o.n1) + " is given already by " + p.given +
               ", and the option's new connected-atom list would give it again");
        }
      }
      ++gained;
      if (ofN1.size() + 1 > static_cast<std::size_t>(kMaxBound)) {
        stop("n1 " + std::to_string(o.n1) + " (columns 11-15) already has " +
             std::to_string(ofN1.size()) + " bound atoms (" + atomList(ofN1) +
             "); the bond to nc would make it " + std::to_string(ofN1.size() + 1) +
             ", and an atom has at most " + std::to_string(kMaxBound));
      }
    }
    const std::size_t after = ofNc.size() + static_cast<std::size_t>(gained);
    if (after > static_cast<std::size_t>(kMaxBound)) {
      stop("atom nc " + std::to_string(o.nc) + " (columns 6-10) has " +
           std::to_string(ofNc.size()) + " bound atoms already" +
           (ofNc.empty() ? std::string() : " (" + atomList(ofNc) + ")") + "; the " +
           std::to_string(gained) + " the option bonds to it would make " +
           std::to_string(after) + ", and an atom has at most " + std::to_string(kMaxBound));
    }
  }
}

// No atom a card placed (numbered after nold) or moved (atom `moved`,
// 0 for none) may sit on another atom.
void refuseCoinciding(const State& st, int nold, int moved, const std::string& where,
                      const std::string& which) {
  const auto& a = st.atoms;
  const auto placed = [&](int i) { return i > nold || i == moved; };
  for (int i = 1; i <= a.natoms; ++i) {
    if (!placed(i)) continue;
    for (int k = 1; k <= a.natoms; ++k) {
      if (k == i || (placed(k) && k < i)) continue;
      const float dx = a.x(i) - a.x(k), dy = a.y(i) - a.y(k), dz = a.z(i) - a.z(k);
      const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (r < kCoincide) {
        throw RunEnd(kStatusStop, "korvel: " + where + ": " + which + ": the option puts " +
                                      (i == moved ? "atom nc " : "its new atom ") +
                                      std::to_string(i) + " " + distanceText(r) +
                                      " A from atom " + std::to_string(k) +
                                      "; two atoms cannot be at one place");
      }
    }
  }
}

// Applies one card to the molecule.
void applyCard(State& st, OptionCard o, const std::string& where, const std::string& which) {
  auto& a = st.atoms;
  OutputFile& out = st.units.out(st.blank.iout);
  const int nc = o.nc, n1 = o.n1;

  // The converted atom moves along its bond from n1 to the new length.
  int list = 0;
  if (o.nt >= 6) {
    if (o.rnc <= 0.0f) o.rnc = o.nt == 8 ? 1.34f : 1.514f;
    const float dx = a.x(nc) - a.x(n1), dy = a.y(nc) - a.y(n1), dz = a.z(nc) - a.z(n1);
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    a.x(nc) = a.x(n1) + dx * o.rnc / d;
    a.y(nc) = a.y(n1) + dy * o.rnc / d;
    a.z(nc) = a.z(n1) + dz * o.rnc / d;
    if (o.itnc != 0) a.itype(nc) = static_cast<int16_t>(o.itnc);
    if (o.nt == 6) {
      refuseCoinciding(st, a.natoms, nc, where, which);
      return;
    }
    list = firstEmptyList(a);
    if (list == 0) {
      write(out,
            "(1H0,'* * * * * ERROR - TOO MANY CONNECTED ATOM LISTS.  ',  'CALCULATION OPTION CANNOT BE ACCOMPLISHED.  PROGRAM STOPS.')");
      throw RunEnd(kStatusStop, "korvel: " + where + ": all " + std::to_string(kMaxLists) +
                                    " connected-atom lists are in use; no list is left for the converted atom");
    }
  }

  // The molecule with nc at the origin.
  const float x0 = a.x(nc), y0 = a.y(nc), z0 = a.z(nc);
  for (int i = 1; i <= a.natoms; ++i) {
    a.x(i) -= x0;
    a.y(i) -= y0;
    a.z(i) -= z0;
  }

  if (o.nt == 7 || o.nt == 8) {
    if (o.itnc == 0) o.itnc = o.nt == 7 ? 1 : 2;
    a.itype(nc) = static_cast<int16_t>(o.itnc);
  }
  const int g = geometryOf(o.nt);

  // The option's frame.
  float s1 = 0.0f, c1 = 1.0f, s2 = 0.0f, c2 = 1.0f, s3 = 0.0f, c3 = 1.0f;
  switch (g) {
    case 1:
      xaxis(st, n1, 0, s1, c1, s2, c2);
      xyplan(st, o.n2, o.n3, s3, c3);
      break;
    case 2:
      xaxis(st, n1, o.n2, s1, c1, s2, c2);
      xyplan(st, n1, 0, s3, c3);
      break;
    case 4:
      xaxis(st, n1, o.n2, s1, c1, s2, c2);
      break;
    default:  // 3, 5, 9
      xaxis(st, n1, 0, s1, c1, s2, c2);
      xyplan(st, o.n2, 0, s3, c3);
      break;
  }

  // The alternative orientation: the molecule turns about x, the new
  // atoms go to their template places, and everything turns back.
  float turn = 0.0f;
  if (o.icode == 1 && (g == 3 || g == 5 || g == 9)) turn = g == 3 ? 180.0f : 90.0f;
  RotationMask all;
  all.fill(1);
  if (turn != 0.0f) rotate(st, 1, turn, all);

  const int nold = a.natoms;
  if (g == 9) {
    for (int k = 1; k <= 10; ++k) {
      const Point& p = kRing[k - 1];
      a.x(nold + k) = p.x;
      a.y(nold + k) = p.y;
      a.z(nold + k) = p.z;
      a.itype(nold + k) = kRingTypes[k - 1];
    }
    a.natoms = nold + 10;
    a.itype(nc) = 2;
    // The ring: from n1 into nc, round the five new ring atoms and back to nc.
    const int ring[] = {n1, nc, nold + 1, nold + 2, nold + 3, nold + 4, nold + 5, nc};
    for (int k = 1; k <= kListLength; ++k) {
      a.iconn(list, k) = static_cast<int16_t>(k <= 8 ? ring[k - 1] : 0);
    }
    a.nconn(list) = 8;
    for (int k = 1; k <= 5; ++k) {
      ++a.natt;
      a.iatt(a.natt) = static_cast<int16_t>(nold + k);
      a.jatt(a.natt) = static_cast<int16_t>(nold + k + 5);
    }
  } else {
    const Point* tmpl = g == 1 ? kOne : g == 2 ? kTwo : g == 3 ? kThree : g == 4 ? kFour : kFive;
    const int n = newAtomsOf(g);
    if (o.itnc != 0) a.itype(nc) = static_cast<int16_t>(o.itnc);
    for (int k = 1; k <= n; ++k) {
      const int i = nold + k;
      const auto kk = static_cast<std::size_t>(k - 1);
      const float f = o.r[kk] != 0.0f ? o.r[kk] / 1.09f : 1.0f;
      a.x(i) = tmpl[k - 1].x * f;
      a.y(i) = tmpl[k - 1].y * f;
      a.z(i) = tmpl[k - 1].z * f;
      a.itype(i) = static_cast<int16_t>(o.it[kk] != 0 ? o.it[kk] : 5);
      ++a.natt;
      a.iatt(a.natt) = static_cast<int16_t>(nc);
      a.jatt(a.natt) = static_cast<int16_t>(i);
    }
    a.natoms = nold + n;
  }
  if (turn != 0.0f) rotate(st, 1, -turn, all);

  // Back to the molecule's own frame, new atoms included.
  for (int i = 1; i <= a.natoms; ++i) {
    float& x = a.x(i);
    float& y = a.y(i);
    float& z = a.z(i);
    float u = c3 * y - s3 * z;
    z = c3 * z + s3 * y;
    y = u;
    u = c2 * x - s2 * z;
    z = c2 * z + s2 * x;
    x = u;
    u = c1 * x - s1 * y;
    y = c1 * y + s1 * x;
    x = u;
    x += x0;
    y += y0;
    z += z0;
  }

  refuseCoinciding(st, nold, o.nt >= 6 ? nc : 0, where, which);

  if (o.nt < 7) return;

  // The converted atom is a group centre now, no longer an attached atom.
  for (int j = 1; j <= a.natt; ++j) {
    if (a.jatt(j) != nc) continue;
    for (int m = j; m < a.natt; ++m) {
      a.iatt(m) = a.iatt(m + 1);
      a.jatt(m) = a.jatt(m + 1);
    }
    --a.natt;
    break;
  }
  const int next = largestListAtom(a) + 1;
  const int empty = firstEmptyList(a);
  if (o.nt == 9) return;

  // Options 7 and 8: the converted atom takes the number after the atoms
  // of the lists, the atoms between shift by one, and the bond n1-nc
  // becomes a list of its own.
  Table<int16_t, kMaxAtoms> nrank;
  for (int i = 1; i <= kMaxAtoms; ++i) nrank(i) = static_cast<int16_t>(i);
  nrank(nc) = static_cast<int16_t>(next);
  if (next > nc) {
    for (int i = nc + 1; i <= next; ++i) nrank(i) = static_cast<int16_t>(i - 1);
  } else if (next < nc) {
    for (int i = next; i <= nc - 1; ++i) nrank(i) = static_cast<int16_t>(i + 1);
  }
  for (int k = 1; k <= kListLength; ++k) a.iconn(empty, k) = 0;
  a.iconn(empty, 1) = static_cast<int16_t>(n1);
  a.iconn(empty, 2) = static_cast<int16_t>(nc);
  a.nconn(empty) = 2;

  for (int c = 1; c <= kMaxLists; ++c) {
    for (int k = 1; k <= a.nconn(c); ++k) a.iconn(c, k) = nrank(a.iconn(c, k));
  }
  for (int j = 1; j <= a.natt; ++j) {
    a.iatt(j) = nrank(a.iatt(j));
    a.jatt(j) = nrank(a.jatt(j));
  }
  std::vector<Point> pos(static_cast<std::size_t>(a.natoms) + 1);
  std::vector<int16_t> types(static_cast<std::size_t>(a.natoms) + 1);
  for (int i = 1; i <= a.natoms; ++i) {
    const auto to = static_cast<std::size_t>(nrank(i));
    pos[to] = {a.x(i), a.y(i), a.z(i)};
    types[to] = a.itype(i);
  }
  for (int i = 1; i <= a.natoms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    a.x(i) = pos[k].x;
    a.y(i) = pos[k].y;
    a.z(i) = pos[k].z;
    a.itype(i) = types[k];
  }
}

// The new description of the molecule: listed, and punched as the leading
// cards and coordinates of a deck that reads back as a job of its own.
void printAndPunch(State& st, int32_t nx) {
  auto& a = st.atoms;
  OutputFile& out = st.units.out(st.blank.iout);
  OutputFile& pun = st.units.out(st.blank.ipun);

  write(out,
        "(1H0,I5,' COORDINATE OPTIONS USED'/1H0,5X,'NEW ',            'CONNECTED ATOM LISTS ')",
        {nx});
  std::vector<Val> header;
  for (int w = 1; w <= 30; ++w) header.emplace_back(st.blank.title(w));
  header.insert(header.end(), {Val(a.natoms), Val(a.nrest), Val(a.iconst)});
  write(pun, "(30A2,I5,2X,I3,I5)", header);

  int lists = 0;
  for (int c = 1; c <= kMaxLists && a.nconn(c) != 0; ++c) {
    std::vector<Val> v;
    for (int k = 1; k <= a.nconn(c); ++k) v.emplace_back(a.iconn(c, k));
    write(out, "(1H ,9X,16(I2,'-'))", v);
    write(out, "(1H+,62X,'(PUNCHED)')");
    lists = c;
  }
  write(pun, "(I5,15X,3I5)", {lists, st.cyclc.icyc, a.natt, a.nsym});
  for (int c = 1; c <= lists; ++c) {
    std::vector<Val> v;
    for (int k = 1; k <= a.nconn(c); ++k) v.emplace_back(a.iconn(c, k));
    write(pun, "(16I5)", v);
  }

  std::vector<Val> pairs;
  for (int j = 1; j <= a.natt; ++j) {
    pairs.emplace_back(a.iatt(j));
    pairs.emplace_back(a.jatt(j));
  }
  write(out,
        "(1H0,5X,'NEW ATTACHED ATOM LISTS '/                         (1H ,9X,8(I2,'-',I2,','),5X,'(PUNCHED)'))",
        pairs);
  // A deck with no attached pairs has no pair cards: an empty card here
  // would be read back as the first coordinate card.
  if (a.natt != 0) write(pun, "(16I5)", pairs);

  std::vector<Val> atoms;
  for (int i = 1; i <= a.natoms; ++i) {
    atoms.insert(atoms.end(), {Val(i), Val(a.x(i)), Val(a.y(i)), Val(a.z(i)), Val(a.itype(i))});
  }
  write(out,
        "(1H0,5X,'NEW ATOMIC COORDINATES'/1H ,10X,'ATOM',            8X,'X',11X,'Y',11X,'Z',7X,'TYPE'/,(1H ,11X,I2,2X,3F12.5,I6),      5X,'(PUNCHED)')",
        atoms);
  // Two atoms to a card, as the punched header (column 71 blank) asks.
  std::vector<Val> cards;
  for (int i = 1; i <= a.natoms; ++i) {
    cards.insert(cards.end(), {Val(a.x(i)), Val(a.y(i)), Val(a.z(i)), Val(a.itype(i))});
  }
  write(pun, "(2(3F10.5,I5,5X))", cards);
}

}  // namespace

void xaxis(State& st, int32_t a, int32_t b, float& s1, float& c1, float& s2, float& c2) {
  auto& at = st.atoms;
  if (turnOnto(point(at, a, b, 1), point(at, a, b, 2), s1, c1)) {
    for (int i = 1; i <= at.natoms; ++i) {
      const float x = at.x(i), y = at.y(i);
      at.x(i) = c1 * x + s1 * y;
      at.y(i) = c1 * y - s1 * x;
    }
  }
  if (turnOnto(point(at, a, b, 1), point(at, a, b, 3), s2, c2)) {
    for (int i = 1; i <= at.natoms; ++i) {
      const float x = at.x(i), z = at.z(i);
      at.x(i) = c2 * x + s2 * z;
      at.z(i) = c2 * z - s2 * x;
    }
  }
}

void xyplan(State& st, int32_t a, int32_t b, float& s3, float& c3) {
  auto& at = st.atoms;
  if (!turnOnto(point(at, a, b, 2), point(at, a, b, 3), s3, c3)) return;
  for (int i = 1; i <= at.natoms; ++i) {
    const float y = at.y(i), z = at.z(i);
    at.y(i) = c3 * y + s3 * z;
    at.z(i) = c3 * z - s3 * y;
  }
}

void coord(State& st, int32_t nx) {
  InputFile& in = st.units.in(st.blank.inp);
  for (int card = 1; card <= nx; ++card) {
    OptionCard o;
    read(in, "(10I5,4F5.3)",
         {Ref(o.nt), Ref(o.nc), Ref(o.n1), Ref(o.n2), Ref(o.n3), Ref(o.icode), Ref(o.itnc),
          Ref(o.it[0]), Ref(o.it[1]), Ref(o.it[2]), Ref(o.rnc), Ref(o.r[0]), Ref(o.r[1]),
          Ref(o.r[2])});
    if (o.nt < 1 || o.nt > 9) {
      write(st.units.out(st.blank.iout),
            "(1H0,'* * * * * ERROR - NT VALUE OF CARD #',I3,' IS TOO ',  'LARGE.  PROGRAM STOPS.')",
            {card});
      throw RunEnd(kStatusStop, "korvel: " + cardPlace(in, in.record()) +
                                    ", columns 1-5: coordinate option " + std::to_string(o.nt) +
                                    " of card " + std::to_string(card) +
                                    " is not an option (1 to 9)");
    }
    checkCard(st, o, in, card);
    applyCard(st, o, cardPlace(in, in.record()),
              "coordinate option card " + std::to_string(card) + " (option " +
                  std::to_string(o.nt) + ")");
  }
  printAndPunch(st, nx);
}

}  // namespace korvel
